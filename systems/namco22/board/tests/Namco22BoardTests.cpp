#include "systems/namco22/board/Namco22Board.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace vantile::namco22 {
namespace {

struct Options {
    std::string set = "ridgerac";
    std::string initName;  // the set's own unless given
    std::string inputs;
    std::vector<uint8_t> eeprom;
    bool eepromFilled = false;
    size_t romSize = 0x1000;
    std::function<void(std::vector<uint8_t>&)> program;  // changes to the program below
};

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v >> 16));
    put16(b, at + 2, static_cast<uint16_t>(v));
}

// A board over small synthetic regions: a program that stores 0x1234 at the start of
// main RAM and then waits, regions just big enough for the machine's tables.
std::unique_ptr<Namco22Board> makeBoard(const Options& o = {}) {
    auto roms = std::make_shared<Namco22ROMs>();
    for (const Namco22Set& s : namco22SetRecords())
        if (s.name == o.set) roms->set = s;
    if (!o.initName.empty()) roms->set.initName = o.initName;
    if (!o.inputs.empty()) roms->set.inputs = o.inputs;
    bool super = roms->set.board != "Namco22Driver";
    std::vector<uint8_t> prog(o.romSize, 0);
    uint32_t ramBase = super ? 0xE00000 : 0x10000000;
    put32(prog, 0, ramBase + 0x1000);  // stack
    put32(prog, 4, 0x100);             // start
    put16(prog, 0x100, 0x33FC);        // move.w #$1234,(ramBase).l
    put16(prog, 0x102, 0x1234);
    put32(prog, 0x104, ramBase);
    put16(prog, 0x108, 0x60FE);  // bra.s *
    if (o.program) o.program(prog);
    roms->regions["maincpu"] = prog;
    roms->regions["pointrom"].assign(3 * 64, 0);
    roms->regions["textilemap"].assign(0x280000, 0);
    roms->regions["textile"].assign(256, 0);
    roms->regions["sprite"].assign(1024, 0);
    roms->regions["gamma_proms"].assign(0x300, 0);
    roms->regions["mcu"].assign(0x80000, 0);
    if (!o.eeprom.empty()) {
        roms->regions["eeprom"] = o.eeprom;
        roms->filled["eeprom"] = o.eepromFilled;
    }
    for (int i = 0; i < 4096; ++i) roms->c71.insert(roms->c71.end(), {0x7F, 0x80});  // NOP
    roms->c74.assign(16384, 0);
    return std::make_unique<Namco22Board>(roms);
}

Options on(std::string set, std::string initName = "") {
    Options o;
    o.set = std::move(set);
    o.initName = std::move(initName);
    return o;
}

std::vector<uint8_t> saved(const Namco22Board& b) {
    StateWriter w;
    b.save(w);
    return w.data;
}

TEST(Namco22Board, GameTypesAndSpeakers) {
    EXPECT_EQ(Namco22Board::gametype("init_timecris"), 8);
    EXPECT_EQ(Namco22Board::gametype("init_propcyclj"), 4);
    EXPECT_EQ(Namco22Board::gametype("init_adillor"), 16);
    EXPECT_EQ(Namco22Board::gametype("init_unknown"), 6);
    auto plain = Namco22Board::speakers("sys22");
    EXPECT_EQ(plain, (std::array<float, 8>{1, 0, 0, 1, 0, 0, 0, 0}));
    auto tokyo = Namco22Board::speakers("tokyowar");
    EXPECT_FLOAT_EQ(tokyo[4], 0.35355338f);
    EXPECT_FLOAT_EQ(tokyo[7], 0.70710677f);
}

TEST(Namco22Board, ProgramRunsFromTheROMOnBothBoards) {
    for (const char* set : {"ridgerac", "timecrisa"}) {
        auto b = makeBoard(on(set));
        b->cpu().run(2000);
        EXPECT_EQ(b->ram[0], 0x12) << set;
        EXPECT_EQ(b->ram[1], 0x34) << set;
        EXPECT_EQ(b->cpu().instrPC, 0x108u) << set;
    }
}

