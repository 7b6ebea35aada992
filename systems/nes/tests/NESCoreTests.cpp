#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "CoreFixture.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/nes/MMC3.hpp"
#include "systems/nes/NESCore.hpp"
#include "systems/nes/RAMBO1.hpp"

using namespace vantile;
using namespace vantile::nes;
using vantile::nes::testing::demoCartridge;

namespace {

uint64_t frameHash(const NESCore& core) { return Checksums::fnv1a(core.framebuffer(), 256 * 240); }

// Runs frames and folds picture and sound into one fingerprint.
uint64_t run(NESCore& core, int frames) {
    uint64_t h = 0;
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        h = h * 31 + frameHash(core);
        int n;
        while ((n = core.readAudio(audio.data(), 4096)) > 0)
            h = h * 31 + Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<uint8_t*>(audio.data()), n * 4u));
    }
    return h;
}

}  // namespace

TEST(NESCore, FactoryAndBasics) {
    const CoreContext context{BuiltInSystem::nes, nullptr, {}};
    auto core = makeNESCore(demoCartridge(), "Demo (Europe).nes", context);
    EXPECT_EQ(core->title(), "Demo (Europe)");
    EXPECT_NEAR(core->frameRate(), 50.007, 0.001);
    EXPECT_TRUE(core->overscan().isNone());
    auto ntsc = makeNESCore(demoCartridge(), "Demo.nes", context);
    EXPECT_NEAR(ntsc->frameRate(), 60.0988, 0.001);
    EXPECT_EQ(ntsc->overscan().top, 8);
    EXPECT_EQ(capability<MultiDiskCore>(*ntsc)->diskCount(), 1);
    EXPECT_EQ(capability<AchievementCore>(*ntsc)->achievementConsoleID(), 7);
    EXPECT_FALSE(capability<AchievementCore>(*ntsc)->achievementByte(0x4000).has_value());

    // A disk image is refused before it is read when the BIOS is missing.
    std::vector<uint8_t> disk = {'F', 'D', 'S', 0x1A};
    disk.resize(16 + 65500);
    try {
        makeNESCore(disk, "x.fds", context);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
    }
}

TEST(NESCore, RunsTheProgramWithPictureAndSound) {
    NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    const uint64_t first = run(core, 10);
    EXPECT_GE(core.achievementByte(0x11).value(), 6) << "NMI runs once per frame after start-up";
    core.runFrame();
    const uint64_t a = frameHash(core);
    core.runFrame();
    EXPECT_NE(a, frameHash(core)) << "the backdrop changes every frame";
    std::vector<int16_t> audio(2 * 4096);
    while (core.readAudio(audio.data(), 4096) > 0) {
    }
    core.runFrame();
    const int frames = core.readAudio(audio.data(), 4096);
    EXPECT_NEAR(frames, 800, 20);  // 48 kHz / 60 Hz
    int peak = 0;
    for (int i = 0; i < frames * 2; ++i) peak = std::max(peak, std::abs(int(audio[i])));
    EXPECT_GT(peak, 1000) << "the pulse tone is audible";

    core.reset();
    EXPECT_EQ(run(core, 10), first) << "reset is a full power cycle";
}

TEST(NESCore, ResetClearsWorkRAMButKeepsTheCartridgeRAM) {
    NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    core.machine().write(0x0300, 0x55);
    core.machine().write(0x6123, 0x42);  // battery-style program RAM
    core.reset();
    EXPECT_EQ(core.achievementByte(0x0300), 0x00) << "work RAM is cleared";
    EXPECT_EQ(core.achievementByte(0x6123), 0x42) << "program RAM survives the power cycle";
}

