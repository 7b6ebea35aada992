#include "chips/ay38910/AY38910.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Loads fuzzed states into one live chip and plays a frame. Odd first bytes load the
// input as it is; even ones patch a valid state from the offset in byte 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vantile::chips::AY38910;
    static vantile::BlipBuffer audio(3579545, 48000, 60000, 4, 0.94);
    static AY38910 chip(16, audio);
    static std::vector<uint8_t> valid;
    const int64_t frame = 59659;
    if (valid.empty()) {
        const uint8_t setup[][2] = {{0, 0x30}, {7, 0x30}, {8, 0x1F}, {9, 12}, {11, 3}, {13, 14}, {6, 5}};
        for (auto& w : setup) {
            chip.selectRegister(w[0]);
            chip.writeSelected(w[1], 100);
        }
        chip.endFrame(frame);
        audio.endFrame(frame);
        audio.clear();
        vantile::StateWriter w;
        chip.save(w);
        valid = w.data;
    }
    if (size < 2) return 0;
    std::vector<uint8_t> bytes;
    if (data[0] & 1) {
        bytes.assign(data + 1, data + size);
    } else {
        bytes = valid;
        size_t at = data[1] % bytes.size();
        size_t n = std::min(size - 2, bytes.size() - at);
        std::copy(data + 2, data + 2 + n, bytes.begin() + static_cast<long>(at));
    }
    chip.extendedEnvelope = data[0] & 2;
    vantile::StateReader reader(bytes);
    chip.load(reader);
    chip.selectRegister(8);
    chip.writeSelected(0x3F, frame / 2);
    chip.endFrame(frame);
    audio.endFrame(frame);
    float out[2048];
    while (audio.read(out, 2048) > 0) {
    }
    return 0;
}
