/*
 * Walks the object list in bus memory for one scan line and draws its bitmaps straight into the
 * line buffer inside Tom's memory. processLine follows the list from object to object, hands
 * unscaled rows to renderRow and scaled ones to processScaledBitmap, and both put pixels in the
 * buffer by the rules of writeLineBufferPixel. After drawing, each bitmap's height and data
 * address are written back into the list, so the list itself carries the state from one line to
 * the next and lines must be processed in order. With `shortcuts` on, off-screen pixels are
 * skipped before they are read; the plain path visits them all and clips one by one.
 */
#include "systems/jaguar/ObjectProcessor.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

namespace vantile::jaguar {

namespace {

// Indexed by the 3-bit depth field, where a pixel has 1 << depth bits: depth 3 gives 8 pixels of 8
// bits. Depths 6 and 7 have no pixel format here, and pixelValue returns 0 for them.
constexpr std::array<int, 8> pixelsPerPhrase = {64, 32, 16, 8, 4, 2, 64, 64};

// The shifted phrase is cut to 32 bits before masking, so `bits` must stay below 32; the widest
// field taken in this code is 21 bits.
uint32_t field(uint64_t phrase, int lo, int bits) { return uint32_t(phrase >> lo) & ((1u << bits) - 1); }

// Row pixel j of a phrase, counted from its most significant end.
uint32_t pixelValue(uint64_t phrase, int depth, int j) {
    if (depth < 5) {
        const int b = 1 << depth;
        // Pixel 0 sits in the top bits. With depth 3 and j = 1 the shift is 64 - 16 = 48, which
        // picks bits 48-55.
        return uint32_t(phrase >> (64 - b * (j + 1))) & ((1u << b) - 1);
    }
    if (depth == 5) {
        const uint32_t l = j == 0 ? uint32_t(phrase >> 32) : uint32_t(phrase);
        return (l & 0xFF) | ((l >> 16) << 8);  // the long's second-lowest byte carries nothing
    }
    return 0;
}

// ceil(n / d) for d > 0 and any n.
int64_t ceilDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }
// C++ division truncates toward zero, so negative values go through ceilDiv: floorDiv(-5, 2) is
// -ceilDiv(5, 2) = -3, where plain division would give -2.
int64_t floorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -ceilDiv(-n, d); }

// The step numbers k (position x = x0 + w*k, or x0 - w*k reflected) that land inside the
// line buffer, as [first, end); empty when first >= end.
std::pair<int64_t, int64_t> visibleSteps(int64_t x0, int w, bool reflect) {
    constexpr int64_t limit = ObjectProcessor::maxPixels;
    // A pixel counts only if all w of its slots fit. With x0 = -3 and w = 2 the first step is
    // ceilDiv(3, 2) = 2, at position 1; step 1 would begin at -1 and is dropped whole.
    if (!reflect) return {std::max<int64_t>(0, ceilDiv(-x0, w)), floorDiv(limit - w - x0, w) + 1};
    return {std::max<int64_t>(0, ceilDiv(x0 + w - limit, w)), floorDiv(x0, w) + 1};
}

// Replaces bits 14-23 (height) and 43-63 (data address in 8-byte units) and leaves type, ypos and
// link as they were. The low three bits of the address are lost.
uint64_t withHeightAndData(uint64_t phrase, uint32_t height, uint32_t dataAddress) {
    phrase &= ~(uint64_t(0x3FF) << 14) & ~(uint64_t(0x1FFFFF) << 43);
    return phrase | uint64_t(height & 0x3FF) << 14 | uint64_t((dataAddress >> 3) & 0x1FFFFF) << 43;
}

}  // namespace

uint64_t ObjectProcessor::readPhrase(uint32_t address) {
    const uint32_t hi = bus->readLong(address);
    return uint64_t(hi) << 32 | bus->readLong(address + 4);
}

