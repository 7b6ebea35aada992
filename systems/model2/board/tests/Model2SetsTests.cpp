// The built-in set table: its counts, the rules its regions, fills and copies follow, and
// the worked daytona record.
#include "systems/model2/board/Model2Sets.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace vantile::model2;

namespace {

// The pointer leads into the set's own vector, so it holds only while that set is unchanged. A
// name the set lacks gives null. Returning the first match is enough because the counting test
// below checks that no set lists a name twice.
const Model2Region* region(const Model2Set& s, const std::string& name) {
    for (const auto& r : s.regions)
        if (r.name == name) return &r;
    return nullptr;
}

}  // namespace

// One walk over the table gathers the totals, so a set, region or copy added or lost shows up in a
// sum even where no test names it. parents counts the sets without a parent: 31 of 83, which
// leaves 52 clones.
TEST(Model2Sets, CountsOfSetsRegionsCopiesAndFamilies) {
    const auto& t = model2Sets();
    EXPECT_EQ(t.size(), 83u);
    size_t regions = 0, copies = 0, parents = 0, withCopies = 0, keyed = 0;
    std::map<std::string, int> perRegion;
    for (const auto& [name, s] : t) {
        EXPECT_EQ(name, s.name);
        regions += s.regions.size();
        copies += s.copies.size();
        // The bool adds 0 or 1, so this counts sets that have copies, while the line above counts
        // the copies themselves.
        withCopies += !s.copies.empty();
        parents += !s.parent;
        keyed += s.usesCryptChip;
        EXPECT_FALSE(s.cryptKey) << name << ": key values aren't on record";
        std::set<std::string> seen;
        for (const auto& r : s.regions) {
            EXPECT_TRUE(seen.insert(r.name).second) << name << " lists " << r.name << " twice";
            ++perRegion[r.name];
        }
    }
    EXPECT_EQ(regions, 774u);
    EXPECT_EQ(copies, 354u);
    EXPECT_EQ(withCopies, 37u);
    EXPECT_EQ(parents, 31u);
    EXPECT_EQ(keyed, 11u);
    // The maps are compared whole, so a region name missing from this list fails as surely as a
    // wrong count. The counts add up to the 774 above, and the five names at 83 are in every set,
    // since none repeats within a set.
    const std::map<std::string, int> expected = {
        {"maincpu", 83}, {"main_data", 83}, {"copro_data", 83}, {"polygons", 83}, {"textures", 83},
        {"copro_tgp_tables", 38}, {"audiocpu", 72}, {"samples", 72}, {"m1audio:sndcpu", 14}, {"m1audio:pcm1", 14},
        {"m1audio:pcm2", 14}, {"other_data", 38}, {"video_unk", 27}, {"cpu3", 12}, {"cpu4", 18}, {"drivecpu", 13},
        {"drive", 4}, {"eeprom", 3}, {"iocpu", 2}, {"dsbz80:mpegcpu", 4}, {"dsbz80:mpeg", 4}, {"dsb2:mpegcpu", 4},
        {"dsb2:mpeg", 4}, {"prot_data", 1}, {"pic", 1}};
    EXPECT_EQ(perRegion, expected);
}

TEST(Model2Sets, SizesFillsAndCopiesKeepToTheirRules) {
    int polygonsFF = 0, texturesFF = 0, coproFF = 0;
    // Both start beyond reach, so the first set replaces them. The strict comparisons below then
    // leave the first set met in place on a tie.
    double smallest = 1e30, largest = 0;
    std::string smallestName, largestName;
    for (const auto& [name, s] : model2Sets()) {
        double total = 0;
        for (const auto& r : s.regions) {
            total += double(r.size);
            if (r.fill == 0xFF) {
                polygonsFF += r.name == "polygons";
                texturesFF += r.name == "textures";
                coproFF += r.name == "copro_data";
                if (r.name == "prot_data") {
                    EXPECT_EQ(name, "daytonagtx");
                }
            } else {
                // 0xFF and 0x00 are the two fills allowed; a third value in any record fails here.
                EXPECT_EQ(r.fill, 0x00);
            }
        }
        if (total < smallest) {
            smallest = total;
            smallestName = name;
        }
        if (total > largest) {
            largest = total;
            largestName = name;
        }
        // Used without a null check: main_data, polygons and textures are among the regions every
        // set has. The two sizes accepted next are 32 MiB and 36 MiB.
        const auto* md = region(s, "main_data");
        EXPECT_TRUE(md->size == 0x2000000 || md->size == 0x2400000) << name;
        EXPECT_GE(region(s, "polygons")->size, 0x400000);
        EXPECT_LE(region(s, "polygons")->size, 0x2000000);
        EXPECT_GE(region(s, "textures")->size, 0x400000);
        EXPECT_LE(region(s, "textures")->size, 0x1000000);
        // Every copy lies wholly inside its region, source and destination alike.
        for (const auto& c : s.copies) {
            // With region and source equal, the single lookup below bounds both ends of the copy.
            EXPECT_EQ(c.region, c.source);
            const auto* r = region(s, c.region);
            ASSERT_TRUE(r) << name;
            EXPECT_LE(c.from + c.size, r->size) << name;
            // The end is exclusive, so equality passes: 0x100000 bytes copied to 0xF00000 end at
            // 0x1000000, which just fits a region of that size.
            EXPECT_LE(c.to + c.size, r->size) << name << " " << c.region << " to " << std::hex << c.to;
        }
        // rfind with position 0 matches only at the start, so this is a prefix test. The letter O
        // after the 2 takes in Model2ODriver and Model2OGtxDriver but not Model2ADriver.
        EXPECT_EQ(s.board.rfind("Model2O", 0) == 0, isFirstGenerationBoard(s.board));
    }
    EXPECT_EQ(polygonsFF, 10);
    EXPECT_EQ(texturesFF, 9);
    EXPECT_EQ(coproFF, 2);
    EXPECT_EQ(smallestName, "zerogun");
    // 58.5 MiB is 61,341,696 bytes, a whole number that a double holds exactly.
    EXPECT_DOUBLE_EQ(smallest, 58.5 * 0x100000);
    EXPECT_NEAR(largest / 0x100000, 114, 0.5) << largestName;
}

