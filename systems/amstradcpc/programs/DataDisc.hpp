#pragma once
// Builds CPC discs as AMSDOS writes them, for the bundled demo disc and the tests:
// a standard-layout .dsk, one side, nine 512-byte sectors a track, 1 KiB blocks of two
// sectors from the directory's first sector (blocks 0 and 1: 64 directory entries),
// 16 blocks an extent. Data format from sector 0xC1 of track 0; system format from
// sector 0x41 with the directory on track 2 and a boot sector at track 0, 0x41.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::cpc::programs {

struct AmsdosFile {
    std::string name;  // up to 8 characters, upper case
    std::string ext;   // up to 3
    std::vector<uint8_t> bytes;
    uint8_t user = 0;
};

// A machine-code file with its 128-byte AMSDOS header (type 2).
inline std::vector<uint8_t> amsdosProgram(const std::string& name, const std::string& ext, uint16_t load,
                                          uint16_t entry, const std::vector<uint8_t>& code) {
    std::vector<uint8_t> out(128, 0);
    for (size_t i = 0; i < 11; ++i) out[1 + i] = ' ';
    std::memcpy(&out[1], name.data(), std::min<size_t>(8, name.size()));
    std::memcpy(&out[9], ext.data(), std::min<size_t>(3, ext.size()));
    const size_t length = code.size();
    out[18] = 2;
    out[19] = out[24] = static_cast<uint8_t>(length);
    out[20] = out[25] = static_cast<uint8_t>(length >> 8);
    out[21] = static_cast<uint8_t>(load);
    out[22] = static_cast<uint8_t>(load >> 8);
    out[23] = 0xFF;
    out[26] = static_cast<uint8_t>(entry);
    out[27] = static_cast<uint8_t>(entry >> 8);
    out[64] = static_cast<uint8_t>(length);
    out[65] = static_cast<uint8_t>(length >> 8);
    out[66] = static_cast<uint8_t>(length >> 16);
    unsigned sum = 0;
    for (size_t i = 0; i < 67; ++i) sum += out[i];
    out[67] = static_cast<uint8_t>(sum);
    out[68] = static_cast<uint8_t>(sum >> 8);
    out.resize(128 + code.size());
    std::copy(code.begin(), code.end(), out.begin() + 128);
    return out;
}

// `firstSector` 0xC1 (data) or 0x41 (system); `boot` goes to track 0, sector 0x41.
inline std::vector<uint8_t> amsdosDisc(const std::vector<AmsdosFile>& files, uint8_t firstSector = 0xC1,
                                       const std::vector<uint8_t>& boot = {}, int tracks = 40) {
    constexpr int sectorsPerTrack = 9, sectorSize = 512;
    const int dirTrack = firstSector == 0x41 ? 2 : 0;
    std::vector<std::vector<uint8_t>> sectors(static_cast<size_t>(tracks * sectorsPerTrack),
                                              std::vector<uint8_t>(sectorSize, 0xE5));
    auto dataSector = [&](int k) -> std::vector<uint8_t>& {
        const size_t at = static_cast<size_t>(dirTrack * sectorsPerTrack + k);
        if (at >= sectors.size()) throw std::runtime_error("the files do not fit the disc");
        return sectors[at];
    };
    std::vector<uint8_t> directory(2048, 0xE5);
    int nextBlock = 2, slot = 0;
    for (const AmsdosFile& f : files) {
        const size_t records = (f.bytes.size() + 127) / 128;
        for (size_t extent = 0; extent == 0 || extent * 128 < records; ++extent) {
            if (slot >= 64) throw std::runtime_error("the directory is full");
            uint8_t* e = &directory[static_cast<size_t>(slot++) * 32];
            std::fill(e, e + 32, 0);
            std::fill(e + 1, e + 12, ' ');
            e[0] = f.user;
            std::memcpy(e + 1, f.name.data(), std::min<size_t>(8, f.name.size()));
            std::memcpy(e + 9, f.ext.data(), std::min<size_t>(3, f.ext.size()));
            e[12] = static_cast<uint8_t>(extent);
            const size_t here = std::min<size_t>(128, records - std::min(records, extent * 128));
            e[15] = static_cast<uint8_t>(here);
            for (size_t b = 0; b < (here + 7) / 8; ++b) {
                if (nextBlock > 255) throw std::runtime_error("the files do not fit the disc");
                e[16 + b] = static_cast<uint8_t>(nextBlock);
                for (int half = 0; half < 2; ++half) {
                    const size_t from = extent * 16384 + b * 1024 + static_cast<size_t>(half) * 512;
                    if (from >= f.bytes.size()) continue;
                    auto& s = dataSector(nextBlock * 2 + half);
                    const size_t n = std::min<size_t>(512, f.bytes.size() - from);
                    std::copy_n(f.bytes.begin() + static_cast<std::ptrdiff_t>(from), n, s.begin());
                }
                ++nextBlock;
            }
        }
    }
    for (int k = 0; k < 4; ++k)
        std::copy_n(directory.begin() + k * 512, 512, dataSector(k).begin());
    if (!boot.empty()) std::copy_n(boot.begin(), std::min<size_t>(512, boot.size()), sectors[0].begin());

    std::vector<uint8_t> out(256, 0);
    const char* info = "MV - CPC 3-inch Discs\r\nDisk-Info\r\n";
    std::memcpy(out.data(), info, std::strlen(info));
    std::memcpy(&out[0x22], "Vantile", 7);
    out[0x30] = static_cast<uint8_t>(tracks);
    out[0x31] = 1;
    out[0x32] = 0x00;
    out[0x33] = 0x13;  // 256 + 9 x 512 bytes a track
    // Sectors in the order AMSDOS formats them, so that one read follows another.
    constexpr std::array<int, 9> order{0, 5, 1, 6, 2, 7, 3, 8, 4};
    for (int t = 0; t < tracks; ++t) {
        std::vector<uint8_t> b(256, 0);
        std::memcpy(b.data(), "Track-Info\r\n", 12);
        b[0x10] = static_cast<uint8_t>(t);
        b[0x14] = 2;
        b[0x15] = sectorsPerTrack;
        b[0x16] = 0x4E;
        b[0x17] = 0xE5;
        for (int i = 0; i < sectorsPerTrack; ++i) {
            const int s = order[static_cast<size_t>(i)];
            b[static_cast<size_t>(0x18 + 8 * i)] = static_cast<uint8_t>(t);
            b[static_cast<size_t>(0x18 + 8 * i + 2)] = static_cast<uint8_t>(firstSector + s);
            b[static_cast<size_t>(0x18 + 8 * i + 3)] = 2;
        }
        for (int i = 0; i < sectorsPerTrack; ++i) {
            const auto& s = sectors[static_cast<size_t>(t * sectorsPerTrack + order[static_cast<size_t>(i)])];
            b.insert(b.end(), s.begin(), s.end());
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

}  // namespace vantile::cpc::programs
