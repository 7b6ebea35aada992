// Choosing and assembling a set from the files of its archives, over tables the tests
// inject: candidates, the checksum pass, the name pass, optional regions, placement of
// every kind at the region's end, copies and the errors with their sentences.
#include "systems/model2/board/Model2ROMs.hpp"

#include <gtest/gtest.h>

#include <numeric>

using namespace vantile::model2;

namespace {

// Test bytes that depend on their position: neighbours differ by 7, or 8 across a page, so a
// swapped or shifted byte shows. Since 256 * 7 is 0 in eight bits, the page number is added to
// keep pages apart: with seed 3, byte 0 is 3 and byte 256 is 4.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

// The daytona family with checksums given to every file of daytona (and daytonase's own
// four program files), so archives of a few bytes per file make them up.
struct Daytona {
    // Holds the whole daytona family, so the candidate search has relatives to fall back on.
    Model2SetTable table;
    Model2FilesByCRC files;  // exactly daytona's files
    // The invented checksum of daytona's row i. Tests drop a file by its row index through this,
    // so the order of the rows matters.
    static uint32_t crcOf(size_t i) { return 0xD0000000u + static_cast<uint32_t>(i); }

    Daytona() {
        std::vector<Model2Set> sets;
        // rfind with start 0 can match only at the front, which makes it a prefix test.
        for (const auto& [name, s] : model2Sets())
            if (name.rfind("daytona", 0) == 0) sets.push_back(s);
        // The rows come from the built-in table for both sets, so daytona and daytonase share all
        // files but rows 0, 1, 6 and 7. The other relatives keep the rows they already had.
        for (auto& s : sets) {
            if (s.name != "daytona" && s.name != "daytonase") continue;
            s.roms = model2Sets().at("daytona").roms;
            for (size_t i = 0; i < s.roms.size(); ++i) s.roms[i].crc = crcOf(i);
            if (s.name == "daytonase") {
                // Its own program files in place of daytona's four.
                for (size_t i : {0, 1, 6, 7}) {
                    // Both the name and the checksum change, so neither pass can take daytona's
                    // program file for daytonase's.
                    s.roms[i].name += "se";
                    s.roms[i].crc = 0xE0000000u + static_cast<uint32_t>(i);
                }
            }
        }
        table = makeModel2SetTable(sets);
        // Sixteen bytes are far fewer than the rows list (0x20000 for epr-16722a.12), which works
        // because a checksum match doesn't look at the length. The seed is the row index, so the
        // first byte of file 23 is 23.
        for (size_t i = 0; i < table.at("daytona").roms.size(); ++i) files[crcOf(i)] = pattern(16, static_cast<uint8_t>(i));
    }
    const Model2Set& set(const std::string& n) const { return table.at(n); }
};

// Turns a refusal into its sentence, so a test can compare text. A load that succeeds gives
// "loaded", which matches no error sentence, and leaves kind as the caller set it.
std::string loadError(const std::string& zip, const Model2FilesByCRC& files, const Model2FilesByName& named,
                      const Model2SetTable& table, Model2Error::Kind* kind = nullptr) {
    try {
        Model2ROMs::load(zip, files, named, table);
    } catch (const Model2Error& e) {
        if (kind) *kind = e.kind();
        return e.description();
    }
    return "loaded";
}

}  // namespace

// The requested set leads even where it sorts later, as daytonase before daytona; the rest follow
// in name order. Names are case sensitive, so "Daytona" finds nothing.
TEST(Model2ROMs, CandidatesAreTheSetThenItsFamilyByName) {
    auto names = [](const std::string& n) {
        std::vector<std::string> out;
        for (const auto* s : Model2ROMs::candidates(n)) out.push_back(s->name);
        return out;
    };
    EXPECT_EQ(names("daytonase"), (std::vector<std::string>{"daytonase", "daytona", "daytona93", "daytonagtx", "daytonam",
                                                            "daytonas", "daytonat", "daytonata"}));
    EXPECT_EQ(names("doa"), (std::vector<std::string>{"doa", "doaa", "doaab", "doaae", "doab"}));
    EXPECT_EQ(names("vcop"), (std::vector<std::string>{"vcop", "vcopa"}));
    EXPECT_EQ(names("desert"), (std::vector<std::string>{"desert"}));
    EXPECT_TRUE(names("Daytona").empty());
}

