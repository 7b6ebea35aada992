#include "chips/tms9918a/TMS9918A.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// A valid state's VRAM and screen images around fuzzed register fields (everything in
// between), loaded into one live chip that then runs a frame with sprites on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vantile::chips::TMS9918A;
    static TMS9918A vdp;
    static std::vector<uint8_t> valid;
    constexpr size_t vramBytes = TMS9918A::vramSize;
    constexpr size_t fieldBytes = 12 + 16 + 4 + 16;
    if (valid.empty()) {
        uint32_t seed = 7;
        for (auto& b : vdp.vram()) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24);
        }
        const uint8_t regs[8] = {0x02, 0xE3, 0x0E, 0xFF, 0x03, 0x36, 0x07, 0x14};
        for (int r = 0; r < 8; ++r) {
            vdp.writeControl(regs[r]);
            vdp.writeControl(static_cast<uint8_t>(0x80 | r));
        }
        vdp.run(228 * 300);
        vantile::StateWriter w;
        vdp.save(w);
        valid = w.data;
    }
    if (size < 2) return 0;
    static std::vector<uint8_t> bytes;
    bytes.assign(valid.begin(), valid.begin() + vramBytes);
    if (data[0] & 1) {
        // The input replaces the fields, whatever its length.
        bytes.insert(bytes.end(), data + 1, data + size);
    } else {
        // The input overwrites the valid fields from the offset in byte 1.
        size_t start = bytes.size();
        bytes.insert(bytes.end(), valid.begin() + vramBytes, valid.begin() + vramBytes + fieldBytes);
        size_t at = data[1] % fieldBytes;
        for (size_t i = 2; i < size && at < fieldBytes; ++i, ++at) bytes[start + at] = data[i];
    }
    bytes.insert(bytes.end(), valid.begin() + vramBytes + fieldBytes, valid.end());
    vantile::StateReader reader(bytes);
    vdp.load(reader);
    for (int i = 0; i < 64; ++i) {
        vdp.run(228 * 262 / 64);
        vdp.readData();
        if (i % 8 == 0) vdp.readStatus();
    }
    return 0;
}
