// Developer switches: how each setting is parsed, and the lines a run writes.

#include "systems/gba/GBACore.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

namespace vantile::gba::testing {
namespace {

using Range = std::optional<std::pair<uint32_t, uint32_t>>;

TEST(GBADiagnostics, ParseTables) {
    for (auto [text, want] : {std::pair<const char*, Range>{nullptr, std::nullopt},
                              {"4000000-40000FF", std::pair{0x4000000u, 0x40000FFu}},
                              {"0x3007FF8-0x3007FFF", std::pair{0x3007FF8u, 0x3007FFFu}},
                              {"60-a7", std::pair{0x60u, 0xA7u}},
                              {"4000000", std::nullopt},
                              {"-5", std::nullopt},
                              {"1-2-3", std::nullopt},
                              {"g0-10", std::nullopt},
                              {"1-100000000", std::nullopt}}) {
        SCOPED_TRACE(text ? text : "(none)");
        EXPECT_EQ(GBADiagnostics::parseRange(text), want);
    }
    using Steps = std::optional<std::pair<int64_t, int64_t>>;
    for (auto [text, want] : {std::pair<const char*, Steps>{"3,10", std::pair{int64_t(3), int64_t(10)}},
                              {"3;10", std::nullopt},
                              {"a,1", std::nullopt},
                              {"5,", std::nullopt},
                              {"-1,4", std::nullopt}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(GBADiagnostics::parseSteps(text), want);
    }
    for (auto [text, want] : {std::pair<const char*, int>{nullptr, 31}, {"", 31}, {"+5", 5}, {"-1", 31}, {"33", 1},
                              {"16", 16}, {"x", 31}, {"3 ", 31}}) {
        SCOPED_TRACE(text ? text : "(none)");
        EXPECT_EQ(GBADiagnostics::parseLayers(text), want);
    }
    for (auto [text, want] : {std::pair<const char*, int>{nullptr, -1}, {"100", 100}, {"abc", -1}, {"", -1}}) {
        SCOPED_TRACE(text ? text : "(none)");
        EXPECT_EQ(GBADiagnostics::parseLine(text), want);
    }
    EXPECT_EQ(GBADiagnostics::parseSWILog(nullptr), GBADiagnostics::SWILog::off);
    EXPECT_EQ(GBADiagnostics::parseSWILog("1"), GBADiagnostics::SWILog::unimplemented);
    EXPECT_EQ(GBADiagnostics::parseSWILog("all"), GBADiagnostics::SWILog::all);
}

TEST(GBADiagnostics, ARunWritesTheLines) {
    GBACore core(romWithCode({
                     0xE3A00301,  // mov r0, #0x04000000
                     0xE3A01080,  // mov r1, #0x80
                     0xE1C010B0,  // strh r1, [r0]      DISPCNT
                     0xEF1A0000,  // swi 0x1A           not implemented
                     0xEF1A0000,  // swi 0x1A           reported once
                     0xE3A02302,  // mov r2, #0x08000000
                     0xE3A030C4,  // mov r3, #0xC4
                     0xE3A01001,  // mov r1, #1
                     0xE18210B3,  // strh r1, [r2, r3]  clock port
                     spin,
                 }),
                 "diag.gba");
    GBADiagnostics d;
    d.watch = std::pair{0x04000000u, 0x04000003u};
    d.ioTrace = std::pair{0u, 0u};
    d.steps = std::pair{int64_t(0), int64_t(2)};
    d.logSWI = GBADiagnostics::SWILog::all;
    d.traceLine = 5;
    d.traceRTC = true;
    core.machine().setDiagnostics(d);
    ::testing::internal::CaptureStderr();
    core.runFrame();
    core.runFrame();
    std::string err = ::testing::internal::GetCapturedStderr();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("WRITE16 4000000 = 80 at pc 8000008 frame 0 line "), 1u) << err;
    EXPECT_EQ(count("IO write 0 = 80 pc 8000008 frame 0 line "), 1u);
    EXPECT_EQ(count("8000000 A cpsr 1F r0=0 r1=0 r2=0 r3=0 sp=3007F00 lr=0 IF=0 cycles=15\n"), 1u);
    EXPECT_EQ(count(" A cpsr "), 2u);  // two steps only
    EXPECT_EQ(count("SWI 1a at pc 800000c r0=4000000 r1=80 r2=0 frame 0 line "), 1u);
    EXPECT_EQ(count("GBA: BIOS call 1a is not implemented\n"), 1u);
    EXPECT_EQ(count("RTC write C4 = 1 (dir 0)\n"), 1u);
    // The first frame starts at line 9, past line 5: it comes once, in the second.
    EXPECT_EQ(count("line 5: DISPCNT 80 DISPSTAT 0 BG0CNT 0 (0,0) BG1CNT 0 (0,0)"), 1u);
    EXPECT_EQ(count(" | BG2 pa 256 pb 0 pc 0 pd 256 ref 0,0 cur 0,1280\n"), 1u);  // five lines of PD
}

TEST(GBADiagnostics, LayerMaskHidesBackgrounds) {
    // A bitmap in mode 3 on BG2: with BG2 masked off only the backdrop shows.
    GBACore core(romWithCode({spin}), "layers.gba");
    GBAMachine& m = core.machine();
    m.bus.writeMemory16(0x04000000, 0x0403);
    for (uint32_t i = 0; i < 240 * 160; ++i) m.bus.writeMemory16(0x06000000 + 2 * i, 0x001F);
    core.runFrame();  // from the boot line to the first vertical blank: nothing drawn yet
    core.runFrame();
    EXPECT_EQ(core.framebuffer()[100], 0xFFFF0000u);
    GBADiagnostics d;
    d.layers = 31 & ~4;
    m.setDiagnostics(d);
    core.runFrame();
    EXPECT_EQ(core.framebuffer()[100], 0xFF000000u);
}

}  // namespace
}  // namespace vantile::gba::testing
