#include "chips/v9938/V9938.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// A valid state's VRAM and screen images around fuzzed registers, palette and fields
// (everything in between), loaded into one live chip that then runs 80 lines with
// sprites on, a command in flight and port traffic.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vantile::chips::V9938;
    static V9938 vdp;
    static std::vector<uint8_t> valid;
    constexpr size_t vramBytes = 0x30000;
    constexpr size_t middleBytes = 52 + 14 + 36 + 228;
    auto reg = [](int r, int v) {
        vdp.writeControl(static_cast<uint8_t>(v));
        vdp.writeControl(static_cast<uint8_t>(0x80 | r));
    };
    if (valid.empty()) {
        uint32_t seed = 11;
        for (size_t i = 0; i < 0x20000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            vdp.vram()[i] = static_cast<uint8_t>(seed >> 24);
        }
        const int regs[][2] = {{0, 0x06}, {1, 0x62}, {2, 0x1F}, {5, 0xEF}, {6, 0x0F}, {7, 0x05}, {13, 0x22},
                               {19, 80}, {36, 5}, {38, 9}, {40, 200}, {42, 100}, {44, 3}, {45, 0x01}};
        for (auto& r : regs) reg(r[0], r[1]);
        reg(46, 0x73);  // LINE, EOR
        vdp.run(228 * 300);
        vantile::StateWriter w;
        vdp.save(w);
        valid = w.data;
    }
    if (size < 2) return 0;
    static std::vector<uint8_t> bytes;
    bytes.assign(valid.begin(), valid.begin() + vramBytes);
    if (data[0] & 1) {
        // The input replaces the whole middle, whatever its length.
        bytes.insert(bytes.end(), data + 1, data + size);
    } else {
        // The input overwrites the valid middle from the offset in byte 1, so short
        // inputs reach each field's check.
        size_t start = bytes.size();
        bytes.insert(bytes.end(), valid.begin() + vramBytes, valid.begin() + vramBytes + middleBytes);
        size_t at = data[1] % middleBytes;
        for (size_t i = 2; i < size && at < middleBytes; ++i, ++at) bytes[start + at] = data[i];
    }
    bytes.insert(bytes.end(), valid.begin() + vramBytes + middleBytes, valid.end());
    vantile::StateReader reader(bytes);
    vdp.load(reader);
    for (int i = 0; i < 40; ++i) {
        vdp.run(228 * 2);
        vdp.readData();
        vdp.writeData(static_cast<uint8_t>(i));
        if (i % 5 == 0) vdp.readStatus();
        if (i == 20) {
            reg(15, 7);
            vdp.readStatus();
            reg(44, 9);
        }
    }
    return 0;
}
