// The audio decoder's saved state on hostile bytes: a refused load leaves the decoder
// exactly as it was; an accepted one decodes a frame safely.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/mpeg/mpeg_audio.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

// One layer II header of no allocations: decoding it runs the whole synthesis.
std::vector<uint8_t> silentFrame() {
    std::vector<uint8_t> f = {0xFF, 0xFD, 0xA4, 0x00};
    f.resize(64, 0);
    return f;
}

std::vector<uint8_t> saved(const cmpeg_audio_t* a) {
    std::vector<uint8_t> s(size_t(cmpeg_audio_state_bytes(a)));
    cmpeg_audio_save(a, s.data());
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        static const auto frame = silentFrame();
        cmpeg_audio_t* a = cmpeg_audio_create(frame.data(), 3, false, 0);
        std::vector<std::vector<uint8_t>> seeds{saved(a)};
        StateWriter w;
        for (int i = 0; i < 2048; ++i) w.f64(double(i % 97) / 7.0 - 6.0);
        w.i32(0);
        w.i32(480);
        seeds.push_back(w.data);
        cmpeg_audio_destroy(a);
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto frame = silentFrame();
    cmpeg_audio_t* a = cmpeg_audio_create(frame.data(), 3, false, 0);
    if (!a) return 0;
    const auto before = saved(a);
    if (!cmpeg_audio_load(a, data, size)) {
        if (saved(a) != before) __builtin_trap();
    } else {
        if (saved(a) != std::vector<uint8_t>(data, data + size)) __builtin_trap();
        std::vector<int16_t> out(2304);
        int position = 0, samples = 0, rate = 0, channels = 0;
        for (int i = 0; i < 20; ++i) {
            position = 0;
            if (!cmpeg_audio_decode_buffer(a, &position, int(frame.size()) * 8, out.data(), &samples, &rate, &channels, 0))
                __builtin_trap();
        }
    }
    cmpeg_audio_destroy(a);
    return 0;
}
