/*
 * Drives the machine below the core: its memory map, the adapter's timers and ports, the beam
 * refresh, saved states and the trace switch. Tests either write registers directly or let a tiny
 * program run for a frame, then read the machine's fields. The machine counts in cycles while the
 * adapter counts in half-cycles, so times handed to the adapter are twice the machine's clock.
 */
#include "systems/vectrex/tests/VectrexTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace vantile;
using namespace vantile::vectrex;

namespace {
// A machine with the built-in system ROM and the given cartridge. The seed reaches only the random
// bytes at power-on, so most tests leave it at 0.
std::unique_ptr<VectrexMachine> machineWith(std::vector<uint8_t> cartridge, uint16_t seed = 0) {
    return std::make_unique<VectrexMachine>(programs::execROM(), std::move(cartridge), seed);
}
// Code that loops for ever: BRA *.
const std::vector<uint8_t> spin = {0x20, 0xFE};
}  // namespace

TEST(VectrexMachine, MemoryMapAndCartridgeBanks) {
    std::vector<uint8_t> small(8192);
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 7);
    auto m = machineWith(small);
    // The cartridge's last byte; the address after it, and the other unfilled addresses below,
    // read 0xFF.
    EXPECT_EQ(m->peek(0x1FFF), static_cast<uint8_t>(0x1FFF * 7));
    EXPECT_EQ(m->peek(0x2000), 0xFF);
    EXPECT_EQ(m->peek(0x9000), 0xFF);
    EXPECT_EQ(m->peek(0xD800), 0xFF);
    EXPECT_EQ(m->peek(0xE000), programs::execROM()[0]);
    m->write(0xCC10, 0x42);
    EXPECT_EQ(m->peek(0xC810), 0x42);  // 1 KB seen twice

    std::vector<uint8_t> big(49152);
    // Mixing in the high byte makes the two banks differ at equal offsets. The i * 7 pattern above
    // repeats every 256 bytes and could not tell them apart.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i ^ (i >> 8));
    auto b = machineWith(big);
    ASSERT_EQ(b->bank, 1);
    for (uint16_t a : {0x0000, 0x1234, 0x7FFF}) {
        SCOPED_TRACE(a);
        // Bank 1 starts at 32,768, and a 48 KB cartridge repeats past its end: 0x7FFF gives
        // 65,535, which wraps to byte 16,383.
        EXPECT_EQ(b->peek(a), big[(a + 32768u) % 49152u]);
    }
    // Port B bit 6 (with bit 7) selects the bank.
    b->via.write(2, 0xFF, 2 * b->now());
    // The pins were made outputs by the line before, so this zero really pulls bits 6 and 7 low
    // and selects bank 0.
    b->via.write(0, 0x00, 2 * b->now());
    EXPECT_EQ(b->bank, 0);
    EXPECT_EQ(b->peek(0x1234), big[0x1234]);
}

TEST(VectrexMachine, PowerOnSeedsTheRandomBytes) {
    // VECTREX_SEED, read at every power-on, puts its high byte first; a value that does
    // not read as 16 hexadecimal bits leaves the cartridge's seed.
    struct Case { const char* env; uint8_t at7E, at7F; };
    // Each byte has its lowest bit set, so neither can be zero. The cartridge's seed goes in low
    // byte first: 0x1234 gives 0x35, 0x13. The variable goes in high byte first: ABCC gives 0xAB,
    // 0xCD, and 7e, read as 007E, gives 0x01, 0x7F.
    const Case cases[] = {{nullptr, 0x35, 0x13}, {"ABCC", 0xAB, 0xCD}, {"7e", 0x01, 0x7F},
                          {"12345", 0x35, 0x13}, {"zz", 0x35, 0x13}, {"", 0x35, 0x13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env) setenv("VECTREX_SEED", c.env, 1);
        auto m = machineWith({}, 0x1234);
        unsetenv("VECTREX_SEED");
        EXPECT_EQ(m->ram[0x7E], c.at7E);
        EXPECT_EQ(m->ram[0x7F], c.at7F);
    }
}

