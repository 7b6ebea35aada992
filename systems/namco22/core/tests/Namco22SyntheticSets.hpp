#pragma once
// The synthetic System 22 and Super System 22 archives of the tests and fuzzers: members
// carrying the built-in rows' checksums, the program split into its byte lanes, and the
// two internal ROMs.
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/namco22/Namco22ROMs.hpp"

#include <set>
#include <string>
#include <vector>

namespace vantile::namco22::synthetic {

// The System 22 program, as 32-bit words: vertical blanks (source 4 on level 5) are
// counted in the long word at the start of main RAM.
inline std::vector<uint8_t> program22() {
    std::vector<uint8_t> p(240, 0);
    auto w16 = [&](size_t at, uint16_t v) {
        p[at] = static_cast<uint8_t>(v >> 8);
        p[at + 1] = static_cast<uint8_t>(v);
    };
    auto w32 = [&](size_t at, uint32_t v) {
        w16(at, static_cast<uint16_t>(v >> 16));
        w16(at + 2, static_cast<uint16_t>(v));
    };
    w32(0, 0x10010000);  // stack
    w32(4, 0x10);        // start
    w32(0x74, 0x40);     // autovector 5
    size_t a = 0x10;
    for (uint16_t v : {0x13FC, 0x0015, 0x4000, 0x0004,  // move.b #$15,$40000004: vblank on level 5
                       0x46FC, 0x2000,                  // move.w #$2000,sr
                       0x60FE})                         // bra.s *
        w16(a, v), a += 2;
    a = 0x40;
    for (uint16_t v : {0x52B9, 0x1000, 0x0000,          // addq.l #1,$10000000
                       0x13FC, 0x0000, 0x4000, 0x0009,  // acknowledge the vertical blank
                       0x4E73})                         // rte
        w16(a, v), a += 2;
    return p;
}

// A set's archive whose members carry the rows' checksums: small members (placement
// takes the shorter length), the program split into its four byte lanes, and the two
// internal ROMs.
inline std::vector<uint8_t> archiveOf(const std::string& set, bool c71 = true, bool c74 = true) {
    std::vector<testing::ZipMember> members;
    std::set<uint32_t> seen;
    const std::vector<uint8_t> program = program22();
    uint8_t seed = 1;
    for (const Namco22ROM& row : namco22BuiltInRows().at(set)) {
        if (!seen.insert(row.crc).second) continue;
        std::vector<uint8_t> f(64);
        for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(seed + i);
        seed = static_cast<uint8_t>(seed + 16);
        if (row.region == "maincpu" && row.kind == 3)
            for (size_t k = 0; k < 60; ++k) f[k] = program[4 * k + row.offset];
        testing::forceCRC(f, f.size() - 4, row.crc);
        members.push_back({row.name, f});
    }
    if (c71) {
        std::vector<uint8_t> dsp;
        for (int i = 0; i < 4096; ++i) dsp.insert(dsp.end(), {0x7F, 0x80});
        testing::forceCRC(dsp, 0x100, Namco22ROMs::kC71);
        members.push_back({"c71.bin", dsp});
    }
    if (c74) {
        std::vector<uint8_t> mcu(16384, 0);
        testing::forceCRC(mcu, 0x100, Namco22ROMs::kC74);
        members.push_back({"c74.bin", mcu});
    }
    return testing::buildZip(members).bytes;
}

}  // namespace vantile::namco22::synthetic
