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

// The process's decoder as it is, and the state it is put back to.
inline MCD212& processDecoder(std::vector<uint8_t>& banks) {
    static MCD212 v(banks.data(), banks.data() + MCD212::bankBytes);
    return v;
}

inline const std::vector<uint8_t>& freshDecoderState(std::vector<uint8_t>& banks) {
    static const std::vector<uint8_t> fresh = [&] {
        StateWriter w;
        processDecoder(banks).save(w);
        return w.data;
    }();
    return fresh;
}

inline MCD212& freshDecoder(std::vector<uint8_t>& banks) {
    const std::vector<uint8_t>& fresh = freshDecoderState(banks);
    StateReader r(fresh);
    if (!processDecoder(banks).load(r)) __builtin_trap();
    return processDecoder(banks);
}

}  // namespace vantile::cdi
