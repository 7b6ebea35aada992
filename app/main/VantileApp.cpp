#include "app/main/VantileApp.hpp"

#include <cstdio>

namespace vantile::app {

int run(const std::vector<std::string>& commandLine) {
    auto parsed = shell::ui::parseShellArguments(commandLine);
    if (auto* text = std::get_if<std::string>(&parsed)) {
        bool help = *text == shell::ui::shellUsage();
        std::fprintf(stderr, help ? "%s" : "vantile: %s\n", text->c_str());
        if (!help) std::fprintf(stderr, "%s", shell::ui::shellUsage().c_str());
        return help ? 0 : 2;
    }
    return shell::ui::runShell(std::get<shell::ui::ShellOptions>(parsed));
}

}  // namespace vantile::app
