/*
 * Turns menu commands into row moves, navigation and dialogs for a list whose playlists sit one
 * row below their index, because row 0 is taken. A command is first offered to the list movement,
 * and only what that declines reaches the switch. The selected row and the note live in a shared
 * Local. Dialog callbacks hold it weakly, so they still work on the library when the screen has
 * gone, and just skip the selection and note. They hold the host by plain pointer, so the host
 * must outlive its dialogs.
 */
#include "app/screens/PlaylistsScreenModel.hpp"

#include "app/shell/ListMoves.hpp"

#include <algorithm>

namespace vantile::screens {

using shell::AppDialog;
using shell::Choice;
using shell::Glyph;

// Inner spaces stay: two spaces, "My List", a space and a line break give first 2, last 8, so 7
// characters. Text of white space alone returns early as empty, which callers take as no name.
std::string trimmedName(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

PlaylistsScreenModel::PlaylistsScreenModel(ScreenHost& host) : host_(host) {}

int PlaylistsScreenModel::selection() {
    // The stored row can be stale after the list shrinks, so it is limited on each read and not
    // written back. The upper limit is the playlist count itself because of the extra row: a
    // stored 5 with 3 playlists reads as 3, the last one.
    return std::clamp(local_->selected, 0, static_cast<int>(playlists().size()));
}

std::vector<Game> PlaylistsScreenModel::games(const Playlist& playlist) {
    return host_.shelves().library().games(playlist);
}

uint64_t PlaylistsScreenModel::revision() { return host_.shelves().revision(); }

std::string PlaylistsScreenModel::countText() {
    size_t n = playlists().size();
    return n == 1 ? "1 playlist" : std::to_string(n) + " playlists";
}

std::string PlaylistsScreenModel::note() { return local_->note.text(host_.now()); }

void PlaylistsScreenModel::open(const Playlist& playlist) {
    host_.push(shell::Screen::games(Shelf::forPlaylist(playlist.id, playlist.name)));
}

void PlaylistsScreenModel::confirm() {
    int sel = selection();
    if (sel == 0)
        newPlaylist();
    else
        open(playlists()[static_cast<size_t>(sel - 1)]);
}

void PlaylistsScreenModel::hear(MenuCommand command) {
    int sel = selection();
    int count = static_cast<int>(playlists().size());
    // The row count is one more than the playlists, to include row 0.
    if (auto to = shell::listMove(command, sel, count + 1, pageRows_)) {
        local_->selected = *to;
        return;
    }
    switch (command) {
    case MenuCommand::confirm: confirm(); break;
    case MenuCommand::back: host_.pop(); break;
    case MenuCommand::options:
        if (sel >= 1) options(playlists()[static_cast<size_t>(sel - 1)]);
        break;
    case MenuCommand::previous: step(-1); break;
    case MenuCommand::next: step(+1); break;
    default: break;
    }
}

void PlaylistsScreenModel::step(int delta) {
    auto target = stepShelf(host_.shelves().shelves(), "playlists", delta);
    if (!target) return;
    host_.setSelectedShelfID(target->id);
    // Replacing the top screen keeps the navigation depth the same, so Back after a step leads
    // where it led before. If the step comes round to this shelf again, the screen stays as it is.
    if (target->id != "playlists") host_.replaceTop(shell::Screen::games(*target));
}

void PlaylistsScreenModel::newPlaylist() {
    ScreenHost* host = &host_;
    std::weak_ptr<Local> local = local_;
    auto name = host_.library().freePlaylistName("Playlist");
    host_.setDialog(AppDialog::suggestedName("New Playlist", "", name, [host, local](const std::string& entered) {
        std::string t = trimmedName(entered);
        if (t.empty()) return;
        // A false result is reported as a name clash, and the message takes the place of the name
        // dialog.
        if (!host->library().createPlaylist(t, std::nullopt)) {
            host->setDialog(AppDialog::message("New Playlist", "A playlist called " + t + " is there already."));
            return;
        }
        auto l = local.lock();
        if (!l) return;
        l->note.set("Made " + t, host->now(), true);
        // The library keeps its playlists in name order: select the new row wherever it sorts.
        const auto& lists = host->library().playlists();
        auto it = std::find_if(lists.begin(), lists.end(), [&](const Playlist& p) { return p.name == t; });
        // The index becomes a row by adding 1: a playlist sorted to index 2 selects row 3. If the
        // name is not found, row 0 is selected.
        l->selected = it == lists.end() ? 0 : 1 + static_cast<int>(it - lists.begin());
    }));
}

void PlaylistsScreenModel::options(const Playlist& playlist) {
    ScreenHost* host = &host_;
    std::weak_ptr<Local> local = local_;
    // Copied because the playlist may be an element of the library's own list, which can change
    // before an entry is chosen. The callbacks then look it up by id and use the name only for
    // text.
    const std::string id = playlist.id, name = playlist.name;
    std::vector<Choice> entries;
    entries.emplace_back("Open", [host, id, name] {
        host->setDialog(std::nullopt);
        host->push(shell::Screen::games(Shelf::forPlaylist(id, name)));
    });
    entries.emplace_back("Rename\u2026", [host, id, name] {
        host->setDialog(AppDialog::name("Rename Playlist", "", name, [host, id](const std::string& entered) {
            std::string t = trimmedName(entered);
            if (t.empty()) return;
            if (!host->library().renamePlaylist(id, t))
                host->setDialog(AppDialog::message("Rename Playlist", "A playlist called " + t + " is there already."));
        }));
    });
    entries.emplace_back("Duplicate", [host, local, id, name] {
        host->setDialog(std::nullopt);
        host->library().duplicatePlaylist(id);
        if (auto l = local.lock()) l->note.set("Made a copy of " + name, host->now(), true);
    });
    entries.emplace_back("Delete\u2026", [host, local, id, name] {
        // Keeping it comes first, so the answer a quick confirm gives loses nothing.
        std::vector<Choice> answer;
        answer.emplace_back("Keep It", [host] { host->setDialog(std::nullopt); });
        answer.emplace_back("Delete", [host, local, id] {
            host->setDialog(std::nullopt);
            host->library().deletePlaylist(id);
            // Selects row 0 rather than whichever playlist moved up into the deleted one's row.
            if (auto l = local.lock()) l->selected = 0;
        });
        host->setDialog(AppDialog::choices("Delete " + name + "?", "Its games stay in the library.", std::move(answer)));
    });
    host_.setDialog(AppDialog::choices(name, gameCountText(games(playlist).size()), std::move(entries)));
}

std::vector<Hint> PlaylistsScreenModel::hints() {
    int sel = selection();
    std::vector<Hint> out;
    out.push_back({Glyph::a, sel == 0 ? "New" : "Open", [this] { confirm(); }});
    if (sel >= 1) {
        Playlist p = playlists()[static_cast<size_t>(sel - 1)];
        // The hint keeps its own copy of the playlist, so it opens the options of the one selected
        // when the hints were built. The other hints act through the model, so none may be used
        // after it is gone.
        out.push_back({Glyph::start, "Options", [this, p] { options(p); }});
    }
    out.push_back({Glyph::b, "Back", [this] { host_.pop(); }});
    return out;
}

}  // namespace vantile::screens
