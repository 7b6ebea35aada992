#pragma once
// The playlists screen's list: the "New Playlist" row and one row per playlist with its
// name, its game count and the box art of its first five games. Only the rows in view
// are drawn, and only their tiles load pictures. The page around it (bars, scrolling,
// commands) is the shell's.

#include "app/screens/GameArt.hpp"
#include "app/screens/PlaylistsScreenModel.hpp"
#include "app/screens/ui/Canvas.hpp"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace vantile::screens::ui {

// A playlist row's tile: the game's box picture, loaded under the game's id. A new game
// on the tile stops the old load and drops its late answer.
class CoverThumb {
public:
    static constexpr float kWidth = 36, kHeight = 48, kCorner = 3;

    CoverThumb(PictureServices& services, shell::WorkPool& pool, platform::Executor& main)
        : services_(services), slot_(pool, main) {}
    void show(const library::Game& game);
    void draw(Canvas& canvas, float x, float y) const;
    const PicturePtr& image() const { return slot_.image(); }

private:
    PictureServices& services_;
    PictureSlot slot_;
};

class PlaylistsScreenView {
public:
    static constexpr float kRowHeight = 64;
    static constexpr int kTilesPerRow = 5;
    static constexpr float kTileGap = 4;

    explicit PlaylistsScreenView(PlaylistsScreenModel& model, PictureServices& services = appPictures(),
                                 shell::WorkPool& pool = shell::WorkPool::shared(),
                                 platform::Executor& main = platform::mainExecutor())
        : model_(model), services_(services), pool_(pool), main_(main) {}

    int rowCount() { return 1 + static_cast<int>(model_.playlists().size()); }
    float contentHeight() { return rowCount() * kRowHeight; }
    // The rows [first, end) that meet a view of `viewHeight` scrolled by `offset`.
    static std::pair<int, int> rowsInView(float offset, float viewHeight, int rows);

    // Draws the rows in view. The content's top is at `top` (screen y, scrolled), the
    // visible band is [viewTop, viewTop + viewHeight]. Taps and long presses act after
    // the frame through `later`.
    void draw(Canvas& canvas, float x, float width, float top, float viewTop, float viewHeight,
              const std::function<void(std::function<void()>)>& later);

    // The tiles alive (the rows in view); tests.
    size_t tileCount() const { return tiles_.size(); }
    const CoverThumb* tile(const std::string& playlistID, int index) const;

private:
    void drawNewRow(Canvas& canvas, float x, float y, float width, bool selected);
    void drawPlaylistRow(Canvas& canvas, float x, float y, float width, const Playlist& playlist, bool selected);
    static void rowChrome(Canvas& canvas, float x, float y, float width, bool selected);

    PlaylistsScreenModel& model_;
    PictureServices& services_;
    shell::WorkPool& pool_;
    platform::Executor& main_;
    // A row's count and first games, kept until the library changes: a long
    // playlist is not copied every frame.
    struct RowFacts {
        size_t count = 0;
        std::vector<library::Game> first;
    };
    const RowFacts& facts(const Playlist& playlist);
    std::unordered_map<std::string, RowFacts> facts_;
    uint64_t factsRevision_ = 0;

    struct Tile {
        std::unique_ptr<CoverThumb> thumb;
        bool seen = false;
    };
    std::map<std::string, Tile> tiles_;  // playlist id "#" position
};

}  // namespace vantile::screens::ui
