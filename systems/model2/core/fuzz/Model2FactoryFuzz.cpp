// The factory over fuzzed zip bytes, against the synthetic 2A, 2B and 2C sets: every
// input ends in a core (which then runs a frame) or an EmulatorError.
//   byte 0   the set asked for (modulo the three names)
//   then     the archive's bytes
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"

#include <cstdlib>

using namespace vantile;
using namespace vantile::model2;

namespace {

const std::vector<model2_test::SyntheticSet>& sets()
{
    static const std::vector<model2_test::SyntheticSet> s = {model2_test::set2A(), model2_test::set2B(), model2_test::set2C()};
    return s;
}

const Model2SetTable& table()
{
    static const Model2SetTable t = model2_test::tableOf({&sets()[0], &sets()[1], &sets()[2]});
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> out;
        for (uint8_t k = 0; k < 3; ++k) {
            std::vector<uint8_t> in{k};
            const auto zip = sets()[k].zip();
            in.insert(in.end(), zip.begin(), zip.end());
            out.push_back(in);
        }
        return out;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string name = sets()[data[0] % 3].set.name + ".zip";
    const std::vector<uint8_t> zip(data + 1, data + size);
    try {
        auto core = makeModel2Core(zip, name, CoreContext{}, table());
        core->runFrame();
        if (core->batteryRAM()->size() != 16512) std::abort();
    } catch (const EmulatorError& e) {
        if (e.description().empty()) std::abort();
    }
    return 0;
}
