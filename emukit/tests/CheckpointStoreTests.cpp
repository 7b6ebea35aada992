#include "emukit/CheckpointStore.hpp"

#include "emukit/StatePacking.hpp"
#include "emukit/StateSerializer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

using namespace vantile;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

namespace {

class CheckpointStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("vantile-checkpoints-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
    }
    void TearDown() override { fs::remove_all(base); }

    static system_clock::time_point at(int64_t ms) { return system_clock::time_point(milliseconds(ms)); }
    static std::vector<uint8_t> stateOf(uint8_t seed, size_t size = 3000) {
        std::vector<uint8_t> s(size);
        for (size_t i = 0; i < size; ++i) s[i] = static_cast<uint8_t>(seed + i / 16);
        return s;
    }
    static std::vector<uint8_t> read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write(const fs::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path base;
};

}  // namespace

TEST(CheckpointStoreNames, FolderNamesAreSafeAndCarryTheCRC) {
    struct Case {
        std::string game;
        uint32_t crc;
        std::string folder;
    };
    const Case cases[] = {
        {"Dr. Who: Part 2/3", 0x0001A2B3, "Dr. Who- Part 2-3-0001A2B3"},
        {"", 0x1234, "game-00001234"},
        {"///", 0xDEADBEEF, "----DEADBEEF"},
        {"..", 1, "..-00000001"},
        {"a\\b\nc\td", 2, "a-b-c-d-00000002"},
        {std::string("nul\0x", 5), 3, "nul-x-00000003"},
        {"zero\u200Bwidth\u202Eflip", 4, "zero-width-flip-00000004"},
        {"Pok\u00E9mon \u30D4\u30AB", 5, "Pok\u00E9mon \u30D4\u30AB-00000005"},
        {"bad\xFF\xC0utf8", 6, "bad--utf8-00000006"},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckpointStore::folderName(c.game, c.crc), c.folder) << c.game;

    EXPECT_EQ(CheckpointStore::cleanName(std::string(100, 'x')), std::string(80, 'x'));
    // Characters, not bytes: 100 two-byte letters keep 80 letters (160 bytes).
    std::string accented;
    for (int i = 0; i < 100; ++i) accented += "\u00E9";
    EXPECT_EQ(CheckpointStore::cleanName(accented).size(), 160u);
    // A combining accent belongs to the letter before it.
    std::string combined;
    for (int i = 0; i < 100; ++i) combined += "e\u0301";
    EXPECT_EQ(CheckpointStore::cleanName(combined).size(), 80u * 3);
    // Four-byte characters stop where the name would pass 255 bytes with the CRC.
    std::string emoji;
    for (int i = 0; i < 80; ++i) emoji += "\U0001F47E";
    EXPECT_EQ(CheckpointStore::cleanName(emoji).size(), 244u);
}

