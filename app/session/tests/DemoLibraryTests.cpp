#include "app/base/LaunchArguments.hpp"
#include "app/library/GameSystem.hpp"
#include "app/session/GameLauncher.hpp"
#include "emukit/CheckpointStore.hpp"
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

// A disc game read by path is named by its disc in its checkpoint folder, not by a CRC
// of 0 that every disc game of the same title shared (and that let a start of the same
// disc under another file name find none of its checkpoints); the checkpoints kept under
// that 0 are still offered.
TEST(DemoLibrary, DiscGamesAreNamedByTheirDiscAndKeepTheirEarlierCheckpoints) {
    const fs::path games = VANTILE_DEMO_GAMES;
    LaunchArguments::set({"vantile", "--fallback-bios", (games / "bios").string()});
    for (auto [system, id, name] : {std::tuple{BuiltInSystem::cdi, "cdi", "Vantile CD-i Demo"}, {BuiltInSystem::saturn, "saturn", "Vantile Saturn Demo"}}) {
        SCOPED_TRACE(id);
        const fs::path cue = games / "library" / id / (std::string(name) + ".cue");
        auto session = GameLauncher::makeSession(system, id, cue.string());
        EXPECT_NE(session->romCRC, 0u);
        EXPECT_EQ(session->romCRC, GameLauncher::discIdentity(cue.string()));
        // The run command's copy of the disc, under its own names, is the same game.
        EXPECT_EQ(GameLauncher::discIdentity((games / ("vantile-demo-" + std::string(id) + ".cue")).string()),
                  session->romCRC);
        EXPECT_EQ(session->earlierCRC, std::optional<uint32_t>(0));
        CheckpointStore earlier(system, session->title(), 0, fs::path(std::getenv("VANTILE_DOCUMENTS")) / "Vantile");
        auto kept = earlier.save(std::vector<uint8_t>{1, 2, 3}, std::nullopt, std::chrono::system_clock::now());
        ASSERT_TRUE(kept);
        session->prepareStates();
        auto listed = session->checkpointStore()->list();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].url, kept->url);
        EXPECT_NE(session->checkpointStore()->folder(), earlier.folder());
        earlier.remove(*kept);
    }
}
#endif
