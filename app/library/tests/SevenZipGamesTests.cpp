/*
 * Packs small files with the real 7z tool and checks which member SevenZipGames chooses, what it
 * refuses and the exact sentence it gives. Archives are loaded both directly and through
 * ROMLoader, which reaches this code by a hook that install() sets for the whole process. Damaged
 * archives are made by flipping one byte of a good one, so the failure appears while unpacking and
 * not while opening.
 */
#include "app/library/SevenZipGames.hpp"

#include "emukit/EmulatorError.hpp"

#include "TestFolder.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::library;
using vantile::library::libtest::TestFolder;

namespace {
// Returns an empty string when the load succeeds, so a comparison with an expected sentence then
// fails. Exceptions of other types pass through and fail the test.
std::string failure(const std::string& path) {
    try {
        SevenZipGames::load(path);
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}
}  // namespace

TEST(SevenZipGames, ChoosesTheGameMemberAndServesTheLoaderHook) {
    if (!libtest::haveTool("7z")) GTEST_SKIP() << "the 7z tool (p7zip-full) is not installed";
    TestFolder t("7z");
    // The candidates for the same game differ in content, so the loaded bytes prove which member
    // was unpacked and not just which name was reported.
    t.write("readme.txt", "r");
    t.write("Game [b1].nes", std::vector<uint8_t>{9});
    t.write("Game.nes", std::vector<uint8_t>{1});
    t.write("Game [!].nes", std::vector<uint8_t>{7, 7});
    t.write("Roms/Game.sfc", std::vector<uint8_t>{3});
    t.write("Empty.nes", std::vector<uint8_t>{});
    t.write("cover.png", "png");
    t.write("Cart.p8.png", "p8");
    ASSERT_TRUE(libtest::shell(t.path, "7z a set.7z readme.txt 'Game [b1].nes' Game.nes 'Game [!].nes'"));
    ASSERT_TRUE(libtest::shell(t.path, "7z a tags.7z 'Game [b1].nes' Game.nes"));
    ASSERT_TRUE(libtest::shell(t.path, "7z a sub.7z Roms/Game.sfc"));
    ASSERT_TRUE(libtest::shell(t.path, "7z a empty.7z Empty.nes cover.png"));
    ASSERT_TRUE(libtest::shell(t.path, "7z a pico.7z Cart.p8.png"));

    auto loaded = SevenZipGames::load((t.path / "set.7z").string());
    // The [!] copy wins although it was packed last. Without one, the untagged name beats [b1], as
    // tags.7z shows.
    EXPECT_EQ(loaded.name, "Game [!].nes");
    EXPECT_EQ(loaded.data, (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(SevenZipGames::load((t.path / "tags.7z").string()).name, "Game.nes");
    // The reported name drops the folder inside the archive. The unpacking errors further down
    // keep it, as in Roms/Noise.sfc.
    EXPECT_EQ(SevenZipGames::load((t.path / "sub.7z").string()).name, "Game.sfc");

    SevenZipGames::install();
    EXPECT_EQ(ROMLoader::load((t.path / "set.7z").string()).name, "Game [!].nes");

    // Empty.nes has a fitting extension but no content, so it does not count as a game.
    EXPECT_EQ(failure((t.path / "empty.7z").string()), "empty.7z holds no game: it lacks a file that could be one.");
    EXPECT_EQ(failure((t.path / "pico.7z").string()), "pico.7z holds no game: it lacks a file that could be one.");
    // Random bytes do not compress: flipping one inside the packed data breaks the
    // member's checksum while the archive still opens.
    std::vector<uint8_t> noise(4000);
    uint32_t x = 12345;
    // The unsigned arithmetic wraps by definition and the seed is fixed, so each run packs the
    // same bytes. The top byte is used because the low bits of such a generator repeat quickly.
    for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    t.write("Roms/Noise.sfc", noise);
    ASSERT_TRUE(libtest::shell(t.path, "7z a noise.7z Roms/Noise.sfc"));
    auto packed = *platform::readFile(t.path / "noise.7z");
    // A 7z file starts with a 32-byte header followed by the packed data, so offset 100 is 68
    // bytes into the 4000 bytes of noise and leaves the header intact.
    packed[100] ^= 0xFF;
    t.write("damaged.7z", packed);
    EXPECT_EQ(failure((t.path / "damaged.7z").string()),
              "In damaged.7z, Roms/Noise.sfc couldn't be unpacked, so no game can be read from it.");

    // Ten bytes are too few for the 32-byte header, so opening already fails. The sentence is the
    // same as for readme.txt, which is no archive at all.
    t.write("broken.7z", std::vector<uint8_t>{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 1, 2});
    EXPECT_EQ(failure((t.path / "broken.7z").string()),
              "broken.7z is not a 7z archive Vantile can read, so no game can be read from it.");
    EXPECT_EQ(failure((t.path / "readme.txt").string()),
              "readme.txt is not a 7z archive Vantile can read, so no game can be read from it.");
}

TEST(SevenZipGames, MemberOverTheSystemsLargestImageIsRefusedBeforeUnpacking) {
    if (!libtest::haveTool("7z")) GTEST_SKIP() << "the 7z tool (p7zip-full) is not installed";
    TestFolder t("7z-limit");
    // The limit comes from ROMLoader, so the test follows if the table of sizes changes.
    const int64_t limit = *ROMLoader::largestImage(BuiltInSystem::atari5200);
    auto noise = [](int64_t size) {
        std::vector<uint8_t> v(static_cast<size_t>(size));
        uint32_t x = 99;
        for (auto& b : v) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        return v;
    };
    t.write("Roms/Game.a52", noise(limit));
    ASSERT_TRUE(libtest::shell(t.path, "7z a exact.7z Roms/Game.a52"));
    // The same file is overwritten with one byte more, so exact.7z must be packed before this
    // write.
    t.write("Roms/Game.a52", noise(limit + 1));
    ASSERT_TRUE(libtest::shell(t.path, "7z a over.7z Roms/Game.a52"));
    // Its packed data damaged: unpacking it would fail with "Couldn't unpack", so the
    // size sentence shows the member was refused from its declared size alone.
    auto packed = *platform::readFile(t.path / "over.7z");
    packed[100] ^= 0xFF;
    t.write("over.7z", packed);
    // An unpacked file of the same size lets the plain refusal be checked beside the one for a
    // member.
    t.write("Game.a52", noise(limit + 1));

    SevenZipGames::install();
    // The limit itself is still allowed; only limit + 1 is refused.
    EXPECT_EQ(ROMLoader::load((t.path / "exact.7z").string(), BuiltInSystem::atari5200).data.size(), static_cast<size_t>(limit));
    // Both stay empty if nothing is thrown, and the checks below then fail.
    std::string plainRefusal, memberRefusal;
    try {
        ROMLoader::load((t.path / "Game.a52").string(), BuiltInSystem::atari5200);
    } catch (const EmulatorError& e) {
        plainRefusal = e.description();
    }
    try {
        ROMLoader::load((t.path / "over.7z").string(), BuiltInSystem::atari5200);
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        memberRefusal = e.description();
    }
    EXPECT_NE(plainRefusal.find("Game.a52 is larger than any"), std::string::npos) << plainRefusal;
    EXPECT_EQ(memberRefusal, "Game.a52 in over.7z is larger than any Atari 5200 game.");
    // Without a system there is no limit, and the damage shows.
    EXPECT_EQ(failure((t.path / "over.7z").string()),
              "In over.7z, Roms/Game.a52 couldn't be unpacked, so no game can be read from it.");
    // The hook is static, so it is cleared to keep later tests in this process from inheriting it.
    ROMLoader::sevenZipLoader = nullptr;
}

// For a game of a system, each sentence names the archive as the user gave it and the
// system, as the zip sentences do.
TEST(SevenZipGames, SentencesNameTheArchiveAndTheSystem) {
    if (!libtest::haveTool("7z")) GTEST_SKIP() << "the 7z tool (p7zip-full) is not installed";
    TestFolder t("7z-sentences");
    std::vector<uint8_t> noise(4000);
    uint32_t x = 777;
    for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    t.write("Roms/Noise.nes", noise);
    t.write("cover.png", "png");
    ASSERT_TRUE(libtest::shell(t.path, "7z a noise.7z Roms/Noise.nes"));
    ASSERT_TRUE(libtest::shell(t.path, "7z a cover.7z cover.png"));
    auto packed = *platform::readFile(t.path / "noise.7z");
    packed[100] ^= 0xFF;
    t.write("damaged.7z", packed);
    t.write("broken.7z", std::vector<uint8_t>{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 1, 2});

    const int64_t limit = *ROMLoader::largestImage(BuiltInSystem::nes);
    // Passes the limit and system that ROMLoader would otherwise supply. An unexpected success
    // comes back as "accepted", which shows up clearly in a failed comparison.
    auto sentence = [&](const char* file) {
        try {
            SevenZipGames::load((t.path / file).string(), limit, BuiltInSystem::nes);
        } catch (const EmulatorError& e) {
            return e.description();
        }
        return std::string("accepted");
    };
    EXPECT_EQ(sentence("broken.7z"),
              "broken.7z is not a 7z archive Vantile can read, so no Nintendo Entertainment System game can be read "
              "from it.");
    EXPECT_EQ(sentence("cover.7z"), "cover.7z holds no Nintendo Entertainment System game: it lacks a file that could be one.");
    EXPECT_EQ(sentence("damaged.7z"),
              "In damaged.7z, Roms/Noise.nes couldn't be unpacked, so no Nintendo Entertainment System game can be read from "
              "it.");
    // The undamaged twin loads in full, so the refusal of damaged.7z is due to the flipped byte
    // alone.
    EXPECT_EQ(SevenZipGames::load((t.path / "noise.7z").string(), limit, BuiltInSystem::nes).data, noise);
}