TEST(CheckpointStoreNames, FileNamesUseLocalTime) {
    const char* saved = std::getenv("TZ");
    std::string old = saved ? saved : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // 2024-03-05 09:30:05.042 UTC
    auto date = system_clock::time_point(milliseconds(1709631005042));
    EXPECT_EQ(CheckpointStore::fileName(date), "20240305-093005-042.checkpoint");
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    EXPECT_EQ(CheckpointStore::fileName(date), "20240305-183005-042.checkpoint");
    EXPECT_EQ(CheckpointStore::fileName(date + std::chrono::microseconds(999)), "20240305-183005-042.checkpoint");
    if (saved) ::setenv("TZ", old.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST_F(CheckpointStoreTest, SaveListLoadDelete) {
    CheckpointStore store(BuiltInSystem::nes, "Some Game", 0xCAFEF00D, base);
    EXPECT_TRUE(store.list().empty());
    EXPECT_FALSE(fs::exists(base));  // listing creates nothing

    StateThumbnail thumb(std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
    auto first = store.save(stateOf(1), thumb, at(1'700'000'000'000));
    auto second = store.save(stateOf(2), std::nullopt, at(1'700'000'100'500));
    auto third = store.save(stateOf(3, 500000), thumb, at(1'700'000'050'250));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->url.parent_path(), base / "Checkpoints" / "nes" / "Some Game-CAFEF00D");
    EXPECT_EQ(first->id, CheckpointStore::fileName(at(1'700'000'000'000)));

    auto listed = store.list();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, second->id);  // newest first
    EXPECT_EQ(listed[1].id, third->id);
    EXPECT_EQ(listed[2].id, first->id);
    EXPECT_EQ(listed[0].created, at(1'700'000'100'500));
    EXPECT_FALSE(listed[0].thumbnail);
    EXPECT_EQ(listed[1].thumbnail, thumb);

    EXPECT_EQ(store.state(listed[0]), stateOf(2));
    EXPECT_EQ(store.state(listed[1]), stateOf(3, 500000));
    EXPECT_EQ(store.state(listed[2]), stateOf(1));

    store.remove(listed[1]);
    EXPECT_EQ(store.list().size(), 2u);
    store.remove(listed[1]);  // already gone: nothing happens
    EXPECT_TRUE(fs::exists(store.folder()));
}

TEST_F(CheckpointStoreTest, FileLayoutIsTheDocumentedOne) {
    CheckpointStore store(BuiltInSystem::gameboy, "G", 0x11223344, base);
    auto saved = store.save(std::vector<uint8_t>(4096, 0), StateThumbnail(std::vector<uint8_t>{9, 8, 7}), at(1500));
    ASSERT_TRUE(saved);
    auto bytes = read(saved->url);
    StateReader r(bytes);
    EXPECT_TRUE(r.header("VTCheckpoint", 1));
    auto system = r.bytes();
    EXPECT_EQ(std::string(system.begin(), system.end()), "gameboy");
    EXPECT_EQ(r.u32(), 0x11223344u);
    EXPECT_EQ(r.f64(), 1.5);
    EXPECT_EQ(r.bytes(), (std::vector<uint8_t>{9, 8, 7}));
    auto packed = r.bytes();
    EXPECT_EQ(packed[0], 1);
    EXPECT_EQ(StatePacking::unpack(packed), std::vector<uint8_t>(4096, 0));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
}

TEST_F(CheckpointStoreTest, ForeignAndDamagedFilesAreLeftOutOrRefused) {
    CheckpointStore store(BuiltInSystem::nes, "Game", 7, base);
    auto good = store.save(stateOf(1), std::nullopt, at(1'000'000));
    ASSERT_TRUE(good);
    const auto bytes = read(good->url);
    const fs::path dir = store.folder();

    // Left out of the list.
    write(dir / "notes.txt", bytes);
    write(dir / "other-crc.checkpoint", CheckpointStore::encode("nes", 8, 5, {}, stateOf(2)));
    write(dir / "other-system.checkpoint", CheckpointStore::encode("snes", 7, 5, {}, stateOf(2)));
    auto otherVersion = bytes;
    otherVersion[16] = 2;
    write(dir / "version2.checkpoint", otherVersion);
    write(dir / "short.checkpoint", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30));
    write(dir / "empty.checkpoint", {});
    auto nanTime = CheckpointStore::encode("nes", 7, std::nan(""), {}, stateOf(2));
    write(dir / "nan-time.checkpoint", nanTime);
    fs::create_directories(dir / "folder.checkpoint");
    // Listed (its first fields are sound) but its state cannot be read.
    auto truncated = std::vector<uint8_t>(bytes.begin(), bytes.end() - 10);
    write(dir / "truncated.checkpoint", truncated);
    // Renamed: listed under its stored time with its new name.
    fs::copy_file(good->url, dir / "x.checkpoint");

    auto listed = store.list();
    std::vector<std::string> ids;
    for (auto& c : listed) ids.push_back(c.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{good->id, "truncated.checkpoint", "x.checkpoint"}));

    for (auto& c : listed) {
        std::string error;
        auto state = store.state(c, error);
        if (c.id == "truncated.checkpoint") {
            EXPECT_FALSE(state);
            EXPECT_EQ(error, "The checkpoint \"truncated.checkpoint\" is damaged.");
        } else {
            EXPECT_EQ(state, stateOf(1)) << c.id;
        }
    }
    std::string error;
    EXPECT_FALSE(store.state(Checkpoint{"gone", {}, {}, dir / "gone.checkpoint"}, error));
    EXPECT_EQ(error, "The checkpoint \"gone.checkpoint\" could not be read.");
    EXPECT_FALSE(store.state(Checkpoint{"v2", {}, {}, dir / "version2.checkpoint"}, error));
    EXPECT_EQ(error, "The file \"version2.checkpoint\" is not a checkpoint of this version of Vantile.");
}

