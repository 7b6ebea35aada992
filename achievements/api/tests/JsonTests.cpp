// The reply reader and the reply envelope.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "achievements/api/Api.hpp"

using namespace vantile::ach;

namespace {

// Gives a case a response with a live buffer and tears it down at scope end. Keep each one in
// place: a member-wise copy would have ach_buffer_destroy run once per copy over the same buffer
// contents.
struct Reply {
    ach_api_response_t response;
    Reply()
    {
        // Zeroing must come before ach_buffer_init, because afterwards it would wipe the state
        // that call has just set up. It also starts error_message at null, which the cases without
        // a message rely on.
        std::memset(static_cast<void*>(&response), 0, sizeof(response));
        ach_buffer_init(&response.buffer);
    }
    ~Reply() { ach_buffer_destroy(&response.buffer); }
};

// Feeds a body and status to the envelope reader and hands back its result code, while the message
// and success flag stay in r for the caller to inspect. With withCode false the count passed is 2,
// so the reader is not offered the Code entry at all.
int envelope(Reply& r, const std::string& body, int status, bool withCode = true)
{
    // The order matters: a table that starts with Error instead of Success is refused with
    // ACH_INVALID_STATE, as the end of the next test shows.
    ach_json_field_t fields[] = {ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("Code")};
    ach_api_server_response_t sr{body.data(), body.size(), status};
    return ach_json_parse_server_response(&r.response, &sr, fields, withCode ? 3 : 2);
}

std::string readString(const std::string& json, const char* key = "A")
{
    // Filled in by hand because the key is a run-time argument, so its length has to come from
    // strlen. Both value pointers start null, meaning nothing has been found yet.
    ach_json_field_t f = {nullptr, nullptr, key, strlen(key), 0};
    ach_json_iterator_t it{json.data(), json.data() + json.size()};
    // EXPECT is used because the fatal ASSERT forms of GoogleTest do not compile in a function
    // that returns a value.
    EXPECT_EQ(ach_json_parse_object(&it, &f, 1, nullptr), 0) << json;
    ach_buffer_t buffer;
    ach_buffer_init(&buffer);
    const char* out = nullptr;
    ach_json_get_string(&out, &buffer, &f, key);
    // The text is copied before the buffer is destroyed, since out may point into that buffer.
    std::string s = out ? out : "<none>";
    ach_buffer_destroy(&buffer);
    return s;
}

}  // namespace

