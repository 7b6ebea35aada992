// The console table and the hashes a library file gets for the consoles its system may
// stand for, with their cache.
#include "emukit/testing/ProcessFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "app/achievements/RAConsole.hpp"
#include "app/achievements/RAInfoService.hpp"
#include "achievements/hash/Hash.hpp"
#include "emukit/ROMImage.hpp"

using namespace achievements;
namespace fs = std::filesystem;
using Ids = std::vector<uint32_t>;

TEST(RAConsole, RowsOrderAndNames)
{
    struct Row {
        const char* system;
        Ids ids;
    } rows[] = {
        {"nes", {7, 81}},   {"famicom", {7, 81}}, {"fds", {81, 7}},      {"gb", {4, 6}},     {"gbc", {6, 4}},
        {"pcengine", {8, 76}}, {"nds", {18, 78}}, {"supergrafx", {8}},   {"pcenginecd", {76}}, {"cps1", {27}},
        {"cps2", {27}},     {"cps3", {27}},       {"arcade", {27}},      {"atomiswave", {27}}, {"naomi", {27}},
        {"sg-1000", {33}},  {"x1", {64}},         {"GBC", {}},           {"", {}},            {"nes ", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RAConsole::ids(row.system), row.ids) << row.system;

    const auto& every = RAConsole::everyConsole();
    ASSERT_EQ(every.size(), 55u);
    EXPECT_EQ(Ids(every.begin(), every.begin() + 3), (Ids{1, 2, 3}));
    EXPECT_EQ(Ids(every.end() - 4, every.end()), (Ids{64, 76, 78, 81}));
    EXPECT_TRUE(std::is_sorted(every.begin(), every.end()));
    for (uint32_t absent : {20u, 24u, 32u, 36u, 54u, 82u})
        EXPECT_FALSE(std::binary_search(every.begin(), every.end(), absent)) << absent;

    EXPECT_EQ(RAConsole::discConsoles().size(), 16u);
    EXPECT_TRUE(RAConsole::discConsoles().count(82));  // listed though no system maps to it
    EXPECT_FALSE(RAConsole::discConsoles().count(RAConsole::nes));
    EXPECT_EQ(RAConsole::name(82), "PlayStation 3");
    EXPECT_EQ(RAConsole::name(RAConsole::gameAndWatch), "Game & Watch");
    EXPECT_EQ(RAConsole::name(0), "Unknown");
    EXPECT_EQ(RAConsole::name(200), "Unknown");
}

namespace {

struct Folder {
    fs::path path = vantile::test::scratchFolder("vantile-ra-hashes");
    Folder()
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes, time_t mtime = 1600000000) const
    {
        fs::path file = path / name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        utimbuf times{mtime, mtime};
        utime(file.c_str(), &times);
        return file;
    }
};

std::string hashOf(uint32_t console, const std::vector<uint8_t>& bytes)
{
    char hash[33] = {};
    EXPECT_TRUE(vantile::ach::ach_hash_generate_from_buffer(hash, console, bytes.data(), bytes.size()));
    return hash;
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    return bytes;
}

}  // namespace

