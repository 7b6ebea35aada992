// Values in both forms, leaderboards and every value format.
#include <gtest/gtest.h>

#include "Fixture.hpp"

using namespace vantile::ach;
using namespace vantile::ach::testing;

TEST(AchValue, TermAndCondsetForms)
{
    // The setup lambdas capture nothing, which is what lets them convert to plain function
    // pointers. Some results to trace: 11 * 0.5 is 5.5 and is cut to 5; a $ keeps the larger side,
    // so 4 and 9 give 9; dividing by zero gives 0; the float 1.5 times 2 gives 3.
    struct Case {
        const char* text;
        void (*setup)(Memory&);
        int32_t expected;
    } cases[] = {
        {"0xH1234*2_0xH1235", [](Memory& m) { m.bytes[0x1234] = 10; m.bytes[0x1235] = 3; }, 23},
        {"0xH1234*-1", [](Memory& m) { m.bytes[0x1234] = 10; }, -10},
        {"0xH1234*0.5", [](Memory& m) { m.bytes[0x1234] = 11; }, 5},
        {"0xH1*1$0xH2*1", [](Memory& m) { m.bytes[1] = 4; m.bytes[2] = 9; }, 9},
        {"0xH1*1$0xH2*1", [](Memory& m) { m.bytes[1] = 12; m.bytes[2] = 9; }, 12},
        {"0xH1", [](Memory& m) { m.bytes[1] = 200; }, 200},
        {"0xH1_v100", [](Memory& m) { m.bytes[1] = 1; }, 101},
        {"0xH1/0", [](Memory& m) { m.bytes[1] = 9; }, 0},
        {"0xH1=2", [](Memory& m) { m.bytes[1] = 7; }, 7},  // the comparison is dropped
        {"M:0xH1", [](Memory& m) { m.bytes[1] = 77; }, 77},
        {"A:0xH1_M:0xH2", [](Memory& m) { m.bytes[1] = 1; m.bytes[2] = 2; }, 3},
        {"M:0xH1*3", [](Memory& m) { m.bytes[1] = 5; }, 15},
        {"M:0xH1$M:0xH2", [](Memory& m) { m.bytes[1] = 5; m.bytes[2] = 6; }, 6},
        {"P:0xH3=1_M:0xH1$M:0xH2", [](Memory& m) { m.bytes[1] = 50; m.bytes[2] = 6; m.bytes[3] = 1; }, 6},
        {"fF20*2", [](Memory& m) { m.put32(0x20, 0x3FC00000); }, 3},
        {"M:0xH1=1", [](Memory& m) { m.bytes[1] = 1; }, 1},  // hits counted: one frame
    };
    for (const Case& c : cases) {
        Value v(c.text);
        ASSERT_EQ(v.error, 0) << c.text;
        // A new Memory for each case keeps the bytes set by one from reaching the next.
        Memory m;
        c.setup(m);
        EXPECT_EQ(v.frame(m), c.expected) << c.text;
    }
}

TEST(AchValue, Errors)
{
    // In the flagged form something must be measured, only one condition may be, and a condition
    // without a flag is refused.
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"M:0xH1SM:0xH2", ACH_INVALID_VALUE_FLAG},
        {"A:0xH1", ACH_MISSING_VALUE_MEASURED},
        {"M:0xH2_0xH1=1", ACH_INVALID_VALUE_FLAG},
        {"M:0xH1_M:0xH2", ACH_MULTIPLE_MEASURED},
        {"0xH1*0xH2*0xH3*0xH4*0xH5*0xH6*0xH7*0xH8*0xH9*0xHA*0xHB*0xHC*0xHD*0xHE*0xHF", ACH_INVALID_VALUE_EXPRESSION},
        {"0xH1 0xH2", ACH_INVALID_OPERATOR},
        {"", ACH_INVALID_MEMORY_OPERAND},
    };
    for (const Case& c : cases) {
        Value v(c.text);
        EXPECT_EQ(v.error, c.error) << c.text;
    }
}

TEST(AchValue, PausedKeepsPreviousAndHitCounting)
{
    Value v("P:0xH3=1_M:0xH1");
    Memory m;
    m.bytes[1] = 8;
    EXPECT_EQ(v.frame(m), 8);
    m.bytes[1] = 9;
    m.bytes[3] = 1;
    // While byte 3 pauses the value, the 8 from the frame before is returned and the new 9 is
    // ignored.
    EXPECT_EQ(v.frame(m), 8);
    // With a comparison, M: counts the frames on which it holds instead of reading the byte. The
    // results are 1, then 2, then 0 once the reset condition is true, even though byte 1 still
    // matches.
    Value hits("M:0xH1=1_R:0xH2=1");
    m.bytes[1] = 1;
    EXPECT_EQ(hits.frame(m), 1);
    EXPECT_EQ(hits.frame(m), 2);
    m.bytes[2] = 1;
    EXPECT_EQ(hits.frame(m), 0);
    EXPECT_TRUE(ach_value_from_hits(hits.v));
    EXPECT_FALSE(ach_value_from_hits(v.v));
}

