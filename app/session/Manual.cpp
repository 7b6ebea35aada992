/*
 * Finds a game's manual on disk and publishes it, or asks for it to be fetched. The path is built
 * from the system identifier and the cleaned file name, and a file already there is requested at
 * once. Otherwise control passes to the fetch, whose answer ends in a request or a dialog.
 */
#include "app/session/Manual.hpp"

#include <string_view>
#include <system_error>

namespace vantile::session {

namespace fs = std::filesystem;

namespace {
std::string replaceUnsafe(std::string name) {
    for (char& c : name)
        if (std::string_view("&*/:`<>?\\|\"").find(c) != std::string_view::npos) c = '_';
    return name;
}
}  // namespace

std::optional<fs::path> manualFolder(const fs::path& documents, const std::string& systemID) {
    // The identifier names one folder: nothing that climbs out or nests.
    if (systemID.empty() || systemID == "." || systemID == ".." ||
        systemID.find_first_of("/\\") != std::string::npos || systemID.find('\0') != std::string::npos)
        return std::nullopt;
    return documents / "Vantile" / "Media" / "manual" / systemID;
}

std::string manualFileName(const ManualGame& game) {
    // The canonical name wins over the file title. "Ys I/II" becomes "Ys I_II.pdf", so a slash in
    // a name cannot add a folder level.
    std::string name = replaceUnsafe(game.canonical.value_or(game.fileTitle));
    // A bare "." or ".." would name a folder, not a file.
    if (name.find_first_not_of('.') == std::string::npos) name = std::string(name.size(), '_');
    return name + ".pdf";
}

void ManualOpener::open(const ManualGame& game) {
    auto folder = manualFolder(documents, game.systemID);
    std::string title = displayTitle(game.canonical.value_or(game.title));
    if (folder) {
        // The error code keeps the filesystem calls from throwing; if the folder cannot be made,
        // the file test fails and the fetch path is taken.
        std::error_code ignored;
        fs::create_directories(*folder, ignored);
        fs::path file = *folder / manualFileName(game);
        if (fs::is_regular_file(file, ignored)) {
            if (onRequest) onRequest({nextID_++, file, title});
            return;
        }
    }
    // Captures the title by value, since the fetch may answer after open() has returned. It also
    // captures this, so the opener must outlive a pending fetch.
    auto noManual = [this, title] {
        if (onDialog) onDialog("No manual", "ScreenScraper has no manual for " + title + ".");
    };
    if (!fetch) {
        noManual();
        return;
    }
    if (onNotice) onNotice("Fetching the manual\u2026");
    fetch(game, [this, title, noManual](ManualResult result) {
        // The empty text replaces the fetching notice before any outcome is shown.
        if (onNotice) onNotice("");
        switch (result.kind) {
        case ManualResult::Kind::ready:
            if (onRequest) onRequest({nextID_++, result.path, title});
            break;
        case ManualResult::Kind::failed:
            if (onDialog) onDialog("Manual", result.message);
            break;
        case ManualResult::Kind::none: noManual(); break;
        }
    });
}

}  // namespace vantile::session
