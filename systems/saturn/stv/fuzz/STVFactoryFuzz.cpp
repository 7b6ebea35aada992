// The ST-V factory over a fuzzed game archive. Byte 0 picks the set: one of the seven
// real records with ROM lists, a record without one, or the synthetic set; the rest is
// the archive. The BIOS set is the stand-in's stvbios.zip; no game folder is named, so
// nothing is read from disk. The factory must build a core or refuse with an
// EmulatorError; a core it builds must run a frame.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/saturn/stv/tests/STVFixture.hpp"

using namespace vantile;
using namespace vantile::saturn;

namespace {

const char* const names[] = {"astrass.zip", "decathlt.zip", "decathlto.zip", "chalgolf.zip", "shienryu.zip",
                             "batmanfr.zip", "thunt.zip", "stvtest.zip", "bakubaku.zip"};
constexpr size_t nameCount = std::size(names);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GameLocation::path.reset();
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        auto seed = [&](uint8_t which, const std::vector<uint8_t>& zip) {
            std::vector<uint8_t> s{which};
            s.insert(s.end(), zip.begin(), zip.end());
            seeds.push_back(s);
        };
        seed(7, saturn::testing::fullArchive());
        seed(7, saturn::testing::zip({{"a", saturn::testing::gameROM()}, {"e", saturn::testing::eepromImage()}}));
        for (uint8_t i = 0; i < 7; ++i) seed(i, saturn::testing::zip({{"ic1", std::vector<uint8_t>(64, i)}}));
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const CoreContext context = saturn::testing::biosContext();
    const std::vector<uint8_t> archive(data + 1, data + size);
    try {
        auto core = makeSTVCore(archive, names[data[0] % nameCount], context, saturn::testing::testTable());
        core->runFrame();
    } catch (const EmulatorError&) {
    }
    return 0;
}
