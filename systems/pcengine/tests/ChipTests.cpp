// Register-level cases of the video controller and colour encoder, the sound
// generator and the machine's memory map, pads and timer that the test programs do not
// reach: tables of cases on the chips alone or on a machine with an idle card.

#include "systems/pcengine/tests/PCETestSupport.hpp"

#include <cmath>

namespace {

using namespace vantile;
using namespace vantile::pce;

// A card that idles at $E000 (BRA to itself), `size` bytes, each bank's first byte its
// number.
std::vector<uint8_t> idleCard(size_t size) {
    std::vector<uint8_t> image(size, 0xFF);
    for (size_t bank = 0; bank * 0x2000 < size; ++bank) image[bank * 0x2000] = uint8_t(bank);
    image[0x1000] = 0x80;
    image[0x1001] = 0xFE;
    image[0x1FFE] = 0x00;
    image[0x1FFF] = 0xF0;
    return image;
}

void vdc(PCEVideo& v, int reg, uint16_t value) {
    v.writeVDC(0, uint8_t(reg));
    v.writeVDC(2, uint8_t(value));
    v.writeVDC(3, uint8_t(value >> 8));
}

TEST(PCEVideoPorts, DataPortPointersAndIncrements) {
    struct Case {
        uint8_t crHigh;
        int step;
    };
    for (const Case c : {Case{0x00, 1}, Case{0x08, 32}, Case{0x10, 64}, Case{0x18, 128}}) {
        PCEVideo v;
        v.power();
        v.writeVDC(0, 5);
        v.writeVDC(3, c.crHigh);
        vdc(v, 0, 0x0100);
        v.writeVDC(0, 2);
        v.writeVDC(2, 0x34);  // the low byte alone stores nothing
        EXPECT_EQ(v.vram[0x100], 0);
        v.writeVDC(3, 0x12);
        v.writeVDC(2, 0x78);
        v.writeVDC(3, 0x56);
        EXPECT_EQ(v.vram[0x100], 0x1234);
        EXPECT_EQ(v.vram[size_t(0x100 + c.step)], 0x5678);
        vdc(v, 1, 0x0100);
        v.writeVDC(0, 2);
        EXPECT_EQ(v.readVDC(2), 0x34);
        EXPECT_EQ(v.readVDC(2), 0x34);  // port 2 never advances
        EXPECT_EQ(v.readVDC(3), 0x12);
        EXPECT_EQ(v.readVDC(2), 0x78);
        EXPECT_EQ(v.readVDC(3), 0x56);
        v.writeVDC(0, 5);
        EXPECT_EQ(v.readVDC(2), 0);  // another register selected: 0, nothing moves
    }
    PCEVideo v;
    v.power();
    vdc(v, 0, 0x8000);  // bit 15: the word is lost, the pointer still moves
    vdc(v, 2, 0xBEEF);
    EXPECT_EQ(v.vramWriteAddress, 0x8001);
    EXPECT_EQ(std::count(v.vram.begin(), v.vram.end(), 0xBEEF), 0);
}

TEST(PCEVideoPorts, StatusAndInterruptLine) {
    PCEVideo v;
    v.power();
    v.vblankPending = v.coincidencePending = v.transferSATBPending = true;
    v.writeVDC(0, 5);
    v.writeVDC(2, 0x00);  // writing CR recomputes the line from the pending flags
    EXPECT_TRUE(v.irqLine);
    EXPECT_EQ(v.readVDC(0), 0x20 | 0x04 | 0x08);
    EXPECT_FALSE(v.irqLine);
    EXPECT_EQ(v.readVDC(0), 0);
}

TEST(PCEVideoPorts, ColourEncoder) {
    PCEVideo v;
    v.power();
    v.writeVCE(2, 0x01);
    v.writeVCE(3, 0x01);  // entry $101
    v.writeVCE(4, 0xFF);
    v.writeVCE(5, 0x01);  // white; the address moves on
    EXPECT_EQ(v.cram[0x101], 0x1FF);
    EXPECT_EQ(v.colours[0x101], 0xFFFFFFFFu);
    EXPECT_EQ(v.cramAddress, 0x102);
    v.writeVCE(2, 0x01);
    v.writeVCE(3, 0x01);
    EXPECT_EQ(v.readVCE(4), 0xFF);
    EXPECT_EQ(v.cramAddress, 0x101);  // port 4 does not advance
    EXPECT_EQ(v.readVCE(5), 0xFF);
    EXPECT_EQ(v.cramAddress, 0x102);
    const uint16_t levels[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    v.cram[5] = 0x038;  // red 7
    v.writeVCE(0, 0x80);  // grey scale
    for (int i : {5, 0x101}) {
        const uint32_t c = v.colours[size_t(i)];
        EXPECT_EQ((c >> 16) & 0xFF, c & 0xFF);
        EXPECT_EQ((c >> 8) & 0xFF, c & 0xFF);
    }
    EXPECT_EQ(v.colours[5] & 0xFF, uint32_t(std::lround(0.2126 * levels[7])));
    EXPECT_EQ(v.colours[0x101], 0xFFFFFFFFu);
    v.writeVCE(0, 0x06);
    EXPECT_EQ(v.dotClock, 2);
    EXPECT_TRUE(v.extraLine);
}

TEST(PCEVideoDMA, VramTransferLengthsDirectionsAndRates) {
    PCEVideo v;
    v.power();
    for (int i = 0; i < 16; ++i) v.vram[size_t(0x100 + i)] = uint16_t(0xA000 + i);
    vdc(v, 15, 0x000C);  // both addresses count down
    vdc(v, 16, 0x0105);
    vdc(v, 17, 0x0205);
    vdc(v, 18, 0x0002);  // three words
    v.run(4 * 10);       // vertical sync: a word per dot clock (4)
    EXPECT_FALSE(v.vramDMAActive);
    EXPECT_EQ(v.vram[0x205], 0xA005);
    EXPECT_EQ(v.vram[0x203], 0xA003);
    EXPECT_EQ(v.vram[0x202], 0);
    vdc(v, 15, 0x0000);
    vdc(v, 16, 0x0100);
    vdc(v, 17, 0x0300);
    vdc(v, 18, 0x0000);  // LENR 0: one word
    v.run(4 * 11);
    EXPECT_EQ(v.vram[0x300], 0xA000);
    EXPECT_EQ(v.vram[0x301], 0);
    EXPECT_FALSE(v.vramDMAActive);
}

TEST(PCEPSGRegisters, TableFillDirectModeNoiseAndAttenuation) {
    PCEPSG psg(64156);
    psg.power(0);
    psg.write(0x800, 2, 0);
    for (int i = 0; i < 32; ++i) psg.write(0x806, uint8_t(i), 0);  // channel off: fills and advances
    for (int i = 0; i < 32; ++i) EXPECT_EQ(psg.waveforms[size_t(64 + i)], i);
    EXPECT_EQ(psg.channels[2].waveOffset, 0);
    psg.write(0x804, 0x9F, 0);  // on from off: position 1
    EXPECT_EQ(psg.channels[2].waveOffset, 1);
    psg.write(0x806, 7, 0);     // playing: written at the position, also the output
    EXPECT_EQ(psg.waveforms[65], 7);
    EXPECT_EQ(psg.channels[2].waveSample, 7);
    EXPECT_EQ(psg.channels[2].waveOffset, 1);

    psg.write(0x800, 3, 0);
    psg.write(0x807, 0x9F, 0);  // noise on channel 3: ignored
    EXPECT_FALSE(psg.channels[3].noiseEnable);
    psg.write(0x800, 5, 0);
    psg.write(0x807, 0x9F, 0);
    EXPECT_TRUE(psg.channels[5].noiseEnable);
    EXPECT_EQ(psg.channels[5].noisePeriod, 32);
    EXPECT_EQ(PCEPSG::noisePeriodOf(0), 1984);
    EXPECT_EQ(PCEPSG::noisePeriodOf(30), 64);

    // Volume 31, balance 15 and master 15: full level; master 0 with balance 15 silences.
    psg.write(0x800, 0, 0);
    psg.write(0x801, 0xF0, 0);
    psg.write(0x805, 0xFF, 0);
    psg.write(0x804, 0xDF, 0);  // direct mode, on
    psg.write(0x806, 31, 0);
    EXPECT_FLOAT_EQ(psg.channels[0].levelLeft, 31.0f / 96.0f);
    EXPECT_EQ(psg.channels[0].levelRight, 0.0f);

    // Period 0: a table step every 4,096 generator clocks.
    PCEPSG tone(64156);
    tone.power(0);
    tone.write(0x804, 0x80, 0);
    tone.run(6 * 4095);
    EXPECT_EQ(tone.channels[0].waveOffset, 1);
    tone.run(6 * 4096);
    EXPECT_EQ(tone.channels[0].waveOffset, 2);
}

// Where the table restarts: leaving direct mode goes back to position 0 (1 when the same
// write switches the channel on from off), bit 7 of register 9 restarts channel 1.
TEST(PCEPSGRegisters, TableRestartsAndNoiseRate) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> writes;  // register, value
        int channel;
        int64_t offset;
    };
    const Case cases[] = {
        {"direct, on, to table", {{0, 0}, {4, 0xDF}, {4, 0x9F}}, 0, 0},
        {"direct, off, to table and on", {{0, 0}, {4, 0x5F}, {4, 0x9F}}, 0, 1},
        {"register 9 bit 7", {{0, 1}, {4, 0x00}, {6, 1}, {6, 2}, {6, 3}, {9, 0x80}}, 1, 0},
        {"register 9 without bit 7", {{0, 1}, {4, 0x00}, {6, 1}, {6, 2}, {6, 3}, {9, 0x03}}, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PCEPSG psg(64156);
        psg.power(0);
        psg.waveforms[size_t(32 * c.channel)] = 9;
        for (auto [reg, value] : c.writes) psg.write(0x800 + reg, value, 0);
        EXPECT_EQ(psg.channels[size_t(c.channel)].waveOffset, c.offset);
        if (c.offset == 0) EXPECT_EQ(psg.channels[size_t(c.channel)].waveSample, psg.waveforms[size_t(32 * c.channel)]);
    }
    // Noise frequency 31 steps every 32 generator clocks, 0 every 1,984.
    for (auto [frequency, clocks] : {std::pair{31, 32}, std::pair{0, 1984}}) {
        SCOPED_TRACE(frequency);
        PCEPSG psg(64156);
        psg.power(0);
        psg.write(0x800, 4, 0);
        psg.write(0x804, 0x9F, 0);
        psg.write(0x807, uint8_t(0x80 | frequency), 0);
        psg.run(6 * (clocks - 1));
        EXPECT_EQ(psg.noiseState, 1u);
        psg.run(6 * clocks);
        EXPECT_EQ(psg.noiseState, 2u);
        psg.run(6 * 2 * clocks);
        EXPECT_EQ(psg.noiseState, 4u);
    }
}

TEST(PCEPSGRegisters, StateWithZeroNoiseRegisterLoadsAsOne) {
    PCEPSG psg(64156);
    psg.power(0);
    psg.noiseState = 0;
    StateWriter w(1 << 16);
    psg.save(w);
    PCEPSG other(64156);
    StateReader r(w.data);
    other.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(other.noiseState, 1u);
}

TEST(PCEMachineMap, BanksBoardsAndBackupLock) {
    PCEMachine pce(idleCard(0x60000), Board::split384, false);
    EXPECT_EQ(pce.readPhysical(0x00, 0), pce.readPhysical(0x20, 0));
    for (uint8_t bank : {0x40, 0x50, 0x60, 0x70}) EXPECT_EQ(pce.readPhysical(bank, 0), 0x20) << int(bank);
    pce.writePhysical(0xF9, 0x10, 0x5A);
    EXPECT_EQ(pce.readPhysical(0xF8, 0x10), 0x5A);  // one 8 KiB, four times
    // The backup memory lock of a HuCard system.
    EXPECT_EQ(pce.readPhysical(0xF7, 0), 0xFF);
    pce.writePhysical(0xFF, 0x1807, 0x80);
    EXPECT_EQ(pce.readPhysical(0xF7, 0), 'H');
    EXPECT_EQ(pce.readPhysical(0xFF, 0x1807), 0x80);
    pce.readPhysical(0xFF, 0x1803);
    EXPECT_EQ(pce.readPhysical(0xF7, 0), 0xFF);

    PCEMachine sgx(idleCard(0x2000), Board::linear, true);
    sgx.writePhysical(0xF9, 0x10, 0x5A);
    EXPECT_EQ(sgx.readPhysical(0xF8, 0x10), 0x00);  // separate banks on the SuperGrafx
    EXPECT_EQ(sgx.readPhysical(0xF9, 0x10), 0x5A);

    PCEMachine big(idleCard(0x280000), Board::banked, false);
    big.writePhysical(0x00, 0x1FF2, 0x00);
    EXPECT_EQ(big.readPhysical(0x40, 0), uint8_t((0x80000 + 2 * 0x80000) / 0x2000));
    big.writePhysical(0x00, 0x1FEF, 0x00);
    EXPECT_EQ(big.romBank, 2);
}

TEST(PCEMachinePads, SixButtonHalvesOnTheBankedBoardOnly) {
    for (Board board : {Board::banked, Board::linear}) {
        PCEMachine m(idleCard(board == Board::banked ? 0x280000 : 0x2000), board, false);
        m.pad[0] = 1u << 8 | 1u << 7;  // III and Run
        m.writePad(0x00);
        EXPECT_EQ(m.controllerNibble(), 0x07);  // Run
        m.writePad(0x01);                        // a rising SEL edge flips the half
        m.writePad(0x00);
        EXPECT_EQ(m.controllerNibble(), board == Board::banked ? 0x0E : 0x07);
        m.writePad(0x01);
        EXPECT_EQ(m.controllerNibble(), 0x0F);  // directions in both halves
    }
}

// The port read by the processor: before the first write with CLR set every read is pad
// 0's, whatever SEL says; then the multitap walks pad 0, pad 1, three empty ports, zeros.
TEST(PCEMachinePads, PortReadsBeforeAndThroughTheMultitap) {
    PCEMachine m(idleCard(0x2000), Board::linear, false);
    m.pad[0] = 1u << 7 | 1u << 3;  // Run, right
    m.pad[1] = 1u << 0;            // up
    auto port = [&] { return m.readPhysical(0xFF, 0x1000); };
    struct Step {
        uint8_t write, read;
    };
    const Step steps[] = {
        {0x00, 0xB7}, {0x01, 0xBD}, {0x00, 0xB7}, {0x01, 0xBD},  // no multitap yet: pad 0 only
        {0x03, 0xBD}, {0x01, 0xBD}, {0x00, 0xB7},                // reset the tap: pad 0
        {0x01, 0xBE}, {0x00, 0xBF},                              // pad 1
        {0x01, 0xBF}, {0x01, 0xBF}, {0x00, 0xBF}, {0x01, 0xBF}, {0x00, 0xBF}, {0x01, 0xBF},
        {0x00, 0xBF}, {0x01, 0xB0}, {0x00, 0xB0},                // past the fifth port
    };
    int i = 0;
    for (const Step s : steps) {
        m.writePhysical(0xFF, 0x1000, s.write);
        EXPECT_EQ(port(), s.read) << "step " << i++;
    }
}

TEST(PCEMachineTimer, ReloadZeroRaisesEveryStepAndRestartsOnlyFromStopped) {
    PCEMachine m(idleCard(0x2000), Board::linear, false);
    m.writePhysical(0xFF, 0x0C00, 0x00);
    m.writePhysical(0xFF, 0x0C01, 0x01);
    EXPECT_EQ(m.timerCounter, PCEMachine::timerStep);
    m.cycle(3072);
    EXPECT_FALSE(m.timerLine);
    m.cycle(1);
    EXPECT_TRUE(m.timerLine);
    m.writePhysical(0xFF, 0x1403, 0);
    EXPECT_FALSE(m.timerLine);
    const int64_t counter = m.timerCounter;
    m.writePhysical(0xFF, 0x0C01, 0x01);  // running: no restart
    EXPECT_EQ(m.timerCounter, counter);
    m.writePhysical(0xFF, 0x0C01, 0x00);  // stopped: the count goes on, no request
    m.cycle(3 * 3072);
    EXPECT_FALSE(m.timerLine);
    // Disabled by bit 2 of $1402: the line shows in $1403, no interrupt is taken.
    m.writePhysical(0xFF, 0x1402, 0x04);
    m.writePhysical(0xFF, 0x0C01, 0x01);
    m.cycle(3073);
    EXPECT_EQ(m.readPhysical(0xFF, 0x1403) & 0x04, 0x04);
    m.lastCycle();
    EXPECT_FALSE(m.tiqPending);
}

}  // namespace

