// Battery data for a three-disk game: whatever the bytes, the disks keep their sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.hpp"
#include "emukit/StateSerializer.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

using namespace vantile::apple2;

namespace {
// Built on the first call and kept for the whole run, so battery data that one input leaves on the
// disks is still there when the next arrives.
std::unique_ptr<Apple2Core>& core() {
    static std::unique_ptr<Apple2Core> c;
    if (!c) {
        auto demo = fuzz::demoDisk();
        std::vector<uint8_t> blank(A2E_DSK_SIZE, 0);
        c = fuzz::makeCore({{"1.dsk", demo, demo}, {"2.dsk", blank, blank}, {"3.dsk", blank, blank}});
    }
    return c;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        vantile::StateWriter w;
        w.header("Apple2Disks", 1);
        // The seed holds a count of 3, one byte for each disk, then a single disk's worth of 7s:
        // one of the three bytes is 1 and one image follows.
        w.u32(3);
        w.u8(0), w.u8(1), w.u8(0);
        w.bytes(std::vector<uint8_t>(A2E_DSK_SIZE, 7));
        return std::vector<std::vector<uint8_t>>{w.data};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& c = core();
    c->setBatteryRAM(std::vector<uint8_t>(data, data + size));
    // Checked after every input, whether or not the battery data was taken; the abort is what the
    // fuzzer sees as a failure.
    for (const auto& d : c->disks())
        if (d.data.size() != A2E_DSK_SIZE) std::abort();
    return 0;
}
