// Console names, region maps, error texts and helpers.
#include <gtest/gtest.h>

#include <thread>

#include "achievements/runtime/Runtime.hpp"

using namespace vantile::ach;

TEST(AchConsole, NamesAndRegions)
{
    // Checks both edges of the table: ids 0, 85 and 103 have no name, while 102 does.
    EXPECT_STREQ(ach_console_name(0), "Unknown");
    EXPECT_STREQ(ach_console_name(85), "Unknown");
    EXPECT_STREQ(ach_console_name(103), "Unknown");
    EXPECT_STREQ(ach_console_name(102), "Standalone");
    EXPECT_STREQ(ach_console_name(7), "Nintendo Entertainment System");
    EXPECT_STREQ(ach_console_name(81), "Famicom Disk System");
    // Consoles without a map still yield a valid pointer to an entry with zero regions, so callers
    // can read num_regions directly.
    EXPECT_EQ(ach_console_memory_regions(20)->num_regions, 0u);
    EXPECT_EQ(ach_console_memory_regions(83)->num_regions, 0u);
    struct Case {
        uint32_t id;
        uint32_t highest;
    } cases[] = {{1, 0x1FFFF}, {4, 0x33FFF}, {7, 0xFFFF}, {12, 0x2003FF}, {19, 0x13FFFFFF}, {69, 0xFFFF},
                 {77, 0x1FFFFF}, {82, 0x4FFFFFFF}, {25, 0x7F}};
    for (const Case& c : cases) {
        const ach_memory_regions_t* r = ach_console_memory_regions(c.id);
        ASSERT_GT(r->num_regions, 0u) << c.id;
        // Takes the last region's end as the highest address, which relies on the regions being
        // listed in ascending order.
        EXPECT_EQ(r->region[r->num_regions - 1].end_address, c.highest) << c.id;
        EXPECT_EQ(r->region[0].start_address, 0u) << c.id;
    }
    const ach_memory_regions_t* g = ach_console_memory_regions(1);
    // Region addresses start at 0 for each console, and real_address says where the region sits on
    // the hardware bus.
    EXPECT_EQ(g->region[0].real_address, 0xFF0000u);
    EXPECT_STREQ(g->region[1].description, "Cartridge RAM");
    EXPECT_STREQ(ach_console_memory_regions(2)->region[0].description, "System RAM");
}

TEST(AchConsole, ErrorsVersionDjb2Md5)
{
    EXPECT_STREQ(ach_error_str(0), "OK");
    // Codes run from 0 down to -40. One step past either end gives the fallback text.
    EXPECT_STREQ(ach_error_str(-41), "Unknown error");
    EXPECT_STREQ(ach_error_str(1), "Unknown error");
    EXPECT_STREQ(ach_error_str(-19), "Out of memory");
    EXPECT_STREQ(ach_error_str(-40), "Invalid value expression");
    EXPECT_STREQ(ach_version_string(), "12.5");
    EXPECT_EQ(ach_djb2(""), 5381u);
    // The hash starts at 5381 and multiplies by 33 before adding each character: 5381 * 33 + 97 =
    // 177670.
    EXPECT_EQ(ach_djb2("a"), 177670u);
    EXPECT_EQ(ach_djb2("\xE9"), 5381u * 33 + uint32_t(-23));  // bytes count as signed chars
    // RFC 1321 test suite
    struct Case {
        const char* text;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        uint8_t digest[16];
        // Sixteen digest bytes become 32 hex digits plus the terminator.
        char text[33];
        ach_md5(c.text, strlen(c.text), digest);
        ach_format_md5(text, digest);
        EXPECT_STREQ(text, c.md5);
    }
}

TEST(AchConsole, MutexIsRecursive)
{
    ach_mutex_t m;
    ach_mutex_init(&m);
    ach_mutex_lock(&m);
    ach_mutex_lock(&m);
    // Starts as true so that the check passes only if the thread really ran and failed to lock.
    // The attempt needs a second thread, because the owner could lock again.
    bool otherGot = true;
    std::thread t([&] { otherGot = m.mutex.try_lock(); if (otherGot) m.mutex.unlock(); });
    t.join();
    EXPECT_FALSE(otherGot);
    // Two locks need two unlocks before the mutex may be destroyed.
    ach_mutex_unlock(&m);
    ach_mutex_unlock(&m);
    ach_mutex_destroy(&m);
}
