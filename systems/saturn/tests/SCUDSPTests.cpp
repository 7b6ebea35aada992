// The SCU DSP run from hand-encoded programs: ALU results and flags, the multiplier's
// one-instruction lag, bus moves and counters, immediates, jumps with their delay slot,
// loops, the end instructions, DMA and the saved record.
#include "systems/saturn/scu/SCUDSP.hpp"
#include "systems/saturn/tests/DSPEncoder.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

using namespace vantile;
using namespace vantile::saturn;
using namespace vantile::saturn::dspasm;

namespace {

struct Host : DSPHost {
    std::map<uint32_t, uint16_t> memory;
    int ends = 0;
    uint16_t dspRead16(uint32_t a) override { return memory.count(a) ? memory[a] : 0; }
    void dspWrite16(uint32_t a, uint16_t v) override { memory[a] = v; }
    void dspEnded() override { ++ends; }
};

struct DSPRig {
    Host host;
    SCUDSP dsp{host};
    SCUDSP::Registers& r() { return dsp.registers(); }
    void load(std::initializer_list<uint32_t> words, uint8_t at = 0) {
        uint8_t i = at;
        for (uint32_t w : words) r().program[i++] = w;
    }
    // Starts at `pc` and runs until END or the cycle limit.
    void start(uint8_t pc = 0, int cycles = 1000) {
        dsp.programControlWrite(0x18000 | pc, 0xFFFFFFFF);  // EX and LE
        dsp.run(cycles);
    }
};

uint64_t alu48(const SCUDSP& d) { return static_cast<uint64_t>(d.registers().alu) & 0xFFFFFFFFFFFFull; }

TEST(SCUDSPTest, AluOperationsAndFlags) {
    struct Case {
        Alu code;
        int32_t pl, acl;
        uint64_t result;  // ALU bits 47-0
        uint32_t flags;   // of Z, S, C, V
    };
    const uint32_t Z = SCUDSP::Z, S = SCUDSP::S, C = SCUDSP::C, V = SCUDSP::V;
    const Case cases[] = {
        {AND, int32_t(0x80000000), 0, 0, Z},
        {AND, int32_t(0xF0F0F0F0), int32_t(0x8F00000F), 0x80000000, S},
        {OR, int32_t(0x80000000), 0, 0x80000000, S | Z},  // a negative OR marks Z too
        {OR, 0, 0, 0, Z},
        {OR, 1, 2, 3, 0},
        {XOR, 5, 5, 0, Z},
        {ADD, 0x7FFFFFFF, 1, 0x80000000, S | C | V},
        {ADD, 1, -1, 0, Z},
        {SUB, 1, 0, 0xFFFFFFFF, S | C},
        {SUB, 1, int32_t(0x80000000), 0x7FFFFFFF, V},  // the most negative minus one overflows
        {SUB, -1, 5, 6, 0},                             // 5 - (-1) does not
        {SR, 0, int32_t(0x80000002), 0xC0000001, S | C},
        {RR, 0, 3, 0x80000001, S | C},
        {RR, 0, 0, 0, Z},
        {SL, 0, int32_t(0xC0000000), 0x80000000, S | C},
        {RL, 0, int32_t(0x80000000), 1, C},
        {RL8, 0, 0x12345678, 0x34567812, 0},
        {RL8, 0, 0x00800000, 0x80000000, S},
    };
    for (const Case& c : cases) {
        DSPRig rig;
        rig.r().pl = c.pl;
        rig.r().acl = c.acl;
        rig.r().ach = 0x1234;
        rig.r().alu = 0x7777000000000000ll | 0x0000ABCD00000000ll;
        rig.load({op(c.code), END});
        rig.start();
        // 32-bit operations keep ALU bits 47-32 and clear the bits above.
        EXPECT_EQ(alu48(rig.dsp), (0xABCDull << 32) | c.result) << "alu " << c.code;
        EXPECT_EQ(uint64_t(rig.r().alu) >> 48, 0u);
        EXPECT_EQ(rig.r().flags & (Z | S | C | V), c.flags) << "alu " << c.code;
    }
}

TEST(SCUDSPTest, Ad2AndNopUseTheFull48Bits) {
    DSPRig rig;
    rig.r().ph = -1, rig.r().pl = -1, rig.r().ach = -1, rig.r().acl = -1;
    rig.load({op(AD2), END});
    rig.start();
    EXPECT_EQ(alu48(rig.dsp), 0xFFFFFFFFFFFEull);
    EXPECT_EQ(rig.r().flags & (SCUDSP::S | SCUDSP::C | SCUDSP::Z), SCUDSP::S | SCUDSP::C);

    DSPRig nop;
    nop.r().ach = 0x0012, nop.r().acl = 0x34567890;
    nop.r().flags = SCUDSP::C;
    nop.load({op(NOP), END});
    nop.start();
    EXPECT_EQ(alu48(nop.dsp), 0x001234567890ull);
    EXPECT_EQ(nop.r().flags & SCUDSP::C, SCUDSP::C);  // NOP keeps the flags

    DSPRig keep;
    keep.dsp.nopKeepsALU = true;
    keep.r().ach = 1, keep.r().alu = 5;
    keep.load({op(NOP), END});
    keep.start();
    EXPECT_EQ(keep.r().alu, 5);
}

TEST(SCUDSPTest, MultiplierLagsOneInstruction) {
    DSPRig rig;
    rig.r().data[0] = 3;          // M0
    rig.r().data[64] = uint32_t(-5);  // M1
    rig.r().mul = 77;
    // RX, RY loaded and MUL read into P in the same step: P gets the old product.
    rig.load({op(NOP, xToRX(0) | xMulToP(), yToRY(1)), op(NOP, xMulToP()), END});
    rig.dsp.programControlWrite(0x18000, 0xFFFFFFFF);
    rig.dsp.run(1);
    EXPECT_EQ(rig.r().pl, 77);
    EXPECT_EQ(rig.r().mul, -15);
    rig.dsp.run(10);
    EXPECT_EQ(rig.r().pl, -15);
    EXPECT_EQ(rig.r().ph, -1);
}

TEST(SCUDSPTest, BusesMoveWordsAndAdvanceCounters) {
    DSPRig rig;
    for (int i = 0; i < 4; ++i) rig.r().data[i] = 100 + i;
    for (int i = 0; i < 4; ++i) rig.r().data[64 + i] = 200 + i;
    rig.r().alu = 0x0000123456789ABCll;
    rig.load({
        op(7, xToP(4), yToA(4)),            // both buses name MC0: CT0 advances once
        op(7, 0, 0, d1Mov(1, 4)),            // MC0 -> MC1 (CT0 and CT1 advance)
        op(7, 0, 0, d1Imm(RXd, -2)),         // immediate, sign-extended
        op(7, 0, 0, d1Mov(2, 9)),            // ALL -> MC2 (ALU code 7 leaves the ALU)
        op(7, 0, 0, d1Mov(2, 10)),           // ALH -> MC2
        op(NOP, 0, 0, d1Imm(CT0 + 3, 70)),   // CT3 = 70 & 63
        END,
    });
    rig.start();
    EXPECT_EQ(rig.r().pl, 100);
    EXPECT_EQ(rig.r().acl, 100);
    EXPECT_EQ(rig.r().data[64], 101u);
    EXPECT_EQ(rig.r().ct[0], 2);
    EXPECT_EQ(rig.r().ct[1], 1);
    EXPECT_EQ(rig.r().rx, -2);
    EXPECT_EQ(rig.r().data[128], 0x56789ABCu);
    EXPECT_EQ(rig.r().data[129], 0x12345678u);
    EXPECT_EQ(rig.r().ct[2], 2);
    EXPECT_EQ(rig.r().ct[3], 6);
    EXPECT_EQ(rig.r().mul, 0);  // a D1 load of RX does not start the multiplier
}

TEST(SCUDSPTest, AluResultReachesAInTheSameStep) {
    DSPRig rig;
    rig.r().pl = 2, rig.r().acl = 3;
    rig.load({op(ADD, 0, yAluToA()), op(NOP, 0, yClearA()), END});
    rig.dsp.programControlWrite(0x18000, 0xFFFFFFFF);
    rig.dsp.run(1);
    EXPECT_EQ(rig.r().acl, 5);
    rig.dsp.run(1);
    EXPECT_EQ(rig.r().acl, 0);
    EXPECT_EQ(rig.r().ach, 0);
}

TEST(SCUDSPTest, MoveImmediateAndConditions) {
    DSPRig rig;
    rig.r().flags = SCUDSP::Z;
    rig.load({
        mvi(RA0, -1),                    // 25-bit immediate sign-extended
        mviIf(WA0, cond(1, true), 0x40000),   // Z set: taken, 19-bit sign-extended
        mviIf(LOP, cond(1, false), 9),   // not taken
        mviIf(TOP, cond(9, false), 9),   // invalid flag with sense 0 passes (TOP: nothing)
        END,
    });
    rig.start();
    EXPECT_EQ(rig.r().ra0, 0xFFFFFFFFu);
    EXPECT_EQ(rig.r().wa0, 0xFFFC0000u);
    EXPECT_EQ(rig.r().lop, 0);
    EXPECT_EQ(rig.r().top, 0);
}

TEST(SCUDSPTest, JumpConditions) {
    struct Case {
        uint32_t flags, c;
        bool taken;
    };
    const Case cases[] = {
        {0, 0, true},
        {SCUDSP::Z, cond(1, true), true}, {0, cond(1, true), false}, {0, cond(1, false), true},
        {SCUDSP::S, cond(2, true), true}, {SCUDSP::S, cond(3, true), true}, {0, cond(3, false), true},
        {SCUDSP::C, cond(4, true), true}, {SCUDSP::C, cond(4, false), false},
        {SCUDSP::T0, cond(8, true), true}, {0, cond(8, true), false},
        {0, cond(5, true), false}, {0, cond(5, false), true},
    };
    for (const Case& c : cases) {
        DSPRig rig;
        rig.r().flags = c.flags;
        // The delay slot runs either way; the jump target sets RX = 2, the fall-through 1.
        rig.load({jmp(10, c.c), mvi(Pd, 7), mvi(RXd, 1), END});
        rig.load({mvi(RXd, 2), END}, 10);
        rig.start();
        EXPECT_EQ(rig.r().pl, 7);
        EXPECT_EQ(rig.r().rx, c.taken ? 2 : 1) << std::hex << c.c << " flags " << c.flags;
    }
}

TEST(SCUDSPTest, JumpAt255HasNoDelaySlot) {
    DSPRig rig;
    rig.load({mvi(RXd, 1)}, 0);
    rig.load({mvi(RXd, 5), END}, 10);
    rig.load({jmp(10)}, 255);
    rig.start(255);
    EXPECT_EQ(rig.r().rx, 5);
    EXPECT_FALSE(rig.dsp.executing());
}

TEST(SCUDSPTest, MviToPcJumpsAndSetsTop) {
    DSPRig rig;
    rig.load({mvi(PC, 20), mvi(Pd, 1), END});
    rig.load({END}, 20);
    rig.start();
    EXPECT_EQ(rig.r().pl, 1);  // delay slot
    EXPECT_EQ(rig.r().top, 1);
    EXPECT_EQ(rig.r().pc, 21);
}

TEST(SCUDSPTest, LoopsRepeat) {
    // LPS with LOP = 3 runs the next instruction four times.
    DSPRig lps;
    lps.r().pl = 1;
    lps.load({mvi(LOP, 3), LPS, op(ADD, 0, yAluToA()), END});
    lps.start();
    EXPECT_EQ(lps.r().acl, 4);
    EXPECT_EQ(lps.r().lop, 0);

    // BTM back to TOP: the body at 2-3 (BTM and its slot) runs LOP + 1 times.
    DSPRig btm;
    btm.r().pl = 1;
    btm.load({mvi(LOP, 2), op(7, 0, 0, d1Imm(TOP, 2)), op(ADD, 0, yAluToA()), BTM, op(NOP), END});
    btm.start();
    EXPECT_EQ(btm.r().acl, 3);
}

TEST(SCUDSPTest, EndAndEndiAndTheControlPort) {
    DSPRig rig;
    rig.load({op(NOP), ENDI});
    rig.start();
    EXPECT_FALSE(rig.dsp.executing());
    EXPECT_EQ(rig.host.ends, 1);
    const uint32_t first = rig.dsp.programControlRead();
    EXPECT_TRUE(first & SCUDSP::E);
    EXPECT_EQ(first & 0xFF, 3u);  // the counter plus one
    EXPECT_FALSE(rig.dsp.programControlRead() & SCUDSP::E);

    DSPRig end;
    end.load({END});
    end.start();
    EXPECT_EQ(end.host.ends, 0);
    EXPECT_FALSE(end.dsp.programControlRead() & SCUDSP::E);

    // A write without LE keeps the counter; the ports load program and data words.
    DSPRig ports;
    ports.dsp.programControlWrite(0x8000 | 0x10, 0x0000FFFF);
    ports.dsp.programDataWrite(0xAAAA);
    ports.dsp.programControlWrite(0x0005, 0xFFFFFFFF);
    EXPECT_EQ(ports.r().pc, 0x11);
    EXPECT_EQ(ports.r().program[0x10], 0xAAAAu);
    ports.dsp.dataAddressWrite(0x1FF);
    ports.dsp.dataWrite(1);
    ports.dsp.dataWrite(2);
    EXPECT_EQ(ports.r().data[255], 1u);
    EXPECT_EQ(ports.r().data[0], 2u);
    ports.dsp.dataAddressWrite(255);
    EXPECT_EQ(ports.dsp.dataRead(), 1u);
    EXPECT_EQ(ports.dsp.dataRead(), 2u);
    // EX stops a running program when cleared.
    ports.load({jmp(0), op(NOP)});
    ports.dsp.programControlWrite(0x18000, 0xFFFFFFFF);
    ports.dsp.run(50);
    EXPECT_TRUE(ports.dsp.executing());
    ports.dsp.programControlWrite(0, 0xFFFFFFFF);
    EXPECT_FALSE(ports.dsp.executing());
    EXPECT_EQ(ports.dsp.starts, 1);
}

TEST(SCUDSPTest, DmaBetweenBusAndDataRam) {
    DSPRig rig;
    for (uint32_t i = 0; i < 16; ++i) rig.host.memory[0x06000000 + 2 * i] = uint16_t(0x100 + i);
    rig.r().ra0 = 0x06000000 / 4;
    rig.r().ct[1] = 62;
    rig.load({dma(false, 1, 8, 2), END});
    rig.start();
    // Eight words into bank 1 from its counter, wrapping inside the bank.
    EXPECT_EQ(rig.r().data[64 + 62], 0x01000101u);
    EXPECT_EQ(rig.r().data[64 + 63], 0x01020103u);
    EXPECT_EQ(rig.r().data[64 + 0], 0x01040105u);
    EXPECT_EQ(rig.r().ct[1], 62);
    EXPECT_EQ(rig.r().ra0, 0x06000000u / 4 + 8);
    EXPECT_FALSE(rig.r().flags & SCUDSP::T0);

    DSPRig hold;
    hold.r().ra0 = 0x100;
    hold.load({dma(false, 0, 8, 2, true), END});
    hold.start();
    EXPECT_EQ(hold.r().ra0, 0x100u);

    // Data RAM to the bus with a 16-byte step, the count from MC2.
    DSPRig out;
    out.r().data[128] = 2;
    out.r().data[0] = 0xAABBCCDD, out.r().data[1] = 0x11223344;
    out.r().wa0 = 0x1000;
    out.load({dmaCountFrom(true, 0, 6, 3), END});
    out.start();
    EXPECT_EQ(out.host.memory[0x4000], 0xAABB);
    EXPECT_EQ(out.host.memory[0x4002], 0xCCDD);
    EXPECT_EQ(out.host.memory[0x4004], 0x1122);  // the count from data RAM steps by 4
    EXPECT_EQ(out.r().ct[2], 1);
    EXPECT_EQ(out.r().wa0, 0x1002u);
}

TEST(SCUDSPTest, DmaCostsItsCountAndAHugeCountIsCutToEightBits) {
    DSPRig rig;
    rig.load({dma(false, 0, 10, 1), mvi(RXd, 1), END});
    rig.dsp.programControlWrite(0x18000, 0xFFFFFFFF);
    rig.dsp.run(11);  // the DMA takes 11 cycles
    EXPECT_EQ(rig.r().rx, 0);
    rig.dsp.run(1);
    EXPECT_EQ(rig.r().rx, 1);

    DSPRig huge;
    huge.r().data[0] = 0xFFFFFF03;
    huge.load({dmaCountFrom(false, 1, 0, 1), END});
    huge.start();
    EXPECT_EQ(huge.r().ra0, 3u);
}

TEST(SCUDSPTest, StateRoundTripAndRefusals) {
    DSPRig rig;
    rig.r().pl = 2, rig.r().acl = 3;
    rig.load({op(ADD, xToRX(4), yToRY(5)), LPS, op(NOP), jmp(0)});
    rig.r().lop = 5;
    rig.start(0, 7);
    StateWriter w;
    rig.dsp.saveState(w);

    DSPRig copy;
    StateReader r(w.data);
    ASSERT_TRUE(copy.dsp.loadState(r));
    EXPECT_EQ(r.remaining(), 0);
    StateWriter again;
    copy.dsp.saveState(again);
    EXPECT_EQ(again.data, w.data);

    // A counter past 63, a loop count past 12 bits, short arrays and a cut record.
    auto bad = [&](auto edit) {
        StateWriter bw;
        rig.dsp.saveState(bw);
        edit(bw.data);
        DSPRig target;
        target.r().pl = 99;
        StateReader br(bw.data);
        EXPECT_FALSE(target.dsp.loadState(br));
        EXPECT_EQ(target.r().pl, 99);
    };
    const size_t ctAt = 4 + 1024 + 4 + 1024 + 1 + 4 + 1 + 4;
    bad([&](std::vector<uint8_t>& d) { d[ctAt] = 64; });
    bad([&](std::vector<uint8_t>& d) { d[ctAt + 6] = 0xFF, d[ctAt + 7] = 0xFF; });
    bad([&](std::vector<uint8_t>& d) { d[0] = 255; });
    bad([&](std::vector<uint8_t>& d) { d[ctAt - 4] = 3; });
    bad([&](std::vector<uint8_t>& d) { d.resize(d.size() - 1); });
}

}  // namespace

