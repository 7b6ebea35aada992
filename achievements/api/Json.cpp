// The reply reader: one validating walk, descriptors pointing into the text, values
// converted on demand into the reply's buffer.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "achievements/api/Api.hpp"

namespace vantile::ach {

namespace {

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 64;

// Plain ASCII comparisons. A UTF-8 byte that is negative as a char simply fails them, where the
// <cctype> functions would have undefined behaviour.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void skipSpace(ach_json_iterator_t* it)
{
    while (it->json < it->end && isSpace(*it->json))
        ++it->json;
}

// Declared ahead because readMember and parseValue call each other for nested values.
int parseValue(ach_json_iterator_t* it, ach_json_field_t* field, int depth);

// On success the cursor rests on the first non-space byte after the value. Whether that is a
// proper comma or brace is for the caller to judge.
int readMember(ach_json_iterator_t* it, ach_json_field_t* field, int depth)
{
    skipSpace(it);
    if (it->json >= it->end || *it->json != '"')
        return ACH_INVALID_JSON;
    const char* name = ++it->json;
    while (it->json < it->end && *it->json != '"') {
        // A NUL ends the walk even before end is reached. ach_json_get_object_string_length
        // depends on this, as the end it passes lies far beyond the text.
        if (*it->json == '\0')
            return ACH_INVALID_JSON;
        ++it->json;
    }
    if (it->json >= it->end)
        return ACH_INVALID_JSON;
    // Points into the reply with no terminator after it, so it can be compared only together with
    // name_len.
    field->name = name;
    field->name_len = size_t(it->json - name);
    ++it->json;
    skipSpace(it);
    if (it->json >= it->end || *it->json != ':')
        return ACH_INVALID_JSON;
    ++it->json;
    skipSpace(it);
    // The depth is passed on unchanged, because the enclosing container has already added its
    // level.
    int ret = parseValue(it, field, depth);
    if (ret)
        return ret;
    skipSpace(it);
    return ACH_OK;
}

// Validates one value and records its range and element count, converting nothing. field->name is
// left alone, so a caller may set it beforehand. value_end is written only on success, so a field
// from a failed call must not be used.
int parseValue(ach_json_iterator_t* it, ach_json_field_t* field, int depth)
{
    // Depth counts the arrays and objects around the value: one at level 64 is still read and one
    // at 65 is refused. Each level costs a stack frame, which is why the reply cannot be allowed
    // to choose the depth.
    if (depth > kMaxDepth || it->json >= it->end)
        return ACH_INVALID_JSON;
    field->value_start = it->json;
    field->array_size = 0;
    char c = *it->json;
    if (c == '"') {
        ++it->json;
        for (;;) {
            if (it->json >= it->end || *it->json == '\0')
                return ACH_INVALID_JSON;
            if (*it->json == '"')
                break;
            if (*it->json == '\\') {
                ++it->json;
                if (it->json >= it->end || *it->json == '\0')
                    return ACH_INVALID_JSON;
            }
            ++it->json;
        }
        ++it->json;
    } else if (c == '+' || c == '-' || isDigit(c)) {
        // A sign, digits, then perhaps a point and more digits. Exponents are not part of this: in
        // 1e5 the walk stops at the e, and the enclosing object or array then refuses it.
        if (c == '+' || c == '-')
            ++it->json;
        while (it->json < it->end && isDigit(*it->json))
            ++it->json;
        if (it->json < it->end && *it->json == '.') {
            ++it->json;
            while (it->json < it->end && isDigit(*it->json))
                ++it->json;
        }
    } else if (c == '[') {
        ++it->json;
        skipSpace(it);
        if (it->json < it->end && *it->json == ']') {
            ++it->json;
        } else {
            uint32_t count = 0;
            for (;;) {
                skipSpace(it);
                // The element's own range is thrown away; this pass only checks and counts. The
                // array entry readers walk the text again when the values are wanted.
                ach_json_field_t element{};
                int ret = parseValue(it, &element, depth + 1);
                if (ret)
                    return ret;
                ++count;
                skipSpace(it);
                if (it->json >= it->end)
                    return ACH_INVALID_JSON;
                if (*it->json == ',') {
                    // A value has to follow a comma. In [1,] the next round meets the closing
                    // bracket as a value and fails.
                    ++it->json;
                    continue;
                }
                if (*it->json == ']') {
                    ++it->json;
                    break;
                }
                return ACH_INVALID_JSON;
            }
            field->array_size = count;
        }
    } else if (c == '{') {
        ++it->json;
        skipSpace(it);
        // Tested before the loop because readMember insists on a quote and would refuse {}.
        if (it->json < it->end && *it->json == '}') {
            ++it->json;
        } else {
            uint32_t count = 0;
            for (;;) {
                ach_json_field_t member{};
                int ret = readMember(it, &member, depth + 1);
                if (ret)
                    return ret;
                ++count;
                if (it->json >= it->end)
                    return ACH_INVALID_JSON;
                if (*it->json == ',') {
                    ++it->json;
                    continue;
                }
                if (*it->json == '}') {
                    ++it->json;
                    break;
                }
                return ACH_INVALID_JSON;
            }
            field->array_size = count;
        }
    } else if (isAlpha(c)) {
        // Any bare word passes, not just true, false and null. The getters decide what it means,
        // so an unknown word fails only for a getter that cannot use it.
        while (it->json < it->end && (isAlpha(*it->json) || isDigit(*it->json)))
            ++it->json;
    } else {
        return ACH_INVALID_JSON;
    }
    field->value_end = it->json;
    return ACH_OK;
}

// Guards against a getter being handed the wrong table slot: a name that differs is treated as an
// absent field, so another field's value is never returned. field->name must be terminated.
bool fieldIs(const ach_json_field_t* field, const char* name)
{
    return field && field->name && std::strcmp(field->name, name) == 0;
}

// Shared by all empty strings, so getting one takes no buffer space and cannot fail.
const char* kEmpty = "";

// Fails the response with "<field> <what> in response".
void setFieldError(ach_api_response_t* response, const char* field_name, const char* what)
{
    char text[128];
    int n = snprintf(text, sizeof(text), "%s %s in response", field_name, what);
    // snprintf returns the length it wanted, so a text too long for the array is dropped and not
    // stored cut short. The response is marked as failed in either case.
    if (n > 0 && size_t(n) < sizeof(text))
        response->error_message = ach_buffer_strncpy(&response->buffer, text, size_t(n));
    response->succeeded = 0;
}

void setMissing(ach_api_response_t* response, const char* field_name)
{
    setFieldError(response, field_name, "not found");
}

// Reads exactly four characters, which the caller must have checked are there. A character that is
// no hex digit counts as 0. For 00e9 the result is 14 * 16 + 9 = 233.
int hexValue(const char* p)
{
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = p[i];
        int d = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 0;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

int ach_json_parse_field(ach_json_iterator_t* iterator, ach_json_field_t* field)
{
    return parseValue(iterator, field, 0);
}

int ach_json_get_next_field(ach_json_iterator_t* iterator, ach_json_field_t* field)
{
    return readMember(iterator, field, 0);
}

int ach_json_parse_object(ach_json_iterator_t* iterator, ach_json_field_t* fields, size_t field_count,
                          uint32_t* fields_seen)
{
    // Names are kept while values are cleared. Without this, a reused table would show the
    // previous array entry's value for a member the new entry lacks.
    for (size_t i = 0; i < field_count; ++i) {
        fields[i].value_start = nullptr;
        fields[i].value_end = nullptr;
        fields[i].array_size = 0;
    }
    if (fields_seen)
        *fields_seen = 0;
    // The cursor must be exactly on the brace; callers that may meet space skip it first.
    if (iterator->json >= iterator->end || *iterator->json != '{')
        return ACH_INVALID_JSON;
    ++iterator->json;
    skipSpace(iterator);
    if (iterator->json < iterator->end && *iterator->json == '}') {
        ++iterator->json;
        return ACH_OK;
    }
    uint32_t seen = 0;
    for (;;) {
        ach_json_field_t member{};
        // Members start at depth 1, as they already sit inside this object.
        int ret = readMember(iterator, &member, 1);
        if (ret)
            return ret;
        ++seen;
        // Kept up to date on each round, so after a failure it tells how many members were read
        // before it.
        if (fields_seen)
            *fields_seen = seen;
        // A descriptor that already has a value is passed over, so with a repeated name the first
        // occurrence wins. Lengths are compared before bytes because neither range may be read
        // past its end.
        for (size_t i = 0; i < field_count; ++i) {
            if (!fields[i].value_start && fields[i].name_len == member.name_len &&
                std::memcmp(fields[i].name, member.name, member.name_len) == 0) {
                fields[i].value_start = member.value_start;
                fields[i].value_end = member.value_end;
                fields[i].array_size = member.array_size;
                break;
            }
        }
        if (iterator->json >= iterator->end)
            return ACH_INVALID_JSON;
        if (*iterator->json == ',') {
            ++iterator->json;
            continue;
        }
        if (*iterator->json == '}') {
            ++iterator->json;
            return ACH_OK;
        }
        return ACH_INVALID_JSON;
    }
}

int ach_json_get_next_object_field(ach_json_iterator_t* iterator, ach_json_field_t* field)
{
    skipSpace(iterator);
    if (iterator->json >= iterator->end)
        return 0;
    if (*iterator->json != '{' && *iterator->json != ',')
        return 0;
    // Steps over the opening brace or the comma that the last read stopped at. With {"a":1,"b":2}
    // the first call stops at the comma, the second at the closing brace, and the third returns 0
    // there.
    ++iterator->json;
    return readMember(iterator, field, 1) == ACH_OK ? 1 : 0;
}

int ach_json_get_array_entry_value(ach_json_field_t* field, ach_json_iterator_t* iterator)
{
    skipSpace(iterator);
    if (iterator->json >= iterator->end)
        return 0;
    // For an empty array the cursor is on the closing bracket, which is no value, so this returns
    // 0 at once.
    if (parseValue(iterator, field, 1) != ACH_OK)
        return 0;
    skipSpace(iterator);
    // Taking the closing bracket brings the cursor to the end of the array's range, and the next
    // call then stops at the check above.
    if (iterator->json < iterator->end && (*iterator->json == ']' || *iterator->json == ','))
        ++iterator->json;
    return 1;
}

int ach_json_get_array_entry_object(ach_json_field_t* fields, size_t field_count, ach_json_iterator_t* iterator)
{
    skipSpace(iterator);
    if (iterator->json >= iterator->end || *iterator->json != '{')
        return 0;
    // Malformed text and the end of the array both return 0. Loop by the element count and treat
    // an early 0 as an error.
    if (ach_json_parse_object(iterator, fields, field_count, nullptr) != ACH_OK)
        return 0;
    skipSpace(iterator);
    if (iterator->json < iterator->end && (*iterator->json == ']' || *iterator->json == ','))
        ++iterator->json;
    return 1;
}

// Puts the low six bits in the last byte, the next six in the one before, and the remainder in a
// lead byte that marks the length. For 0x20AC that is E2 82 AC.
int ach_json_ucs32_to_utf8(uint8_t* dst, uint32_t c)
{
    if (c < 0x80) {
        dst[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        dst[0] = uint8_t(0xC0 | (c >> 6));
        dst[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        dst[0] = uint8_t(0xE0 | (c >> 12));
        dst[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        dst[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    if (c < 0x200000) {
        dst[0] = uint8_t(0xF0 | (c >> 18));
        dst[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        dst[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        dst[3] = uint8_t(0x80 | (c & 0x3F));
        return 4;
    }
    // Not reached from ach_json_get_string, whose surrogate pairs end at 0x10FFFF and so fit in
    // four bytes.
    if (c < 0x4000000) {
        dst[0] = uint8_t(0xF8 | (c >> 24));
        dst[1] = uint8_t(0x80 | ((c >> 18) & 0x3F));
        dst[2] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        dst[3] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        dst[4] = uint8_t(0x80 | (c & 0x3F));
        return 5;
    }
    dst[0] = uint8_t(0xFC | ((c >> 30) & 0x01));
    dst[1] = uint8_t(0x80 | ((c >> 24) & 0x3F));
    dst[2] = uint8_t(0x80 | ((c >> 18) & 0x3F));
    dst[3] = uint8_t(0x80 | ((c >> 12) & 0x3F));
    dst[4] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    dst[5] = uint8_t(0x80 | (c & 0x3F));
    return 6;
}

int ach_json_get_string(const char** out, ach_buffer_t* buffer, const ach_json_field_t* field, const char* field_name)
{
    if (!fieldIs(field, field_name) || !field->value_start) {
        *out = nullptr;
        return 0;
    }
    const char* src = field->value_start;
    const char* end = field->value_end;
    size_t len = size_t(end - src);
    // Only the bare word matches. A quoted "null" is six bytes long and is read as ordinary text.
    if (len == 4 && std::memcmp(src, "null", 4) == 0) {
        *out = nullptr;
        return 1;
    }
    // A length of 0 can come from ach_json_extract_filename, which may trim a value down to
    // nothing.
    if (len == 0 || (len == 2 && src[0] == '"' && src[1] == '"')) {
        *out = kEmpty;
        return 1;
    }
    // Values without an opening quote are copied byte for byte: numbers, words, whole nested
    // objects, and names trimmed by ach_json_extract_filename. No escapes are decoded on this
    // path.
    if (*src != '"') {
        *out = ach_buffer_strncpy(buffer, src, len);
        return *out ? 1 : 0;
    }
    if (len < 2 || end[-1] != '"') {
        *out = nullptr;
        return 0;
    }
    // room for the value's length less one byte: the text and its terminator
    uint8_t* dst = ach_buffer_reserve(buffer, len - 1);
    if (!dst) {
        *out = nullptr;
        return 0;
    }
    uint8_t* start = dst;
    ++src;
    // The closing quote bounds the copy and is never copied. Each escape decodes to fewer bytes
    // than it takes up, so dst cannot outrun the space reserved.
    const char* close = end - 1;
    while (src < close) {
        if (*src != '\\') {
            *dst++ = uint8_t(*src++);
            continue;
        }
        ++src;
        if (src >= close) {
            *out = nullptr;
            return 0;
        }
        char e = *src;
        if (e == 'n') { *dst++ = '\n'; ++src; }
        else if (e == 'r') { *dst++ = '\r'; ++src; }
        else if (e == 't') { *dst++ = '\t'; ++src; }
        else if (e == 'u') {
            // src is on the u here, so six bytes means the u, four digits and the closing quote.
            // Fewer would let hexValue read beyond the value.
            if (end - src < 6) {
                *out = nullptr;
                return 0;
            }
            uint32_t cp = uint32_t(hexValue(src + 1));
            src += 5;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (end - src >= 6 && src[0] == '\\' && src[1] == 'u') {
                    uint32_t low = uint32_t(hexValue(src + 2));
                    // The second escape is used up even when it is not a low surrogate, so a
                    // broken pair yields a single U+FFFD.
                    src += 6;
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        cp = 0xFFFD;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                // A low surrogate with no high one before it has no character of its own and is
                // replaced as well.
                cp = 0xFFFD;
            }
            // an escape of six bytes never writes more than four
            dst += ach_json_ucs32_to_utf8(dst, cp);
        } else {
            *dst++ = uint8_t(e);
            // Quote, backslash and slash come through here as themselves, with only the backslash
            // before them removed.
            ++src;
        }
    }
    *dst++ = '\0';
    // Runs only after the whole string has been decoded, so the error returns above leave the
    // reserved space unclaimed.
    ach_buffer_consume(buffer, start, dst);
    *out = reinterpret_cast<const char*>(start);
    return 1;
}

int ach_json_get_required_string(const char** out, ach_api_response_t* response, const ach_json_field_t* field,
                                 const char* field_name)
{
    // The extra test of *out is what turns a JSON null into a missing field.
    if (ach_json_get_string(out, &response->buffer, field, field_name) && *out)
        return 1;
    setMissing(response, field_name);
    return 0;
}

void ach_json_get_optional_string(const char** out, ach_api_response_t* response, const ach_json_field_t* field,
                                  const char* field_name, const char* default_value)
{
    if (!ach_json_get_string(out, &response->buffer, field, field_name))
        *out = default_value;
}

namespace {

// Out of range is kept apart from unusable so that a required field can report which happened, and
// so that ach_json_get_float can accept a clamped value.
enum class Whole { Ok, OutOfRange, Unusable };

// Reads a signed decimal integer. A digit run past the 64-bit range stops the count
// before it can wrap: the value is clamped to the nearest end and OutOfRange returned.
Whole readSigned64(const ach_json_field_t* field, const char* field_name, int64_t* out)
{
    *out = 0;
    if (!fieldIs(field, field_name) || !field->value_start)
        return Whole::Unusable;
    const char* p = field->value_start;
    const char* end = field->value_end;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    } else if (p >= end || !isDigit(*p)) {
        // Without a sign the first byte must be a digit, which rules out null, other words, nested
        // values and quoted numbers.
        return Whole::Unusable;
    }
    // The magnitude of INT64_MIN is one more than INT64_MAX's.
    const uint64_t limit = uint64_t(INT64_MAX) + (negative ? 1 : 0);
    uint64_t v = 0;
    bool inRange = true;
    for (; p < end && isDigit(*p); ++p) {
        const uint64_t digit = uint64_t(*p - '0');
        // The same test as v * 10 + digit > limit, arranged so that it cannot wrap. For
        // 9223372036854775808, v is 922337203685477580 and (limit - 8) / 10 is one less, so it is
        // out of range; with a minus sign the limit is one higher and it fits.
        if (v > (limit - digit) / 10) {
            // With v at the limit, each further digit fails the same test, so the clamped value
            // holds to the end of the run.
            v = limit;
            inRange = false;
        } else if (inRange) {
            v = v * 10 + digit;
        }
    }
    // Negated in unsigned arithmetic: INT64_MIN's magnitude has no signed form.
    *out = negative ? int64_t(~v + 1) : int64_t(v);
    return inRange ? Whole::Ok : Whole::OutOfRange;
}

void setOutOfRange(ach_api_response_t* response, const char* field_name)
{
    setFieldError(response, field_name, "is out of range");
}

}  // namespace

int ach_json_get_num(int32_t* out, const ach_json_field_t* field, const char* field_name)
{
    int64_t v;
    // Only Ok counts here, so the clamped value is never handed out and the caller sees 0.
    bool ok = readSigned64(field, field_name, &v) == Whole::Ok;
    *out = ok ? int32_t(uint32_t(uint64_t(v))) : 0;
    return ok ? 1 : 0;
}

int ach_json_get_required_num(int32_t* out, ach_api_response_t* response, const ach_json_field_t* field,
                              const char* field_name)
{
    int64_t v;
    const Whole read = readSigned64(field, field_name, &v);
    if (read == Whole::Ok) {
        *out = int32_t(uint32_t(uint64_t(v)));
        return 1;
    }
    *out = 0;
    // A number that is present but too large gets its own message, which keeps a bad value from
    // being reported as an absent field.
    if (read == Whole::OutOfRange)
        setOutOfRange(response, field_name);
    else
        setMissing(response, field_name);
    return 0;
}

int ach_json_get_unum(uint32_t* out, const ach_json_field_t* field, const char* field_name)
{
    *out = 0;
    if (!fieldIs(field, field_name) || !field->value_start)
        return 0;
    const char* p = field->value_start;
    // A sign is refused along with non-numbers. Reading then stops at the first byte that is not a
    // digit, so 12.9 gives 12.
    if (p >= field->value_end || !isDigit(*p))
        return 0;
    uint32_t v = 0;
    while (p < field->value_end && isDigit(*p))
        v = v * 10 + uint32_t(*p++ - '0');
    *out = v;
    return 1;
}

int ach_json_get_required_unum(uint32_t* out, ach_api_response_t* response, const ach_json_field_t* field,
                               const char* field_name)
{
    if (ach_json_get_unum(out, field, field_name))
        return 1;
    setMissing(response, field_name);
    return 0;
}

void ach_json_get_optional_unum(uint32_t* out, const ach_json_field_t* field, const char* field_name,
                                uint32_t default_value)
{
    if (!ach_json_get_unum(out, field, field_name))
        *out = default_value;
}

int ach_json_get_float(float* out, const ach_json_field_t* field, const char* field_name)
{
    // A whole part past the 64-bit range is clamped: a float has room for either end.
    int64_t whole;
    // OutOfRange is let through on purpose of the clamp above; only a missing or non-numeric value
    // fails.
    if (readSigned64(field, field_name, &whole) == Whole::Unusable) {
        *out = 0.0f;
        return 0;
    }
    // The sign comes from the text because the whole part can lose it: -0.5 has a whole part of 0,
    // which is not negative.
    bool negative = field->value_start[0] == '-';
    const char* dot = static_cast<const char*>(std::memchr(field->value_start, '.', size_t(field->value_end - field->value_start)));
    double fraction = 0.0;
    if (dot) {
        // at most nine digits count
        uint32_t digits = 0, divisor = 1;
        int n = 0;
        for (const char* p = dot + 1; p < field->value_end && isDigit(*p); ++p) {
            // Nine digits keep digits at 999999999 or less and divisor at 1000000000 or less, both
            // within 32 bits. Later digits are skipped, not rounded.
            if (n < 9) {
                digits = digits * 10 + uint32_t(*p - '0');
                divisor *= 10;
                ++n;
            }
        }
        fraction = double(digits) / double(divisor);
    }
    // The fraction has to move away from zero along with the sign. For -1.25 the whole part is -1
    // and the fraction 25 / 100, giving -1 - 0.25.
    double value = double(whole) + (negative ? -fraction : fraction);
    *out = float(value);
    return 1;
}

void ach_json_get_optional_float(float* out, const ach_json_field_t* field, const char* field_name, float default_value)
{
    if (!ach_json_get_float(out, field, field_name))
        *out = default_value;
}

int ach_json_get_required_timet(time_t* out, ach_api_response_t* response, const ach_json_field_t* field,
                                const char* field_name)
{
    int64_t v;
    const Whole read = readSigned64(field, field_name, &v);
    if (read == Whole::Ok) {
        *out = time_t(v);
        return 1;
    }
    *out = 0;
    if (read == Whole::OutOfRange)
        setOutOfRange(response, field_name);
    else
        setMissing(response, field_name);
    return 0;
}

void ach_json_get_optional_timet(time_t* out, const ach_json_field_t* field, const char* field_name, time_t default_value)
{
    int64_t v;
    *out = readSigned64(field, field_name, &v) == Whole::Ok ? time_t(v) : default_value;
}

void ach_json_get_optional_bool(int* out, const ach_json_field_t* field, const char* field_name, int default_value)
{
    *out = default_value;
    if (!fieldIs(field, field_name) || !field->value_start)
        return;
    // Lengths are those of the raw text, so a quoted "true" is six bytes, matches no case below
    // and keeps the default.
    size_t len = size_t(field->value_end - field->value_start);
    const char* p = field->value_start;
    if (len == 1)
        *out = *p != '0';
    else if (len == 5 && strncasecmp(p, "false", 5) == 0)
        *out = 0;
    else if (len == 4 && strncasecmp(p, "true", 4) == 0)
        *out = 1;
}

int ach_json_get_optional_array(uint32_t* num_entries, ach_json_iterator_t* iterator, const ach_json_field_t* field,
                                const char* field_name)
{
    // A value of another kind, null included, is treated just like an absent field.
    if (!fieldIs(field, field_name) || !field->value_start || *field->value_start != '[') {
        *num_entries = 0;
        return 0;
    }
    *num_entries = field->array_size;
    // Starts past the opening bracket because the entry readers expect an element first. The end
    // still includes the closing bracket, which the last read uses up.
    iterator->json = field->value_start + 1;
    iterator->end = field->value_end;
    return 1;
}

int ach_json_get_required_array(uint32_t* num_entries, ach_json_iterator_t* iterator, ach_api_response_t* response,
                                const ach_json_field_t* field, const char* field_name)
{
    if (ach_json_get_optional_array(num_entries, iterator, field, field_name))
        return 1;
    setMissing(response, field_name);
    return 0;
}

int ach_json_get_required_unum_array(uint32_t** entries, uint32_t* num_entries, ach_api_response_t* response,
                                     const ach_json_field_t* field, const char* field_name)
{
    ach_json_iterator_t it;
    *entries = nullptr;
    if (!ach_json_get_required_array(num_entries, &it, response, field, field_name))
        return ACH_MISSING_VALUE;
    // An empty array succeeds with *entries null, so callers must go by the count before reading.
    if (*num_entries == 0)
        return ACH_OK;
    *entries = static_cast<uint32_t*>(ach_buffer_alloc(&response->buffer, size_t(*num_entries) * sizeof(uint32_t)));
    // The count comes from elements actually parsed, so the size asked for is bounded by the
    // length of the reply.
    if (!*entries)
        return ACH_OUT_OF_MEMORY;
    uint32_t* e = *entries;
    ach_json_field_t value{};
    // Array elements have no name, yet ach_json_get_unum checks one. Lending them the array's name
    // satisfies that check.
    value.name = field_name;
    for (uint32_t i = 0; i < *num_entries; ++i) {
        if (!ach_json_get_array_entry_value(&value, &it) || !ach_json_get_unum(&e[i], &value, field_name)) {
            e[i] = 0;
            return ACH_MISSING_VALUE;
        }
    }
    return ACH_OK;
}

int ach_json_get_required_object(ach_json_field_t* fields, size_t field_count, ach_api_response_t* response,
                                 ach_json_field_t* field, const char* field_name)
{
    if (!fieldIs(field, field_name) || !field->value_start) {
        setMissing(response, field_name);
        return 0;
    }
    // A fresh iterator over the object's own range leaves the cursor of any outer walk where it
    // was.
    ach_json_iterator_t it{field->value_start, field->value_end};
    uint32_t seen = 0;
    if (ach_json_parse_object(&it, fields, field_count, &seen) != ACH_OK) {
        setMissing(response, field_name);
        return 0;
    }
    field->array_size = seen;
    return 1;
}

int ach_json_field_string_matches(const ach_json_field_t* field, const char* text)
{
    if (!field->value_start || !text)
        return 0;
    const char* p = field->value_start;
    const char* end = field->value_end;
    // An unquoted value, such as a number or a trimmed file name, has to match byte for byte over
    // its whole length.
    if (*p != '"') {
        size_t n = std::strlen(text);
        return size_t(end - p) == n && std::memcmp(p, text, n) == 0;
    }
    ++p;
    while (p < end) {
        char c = *p;
        // A match needs the text to end at the closing quote as well, so "core" does not match
        // core2.
        if (c == '"')
            return *text == '\0' && p + 1 == end;
        if (c == '\\') {
            ++p;
            if (p >= end)
                return 0;
            c = *p == 't' ? '\t' : *p == 'r' ? '\r' : *p == 'n' ? '\n' : *p;
        }
        // A text shorter than the value fails here at its terminator, before the pointer can move
        // past it.
        if (*text != c)
            return 0;
        ++text;
        ++p;
    }
    return 0;
}

void ach_json_extract_filename(ach_json_field_t* field)
{
    // Values that do not end in a quote are left as they are, which covers numbers, null and
    // absent fields.
    if (!field->value_start || field->value_end <= field->value_start || field->value_end[-1] != '"')
        return;
    const char* end = field->value_end - 1;
    const char* p = end;
    while (p > field->value_start) {
        --p;
        // The walk runs backwards and each dot moves the end, so the leftmost dot of the last path
        // part decides: "/img/a.b.png" becomes a.
        if (*p == '.') {
            end = p;
        } else if (*p == '/' || *p == '"') {
            // Stops at the last slash, or at the opening quote if there is none. The range now has
            // no quotes, and ach_json_get_string copies it as a bare value.
            field->value_start = p + 1;
            break;
        }
    }
    field->value_end = end;
}

size_t ach_json_get_object_string_length(const char* json)
{
    // Anything that does not open with a brace is taken as plain text and measured to its
    // terminator.
    if (*json != '{')
        return std::strlen(json);
    const char* bound = json + (size_t(1) << 30);
    if (bound < json)
        bound = reinterpret_cast<const char*>(~uintptr_t(0));
    ach_json_iterator_t it{json + 1, bound};
    skipSpace(&it);
    if (*it.json == '}')
        return size_t(it.json + 1 - json);
    for (;;) {
        ach_json_field_t member{};
        // Malformed text ends the count at the point where reading failed, so the result is no
        // proof of a complete object. For {"a":1}xyz the walk stops at the brace and returns 7.
        if (readMember(&it, &member, 1) != ACH_OK)
            break;
        if (*it.json == '}') {
            ++it.json;
            break;
        }
        if (*it.json != ',')
            break;
        ++it.json;
    }
    return size_t(it.json - json);
}

int ach_json_convert_error_code(const char* code)
{
    if (std::strcmp(code, "access_denied") == 0)
        return ACH_ACCESS_DENIED;
    if (std::strcmp(code, "expired_token") == 0)
        return ACH_EXPIRED_TOKEN;
    if (std::strcmp(code, "invalid_credentials") == 0)
        return ACH_INVALID_CREDENTIALS;
    if (std::strcmp(code, "invalid_parameter") == 0 || std::strcmp(code, "missing_parameter") == 0)
        return ACH_INVALID_STATE;
    if (std::strcmp(code, "not_found") == 0)
        return ACH_NOT_FOUND;
    // An unknown code is still a failure, so a code added by the server later can never be taken
    // for success.
    return ACH_API_FAILURE;
}

void ach_json_extract_html_error(ach_api_response_t* response, const ach_api_server_response_t* server_response)
{
    const char* body = server_response->body;
    size_t len = server_response->body_length;
    response->succeeded = 0;
    if (len >= 7) {
        const char* title = nullptr;
        // Written as i + 7 <= len because len - 7 would wrap for a short body. The body is
        // searched by length, as it may have no terminator.
        for (size_t i = 0; i + 7 <= len; ++i)
            if (std::memcmp(body + i, "<title>", 7) == 0) {
                title = body + i + 7;
                break;
            }
        if (title) {
            const char* end = body + len;
            // Without a closing tag inside the body the title is given up, and the first line is
            // used below instead.
            for (const char* p = title; p + 8 <= end; ++p) {
                if (std::memcmp(p, "</title>", 8) == 0) {
                    response->error_message = ach_buffer_strncpy(&response->buffer, title, size_t(p - title));
                    return;
                }
            }
        }
    }
    // Fallback message: the first line, cut at 200 bytes, so a long page does not end up in an
    // error text. If the line is empty the message is left as it was.
    size_t n = 0;
    while (n < len && n < 200 && body[n] != '\n')
        ++n;
    if (n > 0 && body[n - 1] == '\r')
        --n;
    if (n > 0)
        response->error_message = ach_buffer_strncpy(&response->buffer, body, n);
}

int ach_json_parse_server_response(ach_api_response_t* response, const ach_api_server_response_t* server_response,
                                   ach_json_field_t* fields, size_t field_count)
{
    // Checks the caller's table, not the reply. The code below uses slots 0 and 1 by position, so
    // a wrong order has to stop here.
    if (field_count < 2 || std::strcmp(fields[0].name, "Success") != 0 || std::strcmp(fields[1].name, "Error") != 0)
        return ACH_INVALID_STATE;
    response->error_message = nullptr;
    if (!server_response) {
        response->succeeded = 0;
        return ACH_NO_RESPONSE;
    }
    // With these two codes there is no reply to parse; the body, if there is one, is copied as the
    // message and never read as JSON.
    if (server_response->http_status_code == -1 || server_response->http_status_code == -2) {
        if (server_response->body && server_response->body_length)
            response->error_message =
                ach_buffer_strncpy(&response->buffer, server_response->body, server_response->body_length);
        response->succeeded = 0;
        return ACH_NO_RESPONSE;
    }
    // The status code plays no part once the body opens with a brace, so an error status with a
    // JSON body still yields the server's own message and code.
    if (server_response->body && server_response->body_length && server_response->body[0] == '{') {
        ach_json_iterator_t it{server_response->body, server_response->body + server_response->body_length};
        int result = ach_json_parse_object(&it, fields, field_count, nullptr);
        // Runs even when parsing failed, because descriptors filled before the bad spot remain
        // usable and may hold the server's message.
        ach_json_get_string(&response->error_message, &response->buffer, &fields[1], "Error");
        int success = 1;
        // A reply without "Success" counts as succeeded. After a parse error this can also be 1,
        // so the returned code has to be looked at first.
        ach_json_get_optional_bool(&success, &fields[0], "Success", 1);
        response->succeeded = success;
        if (field_count > 2 && std::strcmp(fields[2].name, "Code") == 0 && fields[2].value_start) {
            ach_json_get_string(&response->error_code, &response->buffer, &fields[2], "Code");
            // A code from the server replaces the parse result, so it is what the caller gets even
            // if the rest of the object was malformed.
            if (response->error_code)
                result = ach_json_convert_error_code(response->error_code);
        }
        return result;
    }
    // A body that is not an object, such as an HTML error page, supplies a message but still
    // returns ACH_INVALID_JSON.
    if (server_response->body && server_response->body_length && server_response->body[0] != '\0') {
        ach_json_extract_html_error(response, server_response);
        return ACH_INVALID_JSON;
    }
    // Reached only without a usable body, so the status is all there is to explain the failure.
    // Codes not listed leave the message null.
    switch (server_response->http_status_code) {
    case 504:
    case 522:
    case 524: response->error_message = "Request has timed out."; break;
    case 521:
    case 523: response->error_message = "Could not connect to server."; break;
    default: break;
    }
    response->succeeded = 0;
    return ACH_NO_RESPONSE;
}

}  // namespace vantile::ach
