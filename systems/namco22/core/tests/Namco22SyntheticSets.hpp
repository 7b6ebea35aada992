#pragma once
// The synthetic System 22 (ridgerac) and Super System 22 (timecrisa) archives of the
// tests and fuzzers: members carrying the built-in rows' checksums, the program split
// into its byte lanes or words, and the two internal ROMs.
//
// With the assembled programs (`Programs`, read from the folder the build makes them
// in, `builtPrograms()`) the sets drive the whole board: the 68020 program `programs/board.s`, the DSP
// program of `dspProgram()` in the DSPs' internal ROM, the sound program
// `programs/sound.s` in "mcu" (reached from the internal ROM `programs/c74.s` on System
// 22), with their own point, texture, tile map, sprite, sample and gamma data. Without
// them (the fuzzers' default) the 68020 program is a small one that counts vertical
// blanks and the internal ROMs do nothing.
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/namco22/Namco22ROMs.hpp"
#include "systems/namco22/tms320c25/tests/TMS320C25TestRig.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::namco22::synthetic {

// The small System 22 program, as 32-bit words: vertical blanks (source 4 on level 5)
// are counted in the long word at the start of main RAM.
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

// DSP RAM words the master DSP leaves (the 68020 reads them with the top byte 0xFF).
constexpr uint32_t kDSPValueAt = 0x7F00;    // 0x00123456, written in two halves
constexpr uint32_t kDSPFramesAt = 0x7F01;   // low half: vertical blanks the master woke for
constexpr uint32_t kDSPProductAt = 0x7F02;  // low half: 0x0123 x 0x0042 = 0x4B06
constexpr uint32_t kDirectAt = 0x7E00;      // the 68020's direct polygon, 28 low halves

// The DSPs' internal ROM: 4096 big-endian words. Both DSPs run it from address 0; the
// master tells itself apart by its port 9 (0x0063). The master writes the values
// above, then for every vertical blank (INT0) counts it, starts a point-data run (port
// 2), restarts the direct polygon (port 8) and sends the 28 words at kDirectAt through
// port 12, and clears its BIO flag (port 3). The slave counts in its external RAM.
inline std::vector<uint16_t> dspProgram() {
    using namespace namco22::testing::enc;
    std::vector<uint16_t> p(4096, 0);
    size_t a = 0;
    auto emit = [&](std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) p[a++] = w;
    };
    const uint16_t kStart = 0x20, kIsr = 0x1E;
    emit({BR, kStart, BR, kIsr});  // reset, INT0
    a = kIsr;
    emit({RET});
    a = kStart;
    const uint16_t kScratch = 0x60, kMode = 0x61, kValue = 0x62;  // B2 on data page 0
    emit({LDPK(0), dir(IN(9), kScratch), dir(LAC(0), kScratch), SUBK(0x63)});
    const size_t toSlave = a;
    emit({ind(0xF5), 0});  // bnz slave
    // DSP RAM word 0x7F00: the high half in mode 1, the low half in mode 0.
    emit({LACK(1), dir(SACL(0), kMode), dir(OUT(13), kMode), LALK(0), 0x0012, dir(SACL(0), kValue)});
    emit({LRLK(1), static_cast<uint16_t>(0x8000 + kDSPValueAt), ind(MAR, kNone, 1), dir(LAC(0), kValue), ind(SACL(0))});
    emit({LACK(0), dir(SACL(0), kMode), dir(OUT(13), kMode), LALK(0), 0x3456, ind(SACL(0))});
    // A product through the multiplier.
    emit({LALK(0), 0x0123, dir(SACL(0), kValue), dir(LT, kValue), static_cast<uint16_t>(0xA000 | 0x42), PAC});
    emit({LRLK(1), static_cast<uint16_t>(0x8000 + kDSPProductAt), ind(SACL(0))});
    emit({LRLK(1), static_cast<uint16_t>(0x8000 + kDSPFramesAt), LACK(0), ind(SACL(0))});
    emit({LACK(1), dir(SACL(0), 4)});  // IMR: INT0 only
    const uint16_t loop = static_cast<uint16_t>(a);
    emit({IDLE});
    emit({LRLK(1), static_cast<uint16_t>(0x8000 + kDSPFramesAt), ind(MAR, kNone, 1), ind(LAC(0)), ADDK(1), ind(SACL(0))});
    emit({dir(IN(2), kScratch), dir(OUT(8), kScratch)});
    emit({LRLK(1), static_cast<uint16_t>(0x8000 + kDirectAt), LARK(2, 27)});
    const uint16_t send = static_cast<uint16_t>(a);
    emit({ind(MAR, kNone, 1), ind(OUT(12), kInc, 2), BANZ(kDec), send});
    emit({dir(IN(3), kScratch), BR, loop});
    p[toSlave + 1] = static_cast<uint16_t>(a);
    const uint16_t slave = static_cast<uint16_t>(a);
    emit({LRLK(1), 0x8000, ind(MAR, kNone, 1)});
    const uint16_t count = static_cast<uint16_t>(a);
    emit({ind(LAC(0)), ADDK(1), ind(SACL(0)), BR, count});
    (void)slave;
    return p;
}

