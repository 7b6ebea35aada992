// loadState on arbitrary bytes, seeded with a real state of the demo: must refuse or
// load without crashing, and a refused state leaves the core as it was.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/vectrex/VectrexCore.hpp"
#include "systems/vectrex/programs/Programs.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vantile;
using namespace vantile::vectrex;

namespace {
VectrexCore& core() {
    static std::unique_ptr<VectrexCore> c = [] {
        CoreContext context;
        context.loadBIOS = [](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> {
            return programs::execROM();
        };
        auto made = std::make_unique<VectrexCore>(programs::demo(), "vantile-demo.vec", context);
        for (int i = 0; i < 5; ++i) made->runFrame();
        return made;
    }();
    return *c;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return std::vector<std::vector<uint8_t>>{*core().saveState()}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& c = core();
    const auto before = *c.saveState();
    if (!c.loadState(std::vector<uint8_t>(data, data + size))) {
        if (*c.saveState() != before) std::abort();
    }
    c.runFrame();
    return 0;
}
