/*
 * Small string helpers; matching is byte for byte, so a caller that wants to ignore case passes
 * its text through lower() first.
 */
#include "systems/commodore/common/CoreText.hpp"

#include <algorithm>
#include <cctype>

namespace vantile::cbm {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool containsAny(std::string_view s, std::initializer_list<const char*> tags) {
    for (const char* t : tags)
        if (s.find(t) != std::string_view::npos) return true;
    return false;
}

std::optional<int64_t> parseFrames(const char* text) {
    if (!text || !*text) return std::nullopt;
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // A sign with no digit after it is refused.
    if (!*p) return std::nullopt;
    int64_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        // Capping after each digit keeps the next step at 10,000,000,009 or less, so the 64-bit
        // value can't overflow however many digits follow.
        value = std::min<int64_t>(value * 10 + (*p - '0'), 1000000000);
    }
    return negative ? -value : value;
}

}  // namespace vantile::cbm
