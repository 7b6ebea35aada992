// The core: disk list and sentences, firmware, input, battery data, save states and
// the refusals that must leave everything as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "CardSupport.hpp"
#include "emukit/testing/ScopedEnv.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/apple2/core/a2e_shim.hpp"
#include "emukit/StateSerializer.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Offsets in the save state: "Apple2" header (14 bytes), the snapshot's length, then
// the snapshot with its "A2ES" header (12 bytes).
constexpr size_t kSnapshot = 18;
constexpr size_t kPending = kSnapshot + 20;
constexpr size_t kVideoWait = kSnapshot + 131389;  // the line timer's due cycle (timer 0)
constexpr size_t kLine = kVideoWait + 64 * 8;  // then the frame count, AN3 and the cycles since the frame began
constexpr size_t kFloppy0 = kSnapshot + 131942;
constexpr size_t kTrack0 = kFloppy0 + 160;

uint32_t audioAndPictureHash(Apple2Core& core, int frames) {
    uint32_t h = 0;
    std::vector<int16_t> audio(4096);
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        const int n = core.readAudio(audio.data(), 2048);
        h = Checksums::crc32Update(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(audio.data()), size_t(n) * 4));
    }
    const auto* p = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32Update(h, std::span<const uint8_t>(p, 560 * 192 * 4));
}

Bytes blankDisk(uint8_t fill) { return Bytes(A2E_DSK_SIZE, fill); }

}  // namespace

TEST(Apple2Core, MissingFirmwareNamesTheFilesAndTheBIOSFolder) {
    CoreContext none;
    try {
        makeApple2Core(demoDisk(), "Game.dsk", none);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
        for (const char* name : {"iiee.rom", "iiee_video.rom", "disk2_p5.rom", "Settings"})
            EXPECT_NE(e.description().find(name), std::string::npos) << name;
    }
    // A file of the wrong length counts as missing.
    CoreContext shortRom = standInContext();
    shortRom.loadBIOS = [](const std::vector<std::string>&) { return std::optional<Bytes>(Bytes(100)); };
    EXPECT_THROW(makeApple2Core(demoDisk(), "Game.dsk", shortRom), EmulatorError);
}

TEST(Apple2Core, DisksAreSortedLikeAFileBrowser) {
    auto core = makeCore(demoDisk(), "Side 2.dsk", {{"Side 10.dsk", blankDisk(1)}, {"Side 1.dsk", blankDisk(2)}});
    ASSERT_EQ(core->diskCount(), 3);
    EXPECT_EQ(core->disks()[0].name, "Side 1.dsk");
    EXPECT_EQ(core->disks()[1].name, "Side 2.dsk");
    EXPECT_EQ(core->disks()[2].name, "Side 10.dsk");
    EXPECT_EQ(core->currentDisk(), 1);
    EXPECT_EQ(core->title(), "Side 2");
    // One bad companion stops the game.
    EXPECT_THROW(makeCore(demoDisk(), "A.dsk", {{"B.dsk", Bytes(10)}}), EmulatorError);
}

// A start says nothing on the terminal (it listed twelve card drivers, the disk and the
// sound's rate every time); what it does is the start log's.
TEST(Apple2Core, StartPrintsNothingButWhatTheLogAsks) {
    for (const char* asked : {static_cast<const char*>(nullptr), "1"}) {
        vantile::test::ScopedEnv log("APPLE2_START_LOG", asked);
        const std::string out = captured([] {
            auto core = makeCore(demoDisk(), "Game.dsk");
            core->runFrame();
        });
        if (!asked) {
            EXPECT_EQ(out, "");
            continue;
        }
        for (const char* line : {"a2e_prepare driver: disk2\n", "_a2e_disk2_init loading in slot 6\n",
                                 "cycles per sample\n", "a2e_floppy_dsk_load opening ",
                                 "a2e_bank_update_ramworks: RAMWORKS alloc bank  0 (64KB / 0KB)\n",
                                 "a2e_bank_install_access_cb ROM install access cb page 03:03\n"})
            EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
    }
}

