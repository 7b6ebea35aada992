#include "cpu/mcs48/MCS48.hpp"
#include "cpu/mcs48/tests/MCS48TestBus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

using namespace vantile;
using namespace vantile::mcs48;
using vantile::mcs48::testing::TestBus;

namespace {

struct Rig {
    TestBus bus;
    MCS48 cpu{bus};
    Rig() {
        cpu.powerOn();
        bus.log.clear();
        bus.cycles = 0;
    }
    // Runs `count` steps and returns the calls they made.
    std::vector<std::string> run(int count = 1) {
        bus.log.clear();
        for (int i = 0; i < count; ++i) cpu.step();
        return bus.log;
    }
};

using Log = std::vector<std::string>;

}  // namespace

// Every opcode costs Intel's one or two machine cycles, reported once before anything
// else it does; the 26 undefined opcodes are one-cycle no-operations.
TEST(MCS48, CycleCountsAndUndefinedOpcodes) {
    const std::set<int> undefined(undefinedOpcodes.begin(), undefinedOpcodes.end());
    EXPECT_EQ(undefined.size(), 26u);
    int twoCycle = 0;
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        Rig r;
        r.bus.load(0x100, {uint8_t(op), 0x55});
        r.cpu.pc = 0x100;
        r.cpu.ram[0] = 0x20;  // R0 points into general RAM
        auto log = r.run();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "prog 100");
        EXPECT_EQ(log[1], "cycles " + std::to_string(int(cycleTable[op])));
        EXPECT_EQ(r.bus.cycles, cycleTable[op]);
        twoCycle += cycleTable[op] == 2;
        if (undefined.count(op)) {
            Rig fresh;
            EXPECT_EQ(cycleTable[op], 1);
            EXPECT_EQ(log.size(), 2u);
            EXPECT_EQ(r.cpu.pc, 0x101);
            EXPECT_EQ(r.cpu.a, fresh.cpu.a);
            EXPECT_EQ(r.cpu.psw, fresh.cpu.psw);
        }
    }
    // 1-cycle: 256 minus the two-cycle set Intel lists (MOV #, MOVP, MOVX, jumps, calls,
    // returns, port, BUS and expander instructions).
    EXPECT_EQ(twoCycle, 97);
}

TEST(MCS48, ArithmeticFlags) {
    struct Case {
        uint8_t a;
        uint8_t psw;
        std::initializer_list<uint8_t> code;
        uint8_t wantA;
        uint8_t wantFlags;  // CY and AC
    };
    const Case cases[] = {
        {0x01, 0x00, {0x03, 0xFF}, 0x00, CY | AC},         // ADD A,#FF
        {0x01, CY, {0x13, 0xFF}, 0x01, CY | AC},           // ADDC A,#FF with carry in
        {0x08, 0x00, {0x03, 0x08}, 0x10, AC},              // half carry only
        {0x80, 0x00, {0x03, 0x80}, 0x00, CY},              // carry only
        {0x9A, 0x00, {0x57}, 0x00, CY},                    // DA A: 9A -> 00, CY set
        {0x15, 0x00, {0x57}, 0x15, 0x00},                  // DA A: already decimal
        {0x15, CY, {0x57}, 0x75, CY},                      // DA A: CY adds 0x60 and stays
        {0x10, AC, {0x57}, 0x16, AC},                      // DA A: AC adds 6, AC unchanged
        {0xFA, 0x00, {0x57}, 0x60, CY},                    // low digit over 9 past 0xF9
        {0x81, 0x00, {0xF7}, 0x02, CY},                    // RLC
        {0x81, CY, {0x67}, 0xC0, CY},                      // RRC
        {0x81, 0x00, {0xE7}, 0x03, 0x00},                  // RL leaves CY
        {0x81, 0x00, {0x77}, 0xC0, 0x00},                  // RR
        {0x5A, CY, {0x47}, 0xA5, CY},                      // SWAP
        {0x00, CY | AC, {0x17}, 0x01, CY | AC},            // INC A leaves flags
        {0x00, 0x00, {0x07}, 0xFF, 0x00},                  // DEC A wraps, no flags
        {0x00, CY, {0xA7}, 0x00, 0x00},                    // CPL C
        {0x00, CY, {0x97}, 0x00, 0x00},                    // CLR C
    };
    for (const Case& c : cases) {
        Rig r;
        r.bus.load(0, c.code);
        r.cpu.a = c.a;
        r.cpu.psw = c.psw;
        r.cpu.step();
        SCOPED_TRACE(int(*c.code.begin()));
        EXPECT_EQ(r.cpu.a, c.wantA);
        EXPECT_EQ(r.cpu.psw & (CY | AC), c.wantFlags);
    }
}