TEST_F(CheckpointStoreTest, SameMillisecondReplacesAndLargeThumbnailsList) {
    CheckpointStore store(BuiltInSystem::nes, "Game", 7, base);
    ASSERT_TRUE(store.save(stateOf(1), std::nullopt, at(5000)));
    // A thumbnail larger than the first read of a listing.
    std::vector<uint8_t> big(200000);
    std::mt19937 rng(3);
    for (auto& b : big) b = static_cast<uint8_t>(rng());
    ASSERT_TRUE(store.save(stateOf(2), StateThumbnail(big), at(5000)));
    auto listed = store.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].thumbnail, StateThumbnail(big));
    EXPECT_EQ(store.state(listed[0]), stateOf(2));
}

TEST_F(CheckpointStoreTest, RemoveTouchesOnlyThisGamesCheckpoints) {
    CheckpointStore store(BuiltInSystem::nes, "Game", 7, base);
    fs::create_directories(base);
    write(base / "precious.sav", {1, 2, 3});
    write(base / "elsewhere.checkpoint", {1});
    store.remove(Checkpoint{"x", {}, {}, base / "precious.sav"});
    store.remove(Checkpoint{"x", {}, {}, base / "elsewhere.checkpoint"});
    store.remove(Checkpoint{"x", {}, {}, store.folder() / ".." / "x.checkpoint"});
    EXPECT_TRUE(fs::exists(base / "precious.sav"));
    EXPECT_TRUE(fs::exists(base / "elsewhere.checkpoint"));
}

TEST_F(CheckpointStoreTest, UnwritableFolderFailsTheSave) {
    fs::create_directories(base);
    write(base / "Checkpoints", {0});  // a file where the folder should be
    CheckpointStore store(BuiltInSystem::nes, "Game", 7, base);
    EXPECT_FALSE(store.save(stateOf(1), std::nullopt, at(0)));
    EXPECT_TRUE(store.list().empty());
}

// New checkpoints go to the folder named as the system's saves and ROMs are ("gb",
// "virtualboy", "atarijaguar"); those kept by earlier versions under the system's raw
// name, or under a disc game's CRC of 0, are still listed, loaded and removable.
TEST_F(CheckpointStoreTest, EarlierFoldersAreStillRead) {
    struct Case {
        BuiltInSystem system;
        const char* folder;
        const char* earlier;
    } cases[] = {
        {BuiltInSystem::gameboy, "gb", "gameboy"},
        {BuiltInSystem::virtualBoy, "virtualboy", "virtualBoy"},
        {BuiltInSystem::jaguar, "atarijaguar", "jaguar"},
        {BuiltInSystem::nes, "nes", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove_all(base);
        CheckpointStore store(c.system, "Game", 0xABCD, base);
        EXPECT_EQ(store.folder(), base / "Checkpoints" / c.folder / "Game-0000ABCD");
        auto made = store.save(stateOf(1), std::nullopt, at(2000));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->url.parent_path(), store.folder());
        if (!c.earlier) continue;
        // As an earlier version kept it: the same file format under the raw name.
        fs::path old = base / "Checkpoints" / c.earlier / "Game-0000ABCD";
        fs::create_directories(old);
        write(old / "20200101-000000-000.checkpoint", CheckpointStore::encode(rawValue(c.system), 0xABCD, 1.0, {}, stateOf(2)));
        auto listed = store.list();
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[1].url, old / "20200101-000000-000.checkpoint");
        EXPECT_EQ(store.state(listed[1]), stateOf(2));
        store.remove(listed[1]);
        EXPECT_FALSE(fs::exists(listed[1].url));
        EXPECT_EQ(store.list().size(), 1u);
    }

    // A disc game's checkpoints of before its disc named it (CRC 0).
    CheckpointStore disc(BuiltInSystem::cdi, "Vantile Demo", 0x5EED, base);
    fs::path zero = base / "Checkpoints" / "cdi" / "Vantile Demo-00000000";
    fs::create_directories(zero);
    write(zero / "20200101-000000-000.checkpoint", CheckpointStore::encode("cdi", 0, 1000, {}, stateOf(3)));
    EXPECT_TRUE(disc.list().empty()) << "another identity is read only when asked";
    disc.alsoRead(0);
    auto listed = disc.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(disc.state(listed[0]), stateOf(3));
    ASSERT_TRUE(disc.save(stateOf(4), std::nullopt, at(3000)));
    EXPECT_TRUE(fs::exists(base / "Checkpoints" / "cdi" / "Vantile Demo-00005EED"));
    EXPECT_EQ(disc.list().size(), 2u);
}

