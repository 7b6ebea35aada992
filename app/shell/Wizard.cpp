/*
 * Leads the user through three numbered setup steps and a closing page. For the current step,
 * lines() builds the rows together with their actions, and menu keys, taps and choose() all end by
 * running one of those actions. An action either applies a setting and moves to another step, or
 * raises a flag that hands over to the folder browser, whose answer comes back through
 * folderPicked(). The last page records that setup is done, rescans the library and closes the
 * screen.
 */
#include "app/shell/Wizard.hpp"

#include "app/library/GameSystem.hpp"
#include "platform/UserDefaults.hpp"

#include <algorithm>

namespace vantile::shell {

using session::MenuCommand;

namespace {
// Lists the folder's direct entries, files and folders alike. An error ends the listing, so a
// folder that does not exist gives no names and both counts below become 0.
std::vector<std::string> entryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    return names;
}
}  // namespace

// Counts entries with a recognised name, not distinct systems: two folders whose names belong to
// the same system add 2.
int systemsFound(const std::filesystem::path& folder) {
    int n = 0;
    for (const auto& name : entryNames(folder))
        if (library::GameSystem::forFolder(name)) ++n;
    return n;
}

// Names starting with a dot are left out; a subfolder counts as one, whatever it holds.
int filesFound(const std::filesystem::path& folder) {
    int n = 0;
    for (const auto& name : entryNames(folder))
        if (name.empty() || name[0] != '.') ++n;
    return n;
}

WizardModel::WizardModel(AppModel& app) : app_(app) {
    // The callback captures this, so the model must stay at the same address for as long as the
    // subscription lives.
    subscription_ = app_.menuInput().onMenuCommand([this](MenuCommand c) { hear(c); });
}

// Steps 1 to 3 read like "2 of 3"; step 4, the closing page, reads "ready".
std::string WizardModel::titlePart() const { return step_ > 3 ? "ready" : std::to_string(step_) + " of 3"; }

std::string WizardModel::heading() const {
    switch (step_) {
        case 1: return "Games";
        case 2: return "BIOS files";
        case 3: return "Pictures and information";
        default: return "Your folders";
    }
}

// The texts name this computer's own folders by their paths instead of telling the user to
// copy from a Mac through Finder to a phone or tablet: on a desktop the games are already on
// the machine that plays them. Step 3 says the pictures are off while no thumbnail server is
// set, as that server is the user's to choose here rather than built in.
std::string WizardModel::explanation() const {
    auto& env = app_.environment();
    // The environment's documentsFolder function decides the place when it is set; otherwise the
    // name is simply joined to the documents path.
    auto own = [&](const std::string& name) {
        return env.documentsFolder ? env.documentsFolder(name).string() : (env.documents / name).string();
    };
    if (step_ == 1)
        return "Where are your games? Vantile's own ROMs folder is " + own("ROMs") +
               ": put a folder for each system in it (nes, snes, megadrive and so on) with the games inside. Or choose "
               "a folder you already have: it can be on another drive or a memory card.";
    if (step_ == 2)
        return "Some systems need the console's own BIOS files, which Vantile does not include. Copy your bios folder's "
               "files into " + own("bios") + " (another front end's system folder works as it is), or choose a folder "
               "that has them.";
    // A server never set and one set to an empty text are treated alike.
    std::string pictures =
        app_.defaults().string("Thumbnail Server").value_or("").empty()
            ? "Box art, title screens and snapshots are off until a thumbnail server is set (Settings > Thumbnail "
              "server). "
            : "Box art, title screens and snapshots come from the thumbnail server when there is a connection. ";
    return pictures +
           "Game information and manuals come from ScreenScraper when it is set up: a few hundred megabytes for a big "
           "library, kept in the app's own storage. Your ScreenScraper login (Settings) makes it quicker.";
}

std::vector<WizardModel::FolderRow> WizardModel::summary() const {
    // Paths are read at each call, so a folder chosen a moment ago is already the one shown.
    return {{"Games", app_.roms().url().string()},
            {"BIOS files", app_.bios().url().string()},
            {"Saves", (app_.environment().documents / "Vantile" / "Saves").string()}};
}

