#pragma once
// The SPC7110's graphics decompressor: an adaptive binary arithmetic decoder with 75
// contexts over a 53-state probability table, producing rows of 1-, 2- or 4-bit pixels
// through a move-to-front colour list.

#include <array>
#include <cstdint>
#include <functional>

#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class SPC7110Decompressor {
public:
    std::function<uint8_t(int64_t)> read;
    std::array<uint8_t, 75> prediction{}, swap{};
    int64_t bpp = 1, offset = 0, bits = 8, range = 256, input = 0, output = 0;
    uint64_t pixels = 0, colormap = 0;
    uint32_t result = 0;

    void initialize(int mode, int64_t origin);
    void decode();
    static uint64_t moveToFront(uint64_t map, uint64_t v);
    void saveState(StateWriter& w) const;
    void loadState(StateReader& r);

private:
    uint8_t fetch(int64_t address) const { return read ? read(address) : 0; }
};

}  // namespace vantile::snes
