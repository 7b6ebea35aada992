// BBCCore on the project's stand-in ROMs: firmware lookup, refusals, the mode 7 screen,
// the start sequences, the written disc as battery save, the demo's picture, pad and
// sound, analogue input and states.
#include "systems/bbcmicro/BBCCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "emukit/testing/StateEqualsChecks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

using namespace vantile;
using namespace vantile::bbc;

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stand-ins under the names the core asks for.
CoreContext standIns(std::map<std::string, std::vector<uint8_t>> extra = {}, bool withFolder = true) {
    CoreContext c;
    c.system = BuiltInSystem::bbcmicro;
    c.loadBIOS = [extra, withFolder](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names) {
            if (auto it = extra.find(n); it != extra.end()) return it->second;
            if (!withFolder) continue;
            auto p = std::filesystem::path(VANTILE_BBC_FIRMWARE) / n;
            if (std::filesystem::exists(p)) return readFile(p);
        }
        return std::nullopt;
    };
    return c;
}

struct Entry {
    std::string name;
    int load, exec;
    std::vector<uint8_t> data;
    char dir = '$';
};

// A 40-track single-sided disc with a catalogue of the given files.
std::vector<uint8_t> makeDisc(const std::vector<Entry>& files, int option, size_t bytes = 102400) {
    std::vector<uint8_t> d(bytes, 0);
    int sector = 2;
    for (size_t i = 0; i < files.size(); ++i) {
        const Entry& f = files[i];
        for (size_t k = 0; k < 7; ++k) d[8 + 8 * i + k] = k < f.name.size() ? static_cast<uint8_t>(f.name[k]) : ' ';
        d[15 + 8 * i] = static_cast<uint8_t>(f.dir);
        size_t at = 0x108 + 8 * i;
        int len = static_cast<int>(f.data.size());
        d[at] = f.load & 0xFF, d[at + 1] = (f.load >> 8) & 0xFF;
        d[at + 2] = f.exec & 0xFF, d[at + 3] = (f.exec >> 8) & 0xFF;
        d[at + 4] = len & 0xFF, d[at + 5] = (len >> 8) & 0xFF;
        d[at + 6] = static_cast<uint8_t>(((f.exec >> 16) & 3) << 6 | ((f.load >> 16) & 3) << 2);
        d[at + 7] = static_cast<uint8_t>(sector);
        std::copy(f.data.begin(), f.data.end(), d.begin() + sector * 256);
        sector += (len + 255) / 256;
    }
    d[0x105] = static_cast<uint8_t>(8 * files.size());
    d[0x106] = static_cast<uint8_t>(option << 4 | ((bytes / 256) >> 8));
    d[0x107] = static_cast<uint8_t>((bytes / 256) & 0xFF);
    return d;
}

std::vector<uint8_t> probe() { return readFile(VANTILE_BBC_PROBE); }

std::unique_ptr<BBCCore> core(const std::vector<uint8_t>& disc, const std::string& name = "Test.ssd") {
    return std::make_unique<BBCCore>(disc, name, standIns());
}

uint32_t frameHash(BBCCore& c) {
    const uint32_t* f = c.framebuffer();
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(f),
                                                     static_cast<size_t>(c.videoWidth() * c.videoHeight()) * 4));
}

void runFrames(BBCCore& c, int n) {
    for (int i = 0; i < n; ++i) c.runFrame();
}

