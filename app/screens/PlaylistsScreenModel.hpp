#pragma once
// The playlists screen without its drawing: the selected row (row 0 makes a new
// playlist, row n is the n-th playlist), the commands, the shelf step and the
// playlist dialogs. Main thread.

#include "app/screens/GamesRules.hpp"
#include "app/screens/ScreenHost.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vantile::screens {

class PlaylistsScreenModel {
public:
    explicit PlaylistsScreenModel(ScreenHost& host);

    const std::vector<Playlist>& playlists() { return host_.library().playlists(); }
    // The selected row, limited to the rows there are.
    int selection();
    void setSelection(int row) { local_->selected = row; }
    // Rows the view shows at a time (Page Up and Page Down move that far).
    void setPageRows(int rows) { pageRows_ = rows; }

    void hear(MenuCommand command);
    void step(int delta);
    void newPlaylist();
    void open(const Playlist& playlist);
    void options(const Playlist& playlist);

    // The playlist's games that are in the library, in its order.
    std::vector<Game> games(const Playlist& playlist);
    // Changes with every change of the library (views key what they derive on it).
    uint64_t revision();
    std::string countText();  // "N playlist(s)"
    std::string note();
    std::vector<Hint> hints();

private:
    struct Local {
        int selected = 0;
        BarNote note;
    };
    void confirm();

    ScreenHost& host_;
    std::shared_ptr<Local> local_ = std::make_shared<Local>();
    int pageRows_ = 8;
};

// Trims white space and line breaks from both ends.
std::string trimmedName(const std::string& text);

}  // namespace vantile::screens
