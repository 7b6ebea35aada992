/*
 * Draws the picture character by character from screen bytes, control register and palette.
 * Register writes update derived tables, and plainRun() draws stretches with steady signals
 * quickly, passing what it can't handle to the slower path. characterSlow() follows the sync
 * edges, cursor and clipping for one character. Both keep the same beam counters, so they can be
 * mixed within a line. For saves the picture is packed to one byte a pixel, and that copy is kept
 * so that an unchanged picture need not be packed again.
 */
#include "systems/bbcmicro/VideoULA.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/Unchecked.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::bbc {

namespace {
// Cursor width in characters, indexed by the top three control bits. The largest, 4, is also the
// limit load() sets for cursorLeft.
constexpr std::array<int, 8> cursorWidthSet{0, 0, 1, 2, 1, 0, 2, 4};
// Indexed by control bits 2 to 4. Multiplied by the pixel width from writeControl(), the first
// four entries give 16 dots and the last four, with the fast clock bit set, 8.
constexpr std::array<int, 8> pixelsPerByteSet{2, 4, 8, 16, 1, 2, 4, 8};

// The picture in a save: three bits a pixel, one per primary that is lit.
[[gnu::always_inline]] constexpr uint8_t primaries(uint32_t p) {
    // Yellow, 0xFFFF00, gives 1 + 2 = 3; the top byte is ignored.
    return static_cast<uint8_t>(((p >> 16) & 0xFF ? 1 : 0) | ((p >> 8) & 0xFF ? 2 : 0) | (p & 0xFF ? 4 : 0));
}

// Every pixel of a save and a load: unchecked by the sanitizers but for the two pictures
// as a whole (the palette is indexed by masked colours), four pixels a step in vector
// registers (the sanitized build's optimisation level leaves plain loops scalar).
using Pixels4 = uint32_t __attribute__((vector_size(16)));
using Packed4 = uint8_t __attribute__((vector_size(4)));

[[gnu::noinline]] VANTILE_NO_COVERAGE VANTILE_UNCHECKED void packPixels(const uint32_t* from, size_t n, uint8_t* to) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Pixels4 p;
        std::memcpy(&p, from + i, sizeof p);
        // Each compare is all ones where true.
        const Pixels4 bits = (((p & 0xFF0000u) != 0) & 1) | (((p & 0xFF00u) != 0) & 2) | (((p & 0xFFu) != 0) & 4);
        const Packed4 out = __builtin_convertvector(bits, Packed4);
        std::memcpy(to + i, &out, sizeof out);
    }
    // The last one to three pixels, when the count is not a multiple of four.
    for (; i < n; ++i) to[i] = primaries(from[i]);
}

// Colour k has red, green and blue full where its bits 0, 1 and 2 are set.
constexpr bool coloursFromBits = [] {
    for (uint32_t k = 0; k < 8; ++k)
        if (VideoULA::colours[k] != (0xFF000000u | (k & 1 ? 0xFF0000u : 0) | (k & 2 ? 0xFF00u : 0) | (k & 4 ? 0xFFu : 0)))
            return false;
    return true;
}();
// unpackPixels() builds colours from bits in its vector loop but takes them from the table for the
// tail, so the two must agree.
static_assert(coloursFromBits);
// Packing a colour has to give back its own index, or a saved picture would load in other colours.
static_assert([] {
    for (uint8_t k = 0; k < 8; ++k)
        if (primaries(VideoULA::colours[k]) != k) return false;
    return true;
}());

