// The core on the project's stand-in RISC OS: firmware lookup and refusals, the start
// of discs (!Boot, an application, a blank disc), the demo's picture, input and sound,
// the battery save and save states.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/StateEqualsChecks.hpp"
#include "systems/archimedes/ADFSImage.hpp"
#include "systems/archimedes/ArchimedesCore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using namespace vantile;
using namespace vantile::arc;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

CoreContext folder(const std::string& dir) {
    CoreContext c;
    c.system = BuiltInSystem::archimedes;
    c.loadBIOS = [dir](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (std::filesystem::exists(dir + "/" + n)) return readFile(dir + "/" + n);
        return std::nullopt;
    };
    return c;
}

CoreContext standIn() { return folder(VANTILE_ARC_FIRMWARE); }

CoreContext files(std::map<std::string, std::vector<uint8_t>> set) {
    CoreContext c;
    c.loadBIOS = [set](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (auto it = set.find(n); it != set.end()) return it->second;
        return std::nullopt;
    };
    return c;
}

uint32_t frameHash(ArchimedesCore& core) {
    const uint32_t* f = core.framebuffer();
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(f), 768 * 576 * 4));
}

void savePNG(ArchimedesCore& core, const std::string& name) {
    if (!std::getenv("ARC_TEST_PNG")) return;
    auto png = PNG::encode(core.framebuffer(), 768, 576);
    std::ofstream(std::string(std::getenv("ARC_TEST_PNG")) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Runs host frames until the automatic start is done (or the limit).
int runStart(ArchimedesCore& core, int limit = 1500) {
    int n = 0;
    while (core.autoStart().stage != ArchimedesAutoStart::Stage::done && n < limit) {
        core.runFrame();
        ++n;
    }
    return n;
}

}  // namespace

TEST(ArchimedesCore, FirmwareAndFileRefusals) {
    const auto disc = std::vector<uint8_t>(1000, 0);
    try {
        ArchimedesCore core(disc, "game.adf", files({}));
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(std::string(e.what()), ArchimedesCore::missingBIOSText);
    }
    // Three chips of four and no single file: no firmware.
    auto zip = readFile(std::string(VANTILE_ARC_FIRMWARE) + "/aa310.zip");
    EXPECT_THROW(ArchimedesCore(disc, "game.adf", files({{"riscos311.rom", std::vector<uint8_t>(1000)}})),
                 EmulatorError);
    // A single 2 MB file serves.
    EXPECT_NO_THROW(ArchimedesCore(disc, "game.adf", files({{"ros311.rom", std::vector<uint8_t>(2097152, 0)}})));
    try {
        ArchimedesCore core(std::vector<uint8_t>(300000), "game.dat", standIn());
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(std::string(e.what()), "game.dat is not an Acorn Archimedes floppy disc image (.adf).");
    }
    EXPECT_NO_THROW(ArchimedesCore(std::vector<uint8_t>(500000), "game.dat", standIn()));
    ArchimedesCore padded(disc, "game.adf", standIn());
    EXPECT_EQ(padded.disc().data.size(), 819200u);
}

namespace {
// Goertzel power of one frequency in one channel of interleaved stereo samples.
double power(const std::vector<int16_t>& samples, int channel, double hz) {
    const double w = 2 * M_PI * hz / 48000.0, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += 2) {
        const double s0 = samples[i] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

std::vector<int16_t> drain(ArchimedesCore& core) {
    std::vector<int16_t> out, buffer(2 * 4096);
    while (int n = core.readAudio(buffer.data(), 4096)) out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n);
    return out;
}

struct Demo {
    std::unique_ptr<ArchimedesCore> core;
    int startFrames = 0;
    Demo() {
        core = std::make_unique<ArchimedesCore>(readFile(VANTILE_ARC_DEMO), "vantile-demo.adf", standIn());
        startFrames = runStart(*core);
        for (int i = 0; i < 100; ++i) core->runFrame();  // loaded and running
        drain(*core);
    }
    // The sprite's top-left corner in frame pixels: its red rows.
    std::pair<int, int> sprite() const {
        const uint32_t* f = core->framebuffer();
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 768; ++x)
                if (f[y * 768 + x] == 0xFFFF0000u || f[y * 768 + x] == 0xFFFF8800u) return {x, y};
        return {-1, -1};
    }
};
}  // namespace

