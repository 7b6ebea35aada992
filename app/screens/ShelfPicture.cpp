/*
 * Loads pictures through task slots, so a view can ask again on every build and only a changed key
 * starts work. The loads run on the pool with their own copies of the game or system and the
 * source functions. Results go into shared storage that the callbacks own jointly, so it stays
 * valid even if the object that asked is destroyed first.
 */
#include "app/screens/ShelfPicture.hpp"

#include <algorithm>

namespace vantile::screens {

using library::PicturePtr;

void KeyedPicture::show(const std::string& key, Load load) {
    if (slot_.key() && *slot_.key() == key) return;
    *picture_ = nullptr;
    auto target = picture_;
    slot_.run<PicturePtr>(key, std::move(load), [target](PicturePtr picture) { *target = std::move(picture); });
}

void KeyedPicture::clear() {
    slot_.cancel();
    *picture_ = nullptr;
}

ShelfPicture::Case ShelfPicture::kind(const shell::Shelf& shelf) {
    if (shelf.game) return Case::game;
    if (shelf.system) return Case::system;
    return Case::collage;
}

Rect ShelfPicture::boxArtFrame(const Rect& area, double pictureWidth, double pictureHeight) {
    Rect room{area.x + 6, area.y + 6, std::max(0.0, area.width - 12), std::max(0.0, area.height - 12)};
    // Without a usable size there is no shape to keep, so the whole room is returned. Otherwise a
    // 300 × 400 picture in a 200 × 150 area has 188 × 138 of room, scales by 0.345 and becomes
    // 103.5 × 138.
    if (pictureWidth <= 0 || pictureHeight <= 0) return room;
    double scale = std::min(room.width / pictureWidth, room.height / pictureHeight);
    return {room.x, room.y, pictureWidth * scale, pictureHeight * scale};
}

void ShelfPicture::show(const shell::Shelf& shelf) {
    Case c = kind(shelf);
    if (c == Case::collage) {
        // The collage's cells load their own covers.
        if (slot_.key()) {
            // Runs only when something was loaded, so rebuilding a collage costs nothing. Raising
            // the counter as well makes an early photo already on its way to the main thread fail
            // its check.
            slot_.cancel();
            *pictures_ = {};
            ++*shown_;
        }
        return;
    }
    // The prefixes keep a game and a system with equal ids apart, otherwise the second would count
    // as already shown.
    std::string key = c == Case::game ? "game:" + shelf.game->id : "system:" + shelf.id;
    if (slot_.key() && *slot_.key() == key) return;
    *pictures_ = {};  // never show the previous shelf's pictures
    // Numbers this showing for the early photo, which bypasses the slot's own result callback. If
    // it was posted under 4 and another shelf has since made the counter 5, it is dropped.
    const uint64_t shown = ++*shown_;
    auto target = pictures_;
    auto sources = sources_;
    if (c == Case::game) {
        library::Game game = *shelf.game;
        slot_.run<Pictures>(
            key,
            [sources, game](std::stop_token) {
                Pictures p;
                if (sources.boxArt) p.showcase = sources.boxArt(game, library::ArtKind::snap);
                return p;
            },
            [target](Pictures p) { *target = std::move(p); });
        return;
    }
    library::GameSystem system = *shelf.system;
    auto current = shown_;
    platform::Executor* main = &main_;
    slot_.run<Pictures>(
        key,
        [sources, system, target, current, shown, main](std::stop_token stop) {
            Pictures p;
            if (sources.systemArt) {
                p.background = sources.systemArt(system, library::SystemArtKind::background);
                // Each source call may block, so a replaced load stops between them instead of
                // fetching a photo nobody will see.
                if (stop.stop_requested()) return p;
                p.photo = sources.systemArt(system, library::SystemArtKind::photo);
            }
            // The showcase snapshot needs a search of the games: only without a background.
            if (!p.background && sources.showcase && !stop.stop_requested()) {
                // Only the photo is sent ahead, as the background is known to be null here. It is
                // copied, not moved, because the final result overwrites all three pictures and
                // must still contain it.
                main->post([target, current, shown, photo = p.photo] {
                    if (current->load() == shown) target->photo = photo;
                });
                p.showcase = sources.showcase(system);
            }
            return p;
        },
        [target](Pictures p) { *target = std::move(p); });
}

void showPhoto(KeyedPicture& photo, const shell::Shelf* shelf, const PictureSources& sources) {
    // No shelf, a game or a shelf without a system clears the photo, so the previous console's
    // does not linger.
    if (!shelf || shelf->game || !shelf->system) {
        photo.clear();
        return;
    }
    auto system = *shelf->system;
    auto ask = sources.systemArt;
    photo.show(shelf->id, [ask, system](std::stop_token) {
        return ask ? ask(system, library::SystemArtKind::photo) : PicturePtr();
    });
}

// A cell's cover, like every keyed picture, drops an answer that comes after the cell
// was given another game: a late answer would put the old game's box in the new one's
// place until the next rebuild.
void showCover(KeyedPicture& cover, const library::Game& game, const PictureSources& sources) {
    // Copies the function, so the load does not depend on the caller's sources staying alive.
    auto ask = sources.boxArt;
    cover.show(game.id, [ask, game](std::stop_token) { return ask ? ask(game, library::ArtKind::box) : PicturePtr(); });
}

}  // namespace vantile::screens