[[gnu::noinline]] VANTILE_NO_COVERAGE VANTILE_UNCHECKED void unpackPixels(const uint8_t* from, size_t n, uint32_t* to) {
    const size_t whole = n - n % 4;
    for (size_t i = 0; i < whole; i += 4) {
        Packed4 in;
        std::memcpy(&in, from + i, sizeof in);
        // Subtracting a bit from zero gives all ones or all zeros, used as a mask for one primary.
        // A value of 5 lights red and blue: 0xFFFF00FF.
        const Pixels4 k = __builtin_convertvector(in, Pixels4);
        const Pixels4 p = 0xFF000000u | ((0u - (k & 1)) & 0xFF0000u) | ((0u - (k >> 1 & 1)) & 0xFF00u) |
                          ((0u - (k >> 2 & 1)) & 0xFFu);
        std::memcpy(to + i, &p, sizeof p);
    }
    for (size_t i = whole; i < n; ++i) to[i] = VideoULA::colours[from[i] & 7];
}

// Bytes kept as a save would give them back: only the primaries' three bits.
[[gnu::noinline]] VANTILE_NO_COVERAGE VANTILE_UNCHECKED void maskPixels(const uint8_t* from, size_t n, uint8_t* to) {
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Bytes16 b;
        std::memcpy(&b, from + i, sizeof b);
        b &= 7;
        std::memcpy(to + i, &b, sizeof b);
    }
    for (; i < n; ++i) to[i] = from[i] & 7;
}

// The shorter of the two sizes is used, so the caller must size the target first to get the whole
// picture.
void packFrame(const std::vector<uint32_t>& frame, std::vector<uint8_t>& packed) {
    const size_t n = std::min(frame.size(), packed.size());
    checkRange(frame.data(), n * sizeof(uint32_t));
    checkRange(packed.data(), n);
    packPixels(frame.data(), n, packed.data());
}

void unpackFrame(const std::vector<uint8_t>& packed, std::vector<uint32_t>& frame) {
    const size_t n = std::min(frame.size(), packed.size());
    checkRange(packed.data(), n);
    checkRange(frame.data(), n * sizeof(uint32_t));
    unpackPixels(packed.data(), n, frame.data());
}

void maskFrame(const std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
    // Resizing may move the storage, so the pointers are taken afterwards.
    to.resize(from.size());
    checkRange(from.data(), from.size());
    checkRange(to.data(), to.size());
    maskPixels(from.data(), from.size(), to.data());
}

// The packed picture's storage, kept from save to save and load to load: a fresh
// allocation of its size is a new mapping under the sanitizers, every page faulted in.
std::vector<uint8_t>& packedScratch() {
    // One buffer a thread, shared by every instance loading on it, so its contents hold only until
    // the next load.
    thread_local std::vector<uint8_t> packed;
    return packed;
}
}  // namespace

// The character generator is held by reference and must outlive this object.
VideoULA::VideoULA(SAA5050& s) : saa(s), frame(static_cast<size_t>(width * height), colours[0]) {
    lookup.fill(7);
}

// The picture and the beam counters are left alone, so drawing goes on from the same place.
void VideoULA::reset() {
    control = 0;
    palette.fill(0);
    lookup.fill(7);
    pixelsPerByte = 8;
    pixelWidth = 1;
    cursorWidth = cursorLeft = 0;
    dotCacheValid = false;
    saa.ra = 0;
    saa.dblHeight = false;
    saa.resetLine();
}

// Works out the dots of all 256 byte values at once. It is done on first use after a register
// write, so sixteen palette writes in a row cost one rebuild.
void VideoULA::buildDotCache() {
    const int dots = dotsPerByte();
    for (int value = 0; value < 256; ++value) {
        uint8_t byte = static_cast<uint8_t>(value);
        int at = 0;
        for (int p = 0; p < dots / pixelWidth; ++p) {
            // The colour number comes from bits 7, 5, 3 and 1, so 0xA0 starts with 8 + 4 = 12.
            // Each shift brings the next pixel's bits into place, with ones entering from the
            // right.
            int logical = ((byte >> 4) & 8) | ((byte >> 3) & 4) | ((byte >> 2) & 2) | ((byte >> 1) & 1);
            uint32_t colour = colours[static_cast<size_t>(lookup[static_cast<size_t>(logical)])];
            for (int d = 0; d < pixelWidth; ++d) dotCache[static_cast<size_t>(value)][static_cast<size_t>(at++)] = colour;
            byte = static_cast<uint8_t>(((byte & 0x7F) << 1) | 1);
        }
    }
    dotCacheValid = true;
}