// PNG of the picture next to the build, for looking at before pinning a hash.
void dump(BBCCore& c, const std::string& name) {
    auto png = PNG::encode(c.framebuffer(), c.videoWidth(), c.videoHeight());
    std::ofstream(std::filesystem::path(VANTILE_BBC_FIRMWARE) / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

TEST(BBCCore, Refusals) {
    auto disc = makeDisc({}, 0);
    try {
        BBCCore c(disc, "Game.ssd", standIns({}, false));
        FAIL() << "no ROMs";
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
        EXPECT_EQ(e.description(), BBCCore::missingROMsText);
    }
    for (auto [name, bytes] : std::initializer_list<std::pair<const char*, size_t>>{{"Game.dsk", 102400},
                                                                                     {"Game.ssd", 511}}) {
        try {
            BBCCore c(std::vector<uint8_t>(bytes, 0), name, standIns());
            FAIL() << name;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_EQ(e.description(), std::string(name) + " is not a BBC Micro disc image (.ssd, .dsd or .img).");
        }
    }
    EXPECT_NO_THROW(BBCCore(disc, "Game.img", standIns()));
    EXPECT_NO_THROW(BBCCore(disc, "Game.DSD", standIns()));
}

TEST(BBCCore, FirmwareByContentThenByName) {
    auto good = readFile(std::filesystem::path(VANTILE_BBC_FIRMWARE) / "basic2.rom");
    // The stand-in's CRC stands for the real one here: a wrong-content file of the
    // right name loses to the right content found only under another name.
    std::vector<BBCROMs::Candidate> list{{"basic2.rom", Checksums::crc32(good)}};
    auto wrong = good;
    wrong[100] ^= 1;
    auto ctx = standIns({{"basic2.rom", wrong}, {"other.rom", good}}, false);
    std::vector<BBCROMs::Candidate> two{{"basic2.rom", Checksums::crc32(good)}, {"other.rom", 0}};
    EXPECT_EQ(BBCROMs::find(two, ctx), good);
    // With no match anywhere, a file of the right name of at least 960 bytes is used.
    auto shortROM = std::vector<uint8_t>(good.begin(), good.end() - 1);
    EXPECT_EQ(BBCROMs::find(list, standIns({{"basic2.rom", shortROM}}, false)), shortROM);
    EXPECT_FALSE(BBCROMs::find(list, standIns({{"basic2.rom", std::vector<uint8_t>(500, 1)}}, false)));
    EXPECT_FALSE(BBCROMs::find({}, ctx));
}

// A frame cut short (the fuzz programs' slices) stops once its cycles have passed (at
// the instruction, or the waiting loop skipped, that crosses them), well short of a whole
// frame, and the machine then runs whole frames as after any other.
TEST(BBCCore, FrameCutShortStopsAtItsCycles) {
    auto c = core(makeDisc({}, 0));
    runFrames(*c, 5);
    auto& m = c->machine();
    for (int64_t most : {1, 1250, 8750}) {
        const uint64_t from = m.cycles;
        m.runFrame(most);
        EXPECT_GE(m.cycles - from, uint64_t(most));
        EXPECT_LT(m.cycles - from, uint64_t(most) + BBCMicro::minFrameCycles / 4);
    }
    const uint64_t from = m.cycles;
    c->runFrame();
    EXPECT_GE(m.cycles - from, uint64_t(bbc::BBCMicro::minFrameCycles));
}

TEST(BBCCore, StandInMOSShowsItsModeSevenScreen) {
    auto c = core(makeDisc({}, 0));
    runFrames(*c, 40);
    dump(*c, "mos-mode7");
    EXPECT_EQ(c->machine().ram[0x7C02], 'V');
    EXPECT_EQ(c->machine().ula.control, 0x4B);
    EXPECT_EQ(frameHash(*c), 2899746662u);  // banner in double height, prompt (mos-mode7.png)
}

}  // namespace

namespace {

// The demo disc's !BOOT (option 3) runs DEMO: held SHIFT boots it, and its title page
// comes up in mode 7, then the mode 2 scene.
TEST(BBCCore, DemoBootsWithShiftAndShowsBothModes) {
    auto c = core(readFile(VANTILE_BBC_DEMO), "vantile-demo.ssd");
    EXPECT_TRUE(c->boots());
    EXPECT_TRUE(c->typed().empty());
    runFrames(*c, 100);
    EXPECT_EQ(c->machine().ram[0x1900], 0x78) << "DEMO loaded at $1900";
    EXPECT_EQ(c->machine().ula.control, 0x4B);
    dump(*c, "demo-mode7");
    EXPECT_EQ(frameHash(*c), 3434017191u) << "mode 7 title naming the arrow keys and RETURN (demo-mode7.png)";
    runFrames(*c, 100);
    EXPECT_EQ(c->machine().ula.control, 0xF4);
    dump(*c, "demo-mode2");
    EXPECT_EQ(frameHash(*c), 3615314717u) << "mode 2 scene (demo-mode2.png)";
}

}  // namespace

namespace {

// CHAIN (a BASIC execution address) and *RUN discs start by their typed commands from
// frame 120; the probe marks $2F00 once it runs.
TEST(BBCCore, TypedCommandsStartTheirDiscs) {
    struct Case { const char* what; std::vector<Entry> files; std::string command; };
    std::vector<Case> cases{
        {"CHAIN", {{"GAME", 0x1900, 0xFF8023, probe()}}, "CHAIN\"GAME\"\r"},
        {"*RUN", {{"BIG", 0x1900, 0x1900, std::vector<uint8_t>(2000, 0)}, {"RUNME", 0x1900, 0x1900, probe()}},
         "*RUN RUNME\r"},
    };
    for (const Case& k : cases) {
        auto c = core(makeDisc(k.files, 0), "Other.ssd");
        EXPECT_FALSE(c->boots()) << k.what;
        EXPECT_EQ(c->typed(), *BBCStart::keys(k.command)) << k.what;
        runFrames(*c, 119);
        EXPECT_NE(c->machine().ram[0x2F00], 0x5A) << k.what;
        runFrames(*c, 5 * static_cast<int>(k.command.size()) + 60);
        EXPECT_EQ(c->machine().ram[0x2F00], 0x5A) << k.what << " did not start";
    }
}

// A !BOOT (option 3) line in the short forms runs its file: "*/name" is *RUN name, and
// so is "*name" for a command the MOS does not know. An unknown file runs nothing.
TEST(BBCCore, BootLineShortFormsRunTheirFile) {
    struct Case { const char* line; bool runs; };
    for (const Case& k : {Case{"*/PROG", true}, Case{" */ PROG", true}, Case{"*PROG", true},
                          Case{"*/NONE", false}, Case{"*", false}}) {
        std::string line = std::string(k.line) + "\r";
        auto c = core(makeDisc({{"!BOOT", 0, 0, std::vector<uint8_t>(line.begin(), line.end())},
                                {"PROG", 0x1900, 0x1900, probe()}},
                               3));
        EXPECT_TRUE(c->boots()) << k.line;
        runFrames(*c, 100);
        EXPECT_EQ(c->machine().ram[0x2F00] == 0x5A, k.runs) << k.line;
    }
}

TEST(BBCCore, StartVariableTypesItsCommandInsteadOfBooting) {
    auto disc = makeDisc({{"!BOOT", 0, 0, {'*', 'R', 'U', 'N', ' ', 'X', 13}}, {"RUNME", 0x1900, 0x1900, probe()}}, 3);
    EXPECT_TRUE(core(disc)->boots());
    setenv("BBC_START", "*RUN RUNME", 1);
    auto c = core(disc);
    unsetenv("BBC_START");
    EXPECT_FALSE(c->boots());
    EXPECT_EQ(c->typed(), *BBCStart::keys("*RUN RUNME\r"));
    // Frame 120 holds the first stroke (SHIFT and :), released at 123.
    runFrames(*c, 120);
    c->runFrame();
    EXPECT_EQ(c->machine().keyColumns[8] & 0x10, 0x10);
    EXPECT_EQ(c->machine().keyColumns[0] & 1, 1);
    runFrames(*c, 120);
    EXPECT_EQ(c->machine().ram[0x2F00], 0x5A);
}

TEST(BBCCore, WrittenSectorIsTheBatterySave) {
    auto disc = makeDisc({{"RUNME", 0x1900, 0x1900, probe()}}, 0);
    auto c = core(disc);
    EXPECT_FALSE(c->batteryRAM());
    runFrames(*c, 300);
    EXPECT_EQ(c->machine().ram[0x2F04], 0) << "write result";
    auto save = c->batteryRAM();
    ASSERT_TRUE(save);
    const size_t at = 5 * 2560 + 3 * 256;
    EXPECT_EQ(std::string(save->begin() + at, save->begin() + at + 8), "VANTILE ");
    auto rebuilt = core(disc);
    rebuilt->setBatteryRAM(save);
    EXPECT_EQ(rebuilt->batteryRAM(), save);
    // A 40-track save is refused by an 80-track disc.
    auto big = core(makeDisc({{"RUNME", 0x1900, 0x1900, probe()}}, 0, 204800));
    big->setBatteryRAM(save);
    EXPECT_FALSE(big->batteryRAM());
}

TEST(BBCCore, AnalogueProgramReadsThePad) {
    auto c = core(makeDisc({{"RUNME", 0x1900, 0x1900, probe()}}, 0));
    runFrames(*c, 250);
    struct Case { uint32_t pad; uint8_t x; uint8_t y; };
    for (Case k : {Case{0, 0x80, 0x80}, Case{4 | 1, 0xFF, 0xFF}, Case{8 | 2, 0x00, 0x00}}) {
        c->setInput(0, k.pad);
        runFrames(*c, 3);
        EXPECT_EQ(c->machine().ram[0x2F01], k.x) << k.pad;
        EXPECT_EQ(c->machine().ram[0x2F02], k.y) << k.pad;
    }
}

std::vector<int16_t> audioOf(BBCCore& c, int frames) {
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(8192);
    for (int i = 0; i < frames; ++i) {
        c.runFrame();
        int n;
        while ((n = c.readAudio(chunk.data(), 4096)) > 0) out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * n);
    }
    return out;
}

TEST(BBCCore, DemoTuneAndPadMovedSprite) {
    auto c = core(readFile(VANTILE_BBC_DEMO), "vantile-demo.ssd");
    runFrames(*c, 200);
    // The first chord: A4 on channel 0 at full level, A3 on channel 2; nothing at 1 kHz.
    auto first = audioOf(*c, 10);
    ASSERT_GT(first.size(), 4000u);
    double a4 = vantile::test::goertzelPower(first, 440.0), a3 = vantile::test::goertzelPower(first, 220.0);
    double off = vantile::test::goertzelPower(first, 1000.0);
    EXPECT_GT(a4, 20 * off);
    EXPECT_GT(a3, 20 * off);
    EXPECT_GT(a4, a3);  // channel 0 is louder than channel 2
    int peak = 0;
    for (int16_t s : first) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 3000);
    EXPECT_LT(peak, 32767);
    uint8_t x = c->machine().ram[0x70], y = c->machine().ram[0x71];
    c->setInput(0, 8);  // right
    runFrames(*c, 10);
    EXPECT_EQ(c->machine().ram[0x70], x + 10);
    c->setInput(0, 1);  // up
    runFrames(*c, 4);
    EXPECT_EQ(c->machine().ram[0x71], y - 4);
    c->setInput(0, 0);
    uint32_t moved = frameHash(*c);
    runFrames(*c, 2);
    EXPECT_EQ(frameHash(*c), moved);

    // The keys the title page names, as the desktop sends them: the arrow keys (the
    // BBC's cursor keys) on their own, without the pad, and Z X ' / (the BBC's : key).
    struct Key { uint16_t code; const char* name; int dx, dy; };
    for (Key k : {Key{126, "up", 0, -1}, Key{125, "down", 0, 1}, Key{123, "left", -1, 0}, Key{124, "right", 1, 0},
                  Key{6, "Z", -1, 0}, Key{7, "X", 1, 0}, Key{39, "'", 0, -1}, Key{44, "/", 0, 1}}) {
        x = c->machine().ram[0x70], y = c->machine().ram[0x71];
        c->keyEvent(k.code, std::nullopt, HostModifiers{}, true);
        runFrames(*c, 4);
        c->keyEvent(k.code, std::nullopt, HostModifiers{}, false);
        runFrames(*c, 2);
        EXPECT_EQ(c->machine().ram[0x70], x + 4 * k.dx) << k.name;
        EXPECT_EQ(c->machine().ram[0x71], y + 4 * k.dy) << k.name;
    }
}

