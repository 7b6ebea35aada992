/*
 * Runs whole GBCore objects on small generated cartridge images and checks model choice, input,
 * video and sound output, the achievement address map, save states, bus conflicts during OAM DMA
 * and register read-backs. A test builds an image with makeROM, advances the core by frames or the
 * machine by single bus cycles, then looks straight into machine() and cartridge(). The save-state
 * tests take a state as bytes, cut or patch it at known offsets and load it back, so they depend
 * on the order in which the state is written. GameBoySettings is shared by the whole process, so
 * tests that change it hold a SettingsScope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "emukit/EmulatorError.hpp"
#include "emukit/SystemSettings.hpp"
#include "systems/gameboy/GBSuperGameBoy.hpp"
#include "systems/gameboy/GBCore.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::busyProgram;
using testing::makeROM;
using testing::ROMSpec;
using testing::runAndHash;

// The member initialisers copy the global settings when the scope is created and the destructor
// puts them back, also when an ASSERT leaves the test early. Declare it before the first change to
// a setting, or it saves the changed value.
struct SettingsScope {
    bool sgb = GameBoySettings::superGameBoy, colour = GameBoySettings::superGameBoyForColour;
    ~SettingsScope() {
        GameBoySettings::superGameBoy = sgb;
        GameBoySettings::superGameBoyForColour = colour;
    }
};

// Cartridge flag 0xC0 gives the colour model even when the system asked for is the monochrome one,
// while 0x80 follows the system. The Super Game Boy needs flag 3, licensee 0x33 and superGameBoy
// on; for a colour system it also needs superGameBoyForColour and a cartridge without colour
// support.
TEST(GBCore, ChoosesTheModel) {
    SettingsScope scope;
    struct Case {
        uint8_t cgb, sgb, licensee;
        BuiltInSystem system;
        bool sgbOn, sgbColourOn;
        GBModel model;
        bool colourMode;
    } cases[] = {
        {0x80, 0, 0, BuiltInSystem::gameboy, false, false, GBModel::dmg, false},
        {0x80, 0, 0, BuiltInSystem::gameboycolor, false, false, GBModel::cgb, true},
        {0xC0, 3, 0x33, BuiltInSystem::gameboy, true, true, GBModel::cgb, true},
        {0x00, 3, 0x33, BuiltInSystem::gameboy, true, false, GBModel::sgb, false},
        {0x00, 3, 0x33, BuiltInSystem::gameboy, false, false, GBModel::dmg, false},
        {0x00, 3, 0x33, BuiltInSystem::gameboycolor, true, false, GBModel::cgb, false},
        {0x00, 3, 0x33, BuiltInSystem::gameboycolor, true, true, GBModel::sgb, false},
        {0x80, 3, 0x01, BuiltInSystem::gameboy, true, true, GBModel::dmg, false},
        {0x00, 3, 0x01, BuiltInSystem::gameboycolor, true, true, GBModel::cgb, false},
    };
    for (const auto& c : cases) {
        // Both settings are written for each row before its core is built, because the constructor
        // picks the model and a row must not inherit the previous one's settings.
        GameBoySettings::superGameBoy = c.sgbOn;
        GameBoySettings::superGameBoyForColour = c.sgbColourOn;
        GBCore core(makeROM({.cgbFlag = c.cgb, .sgbFlag = c.sgb, .licensee = c.licensee}), "g.gb", c.system);
        SCOPED_TRACE(std::to_string(c.cgb) + " " + std::string(rawValue(c.system)));
        EXPECT_EQ(core.model(), c.model);
        // The model and colour mode are separate: a cartridge with flag 0x00 on the colour system
        // gives model cgb with cgbMode false.
        EXPECT_EQ(core.machine().cgbMode, c.colourMode);
        EXPECT_EQ(core.isSuperGameBoy(), c.model == GBModel::sgb);
        // The Super Game Boy picture includes its border, hence 256 pixels across instead of the
        // 160 of the handheld screen.
        EXPECT_EQ(core.videoWidth(), c.model == GBModel::sgb ? 256 : 160);
        // The Super Game Boy shares number 4 with the monochrome model; the number follows the
        // model, so a monochrome cartridge on the colour model still gets 6.
        EXPECT_EQ(core.achievementConsoleID(), c.model == GBModel::cgb ? 6 : 4);
    }
}

TEST(GBCore, TitleFromHeaderOrFileName) {
    EXPECT_EQ(GBCore(makeROM({.title = "HELLO"}), "x.gb", BuiltInSystem::gameboy).title(), "HELLO");
    // A title of spaces counts as empty, and the file name without its extension takes its place.
    EXPECT_EQ(GBCore(makeROM({.title = "   "}), "My Game.gbc", BuiltInSystem::gameboy).title(), "My Game");
}

TEST(GBCore, DisplayOffStillEndsEveryFrame) {
    // LCDC = 0, then spin.
    GBCore core(makeROM({.program = {0xAF, 0xE0, 0x40, 0x18, 0xFE}}), "off.gb", BuiltInSystem::gameboy);
    // The display is still on when the program starts, so the first frame is left unchecked; the
    // loop looks at frames that begin with it already off.
    core.runFrame();
    for (int i = 0; i < 5; ++i) {
        core.runFrame();
        EXPECT_TRUE(core.machine().frameReady);
        // The count of units starts again from zero exactly at the frame's end, so nothing is
        // carried into the next frame even without a display to mark it.
        EXPECT_EQ(core.machine().frameUnits, 0);
    }
    int16_t sound[4096 * 2];
    // The buffer holds two 16-bit values per sound frame, left and right. The bound lies below one
    // video frame's worth, so it shows that sound keeps coming but not how much.
    EXPECT_GT(core.readAudio(sound, 4096), 700);  // about 804 frames of sound per frame
}

TEST(GBCore, AStoppedMonochromeDisplayHandsOffABlankFrameEveryFrameWithItsSound) {
    // Sound on with a tone, then STOP with no button held: the display stands still, yet a
    // blank frame comes every 70,224 dots, each with its sound.
    GBCore core(makeROM({.program = {0x3E, 0x80, 0xE0, 0x26, 0x3E, 0xF0, 0xE0, 0x12, 0x3E, 0x87, 0xE0, 0x14,
                                          0x10, 0x00, 0x18, 0xFE}}),
                     "stop.gb", BuiltInSystem::gameboy);
    int16_t sound[8192 * 2];
    core.runFrame();
    // Empties the queue so that the count below covers just the three frames that follow.
    while (core.readAudio(sound, 8192) > 0) {
    }
    // Clears the picture to a value other than white, so the final pixel count cannot pass on what
    // an earlier frame left there.
    core.machine().screen.fill(0);
    int64_t samples = 0;
    for (int i = 0; i < 3; ++i) {
        core.runFrame();
        EXPECT_TRUE(core.machine().cpu.stopped);
        int n;
        while ((n = core.readAudio(sound, 8192)) > 0) samples += n;
    }
    // 140,448 units a frame: 803.65 samples at 48 kHz.
    EXPECT_GE(samples, 2410 - 1);
    // Three frames make 3 x 803.65 = 2410.95 samples. The fraction carried in decides between 2410
    // and 2411, and one more is allowed on either side.
    EXPECT_LE(samples, 2411 + 1);
    const uint32_t* p = core.framebuffer();
    EXPECT_EQ(std::count(p, p + 160 * 144, 0xFFFFFFFFu), 160 * 144);
}

TEST(GBCore, InputMapsToTheJoypadLines) {
    SettingsScope scope;
    GBCore core(makeROM({}), "g.gb", BuiltInSystem::gameboy);
    core.setInput(0, 0x1 | 0x8 | 0x10 | 0x100);  // up, right, A, and a bit past the pad
    // The pad's bits are reordered for the joypad lines: up 0x1 becomes 0x04, right 0x8 becomes
    // 0x01, A stays 0x10, and 0x100 has no line and is dropped.
    EXPECT_EQ(core.machine().keys, 0x04 | 0x01 | 0x10);
    core.setInput(0, 0x4 | 0x8);  // left and right together are both kept
    EXPECT_EQ(core.machine().keys, 0x03);
    // On a plain core, players other than the first have no effect, so the keys from the last call
    // for player 0 stay as they were.
    core.setInput(1, 0xFF);
    core.setInput(5, 0xFF);
    EXPECT_EQ(core.machine().keys, 0x03);

    GameBoySettings::superGameBoy = true;
    GBCore sgb(makeROM({.sgbFlag = 3, .licensee = 0x33}), "g.gb", BuiltInSystem::gameboy);
    // Players after the first are stored one place lower in otherKeys, so player 2 lands in entry
    // 1. Player 4 lies past the four pads and must not spill into the first player's keys.
    sgb.setInput(2, 0x10);
    EXPECT_EQ(sgb.machine().sgb->otherKeys[1], 0x10);
    sgb.setInput(4, 0x10);
    EXPECT_EQ(sgb.machine().keys, 0);
}

// The map follows no bank register: banked memory sits at fixed addresses above 0xFFFF. Work RAM
// from bank 2 up starts at 0x10000, so 0x10005 is wram[0x2005]. Cartridge RAM after its first 8
// KiB starts at 0x16000, so 0x16001 is ram[0x2001], and 32 KiB of it end at 0x1BFFF.
TEST(GBCore, AchievementMemoryMap) {
    GBCore core(makeROM({.size = 65536, .type = 0x03, .ramCode = 3, .cgbFlag = 0x80}), "g.gb",
                     BuiltInSystem::gameboycolor);
    auto& m = core.machine();
    m.wram[0x0005] = 1;
    m.wram[0x2005] = 2;  // bank 2
    m.hram[0x10] = 3;
    core.cartridge().ram[0x2001] = 4;  // second 8 KiB bank
    EXPECT_EQ(core.achievementByte(0xC005), 1);
    EXPECT_EQ(core.achievementByte(0x10005), 2);
    EXPECT_EQ(core.achievementByte(0xFF90), 3);
    EXPECT_EQ(core.achievementByte(0x16001), 4);
    EXPECT_EQ(core.achievementByte(0x4000), 1);
    EXPECT_FALSE(core.achievementByte(0xFF40));
    EXPECT_FALSE(core.achievementByte(0x1C000));  // past 32 KiB of cartridge RAM
    EXPECT_FALSE(core.achievementByte(0x34000));
    GBCore mono(makeROM({}), "g.gb", BuiltInSystem::gameboy);
    // The monochrome model has no work RAM beyond bank 1, and this cartridge has no RAM, so both
    // addresses give nothing.
    EXPECT_FALSE(mono.achievementByte(0x10005));
    EXPECT_FALSE(mono.achievementByte(0xA000));
}

// --- save states ---

class StateRoundTrip : public ::testing::TestWithParam<GBModel> {};

// The 60 frames after the save are hashed twice, once running on and once after loading. The
// hashes agree only if the state carries whatever affects the output, so a new machine field that
// does so must be saved too.
TEST_P(StateRoundTrip, LoadReplaysTheSameFrames) {
    GBCore core(makeROM({.sgbFlag = 3, .licensee = 0x33, .program = busyProgram()}), "busy.gb",
                     GetParam() == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
                     GetParam());
    runAndHash(core, 30);
    auto a = core.saveState();
    ASSERT_TRUE(a);
    uint32_t h = runAndHash(core, 60);
    ASSERT_TRUE(core.loadState(*a));
    EXPECT_EQ(runAndHash(core, 60), h);
}

INSTANTIATE_TEST_SUITE_P(Models, StateRoundTrip,
                         ::testing::Values(GBModel::dmg, GBModel::cgb, GBModel::sgb));

// Goes through memcpy because the offsets, such as 39, are not aligned for a 64-bit read. There is
// no bounds check: the caller must leave eight bytes after the offset.
int64_t readInt(const std::vector<uint8_t>& s, size_t at) {
    int64_t v;
    std::memcpy(&v, &s[at], 8);
    return v;
}
// Overwrites eight bytes whatever the field's width, so fields of one or four bytes are patched
// directly instead.
void writeInt(std::vector<uint8_t>& s, size_t at, int64_t v) { std::memcpy(&s[at], &v, 8); }

// Offsets of some machine fields in the state (the layout is fixed by the writing order).
constexpr size_t pendingAt = 39, dividerDelayAt = 49739, dmaIndexAt = 49756, hdmaStepsAt = 49788, switchCountdownAt = 49803,
                 switchFreezeAt = 49811, switchHaltAt = 49819, phaseAt = 49964, lineAt = 49996, modeAt = 50004,
                 windowTileXAt = 50019, positionAt = 50025, lcdXAt = 50026, fetcherStateAt = 50093,
                 visibleEntriesAt = 50129, visibleObjectsAt = 50159, origVisibleObjectsAt = 50167,
                 frameRepeatAt = 50292, frameUnitsAt = 50301;
// The sound unit's block follows the machine's; its first square channel's timer sits
// this far into it.
constexpr size_t square1TimerInSound = 86;

// Takes a good state, makes many copies with one thing wrong in each, and tries them on a core
// that has since moved on. A load must check the state before it changes anything: after a refusal
// the core has to save exactly the bytes it saved before.
TEST(GBCore, RefusedLoadsLeaveTheMachineAsItWas) {
    SettingsScope scope;
    GameBoySettings::superGameBoy = true;
    auto rom = makeROM({.sgbFlag = 3, .licensee = 0x33, .program = busyProgram()});
    GBCore core(rom, "busy.gb", BuiltInSystem::gameboy, GBModel::dmg);
    runAndHash(core, 10);
    auto good = *core.saveState();
    // These checks compare fixed offsets with the live fields first. If the saved layout changes,
    // the test stops here instead of patching some other field and seeing a refusal for the wrong
    // reason.
    ASSERT_EQ(readInt(good, lineAt), core.machine().line);
    ASSERT_EQ(readInt(good, phaseAt), core.machine().phase);
    ASSERT_EQ(readInt(good, frameUnitsAt), core.machine().frameUnits);
    ASSERT_EQ(readInt(good, hdmaStepsAt), core.machine().hdmaStepsLeft);
    ASSERT_EQ(readInt(good, switchHaltAt), core.machine().speedSwitchHaltCountdown);
    ASSERT_EQ(readInt(good, fetcherStateAt), core.machine().fetcherState);
    ASSERT_EQ(readInt(good, frameRepeatAt), core.machine().frameRepeatUnits);
    ASSERT_EQ(readInt(good, lcdXAt), core.machine().lcdX);
    ASSERT_EQ(readInt(good, visibleObjectsAt), core.machine().nVisibleObjs);
    ASSERT_EQ(readInt(good, origVisibleObjectsAt), core.machine().origNVisibleObjs);
    ASSERT_EQ(good[windowTileXAt], core.machine().windowTileX);
    ASSERT_EQ(good[positionAt], core.machine().positionInLine);
    ASSERT_EQ(readInt(good, switchCountdownAt), core.machine().speedSwitchCountdown);
    StateWriter machineOnly;
    core.machine().save(machineOnly);
    // A 20-byte header precedes the machine block. Saving the machine alone gives that block's
    // length, so the sound offsets move along when it grows, unlike the constants above.
    const size_t soundBlockAt = 20 + machineOnly.data.size();
    const size_t square1TimerAt = soundBlockAt + square1TimerInSound;
    uint32_t soundFlags = 0;
    std::memcpy(&soundFlags, &good[soundBlockAt + 75], 4);
    ASSERT_EQ(soundFlags, 4u);  // the count before the four channel flags
    // Three more frames make the running core differ from the good state, so a refused load that
    // had already copied something in would show up.
    runAndHash(core, 3);
    auto before = *core.saveState();

    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    {
        // The program is the same and only the title differs, so the refusal must come from
        // telling the cartridges apart.
        auto other = makeROM({.title = "OTHER", .program = busyProgram()});
        GBCore o(other, "o.gb", BuiltInSystem::gameboy, GBModel::dmg);
        bad.push_back({"other game", *o.saveState()});
        // Here the cartridge is the same and the model differs, which leaves the colour family as
        // the reason to refuse.
        GBCore c(rom, "busy.gb", BuiltInSystem::gameboycolor, GBModel::cgb);
        bad.push_back({"other colour family", *c.saveState()});
    }
    // One byte too few and, below, one too many: a load must use up the state exactly.
    bad.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    auto longer = good;
    longer.push_back(0);
    bad.push_back({"overlong", longer});
    {
        // A plain core accepts an intact Super Game Boy state, as a later test shows, so the
        // refusal here is due to the damaged and shortened block. It must be checked even by a
        // core that has no use for it.
        GBCore s(rom, "busy.gb", BuiltInSystem::gameboy, GBModel::sgb);
        auto withBlock = *s.saveState();
        auto broken = withBlock;
        broken[broken.size() - 23040 - 5] = 0x7F;  // a byte of the has-border/animation tail
        broken.resize(broken.size() - 100);
        bad.push_back({"bad Super Game Boy block", broken});
    }
    // Starts from a fresh copy of the good state, so that one field alone is out of range. The
    // value is signed because some fields are tested with -1.
    auto patched = [&](const char* what, size_t at, int64_t v) {
        auto s = good;
        writeInt(s, at, v);
        bad.push_back({what, s});
    };
    patched("pendingCycles", pendingAt, 1 << 30);
    // Lines run from 0 to 153, so 154 is the first value out of range. Several patches below sit
    // on the edge in the same way.
    patched("line", lineAt, 154);
    patched("dividerDelay", dividerDelayAt, 5);
    patched("speed switch countdown", switchCountdownAt, 7);
    patched("speed switch freeze", switchFreezeAt, -1);
    patched("phase", phaseAt, 9);
    patched("mode", modeAt, -1);
    // The register's seven bits hold the number of blocks less one, so 0x7F + 1 = 128 is the most
    // that can be left.
    patched("hdmaStepsLeft", hdmaStepsAt, 129);
    patched("speedSwitchHaltCountdown", switchHaltAt, 0x20009);
    patched("fetcherState", fetcherStateAt, 7);
    patched("frameRepeatUnits", frameRepeatAt, -1);
    patched("lcdX", lcdXAt, 161);
    // This field is the eight bytes just before line: phaseAt + 24 is 49988 and line starts at
    // 49996. A line has 456 dots, numbered 0 to 455.
    patched("hblankStartDot", phaseAt + 24, 456);
    // The hardware shows at most ten objects on a line.
    patched("nVisibleObjs", visibleObjectsAt, 11);
    patched("origNVisibleObjs", origVisibleObjectsAt, 11);
    patched("dmaScanFrom", origVisibleObjectsAt + 10, 81);
    // The low 32 bits of this value are zero, so a load that narrowed the number before checking
    // it would take it for a valid 0.
    patched("dmaScanHalted", origVisibleObjectsAt + 26, int64_t{1} << 40);
    {
        auto s = good;
        // Object memory holds 40 objects, 0 to 39. These fields are patched as single bytes since
        // writeInt would run into their neighbours: eight bytes from windowTileX at 50019 reach
        // over positionInLine at 50025.
        s[visibleEntriesAt] = 40;  // the first visible-object entry
        bad.push_back({"visibleObjs entry", s});
        s = good;
        s[visibleEntriesAt - 1] = 1;  // tileSelGlitch, which only lasts inside an LCDC write
        bad.push_back({"tileSelGlitch", s});
        s = good;
        // A row of the tile map has 32 tiles, so the last valid column is 31.
        s[windowTileXAt] = 32;
        bad.push_back({"windowTileX", s});
        s = good;
        s[positionAt] = 200;
        bad.push_back({"positionInLine", s});
    }
    // An index of 160 is valid and means that the transfer has ended; 161 is the first bad one.
    patched("dmaIndex", dmaIndexAt, 161);
    patched("frameUnits", frameUnitsAt, 1ll << 40);
    {
        auto s = good;
        int32_t huge = 0x7FFFFFFF;
        std::memcpy(&s[square1TimerAt], &huge, 4);
        bad.push_back({"sound countdown", s});
        s = good;
        // The number of flags is stored ahead of them, and a wrong count would shift everything
        // read after it.
        uint32_t five = 5;
        std::memcpy(&s[soundBlockAt + 75], &five, 4);
        bad.push_back({"sound channel flag count", s});
    }
    // The sound unit's clock, sequencer skip, sweep calculation and trigger hold.
    patched("sound clock", soundBlockAt + 48, 1ll << 40);
    patched("skipDivEvent", soundBlockAt + 66, 3);
    patched("sweep calculation countdown", soundBlockAt + 128, 8);
    patched("channel 1 restart hold", soundBlockAt + 170, -1);
    // The sound block's first layout: no extension after its version (0), whose
    // conversion computes the squares' samples from their duty positions.
    auto firstLayout = good;
    // The version is an eight-byte number at 252, so the extension begins at 260 and its last byte
    // is at 410. Version 0 goes with the removal of those 151 bytes; changing just one of the two
    // would not give a valid state.
    writeInt(firstLayout, soundBlockAt + 252, 0);
    firstLayout.erase(firstLayout.begin() + static_cast<std::ptrdiff_t>(soundBlockAt + 260),
                      firstLayout.begin() + static_cast<std::ptrdiff_t>(soundBlockAt + 411));
    // Its extension's first version ended before the flag of which sweep calculation runs.
    auto extensionOne = good;
    // The conversion below removes one byte and lowers the version by one, which is right only
    // while the current version is 2. A new version must revisit both steps.
    ASSERT_EQ(readInt(extensionOne, soundBlockAt + 252), 2);
    writeInt(extensionOne, soundBlockAt + 252, 1);
    extensionOne.erase(extensionOne.begin() + static_cast<std::ptrdiff_t>(soundBlockAt + 410));
    {
        auto s = firstLayout;
        // Tried in the first layout because there the position feeds the conversion, which must
        // refuse a bad one before computing samples from it.
        s[soundBlockAt + 85] = 48;  // square 1's duty position
        bad.push_back({"duty position in the first sound layout", s});
    }
    {
        auto s = good;
        // A second is 8,388,608 units, so the subsecond stops at 8,388,607. The offset counts back
        // from the end, which suits a plain core's state; a Super Game Boy's ends with its own
        // block.
        writeInt(s, s.size() - 8, 8388608);  // clock subsecond
        bad.push_back({"rtcSubsecond", s});
        s = good;
        writeInt(s, s.size() - 39, 256);  // RAM bank register
        bad.push_back({"ramBank", s});
    }
    // The same core takes the whole list in turn. If one state were wrongly accepted, the
    // comparisons after it would fail too, so the first failure reported is the one to look into.
    for (const auto& [what, state] : bad) {
        EXPECT_FALSE(core.loadState(state)) << what;
        EXPECT_EQ(*core.saveState(), before) << what;
    }
    // The good states come last because loading them changes the core, which would spoil the
    // comparison with before.
    EXPECT_TRUE(core.loadState(firstLayout));
    EXPECT_TRUE(core.loadState(extensionOne));
    EXPECT_TRUE(core.loadState(good));
    auto held = good;
    // Pairs with the refused value 5 above: together they pin the limit at exactly 4.
    writeInt(held, dividerDelayAt, 4);  // the most a STOP leaves
    EXPECT_TRUE(core.loadState(held));
    EXPECT_EQ(core.machine().dividerDelay, 4);
}

TEST(GBCore, SuperGameBoyStateLoadsIntoAPlainCore) {
    auto rom = makeROM({.sgbFlag = 3, .licensee = 0x33, .program = busyProgram()});
    GBCore sgb(rom, "busy.gb", BuiltInSystem::gameboy, GBModel::sgb);
    runAndHash(sgb, 5);
    GBCore dmg(rom, "busy.gb", BuiltInSystem::gameboy, GBModel::dmg);
    // The plain core passes over the Super Game Boy block and takes the rest. In the other
    // direction the state has no such block, and its absence must not make the load fail.
    EXPECT_TRUE(dmg.loadState(*sgb.saveState()));
    auto plain = *dmg.saveState();
    EXPECT_TRUE(sgb.loadState(plain));  // keeps its unit as it was
}

// On the monochrome model, ROM, cartridge RAM and work RAM share a bus that the DMA occupies. A
// processor access there therefore meets the DMA's address or byte, not its own target.
TEST(GBCore, WritesDuringOAMDMAGoWhereTheDMAReadLast) {
    GBCore core(makeROM({.size = 65536, .type = 0x03, .ramCode = 2}), "dma.gb", BuiltInSystem::gameboy);
    GBMachine& m = core.machine();
    std::fill(m.wram.begin() + 0x100, m.wram.begin() + 0x200, 0x0F);
    m.cycleWrite(0xFF46, 0x40);  // from ROM 0x4000
    for (int i = 0; i < 4; ++i) m.idleCycle();
    // The DMA is reading at 0x40xx, so the value 1 reaches the mapper's register there while work
    // RAM at 0xC000 keeps its 0.
    m.cycleWrite(0xC000, 0x01);  // becomes a write to 0x40xx: the MBC1 high bank bits
    EXPECT_EQ(core.cartridge().bankHigh, 1);
    EXPECT_EQ(m.peek(0xC000), 0x00);
    // The transfer takes 160 cycles, so 200 are enough to finish it before the next one starts.
    for (int i = 0; i < 200; ++i) m.idleCycle();
    m.sync();
    EXPECT_EQ(m.dmaIndex, 160);

    m.cycleWrite(0xFF46, 0xC1);  // from work RAM 0xC100
    for (int i = 0; i < 3; ++i) m.idleCycle();
    EXPECT_EQ(m.cycleRead(0x0000), 0x0F);  // a ROM read sees the DMA's byte
    m.cycleWrite(0xA000, 0x0C);           // dropped, ANDed into the byte just copied
    m.sync();
    // The copied byte 0x0F AND the written 0x0C gives 0x0C. The entry before it still holds 0x0F,
    // so the write touched a single byte.
    EXPECT_EQ(m.oam[m.dmaIndex - 2], 0x0C);
    EXPECT_EQ(m.oam[m.dmaIndex - 3], 0x0F);
    EXPECT_EQ(core.achievementByte(0xA000), 0xFF);  // RAM untouched (and disabled)
}

// The Color has a separate bus for work RAM, so a DMA from ROM does not block it but does supply
// address bit 12. With that bit clear, 0xD123 reads offset 0x123 of bank 0, which is 0xB0,
// although bank 2 is selected.
TEST(GBCore, ColourDMAFromROMRedirectsWorkRAMByItsAddressBit12) {
    GBCore core(makeROM({.size = 65536, .type = 0x01, .cgbFlag = 0x80}), "dma.gb", BuiltInSystem::gameboycolor);
    GBMachine& m = core.machine();
    m.cycleWrite(0xFF70, 2);  // work RAM bank 2 at D000
    m.wram[0x0123] = 0xB0;    // bank 0
    m.wram[0x2123] = 0xB2;    // bank 2
    m.cycleWrite(0xFF46, 0x00);  // from ROM 0x0000: bit 12 clear
    for (int i = 0; i < 3; ++i) m.idleCycle();
    EXPECT_EQ(m.cycleRead(0xD123), 0xB0);
    // The DMA's source starts at 0x0000, so the byte it last read lies at its index less one.
    EXPECT_EQ(m.cycleRead(0x0200), m.peek(static_cast<uint16_t>(m.dmaIndex - 1)));  // ROM: the DMA's byte
    for (int i = 0; i < 200; ++i) m.idleCycle();
    m.sync();
    // With the transfer over, the selected bank counts again and the same address gives bank 2's
    // 0xB2.
    EXPECT_EQ(m.cycleRead(0xD123), 0xB2);  // DMA over
}

// Random programs drive the machine into odd corners; whatever state it reaches must
// pass its own load checks.
// States written before the display kept a data latch for each video RAM half (version
// 3), and before the object fetch kept its row bytes and the HDMA start and wake marks
// (version 2), load and play on the same; a version the core does not know is refused.
TEST(GBCore, OlderStateVersionsStillLoad) {
    GBCore core(makeROM({.program = busyProgram()}), "busy.gb", BuiltInSystem::gameboy, GBModel::dmg);
    runAndHash(core, 10);
    const auto now = *core.saveState();
    ASSERT_EQ(now[11], 4);  // after the tag's length and "GameBoy"
    StateWriter machineOnly;
    core.machine().save(machineOnly);
    const size_t machineEnd = 20 + machineOnly.data.size();
    // These two checks fix the order of the last seven bytes: two HDMA marks, two object row
    // bytes, three latches. Version 3 therefore lacks the final three and version 2 all seven.
    // Fields added to the block later would need new cuts here.
    ASSERT_EQ(core.machine().objectDataLow, now[machineEnd - 5]);
    ASSERT_EQ(core.machine().vramHalfLatch[3], now[machineEnd - 1]);
    // Each older layout lacks the trailing bytes of the machine block added since.
    auto older = [&](int version, size_t cut) {
        auto s = now;
        s[11] = static_cast<uint8_t>(version);
        s.erase(s.begin() + static_cast<std::ptrdiff_t>(machineEnd - cut), s.begin() + static_cast<std::ptrdiff_t>(machineEnd));
        return s;
    };
    const auto three = older(3, 3), two = older(2, 7);
    // The expected hash comes from running on before any load. Both older states must reproduce
    // it, so the values filled in for the missing fields may not change what this program shows.
    const uint32_t later = runAndHash(core, 20);
    ASSERT_TRUE(core.loadState(three));
    EXPECT_EQ(runAndHash(core, 20), later);
    ASSERT_TRUE(core.loadState(two));
    EXPECT_EQ(runAndHash(core, 20), later);
    auto unknown = now;
    unknown[11] = 5;
    EXPECT_FALSE(core.loadState(unknown));
}

TEST(GBCore, EveryStateTheMachineWritesLoadsBack) {
    // A fixed seed gives the same images and inputs on every run, so the number printed with a
    // failure is enough to repeat it.
    std::mt19937 rng(1234);
    const uint8_t types[] = {0x00, 0x01, 0x03, 0x05, 0x10, 0x13, 0x1B, 0xFF};
    for (int t = 0; t < 24; ++t) {
        std::vector<uint8_t> rom(65536);
        for (auto& b : rom) b = static_cast<uint8_t>(rng());
        // The rest of the header stays random. Eight types against three models over 24 rounds
        // pair each type with each model exactly once, since 8 and 3 have no common factor.
        rom[0x147] = types[t % 8];
        auto model = static_cast<GBModel>(t % 3);
        GBCore core(rom, "random.gb", model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
                         model);
        int16_t sound[8192 * 2];
        for (int f = 0; f < 8; ++f) {
            core.setInput(0, rng());
            core.runFrame();
            while (core.readAudio(sound, 8192) > 0) {
            }
        }
        auto state = *core.saveState();
        EXPECT_TRUE(core.loadState(state)) << t;
        // Saving again must give identical bytes, which also catches a field that loads without
        // complaint but is altered or lost on the way.
        EXPECT_EQ(*core.saveState(), state) << t;
    }
}

// Reset restarts the processor at 0x100, the cartridge's entry point, but leaves cartridge RAM
// alone, as it would hold the player's saved game. RAM code 2 stands for 8 KiB, hence the 8192
// bytes.
TEST(GBCore, ResetKeepsCartridgeMemory) {
    GBCore core(makeROM({.size = 65536, .type = 0x03, .ramCode = 2, .program = busyProgram()}), "g.gb",
                     BuiltInSystem::gameboy);
    core.cartridge().ram[7] = 0x77;
    core.runFrame();
    core.reset();
    EXPECT_EQ(core.cartridge().ram[7], 0x77);
    EXPECT_EQ(core.machine().cpu.pc, 0x100);
    ASSERT_TRUE(core.batteryRAM());
    EXPECT_EQ(core.batteryRAM()->size(), 8192u);
}


// Register read-backs that depend on the model: colour-only registers read 0xFF on the
// monochrome model, unused bits read as 1, SVBK 0 selects bank 1, and the start-up
// program's register cannot map it back.
TEST(GBCore, RegisterReadBacksByModel) {
    GBCore mono(makeROM({}), "m.gb", BuiltInSystem::gameboy);
    GBCore colour(makeROM({.cgbFlag = 0x80}), "c.gbc", BuiltInSystem::gameboycolor);
    // Unused bits are set on reading: 0x05 written to 0xFF07 comes back as 0x05 | 0xF8 = 0xFD, and
    // 0x01 in 0xFF0F as 0xE1. On the colour model 0xFF4D gives 0x7F because bit 7, the current
    // speed, is clear.
    struct Case {
        uint16_t address;
        uint8_t written, mono, colour;
    } cases[] = {
        {0xFF07, 0x05, 0xFD, 0xFD}, {0xFF0F, 0x01, 0xE1, 0xE1}, {0xFF4F, 0x01, 0xFF, 0xFF},
        {0xFF70, 0x00, 0xFF, 0xF8}, {0xFF4D, 0x01, 0xFF, 0x7F}, {0xFF50, 0x00, 0xFF, 0xFF},
        {0xFF03, 0x12, 0xFF, 0xFF}, {0xFF4C, 0x00, 0xFF, 0xFF}, {0xFF57, 0x12, 0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        mono.machine().cycleWrite(c.address, c.written);
        colour.machine().cycleWrite(c.address, c.written);
        EXPECT_EQ(mono.machine().cycleRead(c.address), c.mono) << std::hex << c.address;
        EXPECT_EQ(colour.machine().cycleRead(c.address), c.colour) << std::hex << c.address;
    }
    // The 0 written to 0xFF70 reads back as 0xF8, with its low bits still 0, yet the bank in use
    // is 1. The register value and the bank must be kept apart.
    EXPECT_EQ(colour.machine().wramBank, 1);
    colour.machine().cycleWrite(0xFF50, 0x01);
    EXPECT_FALSE(colour.machine().bootROMMapped);
    EXPECT_EQ(colour.machine().cycleRead(0xFF50), 0xFF);
}

}  // namespace
}  // namespace vantile::gb