// The first lines of a frame: the 68020 runs a line's cycles each, the vertical blank
// (the frame's picture drawn) comes only with line 480, and the frame is not counted.
TEST(Namco22Board, TheFirstLinesOfAFrame) {
    for (const char* set : {"ridgerac", "timecrisa"}) {
        SCOPED_TRACE(set);
        for (const int lines : {1, 480, 481}) {
            auto b = makeBoard(on(set));
            const uint32_t* before = b->framePixels;
            double target = b->cpuTarget;
            for (int k = 0; k < lines; ++k) target += Namco22Board::kCPUCyclesPerLine;
            b->runFirstLines(lines);
            EXPECT_EQ(b->cpuTarget, target);
            EXPECT_EQ(b->frameNumber, 0u);
            if (lines <= 480) EXPECT_EQ(b->framePixels, before);
            else EXPECT_NE(b->framePixels, before);
            EXPECT_EQ(b->ram[0], 0x12);  // the program ran
            b->runFrame();
            EXPECT_EQ(b->frameNumber, 1u);
        }
    }
}

// The DSPs' serial pulse, 100 a second: the first at the end of line 314 after a reset,
// then every 314 or 315 lines, carried across frames.
TEST(Namco22Board, SerialPulsesEvery314Or315Lines) {
    auto b = makeBoard(on("ridgerac"));
    std::vector<int> pulses;
    for (int n = 0; n < 3 * Namco22Board::kLines; ++n) {
        const double before = b->serialCountdown;
        b->runLines(n % Namco22Board::kLines, 1);
        if (b->serialCountdown > before) pulses.push_back(n);
    }
    ASSERT_GE(pulses.size(), 4u);
    EXPECT_EQ(pulses[0], 314);
    int sum = 0;
    for (size_t i = 1; i < pulses.size(); ++i) {
        const int gap = pulses[i] - pulses[i - 1];
        EXPECT_TRUE(gap == 314 || gap == 315) << i << ": " << gap;
        sum += gap;
    }
    // 3 frames of 525 lines hold 5 pulses at 59.904 frames a second.
    EXPECT_EQ(pulses.size(), 5u);
    EXPECT_NEAR(static_cast<double>(sum) / static_cast<double>(pulses.size() - 1), Namco22Board::kSerialPeriod, 0.5);
}

// Lines from a frame's middle: each runs a line's cycles, those past the frame's end are
// left out, the picture is drawn only where line 480 is among them, and the frame is not
// counted.
TEST(Namco22Board, LinesFromAFramesMiddle) {
    struct Case {
        int first, count, run;
        bool drawn;
    };
    const Case cases[] = {{470, 8, 8, false}, {476, 8, 8, true}, {480, 1, 1, true}, {520, 10, 5, false}, {0, 0, 0, false}};
    for (const char* set : {"ridgerac", "timecrisa"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(set) + " from " + std::to_string(c.first) + " for " + std::to_string(c.count));
            auto b = makeBoard(on(set));
            const uint32_t* before = b->framePixels;
            double target = b->cpuTarget;
            for (int k = 0; k < c.run; ++k) target += Namco22Board::kCPUCyclesPerLine;
            b->runLines(c.first, c.count);
            EXPECT_EQ(b->cpuTarget, target);
            EXPECT_EQ(b->frameNumber, 0u);
            EXPECT_EQ(b->framePixels != before, c.drawn);
        }
    }
}