TEST(NESCore, ControllerShiftsOncePerDistinctRead) {
    NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    core.setInput(0, 0x10 | 0x80 | 0x01);  // A, Start, Up
    core.machine().write(0x4016, 1);
    core.machine().read(0x0000);
    core.machine().write(0x4016, 0);
    core.machine().read(0x0000);  // the strobe line follows within two cycles
    core.machine().read(0x0000);
    std::vector<int> bits;
    for (int i = 0; i < 8; ++i) {
        const int bit = core.machine().read(0x4016) & 1;
        bits.push_back(bit);
        // A second read in a row (as a DMA halt makes) sees the same bit and does not shift again.
        EXPECT_EQ(core.machine().read(0x4016) & 1, bit) << i;
        core.machine().read(0x0000);
    }
    EXPECT_EQ(bits, (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 0}));
    core.machine().write(0x0000, 0xE0);
    core.machine().read(0x0000);  // open bus $E0
    EXPECT_EQ(core.machine().read(0x4016), 0xE1) << "after eight reads the port returns 1, bits 5-7 open bus";
    core.setInput(2, 0xFF);  // console port: ignored
}

TEST(NESCore, StrobeHighReloadsThePadOnEveryRead) {
    NESCore core(demoCartridge(), ".nes", BuiltInSystem::nes);
    EXPECT_EQ(core.title(), "NES") << "a name that is only an extension";
    core.setInput(1, 0x10);  // A on the second pad
    core.machine().write(0x4016, 1);
    core.machine().read(0x0000);  // the strobe line follows within two cycles
    core.machine().read(0x0000);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(core.machine().read(0x4017) & 1, 1) << "read " << i << " with the strobe high still shows A";
        core.machine().read(0x0000);
    }
    core.machine().write(0x4016, 0);
    core.machine().read(0x0000);
    core.machine().read(0x0000);
    core.machine().read(0x4017);
    core.machine().read(0x0000);
    EXPECT_EQ(core.machine().read(0x4017) & 1, 0) << "with the strobe low the register shifts on to B";
}

// The strobe line takes the $4016 latch as a get cycle ends: a one-cycle pulse (the two
// writes of a read-modify-write) strobes the pads only when its first write falls on a get.
TEST(NESCore, StrobePulseReachesThePadsOnlyOverAGetCycle) {
    int strobed = 0;
    for (int parity = 0; parity < 2; ++parity) {
        NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
        core.setInput(0, 0x10);  // A
        core.machine().write(0x4016, 1);
        core.machine().read(0x0000);
        core.machine().write(0x4016, 0);
        core.machine().read(0x0000);
        core.machine().read(0x0000);
        for (int i = 0; i < 9; ++i) core.machine().read(0x4016), core.machine().read(0x0000);  // emptied: reads 1
        if (((core.machine().cpuCycles() + 1) & 1) != parity) core.machine().read(0x0000);
        core.machine().write(0x4016, 1);
        core.machine().write(0x4016, 0);
        core.machine().read(0x0000);
        core.machine().read(0x0000);
        const int first = core.machine().read(0x4016) & 1;
        core.machine().read(0x0000);
        const int second = core.machine().read(0x4016) & 1;
        // Strobed: A then B (1, 0); not: the emptied register (1, 1).
        EXPECT_EQ(first, 1) << parity;
        if (second == 0) ++strobed;
    }
    EXPECT_EQ(strobed, 1) << "exactly one of the two parities strobes";
}

TEST(NESCore, StatusReadKeepsOpenBus) {
    NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    core.machine().write(0x0000, 0x20);
    core.machine().read(0x0000);
    EXPECT_EQ(core.machine().read(0x4015) & 0x20, 0x20);
    EXPECT_EQ(core.machine().read(0x4018), 0x20) << "$4015 did not change the open bus";
}

TEST(NESCore, OAMDMACopiesAPageAtTheNextRead) {
    NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    for (int i = 0; i < 256; ++i) core.machine().write(static_cast<uint16_t>(0x0200 + i), static_cast<uint8_t>(i ^ 0x5A));
    core.machine().write(0x2003, 0);
    core.machine().write(0x4014, 0x02);
    const int64_t before = core.machine().cpuCycles();
    core.machine().read(0x0000);
    const int64_t taken = core.machine().cpuCycles() - before - 1;
    EXPECT_TRUE(taken == 513 || taken == 514) << taken;
    for (int i = 0; i < 256; ++i) {
        const int attributeBits = (i & 3) == 2 ? 0xE3 : 0xFF;  // unused attribute bits read 0
        ASSERT_EQ(core.machine().picture().oam[i], (i ^ 0x5A) & attributeBits) << i;
    }
}

