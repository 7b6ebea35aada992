#include "systems/intellivision/tests/IntvTest.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::intv;
using namespace vantile::intv::testing;

TEST(IntellivisionMachine, ExecutiveWordsAreBigEndianAndShortFilesLeaveZeros) {
    const std::pair<std::vector<uint8_t>, std::vector<uint16_t>> cases[] = {
        {{0x12, 0x34, 0x56, 0x78}, {0x1234, 0x5678, 0}},
        {{0x12, 0x34, 0x56}, {0x1234, 0, 0}},  // an odd last byte is ignored
        {{0x12}, {0, 0, 0}},
    };
    for (const auto& [file, words] : cases) {
        IntellivisionMachine m(file, {}, IntellivisionCartridge());
        for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(m.read(static_cast<uint16_t>(0x1000 + i)), words[i]);
        EXPECT_EQ(m.read(0x3000), 0xFFFF);  // a missing graphics ROM reads 0xFF bytes
    }
}

TEST(IntellivisionMachine, MemoryMapReadsWritesAndPeeks) {
    auto m = machineWith({0, 0});  // one cartridge word at $5000
    const auto grom = programs::grom();
    const auto exec = programs::exec();
    const auto execWord = static_cast<uint16_t>(exec[0] << 8 | exec[1]);
    m->write(0x0150, 0x1234);
    m->write(0x0250, 0xBEEF);
    m->write(0x3A05, 0x00C3);  // graphics RAM through its upper window, in the blank
    m->write(0xD000, 0x0055);  // no cartridge RAM
    m->write(0x1000, 0x1111);  // ROM
    m->write(0x3001, 0x2222);
    m->write(0x0000, 0xFFFF);
    struct Case {
        uint16_t address;
        uint16_t read;
        std::optional<uint16_t> peek;
    };
    const Case cases[] = {
        {0x3005, static_cast<uint16_t>(0xFF00 | grom[5]), grom[5]},
        {0x3001, static_cast<uint16_t>(0xFF00 | grom[1]), grom[1]},
        {0x0040, 0x0040, std::nullopt},
        {0x4000, 0x4000, std::nullopt},
        {0x0150, 0x0034, 0x0034},
        {0x0250, 0xBEEF, 0xBEEF},
        {0x3A05, 0x00C3, std::nullopt},
        {0x3805, 0x00C3, 0x00C3},
        {0xD000, 0xD000, std::nullopt},
        {0x1000, execWord, execWord},
        {0x0000, 0x3FFF, 0x3FFF},  // MOB 0 X reads back bits 10-0 over 0x3800
        {0x5000, 0x0000, 0x0000},
        {0x5001, 0x5001, std::nullopt},
        {0x0360, 0x0360, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(m->peek(c.address), c.peek);
        EXPECT_EQ(m->read(c.address), c.read);
    }
}

TEST(IntellivisionMachine, CartridgeWordsComeFirstOnReadsButNotOnWrites) {
    std::vector<uint16_t> page(256, 0);
    page[0x21] = 0x4321;
    page[0x50] = 0x8765;
    auto m = machineWith(segmented({{0x00, page}, {0x02, {0xAAAA}}}));
    EXPECT_EQ(m->read(0x0021), 0x4321);
    EXPECT_FALSE(m->stic.colorStackMode);  // the cartridge answered, not the STIC
    m->write(0x0028, 5);                    // writes still reach the STIC
    EXPECT_EQ(m->stic.registers[0x28], 5);
    EXPECT_EQ(m->read(0x0028), 0);
    m->write(0x0200, 0x1234);
    EXPECT_EQ(m->read(0x0200), 0xAAAA);
    EXPECT_EQ(m->ram16[0], 0x1234);
}

TEST(IntellivisionMachine, PictureTimeClosesTheSTICAndGraphicsRAM) {
    auto m = machineWith({0, 0});
    m->time = 100;
    EXPECT_EQ(m->read(0x0021), 0x3FFF);  // in the blank a read selects colour-stack mode
    EXPECT_TRUE(m->stic.colorStackMode);
    m->stic.colorStackMode = false;

    m->time = 3790;
    m->displaying = true;
    EXPECT_EQ(m->read(0x0021), 0x0021);
    EXPECT_FALSE(m->stic.colorStackMode);
    EXPECT_EQ(m->read(0x3805), 0x3805);
    m->write(0x3805, 0x77);
    m->write(0x0028, 3);
    EXPECT_EQ(m->stic.gram[5], 0);
    EXPECT_EQ(m->stic.registers[0x28], 0);

    // With the display off the chip stays open, except for the display-enable register.
    m->displaying = false;
    m->write(0x0020, 0);
    EXPECT_FALSE(m->stic.displayEnabled);
    m->write(0x0028, 3);
    m->write(0x3805, 0x77);
    EXPECT_EQ(m->stic.registers[0x28], 3);
    EXPECT_EQ(m->stic.gram[5], 0x77);
    m->time = 3789;
    m->write(0x0020, 0);
    EXPECT_TRUE(m->stic.displayEnabled);
}

TEST(IntellivisionMachine, SoundRegistersInTheConsolesOrderAndControllersOnThePorts) {
    auto m = machineWith({0, 0});
    for (uint16_t i = 0; i < 14; ++i) m->write(static_cast<uint16_t>(0x1F0 + i), i == 8 ? 0x3F : i);
    for (uint16_t i = 0; i < 14; ++i) {
        const uint8_t reg = IntellivisionMachine::soundRegisters[i];
        EXPECT_EQ(m->psg.peek(reg), i == 8 ? 0x3F : i) << i;
        EXPECT_EQ(m->peek(static_cast<uint16_t>(0x1F0 + i)), i == 8 ? 0x3F : i) << i;
    }
    m->setControllers({0x12, 0x34});
    EXPECT_EQ(m->read(0x1FE), 0x34);  // port A: the right controller
    EXPECT_EQ(m->read(0x1FF), 0x12);  // port B: the left one
    m->powerOn();                     // power on keeps the controllers on the ports
    EXPECT_EQ(m->read(0x1FF), 0x12);
}

TEST(IntellivisionMachine, EightBitAndCartridgeRAMKeepTheLowByte) {
    std::vector<uint8_t> chess(16384, 0);  // USCF Chess carries RAM at $D000
    vantile::testing::forceCRC(chess, chess.size() - 4, 0x752FD927);
    auto m = machineWith(chess);
    ASSERT_TRUE(m->cartridge.hasRAM);
    m->write(0xD7FF, 0xABCD);
    EXPECT_EQ(m->read(0xD7FF), 0x00CD);
    EXPECT_EQ(m->peek(0xD7FF), 0x00CD);
    m->powerOn();  // cartridge RAM survives power on; system RAM does not
    m->write(0x0100, 0x1FF);
    EXPECT_EQ(m->read(0xD7FF), 0x00CD);
    EXPECT_EQ(m->read(0x0100), 0x00FF);
}

namespace {
// At $1000: set the vertical delay, write `reg` (0x20 turns the display on, 0x21 does
// not), then count loop passes of 15 cycles in R1.
std::vector<uint16_t> counter(uint16_t delay, uint16_t reg) {
    return {0x2B8, delay, 0x240, 0x0031, 0x240, reg, 0x009, 0x220, 0x0002};
}
}  // namespace

TEST(IntellivisionMachine, DisplayFetchesStallTheProcessor) {
    const std::pair<uint16_t, int> cases[] = {{0, 1472}, {1, 1362}, {7, 1362}};
    for (auto [delay, stall] : cases) {
        SCOPED_TRACE(delay);
        auto on = machineRunning(counter(delay, 0x20));
        auto off = machineRunning(counter(delay, 0x21));
        on->runFrame();
        off->runFrame();
        EXPECT_EQ(on->events.size(), 13u);
        EXPECT_EQ(on->nextEvent, 13u);
        EXPECT_TRUE(off->events.empty());
        EXPECT_EQ(on->events[1].time, 3933 + 114 * delay);
        EXPECT_EQ(on->events.back().time, 4845 + 114 * delay + 912 * 10);
        const int lost = (static_cast<int>(off->cpu.r[1]) - static_cast<int>(on->cpu.r[1])) * 15;
        EXPECT_NEAR(lost, stall, 15);
        EXPECT_GE(on->time, 0);
        EXPECT_LT(on->time, 15);
    }
}

TEST(IntellivisionMachine, BackgroundRowsAreCopiedDuringThePicture) {
    auto m = machineRunning(counter(0, 0x20));
    for (int i = 0; i < 240; ++i) m->ram16[static_cast<size_t>(i)] = static_cast<uint16_t>(i + 1);
    m->runFrame();
    for (int i = 0; i < 240; ++i) EXPECT_EQ(m->stic.backtab[static_cast<size_t>(i)], i + 1) << i;
    // Without the display, nothing is copied.
    auto dark = machineRunning(counter(0, 0x21));
    dark->ram16[0] = 7;
    dark->runFrame();
    EXPECT_EQ(dark->stic.backtab[0], 0);
}

namespace {
// J start; NOP; $1004: INCR R2, PULR R7. start: stack at $2F0, burn `loops` x 15 cycles,
// EIS, then loop for ever.
std::vector<uint16_t> lateEnable(uint16_t loops) {
    return {0x004, 0x310, 0x006, 0x034, 0x00A, 0x2B7, 0x2BE, 0x02F0, 0x2B8, loops, 0x010, 0x22C, 0x0002, 0x002,
            0x220, 0x0001};
}
}  // namespace

TEST(IntellivisionMachine, InterruptOnlyInTheBlankAndOncePerFrame) {
    struct Case {
        uint16_t loops;
        int afterOne, afterThree;
    };
    // 280 passes enable interrupts after cycle 4,000: the first frame's interrupt is lost.
    const Case cases[] = {{100, 1, 3}, {280, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loops);
        auto m = machineRunning(lateEnable(c.loops));
        m->runFrame();
        EXPECT_EQ(m->cpu.r[2], c.afterOne);
        m->runFrame();
        m->runFrame();
        EXPECT_EQ(m->cpu.r[2], c.afterThree);
        EXPECT_EQ(m->cpu.r[6], 0x2F0);  // every entry returned
    }
}

// After EIS and after instructions that do not allow it (shifts, MVO, SDBD), the
// interrupt waits for the next instruction. The handler copies R1, which the program
// increments after `between`, into R2.
TEST(IntellivisionMachine, InterruptWaitsForAnInterruptibleInstruction) {
    struct Case {
        const char* what;
        std::vector<uint16_t> between;
        uint16_t seen;
    };
    const Case cases[] = {
        {"right after EIS", {}, 1},
        {"shifts", {0x048, 0x048, 0x04C, 0x070, 0x040}, 1},
        {"MVO", {0x240, 0x0300}, 1},
        {"SDBD, MVII", {0x001, 0x2B8, 0x34, 0x12}, 0},
        {"NOP", {0x034}, 0},
        {"CLRC, SETC, TCI", {0x006, 0x007, 0x005}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // J $1008; NOP; $1004: MOVR R1, R2; PULR R7; NOP; NOP; $1008: MVII #$2F0, R6; EIS
        std::vector<uint16_t> program = {0x004, 0x310, 0x008, 0x034, 0x08A, 0x2B7, 0x034, 0x034, 0x2BE, 0x02F0, 0x002};
        program.insert(program.end(), c.between.begin(), c.between.end());
        program.insert(program.end(), {0x009, 0x220, 0x0001});  // INCR R1; B to itself
        auto m = machineRunning(program);
        m->runFrame();
        EXPECT_EQ(m->cpu.r[1], 1);
        EXPECT_EQ(m->cpu.r[2], c.seen);
        EXPECT_EQ(m->cpu.r[6], 0x2F0);
    }
}

TEST(IntellivisionMachine, AProgramRunsOnTheStandInExecutive) {
    auto m = machineWith(programs::arithmetic());
    for (int i = 0; i < 3; ++i) m->runFrame();
    const std::pair<uint16_t, uint16_t> results[] = {
        {0x300, 5535}, {0x301, 46368}, {0x302, 0x8000}, {0x303, 0x0003},
        {0x304, 0xBEEF}, {0x305, 0x1235}, {0x306, 150}, {0x307, 0x8080},
    };
    for (auto [address, value] : results) EXPECT_EQ(m->read(address), value) << std::hex << address;
    EXPECT_TRUE(m->cpu.halted);
}

// The stand-in executive's interrupt: display on, then the cartridge's handler through
// the vector at $0100, once a frame.
TEST(IntellivisionMachine, StandInExecutiveCallsTheCartridgesHandlerEachFrame) {
    auto m = machineWith(programs::frames());
    for (int i = 0; i < 10; ++i) m->runFrame();
    const uint16_t frames = m->ram16[0x100];
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 10);
    EXPECT_GT(m->ram16[0x101], 1000);  // the main loop runs between interrupts
    EXPECT_EQ(m->events.size(), 13u);  // the handler's frame had the display on
    EXPECT_EQ(m->stic.registers[0x2C], frames & 15);
    EXPECT_EQ(m->stic.pixels[0], frames & 15);
    EXPECT_EQ(m->stic.pixels[100 * STIC::width + 100], 5);  // colour stack 0 behind empty cards
    EXPECT_EQ(m->cpu.r[6], 0x2F0);
}

TEST(IntellivisionMachine, StateRoundTripAndSizeRefusals) {
    auto m = machineWith(programs::frames());
    for (int i = 0; i < 5; ++i) m->runFrame();
    StateWriter w;
    m->save(w);
    auto other = machineWith(programs::frames());
    StateReader r(w.data);
    other->load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    StateWriter again;
    other->save(again);
    EXPECT_EQ(again.data, w.data);

    // An 8-bit RAM of another size is refused before anything changes.
    auto bad = w.data;
    bad[0] = 239;
    StateReader rb(bad);
    auto fresh = machineWith(programs::frames());
    StateWriter before;
    fresh->save(before);
    fresh->load(rb);
    EXPECT_FALSE(rb.ok());
    StateWriter after;
    fresh->save(after);
    EXPECT_EQ(after.data, before.data);
}
