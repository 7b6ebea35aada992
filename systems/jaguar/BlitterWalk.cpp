// One blit: outer × inner pixels walked through A1 and A2 (one the destination, the other
// the source), memory touched a 64-bit phrase at a time through a one-phrase destination
// cache and a one-phrase source cache, each destination pixel given its value by the data
// path (pattern, add, logic function, shading, Gouraud) unless clipping or a write
// inhibit stops it.
#include "systems/jaguar/Blitter.hpp"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vantile::jaguar {

namespace {

constexpr bool bit(uint32_t v, int n) { return (v >> n) & 1; }
// Reads the low half as a signed coordinate or step, so 0xFFFF is -1.
constexpr int64_t s16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The phrase as DRAM holds it, most significant byte first.
uint64_t bigEndian64(uint64_t v) {
    // A byte swap is its own inverse, so readPhrase and writePhrase share this function.
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
    return v;
}

// Plain C++ division rounds towards zero. This rounds down for negative positions too, as long as
// b is positive: -1 by 4 gives -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }
int64_t alignUp(int64_t x, int64_t m) { return ceilDiv(x, m) * m; }

// A surface as a pointer's flags and base describe it.
struct Surface {
    explicit Surface(uint32_t flags, uint32_t baseRegister) {
        // Depth codes 6 and 7 are taken as 5, so no surface is deeper than 32 bits per pixel.
        const int sz = std::min<int>((flags >> 3) & 7, 5);
        bpp = 1 << sz;
        mask = sz < 5 ? (uint64_t(1) << bpp) - 1 : 0xFFFFFFFFu;
        const int m = (flags >> 9) & 3, e = (flags >> 11) & 15;
        // The width is a small floating-point number with m in quarters: m = 1 and e = 8 give (5
        // << 8) / 4 = 320 pixels. A small e loses the fraction.
        width = (int64_t(4 + m) << e) / 4;
        // Phrases from one phrase of this surface to its next. The table is out of order at the
        // end: code 2 means 4 and code 3 means 3.
        static constexpr int pitches[4] = {1, 2, 4, 3};
        pitch = pitches[flags & 3];
        // Clearing the low three bits keeps phrase addresses multiples of 8, which noPhrase relies
        // on.
        base = baseRegister & 0xFFFFF8;
        xAdd = (flags >> 16) & 3;
        perPhrase = 64 / bpp;
        xSign = bit(flags, 19);
    }
    int bpp;
    uint64_t mask;
    int64_t width;
    int pitch;
    uint32_t base;
    int xAdd;
    int perPhrase;
    bool xSign;

    // Phrase address and the pixel's first bit, counted from the phrase's top bit.
    std::pair<uint32_t, int> locate(int64_t x, int64_t y) const {
        // x and y must not be negative, because the sum is made unsigned; runBlit tests both
        // first. With 16 bits, width 320 and pitch 1, pixel (5, 1) is number 325, bit 5200, so
        // phrase 81 (base + 648) and bit 16.
        const uint64_t b = static_cast<uint64_t>(x + y * width) * static_cast<uint64_t>(bpp);
        return {static_cast<uint32_t>(base + (b / 64) * static_cast<uint64_t>(pitch) * 8), static_cast<int>(b % 64)};
    }
    uint64_t pixel(uint64_t phrase, int b) const { return (phrase >> (64 - b - bpp)) & mask; }
};

// Phrase addresses are multiples of 8, so an odd one stands for "nothing cached".
constexpr uint32_t noPhrase = 1;

// Only the destination cache ever becomes dirty. The source cache is a read copy that must be kept
// equal to the destination cache when both hold the same phrase.
struct Cache {
    uint32_t address = noPhrase;
    uint64_t data = 0;
    bool dirty = false;
};

}  // namespace

