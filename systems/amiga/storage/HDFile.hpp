#pragma once
// One entry of the file list a built hard disk is made from.

#include <cstdint>
#include <vector>

namespace vantile::amiga {

struct HDFile {
    std::vector<uint8_t> path;  // "/"-separated from the volume's root; names are raw bytes
    bool isDirectory = false;
    std::vector<uint8_t> data;
    uint32_t protection = 0;
};

}  // namespace vantile::amiga
