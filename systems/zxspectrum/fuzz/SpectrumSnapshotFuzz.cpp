// Hostile snapshot files: SpectrumSnapshot::parse as .z80 or .sna by the first byte;
// what it reads is applied to a machine of its model and written back as .sna, which
// must read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/zxspectrum/SpectrumMachine.hpp"
#include "systems/zxspectrum/SpectrumSnapshot.hpp"
#include "systems/zxspectrum/programs/Programs.hpp"

using namespace vantile;
using namespace vantile::zx;

// Seeds: the demo's .z80 and .sna images of both machines (byte 0 picks the name).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        auto z80 = programs::demoZ80();
        z80.insert(z80.begin(), 0);
        seeds.push_back(z80);
        for (auto model : {SpectrumModel::k48, SpectrumModel::k128}) {
            SpectrumMachine m(model, programs::zx48(), programs::zx128());
            for (int f = 0; f < 5; ++f) m.runFrame();
            auto sna = m.makeSNA();
            sna.insert(sna.begin(), 1);
            seeds.push_back(std::move(sna));
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* names[] = {"fuzz.z80", "fuzz.sna", "fuzz.bin"};
    const std::vector<uint8_t> bytes(data + 1, data + size);
    auto snapshot = SpectrumSnapshot::parse(bytes, names[data[0] % 3]);
    if (!snapshot) return 0;
    if (snapshot->ram.size() != SpectrumSnapshot::ramSize || snapshot->interruptMode < 0 || snapshot->interruptMode > 3 ||
        snapshot->border < 0 || snapshot->border > 7)
        std::abort();
    static SpectrumMachine* k48 = new SpectrumMachine(SpectrumModel::k48, programs::zx48(), std::nullopt);
    static SpectrumMachine* k128 = new SpectrumMachine(SpectrumModel::k128, programs::zx48(), programs::zx128());
    SpectrumMachine& m = snapshot->model == SpectrumModel::k48 ? *k48 : *k128;
    m.apply(*snapshot);
    auto sna = m.makeSNA();
    if (!SpectrumSnapshot::parse(sna, "back.sna")) std::abort();
    return 0;
}
