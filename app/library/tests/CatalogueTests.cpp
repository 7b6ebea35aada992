/*
 * Pins the table of systems and the behaviour of a game record. The system tests check rules that
 * hold across all rows, then single rows, then lookup by id and by folder name. The game tests
 * cover the title taken from a path, the key used for sorting, and the JSON form, which must
 * return an equal record or refuse the input as a whole.
 */
#include "app/library/Game.hpp"
#include "app/library/GameSystem.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>

using namespace vantile;
using namespace vantile::library;

TEST(GameSystem, TableHoldsSixtyUniqueSystemsWithUniqueLowerCaseFolders) {
    const auto& all = GameSystem::all();
    ASSERT_EQ(all.size(), 60u);
    EXPECT_EQ(all.front().id, "archimedes");
    EXPECT_EQ(all.back().id, "msx2");
    // Both sets span the whole table, so a folder name claimed by two systems fails as well as a
    // repeated id. Lookup by folder can have only one answer because of this.
    std::set<std::string> ids, folders;
    for (const auto& s : all) {
        EXPECT_TRUE(ids.insert(s.id).second) << s.id;
        // Each system must list its own id among its folders, so a folder named after the id is
        // recognised.
        EXPECT_NE(std::find(s.folders.begin(), s.folders.end(), s.id), s.folders.end()) << s.id;
        for (const auto& f : s.folders) {
            EXPECT_TRUE(folders.insert(f).second) << f;
            // The stored names are lower case, while lookup accepts any case: "Famicom" finds
            // "famicom".
            for (char c : f) EXPECT_FALSE(c >= 'A' && c <= 'Z') << f;
        }
        for (const auto& e : s.extensions)
            for (char c : e) EXPECT_FALSE(c >= 'A' && c <= 'Z') << e;
        // The short name is what the screens show as the system's tag: a name, not the id.
        EXPECT_NE(s.shortName, s.id);
        // Passes with at least one capital letter, or with digits only, for systems whose name is
        // a number.
        EXPECT_TRUE(std::any_of(s.shortName.begin(), s.shortName.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ||
                    std::all_of(s.shortName.begin(), s.shortName.end(), [](char c) { return c >= '0' && c <= '9'; }))
            << s.shortName;
        // These three cores exist but have no row here, which agrees with the folder lookups below
        // that expect null for them.
        EXPECT_NE(s.core, BuiltInSystem::psx);
        EXPECT_NE(s.core, BuiltInSystem::n64);
        EXPECT_NE(s.core, BuiltInSystem::openbor);
    }
    const auto* pico = GameSystem::named("pico8");
    ASSERT_TRUE(pico);
    EXPECT_TRUE(pico->namedByFile && pico->picturesInCart);
    // The comparison includes the order. "p8.png" is an entry of its own, as its last part alone
    // would match any PNG.
    EXPECT_EQ(pico->extensions, (std::vector<std::string>{"p8", "p8.png", "zip"}));
    EXPECT_EQ(GameSystem::named("cps2")->sharedSets, (std::vector<std::string>{"cps1", "cps3"}));
    EXPECT_EQ(GameSystem::named("nes")->maker, "Nintendo · 1983");
    EXPECT_EQ(GameSystem::named("zcode")->maker, "Infocom");
    EXPECT_EQ(GameSystem::named("cps1")->showcase.front(), "Street Fighter II': Champion Edition");
    EXPECT_EQ(GameSystem::named("saturn")->media, Media::disc);
    EXPECT_EQ(GameSystem::named("neogeo")->media, Media::arcade);
    EXPECT_EQ(GameSystem::named("x68000")->color, 0x455A64u);
}

TEST(GameSystem, LookupsByIdAndFolder) {
    struct Case {
        const char* folder;
        const char* id;
    };
    // A null id means that the folder belongs to no system.
    for (auto c : std::vector<Case>{{"NES", "nes"},
                                    {"Famicom", "nes"},
                                    {"FDS", "nes"},
                                    {"genesis", "megadrive"},
                                    {"sms", "mastersystem"},
                                    {"cd32", "amigacd32"},
                                    {"amigacdtv", "cdtv"},
                                    {"psx", nullptr},
                                    {"n64", nullptr},
                                    {"openbor", nullptr},
                                    {"", nullptr}}) {
        const auto* s = GameSystem::forFolder(c.folder);
        if (c.id) {
            ASSERT_TRUE(s) << c.folder;
            EXPECT_EQ(s->id, c.id);
        } else {
            EXPECT_FALSE(s) << c.folder;
        }
    }
    // Unlike the folder lookup, lookup by id is case-sensitive.
    EXPECT_FALSE(GameSystem::named("NES"));
    EXPECT_EQ(GameSystem::named("gb")->core, BuiltInSystem::gameboy);
    EXPECT_EQ(GameSystem::named("gbc")->core, BuiltInSystem::gameboycolor);
    EXPECT_EQ(GameSystem::named("msx1")->core, BuiltInSystem::msx);
    EXPECT_EQ(GameSystem::named("cdtv")->core, BuiltInSystem::amigacdtv);
    // Changes a copy and leaves the id alone, to show that equality and hash take in the
    // extensions too.
    GameSystem changed = *GameSystem::named("nes");
    changed.extensions.push_back("bin");
    EXPECT_NE(changed, *GameSystem::named("nes"));
    EXPECT_NE(std::hash<GameSystem>{}(changed), std::hash<GameSystem>{}(*GameSystem::named("nes")));
}

namespace {
Game catalogueGame(std::string path, std::string title, std::optional<std::string> canonical = std::nullopt) {
    Game g;
    g.systemID = "nes";
    g.path = std::move(path);
    // Built from g.path, because the parameter path was moved from on the line before.
    g.id = "nes/" + g.path;
    g.title = std::move(title);
    g.canonical = std::move(canonical);
    return g;
}
}  // namespace

TEST(Game, FileTitleAndSortKey) {
    // Only the last extension is dropped, so "Game.adf.zip" keeps ".adf". The double extension
    // "p8.png" goes as a whole, in any letter case.
    EXPECT_EQ(catalogueGame("pico8/Celeste.P8.PNG", "").fileTitle(), "Celeste");
    EXPECT_EQ(catalogueGame("nes/Sub/Tetris (USA).nes", "").fileTitle(), "Tetris (USA)");
    EXPECT_EQ(catalogueGame("amiga/Game.adf.zip", "").fileTitle(), "Game.adf");
    EXPECT_EQ(catalogueGame("x/Game.tar.gz", "").fileTitle(), "Game.tar");
    EXPECT_EQ(catalogueGame("laserdisc/lair.laserdisc", "").fileTitle(), "lair");

    // The canonical name is preferred to the title "x". The region in brackets and the article
    // after the comma are dropped.
    EXPECT_EQ(catalogueGame("", "x", "Legend of Zelda, The (USA)").sortKey(), "legend of zelda");
    EXPECT_EQ(catalogueGame("", "A Boy and His Blob (USA)").sortKey(), "boy and his blob");
    // Starts with the letters of an article but is a longer word, so nothing is cut.
    EXPECT_EQ(catalogueGame("", "Another World").sortKey(), "another world");
    // An article that is the whole title stays, so the key does not end up empty.
    EXPECT_EQ(catalogueGame("", "The").sortKey(), "the");

    std::vector<Game> list{catalogueGame("", "Game 10"), catalogueGame("", "game 2"), catalogueGame("", "The Game 1"), catalogueGame("", "Zed"),
                           catalogueGame("", "GAME 2")};
    // The keys are "game 10", "game 2", "game 1", "zed" and "game 2". Compared as plain text,
    // "game 10" would come before "game 2".
    sortBySortKey(list);
    std::vector<std::string> titles;
    for (auto& g : list) titles.push_back(g.title);
    // Numbers by value, case ignored, equal keys keep their order.
    EXPECT_EQ(titles, (std::vector<std::string>{"The Game 1", "game 2", "GAME 2", "Game 10", "Zed"}));
}

TEST(Game, CodedFormKeepsOptionalKeysOutAndRefusesBadRecords) {
    Game g = catalogueGame("NES/Tetris.nes", "Tetris");
    nlohmann::json j = g.toJSON();
    EXPECT_FALSE(j.contains("canonical"));
    EXPECT_FALSE(j.contains("lastPlayed"));
    EXPECT_EQ(Game::fromJSON(j), g);

    g.canonical = "Tetris (USA)";
    g.identified = true;
    // The largest 32-bit value must survive; 4294967296, one more, is refused further down.
    g.crc = 0xFFFFFFFFu;
    g.entry = "Tetris.nes";
    g.size = 40976;
    g.favorite = true;
    g.lastPlayed = 60.5;
    g.playCount = 3;
    // Goes through text, not only through the JSON object, so number formatting is tested too.
    // 60.5 has an exact binary form and can be compared for equality.
    auto round = Game::fromJSON(nlohmann::json::parse(g.toJSON().dump()));
    EXPECT_EQ(round, g);
    // Records with the same id are still unequal when another field differs.
    Game other = g;
    other.playCount = 4;
    EXPECT_NE(other, g);
    EXPECT_EQ(other.id, g.id);

    // Takes the complete record, alters one key and decodes it again, so a refusal can only come
    // from that key. A discarded value stands for removing the key.
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json k = g.toJSON();
        if (value.is_discarded()) k.erase(key);
        else k[key] = value;
        return Game::fromJSON(k);
    };
    nlohmann::json gone = nlohmann::json::value_t::discarded;
    EXPECT_FALSE(with("favorite", gone));
    EXPECT_FALSE(with("playCount", gone));
    EXPECT_FALSE(with("id", 5));
    EXPECT_FALSE(with("playCount", 1.5));
    EXPECT_FALSE(with("crc", 4294967296ll));
    EXPECT_FALSE(with("crc", -1));
    EXPECT_FALSE(with("identified", "yes"));
    // Null counts as false for this key, while a value of the wrong type such as "yes" refuses the
    // record.
    auto nullIdentified = with("identified", nullptr);
    ASSERT_TRUE(nullIdentified);
    EXPECT_FALSE(nullIdentified->identified);
    // Unknown keys are ignored, so a record with additional fields can still be read.
    EXPECT_TRUE(with("unknown", 1));
    EXPECT_FALSE(Game::fromJSON(nlohmann::json::array()));
}
