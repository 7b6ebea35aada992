/*
 * Checks which rows an empty library shows while a scan runs and after it, by kind and by wording.
 */
#include "app/screens/EmptyLibrary.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

using Kind = EmptyLibrary::Kind;

std::vector<Kind> kinds(const std::vector<EmptyLibrary::Row>& rows) {
    std::vector<Kind> out;
    for (const auto& row : rows) out.push_back(row.kind);
    return out;
}

TEST(EmptyLibrary, RowsByScanState) {
    auto looking = EmptyLibrary::rows(true, "", "/home/ann/Documents/Vantile");
    EXPECT_EQ(kinds(looking), std::vector<Kind>{Kind::title});
    EXPECT_EQ(looking[0].text, "Looking for games\u2026");
    auto status = EmptyLibrary::rows(true, "Looking for games", "/x");
    // Asserted, since the next line reads the second row. An empty status, as above, adds no row
    // at all.
    ASSERT_EQ(kinds(status), (std::vector<Kind>{Kind::title, Kind::status}));
    EXPECT_EQ(status[1].colour, shell::Palette::Role::secondary);

    // The status text is passed on purpose with the scan off: the exact list of kinds below has no
    // place for it.
    auto empty = EmptyLibrary::rows(false, "ignored", "/home/ann/Documents/Vantile");
    EXPECT_EQ(kinds(empty), (std::vector<Kind>{Kind::title, Kind::heading, Kind::instruction, Kind::instruction,
                                               Kind::note, Kind::buttons, Kind::settingsLink}));
    EXPECT_EQ(empty[0].text, "No games found yet");
    std::string all;
    for (const auto& row : empty) {
        all += row.text + "\n";
        // Searching backwards from position 0 tests for a prefix; a row with an empty bold run
        // passes as well.
        EXPECT_EQ(row.text.rfind(row.bold, 0), 0u) << row.text;  // the bold run leads its text
    }
    EXPECT_NE(all.find("/home/ann/Documents/Vantile"), std::string::npos);
    EXPECT_NE(all.find("Look Again"), std::string::npos);
    // The instructions must not mention other devices or show raw markup asterisks.
    for (const char* word : {"cable", "Finder", "iPad", "iPhone", "Mac", "**"})
        EXPECT_EQ(all.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace vantile::screens