TEST(AchJson, EnvelopeFailureBodies)
{
    // A null message means error_message must stay null, except in the row of 300 letters. Some
    // rows hold subtle rules: one space before the opening brace makes the body non-JSON, so the
    // whole text becomes the message; status -2 turns the body into the message of a missing
    // response; and an object cut off after Error still reports that text, with its escaped quote
    // decoded, beside ACH_INVALID_JSON.
    struct Case {
        std::string body;
        int status;
        int result;
        const char* message;
    } cases[] = {
        {"", 522, ACH_NO_RESPONSE, "Request has timed out."},
        {"", 504, ACH_NO_RESPONSE, "Request has timed out."},
        {"", 523, ACH_NO_RESPONSE, "Could not connect to server."},
        {"", 500, ACH_NO_RESPONSE, nullptr},
        {"<html><head><title>Service Unavailable</title></head></html>", 503, ACH_INVALID_JSON, "Service Unavailable"},
        {"Bad gateway\r\nmore", 502, ACH_INVALID_JSON, "Bad gateway"},
        {std::string(300, 'x'), 500, ACH_INVALID_JSON, nullptr},
        {" {\"Success\":true}", 200, ACH_INVALID_JSON, " {\"Success\":true}"},
        {"connection refused", -2, ACH_NO_RESPONSE, "connection refused"},
        {"{\"Success\":false,\"Error\":\"Token expired\",\"Code\":\"expired_token\"}", 401, ACH_EXPIRED_TOKEN,
         "Token expired"},
        {"{\"Success\":false,\"Error\":\"x\",\"Code\":\"access_denied\"}", 403, ACH_ACCESS_DENIED, "x"},
        {"{\"Success\":false,\"Error\":\"x\",\"Code\":\"invalid_credentials\"}", 401, ACH_INVALID_CREDENTIALS, "x"},
        {"{\"Success\":false,\"Error\":\"x\",\"Code\":\"missing_parameter\"}", 422, ACH_INVALID_STATE, "x"},
        {"{\"Success\":false,\"Error\":\"x\",\"Code\":\"not_found\"}", 404, ACH_NOT_FOUND, "x"},
        {"{\"Success\":false,\"Error\":\"x\",\"Code\":\"weird\"}", 400, ACH_API_FAILURE, "x"},
        {"{\"Error\":null}", 200, ACH_OK, nullptr},
        {"{\"Success\":true,\"Error\":\"a\\\"b\"", 200, ACH_INVALID_JSON, "a\"b"},
        {"{\"Success\":1e5}", 200, ACH_INVALID_JSON, nullptr},
    };
    for (const Case& c : cases) {
        // A new Reply for each row keeps a message from an earlier body from satisfying the null
        // check of a later one.
        Reply r;
        EXPECT_EQ(envelope(r, c.body, c.status), c.result) << c.body;
        // The body size of 300 picks out the long row, whose null message stands for a length
        // check: 300 letters in, 200 kept.
        if (c.message)
            EXPECT_STREQ(r.response.error_message, c.message) << c.body;
        else if (c.body.size() != 300)
            EXPECT_EQ(r.response.error_message, nullptr) << c.body;
        else
            EXPECT_EQ(strlen(r.response.error_message), 200u);
    }
    // With no Success key and a null Error the reply counts as a success, so succeeded must be 1
    // and not merely left at the zero set by the constructor.
    Reply ok;
    EXPECT_EQ(envelope(ok, "{\"Error\":null}", 200), 0);
    EXPECT_EQ(ok.response.succeeded, 1);
    Reply noCode;
    // Without the Code entry the expired token cannot shape the result: the call returns 0 and the
    // refusal shows in succeeded alone.
    EXPECT_EQ(envelope(noCode, "{\"Success\":false,\"Code\":\"expired_token\"}", 200, false), 0);
    EXPECT_EQ(noCode.response.succeeded, 0);
    Reply expired;
    envelope(expired, "{\"Success\":false,\"Error\":\"x\",\"Code\":\"expired_token\"}", 401);
    // Besides being mapped to a result code, the server's own code text stays readable in
    // error_code.
    EXPECT_STREQ(expired.response.error_code, "expired_token");
    EXPECT_EQ(expired.response.succeeded, 0);
    // The two entries are swapped on purpose, so the refusal comes from the table and not from the
    // body, which is a valid empty object.
    ach_json_field_t bad[] = {ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("Success")};
    ach_api_server_response_t sr{"{}", 2, 200};
    EXPECT_EQ(ach_json_parse_server_response(&ok.response, &sr, bad, 2), ACH_INVALID_STATE);
    EXPECT_EQ(ach_json_parse_server_response(&ok.response, nullptr, bad + 0, 0), ACH_INVALID_STATE);
}

