// Start plan choices from catalogues of every shape, and typed strokes.
#include "systems/bbcmicro/BBCStart.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vantile::bbc;

// One catalogue entry to be written by discWith. The directory is a raw byte, so a case can set
// its top bit (0xA4 is a locked '$'), and exec and length keep their low 18 bits.
struct PlanEntry {
    std::string name;
    uint8_t dir;
    int exec;
    int length;
};

// Builds a 102400-byte disc image whose first two 256-byte sectors form the catalogue: names in
// the first, addresses and lengths in the second, eight bytes an entry in both. A negative
// countByte means the count follows from the entries.
BBCDisc discWith(const std::vector<PlanEntry>& entries, int option, int countByte = -1) {
    std::vector<uint8_t> image(102400, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const PlanEntry& e = entries[i];
        for (size_t k = 0; k < 7; ++k) image[8 + 8 * i + k] = k < e.name.size() ? static_cast<uint8_t>(e.name[k]) : ' ';
        image[15 + 8 * i] = e.dir;
        image[0x10A + 8 * i] = static_cast<uint8_t>(e.exec);
        image[0x10B + 8 * i] = static_cast<uint8_t>(e.exec >> 8);
        image[0x10C + 8 * i] = static_cast<uint8_t>(e.length);
        image[0x10D + 8 * i] = static_cast<uint8_t>(e.length >> 8);
        // Bits 16 and 17 of both values share this byte. Exec 0xFF8023 puts 3 in the top two bits,
        // which with 0x8023 reads back as 0x38023.
        image[0x10E + 8 * i] = static_cast<uint8_t>(((e.exec >> 16) & 3) << 6 | ((e.length >> 16) & 3) << 4);
    }
    // The count is held times eight, so two entries give 16. A case may pass a value that is no
    // multiple of eight.
    image[0x105] = static_cast<uint8_t>(countByte >= 0 ? countByte : static_cast<int>(8 * entries.size()));
    image[0x106] = static_cast<uint8_t>(option << 4 | 1);
    // Low byte of the sector count; with the 1 in the byte before it makes 0x190, or 400 sectors
    // of 256 bytes.
    image[0x107] = 0x90;
    return *BBCDisc::make(image, false);
}

TEST(BBCStart, Choices) {
    struct Case {
        const char* what;
        std::vector<PlanEntry> entries;
        int option;
        std::string title;
        bool boots;
        std::string command;
        int countByte = -1;
    };
    const int basic = 0xFF8023, code = 0x1900;
    std::vector<Case> cases{
        {"boot option 3 wins over BASIC", {{"!BOOT", '$', code, 10}, {"GAME", '$', basic, 100}}, 3, "x", true, ""},
        {"option 0 boot: chain the program", {{"!BOOT", '$', code, 10}, {"GAME", '$', basic, 100}}, 0, "x", false,
         "CHAIN\"GAME\""},
        {"title words drop THE and OF", {{"DOOMED", '$', basic, 1}, {"TOWER", '$', basic, 1}}, 0, "The Tower of Doom",
         false, "CHAIN\"TOWER\""},
        {"longest matching name", {{"GOLD", '$', basic, 1}, {"RAIDER", 'B', basic, 1}}, 0, "Cave Raider Gold", false,
         "CHAIN\"B.RAIDER\""},
        {"smallest machine code file", {{"MAIN", '$', code, 0x3000}, {"LOADER", '$', code, 0x200}}, 0, "Other",
         false, "*RUN LOADER"},
        {"locked $ counts as $", {{"!BOOT", 0xA4, code, 1}}, 3, "x", true, ""},
        {"entry count byte 7: no files", {{"GAME", '$', basic, 1}}, 3, "x", false, "", 7},
        {"only a high-address file", {{"HIGH", '$', 0xFF9000, 1}}, 0, "x", false, ""},
        // é is a letter: the word is CAFÉ, not CAF.
        {"unicode title words", {{"CAF", '$', code, 0x100}, {"TINY", '$', code, 1}}, 0, "Café", false,
         "*RUN TINY"},
    };
    for (const Case& k : cases) {
        auto disc = discWith(k.entries, k.option, k.countByte);
        auto plan = BBCStart::plan(disc, k.title);
        EXPECT_EQ(plan.boots, k.boots) << k.what;
        // An absent command compares as the empty string, so "" in a case means that nothing is
        // typed.
        EXPECT_EQ(plan.command.value_or(""), k.command) << k.what;
        EXPECT_FALSE(plan.boots && plan.command) << k.what;
    }
}

TEST(BBCStart, Strokes) {
    auto strokes = BBCStart::keys("chain\"a\"\r");
    ASSERT_TRUE(strokes);
    // Five letters, two quotes, one more letter and RETURN make nine.
    ASSERT_EQ(strokes->size(), 9u);
    EXPECT_EQ((*strokes)[0], (BBCStart::Stroke{2, 5, false}));  // C
    EXPECT_EQ((*strokes)[5], (BBCStart::Stroke{1, 3, true}));   // " is SHIFT 2
    EXPECT_EQ((*strokes)[8], (BBCStart::Stroke{9, 4, false}));  // RETURN
    EXPECT_EQ(BBCStart::keys("*RUN X")->front(), (BBCStart::Stroke{8, 4, true}));
    // A character without a key refuses the whole text, while an empty text succeeds with no
    // strokes.
    EXPECT_FALSE(BBCStart::keys("RUN {"));
    EXPECT_TRUE(BBCStart::keys("")->empty());
}

}  // namespace