// What the build assembled: the 68020 program of each generation and the sound
// processor's images (16 KB each, for 0xC000-0xFFFF).
struct Programs {
    std::vector<uint8_t> main22, mainSuper, sound, c74;
};

inline std::vector<uint8_t> readProgram(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The programs in `folder`; nullopt when any is missing.
inline std::optional<Programs> programsIn(const std::string& folder) {
    Programs p{readProgram(folder + "/board22.bin"), readProgram(folder + "/boards22.bin"), readProgram(folder + "/sound.bin"),
               readProgram(folder + "/c74.bin")};
    if (p.main22.empty() || p.mainSuper.empty() || p.sound.size() != 0x4000 || p.c74.size() != 0x4000) return std::nullopt;
    return p;
}

#ifdef VANTILE_NS22_SYNTHETIC_PROGRAMS
inline const Programs* builtPrograms() {
    static const std::optional<Programs> p = programsIn(VANTILE_NS22_SYNTHETIC_PROGRAMS);
    return p ? &*p : nullptr;
}
#else
inline const Programs* builtPrograms() { return nullptr; }
#endif

// The 32-sample wave the sound program loops: one period of a sine, signed 8-bit.
inline std::vector<uint8_t> toneWave() {
    std::vector<uint8_t> w(32);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(100 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 32))));
    return w;
}

// The pitch the 68020 program asks for and the tone it makes (a 32-sample loop read at
// pitch / 0x10000 samples per output frame of 8,192,000 / 96 a second).
constexpr uint16_t kPitch = 0x6000;
constexpr double kToneHz = 8192000.0 / 96 * kPitch / 65536 / 32;

namespace detail {

// Point ROM words: the object table entry for code 0x45, its object list and one
// block with a textured square 100 units either side of the axis at depth 500.
inline std::map<uint32_t, uint32_t> pointWords() {
    std::map<uint32_t, uint32_t> w;
    w[0x45] = 0x100;
    w[0x100] = 0x200;
    w[0x101] = 0x800000;  // end of the object list
    w[0x200] = 25;        // block length
    const uint32_t q = 0x201;
    w[q] = 0x18;
    w[q + 1] = 0;
    w[q + 2] = 0;         // flags
    w[q + 3] = 0x408000;  // brightness 0x40, palette bank 0, no fog
    w[q + 4] = 0;
    const int xs[4] = {-1, 1, 1, -1}, ys[4] = {1, 1, -1, -1}, us[4] = {0, 31, 31, 0}, vs[4] = {0, 0, 31, 31};
    for (uint32_t j = 0; j < 4; ++j) {
        w[q + 5 + 2 * j] = static_cast<uint32_t>(us[j]);
        w[q + 6 + 2 * j] = static_cast<uint32_t>(vs[j]);
        w[q + 13 + 3 * j] = static_cast<uint32_t>(xs[j] * 100) & 0xFFFFFF;
        w[q + 14 + 3 * j] = static_cast<uint32_t>(ys[j] * 100) & 0xFFFFFF;
        w[q + 15 + 3 * j] = 500;
    }
    return w;
}

}  // namespace detail