TEST(AchJson, StringsAndEscapes)
{
    EXPECT_EQ(readString("{\"A\":\"\\u00e9\"}"), "\xC3\xA9");
    // A surrogate pair joins into one code point: 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600, which
    // takes four bytes in UTF-8.
    EXPECT_EQ(readString("{\"A\":\"\\ud83d\\ude00\"}"), "\xF0\x9F\x98\x80");
    // A high surrogate without its partner becomes U+FFFD, the bytes EF BF BD. In the next line
    // the escape that follows is not a low surrogate, and the two together give a single U+FFFD
    // with no letter A after it.
    EXPECT_EQ(readString("{\"A\":\"\\ud83d\"}"), "\xEF\xBF\xBD");
    EXPECT_EQ(readString("{\"A\":\"\\ud83d\\u0041\"}"), "\xEF\xBF\xBD");
    EXPECT_EQ(readString("{\"A\":\"a\\nb\\tc\\/d\\\\e\\bf\"}"), "a\nb\tc/d\\ebf");
    EXPECT_EQ(readString("{\"A\":\"\\u12\"}"), "<none>");  // too short
    EXPECT_EQ(readString("{\"A\":null}"), "<none>");
    EXPECT_EQ(readString("{\"A\":\"\"}"), "");
    // A bare number is handed over as its source text. In the line below, the first of two equal
    // keys wins.
    EXPECT_EQ(readString("{\"A\":1234}"), "1234");
    EXPECT_EQ(readString("{\"A\":\"first\",\"A\":\"second\"}"), "first");
    EXPECT_EQ(readString("{\"B\":\"x\"}"), "<none>");
    uint8_t out[6];
    // The length follows from the payload bits: four bytes carry 21, five carry 26 and six carry
    // 31, so the last two values, which lie past the Unicode range, still have a form. The array
    // is sized for the longest.
    EXPECT_EQ(ach_json_ucs32_to_utf8(out, 0x10FFFF), 4);
    EXPECT_EQ(ach_json_ucs32_to_utf8(out, 0x3FFFFFF), 5);
    EXPECT_EQ(ach_json_ucs32_to_utf8(out, 0x7FFFFFFF), 6);
}

TEST(AchJson, NumbersBooleansArrays)
{
    std::string json =
        "{\"N\":\"12\",\"U\":4294967297,\"S\":-45,\"F1\":12.5,\"F2\":-0.25,\"F3\":-3.5,\"FQ\":\"1.5\",\"F9\":0.1234567891234,"
        "\"B1\":1,\"B2\":TRUE,\"B3\":false,\"B4\":null,\"B5\":yes,\"E\":[ ],\"O\":{ },\"AR\":[1,2,x],\"AN\":[5,6]}";
    // The checks below address this table by position, so a new key must go at the end or the
    // indexes shift: B1 to B5 sit at 8 to 12, E at 13, O at 14, AR at 15 and AN at 16.
    ach_json_field_t f[] = {ACH_JSON_FIELD("N"), ACH_JSON_FIELD("U"), ACH_JSON_FIELD("S"), ACH_JSON_FIELD("F1"),
                            ACH_JSON_FIELD("F2"), ACH_JSON_FIELD("F3"), ACH_JSON_FIELD("FQ"), ACH_JSON_FIELD("F9"),
                            ACH_JSON_FIELD("B1"), ACH_JSON_FIELD("B2"), ACH_JSON_FIELD("B3"), ACH_JSON_FIELD("B4"),
                            ACH_JSON_FIELD("B5"), ACH_JSON_FIELD("E"), ACH_JSON_FIELD("O"), ACH_JSON_FIELD("AR"),
                            ACH_JSON_FIELD("AN")};
    ach_json_iterator_t it{json.data(), json.data() + json.size()};
    uint32_t seen;
    ASSERT_EQ(ach_json_parse_object(&it, f, 17, &seen), 0);
    // Keys are counted when they match the table, whatever their value, so null, the bare words
    // and the quoted numbers are included.
    EXPECT_EQ(seen, 17u);
    Reply r;
    uint32_t u;
    EXPECT_EQ(ach_json_get_required_unum(&u, &r.response, &f[0], "N"), 0);  // quoted: unusable
    EXPECT_STREQ(r.response.error_message, "N not found in response");
    // 4294967297 is 2^32 + 1, so the low 32 bits are 1, and the call still reports the value as
    // found.
    EXPECT_EQ(ach_json_get_unum(&u, &f[1], "U"), 1);
    EXPECT_EQ(u, 1u);  // wraps
    EXPECT_EQ(ach_json_get_unum(&u, &f[1], "X"), 0);  // another key counts as missing
    int32_t s;
    EXPECT_EQ(ach_json_get_num(&s, &f[2], "S"), 1);
    EXPECT_EQ(s, -45);
    float fl;
    // The last argument is the default. No number in the text equals 9, so a 9 in the result can
    // only mean a fallback, as for the quoted FQ.
    ach_json_get_optional_float(&fl, &f[3], "F1", 9);
    EXPECT_FLOAT_EQ(fl, 12.5f);
    ach_json_get_optional_float(&fl, &f[4], "F2", 9);
    EXPECT_FLOAT_EQ(fl, -0.25f);
    ach_json_get_optional_float(&fl, &f[5], "F3", 9);
    EXPECT_FLOAT_EQ(fl, -3.5f);
    ach_json_get_optional_float(&fl, &f[6], "FQ", 9);
    EXPECT_FLOAT_EQ(fl, 9.0f);
    ach_json_get_optional_float(&fl, &f[7], "F9", 9);
    // A tolerance is used because a float keeps about seven significant digits, fewer than the
    // thirteen decimals in the text.
    EXPECT_NEAR(fl, 0.123456789f, 1e-6);
    int b;
    // 7 is the default and lies outside 0 and 1, so it reveals the values that were not taken as
    // booleans: null and yes. TRUE in capitals is accepted.
    int expected[] = {1, 1, 0, 7, 7};
    for (int i = 0; i < 5; ++i) {
        ach_json_get_optional_bool(&b, &f[8 + i], f[8 + i].name, 7);
        EXPECT_EQ(b, expected[i]) << f[8 + i].name;
    }
    ach_json_iterator_t ai;
    uint32_t n;
    // An empty array is reported as present with a count of 0, which is not the same as a missing
    // one. The space between the brackets is skipped.
    EXPECT_EQ(ach_json_get_optional_array(&n, &ai, &f[13], "E"), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f[14].array_size, 0u);
    uint32_t* ids;
    // The object parse let the bare word x through, but one element that is no number makes the
    // whole array unusable, including the 1 and 2 before it.
    EXPECT_EQ(ach_json_get_required_unum_array(&ids, &n, &r.response, &f[15], "AR"), ACH_MISSING_VALUE);
    EXPECT_EQ(ach_json_get_required_unum_array(&ids, &n, &r.response, &f[16], "AN"), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ids[1], 6u);
}

