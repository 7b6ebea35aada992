// The project's own test cartridges (tests/programs/*.asm, assembled with nasm): each
// leaves 0x600D in its result word at RAM 0x100, or the number of the check that failed,
// and "PASS" or "FAIL" at 0x110.
#include "systems/wonderswan/WSCore.hpp"
#include "systems/wonderswan/tests/WSTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantile::ws {
namespace {

struct Program {
    const char* name;
    bool colour;  // run as the WonderSwan Color
    int frames;
    int pressAt;  // frame from which X1 (Up) is held, or -1
};

class WSPrograms : public ::testing::TestWithParam<Program> {};

TEST_P(WSPrograms, Passes) {
    const Program& p = GetParam();
    // The clock program needs a clock that stands still; set before the clock reads it.
    setenv("WS_FIXED_TIME", "946684800", 1);
    const auto rom = testing::readFile(std::string(VANTILE_WS_PROGRAMS) + "/" + p.name + ".ws");
    ASSERT_FALSE(rom.empty()) << p.name;
    WSCore core(rom, std::string(p.name) + ".ws", p.colour);
    for (int frame = 0; frame < p.frames; ++frame) {
        core.setInput(0, p.pressAt >= 0 && frame >= p.pressAt ? 1u : 0u);
        core.runFrame();
    }
    const auto& ram = core.machine().ram;
    const int result = ram[0x100] | ram[0x101] << 8;
    const std::string text(reinterpret_cast<const char*>(&ram[0x110]));
    EXPECT_EQ(result, 0x600D) << p.name << ": check " << result << " failed (" << text << ")";
    EXPECT_EQ(text, "PASS") << p.name;
}

INSTANTIATE_TEST_SUITE_P(Cartridges, WSPrograms,
                         ::testing::Values(Program{"alu", false, 3, -1}, Program{"strings", false, 10, -1},
                                           Program{"irq", false, 120, 60}, Program{"banks", false, 3, -1},
                                           Program{"dma", true, 20, -1}, Program{"eeprom", false, 3, -1},
                                           Program{"clock", false, 3, -1}, Program{"bound", false, 3, -1},
                                           Program{"sweep", false, 3, -1}, Program{"sweep", true, 3, -1}),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name) + (info.param.colour ? "Colour" : "");
                         });

}  // namespace
}  // namespace vantile::ws
