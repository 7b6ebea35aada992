// Rich presence scripts over a fake memory.
#include <gtest/gtest.h>

#include "Fixture.hpp"

using namespace vantile::ach;
using namespace vantile::ach::testing;

TEST(AchRichPresence, DisplaysLookupsAndMacros)
{
    const char* script =
        "// a script\n"
        "Lookup:Level\n"
        "1=One\n"
        "2=Two\n"
        "3-5=Many\n"
        "// inside a lookup\n"
        "*=Other\n"
        "\n"
        "Format:Score\n"
        "FormatType=VALUE\n"
        "Format:Time\n"
        "FormatType=SECS\n"
        "Display:\n"
        "?0xH1=1?In menu\n"
        "Level @Level(0xH10) score @Score(0xX20) @Time(0xH30) @Foo(0xH10) \\@home @Number(0xH10*2_0xH11)\r\n";
    RichPresence rp(script);
    ASSERT_EQ(rp.error, 0);
    Memory m;
    m.bytes[0x10] = 1;
    m.put32(0x20, 1234567);
    m.bytes[0x30] = 61;
    m.bytes[0x11] = 5;
    // Number gives 1 * 2 + 5 = 7. An unknown macro is printed with a notice instead of failing the
    // script, \@ gives a plain @, and the line end is not part of the text.
    EXPECT_EQ(rp.frame(m), "Level One score 1,234,567 1:01 [Unknown macro]Foo(0xH10) @home 7");
    // 3 and 5 are both ends of the range 3-5; 6 and 0 match no entry and fall to the * label.
    uint8_t expected[][2] = {{2, 'T'}, {3, 'M'}, {5, 'M'}, {6, 'O'}, {0, 'O'}};
    const char* labels[] = {"Two", "Many", "Many", "Other", "Other"};
    for (int i = 0; i < 5; ++i) {
        m.bytes[0x10] = expected[i][0];
        std::string text = rp.frame(m);
        // "Level " takes six characters. Only the label is compared, because the Number macro
        // later in the line also changes with byte 0x10.
        EXPECT_EQ(text.substr(6, strlen(labels[i])), labels[i]) << int(expected[i][0]);
    }
    m.bytes[1] = 1;
    EXPECT_EQ(rp.frame(m), "In menu");
}

TEST(AchRichPresence, SimpleAndErrors)
{
    {
        RichPresence rp("Display:\nHello");
        ASSERT_EQ(rp.error, 0);
        Memory m;
        EXPECT_EQ(rp.frame(m), "Hello");
    }
    // An overlap counts as a duplicate: 2 already lies inside 1-3. Errors in lookups, conditions
    // and macros all surface as the error of the whole script.
    struct Case {
        const char* script;
        int error;
    } cases[] = {
        {"", ACH_MISSING_DISPLAY_STRING},
        {"Lookup:A\n1=A\n", ACH_MISSING_DISPLAY_STRING},
        {"Display:\n", ACH_MISSING_DISPLAY_STRING},
        {"Lookup:A\n1-3=A\n2=B\n\nDisplay:\n@A(0xH1)", ACH_DUPLICATED_VALUE},
        {"Lookup:A\n12\n\nDisplay:\n@A(0xH1)", ACH_MISSING_VALUE},
        {"Lookup:A\n1;2=B\n\nDisplay:\n@A(0xH1)", ACH_INVALID_CONST_OPERAND},
        {"Display:\n?0xH1=1x?Text\nDefault", ACH_INVALID_OPERATOR},
        {"Display:\nValue @Number", ACH_MISSING_VALUE},
        {"Display:\nValue @Number(0xZ1)", ACH_INVALID_MEMORY_OPERAND},
    };
    for (const Case& c : cases) {
        RichPresence rp(c.script);
        EXPECT_EQ(rp.error, c.error) << c.script;
    }
}

