// The PET core on the project's own ROMs: media and their refusals, the model and
// firmware tables, disk images and T64s, starting programs and tapes on every model,
// states and the demo's picture and tune.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/commodore/pet/PETCore.hpp"
#include "systems/commodore/common/testing/CoreChecks.hpp"
#include "systems/commodore/common/testing/CoreTestSupport.hpp"
#include "systems/commodore/common/testing/DiskImageFixture.hpp"

using namespace vantile;
using namespace vantile::pet;

namespace {

using cbm::testing::frameHash;
using cbm::testing::ownTape;
using cbm::testing::readFile;
using cbm::testing::run;
using cbm::testing::screenChar;

// The stand-in ROMs, less the files named in `missing`; `basic4Size` cuts BASIC 4.
CoreContext standInROMs(std::vector<std::string> missing = {}, size_t basic4Size = 12288) {
    CoreContext c;
    c.system = BuiltInSystem::pet;
    c.loadBIOS = [missing, basic4Size](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& m : missing)
            if (m == names.front()) return std::nullopt;
        auto p = std::filesystem::path(VANTILE_PET_FIRMWARE) / names.front();
        if (!std::filesystem::exists(p)) return std::nullopt;
        auto bytes = readFile(p);
        if (names.front() == "pet_basic4.bin") bytes.resize(basic4Size);
        return bytes;
    };
    return c;
}

std::vector<uint8_t> helloPRG() { return readFile(std::filesystem::path(VANTILE_PET_PROGRAMS) / "hello.prg"); }

int width(PET& m) { return m.model == PET::Model::pet8032 ? 80 : 40; }

