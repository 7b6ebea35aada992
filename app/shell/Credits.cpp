/*
 * Builds the table of credits and drives the screen that lists it and shows licence texts.
 * credits() makes the table on its first call and keeps it unchanged, so the model can hold a
 * plain pointer to a row while its licence is open. Menu commands arrive through hear() and taps
 * through tap(); both can lead to openLicence(), which gets the text from disk through
 * licenceText(). reading_ decides the mode: while it is null the list is in charge, otherwise the
 * licence view is.
 */
#include "app/shell/Credits.hpp"

#include "app/shell/ListMoves.hpp"

#include "emulation/Systems.hpp"
#include "platform/UserDefaults.hpp"

#include <fstream>
#include <sstream>

namespace vantile::shell {

using session::MenuCommand;

namespace {

// "The A, B and C": the systems the factory builds a core for, from its record.
std::string emulatedSystems() {
    std::vector<std::string> names;
    for (const auto& row : Emulation::systemRows()) names.push_back(displayName(row.system));
    std::string text = "The ";
    for (size_t i = 0; i < names.size(); ++i) {
        // The separator goes before every name but the first: " and " at the last index, ", "
        // elsewhere. Two names give "The A and B", a single one "The A".
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

const std::vector<Credit>& credits() {
    // A function-local static is initialised by the first caller, even with several threads, and
    // is const from then on. Pointers to its rows therefore stay valid; a table that could grow or
    // be rebuilt would break the one in reading_.
    static const std::vector<Credit> table = [] {
        // Ids run from 1 in the order of the add calls, so a row inserted in the middle renumbers
        // those after it.
        uint64_t next = 1;
        std::vector<Credit> rows;
        // A row given nullopt for file can be selected, but openLicence() ignores it.
        auto add = [&](std::string name, std::string does, std::string by, std::string licence, std::string source,
                       std::optional<std::string> file, std::optional<std::string> systemFile = std::nullopt) {
            rows.push_back({next++, std::move(name), std::move(does), std::move(by), std::move(licence), std::move(source),
                            std::move(file), std::move(systemFile)});
        };
        // Only what the program really contains is credited: the Lynx needs its own boot
        // ROM (no replacement is built in), the achievement runtime is the program's own
        // (under achievements/), and no other app's code or pictures are copied.
        add("Vantile's emulators", emulatedSystems(),
            "The Vantile developers", "BSD 3-Clause, zlib, MIT, WTFPL and others", "vantile.org", "vantile");
        // The one row before the library list with a second place to look: libstdc++.txt in the
        // share folder is tried first, then this path.
        add("GNU C++ Library", "The emulators are written in C++, and the C++ runtime library is built into them",
            "The GNU Project", "GPL 3 with the GCC Runtime Library Exception", "gcc.gnu.org/onlinedocs/libstdc++",
            "libstdc++", "/usr/share/doc/libstdc++6/copyright");
        add("Thumbnail server", "The thumbnail server and the names of BIOS files", "The thumbnail server's contributors",
            "MIT", "the thumbnail server chosen in Settings", "thumbnails");
        add("LZMA SDK", "7z archives of games", "Igor Pavlov", "Public domain", "7-zip.org/sdk.html", std::nullopt);
        add("No-Intro and Redump name lists",
            "The games' names, found by each game's checksum or file name (the arcade boards' from the common arcade "
            "set lists)",
            "No-Intro and Redump", "Their terms", "no-intro.org and redump.org", std::nullopt);
        add("Thumbnails", "Box art, title screens and screenshots", "The thumbnail collection's contributors",
            "Their terms", "the thumbnail server chosen in Settings", std::nullopt);
        add("ScreenScraper",
            "Descriptions, ratings, dates, developers, publishers, genres, players, 3D boxes, game manuals, and the "
            "systems' photos and backgrounds",
            "ScreenScraper and its contributors", "Their terms", "screenscraper.fr", std::nullopt);
        add("RetroAchievements", "The achievements and their badges", "RetroAchievements.org and its developers",
            "Their terms", "retroachievements.org", std::nullopt);
        // The libraries the program is linked with; each licence as its Debian package states it.
        struct Lib {
            const char* name;
            const char* does;
            const char* by;
            const char* licence;
            const char* source;
            // Must match the folder name under /usr/share/doc exactly, since the fallback path is
            // built from it.
            const char* package;
        };
        const Lib libs[] = {
            {"SDL 2", "The window, controllers, keyboard and sound output", "Sam Lantinga and the SDL contributors",
             "zlib", "libsdl.org", "libsdl2-2.0-0"},
            {"Dear ImGui", "Every screen's drawing and text", "Omar Cornut and contributors", "MIT", "github.com/ocornut/imgui",
             "libimgui-dev"},
            {"FreeType", "The letters of the screens' fonts", "The FreeType Project", "FreeType License", "freetype.org",
             "libfreetype6"},
            {"DejaVu fonts", "The screens' typefaces", "The DejaVu fonts team", "Bitstream Vera and public domain",
             "dejavu-fonts.github.io", "fonts-dejavu-core"},
            {"libcurl", "Downloads of game information, pictures and manuals", "Daniel Stenberg and contributors",
             "curl", "curl.se", "libcurl4"},
            {"OpenSSL", "Secure connections and checksums", "The OpenSSL Project", "Apache-2.0", "openssl.org", "libssl3"},
            {"ICU", "Sorting and comparing names, and the clock", "Unicode, Inc. and others", "ICU (MIT-style)",
             "icu.unicode.org", "libicu72"},
            {"JSON for Modern C++", "The library and settings files", "Niels Lohmann", "MIT", "github.com/nlohmann/json",
             "nlohmann-json3-dev"},
            {"zlib", "Zip archives and compressed states", "Jean-loup Gailly and Mark Adler", "zlib", "zlib.net",
             "zlib1g"},
            {"libpng", "PNG pictures", "The PNG Reference Library Authors", "libpng", "libpng.org", "libpng16-16"},
            {"Zstandard", "Compressed saved states", "Meta Platforms, Inc.", "BSD-3-Clause", "facebook.github.io/zstd",
             "libzstd1"},
            {"libjpeg-turbo", "JPEG pictures", "The libjpeg-turbo Project and the Independent JPEG Group",
             "IJG and BSD-3-Clause", "libjpeg-turbo.org", "libjpeg62-turbo"},
            {"FLAC", "Compressed disc tracks", "Xiph.Org Foundation", "BSD-3-Clause", "xiph.org/flac", "libflac12"},
            {"libsecret and GLib", "Keeping the ScreenScraper login in the desktop's keyring", "The GNOME Project",
             "LGPL-2.1+", "gitlab.gnome.org/GNOME/libsecret", "libsecret-1-0"},
            {"Lua 5.3", "The scripts of Game & Watch games", "Lua.org, PUC-Rio", "MIT", "lua.org", "liblua5.3-0"},
            {"bzip2", "Compressed Game & Watch packages", "Julian Seward", "BSD-style (bzip2)", "sourceware.org/bzip2",
             "libbz2-1.0"},
            {"Poppler", "Game manuals (PDF)", "The Poppler developers", "GPL-2 or GPL-3", "poppler.freedesktop.org",
             "libpoppler126"},
            {"libmpeg2", "Laserdisc pictures (MPEG-2 video)", "Aaron Holtzman, Michel Lespinasse and contributors",
             "GPL-2+", "libmpeg2.sourceforge.io", "libmpeg2-4"},
            {"libvorbis and libogg", "Laserdisc soundtracks (Ogg Vorbis)", "Xiph.Org Foundation", "BSD-3-Clause",
             "xiph.org/vorbis", "libvorbisfile3"},
        };
        for (const Lib& l : libs)
            add(l.name, l.does, l.by, l.licence, l.source, std::string(l.package),
                std::string("/usr/share/doc/") + l.package + "/copyright");
        return rows;
    }();
    return table;
}

// Tries the copy in the share folder first and the system's second, and stops at the first that
// opens. A credit without file gets no text, even if it names a systemFile.
std::string licenceText(const Credit& credit, const std::filesystem::path& share) {
    if (!credit.file) return "";
    for (const auto& path : {share / "licenses" / (*credit.file + ".txt"),
                             credit.systemFile ? std::filesystem::path(*credit.systemFile) : std::filesystem::path()}) {
        // The empty path stands for a credit without a systemFile.
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        // A file that is missing or cannot be opened just moves the search on to the next place.
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        // A read that breaks off midway gives no text rather than part of a licence.
        if (in.bad()) return "";
        return text.str();
    }
    return "";
}

CreditsModel::CreditsModel(AppModel& app) : app_(app) {
    // The callback captures this, so the model must stay at the same address for as long as the
    // subscription lasts.
    subscription_ = app_.menuInput().onMenuCommand([this](MenuCommand c) { hear(c); });
}

std::string CreditsModel::subtitle() const {
    std::string text = "Vantile " + app_.environment().version + " is built from these, with thanks";
    // The thumbnails are credited, but nothing is shown from them until a server is set.
    if (app_.defaults().string("Thumbnail Server").value_or("").empty())
        text += " (pictures are off until a thumbnail server is set)";
    return text;
}

// Marks a move only for a different row, so tapping the highlighted row does not ask the view to
// scroll. The mark then waits until selectionMoved() takes it.
void CreditsModel::select(int index) {
    if (index != selected_) moved_ = true;
    selected_ = index;
}

void CreditsModel::hear(MenuCommand command) {
    // An open licence takes every command: back closes it and the rest are dropped, so the list
    // beneath cannot move and back does not pop the screen.
    if (reading_) {
        if (command == MenuCommand::back) closeLicence();
        return;
    }
    if (auto to = listMove(command, selected_, static_cast<int>(credits().size()), pageRows_)) {
        select(*to);
        return;
    }
    switch (command) {
        case MenuCommand::confirm: openLicence(); break;
        case MenuCommand::back: app_.pop(); break;
        default: break;
    }
}

void CreditsModel::tap(int index) {
    // The check has to come first, since openLicence() indexes the table with selected_ as it
    // stands.
    if (index < 0 || index >= static_cast<int>(credits().size())) return;
    select(index);
    openLicence();
}

void CreditsModel::openLicence() {
    const Credit& c = credits()[selected_];
    if (!c.file) return;
    reading_ = &c;
    // Read anew at each opening. When no copy can be read, the view still opens, with an empty
    // text.
    text_ = licenceText(c, app_.environment().share);
}

// selected_ is left alone, so the list comes back on the row whose licence was read.
void CreditsModel::closeLicence() {
    reading_ = nullptr;
    text_.clear();
}

}  // namespace vantile::shell
