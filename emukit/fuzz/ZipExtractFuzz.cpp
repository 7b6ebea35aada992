// Member extraction. Half the inputs are whole archives handed to the loader (and, as a
// file chosen for a system, to its game's and whole archives' checks); the other half
// become one well-formed member (fuzzed method, flags, CRC and size around a
// fuzzed payload) so the inflater and the size checks see deep inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/ZipReader.hpp"

namespace {

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::vector<uint8_t> oneMember(const uint8_t* data, size_t size) {
    const uint16_t method = (data[0] & 2) ? 8 : (data[0] & 4) ? 0 : uint16_t(data[0] >> 3);
    const uint16_t flags = data[1] & 1;
    const uint32_t crc = get32(data + 2);
    const uint32_t length = get32(data + 6);
    const uint8_t* payload = data + 10;
    const uint32_t packed = uint32_t(size - 10);
    std::vector<uint8_t> b;
    put32(b, 0x04034b50);
    put16(b, 20); put16(b, flags); put16(b, method); put32(b, 0);
    put32(b, crc); put32(b, packed); put32(b, length); put16(b, 4); put16(b, 0);
    b.insert(b.end(), {'g', '.', 'm', 'd'});
    b.insert(b.end(), payload, payload + packed);
    const uint32_t directory = uint32_t(b.size());
    put32(b, 0x02014b50);
    put16(b, 20); put16(b, 20); put16(b, flags); put16(b, method); put32(b, 0);
    put32(b, crc); put32(b, packed); put32(b, length); put16(b, 4); put16(b, 0); put16(b, 0);
    put16(b, 0); put16(b, 0); put32(b, 0); put32(b, 0);
    b.insert(b.end(), {'g', '.', 'm', 'd'});
    const uint32_t directorySize = uint32_t(b.size()) - directory;
    put32(b, 0x06054b50);
    put16(b, 0); put16(b, 0); put16(b, 1); put16(b, 1);
    put32(b, directorySize); put32(b, directory); put16(b, 0);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 11) return 0;
    try {
        if (data[0] & 1) {
            const std::span<const uint8_t> zip(data + 1, size - 1);
            try {
                (void)vantile::ROMLoader::loadFromZip(zip);
            } catch (const vantile::EmulatorError&) {
            }
            // A zip file chosen for a system: its game, or the checks of a whole archive
            // (a computer's, or an arcade set's), each with the system's limits.
            using S = vantile::BuiltInSystem;
            constexpr S systems[] = {S::nes, S::c64, S::lynx, S::model2};
            const S system = systems[(data[0] >> 5) & 3];
            try {
                if (data[0] & 0x10) vantile::ROMLoader::checkWholeArchive(zip, "fuzz.zip", system);
                else (void)vantile::ROMLoader::loadGame(zip, "fuzz.zip", system);
            } catch (const vantile::EmulatorError&) {
            }
            (void)vantile::ROMLoader::zipContents(zip);
        } else {
            (void)vantile::ROMLoader::loadFromZip(oneMember(data, size));
        }
    } catch (const vantile::EmulatorError&) {
    }
    return 0;
}
