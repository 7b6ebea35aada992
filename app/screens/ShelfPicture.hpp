#pragma once
// The pictures the home screen loads for what it shows: a shelf's picture (a game's
// snapshot; a system's background, photo and showcase snapshot), a collage cell's box
// art, the about panel's photo and the backdrop's picture. Each is bound to its view
// and keyed by what it shows: a new key clears the old pictures at once, and a result
// that arrives after its key was replaced is dropped.

#include "app/library/BoxArt.hpp"
#include "app/library/Pictures.hpp"
#include "app/library/SystemArt.hpp"
#include "app/screens/ShelfCard.hpp"
#include "app/shell/Screen.hpp"
#include "app/shell/TaskSlot.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace vantile::screens {

// The picture services the home screen asks; each call may block (it runs on the pool).
struct PictureSources {
    std::function<library::PicturePtr(const library::Game&, library::ArtKind)> boxArt;
    std::function<library::PicturePtr(const library::GameSystem&, library::SystemArtKind)> systemArt;
    std::function<library::PicturePtr(const library::GameSystem&)> showcase;
    // True while no thumbnail server is set, so a game's card says why it shows no picture.
    std::function<bool()> picturesOff;
};

// One picture keyed by what it shows.
class KeyedPicture {
public:
    using Load = std::function<library::PicturePtr(std::stop_token)>;
    explicit KeyedPicture(shell::WorkPool& pool = shell::WorkPool::shared(),
                          platform::Executor& main = platform::mainExecutor())
        : slot_(pool, main) {}

    // Shows `key`: unless it is already shown, clears the picture and starts `load`.
    void show(const std::string& key, Load load);
    // Shows nothing: clears the picture, stops the load.
    void clear();
    const library::PicturePtr& picture() const { return *picture_; }
    const std::optional<std::string>& key() const { return slot_.key(); }

private:
    shell::TaskSlot slot_;
    std::shared_ptr<library::PicturePtr> picture_ = std::make_shared<library::PicturePtr>();
};

class ShelfPicture {
public:
    enum class Case { game, system, collage };
    static Case kind(const shell::Shelf& shelf);

    struct Pictures {
        library::PicturePtr background, photo, showcase;
    };

    ShelfPicture(PictureSources sources, shell::WorkPool& pool = shell::WorkPool::shared(),
                 platform::Executor& main = platform::mainExecutor())
        : sources_(std::move(sources)), slot_(pool, main), main_(main) {}

    // Where a game card without a snapshot draws its box art of `pictureWidth` ×
    // `pictureHeight` in the picture `area`: fitted, keeping its shape, inside a 6-point
    // margin and standing against the margin's top and left, not centred.
    static Rect boxArtFrame(const Rect& area, double pictureWidth, double pictureHeight);

    // Called each time the view is built with its shelf.
    void show(const shell::Shelf& shelf);
    const Pictures& pictures() const { return *pictures_; }

private:
    PictureSources sources_;
    shell::TaskSlot slot_;
    // A system's background and photo are shown as soon as they are here, ahead of the
    // slow showcase search: that early answer counts only while its key is still shown.
    platform::Executor& main_;
    std::shared_ptr<std::atomic<uint64_t>> shown_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<Pictures> pictures_ = std::make_shared<Pictures>();
};

// The about panel's and the full page's console photo: system shelves only.
void showPhoto(KeyedPicture& photo, const shell::Shelf* shelf, const PictureSources& sources);
// A collage cell's box art.
void showCover(KeyedPicture& cover, const library::Game& game, const PictureSources& sources);

}  // namespace vantile::screens
