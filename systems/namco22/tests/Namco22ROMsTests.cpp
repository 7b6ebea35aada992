#include "systems/namco22/Namco22ROMs.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/tests/ZipBuilder.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vantile::namco22 {
namespace {

using Files = std::map<uint32_t, std::vector<uint8_t>>;
using Named = std::map<std::string, std::vector<uint8_t>>;

// A small member carrying a row's checksum: shorter than the row, since placement takes
// the shorter length. Its bytes count up from `seed`.
std::vector<uint8_t> member(uint32_t crc, uint8_t seed, size_t size = 64) {
    std::vector<uint8_t> f(size);
    for (size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(seed + i);
    testing::forceCRC(f, size - 4, crc);
    return f;
}

Files filesOf(const std::string& set, const std::set<std::string>& leaveOut = {}) {
    // Leaving out a file leaves out its checksum, which other rows may share.
    std::set<uint32_t> gone;
    for (const auto& row : namco22BuiltInRows().at(set))
        if (leaveOut.count(row.name)) gone.insert(row.crc);
    Files files;
    uint8_t seed = 1;
    for (const auto& row : namco22BuiltInRows().at(set)) {
        if (!gone.count(row.crc) && !files.count(row.crc)) files[row.crc] = member(row.crc, seed);
        seed = static_cast<uint8_t>(seed + 16);
    }
    return files;
}

std::vector<std::string> names(const std::vector<Namco22Set>& sets) {
    std::vector<std::string> out;
    for (const auto& s : sets) out.push_back(s.name);
    return out;
}

std::string errorOf(const std::string& zip, const Files& files, const Named& named = {},
                    const Namco22Rows* extra = nullptr) {
    try {
        Namco22ROMs::load(zip, files, named, extra);
    } catch (const Namco22Error& e) {
        return e.what();
    }
    return "";
}

TEST(Namco22Sets, TableShapeAndCandidateOrder) {
    EXPECT_EQ(namco22SetRecords().size(), 42u);
    EXPECT_EQ(namco22BuiltInRows().at("ridgerac").size(), 24u);
    EXPECT_EQ(namco22BuiltInRows().at("timecrisa").size(), 44u);
    EXPECT_EQ(names(Namco22ROMs::candidates("ridgeracb")),
              (std::vector<std::string>{"ridgeracb", "ridgerac", "ridgerac3m", "ridgeraca", "ridgeracc", "ridgeracj"}));
    EXPECT_EQ(names(Namco22ROMs::candidates("ridgerac")),
              (std::vector<std::string>{"ridgerac", "ridgerac3m", "ridgeraca", "ridgeracb", "ridgeracc", "ridgeracj"}));
    EXPECT_EQ(names(Namco22ROMs::candidates("ridgeracf")), (std::vector<std::string>{"ridgeracf"}));
    EXPECT_TRUE(Namco22ROMs::candidates("pacman").empty());
}

// The set-choice table: name asked and archive contents → set loaded or sentence.
TEST(Namco22Sets, ChoiceTable) {
    struct Case {
        const char* zip;
        Files files;
        std::string want;  // set name, or the sentence
    };
    const std::vector<Case> cases = {
        {"ridgerac", filesOf("ridgerac"), "ridgerac"},
        {"ridgeracb", filesOf("ridgerac"), "ridgerac"},  // a clone archive with its parent's files
        {"timecrisa", filesOf("timecrisa"), "timecrisa"},
        {"timecris", filesOf("timecrisa"), "timecrisa"},
        {"pacman", filesOf("ridgerac"), "pacman is not a Namco System 22 game Vantile knows."},
        {"ridgerac",
         filesOf("ridgerac", {"rr2_prgllb.4d", "rr2_prglmb.2d", "rr2_prgumb.8d", "rr2_prguub.6d"}),
         "ridgerac.zip is missing Namco System 22 ROMs: rr2_prgllb.4d, rr2_prglmb.2d, rr2_prgumb.8d, rr2_prguub.6d."},
        {"ridgerac", filesOf("ridgerac", {"rr1gam.2d"}), "ridgerac.zip is missing Namco System 22 ROMs: rr1gam.2d, rr1gam.3d, rr1gam.4d."},
        // A clone without rows whose family is incomplete: its own list is what is lacking.
        {"ridgeracb", filesOf("ridgerac", {"rr1gam.2d"}),
         "ridgeracb is a Namco System 22 game whose ROM list Vantile doesn't have yet."},
        {"timecrisa", filesOf("timecrisa", {"ts1scg0.12f"}), "timecrisa.zip is missing Namco System 22 ROMs: ts1scg0.12f, ts1scg0.12l."},
        {"victlap", filesOf("ridgerac"), "victlap is a Namco System 22 game whose ROM list Vantile doesn't have yet."},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            got = Namco22ROMs::load(c.zip, c.files, {})->set.name;
        } catch (const Namco22Error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.want) << c.zip;
    }
}

TEST(Namco22Sets, PlacementOfRidgeRacer) {
    auto files = filesOf("ridgerac");
    files[Namco22ROMs::kC71] = {1, 2, 3};
    const auto game = Namco22ROMs::load("ridgerac", files, {});
    const auto& rows = namco22BuiltInRows().at("ridgerac");
    auto fileOf = [&](const char* name) {
        for (const auto& r : rows)
            if (r.name == name) return files.at(r.crc);
        return std::vector<uint8_t>{};
    };
    // Program files one byte per 32-bit word, the offset-0 file the most significant byte.
    const auto& main = game->regions.at("maincpu");
    const auto uub = fileOf("rr2_prguub.6d"), llb = fileOf("rr2_prgllb.4d");
    EXPECT_EQ(main[0], uub[0]);
    EXPECT_EQ(main[4], uub[1]);
    EXPECT_EQ(main[3], llb[0]);
    EXPECT_EQ(main[4 * 64], 0);  // past the short member: the fill
    // The second and third sample files are placed crosswise.
    const auto& c352 = game->regions.at("c352");
    EXPECT_EQ(c352[0x200000], fileOf("rr1wav1.10p")[0]);
    EXPECT_EQ(c352[0x100000], fileOf("rr1wav2.10n")[0]);
    EXPECT_EQ(game->regions.at("gamma_proms").size(), 0x300u);
    EXPECT_TRUE(game->filled.at("pointrom"));
    EXPECT_EQ(game->c71, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(game->c74.empty());
}

TEST(Namco22Sets, SecondPassByNameAndSize) {
    // The program files carry other checksums but the right names and lengths.
    auto files = filesOf("ridgerac", {"rr2_prgllb.4d", "rr2_prglmb.2d", "rr2_prgumb.8d", "rr2_prguub.6d"});
    Named named;
    for (const char* n : {"rr2_prgllb.4d", "rr2_prglmb.2d", "rr2_prgumb.8d", "rr2_prguub.6d"})
        named[n] = std::vector<uint8_t>(0x80000, 0x5A);
    EXPECT_EQ(Namco22ROMs::load("ridgerac", files, named)->regions.at("maincpu")[0x1FFFFC], 0x5A);
    named["rr2_prguub.6d"].pop_back();  // a wrong length does not count
    EXPECT_EQ(errorOf("ridgerac", files, named),
              "ridgerac.zip is missing Namco System 22 ROMs: rr2_prgllb.4d, rr2_prglmb.2d, rr2_prgumb.8d, rr2_prguub.6d.");
}

TEST(Namco22Sets, SuperSystem22KindsAndMissingEeprom) {
    const auto files = filesOf("timecrisa");
    const auto game = Namco22ROMs::load("timecrisa", files, {});
    const auto& rows = namco22BuiltInRows().at("timecrisa");
    const auto& vera2 = files.at(rows[1].crc);  // kind 5 at offset 0
    const auto& main = game->regions.at("maincpu");
    EXPECT_EQ(main[0], vera2[1]);
    EXPECT_EQ(main[1], vera2[0]);
    EXPECT_EQ(main[4], vera2[3]);
    const auto& wavea = files.at(0xD1123301);  // kind 1
    EXPECT_EQ(game->regions.at("c352")[0], wavea[1]);
    EXPECT_EQ(game->regions.at("c352")[1], wavea[0]);
    EXPECT_EQ(game->regions.at("sprite")[0x200000 - 1], 0xFF);  // fill

    // Rows supplied for a set without built-in rows; its eeprom file may be missing.
    Namco22Rows extra{{"cybrcomm", {{"mcu", "cy1data.6r", 0x10203040, 0x20000, 0, 0},
                                    {"eeprom", "cy1eeprm.9e", 0x55667788, 0x2000, 0, 0}}}};
    Files some{{0x10203040, member(0x10203040, 9)}};
    const auto cyber = Namco22ROMs::load("cybrcomm", some, {}, &extra);
    EXPECT_EQ(cyber->regions.at("eeprom"), std::vector<uint8_t>(0x2000, 0));
    EXPECT_FALSE(cyber->filled.at("eeprom"));
    EXPECT_TRUE(cyber->filled.at("mcu"));
}

// The way the core will call it: members unpacked from a zip archive, keyed by checksum
// and by name. The members carry other names, so they are found by checksum.
TEST(Namco22Sets, LoadsFromAZipArchive) {
    std::vector<vantile::testing::ZipMember> members;
    int i = 0;
    for (const auto& [crc, bytes] : filesOf("ridgerac")) members.push_back({"part" + std::to_string(i++) + ".bin", bytes});
    const auto zip = vantile::testing::buildZip(members).bytes;
    const auto named = ROMLoader::zipContents(zip);
    Files files;
    for (const auto& [name, bytes] : named) files[Checksums::crc32(bytes)] = bytes;
    EXPECT_EQ(Namco22ROMs::load("ridgeracc", files, named)->set.name, "ridgerac");
}

TEST(Namco22Sets, KindsNeverWritePastTheRegionEnd) {
    const std::vector<uint8_t> file = {1, 2, 3, 4, 5, 6};
    struct Case {
        int kind;
        size_t offset;
        std::vector<uint8_t> want;
    };
    const std::vector<Case> cases = {
        {0, 7, {0, 0, 0, 0, 0, 0, 0, 1, 2, 3}},
        {1, 7, {0, 0, 0, 0, 0, 0, 0, 2, 1, 0}},
        {3, 5, {0, 0, 0, 0, 0, 1, 0, 0, 0, 2}},
        {5, 1, {0, 2, 1, 0, 0, 4, 3, 0, 0, 0}},
        {5, 6, {0, 0, 0, 0, 0, 0, 2, 1, 0, 0}},
        {7, 8, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {1, 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> region(10, 0);
        Namco22ROMs::place(region, file, c.offset, c.kind);
        EXPECT_EQ(region, c.want) << "kind " << c.kind << " at " << c.offset;
    }
}

}  // namespace
}  // namespace vantile::namco22