std::string row(PET& m, int r) {
    std::string s;
    for (int c = 0; c < width(m); ++c) {
        uint8_t code = m.videoRAM[static_cast<size_t>((r * width(m) + c) & 0x7FF)] & 0x7F;
        s += screenChar(code);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int rowOf(PET& m, const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (row(m, r) == text) return r;
    return -1;
}

std::string screen(PET& m) {
    std::string s;
    for (int r = 0; r < 25; ++r) s += row(m, r) + "\n";
    return s;
}


}  // namespace

TEST(PETCore, RunsAProgramOnEveryModelAtItsScreenSize) {
    struct Case {
        const char* name;
        PET::Model model;
        int ram, columns, videoWidth;
        double rate;
    };
    const Case cases[] = {
        {"hello (2001).prg", PET::Model::pet2001, 8192, 40, 384, 60.0},
        {"hello.prg", PET::Model::pet3032, 32768, 40, 384, 60.0},
        {"hello (4016).prg", PET::Model::pet4032, 16384, 40, 384, 50.0},
        {"hello (8032).prg", PET::Model::pet8032, 32768, 80, 704, 50.0},
    };
    for (const auto& c : cases) {
        PETCore core(helloPRG(), c.name, standInROMs());
        auto& m = core.machine();
        EXPECT_EQ(m.model, c.model) << c.name;
        EXPECT_EQ(m.ramSize, c.ram) << c.name;
        EXPECT_EQ(core.videoWidth(), c.videoWidth) << c.name;
        EXPECT_EQ(core.frameRate(), c.rate) << c.name;
        uint8_t before = m.ram[0x1F00];
        run(core, 150);
        EXPECT_EQ(m.ram[0x1F00], static_cast<uint8_t>(before + 1)) << c.name << "\n" << screen(m);
        int hello = rowOf(m, "HELLO");
        ASSERT_GE(hello, 0) << c.name << "\n" << screen(m);
        EXPECT_EQ(m.layout().textColumns, c.columns) << c.name;
        // The READY. after HELLO sits one row down; its R (screen code 0x12) is drawn
        // in the foreground colour in its cell.
        const uint32_t* px = core.framebuffer();
        int lit = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                lit += px[(20 + 8 * (hello + 1) + y) * core.videoWidth() + 32 + x] == core.foreground();
        EXPECT_GT(lit, 8) << c.name;
        // On the 8032 the last column of the 80 is drawn, too (the "READY." row is short:
        // use the reversed cells of a test pattern instead).
        if (c.model == PET::Model::pet8032) {
            m.videoRAM[79] = 0xA0;  // a reversed space in row 0, column 79
            core.runFrame();
            EXPECT_EQ(core.framebuffer()[(20 + 3) * 704 + 32 + 79 * 8 + 4], core.foreground());
        }
    }
}

TEST(PETCore, StartsBASICMachineCodeAndTapes) {
    auto prg = helloPRG();
    std::vector<uint8_t> body(prg.begin() + 2, prg.end());
    // Machine code at $1000: inc $1F00, rts.
    std::vector<uint8_t> sysPRG = {0x00, 0x10, 0xEE, 0x00, 0x1F, 0x60};
    // BASIC at $0400 (below the start at $0401) whose first link points into it.
    std::vector<uint8_t> low = {0x00, 0x04, 0x00};
    low.insert(low.end(), body.begin(), body.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* typed;  // shown on the screen
        PETCore::Kind kind;
    };
    const Case cases[] = {
        {"hello.prg", prg, "RUN", PETCore::Kind::program},
        {"low.prg", low, "RUN", PETCore::Kind::program},
        {"code (2001).prg", sysPRG, "SYS4096", PETCore::Kind::program},
        {"code.prg", sysPRG, "SYS4096", PETCore::Kind::program},
        {"hello.tap", ownTape(0x0401, body), "RUN", PETCore::Kind::tape},
        {"hello (4032).tap", ownTape(0x0401, body), "RUN", PETCore::Kind::tape},
    };
    for (const auto& c : cases) {
        PETCore core(c.file, c.name, standInROMs());
        core.fastForwardFrames = 50;
        EXPECT_EQ(core.kind(), c.kind) << c.name;
        auto& m = core.machine();
        uint8_t before = m.ram[0x1F00];
        run(core, 150);
        EXPECT_EQ(core.start(), PETCore::Start::typed);
        EXPECT_EQ(m.ram[0x1F00], static_cast<uint8_t>(before + 1)) << c.name << "\n" << screen(m);
        EXPECT_GE(rowOf(m, c.typed), 0) << c.name << "\n" << screen(m);
        if (c.kind == PETCore::Kind::tape) {
            EXPECT_GE(rowOf(m, "LOADING"), 0) << screen(m);
            EXPECT_FALSE(m.tape->motor) << "the stand-in stops the motor after the block";
            EXPECT_GT(core.framesSincePower(), 150) << "frames ran fast while the motor ran";
        }
    }
}

TEST(PETCore, BASICProgramGetsPointersAndLinks) {
    // Two lines with broken links: 10 SYS 1038 is rebuilt and the end pointers set.
    auto prg = helloPRG();
    prg[2] = prg[3] = 0x55;
    PETCore core(prg, "hello.prg", standInROMs());
    auto& m = core.machine();
    uint8_t before = m.ram[0x1F00];
    run(core, 100);
    EXPECT_EQ(m.ram[0x1F00], static_cast<uint8_t>(before + 1)) << screen(m);
    EXPECT_EQ(m.ram[0x0401] | m.ram[0x0402] << 8, 0x040C) << "the first link ends at its line's zero";
    uint32_t end = 0x0401 + static_cast<uint32_t>(prg.size() - 2);
    for (int p : {0x2A, 0x2C, 0x2E}) EXPECT_EQ(m.ram[p] | m.ram[p + 1] << 8, end) << p;
}

TEST(PETCore, ModelTable) {
    using M = PET::Model;
    struct Case {
        const char* name;
        std::optional<std::pair<int64_t, int64_t>> program;
        const char* modelSwitch;
        ModelChoice expected;
    };
    const Case cases[] = {
        {"game (PET 4032).prg", std::nullopt, nullptr, {M::pet4032, 32768}},
        {"GAME (pet 4032).PRG", std::nullopt, nullptr, {M::pet4032, 32768}},
        {"game [2001].prg", std::nullopt, nullptr, {M::pet2001, 8192}},
        {"game.prg", std::nullopt, nullptr, {M::pet3032, 32768}},
        {"game (3008).prg", std::nullopt, nullptr, {M::pet3032, 8192}},
        {"game (4016).prg", std::nullopt, nullptr, {M::pet4032, 16384}},
        {"game (8096).prg", std::nullopt, nullptr, {M::pet8032, 32768}},
        {"tiny (pet 2001).prg", std::pair<int64_t, int64_t>{0x0401, 8000}, nullptr, {M::pet2001, 32768}},
        {"tiny (pet 2001).prg", std::pair<int64_t, int64_t>{0x0401, 6000}, nullptr, {M::pet2001, 8192}},
        {"game (2001).prg", std::nullopt, "8096", {M::pet8032, 32768}},
        {"game (2001).prg", std::nullopt, "8000", {M::pet2001, 8192}},
        {"game.prg", std::nullopt, "4016", {M::pet4032, 16384}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PETCore::modelFor(c.name, c.program, c.modelSwitch), c.expected)
            << c.name << " " << (c.modelSwitch ? c.modelSwitch : "");
    setenv("CBM_PET_MODEL", "8096", 1);
    PETCore core(helloPRG(), "hello (2001).prg", standInROMs());
    unsetenv("CBM_PET_MODEL");
    EXPECT_EQ(core.machine().model, M::pet8032);
}

TEST(PETCore, FirmwareTable) {
    // A 2001 without the first character ROM takes the second.
    PETCore core(helloPRG(), "x (2001).prg", standInROMs({"pet_chargen1.bin"}));
    EXPECT_EQ(core.machine().model, PET::Model::pet2001);
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        size_t basic4Size;
        const char* text;
    };
    const Case cases[] = {
        {"x (2001).prg", {"pet_kernal1.bin"}, 12288,
         "This PET game needs the PET's ROMs for BASIC 1 (pet_basic1.bin, pet_edit1.bin, pet_kernal1.bin, "
         "pet_chargen1.bin), from the folder chosen in Settings ▸ BIOS."},
        {"x (2001).prg", {"pet_chargen1.bin", "pet_chargen2.bin"}, 12288,
         "This PET game needs the PET's ROMs for BASIC 1 (pet_basic1.bin, pet_edit1.bin, pet_kernal1.bin, "
         "pet_chargen1.bin), from the folder chosen in Settings ▸ BIOS."},
        {"x.prg", {"pet_edit2.bin"}, 12288,
         "This PET game needs the PET's ROMs for BASIC 2 (pet_basic2.bin, pet_edit2.bin, pet_kernal2.bin, "
         "pet_chargen2.bin), from the folder chosen in Settings ▸ BIOS."},
        {"x (4032).prg", {}, 8192,
         "This PET game needs the PET's ROMs for BASIC 4 (pet_basic4.bin, pet_edit4_40.bin, pet_kernal4.bin, "
         "pet_chargen2.bin), from the folder chosen in Settings ▸ BIOS."},
        {"x (8032).prg", {"pet_edit4_80.bin"}, 12288,
         "This PET game needs the PET's ROMs for BASIC 4 (pet_basic4.bin, pet_edit4_80.bin, pet_kernal4.bin, "
         "pet_chargen2.bin), from the folder chosen in Settings ▸ BIOS."},
    };
    for (const auto& c : cases) {
        try {
            PETCore refused(helloPRG(), c.name, standInROMs(c.missing, c.basic4Size));
            ADD_FAILURE() << c.name << " started";
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
            EXPECT_EQ(e.description(), c.text);
        }
    }
    // The names asked for: the usual one, then pet/, the others, cbm/PET/ and PET/.
    const auto& basic4 = PETROMs::names().basic4;
    const std::vector<std::string> expected = {"pet_basic4.bin", "pet/pet_basic4.bin", "basic-4.901465-23-20-21.bin",
                                               "basic4", "cbm/PET/basic-4.901465-23-20-21.bin", "cbm/PET/basic4",
                                               "PET/basic-4.901465-23-20-21.bin", "PET/basic4"};
    EXPECT_EQ(basic4, expected);
}

TEST(PETCore, RefusesUnreadableMedia) {
    std::vector<uint8_t> p00(28, 0);
    std::memcpy(p00.data(), "C64File", 7);
    std::vector<uint8_t> notP00(40, 0);
    struct Case {
        std::vector<uint8_t> file;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {{1, 2, 3}, "x.tap", "x.tap is not a tape Vantile's Commodore PET can read."},
        {{1, 2, 3}, "x.crt", "x.crt is not a PET program, disk or tape."},
        {p00, "x.p00", "x.p00 holds no PET program Vantile can find."},
        {notP00, "x.p00", "x.p00 holds no PET program Vantile can find."},
        {{1, 2}, "x.prg", "x.prg holds no PET program Vantile can find."},
        {std::vector<uint8_t>(174848, 0), "x.d64", "x.d64 holds no PET program Vantile can find."},
        {std::vector<uint8_t>(96, 0), "x.t64", "x.t64 holds no PET program Vantile can find."},
    };
    for (const auto& c : cases) {
        try {
            PETCore core(c.file, c.name, standInROMs());
            ADD_FAILURE() << c.name << " accepted";
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM) << c.name;
            EXPECT_EQ(e.description(), c.text);
        }
    }
}

