// The machine's developer traces on a three-instruction loop: the adapter reads and the
// reads of the hashed range (COCO_TAP), their hash per field (COCO_HASH, COCO_HASH_RANGE)
// and every bus access with the slices and horizontal syncs (COCO_TAPALL).

#include "systems/coco/CoCoMachine.hpp"

#include "emukit/testing/ScopedEnv.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>

using vantile::coco::CoCoMachine;
using vantile::test::linesOf;
using vantile::test::ScopedEnv;

namespace {

struct Switches {
    const char *tap = nullptr, *tapAll = nullptr, *hash = nullptr, *range = nullptr;
};

// A machine running lda $ff00; lda $a000; bra (from $8000), built with the switches set.
std::unique_ptr<CoCoMachine> loop(const Switches& s) {
    ScopedEnv tap("COCO_TAP", s.tap), all("COCO_TAPALL", s.tapAll), hash("COCO_HASH", s.hash),
        range("COCO_HASH_RANGE", s.range);
    std::vector<uint8_t> rom(16384, 0x12);
    const uint8_t code[] = {0xB6, 0xFF, 0x00, 0xB6, 0xA0, 0x00, 0x20, 0xF8};
    std::copy(std::begin(code), std::end(code), rom.begin());
    rom[0x3FFE] = 0x80;
    rom[0x3FFF] = 0x00;
    return std::make_unique<CoCoMachine>(CoCoMachine::Model::coco2, rom, std::nullopt, std::nullopt);
}

// Runs `frames` fields of the loop, printing what the switches print from power-on on.
std::vector<std::string> run(const Switches& s, int frames) {
    auto m = loop(s);
    ::testing::internal::CaptureStdout();
    m->powerOn();
    for (int i = 0; i < frames; ++i) m->runFrame();
    return linesOf(::testing::internal::GetCapturedStdout());
}

std::vector<std::string> matching(const std::vector<std::string>& lines, const std::string& pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (const auto& l : lines)
        if (std::regex_match(l, re)) out.push_back(l);
    return out;
}

}  // namespace

TEST(CoCoTrace, TapLinesAndTheirHash) {
    const auto lines = run({.tap = "1:1", .hash = "", .range = "40960:40960"}, 2);
    const auto p0 = matching(lines, R"(\d+ P0 0 = [0-9a-f]{2})"), reads = matching(lines, R"(\d+ R a000)"),
               fields = matching(lines, R"(H \d+ \d+ [0-9a-f]{8})");
    // One adapter read and one hashed read a loop, 13 cycles apart, in the first field only.
    ASSERT_GT(reads.size(), 1000u);
    EXPECT_EQ(p0.size(), reads.size());
    const long first = std::stol(reads[0]), second = std::stol(reads[1]);
    EXPECT_EQ(second - first, 13);
    EXPECT_EQ(std::stol(p0[1]) - std::stol(p0[0]), 13);
    EXPECT_EQ(std::stol(reads[0]) - std::stol(p0[0]), 5);
    // The first field's hash is that of the reads it printed.
    uint32_t hash = 0;
    for (const auto& r : reads) hash = static_cast<uint32_t>(hash * 1'000'003u + 0xA000u + 7u * std::stoull(r));
    char expected[64];
    std::snprintf(expected, sizeof expected, "H 1 %zu %08x", reads.size(), hash);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], expected);
    // The second field hashes on and prints no tap lines; the keyboard polls print theirs.
    EXPECT_EQ(fields[1].rfind("H 2 ", 0), 0u);
    const auto polls = matching(lines, R"(\d+ K pb [0-9a-f]{2} rows( [0-9a-f]{2}){7} pa [0-9a-f]{2})");
    EXPECT_EQ(p0.size() + reads.size() + fields.size() + polls.size(), lines.size());
}

TEST(CoCoTrace, HashRangeAndItsDefault) {
    struct Case {
        const char* what;
        Switches s;
        size_t minReads, maxReads;
    };
    // A field holds about 14,900 cycles: the loop makes about 1,150 reads of $a000 and
    // 9,600 of the whole ROM.
    const Case cases[] = {
        {"one address", {.hash = "", .range = "40960:40960"}, 1000, 1300},
        {"the ROM by default", {.hash = ""}, 8000, 11000},
        {"backwards: the default", {.hash = "", .range = "40960:100"}, 8000, 11000},
        {"not a number: the default", {.hash = "", .range = "x:40960"}, 8000, 11000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = run(c.s, 1);
        ASSERT_EQ(lines.size(), 1u);
        unsigned long n = 0;
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "H 1 %lu", &n), 1) << lines[0];
        EXPECT_GE(n, c.minReads);
        EXPECT_LE(n, c.maxReads);
    }
    EXPECT_TRUE(run({.range = "40960:40960"}, 1).empty());
}

TEST(CoCoTrace, TapAllPrintsEveryAccessAndTheEvents) {
    const auto lines = run({.tapAll = "0:300"}, 1);
    const auto accesses = matching(lines, R"(\d+\.\d{18} [RWI] [0-9a-f]{4} [0-9a-f]{2} pc [0-9a-f]{4})");
    const auto slices = matching(lines, R"(\d+\.\d{18} E slice \d+ cycles to \w+)");
    const auto syncs = matching(lines, R"(\d+\.\d{18} E hsync(On|Off) ca1flag [01])");
    EXPECT_EQ(accesses.size() + slices.size() + syncs.size(), lines.size());
    // 300 cycles are 4.7 lines of 57 cycles: four or five of each sync.
    EXPECT_GE(accesses.size(), 300u);
    EXPECT_LE(accesses.size(), 302u);
    EXPECT_GE(syncs.size(), 8u);
    EXPECT_LE(syncs.size(), 10u);
    EXPECT_GE(slices.size(), syncs.size());
    // The loop's reads: the opcode, the address and the adapter.
    bool sawLoop = false;
    for (size_t i = 0; i + 3 < accesses.size() && !sawLoop; ++i)
        sawLoop = accesses[i].find(" R 8000 b6 pc 8000") != std::string::npos &&
                  accesses[i + 1].find(" R 8001 ff pc 8000") != std::string::npos;
    EXPECT_TRUE(sawLoop);
    EXPECT_TRUE(run({.tapAll = "0:x"}, 1).empty());
}

TEST(CoCoTrace, TapAllPrintsTheClockChange) {
    auto m = loop({.tapAll = "0:100"});
    m->powerOn();
    ::testing::internal::CaptureStdout();
    m->samWrite(0xFFD7, 0);  // R0: the double rate
    const auto lines = linesOf(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    // The time of the change, then the slice as it stood and the time before re-timing.
    std::smatch got;
    ASSERT_TRUE(std::regex_match(lines[0], got,
                                 std::regex(R"(0\.(\d{18}) E clock 1789772 sliceStart (\d+) sliceDone (\d+) sliceCycles \d+ cpuTime (\d+))")))
        << lines[0];
    EXPECT_EQ(std::stoll(got[1]), std::stoll(got[4]));
    EXPECT_EQ(m->cpuTime, std::stoll(got[2]) + (std::stoll(got[3]) + 1) * m->cpuAtto);
}