void VideoULA::write(int reg, uint8_t value) {
    // Odd registers reach the palette, with the entry in the high four bits: 0x1A puts 10 in entry
    // 1.
    if (reg & 1) {
        int i = value >> 4;
        palette[static_cast<size_t>(i)] = value & 15;
        updateLookup(i);
        dotCacheValid = false;
    } else {
        writeControl(value);
    }
}

void VideoULA::writeControl(uint8_t value) {
    // The old flash bit has to be compared before control is overwritten.
    bool flashChanged = ((control ^ value) & 1) != 0;
    control = value;
    dotCacheValid = false;
    cursorWidth = cursorWidthSet[value >> 5];
    if (value & 2) {
        pixelsPerByte = 12;
        pixelWidth = 1;
    } else {
        pixelsPerByte = pixelsPerByteSet[(value >> 2) & 7];
        // Bits 2 and 3 give a width of 8, 4, 2 or 1 dots; a value of 2 there gives 2.
        pixelWidth = 1 << (3 - ((value >> 2) & 3));
    }
    if (flashChanged)
        for (int i = 0; i < 16; ++i) updateLookup(i);
}

// Draws count characters that share all their signals, with no cursor and no hsync, as if each had
// been passed on its own.
void VideoULA::plainRun(const uint8_t* bytes, int count, bool de, int ra, bool vsync, bool interlaced,
                        int crtcField) {
    pictureMayChange();
    const bool teletext = (control & 2) != 0;
    // These cases need work for each character: a sync edge, a cursor still running, the first
    // shown teletext character of a line, or a blanked row line. They go one at a time.
    if (vsync != vsyncWas || hsyncWas || cursorLeft != 0 ||
        (teletext ? !teletextLineStarted && de : (ra & 8) != 0 || (de && pixelWidth == 0))) {
        for (int i = 0; i < count; ++i) character(bytes[i], de, false, ra, false, vsync, interlaced, crtcField);
        return;
    }
    if (!teletext && de && !dotCacheValid) buildDotCache();
    // Dots and text mode are template parameters so that the copies have a fixed size and the mode
    // is not tested for each character.
    auto run = [&]<int dots, bool text>() {
        uint32_t* const row = lineRow;
        const bool two = !interlacedNow;
        int at = dotsSinceHsync;
        for (int i = 0; i < count; ++i) {
            if constexpr (!text) {
                // Characters wholly inside the picture row go down in one tight loop.
                const int x0 = at - leftDots;
                if (row && x0 >= 0) {
                    // Past the right edge this is zero or negative, and the character falls
                    // through to the general path below.
                    const int n = std::min(count - i, (width - x0) / dots);
                    if (n > 0 && at + n * dots < 1 << 20) {
                        uint32_t* to = row + x0;
                        for (int j = 0; j < n; ++j, to += dots) {
                            const uint32_t* line = de ? dotCache[bytes[i + j]].data() : blankDots.data();
                            std::memcpy(to, line, dots * sizeof(uint32_t));
                            if (two) std::memcpy(to + width, line, dots * sizeof(uint32_t));
                        }
                        at += n * dots;
                        // The loop's own increment adds the last one.
                        i += n - 1;
                        continue;
                    }
                }
            }
            const int x = at - leftDots;
            const bool inWindow = row && x + dots > 0 && x < width;
            // A character cut by the picture's edge goes to characterSlow(), which clips. The
            // local dot count is stored before the call and read back after it, because the call
            // advances it.
            if (inWindow && (x < 0 || x + dots > width)) {
                dotsSinceHsync = at;
                characterSlow(bytes[i], de, false, ra, false, vsync, interlaced, crtcField);
                at = dotsSinceHsync;
                continue;
            }
            // The count stops rising here, so it can't overflow if no hsync arrives.
            if (at < 1 << 20) at += dots;
            const uint32_t* line;
            uint32_t text16[16];
            if constexpr (text) {
                // Each byte is shown one character late.
                const uint8_t pending = teletextPending;
                teletextPending = bytes[i];
                if (de) {
                    // The code is processed outside the window too, since a control code there
                    // still affects the characters that follow.
                    saa.code = pending & 0x7F;
                    saa.characterData(saa.code);
                }
                if (!inWindow) continue;
                if (!de) {
                    line = blankDots.data();
                } else {
                    const uint32_t back = colours[static_cast<size_t>(saa.bg)];
                    const uint32_t differ = back ^ colours[static_cast<size_t>(saa.prevCol)];
                    const unsigned pattern = saa.charData;
                    // With no lit half-pixel, or both colours the same, the whole cell is
                    // background.
                    if (pattern == 0 || differ == 0) {
                        for (int d = 0; d < 16; ++d) text16[d] = back;
                    } else {
                        const unsigned lit = teletextDots[pattern & 0xFFF];
                        const uint32_t* low = dotMasks[lit & 0xFF].data();
                        const uint32_t* high = dotMasks[lit >> 8].data();
                        // Where the mask is all ones the XOR turns the background into the
                        // foreground; where it is zero the background stays.
                        for (int d = 0; d < 8; ++d) text16[d] = back ^ (differ & low[d]);
                        for (int d = 0; d < 8; ++d) text16[8 + d] = back ^ (differ & high[d]);
                    }
                    line = text16;
                }
            } else {
                if (!inWindow) continue;
                line = de ? dotCache[bytes[i]].data() : blankDots.data();
            }
            std::memcpy(row + x, line, dots * sizeof(uint32_t));
            if (two) std::memcpy(row + x + width, line, dots * sizeof(uint32_t));
        }
        dotsSinceHsync = at;
    };
    if (control & 0x10) {
        if (teletext) run.template operator()<8, true>();
        else run.template operator()<8, false>();
    } else {
        if (teletext) run.template operator()<16, true>();
        else run.template operator()<16, false>();
    }
}

