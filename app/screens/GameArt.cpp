/*
 * Loads the pictures of game views and settles the keys and sizes that go with them. loadArt asks
 * whichever PictureServices it is handed, so the app's forwarding one and a test's go through the
 * same fallback. PictureSlot runs such work under a key, and the key functions decide when two
 * requests count as the same picture.
 */
#include "app/screens/GameArt.hpp"

#include "app/library/InfoStore.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

namespace {
class AppPictures final : public PictureServices {
public:
    PicturePtr boxArt(const library::Game& game, ArtKind kind, std::stop_token) override {
        return library::BoxArt::shared().image(game, kind);
    }
    std::optional<GameInfo> info(const library::Game& game) override { return library::InfoStore::shared().info(game); }
    PicturePtr box3D(const library::Game& game, const GameInfo& info, std::stop_token) override {
        return library::InfoStore::shared().box3D(game, info);
    }
    bool picturesOff() override { return !library::BoxArt::shared().hasServer(); }
};
}  // namespace

PictureServices& appPictures() {
    static AppPictures pictures;
    return pictures;
}

PicturePtr loadArt(PictureServices& services, const library::Game& game, CoverArt art, std::stop_token stop) {
    switch (art) {
    case CoverArt::snap: return services.boxArt(game, ArtKind::snap, stop);
    case CoverArt::box: return services.boxArt(game, ArtKind::box, stop);
    case CoverArt::box3d: break;
    }
    // Reached only for the 3-D choice. Missing information, an empty box3d or a null picture each
    // fall through to the flat box.
    if (auto info = services.info(game); info && !info->box3d.empty()) {
        if (auto picture = services.box3D(game, *info, stop)) return picture;
    }
    // The 3-D lookup may have blocked for a while; a stop asked for meanwhile spares the second
    // request.
    if (stop.stop_requested()) return nullptr;
    return services.boxArt(game, ArtKind::box, stop);
}

PlaceholderWords placeholderWords(const std::string& title, bool namedBeside, bool picturesOff) {
    PlaceholderWords words;
    if (!namedBeside) words.title = title;
    if (picturesOff) words.note = kPicturesOffNote;
    return words;
}

// A canonical name that arrives later changes the key, so the view loads again under it.
std::string boxArtKey(const library::Game& game, ArtKind kind) {
    return game.id + "|" + game.canonical.value_or(game.fileTitle()) + "|" + library::rawValue(kind);
}

std::string artKey(const library::Game& game, CoverArt art) { return game.id + label(art); }

std::string thumbKey(const library::Game& game) { return game.id; }

void PictureSlot::load(const std::string& key, std::function<PicturePtr(std::stop_token)> work, bool keepOld) {
    // Tested before the old picture is cleared, so repeating a key neither blanks the view nor
    // starts a second load.
    if (slot_.key() == key) return;
    if (!keepOld) image_.reset();
    slot_.run<PicturePtr>(key, std::move(work), [this](PicturePtr picture) { image_ = std::move(picture); });
}

double columnMinimum(CoverArt art) {
    switch (art) {
    case CoverArt::box: return 104;
    case CoverArt::snap: return 150;
    case CoverArt::box3d: break;
    }
    return 108;
}

double cardRatio(CoverArt art) {
    switch (art) {
    case CoverArt::box: return 0.75;
    case CoverArt::snap: return 4.0 / 3.0;
    case CoverArt::box3d: break;
    }
    return 0.8;
}

int gridColumns(double width, CoverArt art) {
    double n = std::floor((width - 20) / columnMinimum(art));
    if (!(n >= 1)) return 1;  // also NaN
    // Capped before the cast, because converting a double beyond int's range is undefined. A width
    // of 500 with box art gives 480 / 104 = 4.6, so 4 columns.
    return static_cast<int>(std::min(n, 1000.0));
}

double carouselColumnWidth(double width, bool upright) {
    if (upright) return 0.52 * width;
    return std::clamp(0.38 * width, 230.0, 400.0);
}

}  // namespace vantile::screens
