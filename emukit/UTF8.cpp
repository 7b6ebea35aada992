/*
 * Replaces malformed UTF-8 with U+FFFD and strips blank and invisible characters from both ends of
 * a text. repaired copies only sequences that pass its range checks, so its output is valid UTF-8.
 * trimmedOfSpaceAndControls works inwards from each end one sequence at a time and does not
 * validate; the decoding it relies on expects valid input, which the output of repaired is.
 */
#include "emukit/UTF8.hpp"

#include <algorithm>
#include <cstdint>

namespace vantile::UTF8 {

std::string repaired(std::string_view bytes) {
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        size_t length = 0;
        // Narrowed below for E0 and F0, whose lower second bytes would be overlong forms, and for
        // F4, where 90 and up would pass U+10FFFF.
        uint8_t low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each is
            // replaced on its own.
            out += replacement;
            ++i;
            continue;
        }
        // Take the longest valid prefix; a broken sequence becomes one replacement and
        // decoding resumes at the byte that broke it.
        size_t good = 1;
        // For E2 82 41 the loop stops with good = 2: one replacement stands for E2 82, and 41 is
        // read next as "A".
        while (good < length && i + good < n) {
            const uint8_t b = static_cast<uint8_t>(bytes[i + good]);
            const uint8_t lo = good == 1 ? low : 0x80;
            const uint8_t hi = good == 1 ? high : 0xBF;
            if (b < lo || b > hi) break;
            ++good;
        }
        if (good == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += replacement;
        }
        // good is at least 1, so the outer loop moves on even when the second byte is already
        // wrong.
        i += good;
    }
    return out;
}

namespace {

// The gap from U+2010 to U+2027 is deliberate in effect: it holds visible punctuation such as
// dashes and quotation marks, which must survive trimming.
bool spaceOrControl(char32_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;  // C0, DEL, C1, NBSP, soft hyphen
    if (c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return true;
    if ((c >= 0x205F && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0x3000 || c == 0xFEFF) return true;
    return (c >= 0x0600 && c <= 0x0605) || c == 0x061C || c == 0x06DD || c == 0x070F || (c >= 0xFFF9 && c <= 0xFFFB);
}

// The code point of the valid UTF-8 sequence of `length` bytes at `s`.
char32_t decode(const unsigned char* s, size_t length) {
    if (length == 1) return s[0];
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. C2 A0 gives 2, then 2 << 6 | 0x20 = 0xA0.
    char32_t c = s[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) c = c << 6 | (s[i] & 0x3F);
    return c;
}

size_t sequenceLength(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

std::string trimmedOfSpaceAndControls(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t begin = 0, end = text.size();
    while (begin < end) {
        // The min keeps decode inside the text when the last sequence is cut short.
        const size_t n = std::min(sequenceLength(s[begin]), end - begin);
        if (!spaceOrControl(decode(s + begin, n))) break;
        begin += n;
    }
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte: for "A" followed by E3 80 80, start
        // lands on E3, U+3000 is cut and "A" ends the loop.
        size_t start = end - 1;
        while (start > begin && (s[start] & 0xC0) == 0x80) --start;
        if (!spaceOrControl(decode(s + start, end - start))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace vantile::UTF8
