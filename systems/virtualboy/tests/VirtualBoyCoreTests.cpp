// The core: factory sentence, header title, pad word, battery memory, the three display
// modes and save states, on a small program of our own.
#include "emukit/EmulatorError.hpp"
#include "emukit/SystemSettings.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestSupport.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using namespace vantile;
using namespace vantile::vb;
using namespace vantile::vb::testing;
using vantile::vb::testing::program;

namespace {

TEST(VirtualBoyCore, RefusesTinyFilesWithASentence) {
    try {
        makeVirtualBoyCore(std::vector<uint8_t>(1023), "x.vb");
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_EQ(std::string(e.what()), "x.vb is too small to be a Virtual Boy game.");
    }
    EXPECT_NO_THROW(makeVirtualBoyCore(std::vector<uint8_t>(1024), "x.vb"));
}

TEST(VirtualBoyCore, TitleFromTheShiftJISHeaderOrTheFileName) {
    auto rom = program();
    const uint8_t title[] = {0x83, 0x6F, 0x81, 0x5B, 0x83, 0x60, 0x83, 0x83, 0x83, 0x8B, ' ', 'V', 'B', ' ', ' '};
    std::memcpy(&rom[rom.size() - 544], title, sizeof title);
    EXPECT_EQ(VirtualBoyCore(rom, "dir/game.vb").title(), "\xE3\x83\x90\xE3\x83\xBC\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xAB VB");
    EXPECT_EQ(VirtualBoyCore(std::vector<uint8_t>(1500, 'A'), "short.vb").title(), "short");
    auto blank = program();
    std::memset(&blank[blank.size() - 544], ' ', 20);
    EXPECT_EQ(VirtualBoyCore(blank, "blank.vb").title(), "blank");
    auto zero = program();
    zero[zero.size() - 544] = 0;
    EXPECT_EQ(VirtualBoyCore(zero, "zero.vb").title(), "zero");
}

TEST(VirtualBoyCore, PadWordFromTheButtonMask) {
    VirtualBoyCore core(program(), "p.vb");
    core.setInput(0, 0x3FFF);
    EXPECT_EQ(core.machine().buttons, 0xFFFC);
    core.setInput(1, 0);
    EXPECT_EQ(core.machine().buttons, 0xFFFC);
    core.setInput(0, 0xC000);
    EXPECT_EQ(core.machine().buttons, 0);
    core.setInput(0, 1 << 4);  // A
    EXPECT_EQ(core.machine().buttons, 0x0004);
}

TEST(VirtualBoyCore, BatteryOnlyOnceWrittenAndSurvivingIntoAFreshCore) {
    VirtualBoyCore fresh(std::vector<uint8_t>(1024), "b.vb");
    EXPECT_FALSE(fresh.batteryRAM());
    fresh.setBatteryRAM(std::vector<uint8_t>{});
    EXPECT_FALSE(fresh.batteryRAM());
    fresh.setBatteryRAM(std::vector<uint8_t>(100, 7));
    ASSERT_TRUE(fresh.batteryRAM());
    EXPECT_EQ(fresh.batteryRAM()->size(), 8192u);
    EXPECT_EQ((*fresh.batteryRAM())[99], 7);
    EXPECT_EQ((*fresh.batteryRAM())[100], 0);

    VirtualBoyCore a(program(), "p.vb");
    a.runFrame();
    ASSERT_TRUE(a.batteryRAM());
    EXPECT_EQ((*a.batteryRAM())[0], 1);
    VirtualBoyCore b(program(), "p.vb");
    b.setBatteryRAM(a.batteryRAM());
    b.runFrame();
    EXPECT_EQ((*b.batteryRAM())[0], 2);
}

// The stored display values: 0-2 name the three modes, in that order; any other names none.
TEST(VirtualBoyCore, DisplayModesFromTheirStoredValues) {
    EXPECT_EQ(allVirtualBoyDisplays, (std::array<VirtualBoyDisplay, 3>{VirtualBoyDisplay::singleView, VirtualBoyDisplay::sideBySide,
                                                                       VirtualBoyDisplay::redCyanGlasses}));
    const struct {
        int raw;
        std::optional<VirtualBoyDisplay> mode;
    } cases[] = {{0, VirtualBoyDisplay::singleView}, {1, VirtualBoyDisplay::sideBySide}, {2, VirtualBoyDisplay::redCyanGlasses},
                 {3, std::nullopt}, {-1, std::nullopt}, {256, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(virtualBoyDisplay(c.raw), c.mode) << c.raw;
        if (c.mode) EXPECT_EQ(static_cast<int>(*c.mode), c.raw);
    }
}

TEST(VirtualBoyCore, ThreeDisplayModes) {
    {
        DisplayMode mode(VirtualBoyDisplay::sideBySide);
        VirtualBoyCore core(program(), "p.vb");
        EXPECT_EQ(core.videoWidth(), 384);
        for (int i = 0; i < 3; ++i) core.runFrame();
        EXPECT_EQ(core.videoWidth(), 768);
        // Right eye in columns 384-767 in pure red.
        const uint32_t* p = core.framebuffer();
        bool rightLit = false;
        for (int i = 0; i < 768 * 224; ++i) {
            EXPECT_EQ(p[i] & 0xFF00FFFF, 0xFF000000u);
            if (i % 768 >= 384 && (p[i] & 0xFF0000)) rightLit = true;
        }
        EXPECT_TRUE(rightLit);
    }
    {
        DisplayMode mode(VirtualBoyDisplay::redCyanGlasses);
        VirtualBoyCore core(program(), "p.vb");
        for (int i = 0; i < 3; ++i) core.runFrame();
        EXPECT_EQ(core.videoWidth(), 384);
        const uint32_t* p = core.framebuffer();
        bool red = false, cyan = false;
        for (int i = 0; i < 384 * 224; ++i) {
            EXPECT_EQ((p[i] >> 8) & 0xFF, p[i] & 0xFF);
            red |= (p[i] & 0xFF0000) != 0;
            cyan |= (p[i] & 0xFF) != 0;
        }
        EXPECT_TRUE(red);
        EXPECT_TRUE(cyan);
    }
    {
        VirtualBoyCore core(program(), "p.vb");
        core.runFrame();
        core.runFrame();
        EXPECT_EQ(core.videoWidth(), 384);
        EXPECT_NE(hashPicture(core), hashPicture(VirtualBoyCore(program(), "p.vb")));
        // Display off: that eye composes black.
        core.machine().vip.writeRegister(0x22, 0);
        core.runFrame();
        const uint32_t* p = core.framebuffer();
        for (int i = 0; i < 384 * 224; ++i) ASSERT_EQ(p[i], 0xFF000000u);
    }
}

TEST(VirtualBoyCore, StateReplaysExactlyAndRefusesBadStatesUnchanged) {
    VirtualBoyCore core(program(), "p.vb");
    for (int i = 0; i < 20; ++i) core.runFrame();
    std::vector<int16_t> queued(2 * 32768);
    core.readAudio(queued.data(), 32768);  // a load clears the queue; start both runs empty
    const auto a = core.saveState();
    ASSERT_TRUE(a);
    auto play = [&] {
        uint64_t h = 0;
        for (int i = 0; i < 300; ++i) {
            core.setInput(0, (i / 37) & 1 ? 0x10 : 0x100);
            core.runFrame();
            h = h * 31 + hashPicture(core);
            int16_t sound[2 * 2048];
            const int n = core.readAudio(sound, 2048);
            for (int k = 0; k < 2 * n; ++k) h = h * 31 + static_cast<uint16_t>(sound[k]);
        }
        h = h * 31 + core.machine().cpu.r[2];
        return h;
    };
    const uint64_t first = play();
    EXPECT_GT(core.machine().cpu.r[2], 300u * 40);  // the timer interrupt ran throughout
    ASSERT_TRUE(core.loadState(*a));
    EXPECT_EQ(play(), first);

    const auto before = core.saveState();
    std::vector<uint8_t> shortState(a->begin(), a->begin() + static_cast<std::ptrdiff_t>(a->size() / 2));
    EXPECT_FALSE(core.loadState(shortState));
    EXPECT_EQ(core.saveState(), before);
    auto longer = *a;
    longer.push_back(0);
    EXPECT_FALSE(core.loadState(longer));
    EXPECT_EQ(core.saveState(), before);
    auto wrongTag = *a;
    wrongTag[4] ^= 1;
    EXPECT_FALSE(core.loadState(wrongTag));
    EXPECT_EQ(core.saveState(), before);
}

// The fuzz program's load over a state the machine holds (of its video memory, work RAM
// and shown pictures only the bytes the state changed copied, once it passed) ends as a
// whole load of the same state does, picture included, and a state refused after the
// memories were read leaves the machine as it was.
TEST(VirtualBoyCore, LoadOverTheHeldMemoriesIsTheWholeLoad) {
    VirtualBoyCore core(program(), "p.vb");
    for (int i = 0; i < 20; ++i) core.runFrame();
    const auto good = *core.saveState();
    VirtualBoyMachine& m = core.machine();
    // Where the save holds what `change` changes: the first byte two saves differ at.
    auto placeOf = [&](const std::function<void()>& change) {
        change();
        const auto changed = *core.saveState();
        EXPECT_TRUE(core.loadState(good));
        return static_cast<size_t>(std::mismatch(good.begin(), good.end(), changed.begin()).first - good.begin());
    };
    const size_t vram = placeOf([&] { m.vip.vram[0x9000] ^= 0x0101; });
    const size_t wram = placeOf([&] { m.wram[0x1234] ^= 1; });
    const size_t shown = placeOf([&] { m.vip.shown[1][5000] ^= 1; });
    const size_t sram = placeOf([&] { m.sram[77] ^= 1; });
    const size_t colour = placeOf([&] { m.vip.bkcol ^= 1; });
    ASSERT_LT(vram, colour);  // a refused colour comes after the video memory was read
    struct Case {
        const char* what;
        size_t at;     // the byte set, the range given as changed
        uint8_t value;
        bool longer;   // a byte added at the end
        bool loads;
    };
    const Case cases[] = {
        {"a video memory byte", vram, 0x5A, false, true},
        {"a work RAM byte", wram, 0xA5, false, true},
        {"a shown pixel (kept to two bits)", shown, 0xFF, false, true},
        {"a save memory byte", sram, 0x33, false, true},
        {"a background colour past the last", colour, 9, false, false},
        {"a video memory byte, a byte too many", vram, 0x5A, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto edited = good;
        edited[c.at] = c.value;
        if (c.longer) edited.push_back(0);
        ASSERT_EQ(core.loadState(edited), c.loads);
        const auto whole = c.loads ? *core.saveState() : good;
        const uint64_t picture = hashPicture(core);
        ASSERT_TRUE(core.loadState(good));
        EXPECT_EQ(core.loadStateOver(edited, c.at, c.at + 1, false), c.loads);
        EXPECT_TRUE(core.stateEquals(whole));
        if (c.loads) EXPECT_EQ(hashPicture(core), picture);
        // Back, with no snapshot: only the changed bytes of the memories copied.
        ASSERT_TRUE(core.loadStateOver(good, c.at, c.at + 1, true));
        EXPECT_TRUE(core.stateEquals(good));
    }
    // After a frame every memory may differ: all of them given as changed.
    core.runFrame();
    EXPECT_FALSE(core.stateEquals(good));
    ASSERT_TRUE(core.loadStateOver(good, 0, good.size(), true));
    EXPECT_TRUE(core.stateEquals(good));
}

// A load's picture is drawn only when it is first shown: it must be the picture of the
// state, in the display chosen when it was loaded, and a refused load keeps the one shown.
TEST(VirtualBoyCore, ALoadedStateShowsItsPictureAndARefusedOneKeepsIt) {
    DisplayMode mode(VirtualBoyDisplay::sideBySide);
    VirtualBoyCore core(program(), "p.vb");
    for (int i = 0; i < 20; ++i) core.runFrame();
    const uint64_t saved = hashPicture(core);
    const auto a = core.saveState();
    VirtualBoyCore fresh(program(), "p.vb");
    const uint64_t black = hashPicture(fresh);
    ASSERT_TRUE(fresh.loadState(*a));
    VirtualBoySettings::display = VirtualBoyDisplay::singleView;  // after the load: not its picture's
    EXPECT_EQ(fresh.videoWidth(), 768);
    EXPECT_EQ(hashPicture(fresh), saved);
    EXPECT_NE(saved, black);
    VirtualBoySettings::display = VirtualBoyDisplay::sideBySide;
    fresh.runFrame();
    const uint64_t ran = hashPicture(fresh);
    std::vector<uint8_t> cut(a->begin(), a->end() - 1);
    EXPECT_FALSE(fresh.loadState(cut));
    EXPECT_EQ(hashPicture(fresh), ran);
    ASSERT_TRUE(fresh.loadState(*a));
    EXPECT_FALSE(fresh.loadState(cut));
    EXPECT_EQ(fresh.videoWidth(), 768);
    EXPECT_EQ(hashPicture(fresh), saved);
}

// The fuzz program's rebuild: a core that has run a game (its picture shown, its sound
// unread, its save memory written) and is rebuilt for another cartridge plays frame for
// frame as a core built for it; a file the constructor refuses leaves it as it was.
TEST(VirtualBoyCore, RebuiltForAnotherCartridgePlaysAsBuilt) {
    VirtualBoyCore used(program(), "p.vb");
    used.setBatteryRAM(std::vector<uint8_t>(64, 0x5A));
    for (int i = 0; i < 12; ++i) used.runFrame();
    const auto before = *used.saveState();
    EXPECT_THROW(used.rebuild(std::vector<uint8_t>(1023), "x.vb"), EmulatorError);
    EXPECT_EQ(*used.saveState(), before);
    for (const auto& rom : {program(true), program()}) {
        VirtualBoyCore built(rom, "game.vb");
        used.rebuild(rom, "game.vb");
        EXPECT_EQ(used.title(), built.title());
        EXPECT_EQ(used.batteryRAM(), built.batteryRAM());
        EXPECT_EQ(hashPicture(used), hashPicture(built));
        EXPECT_EQ(*used.saveState(), *built.saveState());
        std::vector<int16_t> a(2 * 4096), b(2 * 4096);
        for (int f = 0; f < 30; ++f) {
            used.setInput(0, f & 4 ? 0x10u : 0u);
            built.setInput(0, f & 4 ? 0x10u : 0u);
            used.runFrame();
            built.runFrame();
            const int na = used.readAudio(a.data(), 4096), nb = built.readAudio(b.data(), 4096);
            ASSERT_EQ(na, nb) << "frame " << f;
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + 2 * na, b.begin())) << "frame " << f;
            ASSERT_EQ(hashPicture(used), hashPicture(built)) << "frame " << f;
        }
        EXPECT_EQ(*used.saveState(), *built.saveState());
    }
}

TEST(VirtualBoyCore, TuneAtItsPitch) {
    VirtualBoyCore core(program(), "p.vb");
    std::vector<int16_t> all;
    for (int i = 0; i < 50; ++i) {
        core.runFrame();
        int16_t buffer[2 * 2048];
        const int n = core.readAudio(buffer, 2048);
        all.insert(all.end(), buffer, buffer + 2 * n);
    }
    ASSERT_GT(all.size(), 2u * 47000);
    EXPECT_LT(all.size(), 2u * 49000);
    const double tone = goertzel(all, 500.8), off = goertzel(all, 700.0), off2 = goertzel(all, 350.0);
    EXPECT_GT(tone, 100 * off);
    EXPECT_GT(tone, 100 * off2);
}

TEST(VirtualBoyCore, ResetKeepsSaveRamAndPadWord) {
    VirtualBoyCore core(program(), "p.vb");
    core.setInput(0, 1);
    core.runFrame();
    core.reset();
    EXPECT_EQ(core.machine().buttons, 0x0800);
    EXPECT_EQ(core.machine().cpu.pc, 0xFFFFFFF0u);
    core.runFrame();
    EXPECT_EQ((*core.batteryRAM())[0], 2);
}

}  // namespace

