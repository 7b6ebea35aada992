// The audio decoder on hostile bytes: the first bytes choose the accepted frame kinds,
// bit order, alignment and default table; the rest is decoded frame by frame with limits
// at points the input picks, as the audio chip hands it partial buffers. The output must
// stay within one frame, and every position within the range given.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/mpeg/mpeg_audio.hpp"

using namespace vantile::cdi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (const char* name : {"mono48.mp2", "stereo48.mp2", "joint32.mp2", "layer1-joint48.mp1"}) {
            std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/" + name, std::ios::binary);
            std::vector<uint8_t> seed = {3, 0, 0, 0, 0x40};
            seed.insert(seed.end(), std::istreambuf_iterator<char>(in), {});
            seeds.push_back(seed);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint32_t accepted = data[0];
    const bool lsbFirst = data[1] & 1;
    const int align = data[2] & 0x3F;
    const int defaultIndex = int(int8_t(data[3]));
    const uint8_t step = data[4];
    const uint8_t* stream = data + 5;
    const int bits = int(size - 5) * 8;

    cmpeg_audio_t* audio = cmpeg_audio_create(stream, accepted, lsbFirst, align);
    if (!audio) return 0;
    std::vector<int16_t> output(2304 + 16, 0x7A7A);
    int position = 0;
    uint32_t cut = step;
    while (position < bits) {
        // Limits wander inside the rest of the data, now short, now the whole of it.
        cut = cut * 1103515245u + 12345u;
        const int limit = (cut >> 8) % 4 == 0 ? bits : position + int((cut >> 8) % uint32_t(bits - position + 1));
        int samples = 0, rate = 0, channels = 0;
        const int before = position;
        if (cmpeg_audio_decode_buffer(audio, &position, limit, output.data(), &samples, &rate, &channels, defaultIndex)) {
            if (position <= before || position > limit || channels < 1 || channels > 2 || samples > 1152)
                __builtin_trap();
        } else {
            if (position != before) __builtin_trap();
            position = limit > before ? limit : before + 1;
        }
        for (size_t i = 2304; i < output.size(); ++i)
            if (output[i] != 0x7A7A) __builtin_trap();
    }
    cmpeg_audio_destroy(audio);
    return 0;
}
