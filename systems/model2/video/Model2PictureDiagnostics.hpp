#pragma once
// The picture's developer switches, read once from the environment when first used and
// settable from code (tests, tools). Listed in this folder's Diagnostics.md.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::model2 {

struct Model2PictureDiagnostics {
    static bool present(const char* name) { return std::getenv(name) != nullptr; }
    // A 16-bit hexadecimal value, or -1.
    static int hex16(const char* name) {
        const char* v = std::getenv(name);
        if (!v || !*v) return -1;
        char* end = nullptr;
        const long n = std::strtol(v, &end, 16);
        return (*end == 0 && n >= 0 && n <= 0xFFFF) ? int(n) : -1;
    }
    // "x,y" (each may carry a sign); anything else leaves the probe off.
    static bool point(const char* name, int& x, int& y) {
        const char* v = std::getenv(name);
        if (!v) return false;
        char* end = nullptr;
        const long a = std::strtol(v, &end, 10);
        if (end == v || *end != ',') return false;
        const char* second = end + 1;
        const long b = std::strtol(second, &end, 10);
        if (end == second || *end != 0) return false;
        x = int(a);
        y = int(b);
        return true;
    }

    static inline bool texParamLog = present("SM2_TEXPARAMLOG");
    static inline int headerWatch = hex16("SM2_HEADERWATCH");
    static inline bool stats = present("SM2_3DSTATS");
    static inline int probeX = 0, probeY = 0;
    static inline bool probe = point("SM2_PROBE", probeX, probeY);
};

}  // namespace vantile::model2