namespace {

TEST(VirtualBoyCore, DiagnosticLines) {
    struct Case {
        const char* debug;
        const char* hist;
        int frames;
        int statusLines;
        bool histogram;
    } cases[] = {{"2", nullptr, 4, 2, false}, {"abc", nullptr, 4, 0, false}, {nullptr, "3", 4, 0, true}};
    for (const auto& c : cases) {
        if (c.debug) setenv("VB_DEBUG", c.debug, 1);
        if (c.hist) setenv("VB_PCHIST", c.hist, 1);
        VirtualBoyCore core(program(), "d.vb");
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < c.frames; ++i) core.runFrame();
        const std::string out = ::testing::internal::GetCapturedStdout();
        unsetenv("VB_DEBUG");
        unsetenv("VB_PCHIST");
        int status = 0, lines = 0;
        for (size_t at = 0; (at = out.find("frame ", at)) != std::string::npos; ++at) ++status;
        for (char ch : out) lines += ch == '\n';
        EXPECT_EQ(status, c.statusLines) << out;
        if (c.histogram) {
            EXPECT_GT(lines, 0);
            EXPECT_LE(lines, 40);
            EXPECT_EQ(out.rfind("  ", 0), 0u);
        } else {
            EXPECT_EQ(lines, c.statusLines);
        }
        EXPECT_FALSE(V810::histogramOn);
    }
}