// The member contents a set's rows get from the programs; rows not named keep the
// generic 64-byte pattern. Each member has four spare bytes at its end for its checksum.
inline std::map<std::string, std::vector<uint8_t>> dataMembers(const std::string& set, const Programs& programs) {
    std::map<std::string, std::vector<uint8_t>> m;
    const bool super = set == "timecrisa";
    // 68020 program: four byte lanes (System 22) or two byte-swapped word files (Super).
    const std::vector<uint8_t>& main = super ? programs.mainSuper : programs.main22;
    const size_t words = (main.size() + 3) / 4 + 1;
    auto lane = [&](size_t k) { return k < main.size() ? main[k] : uint8_t{0}; };
    if (super) {
        for (auto [name, offset] : {std::pair{"ts2vera.2", 0u}, std::pair{"ts2vera.1", 2u}}) {
            std::vector<uint8_t> f(2 * words + 4);
            for (size_t k = 0; k < words; ++k) {
                f[2 * k + 1] = lane(4 * k + offset);
                f[2 * k] = lane(4 * k + offset + 1);
            }
            m[name] = f;
        }
    } else {
        const char* names[4] = {"rr2_prguub.6d", "rr2_prgumb.8d", "rr2_prglmb.2d", "rr2_prgllb.4d"};
        for (size_t offset = 0; offset < 4; ++offset) {
            std::vector<uint8_t> f(words + 4);
            for (size_t k = 0; k < words; ++k) f[k] = lane(4 * k + offset);
            m[names[offset]] = f;
        }
    }
    // Sound program at 0xC000 of "mcu".
    std::vector<uint8_t> mcu(0x10000, 0);
    std::copy(programs.sound.begin(), programs.sound.end(), mcu.begin() + 0xC000);
    m[super ? "ts1data.8k" : "rr1data.6r"] = mcu;
    // Samples: the tone's wave at the start of the sample ROM (byte-swapped words in
    // the Super set's first file).
    std::vector<uint8_t> wave = toneWave();
    if (super)
        for (size_t i = 0; i + 1 < wave.size(); i += 2) std::swap(wave[i], wave[i + 1]);
    wave.resize(wave.size() + 4);
    m[super ? "ts1wavea.2l" : "rr1wav0.10r"] = wave;
    // Point ROM: three byte planes.
    const auto points = detail::pointWords();
    const size_t n = 0x300;
    std::vector<uint8_t> planes[3];
    for (auto& pl : planes) pl.assign(n + 4, 0);
    for (const auto& [at, v] : points)
        for (size_t k = 0; k < 3; ++k) planes[k][at] = static_cast<uint8_t>(v >> (8 * k));
    const char* pointNames22[3] = {"rr1potl0.5b", "rr1potm0.5c", "rr1potu0.5d"};
    const char* pointNamesSuper[3] = {"ts1ptrl0.18k", "ts1ptrm0.18j", "ts1ptru0.18f"};
    for (size_t k = 0; k < 3; ++k) m[super ? pointNamesSuper[k] : pointNames22[k]] = planes[k];
    // Tile map: entries (0, 0), (0, 1), (1, 0), (1, 1) of bank 0 name the first four
    // tiles of the loaded data (System 22's "textile" data starts 0x800000 in: tile
    // 0x8000); attributes all 0.
    const uint16_t first = super ? 0 : 0x8000;
    std::vector<uint8_t> map(2 * 258 + 4, 0);
    const uint16_t entries[4][2] = {{0, 0}, {1, 1}, {256, 2}, {257, 3}};
    for (const auto& e : entries) {
        map[2 * e[0]] = static_cast<uint8_t>(first + e[1]);
        map[2 * e[0] + 1] = static_cast<uint8_t>((first + e[1]) >> 8);
    }
    m[super ? "ts1ccrl.3d" : "rr1ccrl.bin"] = map;
    m[super ? "ts1ccrh.1d" : "rr1ccrh.bin"] = std::vector<uint8_t>(64, 0);
    // Four texture tiles: squares of 4 x 4 texels in two pens each, a pair per tile.
    std::vector<uint8_t> tiles(4 * 256 + 4, 0);
    for (size_t t = 0; t < 4; ++t)
        for (size_t y = 0; y < 16; ++y)
            for (size_t x = 0; x < 16; ++x) tiles[t * 256 + y * 16 + x] = static_cast<uint8_t>(16 + 32 * t + (((x / 4) ^ (y / 4)) & 1) * 8);
    m[super ? "ts1cg0.8d" : "rr1cg0.bin"] = tiles;
    if (super) {
        // One sprite: a ring in pens 1 (left half) and 17 (right) around a clear middle.
        std::vector<uint8_t> spr(1024 + 4, 0xFF);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int dx = x - 16, dy = y - 16, r = dx * dx + dy * dy;
                if (r < 256 && r >= 36) spr[static_cast<size_t>(y * 32 + x)] = static_cast<uint8_t>(x < 16 ? 1 : 17);
            }
        m["ts1scg0.12f"] = spr;
    } else {
        // The output gamma: a straight ramp (its last four entries carry the checksum).
        std::vector<uint8_t> gamma(256);
        for (size_t i = 0; i < 256; ++i) gamma[i] = static_cast<uint8_t>(i);
        m["rr1gam.2d"] = gamma;
    }
    return m;
}

