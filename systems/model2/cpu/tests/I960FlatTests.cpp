// The i960 through its flat functions: the handle's failure, slice and end-run
// bookkeeping, and a long program's determinism.
#include "systems/model2/cpu/Model2FlatInterface.hpp"
#include "systems/model2/cpu/tests/I960TestKit.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace i960_test;
using namespace i960_test::enc;

namespace {

struct Handle {
    vantile_i960* cpu;
    Board board;
    explicit Handle(bool map_ram = true)
    {
        cpu = m2_i960_create(&board, Board::read, Board::write);
        if (map_ram) m2_i960_map(cpu, 0, 0x3FFFF, board.ram.data(), 0xFFFF, 1, 1);
        board.on_stall = [this] { m2_i960_stall(cpu); };
        board.on_break = [this] { m2_i960_end_run(cpu); };
        board.boot_layout();
    }
    ~Handle() { m2_i960_destroy(cpu); }
    void load(const std::vector<uint32_t>& code)
    {
        board.put(0x1000, code);
        m2_i960_reset(cpu);
    }
};

}  // namespace

TEST(I960Flat, AFatalErrorStopsTheProcessorUntilReset)
{
    Handle h;
    h.load({mema(LDA, g(0), 5), 0x02000000});
    EXPECT_EQ(m2_i960_error(h.cpu), nullptr);
    EXPECT_EQ(m2_i960_run(h.cpu, 100), 0u);
    ASSERT_NE(m2_i960_error(h.cpu), nullptr);
    EXPECT_STREQ(m2_i960_error(h.cpu), "I960: 1004: Unhandled 02\n");
    EXPECT_EQ(m2_i960_register(h.cpu, 16), 5u);
    EXPECT_EQ(m2_i960_pc(h.cpu), 0x1008u);
    EXPECT_EQ(m2_i960_run(h.cpu, 100), 0u);
    EXPECT_EQ(m2_i960_pc(h.cpu), 0x1008u);  // did not run
    // Inputs still reach the failed device.
    m2_i960_set_irq(h.cpu, 0, 1);
    h.board.put32(0x1004, halt());
    m2_i960_reset(h.cpu);
    EXPECT_EQ(m2_i960_error(h.cpu), nullptr);
    EXPECT_EQ(m2_i960_run(h.cpu, 100), 100u);
}

TEST(I960Flat, EveryExceptionFromACallbackIsCaughtWithItsText)
{
    Handle h;
    h.load({memb(LD, g(0), 12), Board::THROW, halt()});
    EXPECT_EQ(m2_i960_run(h.cpu, 100), 0u);
    EXPECT_STREQ(m2_i960_error(h.cpu), "board fault at the throwing port");
    EXPECT_EQ(m2_i960_run(h.cpu, 100), 0u);
    h.board.put32(0x1004, Board::THROW + 4);  // throws an int
    m2_i960_reset(h.cpu);
    EXPECT_EQ(m2_i960_run(h.cpu, 100), 0u);
    EXPECT_STREQ(m2_i960_error(h.cpu), "device error: unknown exception");
    // A throw during reset (the first IP read) is caught too.
    Handle r(false);
    r.board.on_read = [](uint32_t a) {
        if (a == 12) throw std::logic_error("no boot ROM");
    };
    m2_i960_reset(r.cpu);
    EXPECT_STREQ(m2_i960_error(r.cpu), "no boot ROM");
    EXPECT_EQ(m2_i960_run(r.cpu, 10), 0u);
}

TEST(I960Flat, EndRunBeforeAnyCycleReturnsOneAndOvershootReturnsMore)
{
    Handle h(false);  // the first fetch goes through the read callback
    h.load({reg(DIVO, g(0), g(1), g(2)), halt()});
    bool first = true;
    h.board.on_read = [&](uint32_t a) {
        if (a == 0x1000 && first) {
            first = false;
            EXPECT_EQ(m2_i960_elapsed(h.cpu), 0u);
            m2_i960_end_run(h.cpu);
        }
    };
    EXPECT_EQ(m2_i960_run(h.cpu, 500), 1u);
    EXPECT_EQ(m2_i960_pc(h.cpu), 0x1004u);  // the instruction under way finished
    h.board.on_read = nullptr;
    m2_i960_reset(h.cpu);
    EXPECT_EQ(m2_i960_run(h.cpu, 1), 37u);  // divo costs 37
    // end_run later in a slice: the cycles used up to there.
    h.load({reg(DIVO, g(0), g(1), g(2)), memb(ST, g(0), 12), Board::BREAK, halt()});
    EXPECT_EQ(m2_i960_run(h.cpu, 500), 39u);  // divo, then the store that ended it
    // A stall ends the slice and uses all of it.
    h.load({reg(DIVO, g(0), g(1), g(2)), memb(LD, g(0), 12), Board::STALLPORT, halt()});
    EXPECT_EQ(m2_i960_run(h.cpu, 500), 500u);
    EXPECT_EQ(m2_i960_pc(h.cpu), 0x1004u);
}