TEST(VectrexMachine, TimerTwoHighByteSetsTheRefreshAndMirrorsDoNot) {
    auto m = machineWith(test::cartridge(spin));
    // Low byte first, then high: 0x7530 is 30,000 cycles. The high byte's write sets both the
    // period and the next refresh.
    m->write(0xD008, 0x30);
    m->write(0xD009, 0x75);
    EXPECT_EQ(m->refreshPeriod, 30000);
    EXPECT_EQ(m->refreshAt, m->now() + 30000);
    m->write(0xD018, 0x10);
    // The same two registers at a mirrored address must leave the refresh as it was.
    m->write(0xD019, 0x00);
    EXPECT_EQ(m->refreshPeriod, 30000);
    for (int i = 0; i < 4; ++i) m->runFrame();
    EXPECT_GE(m->completedPaths.size(), 3u);  // the first may fall just past the first frame
    EXPECT_LE(m->completedPaths.size(), 4u);
    // Nine refreshes between two takes leave the last eight.
    m->completedPaths.clear();
    m->write(0xD008, 0xE8);
    // Nine refreshes take 29,736 cycles and still fit in the frame.
    m->write(0xD009, 0x0C);  // 3,304 cycles
    m->runFrame();
    EXPECT_EQ(m->completedPaths.size(), 8u);
}

TEST(VectrexMachine, ConverterSoundLevelFollowsPortAOnChannelThree) {
    auto m = machineWith(test::cartridge(spin));
    auto at = [&] { return 2 * m->now(); };
    // Registers 3 and 2 set the directions of ports A and B. They come first so that the port
    // values written next reach the pins.
    m->via.write(3, 0xFF, at());
    m->via.write(2, 0xFF, at());
    m->via.write(0, 0x06, at());  // multiplexer on, channel 3
    m->via.write(1, 0x80, at());
    // Port A is a signed byte: 0x80 is -128, full scale downwards, and 0x7F is 127 of 128 upwards.
    EXPECT_FLOAT_EQ(m->dacLevel, -0.43f);
    m->via.write(1, 0x7F, at());
    EXPECT_FLOAT_EQ(m->dacLevel, 127.0f / 128.0f * 0.43f);
    m->via.write(0, 0x01, at());  // multiplexer off: only the horizontal velocity
    m->via.write(1, 0x00, at());
    EXPECT_FLOAT_EQ(m->dacLevel, 127.0f / 128.0f * 0.43f);
}

TEST(VectrexMachine, ComparatorTellsTheSelectedAxisAgainstTheConverter) {
    auto m = machineWith(test::cartridge(spin));
    m->axes = {100, -50, 0, 0};
    auto at = [&] { return 2 * m->now(); };
    m->via.write(3, 0xFF, at());
    // 0x9F leaves bits 5 and 6 of port B as inputs; bit 5 is where the comparator's answer is
    // read.
    m->via.write(2, 0x9F, at());
    struct Case { uint8_t portB, portA; bool above; };
    // 0x81 selects the first axis, at 100, and 0x83 the second, at -50. The bit is set when the
    // axis is above the signed port A value: 100 is above 64 but not above 112; -50 is above -64
    // but not above 0.
    for (auto c : {Case{0x81, 0x40, true}, Case{0x81, 0x70, false}, Case{0x83, 0xC0, true}, Case{0x83, 0x00, false}}) {
        m->via.write(0, c.portB, at());
        m->via.write(1, c.portA, at());
        EXPECT_EQ((m->via.read(0, at()) & 0x20) != 0, c.above);
    }
}

