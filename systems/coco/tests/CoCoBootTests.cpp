/*
 * Starts a core with a cassette file built in memory, runs whole frames and then reads the text
 * screen back as a string. One test looks for the OK prompt after 40 frames on each of two
 * systems. The other sets no expectation and prints the screen, the start state, two bytes of RAM
 * and the tape's motor and position after 300 frames.
 */
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::coco;

TEST(CoCoBoot, BothModelsShowTheOKPromptOnTheirStandIns) {
    for (auto system : {BuiltInSystem::coco, BuiltInSystem::dragon32}) {
        SCOPED_TRACE(static_cast<int>(system));
        auto tape = test::casFile("GAME", 2, 0x3000, 0x3000, coco::programs::loaded());
        auto core = test::makeCore(system, tape, "game.cas");
        for (int i = 0; i < 40; ++i) core->runFrame();
        std::string screen = test::screenText(*core);
        EXPECT_NE(screen.find("OK"), std::string::npos) << screen;
    }
}

TEST(CoCoBoot, DebugTape) {
    auto tape = test::casFile("GAME", 2, 0x3000, 0x3000, coco::programs::loaded());
    auto core = test::makeCore(BuiltInSystem::coco, tape, "game.cas");
    for (int i = 0; i < 300; ++i) core->runFrame();
    std::printf("%s\nstart %d m150 %d %c motor %d pos %f\n", test::screenText(*core).c_str(), (int)core->start(),
                core->machine().ram[0x150], core->machine().ram[0x151], core->machine().cassette->motorOn,
                core->machine().cassette->position);
}
