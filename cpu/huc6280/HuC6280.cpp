/*
 * Instantiates the processor for the virtual bus and supplies the BRK report count, parsed once:
 * unset, malformed or negative text gives 0, and 1,000,000 is the ceiling.
 */
#include "cpu/huc6280/HuC6280.hpp"

#include "cpu/huc6280/HuC6280Execute.hpp"

#include <cstdlib>

namespace vantile::huc6280 {

int brkTraceCount() {
    static const int count = [] {
        const char* text = std::getenv("PCE_BRK_TRACE");
        if (!text) return 0;
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        if (end == text || n < 0) return 0;
        return n > 1000000 ? 1000000 : static_cast<int>(n);
    }();
    return count;
}

template class BasicHuC6280<HuC6280Bus>;

}  // namespace vantile::huc6280
