// The system ROM lookup on arbitrary bytes served as "cdimono1.zip" (and, from the first
// input byte, "cdi200.rom" or "cdi220b.rom" files beside it): any result must be a ROM
// of at least 512 KiB whose checksum is the one reported.
#include <cstdlib>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/cdi/CDiCore.hpp"

namespace {
std::vector<uint8_t> storedZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
    std::vector<vantile::testing::ZipMember> stored;
    for (const auto& [name, data] : members) stored.push_back({name, data, false});
    return vantile::testing::buildZip(stored).bytes;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t mode : {0, 1, 2}) {
            auto zip = storedZip({{"cdi200.rom", std::vector<uint8_t>(300, 0x4E)}, {"readme.txt", {'h', 'i'}}});
            zip.insert(zip.begin(), mode);
            seeds.push_back(zip);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const std::vector<uint8_t> zip(data + 1, data + size);
    // A full-size file beside the archive, or a short one, or none.
    static const std::vector<uint8_t> full(524288, 0x11), part(1000, 0x22);
    auto loader = [&](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names) {
            if (n == "cdimono1.zip") return zip;
            if (n == "cdi220b.rom" && (mode & 1)) return full;
            if (n == "cdi200.rom" && (mode & 2)) return part;
        }
        return std::nullopt;
    };
    if (auto rom = vantile::cdi::findSystemROM(loader)) {
        if (rom->bytes.size() < 524288 || rom->crc != vantile::Checksums::crc32(rom->bytes)) std::abort();
    }
    return 0;
}