TEST(AchLboard, StateMachine)
{
    Lboard lb("STA:0xH1=1::CAN:0xH2=1::SUB:0xH3=1::VAL:0xH4");
    ASSERT_EQ(lb.error, 0);
    Memory m;
    int32_t value = -1;
    m.bytes[1] = 1;
    // A start condition that is already true must turn false once before the leaderboard can
    // start, so both of these frames stay inactive.
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_INACTIVE);  // start true on the first frame
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_INACTIVE);
    m.bytes[1] = 0;
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_ACTIVE);
    m.bytes[1] = 1;
    m.bytes[4] = 42;
    // The value is read on the same frame that starts the attempt.
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_STARTED);
    EXPECT_EQ(value, 42);
    m.bytes[1] = 0;
    m.bytes[4] = 43;
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_STARTED);
    EXPECT_EQ(value, 43);
    m.bytes[3] = 1;
    // The submit keeps the value of 43. Triggered lasts one frame, and with the start condition
    // false the next frame is active again.
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_TRIGGERED);
    EXPECT_EQ(value, 43);
    m.bytes[3] = 0;
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_ACTIVE);
    m.bytes[1] = 1;
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_STARTED);
    m.bytes[2] = 1;
    // Cancel ends the attempt while the start condition is still true, and the value goes to 0.
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_CANCELED);
    EXPECT_EQ(value, 0);
    ach_reset_lboard(lb.l);
    EXPECT_EQ(lb.l->state, ACH_LBOARD_STATE_WAITING);
}

TEST(AchLboard, ProgressAndErrors)
{
    Lboard lb("STA:0xH1=1::CAN:0=1::SUB:0xH3=1::VAL:0xH4::PRO:0xH5*2");
    ASSERT_EQ(lb.error, 0);
    Memory m;
    int32_t value;
    // Runs with byte 1 at 0, so that the start condition can take effect on the next frame.
    lb.frame(m, &value);
    m.bytes[1] = 1;
    m.bytes[4] = 3;
    m.bytes[5] = 7;
    EXPECT_EQ(lb.frame(m, &value), ACH_LBOARD_STATE_STARTED);
    // During the attempt the progress field is reported, 7 * 2 = 14, and not the 3 of the value
    // field.
    EXPECT_EQ(value, 14);
    // Start, cancel, submit and value are required, progress is optional, and none may appear
    // twice. Field names work in lower case, a quote ends the definition, and a single colon does
    // not separate two fields. An empty STA: does not count as a first start, so the real one
    // after it is no duplicate.
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"STA:0xH1=1::STA:0xH1=1::CAN:0=1::SUB:0=1::VAL:0xH1", ACH_DUPLICATED_START},
        {"STA:0xH1=1::CAN:0=1::CAN:0=1::SUB:0=1::VAL:0xH1", ACH_DUPLICATED_CANCEL},
        {"STA:0xH1=1::CAN:0=1::SUB:0=1::SUB:0=1::VAL:0xH1", ACH_DUPLICATED_SUBMIT},
        {"STA:0xH1=1::CAN:0=1::SUB:0=1::VAL:0xH1::VAL:0xH1", ACH_DUPLICATED_VALUE},
        {"STA:0xH1=1::CAN:0=1::SUB:0=1::VAL:0xH1::PRO:0xH1::PRO:0xH1", ACH_DUPLICATED_PROGRESS},
        {"STA:0xH1=1::SUB:0=1::VAL:0xH1", ACH_MISSING_CANCEL},
        {"CAN:0=1::SUB:0=1::VAL:0xH1", ACH_MISSING_START},
        {"STA:0xH1=1::CAN:0=1::VAL:0xH1", ACH_MISSING_SUBMIT},
        {"STA:0xH1=1::CAN:0=1::SUB:0=1", ACH_MISSING_VALUE},
        {"STA:0xH1=1::CAN:0=1::SUB:0=1::VAL:0xH1::XYZ:1", ACH_INVALID_LBOARD_FIELD},
        {"STA:0xH1=1:CAN:0=1::SUB:0=1::VAL:0xH1", ACH_INVALID_LBOARD_FIELD},
        {"sta:0xH1=1::can:0=1::sub:0=1::val:1", 0},
        {"STA:0xH1=1::CAN:0=1::VAL:0xH1::SUB:0=1\"trailing", 0},
        {"STA:::STA:0xH1=1::CAN:0=1::SUB:0=1::VAL:0xH1", 0},  // an empty field is skipped
    };
    for (const Case& c : cases) {
        Lboard l(c.text);
        EXPECT_EQ(l.error, c.error) << c.text;
    }
}