TEST(I960Flat, ReadOnlyMapsDropStoresAndRegistersWrapAt32)
{
    Handle h;
    std::vector<uint8_t> rom(0x100, 0xAB);
    m2_i960_map(h.cpu, 0x50000, 0x500FF, rom.data(), 0xFF, 0, 0);
    h.load({memb(ST, g(0), 12), 0x50010, memb(LD, g(1), 12), 0x50010, reg(MOV, 1, 7, 0, true), halt()});
    h.board.log.clear();
    m2_i960_run(h.cpu, 100);
    EXPECT_EQ(rom[0x10], 0xAB);
    for (const auto& a : h.board.log) EXPECT_FALSE(a.write);
    EXPECT_EQ(m2_i960_register(h.cpu, 17), 0xABABABABu);
    EXPECT_EQ(m2_i960_register(h.cpu, 33), 7u);  // r1
    EXPECT_EQ(m2_i960_register(h.cpu, 1), 7u);
}

TEST(I960Flat, TracePrintsTheGivenNumberOfLines)
{
    Handle h;
    h.load({mema(LDA, g(0), 5), mema(LDA, g(1), 6), mema(LDA, g(2), 7), halt()});
    m2_i960_trace(h.cpu, 3);
    testing::internal::CaptureStdout();
    m2_i960_run(h.cpu, 50);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "i960 01000  8C800005\ni960 01004  8C880006\ni960 01008  8C900007\n");
}

TEST(I960Flat, NullHandlesAreHarmless)
{
    m2_i960_destroy(nullptr);
    EXPECT_EQ(m2_i960_run(nullptr, 10), 0u);
    EXPECT_EQ(m2_i960_error(nullptr), nullptr);
}

namespace {

// A program mixing integer, floating point, calls, loads and stores, the FIFO port
// and a stalling port: the registers and memory after 1,000,000 cycles.
struct Outcome {
    std::vector<uint32_t> regs;
    std::vector<uint8_t> ram;
    std::vector<uint32_t> fifo_out;
    std::vector<double> fp;
};

Outcome long_run()
{
    Handle h;
    // f (0x1200): r4 = g0 * 3 + 1 as a float sum, store, return.
    h.board.put(0x1200, {reg(CVTIR, 4, g(0), 0), reg(MULR, 5, 4, 4), reg(ADDR, 5, 22, 5, true),
                         reg(ADDRL, 1, 22, 1, true, true, true), reg(CVTZRI, 6, 5, 0),
                         memb(ST, 6, 7, 17, 18, 2), ret()});
    h.load({
        memb(LDA, g(1), 12), 0x4000,        // 0x1000: table base
        reg(AND, g(2), 0xF, g(0), true),    // index = g0 & 15
        ctrl(CALL, 0x1200 - 0x100C),        // 0x100C
        reg(ADDO, g(0), 1, g(0), true),     // 0x1010
        memb(LDL, g(4), 14, 0, g(2), 3), 0x4000,
        reg(XOR, g(6), g(4), g(5)),
        reg(ROTATE, g(7), 3, g(6), true),
        memb(ST, g(7), 12), Board::FIFO,
        reg(DIVI, g(8), g(2), g(7)),
        reg(REMI, g(9), g(2), g(7)),
        memb(LDQ, g(12), 12), Board::STALLPORT,
        ctrl(B, int32_t(0x1008) - int32_t(0x1044)),  // 0x1044
    });
    Outcome out;
    uint32_t seed = 7;
    uint64_t ran = 0;
    while (ran < 1000000) {
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            h.board.stall_queue.push_back(seed >> 8);
        }
        uint32_t used = m2_i960_run(h.cpu, 1000);
        EXPECT_NE(used, 0u) << m2_i960_error(h.cpu);
        if (!used) break;
        ran += used;
        if (h.board.fifo_out.size() > 64) h.board.fifo_out.erase(h.board.fifo_out.begin(), h.board.fifo_out.end() - 8);
    }
    for (int n = 0; n < 32; ++n) out.regs.push_back(m2_i960_register(h.cpu, n));
    out.regs.push_back(m2_i960_pc(h.cpu));
    out.ram = h.board.ram;
    out.fifo_out = h.board.fifo_out;
    return out;
}

}  // namespace