// A polling loop is looked for at and just before the 68020's PC, in the ROM only: a PC
// at either end of the address space (the look before PC 0 wrapping to the space's last
// words, whose end wraps past zero in 32 bits) finds none and reads nothing outside the
// ROM, and a loop in the ROM's last eight bytes is still found.
TEST(Namco22Board, PollingLoopsAreLookedForInTheROMOnly) {
    for (const char* set : {"ridgerac", "timecrisa"}) {
        SCOPED_TRACE(set);
        auto b = makeBoard(on(set));
        for (uint32_t pc : {0u, 2u, 4u, 6u, 0xFFFFFFFAu, 0xFFFFFFFCu, 0xFFFFFFFEu, 0x00FFFFFEu, 0x00FFFFFAu})
            EXPECT_EQ(b->pollLoopAt(pc), ~0u) << std::hex << pc;
        // tst.w <RAM>.l / beq.s back, at the ROM's end.
        Options o = on(set);
        const size_t at = o.romSize - 8;
        const uint32_t ram = std::string(set) == "timecrisa" ? 0xE00010 : 0x10000010;
        o.program = [&](std::vector<uint8_t>& prog) {
            put16(prog, at, 0x4A79);
            put32(prog, at + 2, ram);
            put16(prog, at + 6, 0x67F8);
        };
        auto loop = makeBoard(o);
        EXPECT_EQ(loop->pollLoopAt(static_cast<uint32_t>(at)), at);
        EXPECT_EQ(loop->pollLoopAt(static_cast<uint32_t>(at + 6)), at);
    }
}

TEST(Namco22Board, System22MapAccessKinds) {
    auto b = makeBoard();
    // 32-bit word memory and its lanes.
    b->write32(0x90028000, 0x11223344);
    EXPECT_EQ(b->read16(0x90028002), 0x3344);
    EXPECT_EQ(b->read8(0x90028001), 0x22);
    b->write16(0x90028000, 0xAAAA);
    b->write8(0x90028003, 0x55);
    EXPECT_EQ(b->palette[0], 0xAAAA3355u);
    b->write32(0x90020004, 0xCAFEF00D);
    EXPECT_EQ(b->mixer[1], 0xCAFEF00Du);
    // Main RAM and its mirror; reads past the ROM give 0.
    b->write32(0x18000010, 0xDEADBEEF);
    EXPECT_EQ(b->read32(0x10000010), 0xDEADBEEFu);
    EXPECT_EQ(b->read16(0x00000FFE + 2), 0);
    EXPECT_EQ(b->read16(0x00000004), 0);
    EXPECT_EQ(b->read16(0x00000006), 0x100);
    // Serial status, shared RAM halves (with the wrap at the window's end), DIP switches.
    EXPECT_EQ(b->read16(0x20020000), 4);
    EXPECT_EQ(b->read32(0x20020000), 0x00040000u);
    b->write32(0x60004000, 0x12345678);
    EXPECT_EQ(b->shared[0], 0x1234);
    EXPECT_EQ(b->shared[1], 0x5678);
    b->write8(0x60004001, 0xAB);
    EXPECT_EQ(b->shared[0], 0x12AB);
    b->write22(0x6000BFFE, 0x0102CAFE, 4);
    EXPECT_EQ(b->shared[0x3FFF], 0x0102);
    EXPECT_EQ(b->shared[0], 0xCAFE);
    EXPECT_EQ(b->read32(0x50000000), 0xFFFFFFFFu);
    // DSP RAM lanes through the interface.
    b->write32(0x70000010, 0x00123456);
    b->write16(0x70000012, 0x1111);
    EXPECT_EQ(b->read16(0x70000012), 0x1111);
    EXPECT_EQ(b->read32(0x70000010) & 0x00FFFFFF, 0x00121111u);
    // Unmapped.
    EXPECT_EQ(b->read32(0x30000000), 0u);
    b->write32(0x00000100, 0);
    EXPECT_EQ(b->read16(0x100), 0x33FC);
}

TEST(Namco22Board, DipSwitchesOfTheRidgeRacerCabinets) {
    EXPECT_EQ(makeBoard(on("ridgerac3m"))->dsw, 0xFFFDFFFFu);
    EXPECT_EQ(makeBoard(on("ridgeracf"))->dsw, 0xFFFDFFFFu);
    EXPECT_EQ(makeBoard()->dsw, 0xFFFFFFFFu);
}