void ObjectProcessor::processLine(uint32_t vc) {
    if (!bus) return;
    const uint32_t line = vc & 0x7FF;
    uint32_t address = host_.objectListPointer() & 0xFFFFF8;
    std::array<uint32_t, recentObjects> recent{};
    int recentCount = 0, recentNext = 0;
    for (int objects = 0; objects < maxObjectsPerLine; ++objects) {
        // Only the filled part of the ring is searched. Its unused entries are zero and would
        // otherwise match a list that starts at address 0. A hit means the list loops back on
        // itself, so the walk ends.
        const int known = std::min(recentCount, recentObjects);
        if (std::find(recent.begin(), recent.begin() + known, address) != recent.begin() + known) return;
        recent[size_t(recentNext)] = address;
        recentNext = (recentNext + 1) % recentObjects;
        ++recentCount;

        const uint64_t phrase = readPhrase(address);
        // Set before the object is acted on, so it already holds the current phrase when
        // runGPUObject is called.
        ob = phrase;
        if (walkLog && line == walkLogVC) logObject(line, address, phrase);
        // Links count phrases, so the 19-bit field becomes a byte address of at most 0x3FFFF8.
        const uint32_t link = field(phrase, 24, 19) << 3;
        const uint32_t ypos = field(phrase, 3, 11);
        switch (phrase & 7) {
        case uint64_t(ObjectType::bitmap): {
            const uint64_t second = readPhrase(address + 8);
            const uint32_t height = field(phrase, 14, 10);
            // There is no test against a bottom line: the object draws from ypos on until its
            // height has counted down to 0. A height of 2 gives two rows, after which the object
            // is passed over until something rewrites the phrase.
            if (ypos <= line && height != 0) {
                const uint32_t data = (field(phrase, 43, 21) << 3);
                // The order must match Row's members. The flags come from bits 45, 47 and 46, that
                // is reflect, trans and rmw as processScaledBitmap decodes them. xpos is a signed
                // 12-bit value, so 0xFFF means -1.
                Row row{data,
                        int(field(second, 12, 3)),
                        int(field(second, 15, 3)),
                        int(field(second, 28, 10)),
                        int(field(second, 38, 7)),
                        int(int32_t(field(second, 0, 12) << 20) >> 20),
                        int(field(second, 49, 6)),
                        (second >> 45 & 1) != 0,
                        (second >> 47 & 1) != 0,
                        (second >> 46 & 1) != 0};
                renderRow(row);
                // The step to the next row comes from bits 18-27 of the second phrase, separate
                // from the number of phrases drawn, so a bitmap can be a window on a wider image.
                const uint32_t next = (data + field(second, 18, 10) * 8) & 0xFFFFF8;
                const uint64_t back = withHeightAndData(phrase, height - 1, next);
                bus->writeLong(address, uint32_t(back >> 32));
                bus->writeLong(address + 4, uint32_t(back));
            }
            address = link;
            break;
        }
        case uint64_t(ObjectType::scaledBitmap):
            address = processScaledBitmap(phrase, address, line);
            break;
        case uint64_t(ObjectType::gpuObject): {
            // A ypos of 0x7FF runs the object on every line; any other value runs it from that
            // line downward.
            if (ypos != 0x7FF && line < ypos) {
                address += 8;
                break;
            }
            // The count of writes is compared, not the flag's value, so an answer that stores the
            // same value again still counts.
            const int64_t writes = host_.objectFlagWrites();
            host_.runGPUObject();
            if (host_.objectFlagWrites() == writes) return;  // the GPU did not answer
            address += 8;
            break;
        }
        case uint64_t(ObjectType::branch):
            address = branchTaken(phrase, line) ? link : address + 8;
            break;
        case uint64_t(ObjectType::stop):
            if (phrase & 8) host_.raiseObjectProcessorInterrupt();
            if (walkLog && line == walkLogVC) walkLog = nullptr;
            return;
        default:
            address += 8;
            break;
        }
        // Every address is brought to the same 24-bit, phrase-aligned form, which the loop check
        // above relies on when it compares them.
        address &= 0xFFFFF8;
    }
    // Reached when the object limit runs out before a stop object. The log covers a single walk,
    // so it is dropped here as it is at a stop object.
    if (walkLog && line == walkLogVC) walkLog = nullptr;
}

// Conditions 0 to 2 compare the line with ypos, 3 tests the host's object flag and 4 takes odd
// lines. Codes 5 to 7 never branch, so the walk goes on to the next phrase.
bool ObjectProcessor::branchTaken(uint64_t phrase, uint32_t line) const {
    const uint32_t ypos = field(phrase, 3, 11);
    switch (field(phrase, 14, 3)) {
    case 0: return line == ypos || ypos == 0x7FF;
    case 1: return line < ypos;
    case 2: return ypos < line;
    case 3: return host_.objectFlag() != 0;
    case 4: return (line & 1) != 0;
    default: return false;
    }
}