TEST(AchJson, MalformedAndHelpers)
{
    const char* bad[] = {"{\"A\":}", "{\"A\":1,}", "{\"A\" 1}", "{\"A\":[1 2]}", "{\"A\":\"x", "{\"A\":1", "{A:1}",
                         "{\"A\":#}", "{\"A\":\"a\0b\"}"};
    for (const char* text : bad) {
        ach_json_field_t f = ACH_JSON_FIELD("A");
        // The last text has a NUL inside its string, where strlen stops after 7 characters. The 4
        // added cover the NUL, b, the quote and the brace, for 11 in all. Index 6 holds a
        // lower-case a in that row alone, so the others keep their plain length.
        std::string json(text, strlen(text) + (strstr(text, "a") && text[6] == 'a' ? 4 : 0));
        ach_json_iterator_t it{json.data(), json.data() + json.size()};
        EXPECT_EQ(ach_json_parse_object(&it, &f, 1, nullptr), ACH_INVALID_JSON) << text;
    }
    // Five characters of object start are followed by 200 opening brackets and no closing one, so
    // deep nesting must end in an error code.
    std::string deep(200, '[');
    deep = "{\"A\":" + deep;
    ach_json_field_t f = ACH_JSON_FIELD("A");
    ach_json_iterator_t it{deep.data(), deep.data() + deep.size()};
    EXPECT_EQ(ach_json_parse_object(&it, &f, 1, nullptr), ACH_INVALID_JSON);

    std::string url = "{\"U\":\"https://host/Images/012345.png\",\"M\":\"a\\tb\"}";
    ach_json_field_t uf[] = {ACH_JSON_FIELD("U"), ACH_JSON_FIELD("M")};
    ach_json_iterator_t ui{url.data(), url.data() + url.size()};
    ASSERT_EQ(ach_json_parse_object(&ui, uf, 2, nullptr), 0);
    // The field still holds the raw backslash and t, so the comparison has to decode the escape to
    // match a real tab. The longer text below shares the whole value as a prefix and must not
    // match.
    EXPECT_TRUE(ach_json_field_string_matches(&uf[1], "a\tb"));
    EXPECT_FALSE(ach_json_field_string_matches(&uf[1], "a\tbc"));
    // Narrows the field in place to the last path part without its extension. The pointers still
    // lead into url, which must outlive them.
    ach_json_extract_filename(&uf[0]);
    EXPECT_EQ(std::string(uf[0].value_start, uf[0].value_end), "012345");
    // The count ends at the brace that closes the outermost object: 5 + 5 + 5 + 2 = 17 characters.
    // Text that starts with no brace counts in full.
    EXPECT_EQ(ach_json_get_object_string_length("{\"A\":{\"B\":[1,2]}}trailing"), 17u);
    EXPECT_EQ(ach_json_get_object_string_length("abc"), 3u);
    EXPECT_EQ(ach_json_convert_error_code("something"), ACH_API_FAILURE);
}