TEST(Namco22Board, PortBitsShiftOut) {
    auto b = makeBoard();
    b->portbits = {0x0002, 0x0001};
    // 32 bits: both shift; register 0's bit in bit 16, register 1's in bit 0.
    EXPECT_EQ(b->read32(0x50000008), 0x00000001u);
    EXPECT_EQ(b->portbits[0], 0x8001);
    EXPECT_EQ(b->portbits[1], 0x8000);
    // A byte at the even address answers 0 but still shifts.
    EXPECT_EQ(b->read8(0x50000008), 0);
    EXPECT_EQ(b->portbits[0], 0xC000);
    EXPECT_EQ(b->read8(0x5000000B), 0);
    EXPECT_EQ(b->read16(0x5000000A), 0);
    b->write16(0x5000000A, 0);
    EXPECT_EQ(b->portbits[1], 0xFFFF);
    EXPECT_EQ(b->portbits[0], 0xC000);
    b->write32(0x50000008, 0);
    EXPECT_EQ(b->portbits[0], 0xFFFF);
    EXPECT_EQ(b->read16(0x50000008), 1);
}

TEST(Namco22Board, SuperEEPROMOnTheEvenLane) {
    auto b = makeBoard(on("timecrisa"));
    b->eeprom[0] = 0x5A;
    b->eeprom[1] = 0xA5;
    EXPECT_EQ(b->read16(0x460000), 0x5A00);
    EXPECT_EQ(b->read16(0x460002), 0xA500);
    b->write8(0x460001, 0x00);
    EXPECT_EQ(b->eeprom[0], 0x5A);
    EXPECT_EQ(b->eeprom[1], 0xA5);
    b->write16(0x460004, 0x7700);
    EXPECT_EQ(b->eeprom[2], 0x77);
    // The last byte of the window wraps into the file's first entries on a long access.
    b->writeSuper(0x463FFE, 0x11223344, 4);
    EXPECT_EQ(b->eeprom[8191], 0x11);
    EXPECT_EQ(b->eeprom[0], 0x33);
}

TEST(Namco22Board, SystemControllerWrapsAndEEPROMWraps22) {
    auto b = makeBoard();
    b->write22(0x4000001E, 0x0A0B0C0D, 4);
    EXPECT_EQ(b->syscontrol[0x1E], 0x0A);
    EXPECT_EQ(b->syscontrol[0x1F], 0x0B);
    EXPECT_EQ(b->syscontrol[0x00], 0x0C);
    EXPECT_EQ(b->syscontrol[0x01], 0x0D);
    b->write22(0x58001FFF, 0x6677, 2);
    EXPECT_EQ(b->eeprom[8191], 0x66);
    EXPECT_EQ(b->eeprom[0], 0x77);
    EXPECT_EQ(b->read22(0x58001FFF, 2), 0x6677u);
}

TEST(Namco22Board, RomBankOnlyForGameType12) {
    Options o = on("timecrisa", "init_alpines");
    o.romSize = 0x600002;
    auto b = makeBoard(o);
    b->rom[0x600000] = 0xBE;
    b->rom[0x600001] = 0xEF;
    b->romSize = 0x600002;
    b->write32(0x300000, 3);
    EXPECT_EQ(b->romBank, 2);
    EXPECT_EQ(b->read16(0x200000), 0xBEEF);
    EXPECT_EQ(b->fetch16(0x200000), 0xBEEF);
    b->romSize = 0x400000;  // a shorter ROM reads 0 there
    EXPECT_EQ(b->read16(0x200000), 0);
    auto other = makeBoard(on("timecrisa"));
    other->write32(0x300000, 3);
    EXPECT_EQ(other->romBank, 0);
}

TEST(Namco22Board, DSPControlOnlyOnChange) {
    auto b = makeBoard();
    b->write8(0x4000001A, 1);
    EXPECT_TRUE(ns22_master_running(b->m));
    ns22_dsp_control(b->m, 0);  // stopped behind the controller's back
    b->write8(0x4000001A, 1);   // the same value: not passed on
    EXPECT_FALSE(ns22_master_running(b->m));
    b->write8(0x4000001A, 0xFF);
    EXPECT_TRUE(ns22_master_running(b->m));
}