// The temporary file of a save that was cut short (its process killed) is removed by
// the next start; writes still under way, this process's or a live one's, stay.
TEST_F(CheckpointStoreTest, LeftoversOfKilledSavesAreRemoved) {
    CheckpointStore store(BuiltInSystem::nes, "Game", 7, base);
    ASSERT_TRUE(store.save(stateOf(1), std::nullopt, at(1000)));
    // A child that exits at once: its process id is free afterwards.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    int status = 0;
    waitpid(dead, &status, 0);
    const std::string name = CheckpointStore::fileName(at(5000));
    const fs::path killed = store.folder() / ("." + name + ".tmp-" + std::to_string(dead) + "-00000000deadbeef");
    const fs::path older = store.folder() / ("." + name + ".tmp-00000000deadbeef");
    const fs::path mine = store.folder() / ("." + name + ".tmp-" + std::to_string(getpid()) + "-0000000000000001");
    const fs::path live = store.folder() / ("." + name + ".tmp-1-0000000000000002");
    const fs::path other = store.folder() / ".notes.tmp-1";
    for (const auto& p : {killed, older, mine, live, other}) write(p, {1, 2, 3});
    EXPECT_EQ(store.removeLeftovers(), 2);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(live)) << "process 1 is running";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.removeLeftovers(), 0);
}

// A save cut short under one name of the game (the library's title) is removed by a
// start under another (the file's name, as a start by path has it): the same CRC reads
// both folders' checkpoints, and cleans both. Another game's folder is not touched.
TEST_F(CheckpointStoreTest, LeftoversUnderAnotherNameOfTheGameAreRemoved) {
    CheckpointStore library(BuiltInSystem::nes, "Vantile NES Demo", 7, base);
    ASSERT_TRUE(library.save(stateOf(1), std::nullopt, at(1000)));
    CheckpointStore otherGame(BuiltInSystem::nes, "Vantile NES Demo", 8, base);
    ASSERT_TRUE(otherGame.save(stateOf(2), std::nullopt, at(1000)));
    const std::string name = "." + CheckpointStore::fileName(at(5000)) + ".tmp-00000000deadbeef";
    write(library.folder() / name, {1, 2, 3});
    write(otherGame.folder() / name, {1, 2, 3});
    CheckpointStore byPath(BuiltInSystem::nes, "vantile-demo", 7, base);
    ASSERT_NE(byPath.folder(), library.folder());
    EXPECT_EQ(byPath.removeLeftovers(), 1);
    EXPECT_FALSE(fs::exists(library.folder() / name));
    EXPECT_TRUE(fs::exists(otherGame.folder() / name)) << "another game's folder";
    EXPECT_EQ(byPath.list().size(), 1u);
}

