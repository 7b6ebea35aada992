#include "chips/sn76489/SN76489.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Loads fuzzed states into one live chip per variant, then plays a frame on it. Odd
// first bytes load the input as it is; even ones patch a valid state with the input
// from the offset in bytes 1-2, so the fuzzer reaches the checks past the tag.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vantile::chips::SN76489;
    static std::unique_ptr<SN76489> chips[2] = {
        std::make_unique<SN76489>(SN76489::Variant::texasInstruments, 3579545, 16, false, 60000, 48000),
        std::make_unique<SN76489>(SN76489::Variant::sega, 53693175, 240, true, 900000, 48000),
    };
    static std::vector<uint8_t> valid[2];
    const int64_t frame[2] = {59659, 894886};
    for (int i = 0; i < 2; ++i) {
        if (!valid[i].empty()) continue;
        auto& c = *chips[i];
        c.write(0x85, 100);
        c.write(0x12, 100);
        c.write(0xE5, 300);
        c.write(0xF2, 400);
        c.writeStereo(0x5A, 500);
        c.run(frame[i] / 2);
        vantile::StateWriter w;
        c.saveState(w);
        valid[i] = w.data;
    }
    if (size < 3) return 0;
    int which = (data[0] >> 1) & 1;
    std::vector<uint8_t> bytes;
    if (data[0] & 1) {
        bytes.assign(data + 1, data + size);
    } else {
        bytes = valid[which];
        size_t at = (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8) % bytes.size();
        size_t n = std::min(size - 3, bytes.size() - at);
        std::copy(data + 3, data + 3 + n, bytes.begin() + static_cast<long>(at));
    }
    auto& chip = *chips[which];
    vantile::StateReader reader(bytes);
    chip.loadState(reader);
    chip.write(0x9F, frame[which] / 3);
    chip.endFrame(frame[which]);
    float out[2048];
    while (chip.read(out, 2048) > 0) {
    }
    return 0;
}
