// The diagnostic switches: their value parsers on tables of inputs, and headless runs
// of the demo with each switch on, checking the lines and files it writes (and that
// nothing is written with all of them off).

#include "systems/pcengine/PCEDiagnostics.hpp"
#include "systems/pcengine/tests/PCETestSupport.hpp"

#include "emukit/cdimage/testing/ImageWriters.hpp"

#include <cstdlib>
#include <map>
#include <regex>

namespace {

using namespace vantile;
using namespace vantile::pce;
using namespace vantile::pce::testing;
using Range = std::optional<std::pair<int64_t, int64_t>>;

// Runs the demo for `frames` frames with standard error captured.
std::string demoOutput(int frames, std::unique_ptr<PCECore>* keep = nullptr) {
    ::testing::internal::CaptureStderr();
    // The capture is already running when the core is built, so text written during construction
    // counts too. Switches must be in the environment before this call.
    auto core = coreFor(VANTILE_PCE_DEMO);
    for (int i = 0; i < frames; ++i) {
        // Pad 1 holds bit 3 for ten frames and lets go for ten: frames 0 to 9 pressed, 10 to 19
        // released.
        core->setInput(0, i % 20 < 10 ? 1u << 3 : 0);
        core->runFrame();
        drainAudio(*core);
    }
    std::string text = ::testing::internal::GetCapturedStderr();
    // The core is handed over only after the capture has ended, so a test can compare the log with
    // the machine exactly as the last frame left it. Without keep it is destroyed on return.
    if (keep) *keep = std::move(core);
    return text;
}

TEST(PCEDiagnosticParsers, RAMWatchList) {
    struct Case {
        const char* text;
        std::vector<size_t> offsets;
    };
    const Case cases[] = {
        {nullptr, {}},
        {"", {}},
        {"0", {0}},
        {"2000,2001", {0, 1}},                       // the bank's addresses name the same offsets
        {"1fff,$10, 0x3A ", {0x1FFF, 0x10, 0x3A}},   // prefixes and blanks
        {"5,,zz,12g,7", {5, 7}},                     // empty and unreadable items are skipped
        {"f8123", {0x0123}},                         // the low 13 bits
        {"123456789", {}},                           // past 32 bits: unreadable
        {",", {}},
    };
    for (const auto& c : cases) {
        auto set = parseRAMWatchList(c.text);
        // The count rules out extra offsets and the loop below finds the wanted ones, so together
        // they prove the sets equal. For "f8123" the mask leaves 0xF8123 & 0x1FFF = 0x0123.
        EXPECT_EQ(set.count(), c.offsets.size()) << (c.text ? c.text : "(absent)");
        for (size_t o : c.offsets) EXPECT_TRUE(set.test(o)) << c.text << " " << o;
    }
}

TEST(PCEDiagnosticParsers, RangesNumbersAndWindows) {
    // Both ends are needed here and are read as hexadecimal without a prefix; blanks around them
    // are dropped.
    const std::pair<const char*, Range> hexRanges[] = {
        {"0-1ff", std::pair{0, 0x1FF}}, {"10-10", std::pair{0x10, 0x10}}, {" a - F ", std::pair{10, 15}},
        {"100", std::nullopt},          {"1-2-3", std::nullopt},          {"-5", std::nullopt},
        {"5-", std::nullopt},           {"g-1", std::nullopt},            {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [text, want] : hexRanges) EXPECT_EQ(parseHexRange(text), want) << (text ? text : "(absent)");

    // Unlike the hexadecimal form, a lone number is accepted and gives a range of one frame, so
    // "5" is 5 to 5.
    const std::pair<const char*, Range> frameRanges[] = {
        {"5", std::pair{5, 5}}, {"3-9", std::pair{3, 9}}, {"0", std::pair{0, 0}}, {"3-", std::nullopt},
        {"-3", std::nullopt},   {"1-2-3", std::nullopt},  {"1.5", std::nullopt},  {"x", std::nullopt},
        {"", std::nullopt},     {nullptr, std::nullopt},
    };
    for (const auto& [text, want] : frameRanges) EXPECT_EQ(parseFrameRange(text), want) << (text ? text : "(absent)");

    // The run of nines does not fit in a signed 64-bit integer (largest about 9.22e18) and must
    // come back as absent, not wrapped or clamped.
    const std::pair<const char*, std::optional<int64_t>> frames[] = {
        {"600", 600},          {" 7 ", 7},           {"0", 0},
        {"", std::nullopt},    {"abc", std::nullopt}, {"-1", std::nullopt},
        {"12x", std::nullopt}, {"9999999999999999999", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& [text, want] : frames) EXPECT_EQ(parseFrameNumber(text), want) << (text ? text : "(absent)");

    using Window = std::optional<std::pair<double, double>>;
    // The accepted values, such as 0.5 and 1.25, are exact in binary, so comparing doubles with ==
    // works.
    const std::pair<const char*, Window> windows[] = {
        {"0.5-2", std::pair{0.5, 2.0}}, {"1-1.25", std::pair{1.0, 1.25}}, {"3-", std::nullopt},
        {"1", std::nullopt},            {"a-b", std::nullopt},            {"1..2-3", std::nullopt},
        {".-1", std::nullopt},          {"-1-2", std::nullopt},           {nullptr, std::nullopt},
    };
    for (const auto& [text, want] : windows) EXPECT_EQ(parseSecondsWindow(text), want) << (text ? text : "(absent)");
}

TEST(PCEDiagnosticParsers, EnvironmentIsReadWhenTheCoreIsBuilt) {
    // This expects PCE_CD_LOG to be absent from the environment the tests are started in.
    EXPECT_FALSE(PCEDiagnostics::fromEnvironment().cdLog);
    ScopedEnv log("PCE_CD_LOG", "");  // present with an empty value: on
    // A malformed range leaves its watch off instead of falling back to a default range.
    ScopedEnv crams("PCE_WATCH_CRAM", "1-2-3");
    const auto d = PCEDiagnostics::fromEnvironment();
    EXPECT_TRUE(d.cdLog);
    EXPECT_FALSE(d.watchCRAM);
    EXPECT_FALSE(d.traceTiming);
    EXPECT_FALSE(d.watchingRAM);
}

// The whole of standard error must be empty, so a message from any other source fails this as
// well.
TEST(PCEDiagnosticRuns, AllOffWritesNothing) { EXPECT_EQ(demoOutput(5), ""); }

TEST(PCEDiagnosticRuns, RAMWatchReportsEveryWriteWithTheOldByte) {
    ScopedEnv watch("PCE_WATCH_RAM", "2000,2001,zz");
    std::unique_ptr<PCECore> core;
    const auto lines = linesOf(demoOutput(4, &core));
    ASSERT_GT(lines.size(), 4u);
    // The groups are the time, the address, the new byte and the old byte; the stack part is eight
    // bytes, one plus seven.
    const std::regex form(
        R"(\[ram\] +(\d+\.\d{4}) s  \$(200[01]) = ([0-9A-F]{2}) \(was ([0-9A-F]{2})\)  pc [0-9a-f]{2}:[0-9a-f]{4}  stack [0-9a-f]{2}( [0-9a-f]{2}){7})");
    std::map<std::string, int> last{{"2000", 0}, {"2001", 0}};  // RAM is zero at power-on
    double time = 0;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        const double t = std::stod(m[1]);
        EXPECT_GE(t, time) << line;
        time = t;
        // Each line's old byte must be the new byte of the previous line for that address, so "=
        // 05 (was 00)" has to be followed by "(was 05)". A skipped write that changed the byte
        // breaks the chain.
        EXPECT_EQ(std::stoi(m[4], nullptr, 16), last[m[2]]) << line;
        last[m[2]] = std::stoi(m[3], nullptr, 16);
    }
    // Four frames were run, so the last time must lie below five frames of 263 lines: 5 x 358,995
    // / 21,477,270, about 0.084 s.
    EXPECT_LT(time, 5 * 263 * 1365 / 21477270.0);
    // This closes the chain at its end: a change after the last reported line would leave RAM
    // different.
    EXPECT_EQ(core->machine().ram[0], last["2000"]);
    EXPECT_EQ(core->machine().ram[1], last["2001"]);
}

TEST(PCEDiagnosticRuns, TimingReportOncePerFrame) {
    ScopedEnv timing("PCE_TRACE_TIMING", "1");
    std::unique_ptr<PCECore> core;
    const auto lines = linesOf(demoOutput(6, &core));
    // Six frames may give five to seven reports, one either way.
    ASSERT_GE(lines.size(), 5u);
    ASSERT_LE(lines.size(), 7u);
    const std::regex form(
        R"(PCE line 100: dot clock \d, hsw \d+ hds \d+ hdw \d+ hde \d+, VSW \d+ VDS \d+ VDW \d+ VCR \d+, latched \d+ \d+ \d+ \d+, raster IRQs \d+, cram\[0\] [0-9a-f]+ cram\[100\] [0-9a-f]+ cram\[1\] [0-9a-f]+, white entries \d+, BG (on|off) SP (on|off))");
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
    // The pattern accepts layers on or off, but by the last report the demo must have both on.
    EXPECT_NE(lines.back().find("BG on SP on"), std::string::npos) << lines.back();
    // The switch stays on across a state load and a reset.
    const auto state = core->saveState();
    ASSERT_TRUE(state);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(core->loadState(*state));
    core->runFrame();
    core->reset();
    core->runFrame();
    // Two frames were run, one after the load and one after the reset, and neither operation may
    // add a line of its own.
    EXPECT_EQ(linesOf(::testing::internal::GetCapturedStderr()).size(), 2u);
}

TEST(PCEDiagnosticRuns, ColourWatchFollowsTheRange) {
    ScopedEnv crams("PCE_WATCH_CRAM", "4-10f");
    std::unique_ptr<PCECore> core;
    const auto lines = linesOf(demoOutput(2, &core));
    ASSERT_FALSE(lines.empty());
    const std::regex form(R"(CRAM ([0-9a-f]{3}) = ([0-9a-f]{3}) at clock (\d+) pc [0-9a-f]{2}:[0-9a-f]{4})");
    // A later write replaces an earlier one, leaving the last reported colour of each index for
    // the comparison with the colour table.
    std::map<int, int> value;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        const int index = std::stoi(m[1], nullptr, 16);
        EXPECT_GE(index, 4);
        EXPECT_LE(index, 0x10F);
        value[index] = std::stoi(m[2], nullptr, 16);
    }
    EXPECT_TRUE(value.count(4) && value.count(0x10F)) << "both ends of the range are reported";
    for (auto [index, v] : value) EXPECT_EQ(core->machine().video->cram[size_t(index)], v) << index;
}

TEST(PCEDiagnosticRuns, VDCTraceCoversOnlyItsFrames) {
    ScopedEnv trace("PCE_TRACE_VDC", "3-4");
    const auto lines = linesOf(demoOutput(6));
    // The pattern itself rejects any frame but 3 and 4, though six are run.
    const std::regex form(
        R"(f([34]) line (\d+) \((sync|displayStart|display|displayEnd) \+\d+\) clk \d+: (VDC reg [0-9a-f]+ (lo|hi) = [0-9a-f]{2}|raster compare matches \(counter \d+, RCR \d+, enabled (true|false)\)|vertical blank \(enabled (true|false)\)))");
    int vblanks = 0, registers = 0;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        if (line.find("vertical blank") != std::string::npos) {
            ++vblanks;
            EXPECT_NE(line.find("(displayEnd +0)"), std::string::npos) << line;
        }
        registers += line.find("VDC reg") != std::string::npos;
    }
    // One vertical blank for each of the two traced frames.
    EXPECT_EQ(vblanks, 2);
    EXPECT_GT(registers, 0);
}

