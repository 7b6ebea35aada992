#pragma once
// Pieces of the Mega-CD's start-up that the tests and fuzz programs reach directly.

#include "systems/megadrive/MegaDriveCore.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::cdimage {
class CDImage;
}

namespace vantile::md {

// What a disc's boot sector (2,352 raw bytes) says about it.
struct BootCheck {
    bool isMegaCD = false;
    std::optional<MegaDriveCore::Region> region;  // from the security code's region byte
    std::string header;                           // the region field of the header, trimmed
    bool sixButton = false;
};
BootCheck checkBootSector(const uint8_t* raw);

// A sheet beside a bin/img/iso/sub file, cue before ccd; the path itself otherwise.
std::string discPath(const std::string& path);

// The state identity of a disc core: the firmware and the disc's track layout.
uint32_t discIdentity(const std::vector<uint8_t>& bios, const cdimage::CDImage& disc);

}  // namespace vantile::md