// SAT_DSPLOG: the start lines, a program's words the first time it runs, LOP and high
// bank-0 writes, the end and each DMA.
TEST(SCUDSPTest, LogLines) {
    DSPRig rig;
    rig.dsp.log = true;
    rig.load({op(NOP, 0, 0, d1Imm(CT0, 62)), mvi(MC0, 0x1234), mvi(LOP, 5), dma(true, 0, 2, 1), END});
    uint32_t hash = 0;
    for (uint32_t w : rig.r().program) hash = hash * 31 + w;
    ::testing::internal::CaptureStdout();
    rig.start();
    rig.start();  // the same program again: no listing
    rig.dsp.starts = 136;
    rig.start();
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    char listing[64];
    std::snprintf(listing, sizeof listing, "DSP start 1: pc 00 program %08X:", hash);
    const std::vector<std::string> once = {"DSP M0[62] <- 00001234 at pc 01", "DSP LOP <- 00000005 at pc 02 (ct0 63)"};
    ASSERT_GE(lines.size(), 8u) << out;
    EXPECT_EQ(lines[0], listing);
    EXPECT_EQ(lines[1], "  00 " + [&] {
        char w[16];
        std::snprintf(w, sizeof w, "%08X", rig.r().program[0]);
        return std::string(w);
    }());
    EXPECT_EQ(lines[5].substr(0, 5), "  04 ") << "up to the last word that is not 0";
    EXPECT_EQ(lines[6], once[0]);
    EXPECT_EQ(lines[7], once[1]);
    EXPECT_EQ(lines[8].rfind("DSP DMA RAM->D0 bank 0 size 2 add ", 0), 0u) << lines[8];
    EXPECT_NE(lines[8].find(" hold 0 pc 03 opcode "), std::string::npos) << lines[8];
    EXPECT_EQ(lines[9], "DSP END at pc 04 lop 5");
    // The second run: no listing; the third: its control write and its start line.
    EXPECT_EQ(lines[10], once[0]);
    size_t control = 0, run = 0, listings = 0;
    for (const auto& l : lines) {
        control += l.rfind("DSP control <- 00018000 mask FFFFFFFF (pc ", 0) == 0;
        run += l == "DSP run 137 from pc 00 (control 00018000 mask FFFFFFFF)";
        listings += l.rfind("DSP start ", 0) == 0;
    }
    EXPECT_EQ(control, 1u);
    EXPECT_EQ(run, 1u);
    EXPECT_EQ(listings, 1u);
}