TEST(Namco22Board, InterruptLevelsMoveAndShareLines) {
    auto b = makeBoard();
    b->write8(0x40000004, 0x14);  // vertical blank on level 4, enabled
    b->raiseSource(4);
    EXPECT_EQ(b->lines, 1u << 4);
    EXPECT_EQ(b->cpu().irqLevel, 4);
    b->write8(0x40000004, 0x17);  // moves to level 7
    EXPECT_EQ(b->lines, 1u << 7);
    EXPECT_EQ(b->cpu().irqLevel, 7);
    b->write8(0x40000004, 0x07);  // disabled: pending bit and line go
    EXPECT_EQ(b->irqState, 0u);
    EXPECT_EQ(b->lines, 0u);
    EXPECT_EQ(b->cpu().irqLevel, 0);
    b->raiseSource(4);  // disabled sources are not raised
    EXPECT_EQ(b->irqState, 0u);

    // Two sources on one level: acknowledging one drops the level for both.
    b->write8(0x40000000, 0x13);
    b->write8(0x40000004, 0x13);
    b->raiseSource(0);
    b->raiseSource(4);
    EXPECT_EQ(b->cpu().irqLevel, 3);
    b->write8(0x40000005, 0);  // acknowledge source 0
    EXPECT_EQ(b->irqState, 1u << 4);
    EXPECT_EQ(b->lines, 0u);
    EXPECT_EQ(b->cpu().irqLevel, 0);

    // Super: enabled by a non-zero level, sources 0-3, acknowledges at 4-7.
    auto s = makeBoard(on("timecrisa"));
    s->write8(0x700000, 0x05);
    s->write8(0x700001, 0x06);
    s->raiseSource(s->sourceVBlank());
    s->raiseSource(s->sourcePosition());
    EXPECT_EQ(s->cpu().irqLevel, 6);
    s->write8(0x700005, 0);
    EXPECT_EQ(s->cpu().irqLevel, 5);
    s->write8(0x700000, 0x00);
    EXPECT_EQ(s->cpu().irqLevel, 0);
    EXPECT_EQ(s->irqState, 0u);
}

TEST(Namco22Board, PositionInterruptArming) {
    struct Case {
        bool super;
        uint32_t address;
        int size;
        uint32_t value;
        bool armed;
    };
    const Case cases[] = {
        {false, 0x900A0008, 2, 0x107, false}, {false, 0x900A0008, 2, 0x106, true},
        {false, 0x900A0008, 2, 0, true},      {false, 0x900A0006, 4, 0x00000200, false},
        {false, 0x900A0009, 1, 0x06, true},   {true, 0x8A0008, 2, 0x107, false},
        {true, 0x8A0008, 2, 0x106, true},     {true, 0x8A0004, 4, 0x00000106, false},
    };
    for (const Case& c : cases) {
        auto b = makeBoard(on(c.super ? "timecrisa" : "ridgerac"));
        b->posirqArmed = !c.armed;
        if (c.address == 0x8A0004) b->posirqArmed = false;  // registers 2 and 3 leave it alone
        b->write(c.address, c.value, c.size);
        EXPECT_EQ(b->posirqArmed, c.address == 0x8A0004 ? false : c.armed) << std::hex << c.address << " " << c.value;
    }
}

