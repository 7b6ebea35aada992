// The SCSP frame: line scheduling, the sound CPU's bus, timers, interrupts to both
// processors, MIDI, DMA and CD-DA intake, with a scripted host; the sound CPU is held
// or runs a loop of NOPs unless a test says otherwise.

#include "chips/scsp/tests/SCSPTestHost.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace vantile::chips;
using namespace vantile::chips::test;

TEST(SCSPFrame, LineSchedulingAndBadLineRates) {
    FakeHost host;
    SCSPSound chip(host);
    std::vector<int> perLine;
    size_t total = 0;
    for (int line = 0; line < 20; ++line) {
        chip.runLine(line);
        perLine.push_back(static_cast<int>(chip.samples.size() - total));
        total = chip.samples.size();
    }
    EXPECT_EQ(std::vector<int>(perLine.begin(), perLine.begin() + 5), (std::vector<int>{2, 3, 3, 3, 2}));
    EXPECT_EQ(total, 55u);
    EXPECT_EQ(chip.cpuCycles, 55 * 256);
    EXPECT_EQ(chip.cpu.cycles, 55 * 256) << "a held CPU is carried along";

    for (double bad : {0.0, -15750.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       1e-300, 0.5}) {
        host.lines = bad;
        double before = chip.sampleFraction;
        chip.runLine(0);
        EXPECT_EQ(chip.samples.size(), 55u) << bad;
        EXPECT_EQ(chip.sampleFraction, before) << bad;
    }
}

TEST(SCSPFrame, ReleaseResetsTheCPUAndContinuesItsCount) {
    FakeHost host;
    SCSPSound chip(host);
    render(chip, host, 10);
    // Vectors: stack at 0x7F000, start at 0x400, where BRA.S * waits.
    chip.ramWrite16(0, 0x0007);
    chip.ramWrite16(2, 0xF000);
    chip.ramWrite16(4, 0x0000);
    chip.ramWrite16(6, 0x0400);
    chip.ramWrite16(0x400, 0x60FE);
    chip.setReset(true);
    EXPECT_EQ(chip.cpu.pc, 0u) << "holding a held CPU changes nothing";
    chip.setReset(false);
    EXPECT_EQ(chip.cpu.pc, 0x402u) << "the reset read the vectors and filled the queue";
    EXPECT_EQ(chip.cpu.regs[15], 0x7F000u);
    EXPECT_EQ(chip.cpu.cycles, chip.cpuCycles);
    EXPECT_FALSE(chip.held());
    render(chip, host, 3);
    // BRA.S takes 10 cycles and may end past a sample's target.
    EXPECT_GE(chip.cpu.cycles, 13 * 256);
    EXPECT_LT(chip.cpu.cycles, 13 * 256 + 10);
    EXPECT_EQ(chip.cpu.pc, 0x402u);
}

// A host ROM window is read as big-endian words without asking the host; addresses
// outside it (past its last whole word, or below 0x101000 where the host is never asked)
// decode as before.
TEST(SCSPBus, HostROMWindowWordsSkipTheHost) {
    FakeHost host;
    host.serveWindow = true;
    SCSPSound chip(host);
    const std::vector<uint8_t> rom = {0x12, 0x34, 0x56, 0x78, 0x9A};
    chip.setHostROMWindow(0x600000, rom.data(), rom.size());
    EXPECT_EQ(chip.read16(0x600000), 0x1234);
    EXPECT_EQ(chip.read16(0x1600002), 0x5678);  // the 68000's 24-bit bus
    EXPECT_EQ(host.windowReads, 0);
    EXPECT_EQ(chip.read16(0x600004), 0xBE04);  // half a word: the host's
    EXPECT_EQ(chip.read16(0x5FFFFE), 0xBEFE);
    EXPECT_EQ(host.windowReads, 2);
    chip.ram[0] = 0xAB;
    chip.ram[1] = 0xCD;
    chip.setHostROMWindow(0, rom.data(), rom.size());  // refused: RAM stays RAM
    EXPECT_EQ(chip.read16(0), 0xABCD);
    EXPECT_EQ(chip.read16(0x600000), 0xBE00);  // and the old window is gone
}

