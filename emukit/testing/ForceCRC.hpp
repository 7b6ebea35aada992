#pragma once
// Test images made to carry a listed CRC-32 (tables keyed by checksum): four bytes of
// the image are chosen so that the whole image's CRC-32 becomes the target.

#include "emukit/Checksums.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantile::testing {

// Flips bits of the four bytes at `at`. CRC-32 is affine over GF(2) and those 32 bits
// map onto it one to one, so the answer is unique.
inline void forceCRC(std::vector<uint8_t>& data, size_t at, uint32_t target) {
    uint32_t c0 = Checksums::crc32(data);
    uint32_t basis[32] = {}, combo[32] = {};
    for (int b = 0; b < 32; ++b) {
        auto t = data;
        t[at + b / 8] ^= static_cast<uint8_t>(1 << (b % 8));
        uint32_t v = Checksums::crc32(t) ^ c0, m = 1u << b;
        for (int bit = 31; bit >= 0; --bit) {
            if (!((v >> bit) & 1)) continue;
            if (!basis[bit]) {
                basis[bit] = v;
                combo[bit] = m;
                break;
            }
            v ^= basis[bit];
            m ^= combo[bit];
        }
    }
    uint32_t v = target ^ c0, sel = 0;
    for (int bit = 31; bit >= 0; --bit)
        if ((v >> bit) & 1) {
            v ^= basis[bit];
            sel ^= combo[bit];
        }
    for (int b = 0; b < 32; ++b)
        if ((sel >> b) & 1) data[at + b / 8] ^= static_cast<uint8_t>(1 << (b % 8));
}

// The last four bytes.
inline void forceCRC(std::vector<uint8_t>& data, uint32_t target) { forceCRC(data, data.size() - 4, target); }

}  // namespace vantile::testing