TEST(ArchimedesCore, DemoStartsByItselfAndPlays) {
    Demo demo;
    ArchimedesCore& core = *demo.core;
    savePNG(core, "demo-running");
    // Typed, found its icon, steered, clicked, at four emulated frames a host frame.
    EXPECT_EQ(ArchimedesCore::startSpeed(), 4);
    EXPECT_LT(demo.startFrames, 300);
    EXPECT_EQ(core.framesSincePower(), 4 * demo.startFrames + 100);
    EXPECT_GT(core.autoStart().moves, 0);
    EXPECT_EQ(frameHash(core), 0x6E425BFDu);
    const auto at = demo.sprite();
    ASSERT_GE(at.first, 0);

    // The mouse moves the sprite right and up, the pad's Right and Down move it back.
    core.mouseMoved(40, -20);
    for (int i = 0; i < 10; ++i) core.runFrame();
    auto moved = demo.sprite();
    EXPECT_EQ(moved.first, at.first + 40);
    EXPECT_EQ(moved.second, at.second - 40);  // two picture rows a line
    core.setInput(0, 1u << 1);  // Down
    for (int i = 0; i < 20; ++i) core.runFrame();
    core.setInput(0, 0);
    for (int i = 0; i < 5; ++i) core.runFrame();
    EXPECT_GT(demo.sprite().second, moved.second + 40);
    EXPECT_EQ(demo.sprite().first, moved.first);

    // The tune: the melody (440 Hz at first) on the left, the 220 Hz bass on the right.
    drain(core);
    std::vector<int16_t> sound;
    for (int i = 0; i < 50; ++i) {
        core.runFrame();
        auto s = drain(core);
        sound.insert(sound.end(), s.begin(), s.end());
    }
    ASSERT_GT(sound.size(), 2u * 40000);
    const double left220 = power(sound, 0, 220), right220 = power(sound, 1, 220);
    EXPECT_GT(right220, 20 * left220);
    const double melodyLeft = std::max({power(sound, 0, 440), power(sound, 0, 493.9), power(sound, 0, 554.4),
                                        power(sound, 0, 587.3)});
    EXPECT_GT(melodyLeft, 20 * power(sound, 1, 440));
    EXPECT_GT(melodyLeft, 20 * power(sound, 0, 300));
}

TEST(ArchimedesCore, StatesReplayAndAreTiedToTheDisc) {
    Demo demo;
    ArchimedesCore& core = *demo.core;
    auto a = *core.saveState();
    auto run = [&] {
        std::vector<int16_t> all;
        for (int i = 0; i < 300; ++i) {
            if (i == 50) core.mouseMoved(12, 7);
            core.runFrame();
            auto s = drain(core);
            all.insert(all.end(), s.begin(), s.end());
        }
        return std::make_pair(frameHash(core), Checksums::crc32(std::span<const uint8_t>(
                                                   reinterpret_cast<const uint8_t*>(all.data()), all.size() * 2)));
    };
    auto h = run();
    ASSERT_TRUE(core.loadState(a));
    EXPECT_EQ(core.autoStart().stage, ArchimedesAutoStart::Stage::done);
    EXPECT_EQ(run(), h);

    // Another disc's state is refused and changes nothing.
    auto other = std::make_unique<ArchimedesCore>(std::vector<uint8_t>(819200, 0), "blank.adf", standIn());
    auto foreign = *other->saveState();
    auto before = *core.saveState();
    EXPECT_FALSE(core.loadState(foreign));
    EXPECT_EQ(*core.saveState(), before);
    // So are truncated states and damaged counters.
    EXPECT_FALSE(core.loadState(std::vector<uint8_t>(a.begin(), a.begin() + static_cast<long>(a.size() / 2))));
    EXPECT_EQ(*core.saveState(), before);
}

// The comparison a refused load is checked with: any byte changed, a byte short or over,
// or the machine moved on, and it no longer matches.
TEST(ArchimedesCore, StateEqualsIsTheWholeSaveByteForByte) {
    Demo demo;
    ArchimedesCore& core = *demo.core;
    const auto good = *core.saveState();
    EXPECT_EQ(vantile::testing::stateEqualsFaults(
                  core, good, {size_t(20), size_t(1000000), good.size() - 819300, good.size() - 100, good.size() - 1}),
              "");
    core.runFrame();
    EXPECT_FALSE(core.stateEquals(good));
    EXPECT_TRUE(core.stateEquals(*core.saveState()));
}