void ObjectProcessor::logObject(uint32_t line, uint32_t address, uint64_t phrase) {
    // Three phrases are read whatever the type, so for objects of one phrase the later two are
    // simply what follows in memory.
    const uint64_t second = readPhrase(address + 8);
    const uint64_t third = readPhrase(address + 16);
    char text[160];
    std::snprintf(text, sizeof text, "vc %u  %06X type %u ypos %u  %016" PRIX64 " %016" PRIX64 " %016" PRIX64, line,
                  address, unsigned(phrase & 7), field(phrase, 3, 11), phrase, second, third);
    walkLog(text);
}

// x counts 16-bit slots and is not checked here; callers must have clipped it, with room for two
// slots at depth 5. Pixels of that depth are stored before the colour table and read-modify-write
// steps and are affected by neither.
void ObjectProcessor::writeLineBufferPixel(int x, uint32_t value, int depth, int index, bool rmw) {
    uint8_t* ram = host_.tomMemory();
    uint8_t* p = ram + lineBufferOffset + 2 * x;
    if (depth == 5) {
        p[0] = uint8_t(value >> 16);
        p[1] = uint8_t(value >> 8);
        p[2] = 0;
        p[3] = uint8_t(value);
        return;
    }
    uint32_t colour = value;
    if (depth < 4) {
        const int b = 1 << depth;
        // Without additiveIndex the index supplies only the bits above the pixel's own. For index
        // 0x15 and 4-bit value 3, 0x2A loses its low nibble and the entry is 0x23; added, it would
        // be 0x18. At 8 bits nothing of the index remains.
        const uint32_t entry = additiveIndex ? (uint32_t(index) + value) & 0xFF
                                             : ((uint32_t(index) << 1 & 0xFE) & ~((1u << b) - 1) & 0xFF) | value;
        const uint8_t* c = ram + colourTableOffset + 2 * entry;
        colour = uint32_t(c[0]) << 8 | c[1];
    }
    colour &= 0xFFFF;
    if (!rmw) {
        p[0] = uint8_t(colour >> 8);
        p[1] = uint8_t(colour);
        return;
    }
    if (rmwMode == 2) return;
    const uint32_t stored = uint32_t(p[0]) << 8 | p[1];
    // Read-modify-write adds CRY deltas: two signed nibbles and a signed intensity byte.
    const int y = std::clamp(int(stored & 0xFF) + int(int8_t(colour & 0xFF)), 0, 255);
    uint32_t result;
    if (rmwMode == 1) {
        result = (stored & 0xFF00) | uint32_t(y);
    } else {
        // XOR with 8 and subtracting 8 turns a nibble into -8 to 7. Each part saturates on its
        // own, with no carry into its neighbour: 0x8850 plus 0xF110 gives 0x7960.
        const int c = std::clamp(int(stored >> 12) + (int(colour >> 12) ^ 8) - 8, 0, 15);
        const int r = std::clamp(int(stored >> 8 & 15) + (int(colour >> 8 & 15) ^ 8) - 8, 0, 15);
        result = uint32_t(c) << 12 | uint32_t(r) << 8 | uint32_t(y);
    }
    p[0] = uint8_t(result >> 8);
    p[1] = uint8_t(result);
}

// The plain rule: every pixel of every phrase, clipped one by one.
void ObjectProcessor::renderRowPlain(const Row& row) {
    const int ppp = pixelsPerPhrase[size_t(row.depth)];
    const int w = row.depth == 5 ? 2 : 1;
    for (int p = 0; p < row.iwidth; ++p) {
        // pitch counts phrases between reads, so a pitch of 0 repeats the first phrase across the
        // row.
        const uint64_t phrase = readPhrase((row.data + uint32_t(p * row.pitch * 8)) & 0xFFFFF8);
        for (int j = 0; j < ppp; ++j) {
            const int i = p * ppp + j;
            if (i < row.firstpix) continue;
            ++pixelSteps;
            const uint32_t value = pixelValue(phrase, row.depth, j);
            // Distance is measured from firstpix, so the first pixel kept lands on xpos however
            // many were skipped.
            const int d = w * (i - row.firstpix);
            const int x = row.reflect ? row.xpos - d : row.xpos + d;
            if (x < 0 || x + w > maxPixels || (row.trans && value == 0)) continue;
            writeLineBufferPixel(x, value, row.depth, row.index, row.rmw);
        }
    }
}

