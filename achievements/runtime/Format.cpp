// Value formats for leaderboards and rich presence macros.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

// The match is exact and case-sensitive, and an unknown name falls back to ACH_FORMAT_VALUE
// instead of reporting an error. Several names share one code, such as TIME with FRAMES.
int ach_parse_format(const char* f)
{
    struct Entry {
        const char* name;
        int code;
    };
    static const Entry table[] = {
        {"FRAMES", ACH_FORMAT_FRAMES}, {"TIME", ACH_FORMAT_FRAMES}, {"SECS", ACH_FORMAT_SECONDS},
        {"TIMESECS", ACH_FORMAT_SECONDS}, {"MILLISECS", ACH_FORMAT_CENTISECS}, {"POINTS", ACH_FORMAT_SCORE},
        {"SCORE", ACH_FORMAT_SCORE}, {"OTHER", ACH_FORMAT_SCORE}, {"VALUE", ACH_FORMAT_VALUE},
        {"MINUTES", ACH_FORMAT_MINUTES}, {"SECS_AS_MINS", ACH_FORMAT_SECONDS_AS_MINUTES},
        {"FLOAT1", ACH_FORMAT_FLOAT1}, {"FLOAT2", ACH_FORMAT_FLOAT2}, {"FLOAT3", ACH_FORMAT_FLOAT3},
        {"FLOAT4", ACH_FORMAT_FLOAT4}, {"FLOAT5", ACH_FORMAT_FLOAT5}, {"FLOAT6", ACH_FORMAT_FLOAT6},
        {"FIXED1", ACH_FORMAT_FIXED1}, {"FIXED2", ACH_FORMAT_FIXED2}, {"FIXED3", ACH_FORMAT_FIXED3},
        {"TENS", ACH_FORMAT_TENS}, {"HUNDREDS", ACH_FORMAT_HUNDREDS}, {"THOUSANDS", ACH_FORMAT_THOUSANDS},
        {"UNSIGNED", ACH_FORMAT_UNSIGNED_VALUE},
    };
    for (const Entry& e : table)
        if (std::strcmp(e.name, f) == 0)
            return e.code;
    return ACH_FORMAT_VALUE;
}

// Builds the text in two steps, minutes and seconds first, then the hundredths. 12345 gives
// 2:03.45; from 360000, one hour, an hours field is added, so 372345 gives 1h02:03.45.
int ach_format_value_centiseconds(char* buffer, size_t size, uint32_t c)
{
    int n;
    if (c < 360000)
        n = snprintf(buffer, size, "%u:%02u", c / 6000, (c / 100) % 60);
    else
        n = snprintf(buffer, size, "%uh%02u:%02u", c / 360000, (c / 6000) % 60, (c / 100) % 60);
    // Append only if the first part fitted: otherwise buffer + n would lie past the end and size -
    // n would wrap. The length returned then is already at least size, which tells the caller the
    // text was cut.
    if (n > 0 && size_t(n) < size)
        n += snprintf(buffer + n, size - size_t(n), ".%02u", c % 100);
    return n;
}

namespace {

// Puts commas into the leading run of digits, in place. The scan stops at the first other
// character, so decimals and time fields stay as they are: 1234567.89 becomes 1,234,567.89.
int addSeparators(char* buffer, size_t size, int length)
{
    if (length <= 0)
        return length;
    // snprintf reports the length it wanted, not what it stored, so limit the scan to the
    // characters present. A zero size is handled apart because size - 1 would wrap.
    size_t written = size_t(length) < size ? size_t(length) : (size ? size - 1 : 0);
    const char* start = buffer;
    size_t pos = 0;
    if (pos < written && start[pos] == '-')
        ++pos;
    size_t digitsStart = pos;
    while (pos < written && start[pos] >= '0' && start[pos] <= '9')
        ++pos;
    size_t digits = pos - digitsStart;
    if (digits <= 3)
        return length;
    // Subtracting one keeps a full leading group from getting a comma: 6 digits need 1, 7 need 2.
    size_t commas = (digits - 1) / 3;
    size_t newLength = size_t(length) + commas;
    // If the commas do not fit, the text stays plain but the longer length is still returned, as
    // snprintf would do.
    if (newLength < size && size_t(length) == written) {
        // shift the tail, then lay the digits out from the right with commas
        std::memmove(buffer + pos + commas, buffer + pos, written - pos + 1);
        size_t src = pos, dst = pos + commas, group = 0;
        while (src > digitsStart) {
            buffer[--dst] = buffer[--src];
            // The second test prevents a comma before the first digit, as in 123456.
            if (++group == 3 && src > digitsStart) {
                buffer[--dst] = ',';
                group = 0;
            }
        }
    }
    return int(newLength);
}

}  // namespace