// Rows are built anew at each call, and on steps 1 and 2 that also lists a folder on disk to get
// the count. The actions capture this, so they must not be kept beyond the model's life.
std::vector<WizardModel::Line> WizardModel::lines() {
    auto& env = app_.environment();
    auto own = [&](const std::string& name) {
        return env.documentsFolder ? env.documentsFolder(name) : env.documents / name;
    };
    switch (step_) {
        case 1:
            // Choosing a folder only raises a flag; the step stays until folderPicked() gets an
            // answer.
            return {{"ownROMs", "Use Vantile's own ROMs folder", "finds " + std::to_string(systemsFound(own("ROMs"))) + " systems",
                     [this] {
                         // The folder is switched before the rescan, so that the scan reads the
                         // new one.
                         app_.roms().useDefault();
                         app_.library().rescan();
                         go(2);
                     }},
                    {"chooseROMs", "Choose a folder\u2026", "", [this] { choosingROMs_ = true; }}};
        case 2:
            return {{"ownBIOS", "Use Vantile's own bios folder", std::to_string(filesFound(own("bios"))) + " files",
                     [this] {
                         app_.bios().useDefault();
                         go(3);
                     }},
                    {"chooseBIOS", "Choose a folder\u2026", "", [this] { choosingBIOS_ = true; }},
                    {"skipBIOS", "Later", "", [this] { go(3); }}};
        case 3: return {{"continue", "Continue", "", [this] { go(4); }}};
        default:
            return {{"start", "Start", "",
                     [this] {
                         // The flag is stored before the screen is closed; leaving the wizard any
                         // earlier leaves it unset here.
                         app_.defaults().set("Setup Done", true);
                         app_.library().rescan();
                         app_.pop();
                     }},
                    {"change", "Change something", "", [this] { go(1); }}};
    }
}

int WizardModel::current() {
    int n = static_cast<int>(lines().size());
    // Steps differ in their number of rows, so the stored selection is limited to the present
    // list: a selection of 2 from step 2's three rows gives row 0 on step 3, which has one.
    return std::min(std::max(n - 1, 0), selected_);
}

void WizardModel::hear(MenuCommand command) {
    if (choosingROMs_ || choosingBIOS_) return;  // the folder browser has the keys
    auto list = lines();
    int n = static_cast<int>(list.size());
    int s = std::min(std::max(n - 1, 0), selected_);
    switch (command) {
        // Moves start from the limited row and stop at the ends without wrapping: with three rows,
        // down on row 2 stays on 2.
        case MenuCommand::up: selected_ = std::max(s - 1, 0); break;
        case MenuCommand::down: selected_ = std::min(s + 1, n - 1); break;
        case MenuCommand::confirm:
            if (s >= 0 && s < n) {
                // The list is local to this call, so an action that changes the step does not
                // disturb the rows in use.
                auto action = list[s].action;
                action();
            }
            break;
        case MenuCommand::back: back(); break;
        default: break;
    }
}

void WizardModel::tap(int index) {
    auto list = lines();
    if (index < 0 || index >= static_cast<int>(list.size())) return;
    // Selected before the action runs, so any change the action makes to the selection stands.
    selected_ = index;
    auto action = list[index].action;
    action();
}

// Runs the selected row's action as the confirm key does, but without looking at the folder
// browser's flags.
void WizardModel::choose() {
    auto list = lines();
    int s = current();
    if (s >= 0 && s < static_cast<int>(list.size())) {
        auto action = list[s].action;
        action();
    }
}

void WizardModel::back() {
    // On step 1 this does nothing, so going back never leaves the wizard; from the closing page it
    // returns to step 3.
    if (step_ >= 2) go(step_ - 1);
}

void WizardModel::folderPicked(const std::optional<std::filesystem::path>& folder) {
    // Read before both flags are cleared, as it is what tells a games folder from a BIOS folder.
    bool roms = choosingROMs_;
    choosingROMs_ = choosingBIOS_ = false;
    // A cancelled choice changes no folder and stays on the same step, with the keys working
    // again.
    if (!folder) return;
    if (roms) {
        app_.roms().choose(*folder);
        app_.library().rescan();
        go(2);
    } else {
        app_.bios().choose(*folder);  // forgets the firmware index too
        go(3);
    }
}

}  // namespace vantile::shell
