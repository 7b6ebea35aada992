/*
 * Turns start-up flags into calls on the app model and builds the text that tells one page from
 * another. The flags are read up front, then acted on in a fixed order, since pushed pages stack
 * up and the wizard depends on which flags were given.
 */
#include "app/shell/RootLogic.hpp"

#include "app/base/LaunchArguments.hpp"
#include "platform/UserDefaults.hpp"

namespace vantile::shell {

void applyLaunchArguments(AppModel& app, const std::vector<std::string>& arguments) {
    auto value = [&](const char* flag) { return LaunchArguments::valueAfter(arguments, flag); };
    auto launchSystem = value("--launch-system"), launchPath = value("--launch-path");
    auto openSystem = value("--open-system"), openScreen = value("--open-screen");
    auto theme = value("--theme"), roms = value("--roms");

    // Both flags are needed to start a game, yet `--launch-system` alone is enough to hold back
    // the wizard below.
    if (launchSystem && launchPath) app.launch(*launchSystem, *launchPath);
    if (openSystem)
        if (const auto* system = library::GameSystem::named(*openSystem)) app.push(Screen::games(Shelf::forSystem(*system)));
    if (!app.defaults().boolean("Setup Done", false) && !roms && !launchSystem && !openSystem && !openScreen &&
        app.library().gameCount() == 0)
        app.push(Screen::wizard());
    if (theme)
        if (auto t = systemTheme(*theme)) app.systemTheme = *t;
    // Pushed last, so the named screen lies above a system's games opened by the same start. An
    // unknown name opens nothing.
    if (openScreen) {
        const std::string& s = *openScreen;
        if (s == "settings") app.push(Screen::settings());
        else if (s == "playlists") app.push(Screen::playlists());
        else if (s == "bios") app.push(Screen::biosFiles());
        else if (s == "credits") app.push(Screen::credits());
        else if (s == "wizard") app.push(Screen::wizard());
    }
}

std::string pageIdentity(const AppModel& app, Look look) {
    // Indexed by the number of `look`, so the order must follow the enum.
    static const char* looks[] = {"normal", "eightBit", "green", "amber", "monochrome"};
    return app.screen().identity() + "|" + looks[static_cast<int>(look)] + "|" + std::to_string(app.gamesLayout()) + "|" +
           rawValue(app.systemTheme());
}

}  // namespace vantile::shell