TEST(Namco22Board, KeyChipSequenceAndAnswers) {
    auto b = makeBoard();
    uint16_t last = b->keycusRNG;
    for (int i = 0; i < 200; ++i) {
        uint16_t v = b->read16(0x20000000 + 2 * (i % 8));
        EXPECT_NE(v, last);
        last = v;
    }
    uint32_t lfsr = b->keycusLFSR;
    EXPECT_EQ(b->read16(0x20000010), 0);  // only 8 registers on System 22
    EXPECT_EQ(b->keycusLFSR, lfsr);
    auto s = makeBoard(on("timecrisa"));
    uint32_t before = s->keycusLFSR;
    s->read16(0x40001E);  // the 16th register
    EXPECT_NE(s->keycusLFSR, before);
    // Fixed answers, then the generator stuck at zero still returns.
    s->keycusIDs = {{8, 3, 0x0176}};
    EXPECT_EQ(s->read16(0x400006), 0x0176);
    EXPECT_EQ(s->read32(0x400004) & 0xFFFF, 0x0176u);
    EXPECT_EQ(s->read8(0x400007), 0x76);
    // A generator stuck at zero answers 0 and then keeps answering it: the search for a
    // different value gives up instead of hanging.
    s->keycusLFSR = 0;
    EXPECT_EQ(s->read16(0x400000), 0);
    EXPECT_EQ(s->read16(0x400000), 0);
    EXPECT_EQ(s->keycusLFSR, 0u);
}

TEST(Namco22Board, CabinetIOAndCoins) {
    auto b = makeBoard();  // ridgerac, game type 6
    b->adc = {0x10, 0x20, 0x30};
    b->inputs = 0xEFFF;  // coin 1 held
    b->cabinetIO();
    EXPECT_EQ(b->shared[0x30 / 2], 0) << "controller register 0x18 is zero";
    EXPECT_EQ(b->credits1, 0u);
    b->sysconWrite(0x18, 1);
    b->oldCoinState = 3;
    for (int i = 0; i < 5; ++i) b->cabinetIO();
    EXPECT_EQ(b->credits1, 1u);  // held for several frames: one credit
    EXPECT_EQ(b->shared[0x30 / 2], 0xEFFF);
    EXPECT_EQ(b->shared[0x32 / 2], 0x10 + 0x160);
    EXPECT_EQ(b->shared[0x34 / 2], 0x20 + 0x374);
    EXPECT_EQ(b->shared[0x36 / 2], 0x30 + 0x329);
    b->inputs = 0xFFFF;
    b->cabinetIO();
    b->inputs = 0xEDFF;  // both coins
    b->cabinetIO();
    EXPECT_EQ(b->credits1, 2u);
    EXPECT_EQ(b->credits2, 1u);
    EXPECT_EQ(b->shared[0x3A / 2], 0x0201);

    auto tank = makeBoard(on("ridgerac", "init_cybrcomm"));
    tank->sysconWrite(0x18, 1);
    tank->adc = {1, 2, 3, 0x0FFF};
    tank->cabinetIO();
    EXPECT_EQ(tank->shared[0x32 / 2], 0x10);
    EXPECT_EQ(tank->shared[0x38 / 2], 0xFFF0);

    auto super = makeBoard(on("timecrisa"));
    super->syscontrol[0x18] = 1;
    super->inputs = 0;
    super->cabinetIO();
    EXPECT_EQ(super->shared[0x30 / 2], 0);
}

TEST(Namco22Board, SuperGunAndLEDs) {
    auto b = makeBoard(on("timecrisa"));
    b->gunX = 0x123;
    b->gunY = 0x45;
    EXPECT_EQ(b->read32(0x430000), 0x01230000u);
    EXPECT_EQ(b->read16(0x430004), 0x45);
    EXPECT_EQ(b->read16(0x430008), 0x45);
    EXPECT_EQ(b->read32(0x43000C), 0u);
    b->write32(0x430000, 0x81);
    EXPECT_EQ(b->cpuLEDs, 0x81u);
    auto other = makeBoard(on("timecrisa", "init_dirtdash"));
    other->gunX = 5;
    EXPECT_EQ(other->read32(0x430000), 0u);
}

TEST(Namco22Board, EEPROMOverlayOnlyFromAFile) {
    std::vector<uint8_t> zeros(0x2000, 0), data(0x10, 0x42);
    Options blankSet, filledSet;
    blankSet.eeprom = zeros;
    filledSet.eeprom = data;
    filledSet.eepromFilled = true;
    auto blank = makeBoard(blankSet);
    EXPECT_TRUE(std::all_of(blank->eeprom.begin(), blank->eeprom.end(), [](uint8_t v) { return v == 0xFF; }));
    auto filled = makeBoard(filledSet);
    EXPECT_EQ(filled->eeprom[0], 0x42);
    EXPECT_EQ(filled->eeprom[0xF], 0x42);
    EXPECT_EQ(filled->eeprom[0x10], 0xFF);
}

