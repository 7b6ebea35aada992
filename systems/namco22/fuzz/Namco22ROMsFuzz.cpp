// Set loading from arbitrary input: the first line is the archive's name, the rest an
// archive. Damaged archives are refused by the unpacker; whatever it yields must load
// as a set or fail with one of the loader's sentences.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/namco22/Namco22ROMs.hpp"

#include <algorithm>
#include <cstdlib>

using namespace vantile;
using namespace vantile::namco22;

// Seeds: a ridgerac archive of small stored members (not matching any row) and a bare name.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        std::vector<testing::ZipMember> members = {{"rr2_prguub.6d", std::vector<uint8_t>(96, 0x11), false},
                                                   {"rr1gam.2d", std::vector<uint8_t>(256, 0), true}};
        std::vector<uint8_t> seed = {'r', 'i', 'd', 'g', 'e', 'r', 'a', 'c', '\n'};
        const auto zip = testing::buildZip(members).bytes;
        seed.insert(seed.end(), zip.begin(), zip.end());
        return std::vector<std::vector<uint8_t>>{seed, {'v', 'i', 'c', 't', 'l', 'a', 'p', '\n'}};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* end = std::find(data, data + size, '\n');
    const std::string zip(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
    const size_t rest = end == data + size ? size : static_cast<size_t>(end - data) + 1;
    std::map<std::string, std::vector<uint8_t>> named;
    try {
        named = ROMLoader::zipContents({data + rest, size - rest});
    } catch (const EmulatorError&) {
        return 0;
    }
    std::map<uint32_t, std::vector<uint8_t>> files;
    for (const auto& [name, bytes] : named) files[Checksums::crc32(bytes)] = bytes;
    try {
        const auto game = Namco22ROMs::load(zip, files, named);
        for (const auto& reg : game->set.regions)
            if (game->regions.at(reg.name).size() != reg.size) std::abort();
    } catch (const Namco22Error& e) {
        // An unknown or unlisted set is reported under the name asked; an incomplete one
        // names what it lacks.
        const bool byName = e.kind != Namco22Error::Kind::incomplete;
        if (byName ? e.name != zip : e.missing.empty()) std::abort();
    }
    return 0;
}