void Blitter::runBlit() {
    // A blit writing the command register through the bus does not start another.
    if (running_) return;
    status_ = 0;
    const uint32_t cmd = command();
    // Logged before the early returns below, so a blit that moves no pixels is reported too.
    if (log) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "BLIT cmd=%08X count=%08X A1 base=%06X flags=%08X pixel=%08X step=%08X fstep=%08X fpixel=%08X "
                      "inc=%08X finc=%08X clip=%08X | A2 base=%06X flags=%08X pixel=%08X step=%08X | patd=%016" PRIX64
                      " srcd=%016" PRIX64 " iinc=%08X i0=%08X",
                      cmd, reg(B_COUNT), reg(A1_BASE), reg(A1_FLAGS), reg(A1_PIXEL), reg(A1_STEP), reg(A1_FSTEP),
                      reg(A1_FPIXEL), reg(A1_INC), reg(A1_FINC), reg(A1_CLIP), reg(A2_BASE), reg(A2_FLAGS), reg(A2_PIXEL),
                      reg(A2_STEP), reg64(B_PATD), reg64(B_SRCD), reg(B_IINC), reg(B_I0));
        log(line);
    }
    // A zero outer count means 65536 lines, and a zero inner count is walked as one pixel. A blit
    // above maxPixels completes without touching memory or the pointer registers.
    uint64_t inner = reg(B_COUNT) & 0xFFFF, outer = reg(B_COUNT) >> 16;
    if (outer == 0) outer = 65536;
    if (inner == 0) inner = 1;
    else if (inner * outer > maxPixels) return complete();
    // running_ is still false here; returning after it is set would block later blits.
    if (!bus) return complete();
    running_ = true;

    const uint32_t a1Flags = reg(A1_FLAGS), a2Flags = reg(A2_FLAGS);
    const Surface a1(a1Flags, reg(A1_BASE)), a2(a2Flags, reg(A2_BASE));
    const bool a2IsDest = bit(cmd, 11);
    const Surface& dst = a2IsDest ? a2 : a1;
    const Surface& src = a2IsDest ? a1 : a2;
    // Positions are held in 64 bits during the walk, so they can pass the 16-bit range without
    // wrapping. They are cut to 16 bits only when written back.
    int64_t a1x = s16(reg(A1_PIXEL)), a1y = s16(reg(A1_PIXEL) >> 16);
    uint32_t fx = reg(A1_FPIXEL) & 0xFFFF, fy = reg(A1_FPIXEL) >> 16;
    int64_t a2x = s16(reg(A2_PIXEL)), a2y = s16(reg(A2_PIXEL) >> 16);
    // References, so the pointer steps on A1 and A2 below move the destination and source without
    // knowing which is which.
    int64_t& dx = a2IsDest ? a2x : a1x;
    int64_t& dy = a2IsDest ? a2y : a1y;
    int64_t& sx = a2IsDest ? a1x : a2x;
    int64_t& sy = a2IsDest ? a1y : a2y;

    // A pattern blit has no use for source pixels unless bit 26 needs them as a write mask.
    const bool readSource = bit(cmd, 26) || (bit(cmd, 0) && !bit(cmd, 16));
    const uint64_t srcd = reg64(B_SRCD), patd = reg64(B_PATD);
    const uint32_t iinc = reg(B_IINC);
    const uint32_t intensities[4] = {reg(B_I0), reg(B_I1), reg(B_I2), reg(B_I3)};
    const uint32_t clipW = reg(A1_CLIP) & 0x7FFF, clipH = (reg(A1_CLIP) >> 16) & 0x7FFF;
    const bool a1YStep = bit(a1Flags, 18);
    // A pure pattern fill may go a phrase at a time; the result is the same.
    const bool fillShortcut = !a1YStep && dst.xAdd == 0 && !dst.xSign && bit(cmd, 16) && (cmd & 0x5C001040u) == 0;

    Cache dcache, scache;
    auto readLongMem = [&](uint32_t a) -> uint32_t {
        // The first 8 MB repeat DRAM every 2 MB: 0x200010 reads offset 0x10. Other addresses go
        // through the bus, and a bus error reads as zero.
        if (a < 0x800000 && (a & 0x1FFFFF) + 3 < bus->dramWindow) {
            const uint8_t* p = bus->dramPtr + (a & 0x1FFFFF);
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
        try {
            return bus->readLong(a);
        } catch (const BusError&) {
            return 0;
        }
    };
    auto writeLongMem = [&](uint32_t a, uint32_t v) {
        // Narrower than the read test: writes to the repeats above 2 MB or into the watched range
        // must go through the bus. A write that raises a bus error is dropped.
        if (a < 0x200000 && !(a >= bus->watchBase && a < bus->watchEnd) && a + 3 < bus->dramCount) {
            uint8_t* p = bus->dramPtr + a;
            p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
            return;
        }
        try {
            bus->writeLong(a, v);
        } catch (const BusError&) {
        }
    };
    // Both longs of a phrase in DRAM at once when each would take the direct path.
    auto readPhrase = [&](uint32_t p) {
        p &= 0xFFFFFF;
        if (p < 0x800000 && (p & 0x1FFFFF) + 7 < bus->dramWindow) {
            uint64_t v;
            std::memcpy(&v, bus->dramPtr + (p & 0x1FFFFF), 8);
            return bigEndian64(v);
        }
        return uint64_t(readLongMem(p)) << 32 | readLongMem((p + 4) & 0xFFFFFF);
    };
    auto watched = [&](uint32_t a) { return a >= bus->watchBase && a < bus->watchEnd; };
    auto writePhrase = [&](uint32_t p, uint64_t v) {
        p &= 0xFFFFFF;
        // The watch test looks at the start of both longs, matching what writeLongMem would decide
        // for them one by one.
        if (p < 0x200000 && p + 7 < bus->dramCount && !watched(p) && !watched(p + 4)) {
            v = bigEndian64(v);
            std::memcpy(bus->dramPtr + p, &v, 8);
            return;
        }
        writeLongMem(p, static_cast<uint32_t>(v >> 32));
        writeLongMem((p + 4) & 0xFFFFFF, static_cast<uint32_t>(v));
    };
    // Must run before dcache is given another address, or its changed pixels are lost. The phrase
    // stays cached afterwards, only clean.
    auto flushDest = [&] {
        if (!dcache.dirty) return;
        writePhrase(dcache.address, dcache.data);
        if (scache.address == dcache.address) scache.data = dcache.data;
        dcache.dirty = false;
    };
    // Each pointer's move after a pixel, worked out once; A1's increment mode reads its
    // increments as it goes.
    const bool a1Increments = a1.xAdd == 3;
    // Phrase mode (0) also moves one pixel at a time here; its phrase behaviour comes from the
    // realignment at the end of the line.
    const int64_t a1dx = a1.xAdd <= 1 ? (a1.xSign ? -1 : 1) : 0;
    const int64_t a1dy = !a1Increments && a1YStep ? (bit(a1Flags, 20) ? -1 : 1) : 0;
    const int64_t a2dx = a2.xAdd <= 1 ? (a2.xSign ? -1 : 1) : 0;
    const int64_t a2dy = a2.xAdd != 3 && a1YStep ? (bit(a2Flags, 20) ? -1 : 1) : 0;  // A1's flag, as the chip does
    // In increment mode the fraction's overflow carries into the whole position. With an x
    // fraction of 0x8000 added to a start of 0, the first step leaves x alone and the second moves
    // it by 1.
    auto stepPointers = [&] {
        if (a1Increments) {
            fx += reg(A1_FINC) & 0xFFFF;
            a1x += (fx >> 16) + s16(reg(A1_INC));
            fx &= 0xFFFF;
            fy += reg(A1_FINC) >> 16;
            a1y += (fy >> 16) + s16(reg(A1_INC) >> 16);
            fy &= 0xFFFF;
        } else {
            a1x += a1dx;
            a1y += a1dy;
        }
        a2x += a2dx;
        a2y += a2dy;
    };
    // n pixel steps at once (the y moves are zero whenever the fill shortcut runs).
    auto stepPointersBy = [&](int n) {
        // A1 may be in increment mode while A2 is being filled, and its carries are worked out
        // step by step.
        if (a1Increments) {
            for (int i = 0; i < n; ++i) stepPointers();
            return;
        }
        a1x += a1dx * n;
        a1y += a1dy * n;
        a2x += a2dx * n;
        a2y += a2dy * n;
    };
    // The pattern's pixel: at its place in the phrase, or from its low long in pixel mode.
    const bool patternByPhrase = dst.xAdd == 0 || dst.bpp == 32;
    // In 16-bit pixel mode, b = 0 and b = 32 both take bits 31 to 16 of the low long, and b = 16
    // and b = 48 take bits 15 to 0.
    auto patternPixel = [&](int b) {
        if (patternByPhrase) return dst.pixel(patd, b);
        return (patd >> (32 - dst.bpp - (b % 32))) & dst.mask;
    };

    for (uint64_t line = 0; line < outer; ++line) {
        // Kept for the realignment at the end of the line, which depends on whether and how far
        // the pointers moved.
        const int64_t a1xStart = a1x, a2xStart = a2x;
        uint32_t intensity = reg(B_I3);
        uint64_t counter = 0, remaining = inner;
        while (remaining > 0) {
            // A 10-pixel 16-bit fill from x = 0 takes two whole phrases here and leaves 2 pixels
            // to the slower path. An unaligned start goes pixel by pixel until it reaches a phrase
            // boundary.
            if (fillShortcut && remaining >= uint64_t(dst.perPhrase) && dx >= 0 && dy >= 0) {
                const auto [p, b] = dst.locate(dx, dy);
                if (b == 0 && (p & 0xFFFFFF) < 0xF00000) {
                    if (dcache.address != p) flushDest();
                    // No read is needed, since all 64 bits are replaced.
                    dcache = {p, patd, true};
                    if (scache.address == p) scache.data = patd;
                    stepPointersBy(dst.perPhrase);
                    counter += uint64_t(dst.perPhrase);
                    remaining -= uint64_t(dst.perPhrase);
                    continue;
                }
            }
            uint64_t srcPixel = 0, srcPhrase = 0;
            // A source position left of or above the surface gives zero pixels without a memory
            // access.
            if (readSource && sx >= 0 && sy >= 0) {
                const auto [p, b] = src.locate(sx, sy);
                // The unflushed destination phrase comes first, because memory is out of date for
                // it when source and destination overlap.
                if (dcache.dirty && dcache.address == p) srcPhrase = dcache.data;
                else if (scache.address == p) srcPhrase = scache.data;
                else srcPhrase = readPhrase(p);
                scache.address = p;
                scache.data = srcPhrase;
                srcPixel = src.pixel(srcPhrase, b);
            }
            if (dx >= 0 && dy >= 0) {
                const auto [p, b] = dst.locate(dx, dy);
                if (dcache.address != p) {
                    flushDest();
                    // Loaded even when the command does not use destination data: the write-back
                    // covers the whole phrase, so untouched neighbours must be right.
                    dcache = {p, readPhrase(p), false};
                }
                const uint64_t M = dst.mask;
                const int k = b / dst.bpp;
                const uint64_t D = bit(cmd, 3) ? dst.pixel(dcache.data, b) : 0;
                uint64_t S;
                // Without a source read the pixel comes from B_SRCD, at the destination's place in
                // the phrase.
                if (!bit(cmd, 16)) S = bit(cmd, 0) ? srcPixel : dst.pixel(srcd, b);
                else S = readSource ? srcPixel : 0;

                uint64_t P;
                if (bit(cmd, 16)) {
                    P = patternPixel(b);
                } else if (bit(cmd, 17) && dst.bpp == 16 && !bit(cmd, 14)) {
                    // CRY: two colour nibbles and an intensity byte added with a signed source.
                    const int y = std::clamp<int>(int(D & 0xFF) + int(int8_t(S & 0xFF)), 0, 255);
                    const uint64_t c = ((D >> 8) & 0xF) + ((S >> 8) & 0xF);
                    // Bit 15 lets the low colour nibble carry into the high one; otherwise they
                    // wrap separately. Low nibbles 9 + 9 leave 2, with or without a carry of 1.
                    const uint64_t t = ((D >> 12) + (S >> 12) + (bit(cmd, 15) ? c >> 4 : 0)) & 0xF;
                    P = t << 12 | (c & 0xF) << 8 | uint64_t(y);
                } else if (bit(cmd, 17)) {
                    P = (D + S) & M;
                } else {
                    // Each command bit adds one combination of S and D. Bits 23 and 24 together
                    // give S, a plain copy; no bits give zero.
                    uint64_t f = 0;
                    if (bit(cmd, 21)) f |= ~(S | D);
                    if (bit(cmd, 22)) f |= D & ~S;
                    if (bit(cmd, 23)) f |= S & ~D;
                    if (bit(cmd, 24)) f |= S & D;
                    // The inversions set bits above the pixel, which would spill into its
                    // neighbours without the mask.
                    P = f & M;
                }
                if (bit(cmd, 30) && dst.bpp == 16) {
                    const int y = std::clamp<int>(int(P & 0xFF) + int(int8_t(iinc >> 16)), 0, 255);
                    P = (P & 0xFF00) | uint64_t(y);
                }
                if (bit(cmd, 12) && dst.bpp == 16) {
                    // In phrase mode the four lanes have their own starting intensities and
                    // advance once per four pixels: lane 1 at counter 5 uses B_I1 plus one iinc.
                    // Pixel mode uses the running value instead.
                    const uint32_t i = dst.xAdd == 0 ? intensities[k & 3] + iinc * uint32_t(counter / 4) : intensity;
                    P = (P & 0xFF00) | ((i >> 16) & 0xFF);
                }
                bool write = true;
                // The clip window is tested against A1 even when A2 is the destination.
                if (bit(cmd, 6) && (a1x < 0 || a1y < 0 || a1x >= clipW || a1y >= clipH)) write = false;
                if (bit(cmd, 26)) {
                    // A deeper source gives its mask in the phrase's top byte, one bit per
                    // destination lane: lane 0 tests bit 63, lane 7 bit 56.
                    if (src.bpp == 1 ? S == 0 : !bit(static_cast<uint32_t>(srcPhrase >> 32), 31 - (k & 7))) write = false;
                }
                if (bit(cmd, 27) && (dst.bpp == 8 || dst.bpp == 16)) {
                    // Taken from the cache rather than D, which is zero when bit 3 is off.
                    const uint64_t v = bit(cmd, 25) ? dst.pixel(dcache.data, b) : S;
                    if (v == (patternPixel(b) & M)) write = false;
                }
                if (bit(cmd, 28) && S == 0) write = false;
                if (write) {
                    const int shift = 64 - b - dst.bpp;
                    dcache.data = (dcache.data & ~(M << shift)) | (P << shift);
                    dcache.dirty = true;
                    // Keeps a later source read of the same phrase from seeing the old pixels.
                    if (scache.address == p) scache.data = dcache.data;
                }
                // Counts only pixels at non-negative destination positions, while the running
                // intensity below advances for skipped ones too.
                ++counter;
            }
            stepPointers();
            if (bit(cmd, 12)) intensity += iinc;
            --remaining;
        }

        // End of line: realign phrase-mode pointers, then the line steps.
        const int64_t dStart = a2IsDest ? a2xStart : a1xStart, dNow = dx;
        const int64_t sStart = a2IsDest ? a1xStart : a2xStart;
        // A phrase copy moves the source by the phrases the destination touched, not by pixels. At
        // 16 bits, a destination run from x = 2 to 7 touches 2 phrases, so a source that began at
        // 0 goes to 8, or to 12 with bit 1 set.
        if (bit(cmd, 0) && dNow > dStart && dst.xAdd == 0 && src.xAdd == 0) {
            const int64_t dp = dst.perPhrase, sp = src.perPhrase;
            const int64_t spanned = ceilDiv(std::max(dStart, dNow), dp) - floorDiv(std::min(dStart, dNow), dp);
            sx = (floorDiv(sStart, sp) + spanned + (bit(cmd, 1) ? 1 : 0)) * sp;
            dx = alignUp(dx, dp);
        } else {
            if (a1.xAdd == 0 && a1x != a1xStart) a1x = alignUp(a1x, a1.perPhrase);
            if (a2.xAdd == 0 && a2x != a2xStart) a2x = alignUp(a2x, a2.perPhrase);
        }
        // The fractions stay below 0x10000 between steps, and their overflow moves the whole
        // position.
        if (bit(cmd, 8)) {
            fx += reg(A1_FSTEP) & 0xFFFF;
            a1x += fx >> 16;
            fx &= 0xFFFF;
            fy += reg(A1_FSTEP) >> 16;
            a1y += fy >> 16;
            fy &= 0xFFFF;
        }
        // Line steps start from where the line ended: returning to the left edge of a 16-pixel
        // line takes an x step of -16. They are applied after the last line too.
        if (bit(cmd, 9)) {
            a1x += s16(reg(A1_STEP));
            a1y += s16(reg(A1_STEP) >> 16);
        }
        if (bit(cmd, 10)) {
            a2x += s16(reg(A2_STEP));
            a2y += s16(reg(A2_STEP) >> 16);
        }
    }

    // The last changed phrase is still only in the cache, and must reach memory before completion
    // is announced.
    flushDest();
    setReg(A1_PIXEL, static_cast<uint32_t>(a1y) << 16 | (static_cast<uint32_t>(a1x) & 0xFFFF));
    setReg(A1_FPIXEL, fy << 16 | fx);
    setReg(A2_PIXEL, static_cast<uint32_t>(a2y) << 16 | (static_cast<uint32_t>(a2x) & 0xFFFF));
    // Cleared before complete(), whose callback could otherwise not start another blit.
    running_ = false;
    complete(cycles(inner, outer));
}

}  // namespace vantile::jaguar
