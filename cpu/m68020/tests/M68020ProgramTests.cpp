// The assembled self-checking programs: each writes "PASS" to 0xF000 and the number of
// its first failed check to 0xF004, then stops. A byte written to 0xF008 is presented
// as the interrupt level.

#include "cpu/m68020/tests/M68020TestBus.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace vantile::m68020;
using namespace vantile::m68020::test;

namespace {

bool loadImage(TestBus& bus, const std::string& name) {
    std::ifstream in(std::string(VANTILE_M68020_PROGRAMS) + "/" + name + ".bin", std::ios::binary);
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (image.empty()) return false;
    std::copy(image.begin(), image.end(), bus.mem.begin());
    return true;
}

}  // namespace

class M68020Programs : public testing::TestWithParam<const char*> {};

TEST_P(M68020Programs, PassesEveryCheck) {
    int64_t rest[2] = {};  // clocks other than instruction-stream line charges
    for (uint32_t cacr : {0u, 1u}) {
        TestBus bus;
        ASSERT_TRUE(loadImage(bus, GetParam())) << GetParam();
        M68020 cpu(bus);
        cpu.reset();
        cpu.cacr = cacr;
        int steps = 0;
        while (!cpu.stopped && steps < 1000000) {
            cpu.step();
            cpu.setIRQ(bus.peek8(0xF008) & 7);
            ++steps;
        }
        EXPECT_TRUE(cpu.stopped) << GetParam();
        EXPECT_EQ(bus.peek32(0xF004), 0u) << GetParam() << ": first failed check (0xEE00 + n: vector n)";
        EXPECT_EQ(bus.peek32(0xF000), 0x50415353u) << GetParam();
        std::printf("%s, cache %s: %d instructions, %lld clocks\n", GetParam(), cacr ? "on" : "off", steps,
                    static_cast<long long>(cpu.cycles));
        rest[cacr] = cpu.cycles - cpu.busCycleClocks * bus.lineCharges;
    }
    // The cache changes nothing but the line charges: one bus cycle per chargeFetch.
    EXPECT_EQ(rest[0], rest[1]) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Families, M68020Programs,
                         testing::Values("addressing", "bitfield", "muldiv", "casbounds", "exceptions", "control"));

TEST(M68020ProgramTiming, ClockTotalFollowsTheModel) {
    TestBus bus;
    ASSERT_TRUE(loadImage(bus, "timing"));
    M68020 cpu(bus);
    cpu.reset();
    EXPECT_EQ(cpu.cycles, 46);
    cpu.regs[8] = 0x2000;
    while (!cpu.stopped) cpu.step();
    // moveq 5, move.l 5, move.l (a0)+ 8, lea 6, add.l -(a0) 6, mulu.l 43, divu.w 45, stop 5
    EXPECT_EQ(cpu.cycles - 46, 5 + 5 + 8 + 6 + 6 + 43 + 45 + 5);
    EXPECT_EQ(cpu.regs[1], 0x00020000u) << "2 / 3: remainder 2, quotient 0";
}