TEST(Namco22Board, ResetKeepsEEPROMAndCredits) {
    auto b = makeBoard();
    b->eeprom[5] = 1;
    b->credits1 = 3;
    b->ram[0] = 9;
    b->portbits = {0, 0};
    b->reset();
    EXPECT_EQ(b->eeprom[5], 1);
    EXPECT_EQ(b->credits1, 3u);
    EXPECT_EQ(b->ram[0], 0);
    EXPECT_EQ(b->portbits[0], 0xFFFF);
    EXPECT_EQ(b->cpu().pc, 0x100u);
    EXPECT_EQ(b->serialCountdown, Namco22Board::kSerialPeriod);
}

// Offsets of the fields in a System 22 board record.
constexpr size_t kSyscon = 129 + 0x20000 + 16384 + 32768;
constexpr size_t kRomBank = kSyscon + 4 + 32 + 8 + 8 + 1 + 1;
constexpr size_t kLFSR = kRomBank + 8 + 2;
constexpr size_t kPorts = kLFSR + 4;
constexpr size_t kEeprom = kPorts + 4 + 4 + 4 + 4 + 8 + 4 + 4;
constexpr size_t kBlockSize = kEeprom + 4 + 8192 + 8 + 8 * 4;

TEST(Namco22Board, StateRoundTrip) {
    auto a = makeBoard();
    a->cpu().run(2000);
    a->write8(0x40000004, 0x15);
    a->raiseSource(4);
    a->eeprom[7] = 0x77;
    a->read16(0x20000000);
    a->credits2 = 4;
    auto state = saved(*a);
    auto b = makeBoard();
    StateReader r(state);
    std::string why;
    ASSERT_TRUE(b->load(r, &why)) << why;
    EXPECT_EQ(saved(*b), state);
    EXPECT_EQ(b->cpu().irqLevel, 5);
    EXPECT_EQ(b->read16(0x20000000), a->read16(0x20000000));
}

TEST(Namco22Board, HostileStatesChangeNothing) {
    auto a = makeBoard();
    a->cpu().run(2000);
    const auto good = saved(*a);
    auto patch64 = [](std::vector<uint8_t> s, size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return s;
    };
    auto patch32 = [](std::vector<uint8_t> s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return s;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> state;
        const char* why;
    };
    auto ramChanged = [&](std::vector<uint8_t> s) {
        s[129] ^= 0xFF;  // the first RAM byte, so a partial apply would show
        return s;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    const Case cases[] = {
        {"syscontrol of 31", ramChanged(patch32(good, kSyscon, 31)), "32 registers"},
        {"syscontrol of 33", ramChanged(patch32(good, kSyscon, 33)), "32 registers"},
        {"portbits of 3", ramChanged(patch32(good, kPorts, 3)), "two registers"},
        {"eeprom of 8191", ramChanged(patch32(good, kEeprom, 8191)), "8,192"},
        {"rom bank 3", ramChanged(patch64(good, kRomBank, 3)), "0-2"},
        {"rom bank -1", ramChanged(patch64(good, kRomBank, ~0ull)), "0-2"},
        {"key generator 0", ramChanged(patch32(good, kLFSR, 0)), "zero"},
        {"device block size", ramChanged(patch64(good, kBlockSize, 12)), "wrong size"},
        {"truncated picture", ramChanged(truncated), "truncated"},
    };
    for (const Case& c : cases) {
        auto b = makeBoard();
        b->cpu().run(2000);
        b->ram[0] = 0x55;
        auto before = saved(*b);
        StateReader r(c.state);
        std::string why;
        EXPECT_FALSE(b->load(r, &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(saved(*b), before) << c.name;
    }
}

}  // namespace
}  // namespace vantile::namco22
