// The developer switches: each trace and dump prints (or writes) what it names, and the
// ones that need the instruction ring stay silent without it.

#include "systems/amiga/core/AmigaCore.hpp"
#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include "emukit/testing/ScopedEnv.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>

namespace vantile::amiga {
namespace {

using namespace testing;

// Sets the variables for one test and clears them (and the switch caches) after it.
class Env {
public:
    Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto [k, v] : vars) {
            setenv(k, v, 1);
            names.push_back(k);
        }
        AmigaMachine::reloadSwitches();
        AmigaCore::reloadSwitches();
    }
    ~Env() {
        for (auto* k : names) unsetenv(k);
        AmigaMachine::reloadSwitches();
        AmigaCore::reloadSwitches();
    }

private:
    std::vector<const char*> names;
};

std::string runMachine(int frames, bool reset = false) {
    ::testing::internal::CaptureStdout();
    auto m = makeMachine(AmigaModel::a500);
    for (int f = 0; f < frames; ++f) m->runFrame();
    if (reset) m->resetInstruction();
    return ::testing::internal::GetCapturedStdout();
}

uint32_t resetPC() {
    auto rom = testKickstart(AmigaModel::a500);
    return uint32_t(rom[4]) << 24 | uint32_t(rom[5]) << 16 | uint32_t(rom[6]) << 8 | rom[7];
}

TEST(AmigaDiagnostics, MachineTracesPrintTheirLines) {
    struct Case {
        const char* var;
        const char* value;
        const char* expected;
        bool reset;
    };
    const Case cases[] = {
        {"AMIGA_REGS", "1", "<- ", false},
        {"AMIGA_REGS", "1", "CIA-A reg ", false},
        {"AMIGA_DMACON", "1", "dmacon f1 v", false},
        {"AMIGA_BUSLOG", "1", "OVL -> false at cck ", false},
        {"AMIGA_RESETLOG", "1", "RESET f2 pc ", true},
        {"AMIGA_WATCH", "408", "WATCH write16 000408 <- ", false},
    };
    for (const auto& c : cases) {
        Env env({{c.var, c.value}});
        std::string out = runMachine(2, c.reset);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.var << " printed:\n" << out.substr(0, 400);
    }
    // The watch window is sixteen bytes: the next test's result word is outside it.
    Env env({{"AMIGA_WATCH", "408"}});
    std::string out = runMachine(2);
    EXPECT_EQ(out.find("000418"), std::string::npos);
    EXPECT_EQ(out.find("000407"), std::string::npos);
}

std::unique_ptr<AmigaCore> watchedDemoCore();

