#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "emukit/EmulatorError.hpp"
#include "systems/atari/a800/Atari800Core.hpp"
#include "systems/atari/a800/tests/programs/Programs800.hpp"

using namespace vantile;
using namespace vantile::atari800;

namespace {

// FNV-1a with 32-bit words in place of bytes: XOR, then multiply, with the product wrapping at 64
// bits. The order of the words counts, so swapped pixels change the result; n of 0 returns the
// start value.
uint64_t hash(const uint32_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Firmware: the stand-in OS ROMs under their names, as the user's BIOS folder holds them.
CoreContext firmware(bool osB = true, bool osXL = true, std::vector<DiskFile> companions = {}) {
    CoreContext c;
    c.system = BuiltInSystem::atari800;
    // The flags are captured by value because the callback outlives this call. Just the first name
    // of each request is compared, so a request led by another name, or by a ROM whose flag is
    // off, gets an empty answer.
    c.loadBIOS = [osB, osXL](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (names.front() == "ATARIOSB.ROM" && osB) return programs::os800();
        if (names.front() == "ATARIXL.ROM" && osXL) return programs::osXL();
        return std::nullopt;
    };
    c.companionDisks = std::move(companions);
    return c;
}

std::unique_ptr<Atari800Core> diskCore(const char* model, const std::string& name = "boot.atr",
                                       std::vector<uint8_t> image = programs::bootATR()) {
    // The variable has to be in place before the constructor runs and is removed right after it,
    // so that cores built later in this process pick their model from their own file and firmware.
    setenv("ATARI_MODEL", model, 1);
    auto core = std::make_unique<Atari800Core>(image, name, firmware());
    unsetenv("ATARI_MODEL");
    core->clock = [] { return int64_t{0}; };  // fast loading never runs out of time
    return core;
}

}  // namespace

TEST(Atari800Core, StandInOSBootsTheDiskOnEveryModelAndItsWriteVerifies) {
    auto xfd = programs::bootATR();
    // An ATR header is 16 bytes long; without it the file is the bare sector dump an .xfd holds.
    xfd.erase(xfd.begin(), xfd.begin() + 16);  // the same sectors without the ATR header
    struct Case { const char* model; const char* name; const std::vector<uint8_t> image; };
    for (const Case& c : {Case{"a800", "boot.atr", programs::bootATR()}, Case{"xl", "boot.atr", programs::bootATR()},
                          Case{"xe", "boot.atr", programs::bootATR()}, Case{"xe", "boot.xfd", xfd},
                          Case{"xl", "boot256.atr", programs::bootATR(720, 256)}}) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.model);
        auto core = diskCore(c.model, c.name, c.image);
        // 20 calls are enough for the slowest case because the frozen clock lets one call run many
        // frames while the drive works.
        for (int f = 0; f < 20; ++f) core->runFrame();
        const auto& ram = core->machine().ram;
        EXPECT_EQ(ram[0x80], 1);  // write status
        EXPECT_EQ(ram[0x81], 1);  // read status
        EXPECT_EQ(ram[0x82], 1);  // the sector read back matches
        EXPECT_EQ(ram[0x84], 1);  // status command
        EXPECT_GT(ram[0x83], 0);  // frames counted by the program's VBI
        // Changes are keyed by sector number counted from 1, so key 3 is sectors[2]. The assertion
        // stops the test here if the write did not arrive, before at(3) could throw.
        ASSERT_EQ(core->diskList().front()->changed.count(3), 1u);
        EXPECT_EQ(core->diskList().front()->changed.at(3)[1], 1 ^ 0x5A);
    }
}

TEST(Atari800Core, StandInOSStartsTheCartridgeOnEveryModel) {
    for (const char* model : {"a800", "xl", "xe"}) {
        SCOPED_TRACE(model);
        setenv("ATARI_MODEL", model, 1);
        Atari800Core core(programs::cartridge(), "test.rom", firmware());
        unsetenv("ATARI_MODEL");
        for (int f = 0; f < 20; ++f) core.runFrame();  // the OS clears memory first
        EXPECT_GE(core.machine().ram[0x81], 5);
        EXPECT_FALSE(core.batteryRAM());  // cartridges have no changed disks
        // The samples are interleaved in pairs: 16384 frames need 2 * 16384 values, and readAudio
        // returns frames, not values.
        std::vector<int16_t> sound(2 * 16384);
        const int got = core.readAudio(sound.data(), 16384);
        int changes = 0;
        // Index i - 2 is the same channel one frame earlier, so a constant level counts nothing,
        // and a fixed difference between left and right is not mistaken for sound.
        for (int i = 2; i < 2 * got; i += 2) changes += sound[i] != sound[i - 2];
        EXPECT_GT(changes, 100);
    }
}