TEST(BBCCore, StatesReplayAndRefuseOtherGames) {
    // One state taken during the demo's disc read, one in the mode 2 scene.
    for (bool duringRead : {true, false}) {
        auto c = core(readFile(VANTILE_BBC_DEMO), "vantile-demo.ssd");
        if (duringRead) {
            for (int i = 0; i < 100 && c->machine().fdc.op == I8271::Op::none; ++i) c->runFrame();
            ASSERT_NE(c->machine().fdc.op, I8271::Op::none) << "no disc read seen";
        } else {
            runFrames(*c, 220);
        }
        auto a = *c->saveState();
        auto soundHash = [&](int frames) {
            auto sound = audioOf(*c, frames);
            return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sound.data()),
                                                             sound.size() * 2));
        };
        // The picture replays from the state taken; the sound also once both runs start
        // from a load (the sound chip's band-limited tail of the frame before a save
        // lives in its sample buffer, not in the state).
        soundHash(300);
        uint32_t picture = frameHash(*c);
        ASSERT_TRUE(c->loadState(a));
        uint32_t sound = soundHash(300);
        EXPECT_EQ(frameHash(*c), picture) << duringRead;
        ASSERT_TRUE(c->loadState(a));
        EXPECT_EQ(soundHash(300), sound) << duringRead;
        EXPECT_EQ(frameHash(*c), picture) << duringRead;
    }
    auto c = core(readFile(VANTILE_BBC_DEMO), "vantile-demo.ssd");
    runFrames(*c, 30);
    auto other = core(makeDisc({{"RUNME", 0x1900, 0x1900, probe()}}, 0));
    auto before = *c->saveState();
    EXPECT_FALSE(c->loadState(*other->saveState()));
    EXPECT_EQ(*c->saveState(), before);
    // A damaged state of the same game (a bad CRTC counter deep inside) is refused too.
    auto bad = before;
    bad.resize(bad.size() / 2);
    EXPECT_FALSE(c->loadState(bad));
    EXPECT_EQ(*c->saveState(), before);
}

