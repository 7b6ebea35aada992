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

// With `linesDrawn`, the decoder drew no line from there on since it was last put back:
// only the buffers' parts that the lines before it write are copied back, and the bytes
// at [changedFrom, changedTo) of the fresh state where a load over it changed those.
inline MCD212& freshDecoder(std::vector<uint8_t>& banks, int64_t linesDrawn = MCD212::fieldLines,
                            size_t changedFrom = 0, size_t changedTo = 0) {
    const std::vector<uint8_t>& fresh = freshDecoderState(banks);
    StateReader r(fresh);
    MCD212& v = processDecoder(banks);
    if (!v.readState(r, true)) __builtin_trap();
    v.takeBufferLines(linesDrawn, fresh.data() + changedFrom, fresh.data() + changedTo);
    return v;
}

}  // namespace vantile::cdi