TEST(Atari800Core, KeysSticksAndConsoleReachTheProgram) {
    Atari800Core core(programs::cartridge(), "test.rom", firmware());
    auto& m = core.machine();
    for (int f = 0; f < 15; ++f) core.runFrame();
    core.keyEvent(0, std::string("a"), HostModifiers(), true);  // A: code 0x3F
    // Two frames pass before the check, which gives the program time to take in the key and store
    // what it saw.
    core.runFrame();
    core.runFrame();
    // The low six bits hold the key code; the mask drops the two above them.
    EXPECT_EQ(m.ram[0x80] & 0x3F, 0x3F);
    core.keyEvent(0, std::string("a"), HostModifiers(), false);
    // Bits 0 to 3 are the stick directions, bit 4 the fire button and bit 6 START.
    core.setInput(0, 1 | 8 | (1u << 4) | (1u << 6));  // up, right, fire, START
    core.runFrame();
    core.runFrame();
    // Stick, trigger and console lines read 0 when active: up (1) and right (8) clear their bits,
    // leaving 0xF6, and fire and START both read 0.
    EXPECT_EQ(m.ram[0x82], 0xFF & ~(1 | 8));
    EXPECT_EQ(m.ram[0x83], 0);
    EXPECT_EQ(m.ram[0x84] & 1, 0);
}

TEST(Atari800Core, ChangedSectorsSurviveARebuiltCoreAndStatesPutDisksBack) {
    auto core = diskCore("xe");
    // Taken before the first frame, so this state knows the disk without the program's write.
    const auto before = *core->saveState();
    EXPECT_FALSE(core->batteryRAM());
    for (int f = 0; f < 20; ++f) core->runFrame();
    const auto save = core->batteryRAM();
    ASSERT_TRUE(save);

    auto rebuilt = diskCore("xe");
    // The save goes in before the rebuilt core has run, so the equal sector below can come from
    // nothing but the save.
    rebuilt->setBatteryRAM(save);
    EXPECT_EQ(rebuilt->diskList().front()->sectors[2], core->diskList().front()->sectors[2]);
    EXPECT_EQ(rebuilt->batteryRAM(), save);

    // A state taken before the write puts the sector back as loaded.
    ASSERT_TRUE(core->loadState(before));
    EXPECT_TRUE(core->diskList().front()->changed.empty());
    // original keeps the sectors as loaded, which is what lets an older state undo a later write.
    EXPECT_EQ(core->diskList().front()->sectors[2], core->diskList().front()->original[2]);

    // Saves that do not fit change nothing.
    auto damaged = *save;
    damaged[4] = 'X';  // tag
    auto many = *save;
    many[16] = 65;  // disk count above 64
    // The rebuilt core already holds good changes, so a loader that cleared or half applied them
    // before refusing would show up as a different batteryRAM().
    for (const auto& bad : {damaged, many}) {
        rebuilt->setBatteryRAM(bad);
        EXPECT_EQ(rebuilt->batteryRAM(), save);
    }
}

TEST(Atari800Core, CompanionDisksFollowFileBrowserOrder) {
    const auto image = programs::bootATR();
    // The companions arrive out of order and in mixed case. Digits compare as numbers and case is
    // ignored, so 1, 2, 10 is the expected order, and notes.txt is left out because it is no disk.
    auto core = std::make_unique<Atari800Core>(
        image, "Disk 10.atr",
        firmware(true, true, {{"disk 2.atr", image}, {"Disk 1.atr", image}, {"notes.txt", {1, 2, 3}}}));
    ASSERT_EQ(core->diskCount(), 3);
    EXPECT_EQ(core->diskList()[0]->name, "Disk 1.atr");
    EXPECT_EQ(core->diskList()[1]->name, "disk 2.atr");
    EXPECT_EQ(core->diskList()[2]->name, "Disk 10.atr");
    // The file the core was opened with starts in the drive, wherever sorting put it: here index
    // 2.
    EXPECT_EQ(core->currentDisk(), 2);
    // The indexes just below and just above the valid range 0 to 2 must leave the selection alone.
    for (int bad : {-1, 3}) {
        core->selectDisk(bad);
        EXPECT_EQ(core->currentDisk(), 2);
    }
    core->selectDisk(0);
    // This compares pointers: the drive and the list share one AtariDisk, so sectors written
    // through the drive appear in the list and in saves.
    EXPECT_EQ(core->machine().sio.drives[0], core->diskList()[0]);
    EXPECT_TRUE(fileNameLess("a2", "A10"));
    EXPECT_FALSE(fileNameLess("a10", "a2"));
    EXPECT_TRUE(fileNameLess("x", "x1"));
}