TEST(SCSPBus, DecodingWaitsAndAcknowledge) {
    FakeHost host;
    host.waitStates = true;
    host.midi = true;
    SCSPSound chip(host);
    chip.ram[0] = 0x12;
    chip.ram[1] = 0x34;
    // RAM mirrors at 0x80000; a word read costs one wait cycle with waits on.
    int64_t before = chip.cpu.cycles;
    EXPECT_EQ(chip.read16(0x80000), 0x1234);
    EXPECT_EQ(chip.cpu.cycles, before + 1);
    // 0x200000 is offered to the host first, then reads RAM 0.
    EXPECT_EQ(chip.read8(0x200000), 0x12);
    EXPECT_EQ(host.windowReads, 1);
    // A read the host serves costs no wait.
    host.serveWindow = true;
    before = chip.cpu.cycles;
    EXPECT_EQ(chip.read16(0x101234), 0xBE34);
    EXPECT_EQ(chip.read8(0x101235), 0x34);
    EXPECT_EQ(chip.read8(0x101234), 0xBE);
    EXPECT_EQ(chip.cpu.cycles, before);
    chip.write8(0x101235, 0x77);
    EXPECT_EQ(host.windowWrites.back(), (std::pair<uint32_t, uint16_t>{0x101234, 0x0077}));
    host.serveWindow = false;
    // Unmapped space reads 0 without waits.
    before = chip.cpu.cycles;
    EXPECT_EQ(chip.read16(0x180000), 0);
    EXPECT_EQ(chip.cpu.cycles, before);

    // Only an odd byte read of the MIDI status takes a byte.
    chip.midiInput(0xAA);
    chip.midiInput(0xBB);
    EXPECT_EQ(chip.read8(0x100405), 0xAA);
    EXPECT_EQ(chip.read8(0x100404) & 0x01, 0x00);
    EXPECT_EQ(chip.read8(0x100405), 0xBB);
    EXPECT_EQ(chip.read8(0x100404) & 0x01, 0x01) << "input now empty";

    // TAS sets bit 7 of a RAM byte.
    chip.ram[0x100] = 0x05;
    EXPECT_EQ(chip.tas(0x100), 0x05);
    EXPECT_EQ(chip.ram[0x100], 0x85);

    // Acknowledge: autovector, and 8 or 13 wait cycles at 3 or 8 modulo 10.
    chip.cpu.cycles = 1003;
    EXPECT_EQ(chip.interruptAcknowledge(4), 28);
    EXPECT_EQ(chip.cpu.cycles, 1011);
    chip.cpu.cycles = 1008;
    chip.interruptAcknowledge(2);
    EXPECT_EQ(chip.cpu.cycles, 1021);
}

TEST(SCSPTimers, ScheduleExpiryAndRestart) {
    FakeHost host;
    SCSPSound chip(host);
    struct Case {
        uint16_t value;
        int64_t samples;
    };
    for (Case c : {Case{0x0000, 255}, Case{0x07FE, 128}, Case{0x0380, 127 * 8}}) {
        chip.reset();
        chip.registerWrite16(0x418, c.value);
        EXPECT_EQ(chip.timerExpiry[0], chip.cpuCycles + c.samples * 256);
        render(chip, host, static_cast<int>(c.samples) - 1);
        EXPECT_EQ(chip.registerRead16(0x420) & 0x40, 0);
        render(chip, host, 1);
        EXPECT_EQ(chip.registerRead16(0x420) & 0x40, 0x40);
        EXPECT_EQ(chip.registerRead16(0x418), (c.value & 0xFF00) | 0xFF);
    }
    chip.reset();
    chip.registerWrite16(0x418, 0x00FF);
    EXPECT_EQ(chip.timerExpiry[0], -1);

    // After reset every timer counts as expired: any SCIRE write leaves 6, 7, 8 pending.
    chip.reset();
    chip.registerWrite16(0x422, 0x0000);
    EXPECT_EQ(chip.registerRead16(0x420) & 0x1C0, 0x1C0);
    // A fired timer is pending again at once after SCIRE; restarting it first keeps it clear.
    chip.registerWrite16(0x418, 0x00FE);
    render(chip, host, 1);
    chip.registerWrite16(0x422, 0x0040);
    EXPECT_EQ(chip.registerRead16(0x420) & 0x40, 0x40);
    chip.registerWrite16(0x418, 0x0000);
    chip.registerWrite16(0x422, 0x0040);
    EXPECT_EQ(chip.registerRead16(0x420) & 0x40, 0);
}