// The order of bus calls of the instructions that reach outside the processor.
TEST(MCS48, BusCallOrder) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> code;
        Log want;
    };
    const Case cases[] = {
        {"MOVX A,@R0", {0x80}, {"prog 0", "cycles 2", "xread 99"}},
        {"MOVX @R1,A", {0x91}, {"prog 0", "cycles 2", "xwrite 42=7"}},
        {"IN A,P1", {0x09}, {"prog 0", "cycles 2", "in P1"}},
        {"OUTL P2,A", {0x3A}, {"prog 0", "cycles 2", "out P2=7"}},
        {"ANL P1,#F0", {0x99, 0xF0}, {"prog 0", "cycles 2", "prog 1", "out P1=F0"}},
        {"ORL BUS,#3", {0x88, 0x03}, {"prog 0", "cycles 2", "prog 1", "in BUS", "out BUS=83"}},
        {"INS A,BUS", {0x08}, {"prog 0", "cycles 2", "in BUS"}},
        {"OUTL BUS,A", {0x02}, {"prog 0", "cycles 2", "out BUS=7"}},
        {"MOVP A,@A", {0xA3}, {"prog 0", "cycles 2", "prog 7"}},
        {"MOVP3 A,@A", {0xE3}, {"prog 0", "cycles 2", "prog 307"}},
        {"JMPP @A", {0xB3}, {"prog 0", "cycles 2", "prog 7"}},
        {"JT1", {0x56, 0x40}, {"prog 0", "cycles 2", "T1", "prog 1"}},
        {"MOVD A,P5", {0x0D}, {"prog 0", "cycles 2", "out P2=F1", "out P2=FF", "in P2"}},
        {"MOVD P6,A", {0x3E}, {"prog 0", "cycles 2", "out P2=F6", "out P2=F7"}},
        {"ORLD P7,A", {0x8F}, {"prog 0", "cycles 2", "out P2=FB", "out P2=F7"}},
        {"ANLD P4,A", {0x9C}, {"prog 0", "cycles 2", "out P2=FC", "out P2=F7"}},
        {"STRT CNT", {0x45}, {"prog 0", "cycles 1", "T1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.bus.load(0, c.code);
        r.cpu.a = 7;
        r.cpu.ram[0] = 0x99;
        r.cpu.ram[1] = 0x42;
        r.bus.bus = 0x80;
        EXPECT_EQ(r.run(), c.want);
    }
    // MOVD A,P5 leaves the pins' low half in A, the high half clear.
    Rig r;
    r.bus.load(0, {0x0D});
    r.bus.pins[2] = 0xA5;
    r.cpu.step();
    EXPECT_EQ(r.cpu.a, 0x05);
    // OUTL P1 then IN A,P1 with the pins high reads back the latch.
    Rig p;
    p.bus.load(0, {0x23, 0x5C, 0x39, 0x27, 0x09});  // MOV A,#5C; OUTL P1,A; CLR A; IN A,P1
    p.run(4);
    EXPECT_EQ(p.cpu.a, 0x5C);
}

TEST(MCS48, JumpsStayInTheOperandsPageAndBank) {
    // A conditional jump whose opcode ends a page jumps within the next page.
    Rig r;
    r.bus.load(0x1FF, {0x96, 0x34});  // JNZ 34
    r.cpu.pc = 0x1FF;
    r.cpu.a = 1;
    r.cpu.step();
    EXPECT_EQ(r.cpu.pc, 0x234);
    // At 0x7FF the operand is read at 0x000.
    Rig w;
    w.bus.load(0x7FF, {0xC6});  // JZ
    w.bus.load(0x000, {0x10});
    w.cpu.pc = 0x7FF;
    w.cpu.step();
    EXPECT_EQ(w.cpu.pc, 0x010);
    // DJNZ with 1 falls through at 0, with 0 jumps at FF.
    Rig d;
    d.bus.load(0, {0xE8, 0x40});
    d.cpu.ram[0] = 1;
    d.cpu.step();
    EXPECT_EQ(d.cpu.pc, 2);
    EXPECT_EQ(d.cpu.ram[0], 0);
    d.cpu.pc = 0;
    d.cpu.step();
    EXPECT_EQ(d.cpu.pc, 0x40);
    EXPECT_EQ(d.cpu.ram[0], 0xFF);
}

// SEL MB1 moves later JMP and CALL targets into bank 1, except inside an interrupt
// routine, where they stay in bank 0 until RETR.
TEST(MCS48, MemoryBankAndTheBankZeroRuleInInterrupts) {
    Rig r;
    r.bus.load(0x000, {0x05, 0x04, 0x10});  // EN I; JMP 010
    r.bus.load(0x003, {0x04, 0x20});        // vector: JMP 020
    r.bus.load(0x010, {0xF5, 0x04, 0x50});  // SEL MB1; JMP 050
    r.bus.load(0x020, {0x93});              // RETR
    r.run(3);
    EXPECT_EQ(r.cpu.pc, 0x011);
    r.cpu.irqLine = true;
    auto log = r.run();  // entry and JMP 020
    EXPECT_EQ(log[0], "cycles 2");
    EXPECT_EQ(r.cpu.pc, 0x020);
    EXPECT_TRUE(r.cpu.irqInProgress);
    EXPECT_EQ(r.cpu.psw & 7, 1);
    r.cpu.irqLine = false;
    r.run();  // RETR
    EXPECT_EQ(r.cpu.pc, 0x011);
    EXPECT_FALSE(r.cpu.irqInProgress);
    r.run();  // JMP 050 in bank 1 now
    EXPECT_EQ(r.cpu.pc, 0x850);
}

TEST(MCS48, CallRetAndRetrRestoreWhatTheyShould) {
    Rig r;
    r.bus.load(0x000, {0x14, 0x10});        // CALL 010
    r.bus.load(0x010, {0xA7, 0xD5, 0x83});  // CPL C; SEL RB1; RET
    r.run(4);
    EXPECT_EQ(r.cpu.pc, 0x002);
    EXPECT_EQ(r.cpu.psw & (CY | BS), CY | BS);  // RET restores no flags
    // RETR restores CY, AC, F0 and BS and picks the bank from the restored BS.
    Rig q;
    q.bus.load(0x000, {0x14, 0x10});
    q.bus.load(0x010, {0xA7, 0xD5, 0x93});
    q.run(4);
    EXPECT_EQ(q.cpu.pc, 0x002);
    EXPECT_EQ(q.cpu.psw & (CY | BS), 0);
    EXPECT_EQ(q.cpu.registerBase, 0);
    // Nine nested calls wrap the stack: the ninth return goes to the ninth call's return.
    Rig n;
    for (int i = 0; i < 9; ++i) n.bus.load(0x100 + 0x10 * i, {0x34, uint8_t(0x10 + 0x10 * i)});  // CALL 1xx
    n.bus.load(0x190, {0x83});
    n.cpu.pc = 0x100;
    n.run(10);
    EXPECT_EQ(n.cpu.pc, 0x182);
    // RET inside a routine keeps 11 bits.
    Rig k;
    k.cpu.irqInProgress = true;
    k.cpu.ram[8] = 0x34;
    k.cpu.ram[9] = 0x0A;
    k.cpu.psw = 1;
    k.bus.load(0, {0x83});
    k.run();
    EXPECT_EQ(k.cpu.pc, 0x234);
}

TEST(MCS48, ExternalAndTimerInterrupts) {
    // External beats timer; the timer request waits for RETR.
    Rig r;
    r.bus.load(0x003, {0x93});  // RETR
    r.bus.load(0x007, {0x93});
    r.cpu.externalIRQEnabled = true;
    r.cpu.timerIRQEnabled = true;
    r.cpu.timerOverflow = true;
    r.cpu.irqLine = true;
    r.cpu.pc = 0x100;
    auto log = r.run();
    EXPECT_EQ(log, (Log{"cycles 2", "prog 3", "cycles 2"}));
    EXPECT_EQ(r.cpu.pc, 0x100);
    EXPECT_TRUE(r.cpu.timerOverflow);
    r.cpu.irqLine = false;
    r.run();
    EXPECT_FALSE(r.cpu.timerOverflow);
    EXPECT_EQ(r.cpu.pc, 0x100);
    // The line is not latched: disabled, it is lost.
    Rig d;
    d.cpu.irqLine = true;
    d.run();
    EXPECT_EQ(d.cpu.pc, 1);
    d.cpu.irqLine = false;
    d.cpu.externalIRQEnabled = true;
    d.run();
    EXPECT_EQ(d.cpu.pc, 2);
    // A JNI that missed the line returns to its target when the interrupt comes next.
    Rig j;
    j.bus.load(0x120, {0x86, 0x80});
    j.bus.load(0x003, {0x00});
    j.cpu.pc = 0x120;
    j.cpu.externalIRQEnabled = true;
    j.run();
    EXPECT_EQ(j.cpu.pc, 0x122);
    EXPECT_TRUE(j.cpu.irqPolled);
    j.cpu.irqLine = true;
    j.run();
    EXPECT_EQ(j.cpu.ram[8], 0x80);
    EXPECT_EQ(j.cpu.ram[9] & 0x0F, 0x1);
}

TEST(MCS48, TimerAndEventCounter) {
    // Timer: one count per 32 cycles; the overflow during JTF's own cycles is seen.
    Rig r;
    r.bus.load(0x000, {0x23, 0xFF, 0x62, 0x55});  // MOV A,#FF; MOV T,A; STRT T
    r.run(3);
    EXPECT_EQ(r.cpu.timeCount, 1);
    EXPECT_EQ(r.cpu.prescaler, 0);
    // 15 JMPs to self (30 cycles), then JTF (2 cycles) overflows at cycle 32.
    r.bus.load(0x004, {0x04, 0x04});
    r.run(15);
    EXPECT_EQ(r.cpu.timer, 0xFF);
    EXPECT_EQ(r.cpu.prescaler, 30);
    r.bus.load(0x004, {0x16, 0x40});  // JTF 40
    r.run();
    EXPECT_EQ(r.cpu.timer, 0x00);
    EXPECT_EQ(r.cpu.pc, 0x040);
    EXPECT_FALSE(r.cpu.timerFlag);
    EXPECT_FALSE(r.cpu.timerOverflow);  // the interrupt was not enabled then
    r.bus.load(0x040, {0x16, 0x60});
    r.run();
    EXPECT_EQ(r.cpu.pc, 0x042);  // a second JTF sees nothing

    // Counter: falling edges of T1, one sample per cycle; STRT CNT with T1 low counts none.
    Rig c;
    c.bus.t[1] = 0;
    c.bus.load(0x000, {0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    c.run();
    EXPECT_EQ(c.cpu.timeCount, 2);
    c.run(2);
    EXPECT_EQ(c.cpu.timer, 0);
    c.bus.t[1] = 1;
    c.run();
    c.bus.t[1] = 0;
    c.run();
    EXPECT_EQ(c.cpu.timer, 1);
    // Two-cycle instructions sample twice.
    Rig two;
    two.cpu.timeCount = 2;
    two.bus.load(0, {0x04, 0x00});
    EXPECT_EQ(two.run(), (Log{"prog 0", "T1", "cycles 1", "T1", "cycles 1", "prog 1"}));
}

TEST(MCS48, ResetAndPowerOn) {
    Rig r;
    r.cpu.a = 0x42;
    r.cpu.psw = 0xFD;
    r.cpu.timer = 9;
    r.cpu.ram[40] = 7;
    r.cpu.a11 = 0x800;
    r.bus.log.clear();
    r.cpu.reset();
    EXPECT_EQ(r.bus.log, (Log{"out P1=FF", "out P2=FF"}));
    EXPECT_EQ(r.cpu.a, 0x42);
    EXPECT_EQ(r.cpu.timer, 9);
    EXPECT_EQ(r.cpu.ram[40], 7);
    EXPECT_EQ(r.cpu.a11, 0);
    r.bus.load(0, {0xC7});
    r.run();
    EXPECT_EQ(r.cpu.a, 0xC8);  // MOV A,PSW: CY and AC kept, bit 3 reads 1
    r.cpu.powerOn();
    EXPECT_EQ(r.cpu.ram[40], 0);
    EXPECT_EQ(r.cpu.a, 0);
}

TEST(MCS48, StateRoundTripAndRefusals) {
    Rig r;
    r.bus.load(0, {0xF5, 0xD5, 0xB8, 0x33, 0x55, 0x04, 0x05});
    r.run(6);
    StateWriter w;
    r.cpu.save(w);
    ASSERT_EQ(w.data.size(), size_t(MCS48::stateSize));
    Rig other;
    StateReader reader(w.data);
    other.cpu.load(reader);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(other.cpu.pc, r.cpu.pc);
    EXPECT_EQ(other.cpu.a11, 0x800);
    EXPECT_EQ(other.cpu.registerBase, 24);
    EXPECT_EQ(other.cpu.ram, r.cpu.ram);

    // Fields out of range refuse the block and leave the processor as it was.
    struct Bad {
        size_t offset;
        int64_t value;
    };
    const Bad bad[] = {{8, 0x1000}, {19, 0x400}, {30, 32}, {38, 256}, {54, 3}};
    for (Bad b : bad) {
        SCOPED_TRACE(b.offset);
        auto bytes = w.data;
        for (int k = 0; k < 8; ++k) bytes[b.offset + k] = uint8_t(uint64_t(b.value) >> (8 * k));
        Rig target;
        target.cpu.ram[50] = 0x77;
        StateReader rr(bytes);
        target.cpu.load(rr);
        EXPECT_FALSE(rr.ok());
        EXPECT_EQ(target.cpu.ram[50], 0x77);
        EXPECT_EQ(target.cpu.pc, 0);
    }
    // The program counter keeps its low 12 bits.
    const std::pair<int64_t, int> pcs[] = {{0x1234, 0x234}, {-1, 0xFFF}, {0x800, 0x800}};
    for (auto [stored, loaded] : pcs) {
        SCOPED_TRACE(stored);
        auto bytes = w.data;
        for (int k = 0; k < 8; ++k) bytes[k] = uint8_t(uint64_t(stored) >> (8 * k));
        Rig target;
        StateReader rr(bytes);
        target.cpu.load(rr);
        EXPECT_TRUE(rr.ok());
        EXPECT_EQ(target.cpu.pc, loaded);
        EXPECT_EQ(target.cpu.ram, r.cpu.ram);
    }
    auto shortBlock = std::vector<uint8_t>(w.data.begin(), w.data.end() - 1);
    StateReader rs(shortBlock);
    Rig t;
    t.cpu.load(rs);
    EXPECT_FALSE(rs.ok());
    EXPECT_EQ(t.cpu.pc, 0);
}