TEST(Apple2Core, KeysRepeatAndTheStickDrivesThePaddles) {
    auto core = makeCore(demoDisk(), "Game.dsk");
    a2e_t& m = core->machine();
    core->keyEvent(0, std::string("a"), {}, true);
    EXPECT_EQ(m.sw[0x10], 0xC1);
    std::vector<int> repeats;
    for (int f = 1; f <= 45; ++f) {
        m.sw[0x10] &= 0x7F;
        core->runFrame();
        if (m.sw[0x10] & 0x80) repeats.push_back(f);
    }
    EXPECT_EQ(repeats, (std::vector<int>{30, 36, 42}));
    core->keyEvent(1, std::string("s"), {}, false);  // another key's release
    EXPECT_EQ(m.keydown, 1);
    core->keyEvent(0, std::string("a"), {}, false);
    EXPECT_EQ(m.keydown, 0);
    EXPECT_EQ(Apple2Core::ascii(36, std::nullopt), 13);
    EXPECT_EQ(Apple2Core::ascii(124, std::nullopt), 21);
    EXPECT_EQ(Apple2Core::ascii(99, std::string("\xC3\xA9")), std::nullopt);

    core->setStick(0, 0.1, -0.1);
    core->setInput(0, 4);  // left
    core->runFrame();
    EXPECT_EQ(core->machine().paddle[0], 0);
    EXPECT_EQ(core->machine().paddle[1], 128);
    core->setStick(0, 0.2, 0.0);
    core->runFrame();
    EXPECT_EQ(core->machine().paddle[0], 153);
    EXPECT_EQ(core->machine().paddle[1], 128);
}

TEST(Apple2Core, ConsoleResetOncePerPress) {
    auto core = makeCore(demoDisk(), "Game.dsk");
    runFrames(*core, 5);
    int resets = 0;
    for (int f = 0; f < 6; ++f) {
        core->machine().main[0x3F2] = 0;
        core->setInput(1, f < 3 || f == 5 ? 1 : 0);
        if (core->machine().cpu_state & A2E_BUS_RESET) ++resets, core->machine().cpu_state &= ~A2E_BUS_RESET;
    }
    EXPECT_EQ(resets, 2);
}

TEST(Apple2Core, StateRoundTripGivesTheSamePictureAndSound) {
    auto core = makeCore(demoDisk(), "Game.dsk");
    runFrames(*core, 150);
    core->setStick(0, 0.6, -0.4);
    const auto a = core->saveState();
    ASSERT_TRUE(a);
    std::vector<int16_t> drain(65536);
    core->readAudio(drain.data(), 32768);
    const uint32_t h = audioAndPictureHash(*core, 300);
    ASSERT_TRUE(core->loadState(*a));
    EXPECT_EQ(audioAndPictureHash(*core, 300), h);
    // And in a new core of the same game.
    auto other = makeCore(demoDisk(), "Game.dsk");
    other->setStick(0, 0.6, -0.4);
    ASSERT_TRUE(other->loadState(*a));
    EXPECT_EQ(audioAndPictureHash(*other, 300), h);
}