TEST(SCSPInterrupts, LevelsPriorityAndHost) {
    FakeHost host;
    SCSPSound chip(host);
    // Levels: timer A 5, CPU request 3.
    chip.registerWrite16(0x424, 0x0060);
    chip.registerWrite16(0x426, 0x0000);
    chip.registerWrite16(0x428, 0x0040);
    EXPECT_EQ(chip.irqTimA, 5);
    EXPECT_EQ(chip.irqCPU, 1);
    chip.registerWrite16(0x426, 0x0020);
    EXPECT_EQ(chip.irqCPU, 3);
    chip.registerWrite16(0x418, 0x00FE);
    chip.registerWrite16(0x41E, 0x0060);
    render(chip, host, 1);
    EXPECT_EQ(chip.cpu.irqLevel, 5);
    chip.registerWrite16(0x420, 0x0020);
    EXPECT_EQ(chip.cpu.irqLevel, 3) << "the request outranks timer A";
    chip.registerWrite16(0x420, 0x0000);
    EXPECT_EQ(chip.registerRead16(0x420) & 0x20, 0x20) << "writing 0 does not clear the request";
    chip.registerWrite16(0x422, 0xFFFF);
    chip.registerWrite16(0x420, 0xFFFF);
    EXPECT_EQ(chip.registerRead16(0x420) & 0x3F, 0x20) << "only bit 5 is set by a write";
    // A host byte write to the odd half behaves as the merged word write.
    chip.registerWrite16(0x422, 0x0020);
    chip.registerWrite8(0x421, 0x20);
    EXPECT_EQ(chip.registerRead16(0x420) & 0x20, 0x20);

    // Host side: timer A raises the host's sound interrupt when enabled.
    chip.registerWrite16(0x42A, 0x0040);
    chip.registerWrite16(0x42E, 0xFFFF);
    host.interrupts = 0;
    chip.registerWrite16(0x418, 0x00FE);
    render(chip, host, 1);
    EXPECT_EQ(host.interrupts, 1);
    EXPECT_EQ(chip.registerRead16(0x42C) & 0x40, 0x40);
    chip.registerWrite16(0x42E, 0x0040);
    chip.registerWrite16(0x42A, 0x0040);
    EXPECT_EQ(host.interrupts, 1) << "cleared: re-enabling calls nothing";
    chip.registerWrite16(0x42C, 0x0020);
    EXPECT_EQ(host.interrupts, 1) << "bit 5 alone is not enabled";
    chip.registerWrite16(0x42A, 0x0060);
    EXPECT_EQ(host.interrupts, 2);
}

