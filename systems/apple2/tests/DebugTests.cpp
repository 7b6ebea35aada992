// The machine's debugging aids: breakpoints on reads and writes, stepping, stepping
// over a subroutine call, and the trace lines they print.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "Apple2TestSupport.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

// $0300 LDA #$01; $0302 STA $10; $0304 LDA $10; $0306 INC $11; $0308 JMP $0308
const std::vector<uint8_t> kStores = {0xA9, 0x01, 0x85, 0x10, 0xA5, 0x10, 0xE6, 0x11, 0x4C, 0x08, 0x03};
// $0300 JSR $0310; $0303 LDA #$42; $0305 STA $12; $0307 JMP $0307; $0310 INX; INX; RTS
const std::vector<uint8_t> kCall = {0x20, 0x10, 0x03, 0xA9, 0x42, 0x85, 0x12, 0x4C, 0x07, 0x03,
                                    0,    0,    0,    0,    0,    0,    0xE8, 0xE8, 0x60};

std::unique_ptr<a2e_t> machineAt0300(const std::vector<uint8_t>& program) {
    auto m = std::make_unique<a2e_t>();
    const auto fw = standIns();
    a2e_init(m.get(), fw.rom.data(), fw.video.data(), fw.p5.data());
    std::memcpy(&m->main[0x300], program.data(), program.size());
    m->cpu_state &= ~A2E_BUS_RESET;
    m->cpu.pc = 0x300;
    m->cpu.s = 0xFF;
    return m;
}

