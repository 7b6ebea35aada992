#include "emukit/Text.hpp"

#include <gtest/gtest.h>

using namespace vantile;

TEST(Text, LinesEndAtEveryLineBreakAndSkipEmptyOnes) {
    std::string t = "a\nb\r\nc\vd\fe\xC2\x85" "f\xE2\x80\xA8g\xE2\x80\xA9h\n\n";
    EXPECT_EQ(text::lines(t), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
    EXPECT_TRUE(text::lines("").empty());
    EXPECT_EQ(text::lines("\xC2"), std::vector<std::string>{"\xC2"});  // a cut sequence is text
}

TEST(Text, TrimmedAndDecimal) {
    EXPECT_EQ(text::trimmed(" \t x y \t"), "x y");
    EXPECT_EQ(text::trimmed(" \t "), "");
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    for (Case c : {Case{"42", 42}, Case{"+7", 7}, Case{"-3", -3}, Case{"", std::nullopt}, Case{"+", std::nullopt},
                   Case{"12a", std::nullopt}, Case{" 1", std::nullopt}, Case{"99999999999999999999", std::nullopt}})
        EXPECT_EQ(text::decimal(c.text), c.value) << c.text;
}
