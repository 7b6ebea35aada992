#include "app/main/VantileApp.hpp"
#include "app/shell/LaunchArguments.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    vantile::LaunchArguments::set(std::vector<std::string>(argv, argv + argc));
    auto parsed = vantile::app::parseArguments(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "vantile: %s\n%s", error->c_str(), vantile::app::usage().c_str());
        return 2;
    }
    return vantile::app::run(std::get<vantile::app::AppOptions>(parsed));
}