// Draws one character with the whole set of signals. The sync edges are handled first, because the
// position, field and row used below depend on them.
void VideoULA::characterSlow(uint8_t byte, bool de, bool cursor, int ra, bool hsync, bool vsync, bool interlaced,
                             int crtcField) {
    pictureMayChange();
    const int dots = (control & 0x10) ? 8 : 16;
    // Interlace and field are taken only at the start of vsync, so a change in mid-frame waits for
    // the next one.
    if (vsync && !vsyncWas) {
        lineSinceVsync = 0;
        interlacedNow = interlaced;
        field = interlaced ? (crtcField & 1) : 0;
        saa.frameCount = (saa.frameCount + 1) & 63;
        saa.dblHeightBottomRow = saa.dblHeightPrevRow = false;
    }
    vsyncWas = vsync;
    if (hsync && !hsyncWas) {
        dotsSinceHsync = 0;
        // The line count stops at 1000, the most load() accepts.
        if (lineSinceVsync < 1000) ++lineSinceVsync;
        teletextLineStarted = false;
    }
    hsyncWas = hsync;
    updateLineRow();
    // A width of 2 inverts this character and the next. A width of 0 shows no cursor and also cuts
    // off one still running.
    if (cursor) cursorLeft = cursorWidth;
    int c = cursorLeft;
    if (c > 0) cursorLeft = c - 1;
    const int invert = c >= 1 ? 7 : 0;

    const int x = dotsSinceHsync - leftDots;
    if (dotsSinceHsync < 1 << 20) dotsSinceHsync += dots;
    const int y = lineSinceVsync - topLines;
    const bool inWindow = y >= 0 && y < pictureLines && x + dots > 0 && x < width;
    const bool teletext = (control & 2) != 0;

    // The frame rows this scan line lands on (one in an interlaced field, else two) and
    // the character's dots clipped to the picture.
    uint32_t* row0 = nullptr;
    uint32_t* row1 = nullptr;
    int first = 0, last = 0;
    if (inWindow) {
        row0 = frame.data() + static_cast<size_t>((2 * y + (interlacedNow ? field : 0)) * width + x);
        row1 = interlacedNow ? nullptr : row0 + width;
        // With x = -4 the first four dots are skipped; at the right edge the dots stop at the
        // picture's width.
        first = x < 0 ? -x : 0;
        last = x + dots > width ? width - x : dots;
    }
    auto blank = [&] {
        for (int i = first; i < last; ++i) row0[i] = colours[0];
        if (row1)
            for (int i = first; i < last; ++i) row1[i] = colours[0];
    };

    if (!teletext) {
        if (!inWindow) return;
        if (!de) return blank();
        if (pixelWidth == 0) return;
        // The cache holds only plain colours, so an inverted character or a blanked row line is
        // worked out dot by dot below.
        if (!invert && !(ra & 8) && dots == dotsPerByte()) {
            // The common case: the byte's dots as worked out since the last register write.
            if (!dotCacheValid) buildDotCache();
            const uint32_t* line = dotCache[byte].data();
            if (first == 0 && last == 8) {  // whole fast-clock characters: fixed-size copies
                for (int i = 0; i < 8; ++i) row0[i] = line[i];
                if (row1)
                    for (int i = 0; i < 8; ++i) row1[i] = line[i];
                return;
            }
            for (int i = first; i < last; ++i) row0[i] = line[i];
            if (row1)
                for (int i = first; i < last; ++i) row1[i] = line[i];
            return;
        }
        uint32_t line[16];
        int at = 0;
        for (int p = 0; p < dots / pixelWidth; ++p) {
            int logical = ((byte >> 4) & 8) | ((byte >> 3) & 4) | ((byte >> 2) & 2) | ((byte >> 1) & 1);
            int physical = (ra & 8) ? 0 : lookup[static_cast<size_t>(logical)];
            uint32_t colour = colours[static_cast<size_t>(physical ^ invert)];
            for (int d = 0; d < pixelWidth; ++d) line[at++] = colour;
            byte = static_cast<uint8_t>(((byte & 0x7F) << 1) | 1);
        }
        for (int i = first; i < last; ++i) row0[i] = line[i];
        if (row1)
            for (int i = first; i < last; ++i) row1[i] = line[i];
        return;
    }

    // Teletext: each byte is shown one character late.
    uint8_t pending = teletextPending;
    // Stored before the test of de, so the byte that came just before the shown part becomes its
    // first character.
    teletextPending = byte;
    if (!de) {
        if (inWindow) blank();
        return;
    }
    if (!teletextLineStarted) {
        teletextLineStarted = true;
        int before = saa.ra;
        // The remainder keeps the line within the 20 half-lines of a shape.
        saa.ra = ra % 20;
        // A smaller line number than last time means a new character row, for example 18 followed
        // by 0. A row after a double-height one becomes its lower half; the row after that is an
        // upper one again, even if the lower half repeated the double-height code.
        if (saa.ra < before) {
            saa.dblHeightBottomRow = saa.dblHeightBottomRow ? false : saa.dblHeightPrevRow;
            saa.dblHeightPrevRow = false;
        }
        saa.resetLine();
    }
    saa.code = pending & 0x7F;
    saa.characterData(saa.code);
    if (!inWindow) return;
    // The cursor inverts background and foreground alike.
    const uint32_t back = colours[static_cast<size_t>(saa.bg ^ invert)];
    const uint32_t differ = back ^ colours[static_cast<size_t>(saa.prevCol ^ invert)];
    const unsigned pattern = saa.charData;
    if (pattern == 0 || differ == 0) {
        // Spaces and the gaps between letters: one colour (most of a teletext page).
        for (int i = first; i < last; ++i) row0[i] = back;
    } else {
        // Picks either colour without a branch: the half-pixel's bit becomes a mask of all ones or
        // zeros.
        for (int i = first; i < last; ++i) row0[i] = back ^ (differ & (0u - ((pattern >> halfPixel[i]) & 1u)));
    }
    if (row1)
        for (int i = first; i < last; ++i) row1[i] = row0[i];
}