TEST(NESCoreState, SaveRunLoadRunIsDeterministic) {
    NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    run(core, 30);
    const auto stateA = core.saveState();
    ASSERT_TRUE(stateA.has_value());
    const uint64_t h = run(core, 300);
    ASSERT_TRUE(core.loadState(*stateA));
    EXPECT_EQ(run(core, 300), h);

    NESCore fresh(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    ASSERT_TRUE(fresh.loadState(*stateA));
    EXPECT_EQ(run(fresh, 300), h) << "a state carries the whole machine";
}

// The picture and audio units run behind the CPU and are brought up to time where
// something looks: looking more often (a save every few hundred cycles, frames cut into
// slices) must not change a single pixel or byte of RAM.
TEST(NESCore, ResultsDoNotDependOnWhereTheMachineIsLookedAt) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> games = {{"demo.nes", demoCartridge()},
                                                                       {"mmc3.nes", nes::testing::mmc3Cartridge()}};
#ifdef VANTILE_NES_DEMO
    std::ifstream in(VANTILE_NES_DEMO, std::ios::binary);
    games.emplace_back("vantile-demo.nes",
                       std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
#endif
    for (const auto& [name, rom] : games) {
        SCOPED_TRACE(name);
        NESCore straight(rom, name, BuiltInSystem::nes), sliced(rom, name, BuiltInSystem::nes);
        uint32_t seed = 12345;
        for (int frame = 0; frame < 90; ++frame) {
            const uint32_t pad = (frame / 20) % 2 ? 0x09 : 0x16;
            straight.setInput(0, pad);
            sliced.setInput(0, pad);
            straight.runFrame();
            do {
                seed = seed * 1103515245u + 12345u;
                sliced.machine().runCPUCycles(1 + (seed >> 16) % 2500);
                ASSERT_TRUE(sliced.saveState());
            } while (!sliced.machine().picture().frameReady);
            ASSERT_EQ(sliced.machine().cpuCycles(), straight.machine().cpuCycles()) << "frame " << frame;
            ASSERT_EQ(frameHash(sliced), frameHash(straight)) << "frame " << frame;
        }
        for (uint16_t a = 0; a < 0x800; ++a) ASSERT_EQ(sliced.machine().debugRead(a), straight.machine().debugRead(a)) << a;
    }
}

// The scanline-IRQ boards, saved in the middle of a frame: their interrupts run, and a
// state taken between two instructions mid-frame replays the same pictures and sound.
TEST(NESCoreState, ScanlineIRQBoardsRoundTripMidFrame) {
    const struct {
        const char* name;
        std::vector<uint8_t> rom;
    } boards[] = {{"mmc3.nes", nes::testing::mmc3Cartridge()}, {"mmc5.nes", nes::testing::mmc5Cartridge()}};
    for (const auto& b : boards) {
        SCOPED_TRACE(b.name);
        NESCore core(b.rom, b.name, BuiltInSystem::nes);
        run(core, 10);
        core.machine().runCPUCycles(12345);
        EXPECT_GT(core.machine().debugRead(0x11), 5) << "NMIs";
        EXPECT_GT(core.machine().debugRead(0x12), 5) << "IRQs";
        std::vector<int16_t> sound(2 * 4096);
        while (core.readAudio(sound.data(), 4096) > 0) {
        }  // sound already played is not state
        const auto state = core.saveState();
        ASSERT_TRUE(state);
        const uint64_t h = run(core, 20);
        NESCore fresh(b.rom, b.name, BuiltInSystem::nes);
        ASSERT_TRUE(fresh.loadState(*state));
        EXPECT_EQ(run(fresh, 20), h);
    }
}

// With an MMC3 the picture unit runs behind the CPU and tells the board of each A12
// edge with its time; the MMC6 wiring (a board that watches reads) keeps it in step dot
// by dot. The same program on both takes its scanline IRQs at the same instructions and
// draws the same frames, whatever the pattern-table layout and region. Each IRQ stores
// the main loop's counter at $0300+n and sets a new reload value.
TEST(NESCore, MMC3IRQsMatchTheDotByDotPictureUnitForEveryLayout) {
    const std::vector<uint8_t> program = {
        0x78, 0xD8, 0xA2, 0xFF, 0x9A,                          // $E000 SEI CLD LDX #$FF TXS
        0xA2, 0x00, 0x8A, 0x4A, 0x4A, 0x9D, 0x00, 0x02,        // $E005 $0200+X = X / 4: sprite k at
        0xE8, 0xD0, 0xF7,                                      //       line k, tile k (both halves)
        0xA9, 0x02, 0x8D, 0x14, 0x40,                          // $E010 sprite DMA from $0200
        0xA9, 0x40, 0x8D, 0x17, 0x40,                          // $E015 no frame IRQ
        0x2C, 0x02, 0x20,                                      // $E01A BIT $2002
        0x2C, 0x02, 0x20, 0x10, 0xFB,                          // $E01D wait for vblank
        0x2C, 0x02, 0x20, 0x10, 0xFB,                          // $E022 and again
        0xA2, 0x07,                                            // $E027 LDX #7
        0x8E, 0x00, 0x80, 0x8E, 0x01, 0x80, 0xCA, 0x10, 0xF7,  // $E029 R[X] = X, DEX, BPL
        0xA9, 0x1F, 0x8D, 0x00, 0xC0,                          // $E032 IRQ latch 31
        0x8D, 0x01, 0xC0, 0x8D, 0x01, 0xE0,                    // $E037 reload, enable
        0xA9, 0x88, 0x8D, 0x00, 0x20,                          // $E03D NMI on, layout
        0xA9, 0x1E, 0x8D, 0x01, 0x20,                          // $E042 rendering on
        0x58,                                                  // $E047 CLI
        0xE6, 0x10, 0x4C, 0x48, 0xE0,                          // $E048 loop: INC $10
        0xE6, 0x11, 0xA5, 0x11,                                // $E04D nmi: INC $11
        0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20, 0x40,              //       scroll, RTI
        0x8D, 0x00, 0xE0, 0x8D, 0x01, 0xE0,                    // $E058 irq: acknowledge
        0xA6, 0x12, 0xA5, 0x10, 0x9D, 0x00, 0x03,              //       $0300+[$12] = $10
        0xE6, 0x12, 0xA5, 0x12, 0x29, 0x0F, 0x09, 0x03,        //       latch 3 + [$12] & 15
        0x8D, 0x00, 0xC0, 0x40,                                //       RTI
    };
    const struct {
        uint8_t control;  // $2000: the halves background and sprites use, and the sprite size
        uint8_t timing;   // NES 2.0 byte 12: 0 NTSC, 1 PAL, 3 Dendy
        bool interrupts;  // A12 rises after long lows within the frame (both halves high: once a frame)
    } cases[] = {{0x88, 0, true}, {0x90, 0, true}, {0x98, 0, false}, {0xA8, 0, true},
                 {0xB0, 0, true}, {0x80, 0, false}, {0x88, 1, true},  {0x90, 1, true},
                 {0xA8, 1, true}, {0x88, 3, true},  {0x90, 3, true},  {0xA8, 3, true}};
    for (const auto& c : cases) {
        const uint8_t control = c.control;
        SCOPED_TRACE(std::to_string(control) + " timing " + std::to_string(c.timing));
        auto code = program;
        code[0x3E] = control;
        auto rom = nes::testing::boardCartridge(4, code, 0xE04D, 0xE058);
        rom[7] |= 0x08;  // NES 2.0
        rom[12] = c.timing;
        auto mmc6 = rom;
        mmc6[8] = 0x10;  // submapper 1
        NESCore behind(rom, "mmc3.nes", BuiltInSystem::nes), stepped(mmc6, "mmc6.nes", BuiltInSystem::nes);
        ASSERT_TRUE(stepped.machine().board().watchesReads);
        const NESRegion region = c.timing == 0 ? NESRegion::ntsc : c.timing == 1 ? NESRegion::pal : NESRegion::dendy;
        ASSERT_EQ(behind.machine().region(), region);
        ASSERT_EQ(stepped.machine().region(), region);
        for (int frame = 0; frame < 16; ++frame) {
            behind.runFrame();
            stepped.runFrame();
            ASSERT_EQ(behind.machine().cpuCycles(), stepped.machine().cpuCycles()) << "frame " << frame;
            ASSERT_EQ(frameHash(behind), frameHash(stepped)) << "frame " << frame;
        }
        for (uint16_t a = 0; a < 0x800; ++a) ASSERT_EQ(behind.machine().debugRead(a), stepped.machine().debugRead(a)) << a;
        EXPECT_EQ(behind.machine().debugRead(0x12) != 0, c.interrupts) << "IRQs";
    }
}

// Counter clocks of an A12-counting board over rendered lines 20-219 with the picture
// unit's $2000 set to `control`; every clock changes the counter (down, or 0 back to 31).
template <class Board>
int countedClocks(std::vector<uint8_t> rom, uint8_t control) {
    rom[16 + 7 * 16384 + 8192 + 0x29] = control;  // the program's $2000 value
    NESCore core(rom, "board.nes", BuiltInSystem::nes);
    run(core, 10);
    const auto& board = static_cast<const Board&>(core.machine().board());
    while (core.machine().picture().scanline != 20) core.machine().runCPUCycles(1);
    int clocks = 0, counter = board.irqCounter;
    while (core.machine().picture().scanline < 220) {
        core.machine().runCPUCycles(1);
        if (board.irqCounter != counter) ++clocks;
        counter = board.irqCounter;
    }
    return clocks;
}

// The MMC3 counter clocks once per rendered line whichever half the background uses:
// with the background at $1000 A12 also rises at dot 5, after only nine low dots, which
// the board filters out.
TEST(NESCore, MMC3ClocksOncePerLineWhicheverHalfTheBackgroundUses) {
    for (const uint8_t control : {0x88, 0x90}) {
        SCOPED_TRACE(static_cast<int>(control));
        EXPECT_NEAR(countedClocks<MMC3>(nes::testing::mmc3Cartridge(), control), 200, 1);
    }
}

// The RAMBO-1 in A12 mode filters the same nine-dot low.
TEST(NESCore, RAMBO1ClocksOncePerLineWhicheverHalfTheBackgroundUses) {
    auto rom = nes::testing::mmc3Cartridge();
    rom[6] = 0x00;  // mapper 64
    rom[7] = 0x40;
    rom[16 + 7 * 16384 + 8192 + 0x1E] = 0x1E;  // the value written to $C001: even, A12 mode
    for (const uint8_t control : {0x88, 0x90}) {
        SCOPED_TRACE(static_cast<int>(control));
        EXPECT_NEAR(countedClocks<RAMBO1>(rom, control), 200, 1);
    }
}

// A state saved at any point of a rendered line and loaded into the live core (stopped
// elsewhere) counts the same scanlines: the picture unit keeps nothing of its last
// fetches across a load.
TEST(NESCoreState, MMC3StatesSavedAcrossALineLoadIntoTheLiveCore) {
    NESCore core(nes::testing::mmc3Cartridge(), "mmc3.nes", BuiltInSystem::nes);
    run(core, 10);
    for (int offset = 2500; offset < 2500 + 114; offset += 3) {
        core.machine().runCPUCycles(offset);  // past the blanking lines, into the picture
        std::vector<int16_t> sound(2 * 4096);
        while (core.readAudio(sound.data(), 4096) > 0) {
        }  // sound already played is not state
        const auto state = core.saveState();
        ASSERT_TRUE(state);
        const uint64_t h = run(core, 2);
        const uint8_t irqs = core.machine().debugRead(0x12);  // the program counts its IRQs here
        ASSERT_TRUE(core.loadState(*state));
        EXPECT_EQ(run(core, 2), h) << "saved " << offset << " cycles into a frame";
        EXPECT_EQ(core.machine().debugRead(0x12), irqs) << "saved " << offset << " cycles into a frame";
    }
}

#ifdef VANTILE_NES_DEMO
// The bundled demo mid-game, with the controller moving its sprite: state A, 300 frames,
// hash H; load A, the same 300 frames of input, the same H.
TEST(NESCoreState, DemoRoundTripMidGameIsDeterministic) {
    std::ifstream in(VANTILE_NES_DEMO, std::ios::binary);
    const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(rom.empty());
    NESCore core(rom, "vantile-demo.nes", BuiltInSystem::nes);
    auto play = [&](int frames) {
        uint64_t h = 0;
        std::vector<int16_t> audio(2 * 4096);
        for (int i = 0; i < frames; ++i) {
            core.setInput(0, (i / 40) % 2 ? 0x08 | 0x02 : 0x04 | 0x10);  // right+down, then left+A
            core.runFrame();
            h = h * 31 + frameHash(core);
            int n;
            while ((n = core.readAudio(audio.data(), 4096)) > 0)
                h = h * 31 + Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<uint8_t*>(audio.data()), n * 4u));
        }
        return h;
    };
    play(120);
    const auto stateA = core.saveState();
    ASSERT_TRUE(stateA.has_value());
    const uint64_t h = play(300);
    ASSERT_TRUE(core.loadState(*stateA));
    EXPECT_EQ(play(300), h);
}
#endif