// The state fuzzer's check of a refused load compares with stateEquals in place of a
// save: a change anywhere in the stream, a stream cut short or run long, and a picture
// drawn since the last save (packed only when a save or a comparison asks) must all show.
TEST(BBCCore, StateEqualsIsTheWholeSaveByteForByte) {
    auto c = core(readFile(VANTILE_BBC_DEMO), "vantile-demo.ssd");
    auto twin = core(readFile(VANTILE_BBC_DEMO), "vantile-demo.ssd");
    runFrames(*c, 220);
    runFrames(*twin, 220);
    // Compared before any save of c: its picture is packed for the comparison.
    const auto good = *twin->saveState();
    EXPECT_EQ(vantile::testing::stateEqualsFaults(
                  *c, good, {size_t(12), good.size() / 3, good.size() / 2, good.size() - 20, good.size() - 1}, 0x04),
              "");
    runFrames(*c, 60);
    runFrames(*twin, 60);
    EXPECT_FALSE(c->stateEquals(good));
    EXPECT_TRUE(c->stateEquals(*twin->saveState()));
    EXPECT_TRUE(c->stateEquals(*c->saveState()));
}

// Saves and loads keep a packed copy of the picture between them: each save must hold
// the picture shown when it is taken, and each load show its own, whatever ran or
// loaded before (a picture changed in one pixel, by running, or by another state).
TEST(BBCCore, SavesAndLoadsCarryThePictureShownThen) {
    auto c = core(readFile(VANTILE_BBC_DEMO), "vantile-demo.ssd");
    const size_t pixels = static_cast<size_t>(c->videoWidth() * c->videoHeight());
    // The picture shown, packed as a save holds it: each pixel's colour number.
    auto shown = [&] {
        std::vector<uint8_t> packed(pixels);
        for (size_t i = 0; i < pixels; ++i)
            packed[i] = static_cast<uint8_t>(
                std::find(VideoULA::colours.begin(), VideoULA::colours.end(), c->framebuffer()[i]) -
                VideoULA::colours.begin());
        return packed;
    };
    // Where a state holds its picture: the block of that many bytes that matches it.
    auto pictureAt = [&](const std::vector<uint8_t>& state, const std::vector<uint8_t>& picture) -> size_t {
        for (size_t i = 0; i + 4 + pixels <= state.size(); ++i) {
            uint32_t n = 0;
            std::memcpy(&n, state.data() + i, 4);
            if (n == pixels && std::equal(picture.begin(), picture.end(), state.begin() + static_cast<long>(i + 4)))
                return i + 4;
        }
        return 0;
    };
    runFrames(*c, 100);
    const auto a = *c->saveState();
    const auto pictureA = shown();
    const size_t at = pictureAt(a, pictureA);
    ASSERT_NE(at, 0u) << "a holds the picture shown";
    int frames = 0;
    while (frames < 400 && shown() == pictureA) c->runFrame(), ++frames;
    const auto pictureB = shown();
    ASSERT_NE(pictureB, pictureA) << "the picture changes";
    const auto b = *c->saveState();
    EXPECT_EQ(pictureAt(b, pictureB), at) << "b holds the picture drawn since a";
    ASSERT_TRUE(c->loadState(a));
    EXPECT_EQ(shown(), pictureA);
    EXPECT_EQ(*c->saveState(), a);
    ASSERT_TRUE(c->loadState(b));
    EXPECT_EQ(shown(), pictureB);
    EXPECT_EQ(*c->saveState(), b);
    // One pixel of a's picture changed in the state.
    auto edited = a;
    const size_t pixel = 300 * static_cast<size_t>(c->videoWidth()) + 100;
    edited[at + pixel] = static_cast<uint8_t>((edited[at + pixel] + 1) & 7);
    ASSERT_TRUE(c->loadState(edited));
    auto pictureEdited = pictureA;
    pictureEdited[pixel] = edited[at + pixel];
    EXPECT_EQ(shown(), pictureEdited);
    EXPECT_EQ(*c->saveState(), edited);
    ASSERT_TRUE(c->loadState(a));
    EXPECT_EQ(shown(), pictureA);
    // Running after a load draws; the next save holds the new picture.
    runFrames(*c, frames);
    EXPECT_EQ(shown(), pictureB);
    EXPECT_EQ(pictureAt(*c->saveState(), pictureB), at);
}

