#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::coco;

namespace {

// Writes text at the start of a line of the text screen, as BASIC shows it.
void show(CoCoCore& core, int line, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        core.machine().ram[static_cast<size_t>(0x400 + line * 32) + i] = c < 0x40 ? static_cast<uint8_t>(c | 0x40) : c;
    }
}

}  // namespace

TEST(CoCoStart, FirstCommandComesAfterFifteenPromptFrames) {
    auto core = test::makeCore(BuiltInSystem::coco, test::casFile("GAME", 2, 0, 0x0E00, {0x39}), "game.cas");
    core->setFastForwardFrames(0);
    while (core->keyboard().typing.empty() && core->framesSincePower() < 200) core->runFrame();
    // The prompt counts from frame 31; the 15th prompt frame (framesSincePower 45) types.
    EXPECT_EQ(core->framesSincePower(), 46);
    // Machine code with no start address but a load address: CLOADM alone.
    std::string typed;
    for (const auto& t : core->keyboard().typing)
        typed += t.keys[0] == CoCoKey::enter ? '\r' : t.keys[0] == CoCoKey::space ? ' ' : '?';
    EXPECT_EQ(typed.size(), 7u);  // CLOADM\r
}

TEST(CoCoStart, CommandsAskedOnTheScreen) {
    auto core = test::makeCore(BuiltInSystem::coco, test::casFile("GAME", 2, 0x3000, 0x3000, {0x39}), "game.cas");
    core->runFrame();
    struct Case {
        std::vector<std::pair<int, std::string>> lines;
        std::optional<std::string> asked;
    };
    const std::vector<Case> cases = {
        {{{3, "TYPE 'CLOADM'"}}, "CLOADM"},
        {{{3, "PLEASE TYPE CLOAD"}}, "CLOAD"},
        {{{2, "TYPE RUN"}, {6, "TYPE \"EXEC\""}}, "EXEC"},
        {{{2, "TYPE CLOADM"}, {6, "TYPE HELLO"}}, "CLOADM"},
        {{{2, "HELLO"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        for (int l = 0; l < 16; ++l) show(*core, l, std::string(32, ' '));
        for (const auto& [line, text] : c.lines) show(*core, line, text);
        EXPECT_EQ(core->commandAsked(), c.asked);
    }
}