TEST(NESCoreState, RefusesForeignDamagedOrAbsurdStatesAndKeepsRunning) {
    NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    run(core, 20);
    const auto good = *core.saveState();

    auto otherROM = demoCartridge();
    otherROM[16 + 0x100] ^= 1;
    NESCore other(otherROM, "other.nes", BuiltInSystem::nes);
    auto foreign = *other.saveState();

    auto trailing = good;
    trailing.push_back(0);
    auto truncated = good;
    truncated.resize(good.size() / 2);
    // The picture unit's next dot time is the first field after the core's own 2190 bytes.
    const size_t dotTimeAt = 2190;
    int64_t stored;
    std::memcpy(&stored, good.data() + dotTimeAt, 8);
    ASSERT_EQ(stored, core.machine().picture().nextDotTime) << "state layout changed; update the offset";
    auto farFuture = good;
    const int64_t future = stored + 1'000'000'000;
    std::memcpy(farFuture.data() + dotTimeAt, &future, 8);
    auto farPast = good;
    const int64_t past = stored - 1'000'000'000;
    std::memcpy(farPast.data() + dotTimeAt, &past, 8);
    auto badPads = good;
    badPads[2126] = 3;  // pads array count

    run(core, 5);
    const auto before = *core.saveState();
    for (const std::vector<uint8_t>* bad : {&foreign, &trailing, &truncated, &farFuture, &farPast, &badPads}) {
        EXPECT_FALSE(core.loadState(*bad));
        EXPECT_EQ(*core.saveState(), before) << "a refused state leaves the machine as it was";
    }
    EXPECT_TRUE(core.loadState(good));
}

