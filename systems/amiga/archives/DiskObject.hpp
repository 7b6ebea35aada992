#pragma once
// Workbench icons (.info files): only the tool types are read, the texts WHDLoad takes
// its options from.

#include <cstdint>
#include <string>
#include <vector>

namespace vantile::amiga {

struct DiskObject {
    // The tool-type texts as Latin-1 bytes; an icon that is not one, or is damaged,
    // yields none or those read before the damage. Never fails.
    static std::vector<std::string> toolTypes(const std::vector<uint8_t>& icon);
};

}  // namespace vantile::amiga