TEST(PCEDiagnosticRuns, VideoDumpAtItsFrameWithFiles) {
    const std::string folder = cdimage::testing::makeTempFolder();
    ScopedEnv dump("PCE_DUMP_VIDEO", "3");
    ScopedEnv dir("PCE_DUMP_DIR", folder.c_str());
    std::unique_ptr<PCECore> core;
    // The run stops after the dumped frame, because the checks below compare the dump with the
    // machine's present memories.
    const std::string text = demoOutput(3, &core);
    const auto lines = linesOf(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "SATB at frame 3:");
    const std::regex entry(
        R"(  [ \d]\d: y [ \d]{2}\d x [ \d]{2}\d pattern [0-9a-f]{4} attr [0-9a-f]{4} \(palette \d+, (front|behind), w (16|32) h (16|32|64)\))");
    size_t i = 1;
    while (i < lines.size() && lines[i] != "CRAM:") EXPECT_TRUE(std::regex_match(lines[i++], entry)) << lines[i - 1];
    EXPECT_GT(i, 1u) << "the demo's sprites are listed";
    // The heading at i is followed by 32 rows of 16 entries, 512 in all. If the heading is
    // missing, i equals the line count and this stops the test before lines[i + 2] is read.
    ASSERT_EQ(lines.size(), i + 33);
    const auto& cram = core->machine().video->cram;
    std::string second = "  010:";
    for (int k = 16; k < 32; ++k) second += diagnosticFormat(" %03x", cram[size_t(k)]);
    EXPECT_EQ(lines[i + 2], second);
    EXPECT_EQ(lines.back().substr(0, 6), "  1f0:");

    EXPECT_EQ(readFile(folder + "/ram.bin"), std::vector<uint8_t>(core->machine().ram.begin(),
                                                                  core->machine().ram.begin() + 0x2000));
    const auto mpr = readFile(folder + "/mpr.txt");
    std::string pages;
    // Only the first page goes without a leading blank.
    for (uint8_t p : core->machine().cpu().mpr) pages += diagnosticFormat(pages.empty() ? "%02x" : " %02x", p);
    EXPECT_EQ(std::string(mpr.begin(), mpr.end()), pages + "\n");
    // readFile returns an empty vector for a file that cannot be opened, so both a missing and an
    // empty file pass.
    EXPECT_TRUE(readFile(folder + "/cdram.bin").empty()) << "a HuCard has no CD RAM";
}

TEST(PCEDiagnosticRuns, ArcadeLogLeavesOutDataPortsAndLowShiftBytes) {
    // The card is used alone, with logging and location set by hand, so the expected text is fixed
    // to the last character.
    PCEArcadeCard card;
    card.logging = true;
    card.debugLocation = [] { return std::string("pc 01:e123"); };
    const std::pair<uint16_t, const char*> writes[] = {
        {0x1A00, ""}, {0x1A11, ""}, {0x1AE0, ""}, {0x1AE1, ""},
        {0x1A02, "[arcade] write 1a02 = 5a  pc 01:e123\n"},
        {0x1A3A, "[arcade] write 1a3a = 5a  pc 01:e123\n"},
        {0x1AE2, "[arcade] write 1ae2 = 5a  pc 01:e123\n"},
        {0x1AE5, "[arcade] write 1ae5 = 5a  pc 01:e123\n"},
    };
    // Each write has its own capture, so a silent address is compared with an empty string and
    // cannot hide behind another's line.
    for (auto [address, want] : writes) {
        ::testing::internal::CaptureStderr();
        card.write(address, 0x5A);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), want) << std::hex << address;
    }
}

}  // namespace
