/*
 * Name ordering and extension trimming done on the text alone: the comparison steps through both
 * names at once, a character or a whole digit run at a time.
 */
#include "emukit/FileNames.hpp"

#include <cctype>

namespace vantile {

bool fileNameLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // Compare the runs by value: drop leading zeros, then length, then digits.
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // With leading zeros gone the longer run is the larger number, so runs of any length
            // compare without overflow: 10 beats 9 by 2 digits to 1.
            if (ei - si != ej - sj) return ei - si < ej - sj;
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const char x = static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
        const char y = static_cast<char>(std::tolower(static_cast<unsigned char>(b[j])));
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    // The name with less left over comes first; "disk01" and "disk1" both run out here, so neither
    // is less.
    return a.size() - i < b.size() - j;
}

std::string withoutExtension(const std::string& name, const char* separators) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of(separators);
    // ".hidden" and "v1.2/game" come back whole.
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

}  // namespace vantile
