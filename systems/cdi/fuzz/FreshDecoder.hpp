// The fuzz programs' one video decoder for the process, over the program's banks, put
// back to a fresh decoder's state before each input: a load takes everything the
// decoder keeps, its picture too, and starts its line cache afresh, so no input sees
// another's picture; a new decoder's picture buffers are megabytes to map and fill.
#pragma once

#include <cstdint>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "systems/cdi/MCD212.hpp"

namespace vantile::cdi {

inline MCD212& freshDecoder(std::vector<uint8_t>& banks) {
    static MCD212 v(banks.data(), banks.data() + MCD212::bankBytes);
    static const std::vector<uint8_t> fresh = [] {
        StateWriter w;
        v.save(w);
        return w.data;
    }();
    StateReader r(fresh);
    if (!v.load(r)) __builtin_trap();
    return v;
}

}  // namespace vantile::cdi