// The watch window is W to W + 15; a word reaches it from W - 1, a long word from W - 3.
TEST(AmigaDiagnostics, WatchReportsBlitterAndLongWordWrites) {
    Env env({{"AMIGA_WATCH", "1000"}});
    auto m = makeMachine(AmigaModel::a1200);
    m->runFrame();
    ::testing::internal::CaptureStdout();
    // A blit of D alone (minterm all ones), one row of three words from 0xFFE.
    m->customWrite(0x096, 0x8240, false);
    m->customWrite(0x040, 0x01FF, false);
    m->customWrite(0x042, 0x0000, false);
    m->customWrite(0x054, 0x0000, false);
    m->customWrite(0x056, 0x0FFE, false);
    m->customWrite(0x058, (1 << 6) | 3, false);
    std::string blit = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(blit.find("WATCH dma write 000FFE"), std::string::npos) << blit;
    EXPECT_NE(blit.find("WATCH dma write 001000 <- FFFF at pc "), std::string::npos) << blit;
    EXPECT_NE(blit.find("WATCH dma write 001002 <- FFFF at pc "), std::string::npos) << blit;
    EXPECT_NE(blit.find(" f1 (blitter/DMA)\n"), std::string::npos) << blit;
    // A line of four dots from 0x1000 (C and D), drawn rightwards.
    for (auto [reg, value] : {std::pair{0x040, 0x0BCA}, {0x042, 0x0001}, {0x048, 0}, {0x04A, 0x1000}, {0x054, 0},
                              {0x056, 0x1000}, {0x074, 0x8000}, {0x072, 0xFFFF}, {0x044, 0xFFFF}, {0x060, 40},
                              {0x066, 40}})
        m->customWrite(reg, uint16_t(value), false);
    ::testing::internal::CaptureStdout();
    m->customWrite(0x058, (4 << 6) | 2, false);
    std::string line = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find("WATCH dma write 001000 <- "), std::string::npos) << line;
    EXPECT_NE(line.find(" (blitter/DMA)\n"), std::string::npos) << line;
    struct Case {
        uint32_t address;
        bool reported;
    };
    for (Case c : {Case{0x0FFC, false}, Case{0x0FFD, true}, Case{0x100F, true}, Case{0x1010, false}}) {
        ::testing::internal::CaptureStdout();
        m->write32(c.address, 0x12345678);
        std::string out = ::testing::internal::GetCapturedStdout();
        char expected[64];
        std::snprintf(expected, sizeof expected, "WATCH write32 %06X <- 12345678 at pc ", c.address);
        EXPECT_EQ(out.rfind(expected, 0) == 0, c.reported) << std::hex << c.address << ": " << out;
        EXPECT_EQ(out.find("write16"), std::string::npos) << "one line for the long word: " << out;
    }
}

TEST(AmigaDiagnostics, WatchReportsDiskDMA) {
    // The demo boots by disk DMA; its first track lands at the boot block's buffer.
    ::testing::internal::CaptureStdout();
    {
        Env env({{"AMIGA_DISKLOG", "1"}});
        auto disk = watchedDemoCore();
        for (int f = 0; f < 60; ++f) disk->runFrame();
    }
    std::string log = ::testing::internal::GetCapturedStdout();
    unsigned pt = 0;
    size_t at = log.find(" dma read cyl 0 side 0 words ");
    ASSERT_NE(at, std::string::npos) << log.substr(0, 300);
    size_t ptAt = log.find(" to ", at);
    ASSERT_NE(ptAt, std::string::npos) << log.substr(at, 200);
    ASSERT_EQ(std::sscanf(log.c_str() + ptAt, " to %x", &pt), 1);
    char watch[16];
    std::snprintf(watch, sizeof watch, "%X", pt + 0x40);
    Env env({{"AMIGA_WATCH", watch}});
    ::testing::internal::CaptureStdout();
    auto disk = watchedDemoCore();
    for (int f = 0; f < 60; ++f) disk->runFrame();
    std::string out = ::testing::internal::GetCapturedStdout();
    char expected[64];
    std::snprintf(expected, sizeof expected, "WATCH dma write %06X <- ", pt + 0x40);
    EXPECT_NE(out.find(expected), std::string::npos) << out.substr(0, 400);
    std::snprintf(expected, sizeof expected, "WATCH dma write %06X <- ", pt + 0x50);
    EXPECT_EQ(out.find(expected), std::string::npos);
}

TEST(AmigaDiagnostics, LineDumpOfOneLine) {
    // The bench scene's display starts in frame 53; line 44 fetches its planes.
    struct Case {
        const char* value;
        bool dumps;
    };
    for (Case c : {Case{"55:44", true}, Case{"55:x", false}, Case{"55", false}, Case{"54:44", false}}) {
        SCOPED_TRACE(c.value);
        Env env({{"AMIGA_LINEDUMP", c.value}});
        auto m = makeMachine(AmigaModel::a500, 1);
        for (int f = 0; f < 54; ++f) m->runFrame();
        m->hostFrame = 55;
        ::testing::internal::CaptureStdout();
        m->runFrame();
        auto lines = vantile::test::linesOf(::testing::internal::GetCapturedStdout());
        if (!c.dumps) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0].rfind("LINE f55 v44: planes 4 bplcon0 4200 bplcon1 ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(" fetchStart 56 groups 20 width 1 words "), std::string::npos) << lines[0];
        for (int p = 1; p <= 4; ++p)
            EXPECT_TRUE(std::regex_match(lines[size_t(p)], std::regex("  plane " + std::to_string(p) +
                                                                      " pt [0-9A-F]{6}:( [0-9A-F]{4}){6}")))
                << lines[size_t(p)];
    }
}

