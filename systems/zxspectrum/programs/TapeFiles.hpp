/*
 * Builds Spectrum tape and snapshot images in memory as byte vectors. Tape data is wrapped by
 * block(), then passed to tapEntry or to a tzx function, and the caller joins the TZX pieces with
 * append after tzxStart. Snapshots take another path: z80Paged writes the common header, an extra
 * header and then the pages, packed by z80Compress unless told otherwise. Numbers are cut to the
 * width of their field, so callers must keep counts and lengths within it.
 */
#pragma once
// Writing Spectrum tape and snapshot files: the demo's build step and the tests make
// their TAP, TZX and .z80 files with these. Header-only; no part of the core.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantile::zx::files {

using Bytes = std::vector<uint8_t>;

// Low byte first: 0x5C3A becomes 3A 5C.
inline void put16(Bytes& out, int v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put24(Bytes& out, int v) {
    put16(out, v);
    out.push_back(static_cast<uint8_t>(v >> 16));
}
// The two must be different vectors, since the insertion may move the storage that the iterators
// point into.
inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// One block as the ROM saves it: the flag, the data, the XOR of both.
inline Bytes block(uint8_t flag, const Bytes& data) {
    Bytes out;
    out.reserve(data.size() + 2);
    out.push_back(flag);
    append(out, data);
    // Starting from the flag makes the XOR over the finished block 0: flag 0xFF with data 1, 2, 3,
    // 4 ends in 0xFB.
    uint8_t x = flag;
    for (uint8_t b : data) x ^= b;
    out.push_back(x);
    return out;
}

// A header's 17 bytes: type (0 program, 3 bytes), name padded to 10, length, two
// parameters (a program's autostart line and length, bytes' start address).
inline Bytes header(uint8_t type, const std::string& name, int length, int param1, int param2) {
    Bytes out{type};
    // A longer name is cut to ten characters, so the header keeps its 17 bytes.
    for (size_t i = 0; i < 10; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : ' ');
    put16(out, length);
    put16(out, param1);
    put16(out, param2);
    return out;
}

// A TAP entry: 16-bit length, then the block.
inline Bytes tapEntry(const Bytes& blockBytes) {
    Bytes out;
    out.reserve(blockBytes.size() + 2);
    put16(out, static_cast<int>(blockBytes.size()));
    append(out, blockBytes);
    return out;
}

// A bytes file as a TAP: header block and data block.
inline Bytes tapBytesFile(const std::string& name, int start, const Bytes& data) {
    // The header gives the length of the data alone, while each entry's length also counts flag
    // and checksum: 4096 bytes give entries of 21 and 4100 bytes.
    Bytes out = tapEntry(block(0x00, header(3, name, static_cast<int>(data.size()), start, 0x8000)));
    append(out, tapEntry(block(0xFF, data)));
    return out;
}

// TZX: the signature and version 1.20, then blocks.
inline Bytes tzxStart() { return Bytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}; }
inline Bytes tzxStandard(const Bytes& blockBytes, int pauseMs) {
    Bytes out{0x10};
    put16(out, pauseMs);
    put16(out, static_cast<int>(blockBytes.size()));
    append(out, blockBytes);
    return out;
}
inline Bytes tzxTurbo(const Bytes& blockBytes, int pilot, int sync1, int sync2, int zero, int one, int pilotCount,
                      int usedBits, int pauseMs) {
    Bytes out{0x11};
    put16(out, pilot);
    put16(out, sync1);
    put16(out, sync2);
    put16(out, zero);
    put16(out, one);
    put16(out, pilotCount);
    out.push_back(static_cast<uint8_t>(usedBits));
    put16(out, pauseMs);
    put24(out, static_cast<int>(blockBytes.size()));
    append(out, blockBytes);
    return out;
}
inline Bytes tzxTone(int pulse, int count) {
    Bytes out{0x12};
    put16(out, pulse);
    put16(out, count);
    return out;
}
inline Bytes tzxPulses(const std::vector<int>& pulses) {
    // The count is a single byte, so one block takes at most 255 pulses.
    Bytes out{0x13, static_cast<uint8_t>(pulses.size())};
    for (int p : pulses) put16(out, p);
    return out;
}
// A turbo block without pilot and sync; a ROM loader needs tzxTone and tzxPulses before it.
inline Bytes tzxPureData(const Bytes& blockBytes, int zero, int one, int usedBits, int pauseMs) {
    Bytes out{0x14};
    put16(out, zero);
    put16(out, one);
    out.push_back(static_cast<uint8_t>(usedBits));
    put16(out, pauseMs);
    put24(out, static_cast<int>(blockBytes.size()));
    append(out, blockBytes);
    return out;
}
inline Bytes tzxDirect(const Bytes& samples, int period, int usedBits, int pauseMs) {
    Bytes out{0x15};
    put16(out, period);
    // Here the pause comes before the used bits, the reverse of the pure data block.
    put16(out, pauseMs);
    out.push_back(static_cast<uint8_t>(usedBits));
    put24(out, static_cast<int>(samples.size()));
    append(out, samples);
    return out;
}
inline Bytes tzxPause(int ms) {
    Bytes out{0x20};
    put16(out, ms);
    return out;
}
inline Bytes tzxText(uint8_t id, const std::string& text) {
    Bytes out;
    out.reserve(2 + text.size());
    out.push_back(id);
    out.push_back(static_cast<uint8_t>(text.size()));
    for (char c : text) out.push_back(static_cast<uint8_t>(c));
    return out;
}
inline Bytes tzxGroupStart(const std::string& name) { return tzxText(0x21, name); }
// Counted in blocks from the jump itself: 1 is the next block, 2 skips one, and the mask turns -1
// into 0xFFFF.
inline Bytes tzxJump(int relative) {
    Bytes out{0x23};
    put16(out, relative & 0xFFFF);
    return out;
}
inline Bytes tzxLoopStart(int count) {
    Bytes out{0x24};
    put16(out, count);
    return out;
}
// The offsets count from the call block, not from each other.
inline Bytes tzxCall(const std::vector<int>& offsets) {
    Bytes out{0x26};
    put16(out, static_cast<int>(offsets.size()));
    for (int o : offsets) put16(out, o & 0xFFFF);
    return out;
}
inline Bytes tzxSetLevel(bool high) { return Bytes{0x2B, 1, 0, 0, 0, static_cast<uint8_t>(high ? 1 : 0)}; }
inline Bytes tzxHardware(const std::vector<std::array<uint8_t, 3>>& entries) {
    Bytes out{0x33, static_cast<uint8_t>(entries.size())};
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// The pulses of a standard block as a direct recording (0x15) sampled every `period`
// T-states, starting low: pilot, syncs, data.
inline Bytes directSamples(const Bytes& blockBytes, int pilotCount, int period) {
    std::vector<bool> samples;
    bool level = false;
    auto pulse = [&](int length) {
        // The flip comes first, so the first pilot pulse is recorded high.
        level = !level;
        // A pulse is rounded up to whole samples: at a period of 79, 855 T-states take 11 samples,
        // or 869. The period must be above zero for the loop to end.
        for (int t = 0; t < length; t += period) samples.push_back(level);
    };
    for (int i = 0; i < pilotCount; ++i) pulse(2168);
    pulse(667);
    pulse(735);
    for (uint8_t b : blockBytes)
        for (int bit = 7; bit >= 0; --bit) {
            int d = (b >> bit) & 1 ? 1710 : 855;
            pulse(d);
            pulse(d);
        }
    pulse(2000);  // the closing edge
    // Eight samples to a byte, the earliest in the top bit; sample 9 is 0x40 of byte 1, and spare
    // bits at the end stay low.
    Bytes out((samples.size() + 7) / 8, 0);
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

// The .z80 run-length form of one block of data.
inline Bytes z80Compress(const Bytes& in) {
    Bytes out;
    size_t i = 0;
    while (i < in.size()) {
        uint8_t v = in[i];
        size_t run = 1;
        while (i + run < in.size() && in[i + run] == v && run < 255) ++run;
        // The coded form takes four bytes, so shorter runs gain nothing. A pair of EDs is coded
        // all the same, because left plain it would read as the marker. 16384 zeros become 65
        // codes, 260 bytes.
        if (run >= 5 || (v == 0xED && run >= 2)) {
            out.insert(out.end(), {0xED, 0xED, static_cast<uint8_t>(run), v});
            i += run;
        } else if (v == 0xED) {
            // Were a run coded straight after this ED, its marker would seem to start one byte
            // early. ED and six zeros give ED 00, then ED ED 05 00.
            out.push_back(0xED);  // a single ED: the byte after it goes as it is
            ++i;
            if (i < in.size()) out.push_back(in[i++]);
        } else {
            out.push_back(v);
            ++i;
        }
    }
    return out;
}

struct Z80Registers {
    uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
    uint8_t a2 = 0, f2 = 0, b2 = 0, c2 = 0, d2 = 0, e2 = 0, h2 = 0, l2 = 0;
    uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
    uint8_t i = 0, r = 0;
    bool iff1 = false, iff2 = false;
    int interruptMode = 1;
    int border = 0;
};

// The common 30 bytes; pc 0 marks versions 2 and 3.
inline Bytes z80Header(const Z80Registers& s, uint16_t pc, uint8_t flagBits) {
    Bytes out{s.a, s.f, s.c, s.b, s.l, s.h};
    put16(out, pc);
    put16(out, s.sp);
    out.push_back(s.i);
    out.push_back(static_cast<uint8_t>(s.r & 0x7F));
    // Bit 7 of r, masked off above, goes into bit 0 and the border into bits 1 to 3: border 1
    // gives 0x02.
    out.push_back(static_cast<uint8_t>((s.r >> 7) | (s.border & 7) << 1 | flagBits));
    out.insert(out.end(), {s.e, s.d, s.c2, s.b2, s.e2, s.d2, s.l2, s.h2, s.a2, s.f2});
    put16(out, s.iy);
    put16(out, s.ix);
    out.push_back(s.iff1 ? 1 : 0);
    out.push_back(s.iff2 ? 1 : 0);
    out.push_back(static_cast<uint8_t>(s.interruptMode & 3));
    return out;
}

// Version 2 (extra 23) or 3 (extra 54): the 16 KiB pages given as (page, bytes).
inline Bytes z80Paged(const Z80Registers& s, int extra, uint8_t hardware, uint8_t paging,
                      const std::array<uint8_t, 16>& ay, uint8_t aySelect, bool hasAY,
                      const std::vector<std::pair<uint8_t, Bytes>>& pages, bool compress = true) {
    // The real pc follows in the extra header, after that header's length.
    Bytes out = z80Header(s, 0, 0);
    put16(out, extra);
    put16(out, s.pc);
    out.push_back(hardware);
    out.push_back(paging);
    out.push_back(0);
    out.push_back(hasAY ? 4 : 0);
    out.push_back(aySelect);
    out.insert(out.end(), ay.begin(), ay.end());
    // 55 bytes are written by now, exactly 32 + 23, so version 2 gains nothing and version 3 gets
    // 31 zeros.
    out.resize(32 + static_cast<size_t>(extra), 0);
    for (const auto& [page, data] : pages) {
        if (compress) {
            Bytes packed = z80Compress(data);
            put16(out, static_cast<int>(packed.size()));
            out.push_back(page);
            append(out, packed);
        } else {
            // This length marks an unpacked page and gives no size, so the data must be exactly
            // 16384 bytes.
            put16(out, 0xFFFF);
            out.push_back(page);
            append(out, data);
        }
    }
    return out;
}

}  // namespace vantile::zx::files