TEST(VectrexMachine, StateLoadRefusesFieldsThatWouldStallOrOverflow) {
    auto m = machineWith(programs::demo());
    for (int i = 0; i < 20; ++i) m->runFrame();
    StateWriter w;
    m->save(w);
    const auto good = w.data;
    const size_t n = good.size();
    // Overwrites an eight-byte field, low byte first. The value goes through an unsigned type so
    // that negative numbers shift cleanly.
    auto put64 = [](std::vector<uint8_t>& d, size_t at, int64_t v) {
        for (int i = 0; i < 8; ++i) d[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    };
    const int64_t cycles = m->now();
    // From the end: cb2 1, port B 1, level 4, refreshAt 8, period 8, timer 2 2, frameBase 8, bank 8.
    struct Case { const char* what; size_t offset; int64_t value; };
    // Offsets are counted back from the end by adding the sizes above: 1 + 1 + 4 + 8 + 8 + 2 + 8 =
    // 32 reaches the frame base. A field added to the end of the state moves them all.
    const Case cases[] = {{"frame base far behind", n - 32, cycles - 10'000'000},
                          {"frame base ahead", n - 32, cycles + 10},
                          {"bank 4", n - 40, 4},
                          {"refresh period above 0xFFFF", n - 22, 0x10000},
                          {"refresh near overflow", n - 14, INT64_MAX - 5},
                          {"timer 1 due far behind", 29 + 51, 2 * cycles - 1'000'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = good;
        put64(bad, c.offset, c.value);
        // A new machine for each case, so that one refused load cannot affect the next. The
        // refusal is reported by the reader.
        auto target = machineWith(programs::demo());
        StateReader r(bad);
        target->load(r);
        EXPECT_FALSE(r.ok());
    }
    auto target = machineWith(programs::demo());
    StateReader r(good);
    target->load(r);
    EXPECT_TRUE(r.ok());
    // A good state is used up to its last byte, so writer and reader agree on the layout.
    EXPECT_EQ(r.remaining(), 0);
}

TEST(VectrexMachine, ARefreshAndATimeoutAtOneMomentRunTheTimeoutFirst) {
    auto m = machineWith(test::cartridge(spin));
    m->write(0xD00E, 0xC0);
    m->write(0xD004, 97);  // 2 × 97 + 6 half-cycles = 100 cycles
    m->write(0xD005, 0);
    m->write(0xD008, 100);
    m->write(0xD009, 0);
    // Makes sure the two events really coincide, the refresh time being doubled into half-cycles.
    ASSERT_EQ(m->via.t1At, 2 * m->refreshAt);
    std::vector<size_t> pathsAtTimeout;
    // Notes how many paths were finished when the interrupt line rose. Zero means the timeout came
    // before the refresh handed its path over. The looping program never clears the interrupt, so
    // the line rises once.
    m->via.irqChanged = [&](bool level) {
        if (level) pathsAtTimeout.push_back(m->completedPaths.size());
    };
    m->runFrame();
    EXPECT_EQ(pathsAtTimeout, std::vector<size_t>{0});
    EXPECT_FALSE(m->completedPaths.empty());
}

TEST(VectrexMachine, SystemROMMusicWaitIsSkippedOnlyForItsMarker) {
    std::vector<uint8_t> bios(8192, 0x12);
    // The ROM sits at 0xE000, so these two bytes are the reset vector at 0xFFFE and the processor
    // starts at 0xE599.
    bios[0x1FFE] = 0xE5;
    bios[0x1FFF] = 0x99;
    bios[0x0599] = 0x20;  // BRA * at $E599 and at $E5BB
    bios[0x059A] = 0xFE;
    bios[0x05BB] = 0x20;
    bios[0x05BC] = 0xFE;
    struct Case { uint8_t atU1; uint16_t pc; };
    // With 4 in the byte at U + 1 the wait is skipped and the processor ends at 0xE5BB; with 5 it
    // stays in the loop at 0xE599.
    for (auto c : {Case{4, 0xE5BB}, Case{5, 0xE599}}) {
        SCOPED_TRACE(c.atU1);
        VectrexMachine m(bios, {0x00, c.atU1}, 0);  // U is 0 after reset: U + 1 reads cartridge byte 1
        m.runFrame();
        EXPECT_EQ(m.cpu().pc, c.pc);
    }
}

TEST(VectrexMachine, TraceSwitchPrintsAdapterAccessesUntilItsCycle) {
    struct Case { const char* text; int64_t until; };
    // Only a whole positive number sets a limit; anything else gives 0.
    for (const Case c : {Case{"1000", 1000}, Case{"0", 0}, Case{"-5", 0}, Case{"12k", 0}, Case{"", 0}})
        EXPECT_EQ(VectrexMachine::traceLimit(c.text), c.until) << c.text;

    // LDA #$5A; STA $D001 (port A); LDB $D000 (port B); BRA *.
    setenv("VECTREX_TRACE", "5000", 1);
    auto m = machineWith(test::cartridge({0x86, 0x5A, 0xB7, 0xD0, 0x01, 0xF6, 0xD0, 0x00, 0x20, 0xFE}));
    // The limit is taken while the machine is built, so the variable can go before the frame runs.
    unsetenv("VECTREX_TRACE");
    ::testing::internal::CaptureStdout();
    m->runFrame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" WR D001 5A pc "), std::string::npos) << out;
    EXPECT_NE(out.find(" RD D000 "), std::string::npos) << out;
    // Every line is "<cycles> RD|WR <address> <value> pc <pc>", none from cycle 5,000 on.
    size_t lines = 0;
    for (size_t at = 0; at < out.size(); ++lines) {
        const size_t end = out.find('\n', at);
        double cycles;
        // Two letters, RD or WR, and the closing zero.
        char kind[3];
        unsigned address, value, pc;
        ASSERT_EQ(std::sscanf(out.substr(at, end - at).c_str(), "%lf %2s %4X %2X pc %4X", &cycles, kind, &address,
                              &value, &pc), 5) << out.substr(at, end - at);
        EXPECT_LT(cycles, 5000);
        EXPECT_TRUE(address >= 0xD000 && address < 0xD800);
        at = end + 1;
    }
    // At least the program's own write and read.
    EXPECT_GE(lines, 2u);
}