// CIA A's PA0 drives the overlay on the other models: each change prints its new state
// and the colour clock; a write that leaves it as it was prints nothing.
TEST(AmigaDiagnostics, OverlayLinesNameTheStateAndTheClock) {
    Env env({{"AMIGA_BUSLOG", "1"}});
    auto m = makeMachine(AmigaModel::a500);
    m->powerOn();
    ASSERT_TRUE(m->overlay);
    struct Step {
        uint32_t address;
        uint8_t value;
        bool overlay;
        const char* line;  // nullptr: no line
    };
    const Step steps[] = {
        {0xBFE001, 0x00, true, nullptr},   // PRA 0 while PA0 is an input: still high
        {0xBFE201, 0x01, false, "false"},  // DDRA bit 0 an output: PA0 low
        {0xBFE001, 0x00, false, nullptr},  // the same level again
        {0xBFE201, 0x00, true, "true"},    // an input again: pulled high
    };
    for (const auto& step : steps) {
        ::testing::internal::CaptureStdout();
        const int64_t before = m->ccks;
        m->write8(step.address, step.value);
        const int64_t after = m->ccks;
        auto lines = vantile::test::linesOf(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(m->overlay, step.overlay) << std::hex << step.address;
        if (!step.line) {
            EXPECT_TRUE(lines.empty()) << lines[0];
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        char state[8] = {};
        long long at = -1;
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "OVL -> %7s at cck %lld", state, &at), 2) << lines[0];
        EXPECT_STREQ(state, step.line);
        EXPECT_GE(at, before);
        EXPECT_LE(at, after);
    }
}

