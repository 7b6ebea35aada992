// The project's own Mega Drive test programs, each reporting through work RAM.

#include "CoreFixture.hpp"

using namespace mdtest;

namespace {

struct ProgramCase {
    // Names the program file, the cartridge and, through the suite's name generator, the test
    // itself, so it must be unique and hold only letters, digits or underscores.
    const char* name;
    // Button mask set before the first frame; a program that checks the pad expects exactly these
    // buttons.
    uint32_t pad;
};

class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, PassesWithItsReport) {
    auto rom = readFile(programPath(GetParam().name));
    // The vectors and header alone fill 512 bytes, so a file no longer than that has no program to
    // run.
    ASSERT_GT(rom.size(), 512u) << programPath(GetParam().name);
    MegaDriveCore core(rom, std::string(GetParam().name) + ".md", BuiltInSystem::megadrive);
    core.setInput(0, GetParam().pad);
    uint16_t result = runProgram(core);
    std::string text = reportText(core);
    std::printf("[ program %s ] result %04X: %s\n", GetParam().name, result, text.c_str());
    // 0x600D is the pass word; with any other result the program's own report says what went
    // wrong.
    EXPECT_EQ(result, 0x600D) << text;
}

// Pad 1: Up, A, X and Mode pressed.
INSTANTIATE_TEST_SUITE_P(MegaDrive, Programs,
                         ::testing::Values(ProgramCase{"vdp", 0}, ProgramCase{"vdpint", 0}, ProgramCase{"bus", 0x1 | 0x10 | 0x100 | 0x800},
                                           ProgramCase{"sram", 0}, ProgramCase{"eeprom", 0}, ProgramCase{"fm", 0},
                                           ProgramCase{"cpu", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Plane bases and scroll written in the blank before line 100, once the V counter reads
// 100: all of line 100 shows them, none of line 99 (the frame in which the program passed).
TEST(MegaDrivePrograms, PlaneBasesAndScrollWrittenInTheBlankShowAcrossTheNextLine) {
    MegaDriveCore core(readFile(programPath("hblank")), "hblank.md", BuiltInSystem::megadrive);
    uint16_t result = runProgram(core);
    auto& ram = core.machine().ram;
    // Printed before the assertion, so the counter position is known even when the program did not
    // pass.
    std::printf("[ program hblank ] result %04X: %s (HV after the writes %02X%02X)\n", result, reportText(core).c_str(),
                ram[0x102], ram[0x103]);
    ASSERT_EQ(result, 0x600D) << reportText(core);
    // The pixel lookup below steps 320 dots per row, so another width must stop the test here.
    ASSERT_EQ(core.videoWidth(), 320);
    // The mask drops the top byte, leaving red, green and blue to compare.
    auto pixel = [&](int x, int y) { return core.framebuffer()[size_t(y) * 320 + size_t(x)] & 0xFFFFFF; };
    const uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00, white = 0xFFFFFF;
    struct Dot {
        int x, y;
        uint32_t colour;
    } dots[] = {
        {0, 99, red},     {159, 99, red},    {160, 99, blue},    {319, 99, blue},    // old tables, no scroll
        {7, 100, white},  {8, 100, green},   {167, 100, green},  {168, 100, white},  // new ones, A 8 dots on
        {319, 100, white},
    };
    for (const auto& d : dots) EXPECT_EQ(pixel(d.x, d.y), d.colour) << d.x << "," << d.y;
}

TEST(MegaDrivePrograms, SaveMemoryOfTheProgramsIsTheBatteryFile) {
    {
        MegaDriveCore core(readFile(programPath("sram")), "sram.md", BuiltInSystem::megadrive);
        ASSERT_EQ(runProgram(core), 0x600D);
        auto battery = core.batteryRAM();
        // Stops before the dereferences below if the console offers no battery file.
        ASSERT_TRUE(battery);
        EXPECT_EQ(battery->size(), 0x4000u);
        EXPECT_EQ((*battery)[1], 0x5A);
        EXPECT_EQ((*battery)[3], 0xA5);
        // The program's bytes are at odd offsets; the even one beside them still reads 0xFF.
        EXPECT_EQ((*battery)[0], 0xFF);
        EXPECT_TRUE(core.machine().sramUsed);
    }
    {
        MegaDriveCore core(readFile(programPath("eeprom")), "eeprom.md", BuiltInSystem::megadrive);
        ASSERT_EQ(runProgram(core), 0x600D);
        auto battery = core.batteryRAM();
        ASSERT_TRUE(battery);
        // The EEPROM file is 2 KiB with its bytes packed: offsets 0x10 to 0x12 follow each other,
        // without the gaps of the SRAM file.
        EXPECT_EQ(battery->size(), 2048u);
        EXPECT_EQ((*battery)[0x10], 0x11);
        EXPECT_EQ((*battery)[0x11], 0x22);
        EXPECT_EQ((*battery)[0x12], 0x33);
    }
}

}  // namespace