TEST(Model2ROMs, DaytonaFilesMakeDaytonaByChecksum) {
    Daytona d;
    auto roms = Model2ROMs::load("daytona", d.files, {}, d.table);
    EXPECT_EQ(roms.set.name, "daytona");
    EXPECT_FALSE(roms.ioFirmware);
    EXPECT_EQ(roms.regions.size(), 12u);
    const auto& main = roms.regions.at("maincpu");
    // With the patterns of files 0 and 1 (0, 7, 14, 21 and 1, 8, 15, 22) the region starts 0, 7,
    // 1, 8, 14, 21, 15, 22.
    ASSERT_EQ(main.size(), 0x200000u);
    // Two 16-bit ROMs side by side make 32-bit words: the first gives the low half.
    EXPECT_EQ(std::vector<uint8_t>(main.begin(), main.begin() + 8),
              (std::vector<uint8_t>{d.files[Daytona::crcOf(0)][0], d.files[Daytona::crcOf(0)][1], d.files[Daytona::crcOf(1)][0],
                                    d.files[Daytona::crcOf(1)][1], d.files[Daytona::crcOf(0)][2], d.files[Daytona::crcOf(0)][3],
                                    d.files[Daytona::crcOf(1)][2], d.files[Daytona::crcOf(1)][3]}));
    // The program block at 0x800000 repeated into the seven slots above it.
    const auto& data = roms.regions.at("main_data");
    for (int64_t slot = 0x900000; slot <= 0xF00000; slot += 0x100000)
        EXPECT_TRUE(std::equal(data.begin() + 0x800000, data.begin() + 0x800020, data.begin() + slot)) << std::hex << slot;
    // The loop above would also pass if source and slots held nothing but fill, so this ties the
    // block to file 6, whose first byte is 6.
    EXPECT_EQ(data[0x800000], d.files[Daytona::crcOf(6)][0]);
    EXPECT_EQ(roms.regions.at("m1audio:sndcpu")[1], d.files[Daytona::crcOf(23)][0]);  // kind 1 swaps
}

// daytonase lacks its four program files here while daytona is complete, so the loaded set can
// differ from the one asked for. Callers have to read roms.set and not assume the requested name.
TEST(Model2ROMs, DaytonaseArchiveWithDaytonaProgramsRunsDaytona) {
    Daytona d;
    auto roms = Model2ROMs::load("daytonase", d.files, {}, d.table);
    EXPECT_EQ(roms.set.name, "daytona");
    EXPECT_EQ(roms.set.title, "Daytona USA (Revision A)");
}

TEST(Model2ROMs, OptionalRegionsMayBeMissingAndKeepTheirFill) {
    Daytona d;
    const auto& rows = d.set("daytona").roms;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].region == "cpu3" || rows[i].region == "drivecpu") d.files.erase(Daytona::crcOf(i));
    // Loading succeeds without these files, and the regions are still created: at() below would
    // throw if they had been left out.
    auto roms = Model2ROMs::load("daytona", d.files, {}, d.table);
    EXPECT_EQ(roms.set.name, "daytona");
    for (const char* r : {"cpu3", "drivecpu"}) {
        const auto& bytes = roms.regions.at(r);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << r;
    }
}

TEST(Model2ROMs, NamePassUsesAFileOfTheListedLengthAfterEveryChecksumPassFailed) {
    Daytona d;
    d.files.erase(Daytona::crcOf(0));
    Model2FilesByName named = {{"epr-16722a.12", pattern(0x20000, 0x55)}};
    // The diagnostics are shared by all loads, so the flag is switched off again below, or later
    // tests would print too.
    Model2ROMs::diagnostics().log = true;
    testing::internal::CaptureStdout();
    auto roms = Model2ROMs::load("daytona", d.files, named, d.table);
    const std::string out = testing::internal::GetCapturedStdout();
    Model2ROMs::diagnostics().log = false;
    EXPECT_EQ(roms.set.name, "daytona");
    // Row 0 supplies the low half of each 32-bit word, so its third byte lands at 4, after two
    // bytes of its partner.
    EXPECT_EQ(roms.regions.at("maincpu")[4], named.at("epr-16722a.12")[2]);
    // The exact match also proves that the files found by checksum in the same load print nothing.
    EXPECT_EQ(out, "SM2: epr-16722a.12 has a checksum that is not the listed D0000000; used as it is\n");

    // The same name with another length counts as absent.
    named["epr-16722a.12"].pop_back();
    EXPECT_EQ(loadError("daytona", d.files, named, d.table), "daytona.zip is missing ROMs: epr-16722a.12.");
}

