#include "chips/mos6522/MOS6522.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Loads fuzzed states into one live chip, then clocks it with register traffic. Odd
// first bytes load the input as it is; even ones patch a valid state from byte 1 on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vantile::chips::MOS6522;
    static MOS6522 via;
    static std::vector<uint8_t> valid;
    if (valid.empty()) {
        via.write(11, 0xD8);
        via.write(12, 0xAA);
        via.write(14, 0xFF);
        via.write(4, 7);
        via.write(5, 0);
        via.write(8, 3);
        via.write(9, 0);
        via.write(10, 0x5A);
        for (int i = 0; i < 5; ++i) via.tick();
        vantile::StateWriter w;
        via.save(w);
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
    vantile::StateReader reader(bytes);
    via.load(reader);
    for (int t = 0; t < 200; ++t) {
        if (t % 16 == 0) via.read(t / 16);
        if (t % 23 == 0) via.setCB1(t & 1);
        if (t % 29 == 0) via.setPB6(t & 1);
        via.tick();
    }
    return 0;
}