TEST(NESCore, TestTextIsPrintable) {
    const std::vector<uint8_t> text = {'O', 'K', '\n', 0x1B, '[', 0xFF, 'x', 0x85, 0xA0, 0xE9};
    EXPECT_EQ(printableTestText(text), "OK | \\x1B[\xC3\xBFx\\x85\xC2\xA0\xC3\xA9");
}

// ---- DMA: the sample fetches of the delta-modulation channel ----

namespace {

// Reads $0000 until a read takes more than its own cycle; returns the cycles it stole.
int64_t nextStall(NESMachine& m) {
    for (int i = 0; i < 4000; ++i) {
        const int64_t before = m.cpuCycles();
        m.read(0x0000);
        if (const int64_t stolen = m.cpuCycles() - before - 1) return stolen;
    }
    return -1;
}

// The channel at its fastest rate (a byte every 432 cycles) on a one-byte sample at $C000.
void startSample(NESMachine& m, uint8_t flags = 0x0F) {
    m.write(0x4010, flags);
    m.write(0x4012, 0x00);
    m.write(0x4013, 0x00);
    m.write(0x4015, 0x10);
}

}  // namespace

TEST(NESDMA, SampleFetchStallsAReadThreeCyclesAtStartAndFourWhenTheBufferEmpties) {
    NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    NESMachine& m = core.machine();
    startSample(m);
    EXPECT_EQ(nextStall(m), 3) << "a fetch started by $4015: halt, dummy, fetch";
    m.write(0x4015, 0x10);  // one more byte; the buffer is full, so it waits for the output
    EXPECT_EQ(nextStall(m), 4) << "a fetch when the output empties the buffer: halt, dummy, alignment, fetch";
}