// Lookup, dot cache and pixel sizes are not written, since load() derives them again from control
// and palette. The order must match load().
void VideoULA::save(StateWriter& w) const {
    w.u8(control);
    w.array(std::span<const uint8_t>(palette));
    w.integer(cursorLeft);
    w.integer(dotsSinceHsync);
    w.integer(lineSinceVsync);
    w.boolean(hsyncWas);
    w.boolean(vsyncWas);
    w.integer(field);
    w.boolean(interlacedNow);
    w.boolean(teletextLineStarted);
    w.u8(teletextPending);
    saa.save(w);
    // The packed copy is made again only if it no longer stands for the picture.
    if (!packedValid) {
        packed.resize(frame.size());
        packFrame(frame, packed);
        packedValid = true;
    }
    w.array(packed);
}

// Loads only the rows that differ from the packed copy of the present picture. Without a valid
// copy it converts everything. Either way the copy matches the picture afterwards, which the next
// save and load rely on.
void VideoULA::loadPicture(const std::vector<uint8_t>& from) {
    if (!packedValid || packed.size() != from.size()) {
        unpackFrame(from, frame);
        maskFrame(from, packed);
        packedValid = true;
        return;
    }
    // Every pixel drawn is one of the eight colours, so a row packed the same is the
    // same row of pixels.
    constexpr size_t row = width;
    checkRange(frame.data(), frame.size() * sizeof(uint32_t));
    checkRange(from.data(), frame.size());
    checkRange(packed.data(), frame.size());
    for (size_t at = 0; at + row <= frame.size(); at += row) {
        // Compares the raw bytes, so a row with bits above the lowest three counts as different
        // and is just converted again.
        if (std::memcmp(from.data() + at, packed.data() + at, row) == 0) continue;
        unpackPixels(from.data() + at, row, frame.data() + at);
        maskPixels(from.data() + at, row, packed.data() + at);
    }
}