// epr-16722a.12 could be had by name, but mpr-16491.32 is absent from both maps, so the name pass
// fails as well. The sentence then lists both files, as the checksum pass saw them.
TEST(Model2ROMs, TheErrorListComesFromTheChecksumPass) {
    Daytona d;
    const auto& rows = d.set("daytona").roms;
    Model2FilesByName named = {{"epr-16722a.12", pattern(0x20000, 1)}};
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == "epr-16722a.12" || rows[i].name == "mpr-16491.32") d.files.erase(Daytona::crcOf(i));
    Model2Error::Kind kind{};
    EXPECT_EQ(loadError("daytona", d.files, named, d.table, &kind), "daytona.zip is missing ROMs: epr-16722a.12, mpr-16491.32.");
    EXPECT_EQ(kind, Model2Error::Kind::incomplete);
    // Loaded again because loadError hands back just the text and the kind, while the set name and
    // regions are on the exception. The regions come sorted, not in row order.
    try {
        Model2ROMs::load("daytona", d.files, named, d.table);
    } catch (const Model2Error& e) {
        EXPECT_EQ(e.setName(), "daytona");
        EXPECT_EQ(e.regions(), (std::vector<std::string>{"m1audio:pcm1", "maincpu"}));
    }
}

TEST(Model2ROMs, BestCandidateIsTheFewestMissingAndTheEarliestOfEquals) {
    // vf2's family with one file per required region in each set: with nothing supplied
    // all four miss as many, so vf2 stays best.
    std::vector<Model2Set> sets;
    for (const char* n : {"vf2", "vf2a", "vf2b", "vf2o"}) {
        Model2Set s = model2Sets().at(n);
        // Restarts for each set, so the four sets share checksums and differ in their file names.
        uint32_t crc = 0x100;
        for (const auto& r : s.regions) s.roms.push_back({r.name, std::string(n) + "-" + r.name, crc++, 4, 0, 2});
        sets.push_back(s);
    }
    auto table = makeModel2SetTable(sets);
    Model2Error::Kind kind{};
    EXPECT_EQ(loadError("vf2o", {}, {}, table, &kind).substr(0, 9), "vf2o.zip ");  // the requested set comes first
    // Ten files are missing: the sentence names the first eight in sorted order and counts the
    // rest.
    EXPECT_EQ(loadError("vf2", {}, {}, table),
              "vf2.zip is missing ROMs: vf2-audiocpu, vf2-copro_data, vf2-copro_tgp_tables, vf2-main_data, "
              "vf2-maincpu, vf2-other_data, vf2-polygons, vf2-samples and 2 more.");

    // Fewer rows make a later candidate best; with an empty checksum map the name pass
    // can still complete a set.
    sets[2].roms.resize(3);  // vf2b
    table = makeModel2SetTable(sets);
    // vf2b now misses three files against ten for vf2, so the sentence names vf2b although vf2 was
    // asked for.
    EXPECT_EQ(loadError("vf2", {}, {}, table), "vf2b.zip is missing ROMs: vf2b-copro_data, vf2b-main_data, vf2b-maincpu.");
    Model2FilesByName named;
    // sets[3] is vf2o, the last candidate. The name pass goes through the whole family, not just
    // the best set of the checksum pass. Four bytes is the length its rows list.
    for (const auto& r : sets[3].roms) named[r.name] = pattern(4, 9);
    EXPECT_EQ(Model2ROMs::load("vf2", {}, named, table).set.name, "vf2o");
}

TEST(Model2ROMs, UnknownAndUnlistedSetsAreRefusedWithTheirSentences) {
    Model2Error::Kind kind{};
    EXPECT_EQ(loadError("Daytona.zip", {}, {}, model2Sets(), &kind), "Daytona.zip is not a Model 2 game Vantile knows.");
    EXPECT_EQ(kind, Model2Error::Kind::unknownSet);
    EXPECT_EQ(loadError("vf2", {}, {}, model2Sets(), &kind), "vf2 is a Model 2 game whose ROM list Vantile doesn't have yet.");
    EXPECT_EQ(kind, Model2Error::Kind::noROMList);
    // The requested set needs a list of its own: daytona93 is refused even though its relative
    // daytona has one.
    EXPECT_EQ(loadError("daytona93", {}, {}, model2Sets(), &kind),
              "daytona93 is a Model 2 game whose ROM list Vantile doesn't have yet.");
    // Relatives without a list never count as complete: daytona is the only candidate.
    EXPECT_EQ(loadError("daytona", {}, {}, model2Sets(), &kind),
              "daytona.zip is missing ROMs: epr-16720.7, epr-16721.8, epr-16722a.12, epr-16723a.13, epr-16724a.6, "
              "epr-16725a.7, mpr-16491.32, mpr-16492.33 and 26 more.");
    EXPECT_EQ(kind, Model2Error::Kind::incomplete);
}

