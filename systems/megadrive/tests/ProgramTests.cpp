// The project's own Mega Drive test programs, each reporting through work RAM.

#include "CoreFixture.hpp"

using namespace mdtest;

namespace {

struct ProgramCase {
    const char* name;
    uint32_t pad;
};

class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, PassesWithItsReport) {
    auto rom = readFile(programPath(GetParam().name));
    ASSERT_GT(rom.size(), 512u) << programPath(GetParam().name);
    MegaDriveCore core(rom, std::string(GetParam().name) + ".md", BuiltInSystem::megadrive);
    core.setInput(0, GetParam().pad);
    uint16_t result = runProgram(core);
    std::string text = reportText(core);
    std::printf("[ program %s ] result %04X: %s\n", GetParam().name, result, text.c_str());
    EXPECT_EQ(result, 0x600D) << text;
}

// Pad 1: Up, A, X and Mode pressed.
INSTANTIATE_TEST_SUITE_P(MegaDrive, Programs,
                         ::testing::Values(ProgramCase{"vdp", 0}, ProgramCase{"vdpint", 0}, ProgramCase{"bus", 0x1 | 0x10 | 0x100 | 0x800},
                                           ProgramCase{"sram", 0}, ProgramCase{"eeprom", 0}, ProgramCase{"fm", 0},
                                           ProgramCase{"cpu", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MegaDrivePrograms, SaveMemoryOfTheProgramsIsTheBatteryFile) {
    {
        MegaDriveCore core(readFile(programPath("sram")), "sram.md", BuiltInSystem::megadrive);
        ASSERT_EQ(runProgram(core), 0x600D);
        auto battery = core.batteryRAM();
        ASSERT_TRUE(battery);
        EXPECT_EQ(battery->size(), 0x4000u);
        EXPECT_EQ((*battery)[1], 0x5A);
        EXPECT_EQ((*battery)[3], 0xA5);
        EXPECT_EQ((*battery)[0], 0xFF);
        EXPECT_TRUE(core.machine().sramUsed);
    }
    {
        MegaDriveCore core(readFile(programPath("eeprom")), "eeprom.md", BuiltInSystem::megadrive);
        ASSERT_EQ(runProgram(core), 0x600D);
        auto battery = core.batteryRAM();
        ASSERT_TRUE(battery);
        EXPECT_EQ(battery->size(), 2048u);
        EXPECT_EQ((*battery)[0x10], 0x11);
        EXPECT_EQ((*battery)[0x11], 0x22);
        EXPECT_EQ((*battery)[0x12], 0x33);
    }
}

}  // namespace
