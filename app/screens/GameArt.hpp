#pragma once
// The pictures of games on the browsing screens: the task keys each kind of view loads
// under, the 3-D box fallback, a picture slot that drops an answer arriving after its
// key changed, and the grid and carousel sizes that follow from the picture choice.

#include "app/library/BoxArt.hpp"
#include "app/library/Game.hpp"
#include "app/library/Pictures.hpp"
#include "app/library/ScreenScraper.hpp"
#include "app/screens/CoverFlow.hpp"
#include "app/shell/TaskSlot.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vantile::screens {

using library::ArtKind;
using library::GameInfo;
using library::PicturePtr;

// The picture services a view loads through; the app's forward to BoxArt and
// InfoStore, tests answer slowly on purpose. Called off the main thread.
class PictureServices {
public:
    virtual ~PictureServices() = default;
    virtual PicturePtr boxArt(const library::Game& game, ArtKind kind, std::stop_token stop) = 0;
    virtual std::optional<GameInfo> info(const library::Game& game) = 0;
    virtual PicturePtr box3D(const library::Game& game, const GameInfo& info, std::stop_token stop) = 0;
    // No thumbnail server is set: box art, title screens and snapshots cannot come.
    // Main thread.
    virtual bool picturesOff() { return false; }
};

// The app's services: the shared thumbnail fetcher and information store. Their calls
// block and do not stop early; a stopped view drops what they return.
PictureServices& appPictures();

// What a picture's placeholder card says while it has no picture: the game's display
// title, unless the view names the game beside the card (the information panel), and,
// while no thumbnail server is set, that pictures are off.
inline constexpr const char* kPicturesOffNote = "Pictures are off until a thumbnail server is set";
struct PlaceholderWords {
    std::string title, note;
};
PlaceholderWords placeholderWords(const std::string& title, bool namedBeside, bool picturesOff);

// A card's or cover's picture: a screenshot, the box art, or the 3-D box when the game
// information names one and it can be had, else the box art.
PicturePtr loadArt(PictureServices& services, const library::Game& game, CoverArt art, std::stop_token stop);

// The box-art view: id | canonical name, else file title | thumbnail folder.
std::string boxArtKey(const library::Game& game, ArtKind kind);
// Cards and covers: the id followed by the picture choice's name.
std::string artKey(const library::Game& game, CoverArt art);
// A playlist row's tile: the game's id.
std::string thumbKey(const library::Game& game);

// One view's picture, loaded on the work pool under a key. A new key stops the old
// load; an answer for an old key is dropped, so a picture never lands on a view that
// shows another game by then. `keepOld` keeps the previous picture on screen until
// the new one arrives (the box-art view); otherwise it is cleared at once.
class PictureSlot {
public:
    explicit PictureSlot(shell::WorkPool& pool = shell::WorkPool::shared(),
                         platform::Executor& main = platform::mainExecutor())
        : slot_(pool, main) {}

    void load(const std::string& key, std::function<PicturePtr(std::stop_token)> work, bool keepOld = false);
    const PicturePtr& image() const { return image_; }
    const std::optional<std::string>& key() const { return slot_.key(); }

private:
    shell::TaskSlot slot_;
    PicturePtr image_;
};

// Grid columns for a width: the minimum column of the picture choice into the width
// less 20 points of margins, at least 1.
double columnMinimum(CoverArt art);
double cardRatio(CoverArt art);
int gridColumns(double width, CoverArt art);
// The carousel's column: 0.52 of the width upright, else 0.38 held to 230…400.
double carouselColumnWidth(double width, bool upright);

}  // namespace vantile::screens