// The switches that change behaviour: each value against a probe of what it changes.
// Unset, or set to anything but the value that turns it round, gives the default.
TEST(AmigaDiagnostics, BehaviourSwitchesChangeWhatTheyName) {
    using Probe = std::function<int64_t(AmigaMachine&)>;
    // Sprite 0's vertical start after an SPR0POS write of line 0x30.
    const Probe spriteStart = [](AmigaMachine& m) {
        m.customWrite(0x140, 0x3000, false);
        return int64_t(m.sprVStart[0]);
    };
    // The copper's position after COP1LC = 0x1234 and a read of COPJMP1.
    const Probe copjmpRead = [](AmigaMachine& m) {
        m.customWrite(0x080, 0, false);
        m.customWrite(0x082, 0x1234, false);
        m.copPC = 0x4000;
        m.customRead(0x088);
        return int64_t(m.copPC);
    };
    // A frame start with copper DMA off, then copper DMA turned on: where the copper is.
    const Probe frameRestart = [](AmigaMachine& m) {
        m.customWrite(0x096, 0x7FFF, false);
        m.customWrite(0x080, 0, false);
        m.customWrite(0x082, 0x1234, false);
        m.copPC = 0x4000;
        m.copState = 3;
        m.copperFrameRestart();
        const int64_t atFrame = m.copPC;
        m.customWrite(0x096, 0x8280, false);
        return atFrame << 20 | int64_t(m.copPC);
    };
    // A frame start with copper DMA on: the copper's state and how long until it fetches.
    const Probe startDelay = [](AmigaMachine& m) {
        m.customWrite(0x096, 0x8280, false);
        m.copperFrameRestart();
        return int64_t(m.copState) << 20 | (m.copState == 6 ? m.copWakeAt - m.ccks : 0);
    };
    // A one-word-per-row descending D blit over two rows with a D modulo of 10: D's pointer.
    const Probe descending = [](AmigaMachine& m) {
        m.customWrite(0x040, 0x0100, false);  // USED, minterm 0
        m.customWrite(0x042, 0x0002, false);  // DESC
        m.customWrite(0x066, 10, false);
        m.customWrite(0x054, 0, false);
        m.customWrite(0x056, 0x2000, false);
        m.customWrite(0x058, 2 << 6 | 1, false);
        return int64_t(m.bltpt[3]);
    };
    // A channel played by the processor (no DMA) whose program writes one word only.
    const Probe audioRunsOut = [](AmigaMachine& m) {
        m.customWrite(0x096, 0x7FFF, false);
        m.customWrite(0x0A6, 4, false);  // AUD0PER
        m.customWrite(0x0A8, 64, false);
        m.customWrite(0x0AA, 0x4040, false);
        for (int i = 0; i < 40; ++i) m.stepCCK(false);
        m.audioCatchUp();
        return int64_t(m.audState[0]);
    };
    struct Case {
        const char* var;
        const char* value;  // nullptr: unset
        const Probe* probe;
        int64_t expected;
    };
    const Case cases[] = {
        {"AMIGA_SPRCOMP", nullptr, &spriteStart, 0x30},
        {"AMIGA_SPRCOMP", "no", &spriteStart, 0x30},
        {"AMIGA_SPRCOMP", "0", &spriteStart, 0},
        {"AMIGA_COPJMPREAD", nullptr, &copjmpRead, 0x1234},
        {"AMIGA_COPJMPREAD", "0", &copjmpRead, 0x4000},
        {"AMIGA_COPRELOAD", nullptr, &frameRestart, int64_t(0x4000) << 20 | 0x4000},
        {"AMIGA_COPRELOAD", "2", &frameRestart, int64_t(0x4000) << 20 | 0x1234},
        {"AMIGA_COPRELOAD", "3", &frameRestart, int64_t(0x1234) << 20 | 0x1234},
        {"AMIGA_COPDELAY", nullptr, &startDelay, int64_t(6) << 20 | 4},
        {"AMIGA_COPDELAY", "9", &startDelay, int64_t(6) << 20 | 9},
        {"AMIGA_COPDELAY", "0", &startDelay, 0},
        {"AMIGA_DESC_ADDS", nullptr, &descending, 0x2000 - 2 * (2 + 10)},
        {"AMIGA_DESC_ADDS", "1", &descending, 0x2000 + 2 * (10 - 2)},
        {"AMIGA_AUDIO_NOSTOP", nullptr, &audioRunsOut, 0},
        {"AMIGA_AUDIO_NOSTOP", "1", &audioRunsOut, 2},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Env> env;
        if (c.value) env = std::make_unique<Env>(std::initializer_list<std::pair<const char*, const char*>>{{c.var, c.value}});
        else AmigaMachine::reloadSwitches();
        auto m = makeMachine(AmigaModel::a500);
        m->powerOn();
        m->vpos = 100;  // past the first sprite line
        EXPECT_EQ((*c.probe)(*m), c.expected) << c.var << "=" << (c.value ? c.value : "(unset)");
    }
}

TEST(AmigaDiagnostics, CD32OverlayEndsAtTheFirstCIAAWrite) {
    Env env({{"AMIGA_BUSLOG", "1"}});
    auto m = makeMachine(AmigaModel::cd32);
    m->powerOn();
    ASSERT_TRUE(m->overlay);
    ::testing::internal::CaptureStdout();
    const int64_t before = m->ccks;
    m->write8(0xBFE201, 0x03);
    const int64_t after = m->ccks;
    m->write8(0xBFE201, 0x03);
    auto lines = vantile::test::linesOf(::testing::internal::GetCapturedStdout());
    EXPECT_FALSE(m->overlay);
    ASSERT_EQ(lines.size(), 1u);
    long long at = -1;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "OVL -> false (first CIA-A write) at cck %lld", &at), 1) << lines[0];
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
}