TEST(PETDisk, StartsAD82sFirstProgram) {
    using cbm::testing::Disk;
    // A D82 named for the 8032 starts its program.
    Disk d(true);
    d.image.resize(1066496);
    d.entry(39, 1, 0, 0x82, 1, 0);
    auto prg = helloPRG();
    d.file(1, 0, prg);
    PETCore core(d.image, "hello (8032).d82", standInROMs());
    auto& m = core.machine();
    run(core, 100);
    EXPECT_GE(rowOf(m, "HELLO"), 0) << screen(m);
}

TEST(PETCore, T64TakesTheFirstUsableEntry) {
    auto prg = helloPRG();
    std::vector<uint8_t> t(0x60, 0);
    std::memcpy(t.data(), "C64 tape image file", 19);
    t[0x22] = 2;
    // Entry 0 (at 0x40) is empty; entry 1 points at the program's bytes.
    t.resize(0x80, 0);
    uint8_t* e1 = t.data() + 0x60;
    e1[0] = 1;
    e1[2] = 0x01;
    e1[3] = 0x04;
    uint16_t end = static_cast<uint16_t>(0x0401 + prg.size() - 2);
    e1[4] = end & 0xFF;
    e1[5] = end >> 8;
    e1[8] = 0x80;
    t.insert(t.end(), prg.begin() + 2, prg.end());
    PETCore core(t, "hello.t64", standInROMs());
    auto& m = core.machine();
    run(core, 100);
    EXPECT_GE(rowOf(m, "HELLO"), 0) << screen(m);
}

