/*
 * Builds shelves and turns shelves and screens into hashes and identity text. Equality, hash and
 * identity must agree: the shelf counts on a games screen and is ignored on the others, so a field
 * added to `Shelf` has to join `identity` and should join the hash. A shelf's id also carries its
 * kind as a prefix, which `playlistID` reads back.
 */
#include "app/shell/Screen.hpp"

#include "app/library/Titles.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>

namespace vantile::shell {

namespace {

void mix(size_t& seed, size_t value) { seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); }

template <typename T>
void mixOptional(size_t& seed, const std::optional<T>& value, size_t (*hashOf)(const T&)) {
    // The presence mark keeps an absent value apart from a present one whose own hash is 0.
    mix(seed, value ? 1 : 0);
    if (value) mix(seed, hashOf(*value));
}

size_t hashSystem(const library::GameSystem& s) { return std::hash<library::GameSystem>{}(s); }

// Absent optional fields count as 0 here, so a missing `crc` and a `crc` of 0 hash alike; telling
// such games apart is left to equality.
size_t hashGame(const library::Game& g) {
    size_t seed = 0;
    std::hash<std::string> text;
    mix(seed, text(g.id));
    mix(seed, text(g.systemID));
    mix(seed, text(g.path));
    mix(seed, text(g.title));
    mix(seed, g.canonical ? text(*g.canonical) : 0);
    mix(seed, g.crc ? *g.crc : 0);
    mix(seed, g.favorite);
    mix(seed, static_cast<size_t>(g.playCount));
    mix(seed, g.lastPlayed ? std::hash<double>{}(*g.lastPlayed) : 0);
    return seed;
}

std::string upper(std::string s) {
    // `toupper` is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool isUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // 32 digits in groups of 8, 4, 4, 4 and 12 put the dashes at 8, 13, 18 and 23.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

const Shelf& Shelf::all() {
    static const Shelf s{"all", "All Games", std::nullopt, std::nullopt};
    return s;
}
const Shelf& Shelf::favorites() {
    static const Shelf s{"favorites", "Favorites", std::nullopt, std::nullopt};
    return s;
}
const Shelf& Shelf::playlists() {
    static const Shelf s{"playlists", "Playlists", std::nullopt, std::nullopt};
    return s;
}
const Shelf& Shelf::lastPlayed() {
    static const Shelf s{"lastplayed", "Last Played", std::nullopt, std::nullopt};
    return s;
}

Shelf Shelf::forSystem(const library::GameSystem& system) { return {system.id, system.name, system, std::nullopt}; }

Shelf Shelf::forGame(const library::Game& game) {
    std::optional<library::GameSystem> system;
    // An unknown system id leaves the shelf without a system instead of failing.
    if (const auto* s = library::GameSystem::named(game.systemID)) system = *s;
    return {"game:" + game.id, library::Titles::display(game.canonical.value_or(game.title)), system, game};
}

Shelf Shelf::forPlaylist(const std::string& playlistID, const std::string& name) {
    // One case for the id gives the same playlist the same id however its UUID was written.
    return {"playlist:" + upper(playlistID), name, std::nullopt, std::nullopt};
}

std::optional<std::string> Shelf::playlistID() const {
    static const std::string prefix = "playlist:";
    // `compare` clamps to a shorter id, so a short one cannot throw. The fixed shelf "playlists"
    // fails here at its ninth character, `s` against `:`.
    if (id.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string rest = id.substr(prefix.size());
    if (!isUUID(rest)) return std::nullopt;
    return upper(rest);
}

std::optional<std::string> Shelf::logoID() const {
    if (game || playlistID()) return std::nullopt;
    return id;
}

std::string Screen::identity() const {
    static const char* names[] = {"systems", "games", "playlists", "settings", "biosFiles", "credits", "wizard"};
    std::string text = names[static_cast<int>(kind)];
    if (kind != Kind::games) return text;
    // Every field of the shelf takes part, as in equality; systems are catalogue entries
    // and so are told apart by their id.
    nlohmann::json parts = {shelf.id, shelf.name, shelf.system ? shelf.system->id : std::string("\x01none"),
                            shelf.game ? shelf.game->toJSON() : nlohmann::json()};
    // `dump` quotes and escapes the strings, so a name with a comma or quote in it cannot run into
    // the next field.
    return text + ":" + parts.dump();
}

}  // namespace vantile::shell

size_t std::hash<vantile::shell::Shelf>::operator()(const vantile::shell::Shelf& shelf) const noexcept {
    using namespace vantile::shell;
    size_t seed = 0;
    mix(seed, std::hash<std::string>{}(shelf.id));
    mix(seed, std::hash<std::string>{}(shelf.name));
    mixOptional(seed, shelf.system, &hashSystem);
    mixOptional(seed, shelf.game, &hashGame);
    return seed;
}

size_t std::hash<vantile::shell::Screen>::operator()(const vantile::shell::Screen& screen) const noexcept {
    using namespace vantile::shell;
    size_t seed = 0;
    mix(seed, static_cast<size_t>(screen.kind));
    // Mirrors `operator==`: mixing the shelf for other kinds could give equal screens different
    // hashes.
    if (screen.kind == Screen::Kind::games) mix(seed, std::hash<Shelf>{}(screen.shelf));
    return seed;
}