TEST(AmigaDiagnostics, RingBreakPointAndProgramCounterLog) {
    char at[16];
    std::snprintf(at, sizeof at, "%X", resetPC() & 0xFFFFFF);
    {
        // Without the ring the break point is not looked at.
        Env env({{"AMIGA_BREAK", at}});
        EXPECT_EQ(runMachine(1).find("BREAK"), std::string::npos);
    }
    Env env({{"AMIGA_RING", "1"}, {"AMIGA_BREAK", at}, {"AMIGA_BREAK_RING", "4"}, {"AMIGA_PCLOG_FROM", "1"},
             {"AMIGA_PCLOG_TO", "2"}});
    ::testing::internal::CaptureStdout();
    auto m = makeMachine(AmigaModel::a500);
    m->runFrame();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("BREAK ") + std::string(6 - std::strlen(at), '0') + at + " f1 ["), std::string::npos) << out;
    EXPECT_NE(out.find("  intena "), std::string::npos);
    EXPECT_NE(out.find("  stack: "), std::string::npos);
    EXPECT_GT(m->pcRingPos, 1000);
    EXPECT_EQ(m->pcRing[0], resetPC() & 0xFFFFFF);
    EXPECT_EQ(m->pcLog.size(), size_t(m->pcRingPos)) << "frame 1 is logged whole";
    m->runFrame();
    EXPECT_LT(m->pcLog.size(), size_t(m->pcRingPos));
}

void pokeWords(AmigaMachine& m, uint32_t a, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        m.chip[a++] = uint8_t(w >> 8);
        m.chip[a++] = uint8_t(w);
    }
}

void pokeLong(AmigaMachine& m, uint32_t a, uint32_t v) { pokeWords(m, a, {uint16_t(v >> 16), uint16_t(v)}); }

// The vertical-blank interrupt is sent through three NOPs and a line-F word at 0x806
// (whose handler steps over it) before the test Kickstart's own handler.
void detourVerticalBlank(AmigaMachine& m) {
    uint32_t irq3 = peek32(m, 0x6C);
    pokeWords(m, 0x800, {0x4E71, 0x4E71, 0x4E71, 0xF000, 0x4EF9, uint16_t(irq3 >> 16), uint16_t(irq3)});
    pokeWords(m, 0x810, {0x54AF, 0x0002, 0x4E73});  // addq.l #2,2(sp); rte
    pokeLong(m, 0x2C, 0x810);
    pokeLong(m, 0x6C, 0x800);
}

TEST(AmigaDiagnostics, TrapTraceFollowsVectorReadsFromFrame101) {
    Env env({{"AMIGA_TRAPS", "1"}, {"AMIGA_RING", "1"}, {"AMIGA_TRACE_BETWEEN", "800:806"}});
    // The 68000 reads vectors a word at a time, the 68020 a long word at once.
    for (AmigaModel model : {AmigaModel::a500, AmigaModel::a1200}) {
        SCOPED_TRACE(model == AmigaModel::a500 ? "A500" : "A1200");
        ::testing::internal::CaptureStdout();
        auto m = makeMachine(model);
        for (int f = 0; f < 3; ++f) m->runFrame();
        detourVerticalBlank(*m);
        m->runFrame();
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find("TRAP"), std::string::npos) << "silent before frame 101";
        m->frameCounter = 100;
        ::testing::internal::CaptureStdout();
        m->runFrame();
        std::string out = ::testing::internal::GetCapturedStdout();
        for (const char* expected : {"TRAP vector 27 at f101: sr 20", "   IRQ level 3: intena 4028 intreq ",
                                     "TRAP vector 11 at f101: sr 2", " code F000 4EF9 ", "   EXC vector 11, last PCs: ",
                                     " 000802 000804 000806\n   memory at stacked pc: F000 4EF9 ",
                                     "   BETWEEN: 000800..000806\n", "   user stack "})
            EXPECT_NE(out.find(expected), std::string::npos) << expected << " in:\n" << out.substr(0, 1500);
        // Fourteen long words after the stack's address.
        size_t at = out.find("   user stack ");
        ASSERT_NE(at, std::string::npos);
        std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_EQ(line.size(), std::string("   user stack 00000000: ").size() + 14 * 9 - 1) << line;
    }
}

