/*
 * Splits, trims, parses and prints short texts with functions that share no state. The reading
 * helpers chain: a line from lines can go through trimmed and on to decimal, which accepts no
 * blanks itself.
 */
#include "emukit/Text.hpp"

#include <charconv>

namespace vantile::text {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = at(i);
        bool newline = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C;
        // A sequence cut off by the end of the text fails the length test and is kept as ordinary
        // bytes.
        if (!newline && c == 0xC2 && i + 1 < text.size() && at(i + 1) == 0x85) {
            newline = true;
            i += 1;
        } else if (!newline && c == 0xE2 && i + 2 < text.size() && at(i + 1) == 0x80 &&
                   (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) {
            newline = true;
            i += 2;
        }
        if (newline) {
            // CR LF counts as two breaks, but the second finds current empty and adds nothing, so
            // "a\r\nb" gives two lines.
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(text[i]);
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::optional<int64_t> decimal(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes a leading '-' but not a '+', so the plus is stepped over here.
    if (begin != end && *begin == '+') ++begin;
    if (begin == end) return std::nullopt;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // ec reports overflow or no digits; ptr stops short of end for input such as "12x".
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string hexBytes(const uint8_t* bytes, int length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < length; ++i) {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace vantile::text