// An entry's data offset has four bytes: one whose top byte is set points past the file
// and is passed over, though its low three bytes would point at the program.
TEST(PETCore, T64EntryOffsetsAreThirtyTwoBits) {
    auto prg = helloPRG();
    std::vector<uint8_t> t(0x80, 0);
    std::memcpy(t.data(), "C64 tape image file", 19);
    t[0x22] = 2;
    for (int entry = 0; entry < 2; ++entry) {
        uint8_t* e = t.data() + 0x40 + 32 * entry;
        const uint16_t start = entry == 0 ? 0x7001 : 0x0401;  // the first would start by SYS28673
        const uint16_t end = static_cast<uint16_t>(start + prg.size() - 2);
        e[0] = 1;
        e[2] = start & 0xFF;
        e[3] = start >> 8;
        e[4] = end & 0xFF;
        e[5] = end >> 8;
        e[8] = 0x80;
    }
    t[0x40 + 11] = 1;
    t.insert(t.end(), prg.begin() + 2, prg.end());
    PETCore core(t, "hello.t64", standInROMs());
    auto& m = core.machine();
    run(core, 100);
    EXPECT_GE(rowOf(m, "HELLO"), 0) << screen(m);
    EXPECT_LT(rowOf(m, "SYS"), 0) << screen(m);
}

TEST(PETCore, StateRoundTripAndRefusal) {
    for (const char* name : {"demo.prg", "demo (2001).prg", "demo (8032).prg", "demo.tap"}) {
        auto demo = readFile(VANTILE_PET_DEMO);
        ASSERT_FALSE(demo.empty());
        bool tape = std::string(name).ends_with(".tap");
        if (tape) demo = ownTape(0x0401, std::vector<uint8_t>(demo.begin() + 2, demo.end()));
        SCOPED_TRACE(name);
        PETCore core(demo, name, standInROMs());
        core.fastForwardFrames = 0;
        run(core, tape ? 30 : 150);
        cbm::testing::expectStateReplays(core, 300);

        // A state of another file and a cut one are refused; nothing changes.
        auto other = demo;
        other.back() ^= 1;
        PETCore stranger(other, name, standInROMs());
        auto cut = *core.saveState();
        cut.resize(cut.size() / 2);
        cbm::testing::expectRefused(core, {*stranger.saveState(), cut});
    }
}

