// Fuzzes trigger, value, leaderboard and rich presence texts: parse both passes, then
// evaluate a few frames over a small memory.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "achievements/runtime/Runtime.hpp"

using namespace vantile::ach;

namespace {

// Holds the 1024 bytes that peek serves. They are refilled for each input, so frames that flip
// bytes here don't leak into the next run.
uint8_t memory[0x400];

// Assembles n bytes little-endian. Addresses at or beyond 0x400 add nothing, so a two-byte read at
// 0x3FF returns just memory[0x3FF] in the low byte.
uint32_t peek(uint32_t address, uint32_t n, void*)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (address + i < sizeof(memory))
            v |= uint32_t(memory[address + i]) << (8 * i);
    return v;
}

// Valid definitions the fuzz bytes are spliced into, so that parsing reaches deep.
const char* const kSeeds[] = {
    "0xH0001=1.10._I:0xH0020_0xH0004=2_R:0xH0005=1_P:0xH0006=1",
    "A:0xH0001_B:0xH0002*2_K:0xH0003/2_{recall}=6SC:0xH0001=1_0xH0002=1.3.",
    "N:0xH0001=1_O:d0xH0002>p0xH0002_Z:0xH0003=1_M:0xH0004=10",
    "0xH1234*2_0xH1235$0xH1*-1_fF0010*0.5",
    "STA:0xH0001=1::CAN:0xH0002=1::SUB:0xH0003=1::VAL:0xH0004*100_0xH0005::PRO:M:0xH0006",
    "Lookup:L\n1=A\n2-5,0x10=B\n*=C\n\nFormat:F\nFormatType=SECS\nDisplay:\n?0xH0001=1.2.?x @L(0xH0001)\n@F(0xH0002) "
    "@ASCIIChar(0xH0003)@UnicodeChar(0xH0004) @Number(P:0xH0005=1_M:0xH0006)",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0 selects the parser and the splice, so an empty input has nothing to run.
    if (size < 1 || size > 4096)
        return 0;
    // The copy supplies the terminator the parsers need. A zero byte inside the input ends the
    // text early, because only c_str() is passed on.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Bit 7 turns on splicing, which uses two more bytes for the seed choice and the cut. Shorter
    // inputs stay raw text.
    if ((data[0] & 0x80) && size >= 3) {
        // splice: a seed of the definition's kind, cut at the third byte, the rest inserted there
        int kind = data[0] & 3;
        // Kind 0 picks among the three trigger seeds by data[1]. Kinds 1, 2 and 3 land on entries
        // 3, 4 and 5, so the order of kSeeds must match the switch below.
        std::string seed = kSeeds[kind == 0 ? data[1] % 3 : kind + 2];
        // The extra one allows a cut at the very end, which appends the bytes to the whole seed.
        size_t cut = data[2] % (seed.size() + 1);
        // Zero to three seed characters after the cut are dropped: with size 8, five bytes go in
        // and one character goes out. The min keeps substr from throwing when that passes the end.
        text = seed.substr(0, cut) + std::string(reinterpret_cast<const char*>(data + 3), size - 3) +
               seed.substr(std::min(seed.size(), cut + (size - 3) % 4));
    }
    for (size_t i = 0; i < sizeof(memory); ++i)
        memory[i] = uint8_t(i * 7 + data[0]);
    const char* t = text.c_str();
    switch (data[0] & 3) {
    case 0: {
        int n = ach_trigger_size(t);
        if (n > 0) {
            // Whole uint64_t elements give the parser 8-byte aligned storage, rounded up: n = 9
            // yields two elements.
            std::vector<uint64_t> buffer((size_t(n) + 7) / 8);
            ach_trigger_t* trigger = ach_parse_trigger(buffer.data(), t);
            if (trigger) {
                for (int f = 0; f < 4; ++f) {
                    ach_evaluate_trigger(trigger, peek, nullptr);
                    // Flipping one of the first four bytes after each frame gives delta, prior and
                    // hit count logic something to react to.
                    memory[f] ^= 0xFF;
                }
                // The trigger lives inside buffer, so it is destroyed before the vector goes out
                // of scope.
                ach_destroy_trigger(trigger);
            }
        }
        break;
    }
    case 1: {
        int n = ach_value_size(t);
        if (n > 0) {
            std::vector<uint64_t> buffer((size_t(n) + 7) / 8);
            ach_value_t* value = ach_parse_value(buffer.data(), t);
            if (value) {
                for (int f = 0; f < 3; ++f)
                    ach_evaluate_value(value, peek, nullptr);
                ach_destroy_value(value);
            }
        }
        break;
    }
    case 2: {
        int n = ach_lboard_size(t);
        if (n > 0) {
            std::vector<uint64_t> buffer((size_t(n) + 7) / 8);
            ach_lboard_t* lboard = ach_parse_lboard(buffer.data(), t);
            if (lboard) {
                int32_t v;
                for (int f = 0; f < 4; ++f) {
                    ach_evaluate_lboard(lboard, &v, peek, nullptr);
                    memory[f] ^= 0xFF;
                }
                ach_destroy_lboard(lboard);
            }
        }
        break;
    }
    case 3: {
        ach_runtime_t rt;
        ach_runtime_init(&rt);
        if (ach_runtime_activate_richpresence(&rt, t) == 0) {
            char out[300];
            for (int f = 0; f < 3; ++f) {
                ach_runtime_do_frame(&rt, peek, nullptr);
                ach_runtime_get_richpresence(&rt, out, sizeof(out), peek, nullptr);
            }
        }
        // Runs whether or not activation succeeded, pairing with the init above.
        ach_runtime_destroy(&rt);
        break;
    }
    }
    return 0;
}
