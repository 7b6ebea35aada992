// Arithmetic that must never trap on the host, and the record's refusals.
#include "cpu/sh2/tests/Rig.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace vantile;
using namespace vantile::sh2;
using namespace vantile::sh2::test;

constexpr uint32_t DVSR = 0xFFFFFF00, DVDNT = 0xFFFFFF04, DVCR = 0xFFFFFF08, DVDNTH = 0xFFFFFF10,
                   DVDNTL = 0xFFFFFF14;

// Quotients that do not fit the host's division (divisor 0, the most negative value
// by -1) in both timing profiles, through the 32-bit and the 64-bit entry.
TEST(SH2Divider, OverflowingDivisionsNeverTrap) {
    struct Case {
        bool alt, wide;
        uint32_t high, low, divisor;
        bool overflow;
        uint32_t quotient, remainder;
    };
    const Case cases[] = {
        {true, false, 0, 0x80000000, 0xFFFFFFFF, false, 0x80000000, 0},
        {true, false, 0, 5, 0, true, 0x7FFFFFFF, 0x7FFFFFFF},
        {false, false, 0, 0x80000000, 0xFFFFFFFF, true, 0x7FFFFFFF, 0xFFFFFFFF},
        {false, false, 0, 5, 0, true, 0x7FFFFFFF, 0},
        {false, true, 0x80000000, 0, 0xFFFFFFFF, true, 0x7FFFFFFF, 0},
        {true, true, 0x80000000, 0, 0xFFFFFFFF, true, 0x7FFFFFFF, 0x7FFFFFFF},
        {true, true, 0x12345678, 0, 0, true, 0x7FFFFFFF, 0x7FFFFFFF},
        {false, true, 0xFFFFFFFF, 0xFFFFFFF9, 2, false, 0xFFFFFFFD, 0xFFFFFFFF},  // -7 / 2
    };
    for (const Case& c : cases) {
        Rig rig;
        TestSH2& cpu = *rig.cpu;
        cpu.altTimingOn = c.alt;
        cpu.write32(DVSR, c.divisor);
        if (c.wide) {
            cpu.write32(DVDNTH, c.high);
            cpu.write32(DVDNTL, c.low);
        } else {
            cpu.write32(DVDNT, c.low);
        }
        SCOPED_TRACE(testing::Message() << (c.alt ? "alt " : "") << std::hex << c.high << ":" << c.low << " / "
                                        << c.divisor);
        EXPECT_EQ(cpu.read32(DVCR) & 1, c.overflow ? 1u : 0u);
        if (!c.overflow || c.alt) {
            EXPECT_EQ(cpu.read32(DVDNTL), c.quotient);
            EXPECT_EQ(cpu.read32(DVDNTH), c.remainder);
        } else {
            EXPECT_EQ(cpu.read32(DVDNTL), c.quotient) << "saturated by the operands' signs";
        }
    }
}

// MAC.L @R1+,@R2+ with S set: the 64-bit accumulator plus a product near 2^62 goes past
// what 64-bit signed arithmetic holds; the saturation must still follow the operands.
TEST(SH2MultiplyAccumulate, SaturationOverTheWholeSum) {
    struct Case {
        uint64_t mac;
        uint32_t a, b;
        uint64_t expect;
    };
    const Case cases[] = {
        {0x7FFFFFFFFFFFFFFF, 0x80000000, 0x80000000, 0x00007FFFFFFFFFFF},
        {0x8000000000000000, 0x80000000, 0x7FFFFFFF, 0xFFFF800000000000},
        {0x00007FFFFFFFFFF0, 0x20, 1, 0x00007FFFFFFFFFFF},
        {0xFFFF800000000010, 0xFFFFFFF0, 1, 0xFFFF800000000000},
        {0x0000000000000000, 0xFFFFFFFF, 1, 0xFFFFFFFFFFFFFFFF},
    };
    for (const Case& c : cases) {
        Rig rig({0x021F});  // MAC.L @R1+,@R2+
        TestSH2& cpu = *rig.cpu;
        rig.bus->poke32(0x06001000, c.a);
        rig.bus->poke32(0x06001004, c.b);
        cpu.r[2] = 0x06001000;
        cpu.r[1] = 0x06001004;
        cpu.mach = uint32_t(c.mac >> 32);
        cpu.macl = uint32_t(c.mac);
        cpu.sr |= 2;
        cpu.run(1);
        EXPECT_EQ(uint64_t(cpu.mach) << 32 | cpu.macl, c.expect) << std::hex << c.mac << " + " << c.a << " * " << c.b;
        EXPECT_EQ(cpu.totalCycles, 3);
    }
}

