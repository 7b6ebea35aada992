// .cas files of any bytes: building the tape (block search, rendering, its length bound)
// and playing it with the motor on and off.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/coco/CoCoCassette.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        namespace t = vantile::coco::test;
        return std::vector<std::vector<uint8_t>>{
            t::casFile("GAME", 2, 0x3000, 0x3000, vantile::coco::programs::loaded()),
            t::casFile("PROG", 0, 0, 0, std::vector<uint8_t>(600, 0x12))};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    auto tape = vantile::coco::CoCoCassette::fromCAS(std::vector<uint8_t>(data, data + size));
    if (!tape) return 0;
    double t = 0;
    for (int i = 0; i < 50; ++i) {
        tape->setMotor(i % 7 != 0, t);
        tape->update(t += 0.37);
    }
    return 0;
}
