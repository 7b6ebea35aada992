#pragma once
// Builds 800 KiB ADFS images of directories and files: each directory 2,048 bytes
// with "Hugo" after its first byte and at its end, 26-byte entries (name padded with
// CR, load, exec, length, disc address in 256-byte units, attributes with bit 3 for
// directories). Used by the demo disc, the tests and the fuzz seeds.

#include <cstdint>
#include <string>
#include <vector>

namespace vantile::arc {

struct ADFSItem {
    std::string name;
    bool directory = false;
    std::vector<uint8_t> data;        // files
    std::vector<ADFSItem> children;   // directories
    uint32_t load = 0x8000, exec = 0x8000;
};

// The root lies at 1,024; `marker` is "Hugo" or "Nick" (anything else makes a disc
// without a recognisable root).
std::vector<uint8_t> makeADFSImage(const std::vector<ADFSItem>& root, const std::string& marker = "Hugo");

}  // namespace vantile::arc
