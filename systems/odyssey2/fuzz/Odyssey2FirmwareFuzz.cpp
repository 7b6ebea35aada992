// The firmware lookup over damaged archives: the input is split into the bytes of
// "odyssey2.zip" and "i8244.zip" (first byte: where the split lies, in 256ths) and the
// factory asked for a core. It must build one or refuse with its sentence.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/odyssey2/Odyssey2Core.hpp"
#include "systems/odyssey2/tests/O2Asm.hpp"

#include <cstdlib>
#include <map>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto bios = vantile::testing::buildZip({{"o2bios.rom", odyssey2::testing::standInBIOS()}}).bytes;
        auto chars = vantile::testing::buildZip({{"charset_i8244.bin", odyssey2::testing::standInCharset(), false}}).bytes;
        std::vector<uint8_t> seed = {uint8_t(bios.size() * 256 / (bios.size() + chars.size()))};
        seed.insert(seed.end(), bios.begin(), bios.end());
        seed.insert(seed.end(), chars.begin(), chars.end());
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t rest = size - 1;
    const size_t split = rest * data[0] / 256;
    std::map<std::string, std::vector<uint8_t>> folder = {
        {"odyssey2.zip", std::vector<uint8_t>(data + 1, data + 1 + split)},
        {"i8244.zip", std::vector<uint8_t>(data + 1 + split, data + size)},
    };
    CoreContext context{BuiltInSystem::odyssey2,
                        [&](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
                            for (const auto& n : names)
                                if (auto it = folder.find(n); it != folder.end()) return it->second;
                            return std::nullopt;
                        },
                        {}};
    try {
        auto core = odyssey2::makeOdyssey2Core(std::vector<uint8_t>(2048, 0), "fuzz.bin", context);
        if (!core) std::abort();
    } catch (const EmulatorError& e) {
        if (e.kind() != EmulatorError::Kind::missingBIOS) std::abort();
    }
    return 0;
}