TEST(NESDMA, AFetchHaltingAControllerReadShiftsItAgainOnTheRealRead) {
    NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    NESMachine& m = core.machine();
    startSample(m, 0x4F);  // looping: a fetch every 432 cycles
    int windowsWithFetch = 0, shortCounts = 0;
    for (int window = 0; window < 200; ++window) {
        m.write(0x4016, 1);
        m.write(0x4016, 0);
        // No buttons: eight 0 bits, then 1. The controller read goes on the cycles where
        // a fetch starts, so every fetch in the window halts on it.
        int reads = 0;
        bool fetched = false;
        for (;;) {
            const int64_t before = m.cpuCycles();
            if ((before + 1) & 1) {
                m.read(0x0000);
                continue;
            }
            ++reads;
            const uint8_t bit = m.read(0x4016) & 1;
            fetched |= m.cpuCycles() - before > 1;
            if (bit) break;
        }
        windowsWithFetch += fetched;  // a fetch that came in the strobe writes halts a RAM read
        if (reads == 8) ++shortCounts;
        else EXPECT_EQ(reads, 9) << "window " << window;
    }
    EXPECT_GT(windowsWithFetch, 5);
    EXPECT_EQ(shortCounts, windowsWithFetch) << "each halted controller read shifts once more when it is read for real";
}