void ObjectProcessor::renderRow(const Row& row) {
    if (!shortcuts) return renderRowPlain(row);
    if (renderRowDirect(row)) return;
    const int ppp = pixelsPerPhrase[size_t(row.depth)];
    const int w = row.depth == 5 ? 2 : 1;
    // Only the row pixels whose positions fall inside the buffer are visited.
    auto [first, end] = visibleSteps(row.xpos, w, row.reflect);
    // Steps count from xpos, so firstpix turns them into row pixel numbers. With xpos -10 and
    // firstpix 2, the first visible step is 10, row pixel 12, which lands at 0.
    first += row.firstpix;
    end = std::min<int64_t>(end + row.firstpix, int64_t(row.iwidth) * ppp);
    int lastPhrase = -1;
    uint64_t phrase = 0;
    for (int64_t i = first; i < end; ++i) {
        const int p = int(i / ppp), j = int(i % ppp);
        // Each phrase is read once for all its pixels, and phrases lying wholly outside the buffer
        // are not read at all, unlike in renderRowPlain.
        if (p != lastPhrase) {
            phrase = readPhrase((row.data + uint32_t(p * row.pitch * 8)) & 0xFFFFF8);
            lastPhrase = p;
        }
        ++pixelSteps;
        const uint32_t value = pixelValue(phrase, row.depth, j);
        if (row.trans && value == 0) continue;
        const int d = w * int(i - row.firstpix);
        writeLineBufferPixel(row.reflect ? row.xpos - d : row.xpos + d, value, row.depth, row.index, row.rmw);
    }
}

// 16-bit pixels without reflect or read-modify-write are copied straight, and 1- to 8-bit
// pixels without reflect or read-modify-write go through the colour table inline.
bool ObjectProcessor::renderRowDirect(const Row& row) {
    // False means nothing was drawn and renderRow must do the row itself; true means the row is
    // finished, even when no pixel of it was visible.
    if (row.reflect || row.rmw || row.depth > 4 || (row.depth < 4 && additiveIndex)) return false;
    const int ppp = pixelsPerPhrase[size_t(row.depth)];
    const int b = 1 << row.depth;
    auto [first, end] = visibleSteps(row.xpos, 1, false);
    first += row.firstpix;
    end = std::min<int64_t>(end + row.firstpix, int64_t(row.iwidth) * ppp);
    if (first >= end) return true;
    uint8_t* ram = host_.tomMemory();
    uint8_t* lb = ram + lineBufferOffset;
    const uint8_t* table = ram + colourTableOffset;
    const uint32_t base = (uint32_t(row.index) << 1 & 0xFE) & ~((1u << b) - 1) & 0xFF;
    const uint32_t mask = b == 16 ? 0xFFFF : (1u << b) - 1;
    for (int p = int(first / ppp); int64_t(p) * ppp < end; ++p) {
        uint64_t phrase = readPhrase((row.data + uint32_t(p * row.pitch * 8)) & 0xFFFFF8);
        const int64_t i0 = int64_t(p) * ppp;
        const int jFirst = int(std::max<int64_t>(first - i0, 0));
        const int jEnd = int(std::min<int64_t>(end - i0, ppp));
        // Moves the first wanted pixel to the top, where the loop takes each value. jFirst is
        // below ppp, so the shift stays under 64, beyond which it would be undefined.
        phrase <<= b * jFirst;
        for (int j = jFirst; j < jEnd; ++j) {
            const uint32_t value = uint32_t(phrase >> (64 - b)) & mask;
            phrase <<= b;
            ++pixelSteps;
            if (row.trans && value == 0) continue;
            // Needs no bounds check because first and end already confine the position to the line
            // buffer.
            uint8_t* out = lb + 2 * (row.xpos + (i0 + j - row.firstpix));
            if (b == 16) {
                out[0] = uint8_t(value >> 8);
                out[1] = uint8_t(value);
            } else {
                const uint8_t* c = table + 2 * (base | value);
                out[0] = c[0];
                out[1] = c[1];
            }
        }
    }
    return true;
}