// A save reports its checkpoint only when the whole file is in the folder; the
// temporary file a save writes carries its process id.
TEST_F(CheckpointStoreTest, ASavedCheckpointIsOnDisk) {
    CheckpointStore store(BuiltInSystem::nes, "Game", 7, base);
    auto made = store.save(stateOf(5, 100000), std::nullopt, at(1000));
    ASSERT_TRUE(made);
    EXPECT_EQ(read(made->url), CheckpointStore::encode("nes", 7, 1.0, {}, stateOf(5, 100000)));
    int entries = 0;
    for (const auto& e : fs::directory_iterator(store.folder())) {
        ++entries;
        EXPECT_EQ(e.path(), made->url) << "no temporary file is left behind";
    }
    EXPECT_EQ(entries, 1);
}

// A game started under another name (its file renamed, or another copy of it) finds
// the checkpoints it kept: folders of the same CRC are read; a CRC of 0 names no game.
TEST_F(CheckpointStoreTest, TheSameGameUnderAnotherNameFindsItsCheckpoints) {
    CheckpointStore first(BuiltInSystem::cdi, "vantile-demo-cdi", 0x1234ABCD, base);
    ASSERT_TRUE(first.save(stateOf(1), std::nullopt, at(1000)));
    CheckpointStore other(BuiltInSystem::cdi, "Other Game", 0x99, base);
    ASSERT_TRUE(other.save(stateOf(2), std::nullopt, at(2000)));
    CheckpointStore renamed(BuiltInSystem::cdi, "Vantile CD-i Demo", 0x1234ABCD, base);
    auto listed = renamed.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(renamed.state(listed[0]), stateOf(1));
    ASSERT_TRUE(renamed.save(stateOf(3), std::nullopt, at(3000)));
    EXPECT_EQ(renamed.list().size(), 2u);
    EXPECT_EQ(first.list().size(), 2u) << "either name finds both";
    renamed.remove(listed[0]);
    EXPECT_FALSE(fs::exists(listed[0].url));

    CheckpointStore zero(BuiltInSystem::cdi, "A", 0, base), zeroToo(BuiltInSystem::cdi, "B", 0, base);
    ASSERT_TRUE(zero.save(stateOf(4), std::nullopt, at(4000)));
    EXPECT_TRUE(zeroToo.list().empty());
}

// The achievement progress lives in a file of its own beside its checkpoint: listings
// leave it out, a load hands it back only while it belongs to the checkpoint file, a save
// without progress leaves none of an earlier checkpoint of that name, and removing the
// checkpoint removes it.
TEST_F(CheckpointStoreTest, ProgressFilesBelongToTheirCheckpoint) {
    CheckpointStore store(BuiltInSystem::nes, "Game", 7, base);
    const std::vector<uint8_t> progress{'h', 'i', 't', 's', 0, 1, 2};
    auto saved = store.save(stateOf(1), std::nullopt, at(1000), nullptr, progress);
    ASSERT_TRUE(store.save(stateOf(2), std::nullopt, at(2000)));
    ASSERT_TRUE(saved);
    const fs::path sidecar = CheckpointStore::progressFile(saved->url);
    EXPECT_EQ(sidecar.filename().string(), saved->id + ".progress");
    ASSERT_TRUE(fs::exists(sidecar));
    auto listed = store.list();
    ASSERT_EQ(listed.size(), 2u);  // the progress file is not a checkpoint

    std::string error;
    auto contents = store.contents(listed[1], error);
    ASSERT_TRUE(contents) << error;
    EXPECT_EQ(contents->state, stateOf(1));
    EXPECT_EQ(contents->progress, progress);
    EXPECT_EQ(store.state(listed[1]), stateOf(1));  // the checkpoint file reads as before
    contents = store.contents(listed[0], error);
    ASSERT_TRUE(contents);
    EXPECT_FALSE(contents->progress);

    // What the progress file holds is checked before use: whatever is wrong with it, the
    // state still loads, without progress.
    const std::vector<uint8_t> good = read(sidecar);
    const std::vector<uint8_t> checkpointFile = read(saved->url);
    EXPECT_EQ(good, CheckpointStore::encodeProgress(checkpointFile, progress));
    auto withByte = [&](size_t at, uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    const size_t sizeAt = good.size() - progress.size() - 4;
    const std::pair<const char*, std::vector<uint8_t>> damaged[] = {
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"longer", [&] { auto b = good; b.push_back(0); return b; }()},
        {"other tag", withByte(5, 'x')},
        {"other CRC", withByte(sizeAt - 12, good[sizeAt - 12] ^ 1)},
        {"other length", withByte(sizeAt - 8, good[sizeAt - 8] ^ 1)},
        {"huge size", withByte(sizeAt + 3, 0x7F)},
        {"empty", {}},
    };
    for (const auto& [name, bytes] : damaged) {
        write(sidecar, bytes);
        auto c = store.contents(listed[1], error);
        ASSERT_TRUE(c) << name;
        EXPECT_EQ(c->state, stateOf(1)) << name;
        EXPECT_FALSE(c->progress) << name;
    }
    write(sidecar, good);

    // The checkpoint file replaced by one of another state (an earlier version's save of
    // the same millisecond): the progress is not its.
    write(saved->url, CheckpointStore::encode("nes", 7, 1.0, {}, stateOf(9)));
    auto replaced = store.contents(listed[1], error);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->state, stateOf(9));
    EXPECT_FALSE(replaced->progress);

    // A save of that name without progress drops the old progress file.
    ASSERT_TRUE(store.save(stateOf(3), std::nullopt, at(1000)));
    EXPECT_FALSE(fs::exists(sidecar));

    ASSERT_TRUE(store.save(stateOf(3), std::nullopt, at(1000), nullptr, progress));
    ASSERT_TRUE(fs::exists(sidecar));
    store.remove(*saved);
    EXPECT_FALSE(fs::exists(saved->url));
    EXPECT_FALSE(fs::exists(sidecar));
    EXPECT_EQ(store.list().size(), 1u);
}