TEST(PETCore, StateFieldsOutOfRangeAreRefused) {
    PETCore core(helloPRG(), "hello.prg", standInROMs());
    run(core, 70);
    auto good = *core.saveState();
    // keyRow sits after the 10 key rows and shift lock; find it by its saved value.
    auto& m = core.machine();
    m.keyRow = 0x0B;
    auto marked = *core.saveState();
    m.keyRow = 0;
    size_t at = 0;
    for (size_t i = 0; i < good.size(); ++i)
        if (good[i] != marked[i]) at = i;
    ASSERT_NE(at, 0u);
    auto bad = marked;
    bad[at] = 16;
    EXPECT_FALSE(core.loadState(bad));
    EXPECT_EQ(*core.saveState(), good);
    EXPECT_TRUE(core.loadState(marked));
    EXPECT_EQ(m.keyRow, 11);
}

TEST(PETCore, DemoPictureAndTune) {
    auto demo = readFile(VANTILE_PET_DEMO);
    ASSERT_FALSE(demo.empty());
    PETCore core(demo, "vantile-demo-pet.prg", standInROMs());
    run(core, 200);
    auto& m = core.machine();
    EXPECT_EQ(row(m, 3), "            VANTILE PET") << screen(m);  // centred: 12 spaces first
    if (const char* path = std::getenv("PET_DEMO_PNG")) {
        auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }
    EXPECT_EQ(frameHash(core), 1560068965u) << "look at the picture (PET_DEMO_PNG=file) before pinning a new hash";
    // The tune: 16 steps of 12 frames, its place at $FC. The middle eight frames of each
    // note hold its pitch, 1 MHz / (16 (N + 2)), far above the semitones either side.
    const int timers[16] = {237, 188, 157, 117, 157, 188, 237, 0, 211, 177, 140, 177, 211, 0, 237, 0};
    auto& ram = core.machine().ram;
    std::vector<int16_t> chunk(2 * 4096);
    std::vector<int16_t> note;
    int place = ram[0xFC], frames = 0, checked = 0, peak = 0;
    for (int f = 0; f < 2 * 192; ++f) {
        core.runFrame();
        std::vector<int16_t> sound;
        int n;
        while ((n = core.readAudio(chunk.data(), 4096)) > 0)
            sound.insert(sound.end(), chunk.begin(), chunk.begin() + 2 * n);
        if (ram[0xFC] != place) {
            place = ram[0xFC];
            frames = 0;
            note.clear();
            continue;
        }
        ++frames;
        if (frames >= 2 && frames < 10) note.insert(note.end(), sound.begin(), sound.end());
        for (size_t i = 0; i < sound.size(); i += 2) peak = std::max(peak, std::abs(static_cast<int>(sound[i])));
        if (frames != 9) continue;
        int timer = timers[(place + 15) % 16];
        if (timer == 0) {
            double energy = 0;
            for (size_t i = 0; i < note.size(); i += 2) energy += std::abs(note[i]);
            // Only the high-pass filter's decay of the last step remains (a note averages ~4,000).
            EXPECT_LT(energy / static_cast<double>(note.size() / 2), 1000.0) << "a rest is quiet";
            continue;
        }
        double hz = 1000000.0 / (16 * (timer + 2));
        double at = test::goertzelPower(note, hz);
        EXPECT_GT(at, 10 * test::goertzelPower(note, hz * 1.06)) << hz;
        EXPECT_GT(at, 10 * test::goertzelPower(note, hz / 1.06)) << hz;
        ++checked;
    }
    EXPECT_GE(checked, 20);
    // The level: CB2 swings a quarter of full scale, about +-0.125 once the steady part
    // is filtered out, so the peaks stay near 4,100 with a little overshoot.
    EXPECT_GT(peak, 4000);
    EXPECT_LT(peak, 10000);
}