TEST(AchJson, NumbersPastSixtyFourBitsFailTheReadOrClamp)
{
    struct Case {
        const char* text;
        bool inRange;
        int64_t value;  // as read when in range; the clamped end otherwise
    };
    // The rows sit on each side of both 64-bit limits. -18446744073709551615 equals 1 modulo 2^64,
    // so its sign alone would not give it away if it wrapped.
    const Case cases[] = {
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, INT64_MAX},
        {"-9223372036854775809", false, INT64_MIN},
        {"18446744073709551617", false, INT64_MAX},  // wrapped to 1 if unchecked
        {"-18446744073709551615", false, INT64_MIN},
        {"123456789012345678901234567890", false, INT64_MAX},
        {"+00000000000000000000000000042", true, 42},  // leading zeros are not digits of range
    };
    for (const Case& k : cases) {
        // The same digits are read three ways, as a time, a 32-bit number and the whole part of a
        // float. The object parse accepts them all, because range is checked when a value is read.
        std::string json = std::string("{\"T\":") + k.text + ",\"N\":" + k.text + ",\"F\":" + k.text + ".5}";
        ach_json_field_t f[] = {ACH_JSON_FIELD("T"), ACH_JSON_FIELD("N"), ACH_JSON_FIELD("F")};
        ach_json_iterator_t it{json.data(), json.data() + json.size()};
        ASSERT_EQ(ach_json_parse_object(&it, f, 3, nullptr), 0) << k.text;

        Reply r;
        // Starting at 7 shows that a refused read writes 0 to the output and does not leave it
        // untouched.
        time_t t = 7;
        EXPECT_EQ(ach_json_get_required_timet(&t, &r.response, &f[0], "T"), k.inRange ? 1 : 0) << k.text;
        EXPECT_EQ(t, k.inRange ? time_t(k.value) : 0) << k.text;
        if (!k.inRange) {
            EXPECT_STREQ(r.response.error_message, "T is out of range in response") << k.text;
        }
        // The same field read as optional takes the default of 5 when out of range and sets no
        // error.
        ach_json_get_optional_timet(&t, &f[0], "T", 5);
        EXPECT_EQ(t, k.inRange ? time_t(k.value) : 5) << k.text;

        int32_t n = 7;
        Reply rn;
        EXPECT_EQ(ach_json_get_required_num(&n, &rn.response, &f[1], "N"), k.inRange ? 1 : 0) << k.text;
        // In range here means 64 bits, after which the low 32 are kept: INT64_MAX gives -1,
        // INT64_MIN gives 0 and 42 stays 42.
        EXPECT_EQ(n, k.inRange ? int32_t(uint32_t(uint64_t(k.value))) : 0) << k.text;
        if (!k.inRange) {
            EXPECT_STREQ(rn.response.error_message, "N is out of range in response") << k.text;
        }

        // A float's whole part is clamped instead: its range holds either end.
        float fl = 0;
        ach_json_get_optional_float(&fl, &f[2], "F", 9);
        // The half moves away from zero to match the added ".5", so 42 becomes 42.5. At the 64-bit
        // ends it vanishes in rounding.
        EXPECT_FLOAT_EQ(fl, float(double(k.value) + (k.value < 0 ? -0.5 : 0.5))) << k.text;
    }
}
