#pragma once
// SCC68070 instruction and exception costs. The instruction costs are carried as a
// text table (one row per instruction form) and expanded once per process into one
// cost per opcode word; the exception costs are a fixed table by vector number.

#include "cpu/m68000/M68000Decode.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vantile::m68000 {

struct M68070Timing {
    // 65,536 costs by opcode word (0: no row matches); built on first use, thread-safe.
    static const uint8_t* cycles();
    // 256 costs by vector number.
    static const uint8_t* exception();
    // The carried text.
    static std::string_view text();
    // Number of expanded handlers (rows times modes times conditions).
    static int handlerCount();
    // (coreOnly, tableOnly): opcodes on which the decoder and the cost table disagree.
    static std::pair<std::vector<uint16_t>, std::vector<uint16_t>> legalityMismatches(const Op* decodeTable);
    // Expands a timing text into a cost table; `handlers` receives the handler count.
    static std::vector<uint8_t> build(std::string_view text, int* handlers = nullptr);
};

}  // namespace vantile::m68000
