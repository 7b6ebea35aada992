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

// A machine-code tape gets CLOADM, and EXEC as a line of its own once BASIC is back at
// its prompt with the motor off: keys typed while the tape loads are never read. The
// program, loaded below its start address, counts its starts at $0150 and marks $0151.
TEST(CoCoStart, MachineCodeTapeGetsExecOnceItsLoadHasEnded) {
    const std::vector<uint8_t> code = {0x12, 0x12, 0x12, 0x12,               // nop filler from $2FFC
                                       0x7C, 0x01, 0x50,                     // inc $0150
                                       0x86, 'X',  0xB7, 0x01, 0x51, 0x39};  // lda #'X', sta $0151, rts
    for (auto system : {BuiltInSystem::coco, BuiltInSystem::dragon32}) {
        SCOPED_TRACE(system == BuiltInSystem::coco ? "Color Computer" : "Dragon 32");
        auto core = test::makeCore(system, test::casFile("OWN", 2, 0x3000, 0x2FFC, code), "own.cas");
        core->setFastForwardFrames(0);
        core->machine().ram[0x150] = 0xFF;
        int typedWhileLoading = 0;  // lines begun while the motor runs
        bool wasTyping = false;
        for (int f = 0; f < 1200 && core->machine().ram[0x151] != 'X'; ++f) {
            core->runFrame();
            const bool typing = !core->keyboard().typing.empty();
            if (typing && !wasTyping && core->machine().cassette->motorOn) ++typedWhileLoading;
            wasTyping = typing;
        }
        for (int f = 0; f < 60; ++f) core->runFrame();
        const auto lines = core->screenLines();
        auto shown = [&](const std::string& text) {
            for (const auto& l : lines)
                if (l.substr(0, l.find_last_not_of(' ') + 1) == text) return true;
            return false;
        };
        EXPECT_TRUE(shown("CLOADM")) << test::screenText(*core);
        EXPECT_TRUE(shown("EXEC")) << test::screenText(*core);
        EXPECT_EQ(typedWhileLoading, 0);
        EXPECT_EQ(core->machine().ram[0x151], 'X') << test::screenText(*core);
        EXPECT_EQ(core->machine().ram[0x150], 0) << "started once";
        EXPECT_EQ(core->start(), CoCoCore::Start::done);
    }
}