TEST(Model2ROMs, BuiltInDaytonaAssemblesFromFilesFoundByNameAndLength) {
    Model2FilesByName named;
    // The checksum map below is empty, so each file must be found by name at its listed length.
    // The seed is the low byte of the row's offset, which tells the two halves of a word pair
    // apart. cpu3 is left out because it's optional.
    for (const auto& r : model2Sets().at("daytona").roms)
        if (r.region != "cpu3") named[r.name] = pattern(static_cast<size_t>(r.size), static_cast<uint8_t>(r.offset));
    auto roms = Model2ROMs::load("daytona", {}, named);
    EXPECT_EQ(roms.set.name, "daytona");
    EXPECT_EQ(roms.regions.at("maincpu")[2], named.at("epr-16723a.13")[0]);
    EXPECT_EQ(roms.regions.at("main_data")[0xF00000], named.at("epr-16724a.6")[0]);
    EXPECT_EQ(roms.regions.at("cpu3")[0], 0x00);
}

TEST(Model2ROMs, RegionsDeclaredTwiceAndROMsOfUndeclaredRegions) {
    Model2Set s;
    s.name = "synth";
    // The later declaration of "a" replaces the earlier one in both size and fill: four bytes of
    // 0x22, not eight of 0x11. A region of size 0 still gets an entry.
    s.regions = {{"a", 8, 0x11}, {"b", 0, 0}, {"a", 4, 0x22}};
    s.roms = {{"a", "a.bin", 1u, 2, 0, 0}, {"nowhere", "n.bin", 2u, 2, 0, 0}};
    auto table = makeModel2SetTable(std::vector<Model2Set>{s});
    // The undeclared region's ROM is still required when choosing...
    EXPECT_EQ(loadError("synth", {{1u, {9, 9}}}, {}, table), "synth.zip is missing ROMs: n.bin.");
    // ...and ignored when building.
    auto roms = Model2ROMs::load("synth", {{1u, {9, 9}}, {2u, {7, 7}}}, {}, table);
    EXPECT_EQ(roms.regions.at("a"), (std::vector<uint8_t>{9, 9, 0x22, 0x22}));
    EXPECT_TRUE(roms.regions.at("b").empty());
    EXPECT_EQ(roms.regions.size(), 2u);
}