namespace {

using namespace vantile::pce;

// CLI with the timer and the video requests both active: the instruction after CLI
// still runs, then the timer's vector is taken before the video's.
TEST(PCEMachineInterrupts, TimerFirstAndOneInstructionAfterCLI) {
    std::vector<uint8_t> card(0x2000, 0xEA);
    const uint8_t start[] = {0xA9, 0xF8, 0x53, 0x02, 0x58, 0xEE, 0x02, 0x20, 0x80, 0xFE};  // ... CLI; INC $2002
    const uint8_t timer[] = {0xEE, 0x00, 0x20, 0x80, 0xFE};                              // INC $2000
    const uint8_t video[] = {0xEE, 0x01, 0x20, 0x80, 0xFE};                              // INC $2001
    std::copy(std::begin(start), std::end(start), card.begin());
    std::copy(std::begin(timer), std::end(timer), card.begin() + 0x100);
    std::copy(std::begin(video), std::end(video), card.begin() + 0x200);
    card[0x1FFA] = 0x00, card[0x1FFB] = 0xE1;
    card[0x1FF8] = 0x00, card[0x1FF9] = 0xE2;
    card[0x1FFE] = 0x00, card[0x1FFF] = 0xE0;
    PCEMachine m(card, Board::linear, false);
    m.timerLine = true;
    m.video->irqLine = true;
    m.runFrame();
    EXPECT_EQ(m.ram[2], 1);  // the instruction after CLI ran
    EXPECT_EQ(m.ram[0], 1);  // the timer's handler
    EXPECT_EQ(m.ram[1], 0);  // the video's never (I stays set in the handler)
}

}  // namespace

