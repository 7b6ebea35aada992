/*
 * Checks on real files that a battery save is never left half written and that a save the core
 * will not take is not lost. The first test kills a child process in the middle of endless saving
 * and reads what remains; the second starts a session on a file of the wrong size and then saves
 * over it. Both rely on saves of one repeated byte, which wholeSave() can judge without knowing
 * which save it got.
 */
#include "app/session/GameSession.hpp"
#include "app/session/tests/FakeStateCores.hpp"

#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vantile;
using namespace vantile::session;
namespace fs = std::filesystem;

namespace {
// Battery RAM of a fixed size; a save made of one repeated byte, so a file that mixes
// two saves or stops short shows at once.
class BatteryCore : public vantile::testing::SteppingCore {
public:
    // Must stay declared before ram, whose initialiser reads it.
    size_t size = 256 * 1024;
    std::vector<uint8_t> ram = std::vector<uint8_t>(size, 0);
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return ram; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override {
        if (data && data->size() == size) ram = *data;  // the wrong size is refused
    }
};

// Removes leftovers but does not create the folder. The process id keeps parallel runs apart, and
// the tests clean up by deleting the parent, the folder named after that id.
fs::path scratch(const std::string& name) {
    auto folder = fs::temp_directory_path() / ("vantile-battery-" + std::to_string(getpid())) / name;
    fs::remove_all(folder);
    return folder;
}

bool wholeSave(const std::vector<uint8_t>& bytes, size_t size) {
    if (bytes.size() != size) return false;
    for (uint8_t b : bytes)
        if (b != bytes[0]) return false;
    return true;
}
}  // namespace

TEST(BatterySave, KilledWriterLeavesThePreviousOrTheNewSave) {
    fs::path folder = scratch("crash");
    fs::path file = folder / "Saves" / "nes" / "Game.sav";
    const size_t size = 256 * 1024;
    {
        // The first save, made before any crash.
        auto core = std::make_unique<BatteryCore>();
        core->ram.assign(size, 1);
        GameSession session(std::move(core), "Game", file.string());
        session.saveBatteryRAM();
    }
    ASSERT_TRUE(wholeSave(*platform::readFile(file), size));

    for (int round = 0; round < 12; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The writer: changes the battery RAM and saves, as fast as it can, until killed.
            auto owned = std::make_unique<BatteryCore>();
            BatteryCore* core = owned.get();
            GameSession session(std::move(owned), "Game", file.string());
            // k runs through the even values 2, 4, up to 250 and then 250 % 250 + 2 = 2 again.
            // Neighbouring saves therefore always differ, and a mix of two shows.
            for (uint8_t k = 2;; k = static_cast<uint8_t>(k % 250 + 2)) {
                core->ram.assign(size, k);
                session.saveBatteryRAM();
            }
        }
        // The kill comes later each round, from 3 ms in round 0 to 21.7 ms in round 11, to hit
        // different points of a save.
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + 1700 * round));
        kill(child, SIGKILL);
        int status = 0;
        // Once the child is reaped, nothing can still be writing the file that is read next.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        auto bytes = platform::readFile(file);
        ASSERT_TRUE(bytes) << "round " << round;
        EXPECT_TRUE(wholeSave(*bytes, size)) << "torn save in round " << round;
    }
    fs::remove_all(folder.parent_path());
}

TEST(BatterySave, FileTheCoreRefusesIsKeptBesideTheNewSave) {
    fs::path folder = scratch("refused");
    fs::path file = folder / "Game.sav";
    std::vector<uint8_t> foreign(1000, 7);  // not this core's size
    ASSERT_TRUE(platform::writeFileAtomically(file, foreign));
    auto owned = std::make_unique<BatteryCore>();
    BatteryCore* core = owned.get();
    auto session = std::make_shared<GameSession>(std::move(owned), "Game", file.string());
    // A fixed time and a sleep that does nothing keep pacing from delaying the run.
    session->pacingClock = {[] { return 1000.0; }, [](double) {}};
    session->start();
    session->stop();
    // The session owns the core, so this pointer holds only while the session lives; the RAM is
    // changed after stop().
    core->ram.assign(core->size, 3);
    session->saveBatteryRAM();
    EXPECT_TRUE(wholeSave(*platform::readFile(file), core->size));
    fs::path kept = file;
    // += appends to the file name itself, giving Game.sav.unread in the same folder.
    kept += ".unread";
    auto old = platform::readFile(kept);
    ASSERT_TRUE(old);
    EXPECT_EQ(*old, foreign);
    fs::remove_all(folder.parent_path());
}
