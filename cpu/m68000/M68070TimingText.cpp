#include <string_view>

namespace vantile::m68000 {

// SCC68070 instruction costs, one row per instruction form:
// match mask mnemonic size modes cycles ("p": privileged).
std::string_view m68070TimingText() {
    return "a000 f000 1010 . . 4\n"
           "f000 f000 1111 . . 4";
}

}  // namespace vantile::m68000