TEST(SCSPMidi, FIFOsOverflowAndOutputPacing) {
    FakeHost host;
    SCSPSound chip(host);
    EXPECT_EQ(chip.registerRead16(0x404), 0x0900) << "no MIDI ports: both FIFOs empty";
    host.midi = true;
    chip.registerWrite16(0x424, 0x0008);  // MIDI level 1
    chip.registerWrite16(0x41E, 0x0008);
    for (int i = 0; i < 32; ++i) chip.midiInput(static_cast<uint8_t>(i));
    EXPECT_EQ(chip.cpu.irqLevel, 1);
    uint16_t status = chip.registerRead16(0x404);
    EXPECT_EQ(status & 0xFF, 0);
    EXPECT_EQ(status & 0x0600, 0x0600) << "full and overflowed";
    EXPECT_EQ(chip.registerRead16(0x404) & 0x0400, 0) << "the read that took a byte cleared the overflow";
    for (int i = 2; i < 31; ++i) EXPECT_EQ(chip.registerRead16(0x404) & 0xFF, i);
    EXPECT_EQ(chip.registerRead16(0x404) & 0x0100, 0x0100);
    EXPECT_EQ(chip.cpu.irqLevel, 0) << "drained: the MIDI interrupt drops";

    // Output: one byte every 14.112 samples.
    chip.registerWrite16(0x406, 0x90);
    chip.registerWrite16(0x406, 0x3C);
    chip.registerWrite16(0x406, 0x7F);
    render(chip, host, 14);
    EXPECT_TRUE(host.midiBytes.empty());
    render(chip, host, 1);
    EXPECT_EQ(host.midiBytes, (std::vector<uint8_t>{0x90}));
    render(chip, host, 14);
    EXPECT_EQ(host.midiBytes.size(), 2u);
    render(chip, host, 20);
    EXPECT_EQ(host.midiBytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
}

TEST(SCSPDma, TransfersRestoreAndSelfRestartEnds) {
    FakeHost host;
    SCSPSound chip(host);
    // RAM -> 0x412/0x414: the words change dmaMEA/dmaRGA, then 0x412-0x416 are put back.
    chip.ramWrite16(0x1000, 0x2222);
    chip.ramWrite16(0x1002, 0x3444);
    chip.registerWrite16(0x412, 0x1000);
    chip.registerWrite16(0x414, 0x0412);
    chip.registerWrite16(0x416, 0x1004);
    EXPECT_EQ(chip.dmaMEA, 0x32222u);
    EXPECT_EQ(chip.dmaRGA, 0x444u);
    EXPECT_EQ(chip.registerRead16(0x412), 0x1000);
    EXPECT_EQ(chip.registerRead16(0x414), 0x0412);
    EXPECT_EQ(chip.registerRead16(0x416), 0x0004) << "the start bit clears";

    // A transfer that writes a start into 0x416 does not nest, and ends.
    chip.reset();
    chip.ramWrite16(0x2000, 0x1FFE);  // -> 0x416: start, length 0xFFE, again and again
    chip.ramWrite16(0x2002, 0x1FFE);
    chip.registerWrite16(0x41E, 0x0010);
    chip.registerWrite16(0x424, 0x0010);
    chip.registerWrite16(0x412, 0x2000);
    chip.registerWrite16(0x414, 0x0416);
    chip.registerWrite16(0x416, 0x1002);
    EXPECT_EQ(chip.registerRead16(0x416) & 0x1000, 0);
    EXPECT_EQ(chip.cpu.irqLevel, 1) << "DMA end raises its level";

    // Registers -> RAM, and a gated transfer writes zeros.
    chip.reset();
    chip.registerWrite16(0x700, 0x1234);
    chip.registerWrite16(0x702, 0x5678);
    chip.registerWrite16(0x412, 0x3000);
    chip.registerWrite16(0x414, 0x0700);
    chip.registerWrite16(0x416, 0x3004);
    EXPECT_EQ(chip.ramRead16(0x3000), 0x1234);
    EXPECT_EQ(chip.ramRead16(0x3002), 0x5678);
    chip.registerWrite16(0x416, 0x7004);
    EXPECT_EQ(chip.ramRead16(0x3000), 0x0000);
}

TEST(SCSPCdda, IntakeDropsTheRestWhenFullAndPlaysThroughSlot16) {
    FakeHost host;
    SCSPSound chip(host);
    std::vector<uint8_t> sector(2352);
    for (int i = 0; i < 1176; ++i) {
        int16_t v = static_cast<int16_t>(i % 2 == 0 ? 8000 : -4000);
        sector[2 * i] = static_cast<uint8_t>(v);
        sector[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    chip.cdCount = 88000;
    chip.cdWrite = 88000;
    chip.pushCDAudio(sector.data());
    EXPECT_EQ(chip.cdCount, 88200);
    EXPECT_EQ(chip.cdWrite, 0);

    chip.reset();
    chip.pushCDAudio(sector.data());
    chip.registerWrite16(0x400, 0x000F);
    slotWrite(chip, 16, 11, 0xE000);  // EFSDL 0, DISDL 7, DIPAN 0: left CD channel at full level
    slotWrite(chip, 17, 11, 0xEF00);  // DIPAN 15: the right CD channel only on the right
    auto out = render(chip, host, 4);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_FLOAT_EQ(out[0].first, static_cast<float>((16384LL * 8000 >> 12) >> 2) / 32768.0f);
    EXPECT_EQ(chip.cdCount, 1176 - 8);
}

TEST(SCSPFrame, SlotMonitorWord) {
    FakeHost host;
    SCSPSound chip(host);
    chip.registerWrite16(0x408, 7 << 11);
    EXPECT_EQ(chip.latchedMSLC, 7);
    chip.slots[7].curAddr = 0x5000u << 12;  // sample index 0x5000: bits 15-12 are 5
    chip.slots[7].eg.state = SCSPSound::EGState::decay2;
    chip.slots[7].eg.volume = 10 << 21;
    render(chip, host, 1);
    EXPECT_EQ(chip.registerRead16(0x408), (5 << 7) | (2 << 5) | (31 - 10));
}