TEST(Model2Sets, ParentsAreParentSetsAndLookupsAreExact) {
    const auto& t = model2Sets();
    for (const auto& [name, s] : t) {
        if (!s.parent) continue;
        auto p = t.find(*s.parent);
        ASSERT_NE(p, t.end()) << name;
        // Parents go one level deep. makeModel2Core opens the archive of a set's parent and looks
        // no further, so files held by a grandparent would not be found.
        EXPECT_FALSE(p->second.parent) << name << "'s parent is a clone";
    }
    // The table does no folding or trimming of its own. Callers must pass a lower-case name
    // without extension, as setName in Model2Core.cpp makes it.
    EXPECT_EQ(t.count("Daytona"), 0u);
    EXPECT_EQ(t.count("daytona.zip"), 0u);
    EXPECT_EQ(t.at("doaa").parent, "doa");
    EXPECT_EQ(t.at("doaa").board, "Model2ADriver");
    EXPECT_EQ(t.at("doa").board, "Model2BDriver");
    EXPECT_EQ(t.at("overrevb").parent, "overrev");
    EXPECT_EQ(t.at("dynamcopc").parent, "dynamcop");
    EXPECT_EQ(t.at("hotdp").title, "The House of the Dead (prototype)");
    EXPECT_EQ(t.at("doaa").title, "Dead or Alive (Model 2A, Revision A)");
    EXPECT_EQ(t.at("daytonam").config, "daytona_maxx");
    EXPECT_EQ(t.at("daytonat").year, "1994?");
    EXPECT_EQ(t.at("daytonagtx").maker.rfind("hack (", 0), 0u);
    EXPECT_TRUE(t.at("pltkidsa").usesCryptChip);
    EXPECT_FALSE(t.at("vf2").usesCryptChip);
    EXPECT_EQ(t.at("sgt24h").initName, "init_sgt24h");
    EXPECT_TRUE(isFirstGenerationBoard("Model2OGtxDriver"));
    EXPECT_FALSE(isFirstGenerationBoard("Model2ADriver"));
}

TEST(Model2Sets, DaytonaIsTheWorkedRecordAndOnlyItHasFiles) {
    const auto& t = model2Sets();
    const Model2Set& d = t.at("daytona");
    EXPECT_EQ(d.title, "Daytona USA (Revision A)");
    EXPECT_FALSE(d.parent);
    EXPECT_EQ(d.board, "Model2ODriver");
    EXPECT_EQ(d.regions.size(), 12u);
    EXPECT_EQ(d.roms.size(), 36u);
    EXPECT_EQ(d.copies.size(), 7u);
    const std::vector<std::string> order = {"maincpu", "main_data", "copro_data", "polygons", "textures", "cpu3",
                                            "m1audio:sndcpu", "m1audio:pcm1", "m1audio:pcm2", "copro_tgp_tables",
                                            "other_data", "drivecpu"};
    // Regions are compared by position, so reordering the record fails even with the same twelve
    // names.
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(d.regions[i].name, order[i]);
        EXPECT_EQ(d.regions[i].fill, 0x00);
    }
    EXPECT_EQ(region(d, "polygons")->size, 0x1000000);
    EXPECT_EQ(region(d, "textures")->size, 0x1000000);
    EXPECT_EQ(d.roms.front(), (Model2ROM{"maincpu", "epr-16722a.12", std::nullopt, 0x20000, 0x0, 2}));
    EXPECT_EQ(d.roms[7], (Model2ROM{"main_data", "epr-16725a.7", std::nullopt, 0x80000, 0x800002, 2}));
    EXPECT_EQ(d.roms.back(), (Model2ROM{"drivecpu", "epr-16488a.ic12", std::nullopt, 0x10000, 0x0, 0}));
    EXPECT_EQ(d.copies.front(), (Model2Copy{"main_data", "main_data", 0x800000, 0x900000, 0x100000}));
    EXPECT_EQ(d.copies.back().to, 0xF00000);
    std::set<std::string> names;
    for (const auto& r : d.roms) EXPECT_TRUE(names.insert(r.name).second) << r.name;

    const Model2Set& se = t.at("daytonase");
    // Whole vectors are compared, so a change to daytona's regions or copies must be made to
    // daytonase as well.
    EXPECT_EQ(se.regions, d.regions);
    EXPECT_EQ(se.copies, d.copies);
    EXPECT_EQ(t.at("daytona93").copies.size(), 6u);
    EXPECT_EQ(t.at("daytona93").copies.front().from, 0x900000);

    // Comparing the two bools checks both directions: daytona has a ROM list and no other set
    // does. Giving another set its list means changing this line.
    for (const auto& [name, s] : t) EXPECT_EQ(hasROMList(s), name == "daytona") << name;
    EXPECT_EQ(noROMListMessage("vf2"), "vf2 is a Model 2 game whose ROM list Vantile doesn't have yet.");
}
