// Battery saves given to a core with two disks: whatever the stream, applying it and
// writing a new one must not crash; the disks go back to their loaded form each time.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/x68000/X68kCore.hpp"

#include <fstream>
#include <iterator>

using namespace vantile;
using namespace vantile::x68k;

namespace {
// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Built on first use and then shared by the seeds and every input, so whoever changes the disks
// has to restore them. The clock setting is fixed before the core is constructed.
X68kCore& core() {
    static std::unique_ptr<X68kCore> c = [] {
        X68kSettings::fixedTime = 1700000000;
        CoreContext context;
        context.system = BuiltInSystem::x68000;
        context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            if (names.empty()) return std::nullopt;
            return readFile(std::string(VANTILE_X68K_FIRMWARE) + "/" + names[0]);
        };
        // Filled with 1 where the first disk holds 0, so the two images differ.
        context.companionDisks = {{"b.xdf", std::vector<uint8_t>(1261568, 1)}};
        return std::make_unique<X68kCore>(std::vector<uint8_t>(1261568, 0), "a.xdf", context);
    }();
    return *c;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto& c = core();
        // One disk gets a rewritten sector and the other a newly formatted track, so the seed
        // covers both kinds of change.
        c.disks()[0]->write(3, 1, 2, std::vector<uint8_t>(1024, 0x33));
        c.disks()[1]->formatTrack(90, 0, {{90, 0, 1, 2}, {90, 0, 2, 2}}, 0xE5, 84);
        auto seed = *c.batteryRAM();
        // The seed is already a copy, so the shared disks can go back before inputs run.
        for (const auto& d : c.disks()) d->restoreOriginal();
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 300'000) return 0;
    auto& c = core();
    c.setBatteryRAM(std::vector<uint8_t>(data, data + size));
    // The result is dropped; the call is made only to exercise writing a save from whatever the
    // stream left behind.
    c.batteryRAM();
    for (const auto& d : c.disks()) d->restoreOriginal();
    return 0;
}