TEST(Apple2Core, RefusedStatesChangeNothing) {
    auto core = makeCore(demoDisk(), "Game.dsk", {{"Other.dsk", blankDisk(3)}});
    runFrames(*core, 150);
    const Bytes good = *core->saveState();
    runFrames(*core, 10);
    const Bytes before = *core->saveState();
    auto twoDisks = core->disks();
    auto patched = [&good](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        size_t i = at;
        for (uint8_t v : bytes) b[i++] = v;
        return b;
    };
    auto oneDisk = makeCore(demoDisk(), "Game.dsk");
    runFrames(*oneDisk, 150);
    const struct {
        const char* what;
        Bytes state;
    } cases[] = {
        {"another disk count", *oneDisk->saveState()},
        {"truncated", Bytes(good.begin(), good.end() - 100)},
        {"pending interrupt 4", patched(kPending, {4})},
        {"video wait 0", patched(kVideoWait, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"video wait past a blank", patched(kVideoWait + 2, {0xFF, 0xFF})},
        // On line 0 with the frame begun a whole frame ago: the visible lines would end
        // before the line timer's next run, which would then never come.
        {"frame begun before its line", patched(kLine, {0, 0, 0, 0, 0, 0, 0, 0x88, 0x42, 0, 0})},
        {"stepper 4", patched(kFloppy0 + 2, {4})},
        {"quarter track 140", patched(kFloppy0 + 3, {140})},
        {"bit position past the track", patched(kFloppy0 + 4, {0xFF, 0xFF, 0xFF, 0})},
        {"track id 36", patched(kFloppy0 + 20, {36})},
        {"bit count over 53,248", patched(kTrack0 + 1, {0x01, 0xD1, 0, 0})},
        {"bit count 0", patched(kTrack0 + 1, {0, 0, 0, 0})},
        {"not a state", Bytes(64, 0x41)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(core->loadState(c.state));
        EXPECT_EQ(*core->saveState(), before);
        EXPECT_EQ(core->disks()[0].data, twoDisks[0].data);
        EXPECT_EQ(core->disks()[1].data, twoDisks[1].data);
    }
    EXPECT_TRUE(core->loadState(good));
}

TEST(Apple2Core, RefusedStateOfAnotherDiskKeepsTheDiskInTheDrive) {
    // The drive takes the saved disk before the machine looks at the snapshot; when the
    // machine refuses it, the disk that was in the drive goes back, with the machine as
    // it was: it runs on exactly as a twin that never tried the load.
    auto steps = [](Apple2Core& core) {
        runFrames(core, 150);
        core.selectDisk(1);
        runFrames(core, 5);
        Bytes state = *core.saveState();
        core.selectDisk(0);
        runFrames(core, 5);
        return state;
    };
    auto core = makeCore(demoDisk(), "Game.dsk", {{"Other.dsk", blankDisk(3)}});
    auto twin = makeCore(demoDisk(), "Game.dsk", {{"Other.dsk", blankDisk(3)}});
    Bytes other = steps(*core);
    steps(*twin);
    other[kPending] = 4;  // the machine refuses a pending interrupt it doesn't know
    const Bytes before = *core->saveState();
    EXPECT_FALSE(core->loadState(other));
    EXPECT_EQ(core->currentDisk(), 0);
    EXPECT_EQ(*core->saveState(), before);
    twin->saveState();
    EXPECT_EQ(audioAndPictureHash(*core, 200), audioAndPictureHash(*twin, 200));
    EXPECT_EQ(core->machine().disk2->image[0], demoDisk());
}

TEST(Apple2Core, LoadStateInsertsTheSavedDisk) {
    auto core = makeCore(demoDisk(), "A.dsk", {{"B.dsk", demoDisk()}});
    runFrames(*core, 20);
    core->selectDisk(1);
    EXPECT_EQ(core->currentDisk(), 1);
    const Bytes b = *core->saveState();
    core->selectDisk(0);
    ASSERT_TRUE(core->loadState(b));
    EXPECT_EQ(core->currentDisk(), 1);
    core->selectDisk(1);  // the current disk: nothing happens
    core->selectDisk(7);
    EXPECT_EQ(core->currentDisk(), 1);
}

TEST(Apple2Core, BatteryDataOfTheSecondOfThreeDisks) {
    auto core = makeCore(demoDisk(), "Disk 1.dsk", {{"Disk 2.dsk", demoDisk()}, {"Disk 3.dsk", demoDisk()}});
    EXPECT_FALSE(core->batteryRAM());
    core->selectDisk(1);
    uint8_t data[256];
    for (int i = 0; i < 256; ++i) data[i] = uint8_t(255 - i);
    writeSector(core->machine().disk2->floppy[0], 20, 3, data);
    const auto battery = core->batteryRAM();
    ASSERT_TRUE(battery);
    StateReader r(*battery);
    ASSERT_TRUE(r.header("Apple2Disks", 1));
    EXPECT_EQ(r.u32(), 3u);
    const uint8_t c0 = r.u8(), c1 = r.u8(), c2 = r.u8();
    EXPECT_EQ(c0, 0);
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 0);
    const Bytes disk2 = r.bytes();
    ASSERT_EQ(disk2.size(), A2E_DSK_SIZE);
    EXPECT_EQ(std::memcmp(&disk2[20 * 4096 + a2e_dos_order[3] * 256], data, 256), 0);
    // A new core of the same game takes it back.
    auto next = makeCore(demoDisk(), "Disk 1.dsk", {{"Disk 2.dsk", demoDisk()}, {"Disk 3.dsk", demoDisk()}});
    next->setBatteryRAM(battery);
    EXPECT_EQ(next->disks()[1].data, disk2);
    EXPECT_EQ(next->disks()[0].data, demoDisk());
    // Data for another number of disks is ignored.
    auto single = makeCore(demoDisk(), "Disk 1.dsk");
    single->setBatteryRAM(battery);
    EXPECT_EQ(single->disks()[0].data, demoDisk());
}

TEST(Apple2Core, ResetBootsAgainFromTheDisk) {
    auto core = makeCore(demoDisk(), "Game.dsk");
    runFrames(*core, 150);
    core->reset();
    runFrames(*core, 2);
    const uint16_t pc = core->machine().cpu.pc;
    EXPECT_TRUE(pc < 0x0900 || pc >= 0x1000) << std::hex << pc;  // booting again
    EXPECT_FALSE(core->machine().sw_state & SW_HIRES);
    runFrames(*core, 150);
    EXPECT_TRUE(core->machine().sw_state & SW_HIRES);
}

TEST(Apple2Core, TemporaryFolderIsPrivateAndRemoved) {
    std::string folder;
    {
        auto core = makeCore(demoDisk(), "Game.dsk");
        folder = core->folder();
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
        for (const auto& e : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(e.status().permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(Apple2Core, PowerOnFailuresGiveTheirSentences) {
    const auto fw = standIns();
    auto disks = [] { return std::vector<Apple2Core::Disk>{{"Game.dsk", demoDisk(), demoDisk()}}; };
    auto made = [](const Apple2Firmware& f) { return a2e_shim_create(f.rom.data(), f.video.data(), f.p5.data()); };
    const struct {
        const char* what;
        Apple2MachineMaker make;
        const char* sentence;
        const char* printed;  // the registry's line for the refusal
    } cases[] = {
        {"no memory for a machine", [](const Apple2Firmware&) { return static_cast<a2e_t*>(nullptr); },
         "Couldn't make the Apple II.", ""},
        // A machine whose slot 6 is taken refuses the Disk II.
        {"slot 6 taken",
         [made](const Apple2Firmware& f) {
             a2e_t* h = made(f);
             EXPECT_EQ(a2e_shim_slot_register(h, 6, "disk2"), 0);
             return h;
         },
         "Couldn't put the Disk II in slot 6.", "a2e_slot_drv_register slot 6 already has a driver (disk2)\n"},
        // So does one without a free cycle timer for the card.
        {"no timer left",
         [made](const Apple2Firmware& f) {
             a2e_t* h = made(f);
             while (a2e_timer_register(h, nullptr, nullptr, 0, "taken") != A2E_NO_TIMER) {
             }
             return h;
         },
         "Couldn't put the Disk II in slot 6.", "a2e_slot_drv_register driver disk2 init failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        try {
            Apple2Core core(disks(), 0, fw, c.make);
            ADD_FAILURE() << "made a core";
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::corrupt);
            EXPECT_EQ(e.description(), c.sentence);
        }
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        // Refused before it was prepared: no driver was asked to probe it.
        EXPECT_EQ(out.find("a2e_prepare"), std::string::npos) << out;
    }
    // No disk at all is refused before any machine is made.
    bool asked = false;
    try {
        Apple2Core core({}, 0, fw, [&asked, made](const Apple2Firmware& f) {
            asked = true;
            return made(f);
        });
        ADD_FAILURE() << "made a core without a disk";
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::corrupt);
        EXPECT_EQ(e.description(), "There is no disk.");
    }
    EXPECT_FALSE(asked);
    // A power cycle that can't make its machine keeps the one running.
    int count = 0;
    Apple2Core core(disks(), 0, fw, [&count, made](const Apple2Firmware& f) { return count++ ? nullptr : made(f); });
    runFrames(core, 150);
    const a2e_t* before = &core.machine();
    const uint64_t cycles = a2e_cycles(before);
    core.reset();
    EXPECT_EQ(&core.machine(), before);
    runFrames(core, 1);
    EXPECT_GT(a2e_cycles(&core.machine()), cycles);
    EXPECT_EQ(core.machine().disk2->path[0].empty(), false);
}

namespace {

// In a fresh process with the switch set: exits 0 when frames 100 and 200, and no
// other, wrote their trace line with the cycles, the PC and the three bytes there.
int tracedDemo();

// std::exit unwinds nothing: the core goes first, and its disk folder with it.
[[noreturn]] void runTracedDemo() { std::exit(tracedDemo()); }

int tracedDemo() {
    ::setenv("APPLE2_DEBUG_CYCLES", "", 1);
    auto core = makeCore(demoDisk(), "Game.dsk");
    a2e_t& m = core->machine();
    std::string others;
    for (int frame : {100, 200}) {
        testing::internal::CaptureStderr();
        runFrames(*core, 99);
        others += testing::internal::GetCapturedStderr();
        const uint64_t c0 = a2e_cycles(&m);
        testing::internal::CaptureStderr();
        core->runFrame();
        const std::string got = testing::internal::GetCapturedStderr();
        const uint16_t pc = m.cpu.pc;
        char line[96];
        std::snprintf(line, sizeof line, "frame %d  cycles %d  PC %04X  bytes %02X %02X %02X\n", frame,
                      int(a2e_cycles(&m) - c0), pc, a2e_read_one(&m, pc), a2e_read_one(&m, uint16_t(pc + 1)),
                      a2e_read_one(&m, uint16_t(pc + 2)));
        if (got != line) {
            std::fprintf(stderr, "got '%s' for '%s'\n", got.c_str(), line);
            return 1;
        }
    }
    return others.empty() ? 0 : 2;
}

}  // namespace

TEST(Apple2CoreDeathTest, CycleTraceEveryHundredthFrame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the switch is read once per process: a fresh one
    EXPECT_EXIT(runTracedDemo(), ::testing::ExitedWithCode(0), "");
}

TEST(Apple2Core, TheMachineVolumeAndMutingScaleTheSound) {
    // The demo's tune: its power at volume 10 against the volume it is made with, and
    // nothing while muted.
    auto power = [](Apple2Core& core, int frames) {
        std::vector<int16_t> audio(4096);
        double sum = 0;
        long count = 0;
        for (int i = 0; i < frames; ++i) {
            core.runFrame();
            const int n = core.readAudio(audio.data(), 2048);
            for (int k = 0; k < 2 * n; ++k) sum += double(audio[size_t(k)]) * audio[size_t(k)];
            count += 2 * n;
        }
        return sum / double(count);
    };
    auto quiet = makeCore(demoDisk(), "Game.dsk"), loud = makeCore(demoDisk(), "Game.dsk"),
         muted = makeCore(demoDisk(), "Game.dsk");
    a2e_audio_volume(&loud->machine(), 10);
    for (auto* c : {quiet.get(), loud.get(), muted.get()}) {
        runFrames(*c, 150);
        std::vector<int16_t> drain(65536);
        while (c->readAudio(drain.data(), 32768) > 0) {
        }
    }
    a2e_audio_mute(&muted->machine(), true);
    runFrames(*muted, 1);  // the step to silence
    const double pq = power(*quiet, 60), pl = power(*loud, 60), pm = power(*muted, 60);
    ASSERT_GT(pq, 1000.0);
    const double gain = 0.91 / A2E_AUDIO_DEFAULT_GAIN;
    EXPECT_NEAR(pl / pq, gain * gain, 0.1 * gain * gain);
    EXPECT_LT(pm, pq / 1000);
    // Unmuted, it plays again.
    a2e_audio_mute(&muted->machine(), false);
    runFrames(*muted, 10);
    EXPECT_GT(power(*muted, 60), pq / 2);
}

// Host keys to Apple II codes: the named keys by code, other keys by their one ASCII
// character, lower-case letters made upper case.
TEST(Apple2Core, HostKeysBecomeAppleIICodes) {
    const struct {
        uint16_t code;
        std::optional<std::string> characters;
        std::optional<uint8_t> apple;
    } cases[] = {
        {36, std::nullopt, 13},  {76, std::nullopt, 13},  {48, std::nullopt, 9},     {51, std::nullopt, 8},
        {123, std::nullopt, 8},  {53, std::nullopt, 27},  {117, std::nullopt, 127},  {124, std::nullopt, 21},
        {125, std::nullopt, 10}, {126, std::nullopt, 11}, {0, std::string("a"), 'A'}, {6, std::string("z"), 'Z'},
        {0, std::string("A"), 'A'}, {18, std::string("!"), '!'}, {33, std::string("{"), '{'},
        {8, std::string("\x03"), 3},  // control characters pass as they are
        {0, std::string("ab"), std::nullopt}, {0, std::nullopt, std::nullopt}, {0, std::string(""), std::nullopt},
        {36, std::string("x"), 13},  // the code decides first
    };
    for (const auto& c : cases)
        EXPECT_EQ(Apple2Core::ascii(c.code, c.characters), c.apple) << c.code << " " << c.characters.value_or("none");
}