TEST(Model2ROMs, PlacementKindsAndTheRegionsEnd) {
    const std::vector<uint8_t> f = {1, 2, 3, 4, 5};  // odd length: kinds 1, 2, 5 drop the 5
    struct Case {
        // 0 places bytes in a row, 1 swaps the bytes of each 16-bit word, 2 puts one word in every
        // four bytes, 3 one byte in every four, 4 one byte in every two, and 5 is 2 with the words
        // swapped.
        int kind;
        // May be negative. The part before the region's start is dropped and the rest keeps its
        // position: at -2, kind 0 begins with the file's third byte.
        int64_t offset;
        size_t region;
        std::vector<uint8_t> expected;
    };
    // Marks bytes that must stay untouched; it isn't among the file's values, so a stray write
    // shows. Word kinds drop a word whole if half of it would pass the end: kind 2 at 3 in eight
    // bytes leaves byte 7 alone.
    const uint8_t x = 0xEE;
    const Case cases[] = {
        {0, 1, 8, {x, 1, 2, 3, 4, 5, x, x}},
        {0, 5, 8, {x, x, x, x, x, 1, 2, 3}},
        {1, 0, 8, {2, 1, 4, 3, x, x, x, x}},
        {1, 5, 8, {x, x, x, x, x, 2, 1, x}},  // the second word would pass the end
        {2, 0, 12, {1, 2, x, x, 3, 4, x, x, x, x, x, x}},
        {2, 2, 8, {x, x, 1, 2, x, x, 3, 4}},
        {2, 3, 8, {x, x, x, 1, 2, x, x, x}},
        {3, 1, 12, {x, 1, x, x, x, 2, x, x, x, 3, x, x}},
        {3, 0, 8, {1, x, x, x, 2, x, x, x}},
        {4, 0, 8, {1, x, 2, x, 3, x, 4, x}},
        {4, 1, 8, {x, 1, x, 2, x, 3, x, 4}},
        {5, 0, 8, {2, 1, x, x, 4, 3, x, x}},
        {5, 6, 8, {x, x, x, x, x, x, 2, 1}},
        {9, 0, 6, {1, 2, 3, 4, 5, x}},  // any other kind places plainly
        {0, 8, 8, {x, x, x, x, x, x, x, x}},
        {0, -2, 4, {3, 4, 5, x}},      // nothing lands before the start
        {2, -2, 4, {x, x, 3, 4}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> r(c.region, x);
        Model2ROMs::place(r, f, 5, c.offset, c.kind);
        EXPECT_EQ(r, c.expected) << "kind " << c.kind << " at " << c.offset;
    }
    // The row's size limits what is taken from a longer file.
    std::vector<uint8_t> r(6, x);
    Model2ROMs::place(r, f, 2, 0, 0);
    EXPECT_EQ(r, (std::vector<uint8_t>{1, 2, x, x, x, x}));
    // A negative size takes nothing, and offsets at the limits of int64_t must not wrap into the
    // region: adding kind 3's step of four to INT64_MAX would overflow. The region stays as the
    // call before left it.
    Model2ROMs::place(r, f, -1, 0, 2);
    Model2ROMs::place(r, f, 5, INT64_MIN, 0);
    Model2ROMs::place(r, f, 5, INT64_MAX, 3);
    EXPECT_EQ(r, (std::vector<uint8_t>{1, 2, x, x, x, x}));
}

TEST(Model2ROMs, KindTwoAtOffsetTwoFillsTheUpperHalfOfEachWord) {
    std::vector<uint8_t> r(0x200000, 0xA5);
    const auto f = pattern(0x20000, 3);
    Model2ROMs::place(r, f, 0x20000, 2, kindWordPairs);
    for (size_t i = 0; i < r.size(); ++i) {
        // 0x20000 file bytes are 0x10000 words, one in every four bytes, so they span 0x40000. At
        // i = 7 the word index is 1 and the byte comes from f[3].
        const bool placed = i < 0x40000 && (i & 2);
        const uint8_t want = placed ? f[(i >> 2) * 2 + (i & 1)] : 0xA5;
        // FAIL returns from the test, so a wrong placement reports its first offset and not up to
        // two million of them.
        if (r[i] != want) FAIL() << std::hex << i;
    }
}

TEST(Model2ROMs, CopiesClipReadTheSourceAsItStoodAndSeeEarlierCopies) {
    std::map<std::string, std::vector<uint8_t>> regions;
    // Copies write in place, so each case needs fresh regions. Each byte of "m" holds its own
    // index, which makes a result show where its bytes came from.
    auto reset = [&] {
        regions["m"] = std::vector<uint8_t>(10);
        std::iota(regions["m"].begin(), regions["m"].end(), uint8_t(0));
        regions["t"] = std::vector<uint8_t>(4, 0xFF);
    };
    struct Case {
        // Destination region, source region, source offset, destination offset, length. Clipping
        // at either side shortens both: from 1 to 8 for 5 finds three bytes in "t" but room for
        // two in "m". In the overlapping case, a plain forward byte loop would repeat 0, 1 instead
        // of moving 0 to 5.
        Model2Copy copy;
        std::vector<uint8_t> m;
    };
    const Case cases[] = {
        {{"m", "m", 0, 6, 8}, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3}},      // destination passes the end
        {{"m", "m", 0, 2, 6}, {0, 1, 0, 1, 2, 3, 4, 5, 8, 9}},      // overlapping: a move
        {{"m", "m", 8, 0, 4}, {8, 9, 2, 3, 4, 5, 6, 7, 8, 9}},      // source passes the end
        {{"m", "m", -2, 0, 4}, {0, 1, 0, 1, 4, 5, 6, 7, 8, 9}},     // source before the start
        {{"m", "x", 0, 0, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},      // no such source
        {{"m", "m", INT64_MIN, INT64_MAX, INT64_MAX}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{"m", "t", 1, 8, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 0xFF, 0xFF}},  // between regions
    };
    for (const auto& c : cases) {
        reset();
        Model2ROMs::copy(regions, c.copy);
        EXPECT_EQ(regions["m"], c.m) << c.copy.from << " to " << c.copy.to;
    }
    // Each copy sees the ones before it.
    reset();
    Model2ROMs::copy(regions, {"m", "m", 0, 2, 2});
    // Bytes 2 and 3 already hold 0 and 1 from the copy before, so 4 and 5 become 0 and 1, not 2
    // and 3. The order of a set's copies therefore matters.
    Model2ROMs::copy(regions, {"m", "m", 2, 4, 2});
    EXPECT_EQ(regions["m"], (std::vector<uint8_t>{0, 1, 0, 1, 0, 1, 6, 7, 8, 9}));
}
