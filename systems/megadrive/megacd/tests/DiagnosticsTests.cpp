// The developer switches: their value parsers, and a headless run of the stand-in
// firmware in a child process with the switches set, which must write the trace lines
// and dump files they name.

#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/megacd/SegaCDCore.hpp"
#include "systems/megadrive/megacd/Diagnostics.hpp"
#include "systems/megadrive/megacd/tests/DiscFixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vantile::md {
namespace {

using namespace diagnostics;

// Malformed text has a different outcome per parser: parsePCEvery gives 0, parseTrace,
// parseDumpFrame and parseCatch give an empty optional, and parseDumpFrames drops the bad item but
// keeps the rest.
TEST(SegaCDDiagnostics, ValueParsers) {
    struct PC {
        const char* text;
        // Zero stands for unset and malformed alike. The whole text must be a number, so "6x"
        // gives 0 rather than 6, while a negative value passes through unchanged.
        int64_t every;
    } pcs[] = {{nullptr, 0}, {"", 0}, {"60", 60}, {"x", 0}, {"6x", 0}, {"-3", -3}};
    for (const PC& c : pcs) EXPECT_EQ(parsePCEvery(c.text), c.every) << (c.text ? c.text : "(none)");

    struct Trace {
        const char* text;
        bool on = false, sub = false;
        int64_t frame = 0, count = 0;
    } traces[] = {{"sub:10:500", true, true, 10, 500}, {"main:1:2", true, false, 1, 2}, {"m68k:3:4", true, false, 3, 4},
                  {"sub:10", false}, {":10:5", false}, {"sub::5", false}, {"sub:10:", false}, {"sub:a:5", false},
                  {"sub:1:2:3", false}, {nullptr, false}};
    for (const Trace& c : traces) {
        auto t = parseTrace(c.text);
        EXPECT_EQ(t.has_value(), c.on) << (c.text ? c.text : "(none)");
        // EXPECT_EQ carries on after a failure, so t is tested again before it is dereferenced.
        if (t && c.on) {
            EXPECT_EQ(t->sub, c.sub);
            EXPECT_EQ(t->frame, c.frame);
            EXPECT_EQ(t->count, c.count);
        }
    }

    EXPECT_EQ(parseDumpFrame("120"), 120);
    EXPECT_FALSE(parseDumpFrame("12o"));
    EXPECT_FALSE(parseDumpFrame(nullptr));
    EXPECT_EQ(parseDumpFrames("1,x,30,,4"), (std::vector<int64_t>{1, 30, 4}));
    EXPECT_TRUE(parseDumpFrames(nullptr).empty());

    // Addresses are hexadecimal with or without 0x, in either case; nine digits are refused.
    struct Catch {
        const char* text;
        std::optional<uint32_t> address;
    } catches[] = {{"1A2B", 0x1A2B}, {"0x00ff00", 0xFF00}, {"ff8000", 0xFF8000}, {"g1", std::nullopt},
                   {"", std::nullopt}, {"123456789", std::nullopt}};
    for (const Catch& c : catches) EXPECT_EQ(parseCatch(c.text), c.address) << c.text;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readText(const std::string& path) {
    std::ifstream f(path);
    return {std::istreambuf_iterator<char>(f), {}};
}

// This test runs in two processes: the parent starts its own executable, filtered to this same
// test, then checks what the child wrote.
TEST(SegaCDDiagnostics, HeadlessRunWritesTraceLinesAndDumps) {
    std::ifstream biosFile(std::string(VANTILE_MEGACD_PROGRAMS) + "/bios.bin", std::ios::binary);
    std::vector<uint8_t> bios{std::istreambuf_iterator<char>(biosFile), {}};
    // The child must return before the launch below, or it would start itself again without end.
    if (std::getenv("VANTILE_MCD_CHILD")) {
        auto disc = makeDiscCore(testing::openDisc(), bios, "game.cue", MegaDriveCore::Region::usa, false);
        MegaDriveCore& core = *disc;
        // Twelve frames reach past frame 10, the highest one the switches name.
        for (int f = 0; f < 12; ++f) core.runFrame();
        return;
    }
    namespace fs = std::filesystem;
    std::string dir = cdimage::testing::makeTempFolder();
    // The sub program's entry, from its reset vector, is the catch address.
    std::ifstream subFile(std::string(VANTILE_MEGACD_PROGRAMS) + "/sub.bin", std::ios::binary);
    std::vector<uint8_t> sub{std::istreambuf_iterator<char>(subFile), {}};
    ASSERT_GT(sub.size(), 8u);
    // Bytes 4 to 7 hold the big-endian start PC. Byte 4 is left out because 68000 addresses have
    // 24 bits: 00 00 02 00 gives 0x200.
    unsigned entry = unsigned(sub[5]) << 16 | unsigned(sub[6]) << 8 | sub[7];
    char catchText[16];
    std::snprintf(catchText, sizeof catchText, "%X", entry);
    // The assignments before the program name reach the child's environment alone. The executable
    // link is resolved here because /proc/self inside the command would name another process.
    std::string command = "VANTILE_MCD_CHILD=1 SCD_LOG= SCD_TRACE=sub:3:5 SCD_DUMP=4 SCD_DUMP_MAIN=2,x,5 SCD_PC=10 "
                          "SCD_CATCH=" + std::string(catchText) + " SCD_DUMP_DIR=" + dir +
                          " " + fs::read_symlink("/proc/self/exe").string() + " --gtest_filter=SegaCDDiagnostics.HeadlessRunWritesTraceLinesAndDumps > " + dir +
                          "/out.txt 2> " + dir + "/err.txt";
    // The child runs one test of this program: a shard number handed down would leave it none.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    // std::system waits for the child, so its files are complete when read below.
    ASSERT_EQ(std::system(command.c_str()), 0) << readText(dir + "/out.txt");
    std::string err = readText(dir + "/err.txt");
    std::istringstream lines(err);
    int subLines = 0, pcLines = 0, scdLines = 0;
    bool reset = false, command300 = false, seek = false, caught = false;
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 matches at the line's start only.
        if (line.rfind("[sub] ", 0) == 0) ++subLines;
        if (line.rfind("[pc] frame 10  main ", 0) == 0) ++pcLines;
        if (line.rfind("[scd ", 0) == 0) ++scdLines;
        // The log pads the PC to six digits, so an entry of "200" is sought as "000200".
        reset |= line.find("] sub CPU reset: SSP 07FF00 PC " + std::string(6 - std::strlen(catchText), '0') + catchText) !=
                 std::string::npos;
        // Ten command digits: play (3) from 00:02:00, which is LBA 0, with checksum A.
        command300 |= line.find("] command 300002000A") != std::string::npos;
        seek |= line.find("] seek to 0 (0 away, 2 ticks), then playing") != std::string::npos;
        caught |= line.rfind("[catch] sub reached ", 0) == 0;
    }
    // Five is the count given in SCD_TRACE=sub:3:5.
    EXPECT_EQ(subLines, 5) << err.substr(0, 2000);
    EXPECT_EQ(pcLines, 1);
    EXPECT_GT(scdLines, 10);
    EXPECT_TRUE(reset);
    EXPECT_TRUE(command300);
    EXPECT_TRUE(seek);
    EXPECT_TRUE(caught);
    // Names ending in a number come from the SCD_DUMP_MAIN frames; its "x" item yields no file.
    struct Dump {
        const char* name;
        uintmax_t size;
    } dumps[] = {{"prgram.bin", 524288}, {"wordram.bin", 262144}, {"mainram.bin", 65536}, {"vram.bin", 65536},
                 {"mainram_2.bin", 65536}, {"mainram_5.bin", 65536}};
    for (const Dump& d : dumps) {
        // file_size throws on a missing file, so existence is asserted first.
        ASSERT_TRUE(fs::exists(dir + "/" + d.name)) << d.name;
        EXPECT_EQ(fs::file_size(dir + "/" + d.name), d.size) << d.name;
    }
    std::string vdp = readText(dir + "/vdp.txt");
    EXPECT_EQ(vdp.rfind("VDP registers: ", 0), 0u);
    EXPECT_NE(vdp.find("\nCRAM:\n  "), std::string::npos);
    EXPECT_EQ(vdp.back(), '\n');
}

}  // namespace
}  // namespace vantile::md