TEST(PETCore, TapeButtonsPadAndKeys) {
    auto prg = helloPRG();
    PETCore core(ownTape(0x0401, std::vector<uint8_t>(prg.begin() + 2, prg.end())), "t.tap", standInROMs());
    auto* tape = core.machine().tape.get();
    ASSERT_TRUE(tape && tape->playing);
    core.setInput(1, 1);  // PLAY toggles on the press only
    EXPECT_FALSE(tape->playing);
    core.setInput(1, 1);
    EXPECT_FALSE(tape->playing);
    core.setInput(1, 0);
    core.setInput(1, 1);
    EXPECT_TRUE(tape->playing);
    tape->position = 30;
    core.setInput(1, 3);  // rewind
    EXPECT_EQ(tape->position, 0);
    // Pad bit 4 is Space (row 9, 0x04 on the graphics keyboard); a typed "a" is row 4.
    core.setInput(0, 0x10);
    core.keyEvent(0, std::string("a"), HostModifiers(), true);
    core.runFrame();
    EXPECT_EQ(core.machine().keyRows[9], 0xFB);
    EXPECT_EQ(core.machine().keyRows[4], 0xFE);
    core.keyEvent(57, std::nullopt, HostModifiers(), true);  // Caps Lock: shift lock
    core.runFrame();
    EXPECT_TRUE(core.machine().shiftLock);
    core.releaseAllKeys();
    core.setInput(0, 0);
    core.runFrame();
    EXPECT_EQ(core.machine().keyRows[4], 0xFF);
    EXPECT_EQ(core.machine().keyRows[9], 0xFF);
}

// Steps waiting in the sound buffer, each in range but summing past what a level may hold,
// are refused. Near that limit they are taken, and then the core's later states still load
// and a state refused part way through changes nothing.
TEST(PETCore, PendingSoundStepsPastRangeAreRefusedAndLaterStatesStillLoad) {
    PETCore core(helloPRG(), "hello.prg", standInROMs());
    run(core, 40);
    const auto valid = *core.saveState();
    for (int64_t clock = 0; clock < 12000; clock += 1000) core.machine().audio.addDelta(clock, 6e8f);
    const auto over = *core.saveState();
    ASSERT_TRUE(core.loadState(valid));
    const auto before = *core.saveState();
    EXPECT_FALSE(core.loadState(over));
    EXPECT_EQ(*core.saveState(), before);

    for (int64_t clock = 0; clock < 12000; clock += 1000) core.machine().audio.addDelta(clock, 7.5e7f);
    const auto near = *core.saveState();
    PETCore tried(helloPRG(), "hello.prg", standInROMs()), untouched(helloPRG(), "hello.prg", standInROMs());
    for (PETCore* c : {&tried, &untouched}) {
        ASSERT_TRUE(c->loadState(near));
        run(*c, 2);
    }
    auto cut = *tried.saveState();
    cut.resize(cut.size() - 9);
    EXPECT_FALSE(tried.loadState(cut));
    EXPECT_EQ(*tried.saveState(), *untouched.saveState());
    EXPECT_TRUE(tried.loadState(*tried.saveState()));
    run(tried, 3);
    run(untouched, 3);
    EXPECT_EQ(frameHash(tried), frameHash(untouched));
    EXPECT_EQ(*tried.saveState(), *untouched.saveState());
}

// A hostile state the core takes can run on to states it no longer takes (here the
// vertical sync count passing its bound); a state refused part way through must still
// change nothing, so it is read into a spare machine first.
TEST(PETCore, RefusedStateAfterFramesOnAHostileOneChangesNothing) {
    const char* name = "hello (2001).prg";
    PETCore source(helloPRG(), name, standInROMs());
    run(source, 70);
    PET& m = source.machine();
    m.syncCount = uint64_t{1} << 40;
    m.nextSync = (m.syncCount + 1) * 1000000 / 120;
    m.cycles = m.nextSync - 2000;
    m.frameStart = m.cycles;
    const auto hostile = *source.saveState();
    auto cut = hostile;
    cut.resize(cut.size() - 3);  // the core's own fields cut short, after the whole machine

    PETCore tried(helloPRG(), name, standInROMs()), untouched(helloPRG(), name, standInROMs()),
        witness(helloPRG(), name, standInROMs());
    for (PETCore* c : {&tried, &untouched}) {
        ASSERT_TRUE(c->loadState(hostile));
        run(*c, 3);
    }
    const auto before = *tried.saveState();
    EXPECT_FALSE(witness.loadState(before)) << "the sync count has passed its bound";
    EXPECT_FALSE(tried.loadState(cut));
    EXPECT_EQ(*tried.saveState(), before);
    run(tried, 3);
    run(untouched, 3);
    EXPECT_EQ(frameHash(tried), frameHash(untouched));
    EXPECT_EQ(*tried.saveState(), *untouched.saveState());
}
