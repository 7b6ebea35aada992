// vantile-run: runs a core headless for N frames and writes its last picture and
// its sound. See tools/HeadlessRunner.hpp.

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/base/LaunchArguments.hpp"
#include "emukit/EmulatorError.hpp"
#include "tools/HeadlessRunner.hpp"

// Exit codes tell the outcomes apart: 0 for a finished run or help, 1 when building or running the
// core fails, 2 for a bad command line.
int main(int argc, char** argv) {
    using namespace vantile;
    std::vector<std::string> args(argv + 1, argv + argc);
    // "--bios DIR" reaches the firmware library through the launch arguments.
    LaunchArguments::set(std::vector<std::string>(argv, argv + argc));
    // Declared outside the try block because the steps after parsing use it too.
    headless::Options options;
    try {
        options = headless::parseArguments(args);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "%s\n%s", e.what(), headless::usage().c_str());
        return 2;
    }
    // Requested help goes to standard output, while the same text after a bad command line goes to
    // standard error.
    if (options.help) {
        std::fputs(headless::usage().c_str(), stdout);
        return 0;
    }
    try {
        auto core = headless::makeCore(options);
        auto figures = headless::run(*core, options);
        std::printf("%s\n", figures.line().c_str());
        if (!options.pngPath.empty()) std::printf("picture: %s\n", options.pngPath.c_str());
        if (!options.wavPath.empty()) std::printf("sound: %s\n", options.wavPath.c_str());
        if (!options.savePath.empty()) std::printf("battery save: %s\n", options.savePath.c_str());
    } catch (const EmulatorError& e) {
        // Handlers are tried in order, so this one stands before the general one to let describe
        // reword firmware sentences.
        std::fprintf(stderr, "%s\n", headless::describe(e).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
