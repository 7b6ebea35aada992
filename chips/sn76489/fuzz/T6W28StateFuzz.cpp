#include "chips/sn76489/T6W28.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Loads fuzzed records into one live chip, then plays a frame on it. Odd first bytes load
// the input as it is; even ones patch a valid record with the input from the offset in
// bytes 1-2, so the fuzzer reaches the checks past the registers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vantile::chips::T6W28;
    constexpr int64_t frame = 102485;
    static auto chip = std::make_unique<T6W28>(6144000.0, 32, 209066, 0.103f);
    static std::vector<uint8_t> valid;
    if (valid.empty()) {
        chip->setEnabled(true);
        chip->write(T6W28::left, 0x85, 100);
        chip->write(T6W28::left, 0x12, 100);
        chip->write(T6W28::right, 0x90, 200);
        chip->write(T6W28::right, 0xE5, 300);
        chip->write(T6W28::right, 0xF2, 400);
        chip->run(frame / 2);
        vantile::StateWriter w;
        chip->save(w);
        valid = w.data;
    }
    if (size < 3) return 0;
    std::vector<uint8_t> bytes;
    if (data[0] & 1) {
        bytes.assign(data + 1, data + size);
    } else {
        bytes = valid;
        size_t at = (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8) % bytes.size();
        size_t n = std::min(size - 3, bytes.size() - at);
        std::copy(data + 3, data + 3 + n, bytes.begin() + static_cast<long>(at));
    }
    vantile::StateReader reader(bytes);
    chip->load(reader);
    chip->write(T6W28::right, 0x9F, frame / 3);
    chip->endFrame(frame);
    float out[2048];
    while (chip->leftBuffer().read(out, 2048) > 0) {
    }
    while (chip->rightBuffer().read(out, 2048) > 0) {
    }
    return 0;
}
