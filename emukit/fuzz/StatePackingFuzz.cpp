#include "emukit/StatePacking.hpp"
#include "emukit/StubCore.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The compression happens inside an uninstrumented library, so the corpus starts from
// packed real saves (a core's state and the picture saved with it) for the unpacking to
// take, and the saves themselves for the packing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        vantile::StubCore core(vantile::BuiltInSystem::nes, "", 64, 48, 60.0, 1.0);
        std::vector<std::vector<uint8_t>> seeds;
        for (int i = 0; i < 3; ++i) {
            for (int f = 0; f < 7; ++f) core.runFrame();
            std::vector<uint8_t> save = *core.saveState();
            const auto* frame = reinterpret_cast<const uint8_t*>(core.framebuffer());
            save.insert(save.end(), frame, frame + 64 * 48 * 4);
            seeds.push_back(vantile::StatePacking::pack(save));
            seeds.push_back(std::move(save));
        }
        return seeds;
    });
    return 0;
}

// Unpacks arbitrary bytes as a packed state; packs the same bytes as a state and checks
// they come back unchanged; then damages that packed form at places the input picks
// (so the decompressor sees nearly valid frames) and unpacks it again. Nothing may
// crash or produce a state beyond the ceiling.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantile;
    std::span<const uint8_t> bytes(data, size);
    auto unpacked = StatePacking::unpack(bytes);
    if (unpacked && unpacked->size() > StatePacking::maxStateSize) std::abort();

    auto packed = StatePacking::pack(bytes);
    auto back = StatePacking::unpack(packed);
    if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) std::abort();

    if (packed.size() > 1 && size >= 4) {
        for (size_t k = 0; k + 1 < std::min<size_t>(size, 16); k += 2) {
            size_t at = 1 + (static_cast<size_t>(data[k]) * 257 + k) % (packed.size() - 1);
            packed[at] ^= static_cast<uint8_t>(data[k + 1] | 1);
        }
        packed.resize(packed.size() - data[0] % std::min<size_t>(packed.size() - 1, 8));
        auto damaged = StatePacking::unpack(packed);
        if (damaged && damaged->size() > StatePacking::maxStateSize) std::abort();
    }
    return 0;
}