// Every damaged field is refused, and the processor keeps what it had; in both layouts
// (the Saturn's has the pending-branch byte at its end, so its fields sit one earlier).
template <class Bus>
void checkRefusals(size_t shift) {
    BasicRig<Bus> source;
    std::vector<uint8_t> good = source.record();
    ASSERT_EQ(good.size(), size_t(BasicSH2<Bus>::recordSize));
    auto i64At = [](std::vector<uint8_t> v, size_t at, int64_t x) {
        std::memcpy(&v[at], &x, 8);
        return v;
    };
    const size_t totalCycles = 101 - shift, pendingIRQ = 109 - shift, level = 119 - shift, sleepMode = 136 - shift,
                 frtEvent = 173 - shift, wdtEvent = 191 - shift, channel0 = 291 - shift, incs = channel0 + 33,
                 incd = channel0 + 41, size = channel0 + 49, active = channel0 + 57, dmaNext = channel0 + 65;
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
    };
    const Case cases[] = {
        {"size 4", i64At(good, size, 4)},
        {"incs 3", i64At(good, incs, 3)},
        {"incd -1", i64At(good, incd, -1)},
        {"dmaActive 2", i64At(good, active, 2)},
        {"active far from dmaNext", i64At(i64At(good, active, 1), dmaNext, int64_t(1) << 45)},
        {"sleepMode 3", i64At(good, sleepMode, 3)},
        {"internalIRQLevel 16", i64At(good, level, 16)},
        {"internalIRQLevel -2", i64At(good, level, -2)},
        {"pendingIRQ bit 16", i64At(good, pendingIRQ, 1 << 16)},
        {"totalCycles far", i64At(good, totalCycles, int64_t(1) << 60)},
        {"frtEvent far", i64At(good, frtEvent, int64_t(1) << 45)},
        {"wdtEvent far", i64At(good, wdtEvent, -(int64_t(1) << 45))},
        {"short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases) {
        BasicRig<Bus> target({0x7001, 0x7001});
        target.cpu->run(2);
        std::vector<uint8_t> before = target.record();
        StateReader r(c.record);
        target.cpu->loadState(r);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(target.record(), before) << c.what;
    }
    BasicRig<Bus> target;
    StateReader r(good);
    target.cpu->loadState(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(target.record(), good);
}

TEST(SH2Record, DamagedFieldsAreRefusedAndChangeNothing) {
    checkRefusals<SaturnTestBus>(1);
    checkRefusals<MarsLayoutTestBus>(0);
}

// A branch waiting for its slot: the flag is right after `ea` in the 32X's layout and
// the last byte of the Saturn's; both carry it across, and the Saturn's hands the
// loaded CCR to the cache.
template <class Bus>
void checkPendingByte(size_t at) {
    BasicRig<Bus> source({0xA000, 0x7001, 0x7001});  // BRA to the next word but one
    source.cpu->write8(0xFFFFFE92, Cache::CE | Cache::TW);
    source.cpu->run(1);
    ASSERT_TRUE(source.cpu->delayPending);
    std::vector<uint8_t> record = source.record();
    ASSERT_EQ(record.size(), size_t(BasicSH2<Bus>::recordSize));
    EXPECT_EQ(record[at], 1);
    BasicRig<Bus> copy({0xA000, 0x7001, 0x7001});
    StateReader r(record);
    copy.cpu->loadState(r);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(copy.cpu->delayPending);
    copy.cpu->run(1);
    source.cpu->run(1);
    EXPECT_EQ(copy.record(), source.record());
    EXPECT_EQ(copy.bus->cache.ccr, Bus::recordLayout == RecordLayout::pendingAtEnd ? Cache::CE | Cache::TW : 0);
    record[at] = 0;
    BasicRig<Bus> flat;
    StateReader rf(record);
    flat.cpu->loadState(rf);
    ASSERT_TRUE(rf.ok());
    EXPECT_FALSE(flat.cpu->delayPending);
}

TEST(SH2Record, PendingBranchByteInEachLayout) {
    checkPendingByte<SaturnTestBus>(TestSH2::recordSize - 1);
    checkPendingByte<MarsLayoutTestBus>(100);
}

}  // namespace