TEST(AchRichPresence, LookupMergeAndUnclosedMacro)
{
    // Keys 1 and 2 are neighbours with the same label, so they become one item. The last macro has
    // no closing bracket and is kept as plain text.
    RichPresence rp("Lookup:A\n1=A\n2=A\n0x10=Hex\n\nDisplay:\n@A(0xH1)|@Number(0xH10");
    ASSERT_EQ(rp.error, 0);
    ach_richpresence_lookup_t* lookup = rp.rp->first_lookup;
    ASSERT_NE(lookup->root, nullptr);
    int items = 0;
    std::vector<ach_richpresence_lookup_item_t*> stack{lookup->root};
    // Counts the tree nodes with a stack of its own. The root must not be null, which the
    // assertion above ensures.
    while (!stack.empty()) {
        auto* n = stack.back();
        stack.pop_back();
        ++items;
        if (n->left)
            stack.push_back(n->left);
        if (n->right)
            stack.push_back(n->right);
    }
    EXPECT_EQ(items, 2);  // 1 and 2 merged
    Memory m;
    m.bytes[1] = 0x10;
    EXPECT_EQ(rp.frame(m), "Hex|@Number(0xH10");
}

TEST(AchRichPresence, CharactersAndVariables)
{
    RichPresence rp(
        "Display:\n@ASCIIChar(0xH1)@ASCIIChar(0xH2)@ASCIIChar(0xH3)@ASCIIChar(0xH4)-@UnicodeChar(0xH10)@UnicodeChar(0x 12)"
        "-@Number(P:0xH5=1_M:0xH6)/@Number(P:0xH5=1_M:0xH6)");
    ASSERT_EQ(rp.error, 0);
    EXPECT_EQ(ach_count_values(rp.rp->values), 1u);  // shared by both macros
    Memory m;
    m.bytes[1] = 0x41;
    m.bytes[2] = 0x42;
    // A zero character ends the ASCIIChar run, so the 0x43 in byte 4 is not shown, while the text
    // after the run is.
    m.bytes[3] = 0x00;
    m.bytes[4] = 0x43;
    m.bytes[0x10] = 0xE9;
    m.bytes[0x12] = 0x00;
    // Together with the zero byte below it this reads as 0xD800, half of a surrogate pair, which
    // is printed as the replacement character EF BF BD.
    m.bytes[0x13] = 0xD8;
    m.bytes[6] = 9;
    EXPECT_EQ(rp.frame(m), "AB-\xC3\xA9\xEF\xBF\xBD-9/9");
    m.bytes[5] = 1;  // paused: the variable keeps 9
    m.bytes[6] = 4;
    EXPECT_EQ(rp.frame(m), "AB-\xC3\xA9\xEF\xBF\xBD-9/9");
}

TEST(AchRichPresence, HitTargetDisplayAndTruncation)
{
    RichPresence rp("Display:\n?0xH1=1.3.?Three\nDefault text that is long");
    ASSERT_EQ(rp.error, 0);
    Memory m;
    m.bytes[1] = 1;
    // Hits build up one per frame: the first two leave the default, the third reaches the target.
    EXPECT_EQ(rp.frame(m), "Default text that is long");
    EXPECT_EQ(rp.frame(m), "Default text that is long");
    EXPECT_EQ(rp.frame(m), "Three");
    m.bytes[1] = 0;
    char small[8];
    int n = ach_get_richpresence_display_string(rp.rp, small, sizeof(small), Memory::peek, &m);
    EXPECT_STREQ(small, "Three");  // hits stay at 3
    // Clears the three hits. With byte 1 at 0 the condition fails again and the default line
    // returns.
    ach_reset_richpresence(rp.rp);
    n = ach_get_richpresence_display_string(rp.rp, small, sizeof(small), Memory::peek, &m);
    // The result is the full length of 25, although the buffer holds only seven characters and the
    // terminator.
    EXPECT_EQ(n, 25);
    EXPECT_STREQ(small, "Default");
}