std::string output(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

TEST(Apple2Debug, BreakpointsStopAfterTheInstructionMakingTheAccessTheyWatch) {
    const struct {
        const char* what;
        uint16_t first;
        uint8_t length;
        uint64_t flags;
        uint16_t stopPc;     // where the machine stopped
        uint16_t address;    // the access it reports
        bool staysArmed;
    } cases[] = {
        {"write", 0x10, 1, A2E_BP_WRITE, 0x0304, 0x0010, false},
        {"read: the store before it passes", 0x10, 1, A2E_BP_READ, 0x0306, 0x0010, false},
        {"read-modify-write stops on its read", 0x11, 1, A2E_BP_READ | A2E_BP_WRITE, 0x0308, 0x0011, false},
        {"a range", 0x0F, 2, A2E_BP_WRITE, 0x0304, 0x0010, false},
        {"an opcode fetch, kept armed", 0x0304, 1, A2E_BP_READ | A2E_BP_STICKY, 0x0306, 0x0304, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = machineAt0300(kStores);
        ASSERT_EQ(a2e_bp_set(m.get(), 3, a2e_bp_make(c.first, c.length, c.flags)), 0);
        const std::string out = output([&] { a2e_run(m.get()); });
        EXPECT_EQ(m->state, 2);
        EXPECT_EQ(m->cpu.pc, c.stopPc);
        char head[64];
        std::snprintf(head, sizeof head, "BREAKPOINT 3 at %04x PC:", c.address);
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        EXPECT_EQ(lines(out).size(), 1u + 16u + 1u);  // the hit, the fetch history, the state
        EXPECT_TRUE(m->bp[3] & A2E_BP_HIT);
        EXPECT_EQ(m->bp_map != 0, c.staysArmed);
        // A stopped machine stays where it is until it is set running again.
        const uint64_t cycles = a2e_cycles(m.get());
        a2e_run(m.get());
        EXPECT_EQ(a2e_cycles(m.get()), cycles);
    }
    // Once the program spins in its last loop, a machine without breakpoints runs whole batches.
    auto m = machineAt0300(kStores);
    a2e_run(m.get());
    EXPECT_EQ(m->state, 1);
    EXPECT_EQ(m->main[0x10], 1);
    EXPECT_EQ(m->main[0x11], 1);
    // Bad breakpoints are refused.
    EXPECT_EQ(a2e_bp_set(m.get(), 16, a2e_bp_make(0x10, 1, A2E_BP_READ)), -1);
    EXPECT_EQ(a2e_bp_set(m.get(), -1, a2e_bp_make(0x10, 1, A2E_BP_READ)), -1);
    EXPECT_EQ(a2e_bp_set(m.get(), 0, a2e_bp_make(0x10, 0, A2E_BP_READ)), -1);
    EXPECT_EQ(m->bp_map, 0);
}

TEST(Apple2Debug, SteppingAndSteppingOverACall) {
    auto m = machineAt0300(kCall);
    // Only a stopped machine steps.
    EXPECT_EQ(output([&] { a2e_cpu_step(m.get(), 1); }), "a2e: can't step/next, not stopped\n");
    EXPECT_EQ(output([&] { a2e_cpu_next(m.get()); }), "a2e: can't step/next, not stopped\n");
    EXPECT_EQ(m->state, 1);
    m->state = 2;

    // Over the JSR: the subroutine runs and the machine stops once the instruction
    // after the call has run.
    EXPECT_EQ(output([&] { a2e_cpu_next(m.get()); }), "NEXT opcode 0300:20\n");
    EXPECT_EQ(m->state, 1);
    output([&] { a2e_run(m.get()); });
    EXPECT_EQ(m->state, 2);
    EXPECT_EQ(m->cpu.x, 2);
    EXPECT_EQ(m->cpu.a, 0x42);
    EXPECT_EQ(m->cpu.pc, 0x0305);
    EXPECT_EQ(m->bp_map, 0);  // the breakpoint it armed went with the hit

    // Two steps: STA, then JMP; the machine prints its state when the steps are done.
    a2e_cpu_step(m.get(), 2);
    EXPECT_EQ(m->state, 3);
    std::string out;
    for (int i = 0; i < 5; ++i) out += output([&] { a2e_run(m.get()); });
    EXPECT_EQ(m->state, 2);
    EXPECT_EQ(m->main[0x12], 0x42);
    EXPECT_EQ(m->cpu.pc, 0x0307);
    EXPECT_EQ(out.rfind("PC:0307 ", 0), 0u) << out;
    EXPECT_EQ(lines(out).size(), 1u);

    // Next over anything else is one step; a count of 0 is one step too.
    output([&] { a2e_cpu_next(m.get()); });
    EXPECT_EQ(m->state, 3);
    output([&] { a2e_run(m.get()); });
    EXPECT_EQ(m->state, 2);
    a2e_cpu_step(m.get(), 0);
    EXPECT_EQ(m->step_count, 1u);

    // With every breakpoint taken, next over a call says so and stays stopped.
    auto full = machineAt0300(kCall);
    for (int i = 0; i < A2E_BREAKPOINTS; ++i) a2e_bp_set(full.get(), i, a2e_bp_make(0xBF00, 1, A2E_BP_WRITE));
    full->state = 2;
    EXPECT_EQ(output([&] { a2e_cpu_next(full.get()); }),
              "NEXT opcode 0300:20\na2e_cpu_next no more breakpoints available\n");
    EXPECT_EQ(full->state, 2);
}

TEST(Apple2Debug, TraceStateLineShowsRegistersBusFlagsAndBranchOutcome) {
    const struct {
        std::vector<uint8_t> program;
        uint8_t p;
        uint8_t zeroPage10;
        const char* tail;  // after the flags
    } cases[] = {
        {{0xF0, 0x02}, A2E_U | A2E_Z, 0, "cZidbRvn : BEQ $0304 ; taken"},
        {{0xF0, 0x02}, A2E_U, 0, "czidbRvn : BEQ $0304"},
        {{0xBF, 0x10, 0x05}, A2E_U | A2E_N | A2E_C, 0x08, "CzidbRvN : BBS3 3,$0308 ; taken"},
        {{0x3F, 0x10, 0x05}, A2E_U, 0x08, "czidbRvn : BBR3 3,$0308"},
        {{0x80, 0x02}, A2E_U, 0, "czidbRvn : BRA $0304"},  // always taken: not a condition
        {{0xAD, 0x30, 0xC0}, A2E_U | A2E_V | A2E_D | A2E_I, 0, "czIDbRVn : LDA $C030"},
    };
    for (const auto& c : cases) {
        auto m = machineAt0300(c.program);
        m->cpu.a = 0x01, m->cpu.x = 0x02, m->cpu.y = 0x03, m->cpu.s = 0xFD, m->cpu.p = c.p;
        m->main[0x10] = c.zeroPage10;
        m->cpu_state = A2E_BUS_FETCH | uint32_t(c.program[0]) << 16 | 0x0300;
        EXPECT_EQ(output([&] { a2e_dump_trace_state(m.get()); }),
                  std::string("PC:0300 A:01 X:02 Y:03 S:fd #0 I AD:0300 D:") +
                      (c.program[0] == 0xF0 ? "f0" : c.program[0] == 0xBF ? "bf" : c.program[0] == 0x3F ? "3f"
                                                     : c.program[0] == 0x80 ? "80" : "ad") +
                      " R " + c.tail + "\n");
    }
}

TEST(Apple2Debug, RunTraceListsTheLastFetchesOldestFirst) {
    auto m = machineAt0300(kStores);
    m->state = 2;
    a2e_cpu_step(m.get(), 4);
    for (int i = 0; i < 4; ++i) output([&] { a2e_run(m.get()); });
    const auto trace = lines(output([&] { a2e_dump_run_trace(m.get()); }));
    ASSERT_EQ(trace.size(), 16u);
    EXPECT_EQ(trace[12].rfind("0300: A9 01", 0), 0u) << trace[12];
    EXPECT_NE(trace[12].find("LDA #$01"), std::string::npos);
    EXPECT_EQ(trace[13].rfind("0302: 85 10", 0), 0u) << trace[13];
    EXPECT_EQ(trace[14].rfind("0304: A5 10", 0), 0u) << trace[14];
    EXPECT_EQ(trace[15].rfind("0306: E6 11", 0), 0u) << trace[15];
    EXPECT_NE(trace[15].find("INC $11"), std::string::npos);
}

TEST(Apple2Debug, TracingPrintsEveryMemoryMapChangeAndRunsOneInstructionABatch) {
    // $0300 STA $C005 (RAMWRT on); $0303 STA $C009 (ALTZP on); $0306 JMP $0306
    auto m = machineAt0300({0x8D, 0x05, 0xC0, 0x8D, 0x09, 0xC0, 0x4C, 0x06, 0x03});
    m->trace_cpu = 2;
    std::string out;
    for (int i = 0; i < 3; ++i) out += output([&] { a2e_run(m.get()); });
    EXPECT_EQ(m->cpu.pc, 0x0306);
    EXPECT_EQ(out,
              "0303: MEM update altzp:0 page2:0 store80:0 hires:0 ramrd:0 ramwrt:1 intcxrom:0 slotc3rom:0\n"
              "0306: MEM update altzp:1 page2:0 store80:0 hires:0 ramrd:0 ramwrt:1 intcxrom:0 slotc3rom:0\n");
    m->trace_cpu = 0;
    EXPECT_EQ(output([&] { a2e_run(m.get()); }), "");
}