void VideoULA::load(StateReader& r) {
    uint8_t ctrl = r.u8();
    auto pal = r.array<uint8_t>();
    if (r.failed() || pal.size() != palette.size()) {
        r.fail();
        return;
    }
    int64_t left = r.integer(), dotsH = r.integer(), lineV = r.integer();
    bool hs = r.boolean(), vs = r.boolean();
    int64_t fld = r.integer();
    bool il = r.boolean(), started = r.boolean();
    uint8_t pend = r.u8();
    saa.load(r);
    auto& picture = packedScratch();
    r.array(picture);
    // Counters beyond what running could reach would index or loop out of range.
    if (r.failed() || picture.size() != frame.size() || left < 0 || left > 4 || dotsH < 0 || dotsH > (1 << 20) + 16 ||
        lineV < 0 || lineV > 1000 || fld < 0 || fld > 1) {
        r.fail();
        return;
    }
    for (size_t i = 0; i < 16; ++i) palette[i] = pal[i] & 15;
    writeControl(ctrl);
    // writeControl() refreshes the lookup only when the flash bit changes, so the new palette
    // needs its own pass.
    for (int i = 0; i < 16; ++i) updateLookup(i);
    dotCacheValid = false;
    cursorLeft = static_cast<int>(left);
    dotsSinceHsync = static_cast<int>(dotsH);
    lineSinceVsync = static_cast<int>(lineV);
    hsyncWas = hs;
    vsyncWas = vs;
    field = static_cast<int>(fld);
    interlacedNow = il;
    teletextLineStarted = started;
    teletextPending = pend;
    loadPicture(picture);
    // Comes last, as the row to draw on follows from the line and field just restored.
    updateLineRow();
}

}  // namespace vantile::bbc
