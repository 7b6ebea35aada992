#include "app/base/LaunchArguments.hpp"
#include "app/library/GameSystem.hpp"
#include "app/session/GameLauncher.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/WaitOnProgress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace vantile;
using namespace vantile::session;
namespace fs = std::filesystem;

#ifdef VANTILE_DEMO_GAMES
namespace {
// The game of a demo folder: its cue sheet where it has one, else its only file.
std::optional<fs::path> demoIn(const fs::path& folder) {
    std::optional<fs::path> only;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".cue") return entry.path();
        only = entry.path();
    }
    return only;
}
}  // namespace

// Every demo of the bundled library, started as the run command starts it (the
// project's stand-in firmware as the fallback BIOS folder), plays its first frame.
TEST(DemoLibrary, EveryDemoPlaysOnTheStandInFirmware) {
    const fs::path games = VANTILE_DEMO_GAMES;
    LaunchArguments::set({"vantile", "--fallback-bios", (games / "bios").string()});
    int played = 0;
    for (const auto& folder : fs::directory_iterator(games / "library")) {
        const std::string name = folder.path().filename().string();
        const library::GameSystem* system = library::GameSystem::forFolder(name);
        ASSERT_NE(system, nullptr) << name;
        // No stand-in can start a Lynx cartridge: its boot ROM's decryption of the
        // cartridge's loader is the user's own firmware.
        if (system->core == BuiltInSystem::lynx) continue;
        auto game = demoIn(folder.path());
        ASSERT_TRUE(game) << name;
        std::shared_ptr<GameSession> session;
        try {
            session = GameLauncher::makeSession(system->core, system->id, game->string());
        } catch (const EmulatorError& e) {
            ADD_FAILURE() << name << ": " << e.description();
            continue;
        }
        session->post = [](std::function<void()>) {};
        session->start();
        // A first frame of the heaviest machines can take seconds on a busy machine.
        vantile::test::waitUntil([&] { return session->emulatedFrames() >= 1; }, std::chrono::milliseconds(5));
        EXPECT_GE(session->emulatedFrames(), 1) << name;
        session->stop();
        ++played;
    }
    // Every system with a bundled demo but the Lynx.
    EXPECT_GE(played, 33);
}
#endif
