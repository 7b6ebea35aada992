// Hostile program files and archive member names: reading answers a program inside the
// data or none, and side ordering takes any name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "systems/commodore/common/ProgramFiles.hpp"

using namespace vantile::cbm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* names[] = {"a.prg", "a.p00", "a.t64", "a.bin", "a"};
    std::span<const uint8_t> file(data + 1, size - 1);
    (void)programFile(file, names[data[0] % 5]);
    std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 256));
    std::vector<std::string> parts;
    for (size_t i = 0; i < text.size(); i += 16) parts.push_back(text.substr(i, 16));
    std::stable_sort(parts.begin(), parts.end(), sideOrder);
    return 0;
}