TEST(NESDMA, AFetchInsideASpriteDMALengthensItByWhereItFalls) {
    // Where the fetch would halt a plain read: the same steps on a second machine.
    auto prepare = [](NESMachine& m) {
        startSample(m);
        nextStall(m);
        m.write(0x4015, 0x10);  // one more byte, fetched when the output empties the buffer
    };
    NESCore probe(demoCartridge(), "demo.nes", BuiltInSystem::nes);
    prepare(probe.machine());
    int64_t fetchHalt = -1;
    while (fetchHalt < 0) {
        const int64_t before = probe.machine().cpuCycles();
        probe.machine().read(0x0000);
        if (probe.machine().cpuCycles() - before > 1) fetchHalt = before + 1;
    }
    // What the fetch adds to the 513 or 514 cycles, by where it falls: its get cycle
    // and one to realign inside, one near the end, three on the last pair, and nothing
    // before or after (then it stalls the next read as usual).
    const struct {
        int offset;  // cycles from the sprite DMA's halt to the fetch's own
        int extra;
    } cases[] = {{-3, 0}, {-1, 2}, {0, 2}, {1, 2}, {100, 2}, {255, 2}, {509, 2},
                 {510, 1}, {511, 1}, {512, 3}, {513, 3}, {514, 0}, {520, 0}};
    for (const auto& c : cases) {
        NESCore core(demoCartridge(), "demo.nes", BuiltInSystem::nes);
        NESMachine& m = core.machine();
        prepare(m);
        while (m.cpuCycles() + 2 < fetchHalt - c.offset) m.read(0x0000);
        m.write(0x4014, 0x02);
        const int64_t before = m.cpuCycles();
        const int64_t aligned = 513 + ((before + 1) & 1);  // an odd start waits a cycle
        m.read(0x0000);
        EXPECT_EQ(m.cpuCycles() - before - 1 - aligned, c.extra) << "offset " << c.offset;
        if (c.offset >= 514) EXPECT_EQ(nextStall(m), 4) << "offset " << c.offset;
    }
}