TEST(AchFormat, EveryFormat)
{
    // Frames count 60 to the second, so 3600 is one minute. Hours appear only once they are
    // reached: 3661 seconds is 1h01:01 but 59 is 0:59. The fixed formats move the decimal point,
    // so -5 becomes -0.05, while tens to thousands append zeros, except that 0 stays 0. An unknown
    // format number prints the plain value.
    struct Case {
        int32_t value;
        int format;
        const char* text;
    } cases[] = {
        {3600, ACH_FORMAT_FRAMES, "1:00.00"},
        {3661, ACH_FORMAT_SECONDS, "1h01:01"},
        {59, ACH_FORMAT_SECONDS, "0:59"},
        {6123, ACH_FORMAT_CENTISECS, "1:01.23"},
        {360000, ACH_FORMAT_CENTISECS, "1h00:00.00"},
        {1234, ACH_FORMAT_SCORE, "001234"},
        {1234567, ACH_FORMAT_SCORE, "1234567"},
        {1234567, ACH_FORMAT_VALUE, "1,234,567"},
        {-1234567, ACH_FORMAT_VALUE, "-1,234,567"},
        {123, ACH_FORMAT_VALUE, "123"},
        {125, ACH_FORMAT_MINUTES, "2h05"},
        {7260, ACH_FORMAT_SECONDS_AS_MINUTES, "2h01"},
        {-5, ACH_FORMAT_FIXED2, "-0.05"},
        {12345, ACH_FORMAT_FIXED1, "1,234.5"},
        {12345, ACH_FORMAT_FIXED3, "12.345"},
        {0, ACH_FORMAT_TENS, "0"},
        {12, ACH_FORMAT_TENS, "120"},
        {12, ACH_FORMAT_HUNDREDS, "1,200"},
        {12, ACH_FORMAT_THOUSANDS, "12,000"},
        {-1, ACH_FORMAT_UNSIGNED_VALUE, "4,294,967,295"},
        {-1, ACH_FORMAT_UNFORMATTED, "4294967295"},
        {5, 99, "5"},
    };
    for (const Case& c : cases) {
        char text[64];
        int n = ach_format_value(text, sizeof(text), c.value, c.format);
        EXPECT_STREQ(text, c.text) << c.value << " " << c.format;
        // The return value is the length without the terminator.
        EXPECT_EQ(n, int(strlen(c.text)));
    }
    ach_typed_value_t f = ach_typed_f32(1234.5f);
    char text[64];
    ach_format_typed_value(text, sizeof(text), &f, ACH_FORMAT_FLOAT2);
    EXPECT_STREQ(text, "1,234.50");
    const char* floats[] = {"1,234.5", "1,234.50", "1,234.500", "1,234.5000", "1,234.50000", "1,234.500000"};
    // Counting up from FLOAT1 needs the six float format constants to have consecutive values.
    // Each step adds one decimal.
    for (int i = 0; i < 6; ++i) {
        ach_format_typed_value(text, sizeof(text), &f, ACH_FORMAT_FLOAT1 + i);
        EXPECT_STREQ(text, floats[i]);
    }
    // separators only when they fit; the length counts them
    char small[8];
    // With commas the text needs nine characters and a terminator, too many for eight bytes. The
    // seven digits fit, so they are written without commas, but 9 is still returned.
    EXPECT_EQ(ach_format_value(small, sizeof(small), 1234567, ACH_FORMAT_VALUE), 9);
    EXPECT_STREQ(small, "1234567");

    EXPECT_EQ(ach_parse_format("FRAMES"), ACH_FORMAT_FRAMES);
    EXPECT_EQ(ach_parse_format("SECS_AS_MINS"), ACH_FORMAT_SECONDS_AS_MINUTES);
    EXPECT_EQ(ach_parse_format("FLOAT6"), ACH_FORMAT_FLOAT6);
    // Names are case-sensitive. OTHER maps to the score format, and a name that isn't known, such
    // as the lower-case one below, falls back to the value format.
    EXPECT_EQ(ach_parse_format("OTHER"), ACH_FORMAT_SCORE);
    EXPECT_EQ(ach_parse_format("frames"), ACH_FORMAT_VALUE);
}