// A progress file that cannot be written fails the save and takes the checkpoint file
// with it: a checkpoint is not offered without the progress it was saved with.
TEST_F(CheckpointStoreTest, AProgressFileThatCannotBeWrittenFailsTheSave) {
    CheckpointStore store(BuiltInSystem::nes, "Game", 7, base);
    const fs::path url = store.folder() / CheckpointStore::fileName(at(1000));
    fs::create_directories(CheckpointStore::progressFile(url) / "in the way");
    std::string error;
    EXPECT_FALSE(store.save(stateOf(1), std::nullopt, at(1000), &error, std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(error.rfind(store.folder().string() + ": ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(url));
    EXPECT_TRUE(store.list().empty());
}

// Leftovers of progress files: the temporary file of a killed save, and a progress file
// whose checkpoint an earlier version removed. A live write's stays.
TEST_F(CheckpointStoreTest, LeftoverProgressFilesAreRemoved) {
    CheckpointStore store(BuiltInSystem::nes, "Game", 7, base);
    auto kept = store.save(stateOf(1), std::nullopt, at(1000), nullptr, std::vector<uint8_t>{1});
    auto orphaned = store.save(stateOf(2), std::nullopt, at(2000), nullptr, std::vector<uint8_t>{2});
    ASSERT_TRUE(kept && orphaned);
    fs::remove(orphaned->url);  // as an earlier version removes a checkpoint
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    int status = 0;
    waitpid(dead, &status, 0);
    const std::string name = CheckpointStore::fileName(at(5000)) + ".progress";
    const fs::path killed = store.folder() / ("." + name + ".tmp-" + std::to_string(dead) + "-00000000deadbeef");
    const fs::path live = store.folder() / ("." + name + ".tmp-1-0000000000000002");
    for (const auto& p : {killed, live}) write(p, {1, 2, 3});
    EXPECT_EQ(store.removeLeftovers(), 2);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(CheckpointStore::progressFile(orphaned->url)));
    EXPECT_TRUE(fs::exists(live)) << "process 1 is running";
    EXPECT_TRUE(fs::exists(CheckpointStore::progressFile(kept->url)));
    std::string error;
    EXPECT_EQ(store.contents(*kept, error)->progress, std::vector<uint8_t>{1});
}