TEST(BBCCore, ResetReplaysTheStartAndBreakKeepsMemory) {
    auto c = core(makeDisc({{"RUNME", 0x1900, 0x1900, probe()}}, 0));
    runFrames(*c, 250);
    ASSERT_EQ(c->machine().ram[0x2F00], 0x5A);
    c->keyEvent(BBCCore::breakKeyCode, std::nullopt, HostModifiers(), true);
    c->keyEvent(BBCCore::breakKeyCode, std::nullopt, HostModifiers(), false);
    runFrames(*c, 5);
    EXPECT_EQ(c->machine().ram[0x2F00], 0x5A) << "BREAK keeps memory";
    c->reset();
    EXPECT_EQ(c->machine().ram[0x2F00], 0);
    runFrames(*c, 250);
    EXPECT_EQ(c->machine().ram[0x2F00], 0x5A) << "reset replays the typed command";
}

}  // namespace

namespace {

TEST(BBCCore, HostKeysModifiersAndPadReachTheMatrix) {
    auto c = core(makeDisc({}, 0));
    struct Case { uint16_t code; int column; int row; };
    for (Case k : {Case{0, 1, 4}, Case{36, 9, 4}, Case{123, 9, 1}, Case{10, 8, 7}, Case{109, 7, 7}}) {
        c->keyEvent(k.code, std::nullopt, HostModifiers(), true);
        c->runFrame();
        EXPECT_EQ(c->machine().keyColumns[static_cast<size_t>(k.column)], 1 << k.row) << k.code;
        c->keyEvent(k.code, std::nullopt, HostModifiers(), false);
    }
    c->keyEvent(111 + 1, std::nullopt, HostModifiers(), true);  // not in the map: ignored
    c->modifiersChanged(HostModifiers::shift);
    c->runFrame();
    EXPECT_EQ(c->machine().keyColumns[0], 1);
    c->releaseAllKeys();
    c->setInput(0, 0x10 | 0x04);  // fire and left: RETURN and Z, and the stick
    c->runFrame();
    EXPECT_EQ(c->machine().keyColumns[9], 1 << 4);
    EXPECT_EQ(c->machine().keyColumns[1], 1 << 6);
    EXPECT_EQ(c->machine().keyColumns[0], 0);
    EXPECT_TRUE(c->machine().fire[0]);
    EXPECT_EQ(c->machine().joystick[0], 0xFFF0);
    EXPECT_EQ(c->machine().joystick[1], 0x8000);
    c->setInput(1, 0xFFFF);  // other ports are ignored
    EXPECT_EQ(c->machine().joystick[1], 0x8000);
}

}  // namespace