TEST(Atari800Core, FirmwareChoosesTheModelAndOptionIsHeldForThirtyFrames) {
    struct Case { bool osB, osXL; const char* name; Atari800Model model; };
    const auto atr = programs::bootATR();
    // With both ROMs a disk gets the XE and a plain cartridge the 800; with one ROM the model that
    // can use it is taken. This holds only while ATARI_MODEL is unset.
    for (const Case& c : {Case{true, true, "game.atr", Atari800Model::xe}, Case{true, false, "game.atr", Atari800Model::a800},
                          Case{false, true, "game.rom", Atari800Model::xe}, Case{true, true, "game.rom", Atari800Model::a800}}) {
        Atari800Core core(std::string(c.name) == "game.rom" ? programs::cartridge() : atr, c.name, firmware(c.osB, c.osXL));
        EXPECT_EQ(core.model(), c.model) << c.name << c.osB << c.osXL;
    }
    try {
        Atari800Core core(atr, "game.atr", firmware(false, false));
        // Reached only if the constructor did not throw, which would mean a core without any OS.
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
        EXPECT_EQ(std::string(e.what()),
                  "The Atari 800 needs its OS ROM (ATARIOSB.ROM, 10 KB) or the XL's (ATARIXL.ROM, 16 KB) in the BIOS "
                  "folder (Settings \u25B8 BIOS).");
    }
    // An XEGS cartridge runs on the XE, one frame per call: OPTION is held for boot
    // frames 0-29, so BASIC stays off; never on the 800.
    Atari800Core xegs(programs::cartFile(12, programs::cartridge()), "game.car", firmware());
    ASSERT_EQ(xegs.model(), Atari800Model::xe);
    std::vector<bool> option;
    for (int f = 0; f < 32; ++f) {
        xegs.runFrame();
        // In consolKeys a set bit means held (4 is OPTION), the reverse of what the program reads
        // from the console register.
        option.push_back(xegs.machine().consolKeys & 4);
    }
    EXPECT_EQ(std::count(option.begin(), option.end(), true), 30);
    EXPECT_TRUE(option[29]);
    EXPECT_FALSE(option[30]);
    // A reset starts the boot count again, so OPTION is held for the new boot too.
    xegs.reset();
    xegs.runFrame();
    EXPECT_TRUE(xegs.machine().consolKeys & 4);
    auto a800 = diskCore("a800");
    a800->runFrame();
    EXPECT_EQ(a800->machine().consolKeys & 4, 0);
}

TEST(Atari800Core, AHungDiskGameFallsBackToThe800OnceAndXEStatesLoadIntoIt) {
    // A disk whose boot code is an endless loop in zero page on XL/XE.
    auto atr = programs::bootATR();
    const uint8_t hang[] = {0x00, 0x01, 0x00, 0x07, 0x06, 0x07, 0xA9, 0x4C, 0x85, 0x80, 0xA9, 0x80, 0x85, 0x81,
                            0xA9, 0x00, 0x85, 0x82, 0x4C, 0x80, 0x00};
    // Offset 16 skips the ATR header, so the bytes replace the start of sector 1, which the OS
    // loads first.
    std::copy(std::begin(hang), std::end(hang), atr.begin() + 16);
    auto core = diskCore("xe", "hang.atr", atr);
    // This core is never run, so its state is still an XE state from before any fallback. It uses
    // the same image because a state carries the game's checksum.
    auto healthy = diskCore("xe", "hang.atr", atr);
    const auto xeState = *healthy->saveState();
    // The loop stops at the fallback, and the limit of 200 calls keeps a missing fallback from
    // hanging the test.
    for (int f = 0; f < 200 && !core->fellBack(); ++f) core->runFrame();
    EXPECT_TRUE(core->fellBack());
    EXPECT_EQ(core->model(), Atari800Model::a800);
    for (int f = 0; f < 150; ++f) core->runFrame();
    EXPECT_EQ(core->model(), Atari800Model::a800);  // only once

    // Loading replaces the 800 with the state's XE and clears the fallback mark.
    ASSERT_TRUE(core->loadState(xeState));
    EXPECT_EQ(core->model(), Atari800Model::xe);
    EXPECT_FALSE(core->fellBack());
    auto other = xeState;
    // Flipping one bit keeps the length and model valid, so the checksum alone must cause the
    // refusal.
    other[12] ^= 1;  // another game's checksum
    const auto now = *core->saveState();
    EXPECT_FALSE(core->loadState(other));
    EXPECT_EQ(*core->saveState(), now);
}