// The machine's own fields are checked before the load takes its snapshot: each bad one
// is refused and changes nothing, and a good value in the same place still loads.
TEST(ArchimedesCore, StatesWithBadMachineFieldsAreRefusedUnchanged) {
    Demo demo;
    ArchimedesCore& core = *demo.core;
    const auto good = *core.saveState();
    // Header (tag block and version), CRC, processor, RAM; then the memory controller.
    const size_t memc = 4 + 10 + 4 + 4 + 167 + ArchimedesMachine::memorySize;
    const size_t pages = memc + 4 + 4, levels = pages + 8192 * 4 + 4, owners = levels + 8192 + 4;
    const size_t pointers = owners + 128 * 4 + 1, counters = pointers + 10 * 8 + 2;
    const size_t fifo = counters + 8 * 8, floats = fifo + 4 + 16 + 2 * 8;
    auto patched = [&](size_t at, uint64_t value, size_t width) {
        auto s = good;
        for (size_t i = 0; i < width; ++i) s[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return s;
    };
    struct Case {
        const char* what;
        size_t at;
        uint64_t value;
        size_t width;
        bool loads;
    };
    const Case cases[] = {
        {"control bit outside the register", memc, 0x3FFDu, 4, false},
        {"page past the memory", pages + 5 * 4, ArchimedesMachine::memorySize, 4, false},
        {"page below unmapped", pages + 5 * 4, 0xFFFFFFFEu, 4, false},
        {"page unmapped", pages + 5 * 4, 0xFFFFFFFFu, 4, true},
        {"last page of the memory", pages + 5 * 4, ArchimedesMachine::memorySize - 0x8000, 4, true},
        {"page count", pages - 4, 8191, 4, false},
        {"protection level", levels + 3, 4, 1, false},
        {"owner past the pages", owners + 7 * 4, 8192, 4, false},
        {"video pointer", pointers + 3 * 8, 0x80001, 8, false},
        {"line length", counters + 4 * 8, 100, 8, false},
        {"field", counters + 5 * 8, 2, 8, false},
        {"sound FIFO length", fifo, 15, 4, false},
        {"sound slot level", floats + 4, 0x7FC00000u, 4, false},  // NaN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(core.loadState(good));
        EXPECT_EQ(core.loadState(patched(c.at, c.value, c.width)), c.loads);
        if (!c.loads) EXPECT_EQ(*core.saveState(), good);
    }
}

// The fuzz program's load over a state the machine holds (its memories copied only where
// the state changed, once it passed) ends as a whole load of the same state does, and a
// state refused after the machine's fields were read leaves the machine as it was.
TEST(ArchimedesCore, LoadOverTheHeldMemoriesIsTheWholeLoad) {
    Demo demo;
    ArchimedesCore& core = *demo.core;
    const auto good = *core.saveState();
    const size_t ramAt = 4 + 10 + 4 + 4 + 167, memc = ramAt + ArchimedesMachine::memorySize;
    const size_t pages = memc + 4 + 4, discAt = good.size() - 8 - ADFSDisc::size;
    struct Case {
        const char* what;
        size_t at;           // the byte changed (flipped), its neighbours the range given as changed
        size_t keep;         // the state's length kept
        bool loads;
    };
    const Case cases[] = {
        {"a page unmapped", pages + 5 * 4 + 3, good.size(), true},
        {"a RAM byte", ramAt + 0x1234, good.size(), true},
        {"a disc byte", discAt + 700, good.size(), true},
        {"the disc cut short", pages + 5 * 4 + 3, discAt + 100, false},
        {"no frame count", discAt + 700, good.size() - 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto edited = good;
        edited[c.at] ^= 0xFF;
        if (c.at == pages + 5 * 4 + 3) edited[c.at - 3] = edited[c.at - 2] = edited[c.at - 1] = edited[c.at] = 0xFF;
        edited.resize(c.keep);
        ASSERT_TRUE(core.loadState(edited) == c.loads);
        const auto whole = c.loads ? *core.saveState() : good;
        ASSERT_TRUE(core.loadState(good));
        EXPECT_EQ(core.loadStateOver(edited, c.at - 3, c.at + 1, false), c.loads);
        EXPECT_TRUE(core.stateEquals(whole));
        // Back, with no snapshot: only the changed bytes of the memories copied.
        ASSERT_TRUE(core.loadStateOver(good, c.at - 3, c.at + 1, true));
        EXPECT_TRUE(core.stateEquals(good));
    }
    // After a frame every memory may differ: all of them given as changed.
    core.runFrame();
    EXPECT_FALSE(core.stateEquals(good));
    ASSERT_TRUE(core.loadStateOver(good, 0, good.size(), true));
    EXPECT_TRUE(core.stateEquals(good));
}

TEST(ArchimedesCore, WrittenDiscIsTheBatterySave) {
    auto image = makeADFSImage({{"!Demo", true, {}, {{"!RunImage", false, readFile(VANTILE_ARC_PROGRAM), {}}}}});
    ArchimedesCore core(image, "game.adf", standIn());
    EXPECT_FALSE(core.batteryRAM());
    for (int i = 0; i < 30; ++i) core.runFrame();  // the root has been read
    // A write sector command to track 0, sector 3, through the controller's registers.
    auto& m = core.machine();
    m.fdc.write(3, 0x5A);
    m.fdc.write(2, 3);
    m.fdc.write(0, 0xA8);
    for (int i = 0; i < 20 && !m.fdc.intrq; ++i) core.runFrame();
    auto save = core.batteryRAM();
    ASSERT_TRUE(save);
    ASSERT_EQ(save->size(), 819200u);
    EXPECT_EQ((*save)[3 * 1024 + 100], 0x5A);

    ArchimedesCore again(image, "game.adf", standIn());
    again.setBatteryRAM(save);
    EXPECT_EQ(again.batteryRAM(), save);
    ArchimedesCore third(image, "game.adf", standIn());
    third.setBatteryRAM(std::vector<uint8_t>(819199, 0x77));
    EXPECT_FALSE(third.batteryRAM());
    EXPECT_EQ(third.disc().data, image);
}

TEST(ArchimedesCore, BootAndBlankDiscsStartAsPlanned) {
    // !Boot wins over an application, and is run: here it holds the demo.
    auto demo = readFile(VANTILE_ARC_PROGRAM);
    auto image = makeADFSImage({{"!Alpha", true, {}, {{"!RunImage", false, {0xFE, 0xFF, 0xFF, 0xEA}, {}}}},
                                {"!Boot", true, {}, {{"!RunImage", false, demo, {}}}}});
    ArchimedesCore boot(image, "alpha.adf", standIn());
    EXPECT_EQ(boot.typed(), ArchimedesStart::keys(ArchimedesStart::fromUTF8(
                                "\u0F12Filer_OpenDir adfs::0.$\rFiler_Run adfs::0.$.!Boot\r\r")));
    runStart(boot);
    for (int i = 0; i < 100; ++i) boot.runFrame();
    EXPECT_EQ(boot.framebuffer()[300 * 768 + 100], 0xFF004499u);  // the demo's background

    // A blank disc only opens the root window, and no icon ever comes.
    ArchimedesCore blank(std::vector<uint8_t>(819200, 0), "blank.adf", standIn());
    for (int i = 0; i < 200; ++i) blank.runFrame();
    EXPECT_EQ(blank.autoStart().stage, ArchimedesAutoStart::Stage::waitingForIcon);
    EXPECT_EQ(blank.autoStart().moves, 0);
}

// A refused state changes nothing, the automatic start included: it goes on running,
// whether the state was refused at once (another disc) or half way (a disc of the wrong
// size, after the machine's part was read).
TEST(ArchimedesCore, RefusedStatesLeaveTheAutomaticStartRunning) {
    ArchimedesCore core(readFile(VANTILE_ARC_DEMO), "vantile-demo.adf", standIn());
    core.runFrame();
    ASSERT_NE(core.autoStart().stage, ArchimedesAutoStart::Stage::done);
    const auto stage = core.autoStart().stage;
    auto good = *core.saveState();
    ArchimedesCore other(std::vector<uint8_t>(819200, 0), "blank.adf", standIn());
    auto shortDisc = good;
    const size_t count = good.size() - 8 - ADFSDisc::size - 4;  // the disc array's u32 count
    shortDisc[count] = 0xFF;                                     // 819,455 bytes: more than the state holds
    for (const auto& bad : {*other.saveState(), shortDisc}) {
        EXPECT_FALSE(core.loadState(bad));
        EXPECT_EQ(core.autoStart().stage, stage);
        EXPECT_EQ(*core.saveState(), good);
    }
    EXPECT_TRUE(core.loadState(good));
    EXPECT_EQ(core.autoStart().stage, ArchimedesAutoStart::Stage::done);
}

// The pad holds its keys through the controller, releasing only the buttons let go; the
// host's right button is the middle (Menu) button.
TEST(ArchimedesCore, PadKeysAndHostButtonsReachTheController) {
    ArchimedesCore core(std::vector<uint8_t>(819200, 0), "blank.adf", standIn());
    const auto& held = core.machine().keyboard.down;
    core.setInput(1, 0x10);  // another port: ignored
    EXPECT_TRUE(held.empty());
    core.setInput(0, (1u << 4) | (1u << 7));
    EXPECT_EQ(held, (std::set<uint8_t>{0x5F, 0x70}));
    core.setInput(0, 1u << 4);
    EXPECT_EQ(held, (std::set<uint8_t>{0x5F}));
    core.setInput(0, 0);
    core.mouseButtons(false, true);
    EXPECT_EQ(held, (std::set<uint8_t>{0x71}));
    core.mouseButtons(true, false);
    EXPECT_EQ(held, (std::set<uint8_t>{0x70}));
}
