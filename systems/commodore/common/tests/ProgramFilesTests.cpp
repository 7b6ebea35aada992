#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "systems/commodore/common/ProgramFiles.hpp"

using namespace vantile::cbm;

namespace {

std::vector<uint8_t> t64(const std::vector<std::vector<uint8_t>>& entries, std::vector<uint8_t> tail) {
    std::vector<uint8_t> f(64, 0);
    std::memcpy(f.data(), "C64 tape image file", 19);
    f[34] = static_cast<uint8_t>(entries.size());
    for (const auto& e : entries) {
        std::vector<uint8_t> entry(32, 0);
        std::copy(e.begin(), e.end(), entry.begin());
        f.insert(f.end(), entry.begin(), entry.end());
    }
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

}  // namespace

TEST(ProgramFiles, ReadsPrgP00AndT64) {
    auto p = programFile(std::vector<uint8_t>{0x01, 0x08, 0xAA, 0xBB}, "game.prg");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->address, 0x0801);
    EXPECT_EQ(p->bytes, (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_FALSE(programFile(std::vector<uint8_t>{0x01, 0x08}, "x.prg"));

    // P00: the 26-byte header goes; also when the file is long enough to look like a T64.
    std::vector<uint8_t> p00(26, 0);
    std::memcpy(p00.data(), "C64File", 7);
    p00.insert(p00.end(), {0x00, 0xC0, 1, 2, 3});
    for (int i = 0; i < 100; ++i) p00.push_back(static_cast<uint8_t>(i));
    p = programFile(p00, "GAME.P00");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->address, 0xC000);
    EXPECT_EQ(p->bytes.size(), 103u);
    p00[0] = 'X';
    EXPECT_FALSE(programFile(p00, "game.p00"));

    // T64: an empty first entry is skipped; an end address not above the start runs to the end.
    std::vector<uint8_t> tail = {9, 8, 7, 6, 5};
    size_t dataAt = 64 + 2 * 32;
    std::vector<uint8_t> used = {1, 1, 0x01, 0x08, 0x04, 0x08, 0, 0, static_cast<uint8_t>(dataAt), 0, 0};
    p = programFile(t64({{0}, used}, tail), "two.t64");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->address, 0x0801);
    EXPECT_EQ(p->bytes, (std::vector<uint8_t>{9, 8, 7}));
    used[4] = 0x00;
    p = programFile(t64({{0}, used}, tail), "sniffed.bin");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, tail);
    used[8] = 0xFF;  // data offset outside the file
    EXPECT_FALSE(programFile(t64({{0}, used}, tail), "two.t64"));
    EXPECT_FALSE(programFile(std::vector<uint8_t>(96, 0), "short.t64"));

    // Under another name a T64 is known by its signature, not its first three bytes: a
    // program loading at $3643 begins with "C64" too.
    std::vector<uint8_t> c64Head = {'C', '6', '4', 0xEA, 0x60};
    c64Head.resize(200, 0x00);
    for (const char* name : {"c64head.prg", "c64head.bin"}) {
        p = programFile(c64Head, name);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->address, 0x3643) << name;
        EXPECT_EQ(p->bytes.size(), 198u) << name;
    }
    used[8] = static_cast<uint8_t>(dataAt);
    auto c64s = t64({{0}, used}, tail);
    std::memcpy(c64s.data(), "C64S tape file", 14);  // the rest of the 32 bytes stay NUL
    p = programFile(c64s, "other.bin");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->address, 0x0801);
}

TEST(ProgramFiles, SideOrderTable) {
    struct Case {
        const char* a;
        const char* b;
        bool before;
    };
    for (Case k : {Case{"game (side 1).tap", "game (side 2).tap", true}, Case{"game (side 2).tap", "game (side 1).tap", false},
                   Case{"g (Disk A).tap", "g (disk b).tap", true}, Case{"g (side 9).tap", "g (side 10).tap", true},
                   Case{"a.tap", "b.tap", true}, Case{"b.tap", "a.tap", false}, Case{"Z (Tape 1).tap", "A.tap", true},
                   Case{"x (part 3).tap", "x (part 3).tap", false}}) {
        EXPECT_EQ(sideOrder(k.a, k.b), k.before) << k.a << " / " << k.b;
    }
    EXPECT_EQ(sideNumber("x (side 99999999999999999999)"), 1'000'000'000);
    EXPECT_FALSE(sideNumber("x side 2"));

    // A strict weak order: names with and without sides sort the same from any start.
    std::vector<std::string> names = {"A (side 2)", "B", "C (side 1)", "D", "A (side 1)", "C (tape 3)", "E (part b)"};
    std::vector<std::string> expect = names;
    std::stable_sort(expect.begin(), expect.end(), sideOrder);
    EXPECT_EQ(expect, (std::vector<std::string>{"A (side 1)", "C (side 1)", "A (side 2)", "E (part b)", "C (tape 3)", "B",
                                                "D"}));
    std::mt19937 rng(7);
    for (int i = 0; i < 20; ++i) {
        std::shuffle(names.begin(), names.end(), rng);
        std::vector<std::string> s = names;
        std::stable_sort(s.begin(), s.end(), sideOrder);
        EXPECT_EQ(s, expect);
    }
}