// A refused state that names another model leaves the machine exactly as it ran.
TEST(Atari800Core, ARefusedStateOfAnotherModelChangesNothing) {
    for (const char* model : {"a800", "xe"}) {
        SCOPED_TRACE(model);
        auto core = diskCore(model);
        for (int f = 0; f < 30; ++f) core->runFrame();
        const auto now = *core->saveState();
        for (uint8_t other : {0, 1, 2}) {
            auto bad = now;
            bad[20] = other;  // the model, after the header and the checksum
            // One missing byte makes the state unusable whatever model it names, so the refusal
            // must also undo a switch of model made on the way.
            bad.pop_back();
            EXPECT_FALSE(core->loadState(bad));
            EXPECT_EQ(*core->saveState(), now);
        }
    }
}

TEST(Atari800Core, StatesReplayExactly) {
    auto core = diskCore("xe");
    for (int f = 0; f < 3; ++f) core->runFrame();  // mid-load: the drive is busy
    const auto a = *core->saveState();
    // The offset below counts back from the end, and a changed sector would add bytes there and
    // shift it.
    ASSERT_TRUE(core->diskList().front()->changed.empty());
    // The sound buffer is saved separately to learn how many bytes it takes up inside the state.
    StateWriter blip(1000);
    core->machine().blip.save(blip);
    // From the end: one disk without changes, disk count, current disk, boot frames,
    // frames, the sound buffer, two levels, frame number, cycle count, last bus value.
    const size_t wsyncAt = a.size() - 8 - 4 * 8 - blip.data.size() - 4 - 4 - 8 - 8 - 1 - 8;
    auto play = [&] {
        for (int f = 0; f < 300; ++f) core->runFrame();
        // 16384 words of 4 bytes cover the first 64 KB of RAM, so picture and memory must both
        // repeat.
        return hash(core->framebuffer(), 384 * 240) ^ hash(reinterpret_cast<const uint32_t*>(core->machine().ram.data()), 16384);
    };
    const uint64_t h = play();
    ASSERT_TRUE(core->loadState(a));
    EXPECT_EQ(play(), h);
    auto cut = a;
    cut.pop_back();
    auto longer = a;
    longer.push_back(0);
    // A WSYNC halt far beyond the next line (the field follows the cartridge flag).
    auto far = a;
    // The byte lies inside the 8-byte field and the length stays right, so only a check of the
    // value can refuse this state.
    far[wsyncAt + 2] = 0x01;
    const auto now = *core->saveState();
    for (const auto* bad : {&cut, &longer, &far}) {
        EXPECT_FALSE(core->loadState(*bad));
        EXPECT_EQ(*core->saveState(), now);
    }
    auto none = a;  // the same field at -1 (no halt) is a sound state
    std::fill_n(none.begin() + static_cast<std::ptrdiff_t>(wsyncAt), 8, 0xFF);
    EXPECT_TRUE(core->loadState(none));
}

