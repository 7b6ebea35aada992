#pragma once
// A small two-pass assembler for the Jaguar's GPU and DSP: enough to write the test
// programs and demos of this project. Syntax, one statement a line:
//
//   label:  op  src, dst      ; comment
//
// Operands: r0..r31, #expr for immediates, (Rn), (r14+n) / (r15+n) with n counted in
// longs (1..32), (r14+Rn) / (r15+Rn), jump/jr conditions by name (t, ne, eq, cc, cs,
// pl, mi, hi, ...) or number. Expressions: numbers ($hex, 0xhex, decimal), labels,
// '*' (this statement's address), joined with + and -. Directives: .gpu, .dsp,
// .org addr, .long v[, v...], .word v[, v...], .equ name, v. Output is big-endian.

#include <cstdint>
#include <string>
#include <vector>

namespace vantile::jaguar {

struct JRiscAssembly {
    bool ok = false;
    std::string error;           // "line N: message" when !ok
    std::vector<uint8_t> bytes;  // big-endian image starting at `origin`
    uint32_t origin = 0;
};

// `isDSP` selects the DSP's mnemonics for the opcodes the two processors use
// differently; a `.gpu` / `.dsp` line switches it for the rest of the source.
JRiscAssembly assembleJRisc(const std::string& source, bool isDSP = false);

}  // namespace vantile::jaguar