namespace {

using namespace vantile::pce;

// The priority controller's dot rule, region by region and mode by mode. Dots: bit 8 a
// sprite, low nibble 0 transparent.
TEST(PCEVPCMix, RegionsAndModesChooseTheDot) {
    constexpr uint16_t bgA = 0x005, spA = 0x105, bgB = 0x009, spB = 0x109, clear = 0x000, clearSp = 0x100;
    struct Case {
        uint8_t priority0, priority1;
        int64_t window1, window2, x;
        uint16_t a, b, shown;
    };
    const Case cases[] = {
        {0x11, 0x11, 0, 0, 10, clear, bgB, clear},        // power-on: only the first controller
        {0x33, 0x33, 0, 0, 10, bgA, bgB, bgA},            // both, the first in front
        {0x33, 0x33, 0, 0, 10, clear, bgB, bgB},
        {0x11, 0x31, 64 + 100, 0, 99, clear, bgB, clear},  // left of window 1: low nibble
        {0x11, 0x31, 64 + 100, 0, 100, clear, bgB, bgB},   // from dot 100: high nibble
        {0x00, 0x00, 0, 0, 10, bgA, bgB, clear},           // neither shown: entry 0
        {0x3B, 0xBB, 0, 0, 10, spA, bgB, bgB},             // mode 2: B's background over A's sprite
        {0xBB, 0xBB, 0, 0, 10, spA, clear, spA},           // ...but not a transparent one
        {0xBB, 0xBB, 0, 0, 10, bgA, bgB, bgA},
        {0xBB, 0xBB, 0, 0, 10, spA, spB, spA},
        {0x77, 0x77, 0, 0, 10, bgA, spB, spB},             // mode 1: B's sprite over A's background
        {0x77, 0x77, 0, 0, 10, spA, spB, spA},             // ...not over A's sprite
        {0x77, 0x77, 0, 0, 10, clearSp, bgB, bgB},
        {0xFF, 0xFF, 0, 0, 10, bgA, spB, bgA},             // mode 3 as mode 0
        {0x33, 0x11, 0, 64 + 50, 49, clear, bgB, bgB},     // left of window 2: byte 0
        {0x33, 0x11, 0, 64 + 50, 50, clear, bgB, clear},
    };
    for (const Case& c : cases) {
        PCEVPC vpc;
        vpc.write(0, c.priority0);
        vpc.write(1, c.priority1);
        vpc.write(2, uint8_t(c.window1));
        vpc.write(3, uint8_t(c.window1 >> 8));
        vpc.write(4, uint8_t(c.window2));
        vpc.write(5, uint8_t(c.window2 >> 8));
        EXPECT_EQ(vpc.mix(c.x, c.a, c.b), c.shown)
            << std::hex << int(c.priority0) << " " << int(c.priority1) << " x " << std::dec << c.x;
    }
    PCEVPC vpc;
    vpc.write(2, 0x20);
    vpc.write(3, 0xFF);
    EXPECT_EQ(vpc.window1, 0x320);
    EXPECT_EQ(vpc.read(3), 3);
    EXPECT_EQ(vpc.read(6), 0);
    EXPECT_EQ(vpc.read(7), 0);
}

// The SuperGrafx video area repeats every 32 bytes: 0x10-0x17 the second controller,
// 0x18-0x1F nothing.
TEST(PCEVPCMix, SuperGrafxVideoAreaDecode) {
    std::vector<uint8_t> card(0x2000, 0xFF);
    card[0x1000] = 0x80;
    card[0x1001] = 0xFE;
    card[0x1FFE] = 0x00;
    card[0x1FFF] = 0xF0;
    PCEMachine sgx(card, Board::linear, true);
    sgx.writePhysical(0xFF, 0x0010, 0x05);  // second controller, register CR
    sgx.writePhysical(0xFF, 0x0012, 0x40);
    EXPECT_TRUE(sgx.video2->spriteEnable);
    EXPECT_FALSE(sgx.video->spriteEnable);
    sgx.writePhysical(0xFF, 0x0030, 0x05);
    sgx.writePhysical(0xFF, 0x0032, 0x80);  // 0x0030 is 0x0010 again
    EXPECT_TRUE(sgx.video2->backgroundEnable);
    EXPECT_FALSE(sgx.video->backgroundEnable);
    EXPECT_EQ(sgx.readPhysical(0xFF, 0x001B), 0xFF);
    sgx.writePhysical(0xFF, 0x0018, 0x05);
    sgx.writePhysical(0xFF, 0x001A, 0xC0);
    EXPECT_FALSE(sgx.video->spriteEnable);
    sgx.writePhysical(0xFF, 0x0008, 0x77);  // priority byte 0
    EXPECT_EQ(sgx.readPhysical(0xFF, 0x0028), 0x77);
    EXPECT_EQ(sgx.vpc.priority[0], 0x77);
    sgx.writePhysical(0xFF, 0x000E, 1);  // stores to the second controller
    EXPECT_TRUE(sgx.vpc.storeToSecond);
}

}  // namespace
