// Factory routing, cartridge checks, title and region, battery and achievement memory,
// save-state refusal of bad fields.

#include "CoreFixture.hpp"

#include "emukit/EmulatorError.hpp"
#include "systems/megadrive/factory/MegaDriveFactory.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace mdtest;

namespace {

CoreContext context(BuiltInSystem system) { return CoreContext{system, {}, {}}; }

std::string refusal(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system) {
    try {
        makeMegaDriveCore(rom, name, context(system));
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

}  // namespace

TEST(MegaDriveFactory, Routing) {
    auto rom = cartridge();
    putText(rom, 0x100, "SEGA");  // the console's name, which the 32X looks for in the header
    GameLocation::path.reset();  // discs open by path: without one they are refused
    const std::string cd = ": the disc image's file wasn't given.";
    // Without firmware a 32X cartridge asks for it.
    const std::string mars =
        "The 32X needs its three BIOS ROMs: the set 32x.zip, or 32X_G_BIOS.BIN, 32X_M_BIOS.BIN and 32X_S_BIOS.BIN. "
        "Choose the folder they are in in Settings \u25B8 BIOS.";
    const std::string disc32x =
        "Vantile's built-in 32X plays cartridges. For a Mega-CD 32X disc, choose another emulator for this game.";
    struct Case {
        const char* name;
        BuiltInSystem system;
        std::string expected;  // empty: a cartridge core
    } cases[] = {
        {"game.cue", BuiltInSystem::megadrive, "game.cue" + cd}, {"game.CHD", BuiltInSystem::megadrive, "game.CHD" + cd},
        {"game.iso", BuiltInSystem::megadrive, ""},   {"game.iso", BuiltInSystem::sega32x, disc32x},
        {"game.cue", BuiltInSystem::sega32x, disc32x}, {"game.md", BuiltInSystem::segacd, "game.md" + cd},
        {"game.32x", BuiltInSystem::megadrive, mars}, {"game.md", BuiltInSystem::sega32x, mars},
        {"game.bin", BuiltInSystem::megadrive, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(rom, c.name, c.system), c.expected);
    }
    auto marsRom = rom;
    putText(marsRom, 0x100, "SEGA 32X        ");
    EXPECT_EQ(refusal(marsRom, "game.md", BuiltInSystem::megadrive), mars);
    auto core = makeMegaDriveCore(rom, "game.md", context(BuiltInSystem::megadrive));
    EXPECT_EQ(core->system(), BuiltInSystem::megadrive);
    EXPECT_FALSE(MegaDriveCore::is32X(std::vector<uint8_t>(272, 'X')));
}

TEST(MegaDriveFactory, SizeLimits) {
    EXPECT_EQ(refusal(std::vector<uint8_t>(511, 0), "a.md", BuiltInSystem::megadrive),
              "a.md is too small to be a Mega Drive cartridge.");
    // A 32X file is checked before its firmware is looked for.
    EXPECT_EQ(refusal({}, "empty.32x", BuiltInSystem::megadrive), "empty.32x is too small to be a 32X cartridge.");
    EXPECT_EQ(refusal({}, "empty.bin", BuiltInSystem::sega32x), "empty.bin is too small to be a 32X cartridge.");
    EXPECT_EQ(refusal(std::vector<uint8_t>(512, 0), "a.md", BuiltInSystem::megadrive), "");
    auto big = cartridge({0x60FE}, 0xA00000);
    EXPECT_EQ(refusal(big, "a.md", BuiltInSystem::megadrive), "");
    big.push_back(0);
    EXPECT_EQ(refusal(big, "a.md", BuiltInSystem::megadrive),
              "a.md is larger than any Mega Drive board Vantile supports.");
    try {
        // A copier file (512-byte header and the 0xAA 0xBB marks) of one interleaved
        // 16 KiB block becomes a 16 KiB image.
        std::vector<uint8_t> smd(512 + 16384, 0);
        smd[8] = 0xAA;
        smd[9] = 0xBB;
        MegaDriveCore core(smd, "a.smd", BuiltInSystem::megadrive);
    } catch (const EmulatorError& e) {
        FAIL() << e.description();
    }
}

TEST(MegaDriveCoreTest, TitleAndRegion) {
    struct TitleCase {
        std::string overseas, domestic, expected;
    } titles[] = {
        {"SONIC  THE   HEDGEHOG", "", "Sonic The Hedgehog"},
        {"", "DOMESTIC NAME", "Domestic Name"},
        {"", "", "file.md"},
        {"BAD\xC3\xA9NAME", "", "file.md"},
        {"mIXED cAsE", "", "Mixed Case"},
        // Unicode white space and line breaks at the ends are trimmed too, not taken for
        // letters outside the header's character set.
        {"SONIC\xC2\xA0", "", "Sonic"},
        {"\xC2\x85GAME\xE2\x80\xA8\xC2\x85", "", "Game"},
    };
    for (const auto& t : titles) {
        auto rom = cartridge();
        putText(rom, 0x150, t.overseas);
        putText(rom, 0x120, t.domestic);
        EXPECT_EQ(MegaDriveCore::titleFrom(rom, "file.md"), t.expected);
    }
    using R = MegaDriveCore::Region;
    struct RegionCase {
        const char* name;
        const char* header;
        R expected;
    } regions[] = {
        {"Game (Japan, Europe).md", "", R::usa}, {"Game (Europe).md", "", R::europe},
        {"Game (USA).md", "J", R::usa},          {"Game (Japan).md", "E", R::japan},
        {"Game.md", "JUE", R::usa},              {"Game.md", "J", R::japan},
        {"Game.md", "8", R::europe},             {"Game.md", "E", R::usa},
        {"Game.md", "1", R::japan},              {"Game.md", "", R::usa},
        {"Game.md", "JE", R::japan},             {"Game (Korea).md", "", R::japan},
    };
    for (const auto& r : regions) EXPECT_EQ(MegaDriveCore::region(r.name, r.header), r.expected) << r.name << r.header;

    auto rom = cartridge();
    putText(rom, 0x1F0, "E");  // the hex digit 0xE: bit 2 set, so USA
    MegaDriveCore ntsc(rom, "game.md", BuiltInSystem::megadrive);
    EXPECT_NEAR(ntsc.frameRate(), 59.92274340431231, 1e-9);
    EXPECT_NEAR(ntsc.pixelAspectRatio(), 0.9142857142857143, 1e-12);
    MegaDriveCore europe(rom, "game (Europe).md", BuiltInSystem::megadrive);
    EXPECT_NEAR(europe.frameRate(), 49.7014591857706, 1e-9);
    EXPECT_TRUE(europe.machine().pal);
    EXPECT_EQ(europe.machine().read8(0xA10001), 0xE0);
}

TEST(MegaDriveCoreTest, BatteryAndAchievementWindow) {
    auto rom = cartridge();
    putText(rom, 0x1B0, "RA");
    rom[0x1B2] = 0xF8;
    const uint8_t window[8] = {0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x3F, 0xFF};  // 0x200001 - 0x203FFF
    std::copy(window, window + 8, rom.begin() + 0x1B4);
    MegaDriveCore core(rom, "game.md", BuiltInSystem::megadrive);
    auto battery = core.batteryRAM();
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->size(), 0x4000u);
    core.setBatteryRAM(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ((*core.batteryRAM())[2], 3);
    EXPECT_EQ((*core.batteryRAM())[3], 0xFF);
    core.setBatteryRAM(std::vector<uint8_t>(0x5000, 7));  // longer than the memory: its first part
    EXPECT_EQ(core.batteryRAM()->size(), 0x4000u);
    EXPECT_EQ((*core.batteryRAM())[0x3FFF], 7);
    core.setBatteryRAM(std::vector<uint8_t>{});
    core.setBatteryRAM(std::nullopt);
    EXPECT_EQ((*core.batteryRAM())[0], 7);

    core.machine().ram[0x1234] = 0xAB;
    EXPECT_EQ(core.achievementByte(0x1235), 0xAB);
    EXPECT_EQ(core.achievementByte(0x10000 + 0x3FFF), 7);
    EXPECT_EQ(core.achievementByte(0x10000 + 0x4000), std::nullopt);
    EXPECT_EQ(core.achievementByte(0x20000), std::nullopt);
    EXPECT_EQ(core.achievementConsoleID(), 1);

    MegaDriveCore plain(cartridge(), "game.md", BuiltInSystem::megadrive);
    EXPECT_FALSE(plain.batteryRAM());
    EXPECT_EQ(plain.achievementByte(0x10000), std::nullopt);
}

// A picture hash (FNV-1a over the shown picture).
uint64_t pictureHash(const MegaDriveCore& core) {
    uint64_t h = 1469598103934665603ull;
    const uint32_t* p = core.framebuffer();
    for (size_t i = 0; i < size_t(core.videoWidth()) * size_t(core.videoHeight()); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::vector<int16_t> drainAudio(MegaDriveCore& core) {
    std::vector<int16_t> all, block(4096);
    int n;
    while ((n = core.readAudio(block.data(), 2048)) > 0) all.insert(all.end(), block.begin(), block.begin() + 2 * n);
    return all;
}

// A cartridge loaded into a used core leaves it as a new core for that cartridge: the
// same state, then the same pictures, sound, battery memory and states frame after frame
// (region, save memory kind and picture size change between cartridges), whether the
// used core's picture was drawn or loaded with a state; a reset of each clears the picture
// alike.
TEST(MegaDriveCoreTest, ACartridgeLoadedIntoAUsedCoreMatchesANewCore) {
    struct Case {
        std::string first, second, secondName;
        bool pictureLoaded;
    };
    const Case cases[] = {
        {VANTILE_MD_DEMO, programPath("sram"), "sram (Europe).md", false},
        {programPath("sram"), programPath("eeprom"), "eeprom.md", true},
        {programPath("eeprom"), VANTILE_MD_DEMO, "demo (Japan).md", false},
        {programPath("vdp"), programPath("fm"), "fm.md", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondName);
        MegaDriveCore used(readFile(c.first), "first.md", BuiltInSystem::megadrive);
        for (int i = 0; i < 20; ++i) {
            used.setInput(0, i % 3 ? 0x10u : 0x80u);
            used.runFrame();
        }
        if (c.pictureLoaded) {
            const auto drawn = *used.saveState();
            used.loadCartridge(readFile(c.first), "first.md");
            ASSERT_TRUE(used.loadState(drawn));
        }
        const auto second = readFile(c.second);
        used.loadCartridge(second, c.secondName);
        MegaDriveCore fresh(second, c.secondName, BuiltInSystem::megadrive);
        EXPECT_EQ(used.title(), fresh.title());
        EXPECT_EQ(used.crc(), fresh.crc());
        EXPECT_EQ(used.frameRate(), fresh.frameRate());
        EXPECT_EQ(used.pixelAspectRatio(), fresh.pixelAspectRatio());
        EXPECT_EQ(pictureHash(used), pictureHash(fresh));
        ASSERT_EQ(*used.saveState(), *fresh.saveState());
        for (int i = 0; i < 30; ++i) {
            for (auto* core : {&used, &fresh}) {
                core->setInput(0, i % 4 ? 0x01u : 0x40u);
                core->runFrame();
            }
            ASSERT_EQ(pictureHash(used), pictureHash(fresh)) << "frame " << i;
            ASSERT_EQ(drainAudio(used), drainAudio(fresh)) << "frame " << i;
        }
        EXPECT_EQ(used.batteryRAM(), fresh.batteryRAM());
        EXPECT_EQ(*used.saveState(), *fresh.saveState());
        used.reset();
        fresh.reset();
        EXPECT_EQ(*used.saveState(), *fresh.saveState());
    }
}

// A cartridge refused by a used core changes nothing in it, and it goes on running.
TEST(MegaDriveCoreTest, ARefusedCartridgeLeavesTheCoreAsItWas) {
    MegaDriveCore core(readFile(programPath("vdp")), "vdp.md", BuiltInSystem::megadrive);
    for (int i = 0; i < 5; ++i) core.runFrame();
    const auto before = *core.saveState();
    const std::string title = core.title();
    EXPECT_THROW(core.loadCartridge(std::vector<uint8_t>(0xA00002, 0), "huge.md"), EmulatorError);
    EXPECT_EQ(*core.saveState(), before);
    EXPECT_EQ(core.title(), title);
    core.runFrame();  // draws into the picture buffer it kept
    EXPECT_EQ(core.videoWidth() % 64, 0);
}

// Saving into a buffer kept by the caller gives the same bytes whatever the buffer held,
// and the buffers a load keeps between calls carry nothing from one state into the next.
TEST(MegaDriveCoreTest, SavesIntoAReusedBufferAndLoadsBackToBack) {
    auto rom = readFile(programPath("eeprom"));
    MegaDriveCore core(rom, "eeprom.md", BuiltInSystem::megadrive);
    for (int f = 0; f < 3; ++f) core.runFrame();
    const auto early = *core.saveState();
    for (int f = 0; f < 20; ++f) core.runFrame();
    const auto late = *core.saveState();
    ASSERT_NE(early, late);

    std::vector<uint8_t> buffer(late.size() * 2, 0xA5);
    ASSERT_TRUE(core.saveStateInto(buffer));
    EXPECT_EQ(buffer, late);

    for (const auto* state : {&early, &late, &early}) {
        ASSERT_TRUE(core.loadState(*state));
        ASSERT_TRUE(core.saveStateInto(buffer));
        EXPECT_EQ(buffer, *state);
    }
    // Refused part way through the picture: the machine keeps the state it had.
    const std::vector<uint8_t> cut(late.begin(), late.end() - 1000);
    EXPECT_FALSE(core.loadState(cut));
    ASSERT_TRUE(core.saveStateInto(buffer));
    EXPECT_EQ(buffer, early);
}

// stateEquals (the fuzz programs' check that a refused state left the machine as it
// was) answers as a fresh save compared byte for byte would: a change anywhere in it,
// in the fields, the memories or the picture at its end, or one byte more or fewer.
TEST(MegaDriveCoreTest, StateEqualsIsASaveComparedByteForByte) {
    auto rom = readFile(programPath("eeprom"));
    MegaDriveCore core(rom, "eeprom.md", BuiltInSystem::megadrive);
    for (int f = 0; f < 3; ++f) core.runFrame();
    const auto state = *core.saveState();
    EXPECT_TRUE(core.stateEquals(state));
    for (size_t at : {size_t{20}, state.size() / 3, state.size() / 2, state.size() - 1}) {
        auto changed = state;
        changed[at] ^= 0x10;
        EXPECT_FALSE(core.stateEquals(changed)) << "byte " << at;
    }
    EXPECT_FALSE(core.stateEquals(std::vector<uint8_t>(state.begin(), state.end() - 1)));
    auto longer = state;
    longer.push_back(0);
    EXPECT_FALSE(core.stateEquals(longer));
    core.runFrame();
    EXPECT_FALSE(core.stateEquals(state)) << "the machine ran on";
}

// Every field a loader takes from the state is range-checked: a state carrying a bad
// value is refused and the running core keeps its state.
TEST(MegaDriveCoreTest, StatesWithBadFieldsAreRefused) {
    auto rom = readFile(programPath("eeprom"));
    MegaDriveCore core(rom, "eeprom.md", BuiltInSystem::megadrive);
    for (int f = 0; f < 3; ++f) core.runFrame();
    auto good = *core.saveState();
    using Patch = std::function<void(MegaDriveMachine&)>;
    struct Case {
        const char* what;
        Patch patch;
    } cases[] = {
        {"operator ar", [](MegaDriveMachine& m) { m.ym.ops[5].ar = 40; }},
        {"operator dr", [](MegaDriveMachine& m) { m.ym.ops[5].dr = -1; }},
        {"operator sr", [](MegaDriveMachine& m) { m.ym.ops[5].sr = 32; }},
        {"operator rr", [](MegaDriveMachine& m) { m.ym.ops[5].rr = 16; }},
        {"operator keyCode", [](MegaDriveMachine& m) { m.ym.ops[0].keyCode = 32; }},
        {"operator ks", [](MegaDriveMachine& m) { m.ym.ops[0].ks = 4; }},
        {"operator envelope", [](MegaDriveMachine& m) { m.ym.ops[0].envelope = 1024; }},
        {"operator stage", [](MegaDriveMachine& m) { m.ym.ops[0].stage = 4; }},
        {"operator phase", [](MegaDriveMachine& m) { m.ym.ops[0].phase = 0x100000; }},
        {"channel ams", [](MegaDriveMachine& m) { m.ym.channels[1].ams = 4; }},
        {"channel pms", [](MegaDriveMachine& m) { m.ym.channels[1].pms = 8; }},
        {"channel algorithm", [](MegaDriveMachine& m) { m.ym.channels[1].algorithm = 8; }},
        {"channel block", [](MegaDriveMachine& m) { m.ym.channels[1].block = 8; }},
        {"channel feedback", [](MegaDriveMachine& m) { m.ym.channels[1].feedback = 11; }},
        {"fm address", [](MegaDriveMachine& m) { m.ym.address = 0x200; }},
        {"lfo frequency", [](MegaDriveMachine& m) { m.ym.lfoFrequency = 8; }},
        {"fm next sample", [](MegaDriveMachine& m) { m.ym.nextSample += int64_t{1} << 40; }},
        {"fm frame start", [](MegaDriveMachine& m) { m.ym.frameStartMaster += int64_t{1} << 40; }},
        {"68000 cycles", [](MegaDriveMachine& m) { m.cpus->cpu.cycles += int64_t{1} << 40; }},
        // It has always run up to the frame's start: two lines behind it would run them again.
        {"68000 behind its frame",
         [](MegaDriveMachine& m) { m.cpus->cpu.cycles = (m.frameStartMaster - 2 * MegaDriveMachine::lineClocks) / 7; }},
        {"z80 clock", [](MegaDriveMachine& m) { m.z80Clock = -(int64_t{1} << 50); }},
        {"z80 interrupt end", [](MegaDriveMachine& m) { m.z80IrqEnd = int64_t{1} << 50; }},
        {"vdp line start", [](MegaDriveMachine& m) { m.vdp.lineStartMaster = int64_t{1} << 50; }},
        {"frame start", [](MegaDriveMachine& m) { m.frameStartMaster = int64_t{1} << 50; }},
        {"eeprom address", [](MegaDriveMachine& m) { m.eeprom->address = 2048; }},
        {"eeprom clocks", [](MegaDriveMachine& m) { m.eeprom->clocks = 100; }},
        {"z80 bank", [](MegaDriveMachine& m) { m.z80Bank = 0x200; }},
        {"pad phase", [](MegaDriveMachine& m) { m.padPhase[0] = 9; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(core.loadState(good));
        c.patch(core.machine());
        auto bad = *core.saveState();
        ASSERT_TRUE(core.loadState(good));
        EXPECT_FALSE(core.loadState(bad));
        EXPECT_EQ(*core.saveState(), good);
    }
    // Other game, truncated, trailing bytes.
    MegaDriveCore other(cartridge(), "other.md", BuiltInSystem::megadrive);
    EXPECT_FALSE(other.loadState(good));
    auto truncated = good;
    truncated.pop_back();
    EXPECT_FALSE(core.loadState(truncated));
    auto longer = good;
    longer.push_back(0);
    EXPECT_FALSE(core.loadState(longer));
    EXPECT_EQ(*core.saveState(), good);
}

// A state refused late (past its memories, or past the picture) that carries other work
// RAM, Z80 RAM, cartridge RAM, VRAM and other pictures than the core's: none is taken.
TEST(MegaDriveCoreTest, LateRefusalTakesNoneOfTheStatesMemories) {
    auto rom = readFile(programPath("sram"));
    MegaDriveCore core(rom, "sram.md", BuiltInSystem::megadrive);
    MegaDriveMachine& m = core.machine();
    ASSERT_TRUE(m.sram);
    for (int f = 0; f < 3; ++f) core.runFrame();
    const auto good = *core.saveState();
    const std::vector<uint32_t> goodPicture(core.framebuffer(), core.framebuffer() + 320 * 224);
    for (int f = 0; f < 20; ++f) core.runFrame();
    for (auto* memory : {&m.ram, &m.zram, &*m.sram, &m.vdp.vram})
        for (size_t i = 0; i < memory->size(); i += 97) (*memory)[i] ^= 0x5A;
    std::fill_n(m.vdp.screen.begin(), 320, 0xFF0000FFu);
    std::fill_n(const_cast<uint32_t*>(core.framebuffer()), 320, 0xFF00FF00u);
    const auto later = *core.saveState();
    ASSERT_TRUE(core.loadState(good));
    const size_t picture = 320 * 240 * 4, width = later.size() - picture - 16;
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        // The console's clocks are checked after the last of its parts.
        {"frame start far ahead", [&](auto& s) {
             ASSERT_TRUE(core.loadState(later));
             core.machine().frameStartMaster = int64_t{1} << 50;
             core.saveStateInto(s);
             ASSERT_TRUE(core.loadState(good));
         }},
        {"width of 300", [&](auto& s) { s[width] = 44, s[width + 1] = 1; }},
        {"cut in the picture", [](auto& s) { s.resize(s.size() - 100); }},
        {"a byte past the picture", [](auto& s) { s.push_back(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = later;
        c.edit(bad);
        EXPECT_FALSE(core.loadState(bad));
        EXPECT_EQ(*core.saveState(), good);
        EXPECT_EQ(0, std::memcmp(core.framebuffer(), goodPicture.data(), goodPicture.size() * 4));
    }
    ASSERT_TRUE(core.loadState(later));
    EXPECT_EQ(*core.saveState(), later);
}

TEST(MegaDriveCoreTest, BankArrayOfSevenFailsAndThreeControlsLoad) {
    MegaDriveCore core(cartridge(), "game.md", BuiltInSystem::megadrive);
    core.runFrame();
    MegaDriveMachine& m = core.machine();
    StateWriter w;
    m.save(w);
    auto bytes = w.data;
    // Locate the banks array (count 8, then 0..7 as 32-bit) after the memories.
    std::vector<uint8_t> pattern = {8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    ASSERT_NE(at, bytes.end());
    size_t banksAt = size_t(at - bytes.begin());
    auto seven = bytes;
    seven[banksAt] = 7;
    seven.erase(seven.begin() + std::ptrdiff_t(banksAt + 4 + 28), seven.begin() + std::ptrdiff_t(banksAt + 4 + 32));
    {
        StateReader r(seven);
        m.load(r);
        EXPECT_TRUE(r.failed());
    }
    // Three control entries (older states): the serial registers go back to their defaults.
    m.serialTx = {1, 2, 3};
    StateWriter w2;
    m.save(w2);
    auto three = w2.data;
    std::vector<uint8_t> control = {9, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0};
    auto c = std::search(three.begin(), three.end(), control.begin(), control.end());
    ASSERT_NE(c, three.end());
    size_t ca = size_t(c - three.begin());
    three[ca] = 3;
    three.erase(three.begin() + std::ptrdiff_t(ca + 4 + 3), three.begin() + std::ptrdiff_t(ca + 4 + 9));
    StateReader r(three);
    m.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(m.serialTx, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFB}));
}

// A load over the state the core holds (the fuzz programs' loadStateOver), given the
// stretch an edit changed, ends exactly as the whole load of the edited state: accepted
// or refused alike, the same save after it, in the work RAM, cartridge RAM, VRAM, the
// picture and the fields; the held state loaded back over it with the same stretch, or
// after a frame with all of it, is that state again.
TEST(MegaDriveCoreTest, ALoadOverTheHeldStateEndsAsTheWholeLoad) {
    auto rom = readFile(programPath("sram"));
    MegaDriveCore core(rom, "sram.md", BuiltInSystem::megadrive), whole(rom, "sram.md", BuiltInSystem::megadrive);
    for (int f = 0; f < 3; ++f) core.runFrame();
    const auto good = *core.saveState();
    // Where a part of the machine lies in the save: the first byte a change of it moves.
    auto offsetOf = [&](const std::function<void(MegaDriveMachine&)>& change) {
        EXPECT_TRUE(core.loadState(good));
        change(core.machine());
        const auto changed = *core.saveState();
        return size_t(std::mismatch(good.begin(), good.end(), changed.begin()).first - good.begin());
    };
    const struct {
        const char* what;
        size_t at, count;  // the bytes changed
        bool loads;
    } cases[] = {
        {"work RAM", offsetOf([](auto& m) { m.ram[0x1234] ^= 1; }), 4, true},
        {"cartridge RAM", offsetOf([](auto& m) { (*m.sram)[100] ^= 1; }), 4, true},
        {"VRAM", offsetOf([](auto& m) { m.vdp.vram[0x8000] ^= 1; }), 4, true},
        {"picture", good.size() - 4000, 4, true},
        {"the VDP's address", offsetOf([](auto& m) { m.vdp.address ^= 1; }), 1, true},
        {"a fm operator's attack rate out of range", offsetOf([](auto& m) { m.ym.ops[5].ar ^= 1; }), 4, false},
        {"the z80 bank out of range", offsetOf([](auto& m) { m.z80Bank ^= 0x100; }), 4, false},
        {"the last byte", good.size() - 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto edited = good;
        const size_t to = c.at + c.count;
        for (size_t i = c.at; i < to; ++i) edited[i] ^= 0x21;
        ASSERT_TRUE(core.loadState(good));
        ASSERT_TRUE(whole.loadState(good));
        EXPECT_EQ(whole.loadState(edited), c.loads);
        EXPECT_EQ(core.loadStateOver(edited, c.at, to, false), c.loads);
        EXPECT_EQ(*core.saveState(), *whole.saveState());
        EXPECT_EQ(0, std::memcmp(core.framebuffer(), whole.framebuffer(), 320 * 240 * 4));
        ASSERT_TRUE(core.loadStateOver(good, c.at, to, true));
        EXPECT_EQ(*core.saveState(), good);
        ASSERT_TRUE(core.loadStateOver(edited, c.at, to, false) || !c.loads);
        core.runFrame();
        ASSERT_TRUE(core.loadStateOver(good, 0, good.size(), true));
        EXPECT_EQ(*core.saveState(), good);
    }

    // A state whose memories lie elsewhere: four bytes more of the FM sound's left buffer
    // (its cell count, then the cells) move all after it. Loaded over with only the count
    // given as changed, all its memories are taken; and the loads over after it up to one
    // that must load take all too, though they lie as in the state held before (another
    // state loaded over with nothing given, then the held one with only the count).
    auto integerAt = [&](size_t at) {
        int64_t v = 0;
        std::memcpy(&v, good.data() + at, 8);
        return v;
    };
    // The buffer follows the last level written: its offset, waiting count and two
    // levels, then the count.
    const size_t count = offsetOf([](auto& m) { m.ym.lastRight ^= 1; }) + 8 + 24;
    ASSERT_TRUE(core.loadState(good));
    ASSERT_EQ(integerAt(count - 16), core.machine().ym.left.samplesAvailable());
    auto moved = good;
    const int64_t cells = integerAt(count) + 1;
    std::memcpy(moved.data() + count, &cells, 8);
    moved.insert(moved.begin() + std::ptrdiff_t(count + 8 + 4 * (cells - 1)), 4, 0);
    ASSERT_TRUE(core.loadState(good));
    ASSERT_TRUE(whole.loadState(moved));
    ASSERT_TRUE(core.loadStateOver(moved, count, count + 1, false));
    EXPECT_EQ(*core.saveState(), *whole.saveState());
    ASSERT_TRUE(whole.loadState(good));
    whole.machine().ram[0x100] ^= 1;
    whole.machine().vdp.vram[0x100] ^= 1;
    const auto later = *whole.saveState();
    ASSERT_EQ(later.size(), good.size());
    ASSERT_TRUE(core.loadStateOver(later, 0, 0, false));
    ASSERT_TRUE(core.loadStateOver(good, count, count + 1, true));
    EXPECT_EQ(*core.saveState(), good);
}