// Games read the pad in a tight loop with no frame wait: start a hardware read through the
// serial control register, wait while its status bit is set, read both data registers.
// The forms games write and read these registers in differ; each must see the buttons
// the player holds, from the frame after they are pressed, through the core's input.
TEST(VirtualBoyCore, PadReadInATightLoopSeesTheHeldButtonsInEveryForm) {
    struct Form {
        const char* name;
        std::function<void(V810Encoder&)> start;  // r11 = 0x02000000, r1 scratch
        bool unsignedLoads;                       // IN.B in place of LD.B
    };
    const std::vector<Form> forms = {
        {"ST.B 0x84", [](V810Encoder& e) { e.movea(0x84, 0, 1); e.stb(1, 0x28, 11); }, false},
        {"ST.B 0x04", [](V810Encoder& e) { e.movi(4, 1); e.stb(1, 0x28, 11); }, false},
        {"ST.H 0x0084, IN.B", [](V810Encoder& e) { e.movea(0x84, 0, 1); e.sth(1, 0x28, 11); }, true},
        {"ST.W 0x00000084", [](V810Encoder& e) { e.movea(0x84, 0, 1); e.stw(1, 0x28, 11); }, true},
        {"abort 0x81, then 0x84", [](V810Encoder& e) {
             e.movea(0x81, 0, 1); e.stb(1, 0x28, 11);
             e.movea(0x84, 0, 1); e.stb(1, 0x28, 11);
         }, false},
        {"0x84 twice", [](V810Encoder& e) { e.movea(0x84, 0, 1); e.stb(1, 0x28, 11); e.stb(1, 0x28, 11); }, false},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        V810Encoder e;
        const uint32_t load = f.unsignedLoads ? 0x38 : 0x30;
        e.li(0x02000000, 11);
        e.li(0x05000000, 13);
        e.label("read");
        f.start(e);
        e.label("wait");
        e.mem(load, 0x28, 11, 2);
        e.andi(0x02, 2, 2);
        e.b(NE, "wait");
        e.mem(load, 0x10, 11, 3);
        e.andi(0xFF, 3, 3);
        e.mem(load, 0x14, 11, 4);
        e.andi(0xFF, 4, 4);
        e.II(0x14, 8, 4);  // SHL 8
        e.I(0x0C, 4, 3);   // OR
        e.sth(3, 0, 13);
        e.b(T, "read");
        VirtualBoyCore core(e.finish(), "pad.vb");
        auto pad = [&] { return core.machine().wram[0] | core.machine().wram[1] << 8; };
        core.runFrame();
        EXPECT_EQ(pad(), 0x0002);
        for (uint32_t mask : {1u << 4, 1u << 8 | 1u << 0, 1u << 13, 0x3FFFu}) {
            core.setInput(0, mask);
            core.runFrame();
            EXPECT_EQ(pad(), core.machine().buttons | 0x0002) << std::hex << mask;
        }
        core.setInput(0, 0);
        core.runFrame();
        EXPECT_EQ(pad(), 0x0002);
    }
}

}  // namespace

namespace {

// VB_IOLOG is read as the program starts, so the check runs in a fresh one started with it
// set, its standard output sent to standard error where the death test reads it: stores to
// the hardware registers and to the VIP's register window are logged, one to work RAM not.
TEST(VirtualBoyCoreDeathTest, StoreLogNamesHardwareAndVIPRegisterStores) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("VB_IOLOG", "", 1);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            V810Encoder e;
            e.li(0x02000000, 11);
            e.li(0x05000000, 13);
            e.li(0x0005F800, 10);
            e.movea(0x19, 0, 1);
            e.stb(1, 0x24, 11);  // wait control
            e.sth(1, 0, 13);     // work RAM: not logged
            e.sth(1, 0x42, 10);  // XPCTRL
            e.label("spin");
            e.b(T, "spin");
            VirtualBoyCore core(e.finish(), "io.vb");
            core.runFrame();
            std::fflush(stdout);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\nio w1 02000024 = 0019  pc [0-9A-F]{8} cycle [0-9]+ frame 0\n"
        "io w2 0005F842 = 0019  pc [0-9A-F]{8} cycle [0-9]+ frame 0\n$");
    unsetenv("VB_IOLOG");
}

}  // namespace