TEST(I960Flat, OneMillionCyclesGiveTheSameRegistersAndMemoryTwice)
{
    Outcome a = long_run(), b = long_run();
    EXPECT_EQ(a.regs, b.regs);
    EXPECT_TRUE(a.ram == b.ram);
    EXPECT_EQ(a.fifo_out, b.fifo_out);
    EXPECT_GT(a.regs[16], 500u);  // the loop ran, stalling now and then
}

// The direct port takes single aligned words only; everything else at its addresses, and
// all of it once a region covers them, goes through the bus callbacks.
TEST(I960Flat, TheDirectPortTakesSingleWordsAndGivesWayToTheBus)
{
    struct Port {
        std::vector<uint32_t> reads, writes;
        uint32_t next = 0x900;
        Handle* h = nullptr;
        bool stallOnce = false;
    } port;
    auto read = [](void* c, uint32_t a) {
        auto& p = *static_cast<Port*>(c);
        p.reads.push_back(a);
        if (p.stallOnce) {
            p.stallOnce = false;
            m2_i960_stall(p.h->cpu);
            return 0u;
        }
        return p.next++;
    };
    auto write = [](void* c, uint32_t a, uint32_t v) {
        static_cast<Port*>(c)->writes.push_back(a);
        static_cast<Port*>(c)->writes.push_back(v);
    };
    const uint32_t at = Board::FIFO;  // between the regions
    const std::vector<uint32_t> code = {
        memb(LD, g(0), 12), at,          // the port
        memb(ST, g(0), 12), at + 4,      // the port
        memb(LDA, g(14), 12), at + 8,    // the base of the next one
        mema(LD, g(1), 0, int32_t(g(14))),   // the port, through a base
        memb(LDOB, g(2), 12), at,        // a byte: the bus
        memb(LD, g(3), 12), at + 2,      // unaligned: the bus, byte by byte
        memb(LDL, g(4), 12), at,         // two words: the bus
        memb(STL, g(4), 12), at,         // two words: the bus
        halt(),
    };
    Handle h;
    port.h = &h;
    m2_i960_port(h.cpu, at, at + 0xFF, read, write, &port);
    h.board.fifo = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    h.load(code);
    port.stallOnce = true;  // the first load stalls and runs again whole
    m2_i960_run(h.cpu, 10);
    EXPECT_EQ(m2_i960_pc(h.cpu), 0x1000u);
    m2_i960_run(h.cpu, 200);
    EXPECT_EQ(port.reads, (std::vector<uint32_t>{at, at, at + 8}));
    EXPECT_EQ(port.writes, (std::vector<uint32_t>{at + 4, 0x900}));
    EXPECT_EQ(m2_i960_register(h.cpu, g(0)), 0x900u);
    EXPECT_EQ(m2_i960_register(h.cpu, g(1)), 0x901u);
    // The byte, four byte reads for the unaligned word (the FIFO answers at `at` only),
    // two words in and two out: all on the bus.
    size_t busAtPort = 0;
    for (const auto& a : h.board.log) busAtPort += a.address >= at && a.address < at + 0x100;
    EXPECT_EQ(busAtPort, 1u + 4u + 2u + 2u);
    EXPECT_EQ(h.board.fifo_out.size(), 2u);

    // A region over the port: the loads read the region, the port is left alone.
    Handle covered;
    std::vector<uint8_t> over(0x100, 0xAB);
    m2_i960_port(covered.cpu, at, at + 0xFF, read, write, &port);
    m2_i960_map(covered.cpu, at, at + 0xFF, over.data(), 0xFF, 1, 1);
    port.reads.clear();
    port.writes.clear();
    covered.load({memb(LD, g(0), 12), at, memb(ST, g(0), 12), at + 4, halt()});
    m2_i960_run(covered.cpu, 100);
    EXPECT_EQ(m2_i960_register(covered.cpu, g(0)), 0xABABABABu);
    EXPECT_TRUE(port.reads.empty());
    EXPECT_TRUE(port.writes.empty());
    // And removing it (a null read) sends the words to the bus again.
    Handle removed;
    m2_i960_port(removed.cpu, at, at + 0xFF, read, write, &port);
    m2_i960_port(removed.cpu, 0, 0, nullptr, nullptr, nullptr);
    removed.board.fifo = {0x5A};
    removed.load({memb(LD, g(0), 12), at, halt()});
    m2_i960_run(removed.cpu, 100);
    EXPECT_EQ(m2_i960_register(removed.cpu, g(0)), 0x5Au);
    EXPECT_TRUE(port.reads.empty());
}
