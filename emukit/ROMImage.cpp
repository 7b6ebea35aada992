/*
 * Recognises ROM dumps by their size and marker bytes and returns them in plain byte order,
 * without a 512-byte header where one is found. Input that matches no known layout comes back as
 * an unchanged copy.
 */
#include "emukit/ROMImage.hpp"

#include <cstddef>
#include <utility>

namespace vantile::ROMImage {

using std::size_t;

namespace {
constexpr size_t headerSize = 512;
constexpr size_t blockSize = 16384;
constexpr size_t halfBlock = blockSize / 2;
// True for whole 16 KiB blocks plus 512 bytes: 524800 = 32 * 16384 + 512. A size of exactly 512
// also matches, leaving an empty body.
bool hasCopierHeader(size_t size) { return (size & (blockSize - 1)) == headerSize; }
}  // namespace

size_t copierHeaderLength(size_t size) { return hasCopierHeader(size) ? headerSize : 0; }

std::vector<uint8_t> withoutCopierHeader(const std::vector<uint8_t>& rom) {
    if (!hasCopierHeader(rom.size())) return rom;
    return std::vector<uint8_t>(rom.begin() + headerSize, rom.end());
}

std::vector<uint8_t> megaDrive(const std::vector<uint8_t>& rom) {
    const size_t n = rom.size();
    // The size test guarantees at least one full block after the header, so the marker reads and
    // the block loops stay in range.
    if (n > headerSize && hasCopierHeader(n) && rom[8] == 0xAA && rom[9] == 0xBB) {
        // Each 16 KiB block holds the odd bytes in its first half and the even bytes in
        // its second half.
        const uint8_t* body = rom.data() + headerSize;
        std::vector<uint8_t> out(n - headerSize);
        for (size_t k = 0; k < out.size(); k += blockSize) {
            for (size_t i = 0; i < halfBlock; ++i) {
                // In the first block, body[8192] goes to out[0] and body[0] to out[1].
                out[k + 2 * i] = body[k + halfBlock + i];
                out[k + 2 * i + 1] = body[k + i];
            }
        }
        return out;
    }
    if (n <= 260) return rom;
    if (rom[256] == 'E' && rom[257] == 'S' && rom[258] == 'A' && rom[259] == 'G') {
        std::vector<uint8_t> out = rom;
        // The last byte of an odd-sized image stays in place.
        for (size_t i = 0; i + 1 < n; i += 2) std::swap(out[i], out[i + 1]);
        return out;
    }
    return rom;
}

}  // namespace vantile::ROMImage