TEST(Atari800Core, FilesAreClassifiedAndRefusedWithTheirSentences) {
    struct Case { std::vector<uint8_t> file; std::string name, message; };
    // Six bytes are too few for a CART header, yet the cartridge sentence is expected for this
    // file, not the disk one.
    std::vector<uint8_t> ca = {'C', 'A', 'X', 'X', 1, 2};
    const Case cases[] = {
        {std::vector<uint8_t>(12288, 0), "game.rom",
         "game.rom is not an Atari 400/800 cartridge Vantile can run (8 or 16 KB, or a CART file of a known board)."},
        {ca, "x.dat", "x.dat is not an Atari 400/800 cartridge Vantile can run (8 or 16 KB, or a CART file of a known board)."},
        {std::vector<uint8_t>(100, 0), "game.exe", "game.exe is not an Atari 400/800 disk image Vantile can read (.atr, .xfd)."},
        {programs::bootATR(720, 512), "big.atr", "big.atr has sectors of 512 bytes: the Atari 400/800's drives took 128 or 256."},
    };
    for (const Case& c : cases) {
        try {
            Atari800Core core(c.file, c.name, firmware());
            ADD_FAILURE() << c.name;
        } catch (const EmulatorError& e) {
            // The disk loader's own errors must reach the caller as an EmulatorError of this kind
            // with the sentence unchanged.
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The same 16 KB are a cartridge as .rom (no disks) and a sector dump as .xfd (one disk), so
    // here the name decides. The ATR below is recognised in spite of its .bin name.
    std::vector<uint8_t> sixteen(16384, 0xEA);
    EXPECT_EQ(Atari800Core(sixteen, "game.rom", firmware()).diskCount(), 0);
    EXPECT_EQ(Atari800Core(sixteen, "game.xfd", firmware()).diskCount(), 1);
    EXPECT_EQ(Atari800Core(programs::bootATR(), "game.bin", firmware()).diskCount(), 1);
}

TEST(Atari800Core, FastLoadingRunsAheadWhileTheDriveWorksWithinTwelveMilliseconds) {
    // The most frames one call runs over the first 20 calls (the OS clears memory
    // before it reads the disk).
    auto mostPerCall = [](Atari800Core& core) {
        int64_t most = 0;
        for (int call = 0; call < 20; ++call) {
            const int64_t before = core.bootFrames();
            core.runFrame();
            // The growth of bootFrames() during one call is the number of frames that call really
            // ran.
            most = std::max(most, core.bootFrames() - before);
        }
        return most;
    };
    auto steady = diskCore("xe");
    const int64_t ahead = mostPerCall(*steady);
    EXPECT_GT(ahead, 2);
    // The clock stands at zero here, so the bound of 41 must hold without any help from the time
    // limit.
    EXPECT_LE(ahead, 41);
    EXPECT_EQ(steady->machine().ram[0x82], 1);  // and the program booted

    auto slow = diskCore("xe");
    int64_t now = 0;
    // The clock counts nanoseconds. The first step of 20 ms is already past the 12 ms allowed, so
    // each call stops after its one regular frame.
    slow->clock = [&now] { return now += 20'000'000; };  // every look at the clock is 20 ms later
    EXPECT_EQ(mostPerCall(*slow), 1);
}

TEST(Atari800Core, ResetBreakAndRegionFollowTheirInputs) {
    Atari800Core core(programs::cartridge(), "Game (Europe).rom", firmware());
    // 35568 is 312 lines of 114 cycles, a PAL frame: 1773447 / 35568 is about 49.86 frames a
    // second. The region comes from the name in brackets.
    EXPECT_NEAR(core.frameRate(), 1773447.0 / 35568.0, 1e-9);
    EXPECT_NEAR(Atari800Core(programs::cartridge(), "Game (Czech Republic).rom", firmware()).frameRate(), 49.86, 0.01);
    EXPECT_NEAR(Atari800Core(programs::cartridge(), "Game (USA).rom", firmware()).frameRate(), 59.92, 0.01);

    auto& m = core.machine();
    // Bit 9 is RESET, which on the 800 arrives as an NMI with its own status bit, 0x20.
    core.setInput(0, 1u << 9);
    EXPECT_EQ(m.video.nmist & 0x20, 0x20);
    EXPECT_TRUE(m.cpu->nmiEdge());
    core.runFrame();
    core.setInput(0, 1u << 9);  // still held: no second reset
    EXPECT_FALSE(m.cpu->nmiEdge());
    // The press counts as a change from up to down, so a release has to come between two resets.
    core.setInput(0, 0);
    core.setInput(0, 1u << 9);
    EXPECT_TRUE(m.cpu->nmiEdge());

    core.keyEvent(0, std::string("a"), HostModifiers(), true);
    core.keyEvent(98, std::nullopt, HostModifiers(), true);  // F7: BREAK
    core.keyEvent(122, std::nullopt, HostModifiers(), true);  // F1 holds nothing
    core.runFrame();
    // The scan answers in two bits: 1 says the scanned key is down, 2 says the control key sensed
    // at that code is down, BREAK at 0x30 and Shift at 0x20.
    EXPECT_EQ(m.keyboardScan(0x3F), 1);
    EXPECT_EQ(m.keyboardScan(0x30), 2);
    EXPECT_EQ(m.keyboardScan(0x20), 0);
    core.keyEvent(56, std::nullopt, HostModifiers(1), true);  // Shift as the host reports it
    core.runFrame();
    EXPECT_EQ(m.keyboardScan(0x20), 2);
    core.releaseAllKeys();
    // A frame runs before the check because the machine takes over key changes as it runs.
    core.runFrame();
    EXPECT_EQ(m.keysDown, 0u);
    EXPECT_FALSE(m.breakLine);
}