TEST(AmigaDiagnostics, ChangeWatchAndIOLogNeedTheRing) {
    auto run = [](bool ring) {
        Env env({{"AMIGA_CHANGEWATCH", "900"}, {"AMIGA_IOLOG", "1"}});
        if (ring) setenv("AMIGA_RING", "1", 1);
        AmigaMachine::reloadSwitches();
        ::testing::internal::CaptureStdout();
        auto m = makeMachine(AmigaModel::a500);
        for (int f = 0; f < 3; ++f) m->runFrame();
        // A stand-in exec base at 0xA00 whose DoIO and SendIO entries lie on the detour.
        detourVerticalBlank(*m);
        pokeLong(*m, 4, 0xA00);
        pokeLong(*m, 0xA00 - 454, 0x800);
        pokeLong(*m, 0xA00 - 460, 0x802);
        pokeLong(*m, 0x900, 0x12345678);
        m->frameCounter = 40;
        m->runFrame();
        unsetenv("AMIGA_RING");
        return ::testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(run(false), "");
    std::string out = run(true);
    EXPECT_NE(out.find("CHANGE 000900: 00000000 -> 12345678 before the instruction at "), std::string::npos) << out;
    EXPECT_NE(out.find(") f41\n"), std::string::npos) << out;
    EXPECT_NE(out.find("IO f41 DoIO   cmd "), std::string::npos) << out;
    EXPECT_NE(out.find("IO f41 SendIO cmd "), std::string::npos) << out;
    EXPECT_NE(out.find(" caller "), std::string::npos);
}

TEST(AmigaDiagnostics, PlanTracesShowFetchWindows) {
    // The bench scene's display starts in frame 53, after the floppy boot gives up.
    Env env({{"AMIGA_PLANLOG", "1"}, {"AMIGA_PLANLINE", "55"}});
    ::testing::internal::CaptureStdout();
    auto m = makeMachine(AmigaModel::a500, 1);
    for (int f = 0; f < 56; ++f) m->runFrame();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("PLANLINE f55 vpos 44 fs 38 fe D0 hires false width 1 unit 8 new 20 old 20 bplcon0 4200 fmode 0 "
                       "mod 0 0 bpl1pt 010000\n"),
              0u)
        << out;
    EXPECT_EQ(out.find("PLANLINE", 1), std::string::npos) << "one window in frame 55 only";
    EXPECT_EQ(out.find("PLAN f"), std::string::npos) << "silent before frame 101";

    // DDFSTRT 0x3C: the aligned rule fetches 20 groups, the earlier one 19.
    m->customWrite(0x092, 0x003C, false);
    m->frameCounter = 100;
    ::testing::internal::CaptureStdout();
    m->runFrame();
    m->runFrame();
    out = ::testing::internal::GetCapturedStdout();
    size_t at = out.find("PLAN f101 vpos ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find(" fs 3C fe D0 hires false width 1 unit 8 new 20 old 19 bplcon0 4200 fmode 0\n", at),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("PLAN", at + 1), std::string::npos) << "once per window";
}

std::unique_ptr<AmigaCore> watchedDemoCore() {
    CoreContext c;
    c.system = BuiltInSystem::amiga;
    c.loadBIOS = [](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> {
        return testKickstart(AmigaModel::a500);
    };
    return std::make_unique<AmigaCore>(readFile(VANTILE_AMIGA_DEMO), "vantile-demo.adf", c);
}

TEST(AmigaDiagnostics, CoreDumpsAndTraceLine) {
    auto dir = std::filesystem::temp_directory_path() / ("amiga-diag-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string chipPath = (dir / "chip.bin").string(), memPath = (dir / "rom:part.bin").string(),
                emptyPath = (dir / "empty.bin").string(), pcPath = (dir / "pcs.txt").string();
    std::string dump = "3:" + chipPath, mem = "3:F80000:16:" + memPath;
    Env env({{"AMIGA_DUMP", dump.c_str()},
             {"AMIGA_MEMFILE", mem.c_str()},
             {"AMIGA_REGDUMP", "3"},
             {"AMIGA_TASKS", "3"},
             {"AMIGA_RINGFRAME", "3"},
             {"AMIGA_RING", "1"},
             {"AMIGA_PCLOG_FROM", "1"},
             {"AMIGA_PCLOG_TO", "2"},
             {"AMIGA_PCLOG_FILE", pcPath.c_str()},
             {"AMIGA_PC", "1"}});
    ::testing::internal::CaptureStdout();
    auto core = watchedDemoCore();
    for (int f = 0; f < 4; ++f) core->runFrame();
    std::string out = ::testing::internal::GetCapturedStdout();
    // The demo boots by disk DMA and steps the head; the bench scene starts a blit a frame.
    {
        Env more({{"AMIGA_DISKLOG", "1"}, {"AMIGA_BLITS", "stack"}});
        ::testing::internal::CaptureStdout();
        auto disk = watchedDemoCore();
        for (int f = 0; f < 60; ++f) disk->runFrame();
        auto bench = makeMachine(AmigaModel::a500, 1);
        for (int f = 0; f < 100; ++f) bench->runFrame();
        std::string traces = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(traces.find("disk f"), std::string::npos);
        EXPECT_NE(traces.find(" dma read cyl 0 side 0 words "), std::string::npos) << traces.substr(0, 300);
        EXPECT_NE(traces.find("blit f"), std::string::npos);
        EXPECT_NE(traces.find("   stack"), std::string::npos);
    }
    {
        // The copper trace covers the chosen frame and the next only.
        Env copper({{"AMIGA_COPPER", "1"}, {"AMIGA_COPFRAME", "100"}});
        ::testing::internal::CaptureStdout();
        auto bench = makeMachine(AmigaModel::a500, 1);
        for (int f = 0; f < 103; ++f) bench->runFrame();
        std::string traces = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(traces.find("f100 v  0 h"), std::string::npos) << traces.substr(0, 200);
        EXPECT_NE(traces.find("f101 v"), std::string::npos);
        EXPECT_EQ(traces.find("f99 v"), std::string::npos);
        EXPECT_EQ(traces.find("f102 v"), std::string::npos);
        EXPECT_NE(traces.find(" copper "), std::string::npos);
    }
    for (const char* expected : {"palette: ", "bplcon0 ", "D:", "A:", "pc ", "DMACON ", "COP1LC ", "SPR7 pt ", "CIA-A: ",
                                 "CIA-B: ", "ExecBase ", "ready:\n", "wait:\n", "ring at frame 3: ", "frame 1 pc ",
                                 "frame 4 pc "})
        EXPECT_NE(out.find(expected), std::string::npos) << expected;
    EXPECT_EQ(std::filesystem::file_size(chipPath), core->machine().chipSize);
    auto part = readFile(memPath.c_str());
    ASSERT_EQ(part.size(), 16u);
    EXPECT_EQ(part[0], core->machine().peek8(0xF80000));
    auto pcs = readFile(pcPath.c_str());
    EXPECT_GT(pcs.size(), 6u);
    EXPECT_NE(pcs.back(), '\n');

    // A zero length writes an empty file; a line that does not parse does nothing.
    std::string zero = "5:400:0:" + emptyPath;
    setenv("AMIGA_MEMFILE", zero.c_str(), 1);
    setenv("AMIGA_REGDUMP", "x5", 1);
    ::testing::internal::CaptureStdout();
    core->runFrame();
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::exists(emptyPath));
    EXPECT_EQ(std::filesystem::file_size(emptyPath), 0u);
    EXPECT_EQ(out.find("DMACON "), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantile::amiga
