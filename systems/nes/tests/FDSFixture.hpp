#pragma once
// Disk sides built block by block, the way a mastering tool lays them out.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vantile::nes::testing {

struct DiskFile {
    uint8_t id = 0;
    uint16_t loadAddress = 0;
    uint8_t kind = 0;  // 0 program, 1 character, 2 nametable
    std::vector<uint8_t> data;
};

// One 65,500-byte side: disk information, file amount, then header + data per file.
inline std::vector<uint8_t> makeSide(uint8_t diskNumber, uint8_t sideNumber, const std::vector<DiskFile>& files,
                                     uint8_t bootFile = 0) {
    std::vector<uint8_t> side;
    std::vector<uint8_t> info(56, 0);
    info[0] = 1;
    std::memcpy(info.data() + 1, "*NINTENDO-HVC*", 14);
    info[15] = 0x01;  // manufacturer
    std::memcpy(info.data() + 16, "TST", 3);
    info[19] = ' ';
    info[21] = sideNumber;
    info[22] = diskNumber;
    info[25] = bootFile;
    side.insert(side.end(), info.begin(), info.end());
    side.push_back(2);
    side.push_back(static_cast<uint8_t>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        std::vector<uint8_t> header(16, 0);
        header[0] = 3;
        header[1] = static_cast<uint8_t>(i);
        header[2] = f.id;
        std::memcpy(header.data() + 3, "FILE    ", 8);
        header[11] = static_cast<uint8_t>(f.loadAddress);
        header[12] = static_cast<uint8_t>(f.loadAddress >> 8);
        header[13] = static_cast<uint8_t>(f.data.size());
        header[14] = static_cast<uint8_t>(f.data.size() >> 8);
        header[15] = f.kind;
        side.insert(side.end(), header.begin(), header.end());
        side.push_back(4);
        side.insert(side.end(), f.data.begin(), f.data.end());
    }
    side.resize(65500, 0);
    return side;
}

// A `.fds` file: optional 16-byte header (with its side count byte), then the sides.
inline std::vector<uint8_t> makeImage(const std::vector<std::vector<uint8_t>>& sides, bool header = true,
                                      int headerCount = -1) {
    std::vector<uint8_t> image;
    if (header) {
        image.assign(16, 0);
        std::memcpy(image.data(), "FDS\x1A", 4);
        image[4] = static_cast<uint8_t>(headerCount < 0 ? sides.size() : static_cast<size_t>(headerCount));
    }
    for (const auto& s : sides) image.insert(image.end(), s.begin(), s.end());
    return image;
}

}  // namespace vantile::nes::testing