TEST(RAHashCandidates, EachConsoleHashesItsOwnFormOfTheBytes)
{
    Folder folder;
    RAInfoService info(folder.path / "cache");

    // A byte-swapped Mega Drive image hashes as its plain form.
    auto plainMD = pattern(0x4000, 1);
    std::copy_n("SEGA", 4, plainMD.begin() + 0x100);
    auto swappedMD = plainMD;
    for (size_t i = 0; i + 1 < swappedMD.size(); i += 2)
        std::swap(swappedMD[i], swappedMD[i + 1]);
    ASSERT_EQ(vantile::ROMImage::megaDrive(swappedMD), plainMD);

    // A Master System dump behind a copier's 512-byte header hashes without it.
    auto sms = pattern(0x8000, 2);
    auto copied = pattern(512, 3);
    copied.insert(copied.end(), sms.begin(), sms.end());

    auto gb = pattern(0x8000, 4);
    using C = RAInfoService::Candidate;
    struct Case {
        const char* system;
        std::vector<uint8_t> bytes;
        std::vector<C> want;
    } cases[] = {
        {"megadrive", swappedMD, {{hashOf(1, plainMD), 1}}},
        {"mastersystem", copied, {{hashOf(11, sms), 11}}},
        {"gamegear", copied, {{hashOf(15, sms), 15}}},
        // The same bytes hashed as loaded for every console of the row, in the row's order.
        {"gbc", copied, {{hashOf(6, copied), 6}, {hashOf(4, copied), 4}}},
        {"gb", gb, {{hashOf(4, gb), 4}, {hashOf(6, gb), 6}}},
        // A disc console reads the file itself; a cartridge is no disc, so only the
        // PC Engine hash is made.
        {"pcengine", gb, {{hashOf(8, gb), 8}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto file = folder.write("game" + std::to_string(n++) + ".bin", c.bytes);
        EXPECT_EQ(info.hashes(file, c.system), c.want) << c.system;
    }
    EXPECT_TRUE(info.hashes(folder.write("x.bin", gb), "GB").empty());
    // Neither a disc console's hash of a cartridge nor a missing file gives candidates.
    EXPECT_TRUE(info.hashes(folder.write("y.bin", gb), "psx").empty());
    EXPECT_TRUE(info.hashes((folder.path / "missing.nes").string(), "nes").empty());
}

TEST(RAHashCandidates, CachedPerPathSizeAndTimeAcrossRestarts)
{
    Folder folder;
    auto first = pattern(0x4000, 9), second = pattern(0x4000, 10);
    auto file = folder.write("game.gb", first);
    std::vector<RAInfoService::Candidate> made;
    {
        RAInfoService info(folder.path / "cache");
        made = info.hashes(file, "gb");
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].hash, hashOf(4, first));
    }
    // New content of the same size and time: the cache answers without reading the file,
    // also after a restart (from hashes.json).
    folder.write("game.gb", second);
    RAInfoService info(folder.path / "cache");
    EXPECT_EQ(info.hashes(file, "gb"), made);
    // A new modification time makes it hash again.
    folder.write("game.gb", second, 1600000100);
    EXPECT_EQ(info.hashes(file, "gb")[0].hash, hashOf(4, second));
    // Another console list is another key.
    EXPECT_EQ(info.hashes(file, "gbc")[0], (RAInfoService::Candidate{hashOf(6, second), 6}));

    // Damaged cache files, or entries of the wrong shape, are ignored.
    std::string key = "2|" + file.string() + "|16384|1600000100|6,4";
    for (std::string damaged : {std::string("{\"2|x\": [{\"hash\": 5}], \"y\": 3"),
                                "{\"" + key + "\": [{\"hash\": 5, \"console\": 6}]}",
                                "{\"" + key + "\": [{\"hash\": \"ab\", \"console\": 6}]}",
                                "{\"" + key + "\": [{\"hash\": \"" + hashOf(6, first) + "\", \"console\": -6}]}",
                                "{\"" + key + "\": {\"hash\": \"ab\"}}", std::string("[1, 2]")}) {
        std::ofstream(folder.path / "cache" / "hashes.json", std::ios::trunc) << damaged;
        auto again = RAInfoService(folder.path / "cache").hashes(file, "gbc");
        ASSERT_EQ(again.size(), 2u) << damaged;
        EXPECT_EQ(again[0].hash, hashOf(6, second)) << damaged;
    }
}

TEST(RAHashCandidates, SavesAreDelayedAndMerged)
{
    Folder folder;
    fs::path cache = folder.path / "cache";
    std::vector<std::pair<double, std::function<void()>>> timers;
    auto keys = [&] {
        std::ifstream in(cache / "hashes.json");
        auto all = nlohmann::json::parse(in, nullptr, false);
        std::vector<std::string> out;
        if (all.is_object())
            for (auto& [key, value] : all.items())
                out.push_back(key.substr(key.rfind('/') + 1));
        return out;
    };
    {
        RAInfoService info(cache);
        info.setSchedulerForTesting([&](double delay, std::function<void()> save) { timers.emplace_back(delay, save); });
        info.hashes(folder.write("a.gb", pattern(0x4000, 1)), "gb");
        info.hashes(folder.write("b.gb", pattern(0x4000, 2)), "gb");
        // Both changes wait for one save, two seconds later; nothing is written yet.
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers[0].first, 2.0);
        EXPECT_FALSE(fs::exists(cache / "hashes.json"));
        timers[0].second();
        EXPECT_EQ(keys(), (std::vector<std::string>{"a.gb|16384|1600000000|4,6", "b.gb|16384|1600000000|4,6"}));
        EXPECT_TRUE(fs::exists(cache / "gameids.json"));
        // A change after the save asks for the next one; one still pending at the end is
        // written when the service closes.
        info.hashes(folder.write("c.gb", pattern(0x4000, 3)), "gb");
        ASSERT_EQ(timers.size(), 2u);
        EXPECT_EQ(keys().size(), 2u);
    }
    EXPECT_EQ(keys().size(), 3u);
    EXPECT_EQ(RAInfoService(cache).hashes((folder.path / "c.gb").string(), "gb").size(), 2u);
}