int ach_format_typed_value(char* buffer, size_t size, const ach_typed_value_t* value, int format)
{
    // Work on a copy, because the conversions below change the value in place.
    ach_typed_value_t v = *value;
    int n;
    if (format > ACH_FORMAT_UNFORMATTED)
        format = ACH_FORMAT_VALUE;
    switch (format) {
    case ACH_FORMAT_FRAMES:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_UNSIGNED);
        // Sixty frames make one second: 90 frames become 150 centiseconds, shown as 0:01.50.
        n = ach_format_value_centiseconds(buffer, size, (v.value.u32 * 10u) / 6u);
        break;
    case ACH_FORMAT_SECONDS: {
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_UNSIGNED);
        uint32_t s = v.value.u32;
        if (s < 3600)
            n = snprintf(buffer, size, "%u:%02u", s / 60, s % 60);
        else
            n = snprintf(buffer, size, "%uh%02u:%02u", s / 3600, (s / 60) % 60, s % 60);
        break;
    }
    case ACH_FORMAT_CENTISECS:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_UNSIGNED);
        n = ach_format_value_centiseconds(buffer, size, v.value.u32);
        break;
    case ACH_FORMAT_SCORE:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_SIGNED);
        // Scores return here to keep their zero padding free of commas: 123 gives 000123.
        return snprintf(buffer, size, "%06d", v.value.i32);
    case ACH_FORMAT_MINUTES:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_UNSIGNED);
        n = snprintf(buffer, size, "%uh%02u", v.value.u32 / 60, v.value.u32 % 60);
        break;
    case ACH_FORMAT_SECONDS_AS_MINUTES:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_UNSIGNED);
        n = snprintf(buffer, size, "%uh%02u", v.value.u32 / 3600, (v.value.u32 / 60) % 60);
        break;
    case ACH_FORMAT_FLOAT1: case ACH_FORMAT_FLOAT2: case ACH_FORMAT_FLOAT3:
    case ACH_FORMAT_FLOAT4: case ACH_FORMAT_FLOAT5: case ACH_FORMAT_FLOAT6:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_FLOAT);
        // The precision comes from the distance to ACH_FORMAT_FLOAT1, so the six codes must stay
        // consecutive.
        n = snprintf(buffer, size, "%.*f", format - ACH_FORMAT_FLOAT1 + 1, double(v.value.f32));
        break;
    case ACH_FORMAT_FIXED1: case ACH_FORMAT_FIXED2: case ACH_FORMAT_FIXED3: {
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_SIGNED);
        // Widening to 64 bits lets INT32_MIN be negated. The sign is printed separately because
        // the whole part can be zero: -5 as FIXED2 gives -0.05.
        int64_t x = v.value.i32;
        bool negative = x < 0;
        uint64_t mag = uint64_t(negative ? -x : x);
        int digits = format - ACH_FORMAT_FIXED1 + 1;
        uint64_t div = digits == 1 ? 10 : digits == 2 ? 100 : 1000;
        n = snprintf(buffer, size, "%s%llu.%0*llu", negative ? "-" : "", (unsigned long long)(mag / div), digits,
                     (unsigned long long)(mag % div));
        break;
    }
    case ACH_FORMAT_TENS: case ACH_FORMAT_HUNDREDS: case ACH_FORMAT_THOUSANDS:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_SIGNED);
        // The zeros are appended as text, so nothing can overflow; zero is handled apart or it
        // would print as 00.
        if (v.value.i32 == 0)
            n = snprintf(buffer, size, "0");
        else
            n = snprintf(buffer, size, format == ACH_FORMAT_TENS ? "%d0" : format == ACH_FORMAT_HUNDREDS ? "%d00" : "%d000",
                         v.value.i32);
        break;
    case ACH_FORMAT_UNSIGNED_VALUE:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_UNSIGNED);
        n = snprintf(buffer, size, "%u", v.value.u32);
        break;
    case ACH_FORMAT_UNFORMATTED:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_UNSIGNED);
        return snprintf(buffer, size, "%u", v.value.u32);
    case ACH_FORMAT_VALUE:
    default:
        ach_typed_value_convert(&v, ACH_VALUE_TYPE_SIGNED);
        n = snprintf(buffer, size, "%d", v.value.i32);
        break;
    }
    return addSeparators(buffer, size, n);
}

int ach_format_value(char* buffer, size_t size, int32_t value, int format)
{
    ach_typed_value_t v = ach_typed_i32(value);
    return ach_format_typed_value(buffer, size, &v, format);
}

}  // namespace vantile::ach