// Draws one line of a scaled object, updates its first and third phrases and returns the address
// of the next object.
uint32_t ObjectProcessor::processScaledBitmap(uint64_t phrase, uint32_t address, uint32_t line) {
    const uint64_t second = readPhrase(address + 8);
    bus->readLong(address + 16);  // the third phrase's high long holds nothing
    const uint32_t third = bus->readLong(address + 20);
    const uint32_t link = field(phrase, 24, 19) << 3;
    const uint32_t ypos = field(phrase, 3, 11);
    uint32_t height = field(phrase, 14, 10);
    const uint32_t hscale = third & 0xFF;
    // A horizontal scale of 0 must leave here, since the sampling loop divides by it. Nothing is
    // written back on this path, so the height stays as it was.
    if (ypos > line || height == 0 || hscale == 0) return link;

    const int depth = int(field(second, 12, 3));
    const int pitch = int(field(second, 15, 3));
    const int64_t dwidth = field(second, 18, 10);
    const int iwidth = int(field(second, 28, 10));
    const int index = int(field(second, 38, 7));
    const int xpos = int(int32_t(field(second, 0, 12) << 20) >> 20);
    const int firstpix = int(field(second, 49, 6));
    const bool reflect = (second >> 45 & 1) != 0, rmw = (second >> 46 & 1) != 0, trans = (second >> 47 & 1) != 0;
    const int ppp = pixelsPerPhrase[size_t(depth)];
    const int w = depth == 5 ? 2 : 1;
    uint32_t data = field(phrase, 43, 21) << 3;

    // The scale is in 32nds, 32 being full size. Two phrases of 8-bit pixels at hscale 16 make 16
    // * 16 / 32 = 8 steps, and step 3 samples source pixel 6. At 64 there are 32 steps, and step 3
    // samples pixel 1.
    const int64_t n = int64_t(hscale) * iwidth * ppp / 32;
    // firstpix shifts the starting position here and does not skip source pixels; step 0 still
    // stands for source pixel 0.
    const int x0 = xpos + firstpix;
    int64_t first = 0, end = n;
    if (shortcuts) {
        // Positions move one way only: the steps outside the buffer draw nothing.
        const auto [f, e] = visibleSteps(x0, w, reflect);
        first = f;
        end = std::min(e, n);
    }
    int64_t lastAddress = -1;
    uint64_t cached = 0;
    for (int64_t k = first; k < end; ++k) {
        ++pixelSteps;
        const int64_t s = 32 * k / hscale;
        const uint32_t at = (data + uint32_t(s / ppp) * uint32_t(pitch) * 8) & 0xFFFFF8;
        // Neighbouring steps often fall in the same phrase, so the last one is kept. Addresses
        // from 0xF00000 up belong to the chips' registers and internal memory and are read afresh
        // for each pixel.
        if (int64_t(at) != lastAddress || at >= 0xF00000) {
            cached = readPhrase(at);
            lastAddress = at;
        }
        const uint32_t value = pixelValue(cached, depth, int(s % ppp));
        const int64_t x = reflect ? x0 - w * k : x0 + w * k;
        // Does the clipping when `shortcuts` is off and the loop runs over all n steps.
        if (x < 0 || x + w > maxPixels || (trans && value == 0)) continue;
        writeLineBufferPixel(int(x), value, depth, index, rmw);
    }

    // Vertical step: the remainder counts down a source row in 32nds.
    const uint32_t remainder = third >> 16 & 0xFF;
    // A vertical scale of 0 counts as full size; left at 0, it would never raise r and the loop
    // below would use up the whole height on one line.
    const int v = (third >> 8 & 0xFF) == 0 ? 32 : int(third >> 8 & 0xFF);
    int r = int(remainder) - 32;
    // A remainder of 32 or more shows the same source row again. At v = 64, remainder 0 becomes 32
    // and moves one row, then 32 becomes 0 and moves none, so rows appear twice. At v = 16,
    // remainder 0 takes two steps and skips a row. The height test stops the unsigned count from
    // wrapping below 0.
    if (remainder < 32) {
        do {
            r += v;
            --height;
            data += uint32_t(dwidth * 8);
        } while (r < 0 && height != 0);
        data &= 0xFFFFF8;
    }
    const uint64_t back = withHeightAndData(phrase, height, data);
    bus->writeLong(address, uint32_t(back >> 32));
    bus->writeLong(address + 4, uint32_t(back));
    // Only bits 16-23 change, so both scales survive for the next line. r can be negative here if
    // the height ran out first, and then just its low byte is kept.
    bus->writeLong(address + 20, (third & ~0xFF0000u) | (uint32_t(r) & 0xFF) << 16);
    return link;
}

}  // namespace vantile::jaguar
