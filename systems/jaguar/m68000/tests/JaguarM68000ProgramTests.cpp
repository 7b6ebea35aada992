// The self-checking programs assembled at build time: each runs from its reset vector
// until STOP and leaves 0x600D in its result word, or the number of the check that
// failed.

#include "systems/jaguar/m68000/tests/JaguarM68000Rig.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vantile::jaguar;
using vantile::jaguar::testing::Rig;

void runProgram(const std::string& name, CPUModel model) {
    std::ifstream in(std::string(JAG68K_PROGRAMS) + "/" + name + ".bin", std::ios::binary);
    ASSERT_TRUE(in) << name;
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    Rig r(model);
    std::copy(image.begin(), image.end(), r.bus.mem.begin());
    r.cpu.reset();
    for (int i = 0; i < 1000000 && !r.cpu.stopped; ++i) r.cpu.step();
    EXPECT_TRUE(r.cpu.stopped) << name;
    EXPECT_EQ(r.word(0x3000), 0x600D) << name << ": failed check " << r.word(0x3000) << " at pc " << std::hex
                                      << r.cpu.pc;
}

TEST(JaguarM68000Programs, MovesAndFlow) { runProgram("move_flow", CPUModel::m68000); }
TEST(JaguarM68000Programs, ArithmeticAndLogic) { runProgram("arith", CPUModel::m68000); }
TEST(JaguarM68000Programs, MultiplyDivideDecimal) { runProgram("muldiv", CPUModel::m68000); }
TEST(JaguarM68000Programs, ShiftsAndBits) { runProgram("bits", CPUModel::m68000); }
TEST(JaguarM68000Programs, The68020Additions) { runProgram("m68020", CPUModel::m68020); }
TEST(JaguarM68000Programs, TheFloatingPointUnit) {
    runProgram("fpu", CPUModel::m68020);
    runProgram("fpu", CPUModel::m68030);
}
TEST(JaguarM68000Programs, The68030MemoryManagement) { runProgram("m68030", CPUModel::m68030); }

}  // namespace