// A set's archive whose members carry the rows' checksums. Without programs the
// members are small (placement takes the shorter length) and hold a counting
// pattern, the System 22 program is program22() and the internal ROMs do nothing.
inline std::vector<uint8_t> archiveOf(const std::string& set, bool c71 = true, bool c74 = true,
                                      const Programs* programs = nullptr) {
    std::vector<vantile::testing::ZipMember> members;
    std::set<uint32_t> seen;
    const std::vector<uint8_t> program = program22();
    const auto data = programs ? dataMembers(set, *programs) : std::map<std::string, std::vector<uint8_t>>{};
    uint8_t seed = 1;
    for (const Namco22ROM& row : namco22BuiltInRows().at(set)) {
        if (!seen.insert(row.crc).second) continue;
        std::vector<uint8_t> f(64);
        for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(seed + i);
        seed = static_cast<uint8_t>(seed + 16);
        if (auto it = data.find(row.name); it != data.end()) {
            f = it->second;
            if (f.size() < 8) f.resize(8);
        } else if (!programs && row.region == "maincpu" && row.kind == 3) {
            for (size_t k = 0; k < 60; ++k) f[k] = program[4 * k + row.offset];
        }
        // The mcu image's checksum bytes go where nothing runs; others at the end.
        const size_t at = f.size() == 0x10000 ? 0x100 : f.size() - 4;
        vantile::testing::forceCRC(f, at, row.crc);
        members.push_back({row.name, f});
    }
    if (c71) {
        std::vector<uint8_t> dsp;
        if (programs) {
            for (uint16_t w : dspProgram()) dsp.insert(dsp.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
        } else {
            for (int i = 0; i < 4096; ++i) dsp.insert(dsp.end(), {0x7F, 0x80});
        }
        vantile::testing::forceCRC(dsp, programs ? 0x1F00 : 0x100, Namco22ROMs::kC71);
        members.push_back({"c71.bin", dsp});
    }
    if (c74) {
        std::vector<uint8_t> mcu = programs ? programs->c74 : std::vector<uint8_t>(16384, 0);
        vantile::testing::forceCRC(mcu, 0x100, Namco22ROMs::kC74);
        members.push_back({"c74.bin", mcu});
    }
    return vantile::testing::buildZip(members).bytes;
}

}  // namespace vantile::namco22::synthetic
