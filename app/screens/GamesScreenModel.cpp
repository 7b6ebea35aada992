/*
 * Turns commands, taps and dialog choices into launches, selection changes and library edits for
 * one shelf. The selection is kept as a game id and looked up afresh when an index is needed, so
 * it survives a reordered list. Selection and note live in Local, which dialog choices reach
 * through a weak pointer, so a choice can still run after this model has gone. Those choices also
 * hold a plain pointer to the host, which must outlive them.
 */
#include "app/screens/GamesScreenModel.hpp"

#include "app/library/GameSystem.hpp"
#include "app/session/MenuInput.hpp"
#include "app/shell/Palette.hpp"

namespace vantile::screens {

using shell::AppDialog;
using shell::Choice;
using shell::Glyph;

GamesScreenModel::GamesScreenModel(ScreenHost& host, Shelf shelf) : host_(host), shelf_(std::move(shelf)) {
    // A layout change replaces the screen; its name arrives here and shows as a change.
    toast_.set(host_.takeCarriedToast(), host_.now());
    // Taken here so that appear finds the selection carried over from the previous layout and
    // leaves it alone.
    local_->selected = host_.takeCarriedSelection();
}

const std::vector<Game>& GamesScreenModel::games() { return host_.shelves().games(shelf_); }

// The result points into the list that games() returns, so it must not be kept across a library
// change; hints copies the game for that reason.
const Game* GamesScreenModel::current() {
    const auto& list = games();
    if (list.empty()) return nullptr;
    return &list[static_cast<size_t>(indexOf(list, local_->selected))];
}

void GamesScreenModel::appear() {
    if (!local_->selected && !games().empty()) local_->selected = games().front().id;
}

void GamesScreenModel::tap(const Game& game) {
    // Once appear has selected the first game, a single tap on it launches.
    if (local_->selected == game.id)
        host_.launch(game);
    else
        local_->selected = game.id;
}

void GamesScreenModel::hear(MenuCommand command) {
    switch (command) {
    // These commands need no game, so they are handled before the empty check: an empty shelf can
    // still be stepped from, left or given another layout.
    case MenuCommand::previous: step(-1); return;
    case MenuCommand::next: step(+1); return;
    case MenuCommand::back: host_.pop(); return;
    case MenuCommand::theme: changeLayout(); return;
    default: break;
    }
    const auto& list = games();
    if (list.empty()) return;
    int i = indexOf(list, local_->selected);
    const Game game = list[static_cast<size_t>(i)];  // a copy: the actions may change the library
    switch (command) {
    case MenuCommand::confirm: host_.launch(game); return;
    case MenuCommand::favorite: toggleFavorite(game); return;
    case MenuCommand::options: options(game); return;
    // Without this case the command would reach moved, which hands back the same index, and a
    // missing or stale selection would silently become the first game.
    case MenuCommand::settings: return;
    default: break;
    }
    // The list reference still holds here, because the actions that may change the library have
    // all returned above.
    int j = moved(command, i, static_cast<int>(list.size()), layout(), host_.gamesGridColumns());
    local_->selected = list[static_cast<size_t>(j)].id;
}

void GamesScreenModel::step(int delta) {
    auto target = stepShelf(host_.shelves().shelves(), stepKey(shelf_), delta);
    if (!target) return;
    host_.setSelectedShelfID(target->id);
    // The playlists entry leads to a screen of its own. A step from a single playlist counts from
    // this same id, by way of stepKey.
    if (target->id == "playlists")
        host_.replaceTop(shell::Screen::playlists());
    else
        host_.replaceTop(shell::Screen::games(*target));
}

void GamesScreenModel::changeLayout() {
    int n = nextLayout(host_.gamesLayout());
    // The new layout rebuilds the screen: its name goes to the screen that follows.
    host_.carryToast(layoutName(n).value_or(""));
    host_.carrySelection(local_->selected);
    toast_.set(layoutName(n).value_or(""), host_.now());
    // Set last: this rebuilds the screen, and the model that follows takes the carried name and
    // selection in its constructor.
    host_.setGamesLayout(n);
}

void GamesScreenModel::setNote(ScreenHost& host, const std::weak_ptr<Local>& local, const std::string& text) {
    // Once the screen has gone only the note is lost, since callers make the library change first.
    // The same words within two seconds start no new wait, as `again` is not passed.
    if (auto l = local.lock()) l->note.set(text, host.now());
}

void GamesScreenModel::toggle(ScreenHost& host, const std::weak_ptr<Local>& local, const Game& game) {
    // The flag the library holds now decides the words, not a copy taken earlier.
    const Game* stored = host.shelves().library().game(game.id);
    // Copied out before the toggle, which may change the very game that stored points to.
    bool was = stored ? stored->favorite : game.favorite;
    host.library().toggleFavorite(stored ? *stored : game);
    setNote(host, local, was ? "Removed from Favorites" : "Added to Favorites");
}

void GamesScreenModel::toggleFavorite(const Game& game) { toggle(host_, local_, game); }

void GamesScreenModel::options(const Game& game) {
    local_->selected = game.id;
    ScreenHost* host = &host_;
    // The choices below capture the host, this weak pointer and copies of the game, not the model
    // itself, because the screen may be replaced while the dialog is up.
    std::weak_ptr<Local> local = local_;
    std::vector<Choice> entries;
    if (auto playlist = shelf_.playlistID()) {
        entries.emplace_back("Remove from This Playlist", [host, id = *playlist, game] {
            host->library().removeFromPlaylist(id, game);
            host->setDialog(std::nullopt);
        });
    }
    // The dialog is not cleared first, as openAddToPlaylist puts its own in place of this one.
    entries.emplace_back("Add to a Playlist\u2026", [host, local, game] { openAddToPlaylist(*host, local, game); });
    const Game* stored = host_.shelves().library().game(game.id);
    // Fixes the label as the menu opens; toggle reads the flag again when chosen, so the note
    // tells what really happened even if the label has gone stale.
    bool favorite = stored ? stored->favorite : game.favorite;
    entries.emplace_back(favorite ? "Remove from Favorites" : "Add to Favorites", [host, local, game] {
        host->setDialog(std::nullopt);
        toggle(*host, local, game);
    });
    const GameSystem* system = GameSystem::named(game.systemID);
    // A system not found in the table gets the entry too; only a known one whose screenScraperID
    // is 0 goes without.
    if (!system || system->screenScraperID != 0) {
        entries.emplace_back("Manual", [host, game] {
            host->setDialog(std::nullopt);
            host->openManual(game);
        });
    }
    host_.setDialog(AppDialog::choices(displayTitle(game), "Options", std::move(entries)));
}

void GamesScreenModel::openAddToPlaylist(ScreenHost& host, const std::weak_ptr<Local>& local, const Game& game) {
    ScreenHost* h = &host;
    std::vector<Choice> entries;
    entries.emplace_back("New Playlist\u2026", [h, local, game] { openNewPlaylist(*h, local, game); });
    for (const auto& p : host.library().playlists()) {
        // The id and name are copied out of p, since the playlists may change before a choice is
        // made.
        entries.emplace_back(
            p.name,
            [h, local, game, id = p.id, name = p.name] {
                h->setDialog(std::nullopt);
                bool added = h->library().addToPlaylist(id, game);
                setNote(*h, local, (added ? "Added to " : "Already in ") + name);
            },
            gameCountText(p.games.size()));
    }
    host.setDialog(AppDialog::choices("Add to a Playlist", displayTitle(game), std::move(entries)));
}

void GamesScreenModel::openNewPlaylist(ScreenHost& host, const std::weak_ptr<Local>& local, const Game& game) {
    ScreenHost* h = &host;
    auto suggestion = host.library().freePlaylistName("Playlist");
    host.setDialog(AppDialog::suggestedName("New Playlist", "", suggestion, [h, local, game](const std::string& name) {
        // The suggested name can be typed over, so a clash is still possible. The message then
        // replaces the dialog and no note is set.
        if (!h->library().createPlaylist(name, game)) {
            h->setDialog(AppDialog::message("New Playlist", "A playlist called " + name + " is there already."));
            return;
        }
        setNote(*h, local, "Added to " + name);
    }));
}

void GamesScreenModel::addToPlaylist(const Game& game) { openAddToPlaylist(host_, local_, game); }
void GamesScreenModel::newPlaylist(const Game& game) { openNewPlaylist(host_, local_, game); }

std::string GamesScreenModel::note() { return local_->note.text(host_.now()); }

std::string GamesScreenModel::barNote() {
    std::string n = note();
    // layout() is the view kind, not the saved number, so layout 5 (8-bit) counts as a grid here
    // too.
    if (!n.empty() || layout() != kGrid) return n;
    const Game* game = current();
    return game ? displayTitle(*game) : "";
}

// The actions hold a copy of the game that was current when the list was built, so it must be
// fetched again after the selection changes. They also hold this model and must not outlive it. On
// an empty shelf Play, Favorite and Options do nothing, while Back and Theme still work.
std::vector<Hint> GamesScreenModel::hints() {
    const Game* game = current();
    std::optional<Game> g = game ? std::optional<Game>(*game) : std::nullopt;
    std::vector<Hint> out;
    out.push_back({Glyph::a, "Play", [this, g] {
                       if (g) host_.launch(*g);
                   }});
    out.push_back({Glyph::b, "Back", [this] { host_.pop(); }});
    out.push_back({Glyph::x, g && g->favorite ? "Unfavorite" : "Favorite", [this, g] {
                       if (g) toggleFavorite(*g);
                   }});
    out.push_back({Glyph::y, "Theme", [this] { changeLayout(); }});
    out.push_back({Glyph::start, "Options", [this, g] {
                       if (g) options(*g);
                   }});
    return out;
}

std::string GamesScreenModel::emptyText() const {
    if (shelf_.id != "favorites") return "No games here.";
    // A game shows its star once it is a favourite: the hint's Favorite makes it one.
    if (session::touchScreenPresent()) return "No favorites yet: pick a game and tap Favorite to add it here.";
    return "No favorites yet: pick a game and press " + shell::glyphText(shell::Glyph::x, false) +
           " (Favorite) to add it here.";
}

}  // namespace vantile::screens
