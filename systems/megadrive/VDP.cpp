/*
 * Models the video chip from its ports to finished picture rows. Control words build a code and an
 * address, through which data words and DMA reach VRAM, CRAM or VSRAM; those VRAM writes also call
 * cacheByte, and CRAM writes rebuild the palette entry. beginLine() sets the line and its start
 * clock, on which the status and the counters depend, and draws a visible line at once from the
 * registers as they stand. The planes, window and sprites each leave one byte per pixel in a line
 * buffer, and compose() picks the winners. Loading takes two steps, readState() and then
 * takeMemories().
 */
#include "systems/megadrive/VDP.hpp"

#include "systems/megadrive/MegaDriveMachine.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantile::md {

namespace {

// MD_LOG_SH, read once: 0 off, 1 the notice, 2 the notice and the pixel tallies.
int shadowLogLevel() {
    static const int level = [] {
        const char* v = std::getenv("MD_LOG_SH");
        if (!v) return 0;
        // Unset means off; a set value other than 2 counts as 1.
        return std::string(v) == "2" ? 2 : 1;
    }();
    return level;
}

// A pattern byte's two pixels as line bytes (colour, plus 0x80 when opaque), in screen
// order: [0] unflipped, [1] mirrored. A cell row is four of these, read in reverse when
// mirrored.
struct PixelPairs {
    uint8_t pair[2][256][2];
};
constexpr PixelPairs makePixelPairs() {
    PixelPairs t{};
    for (int v = 0; v < 256; ++v) {
        auto opaque = [](int c) { return static_cast<uint8_t>(c ? c | 0x80 : 0); };
        // Byte 0x30 gives 0xB3 and 0: colour 3 marked opaque, then a transparent pixel. The
        // mirrored entry holds 0 and 0xB3.
        uint8_t hi = opaque(v >> 4), lo = opaque(v & 15);
        t.pair[0][v][0] = hi;
        t.pair[0][v][1] = lo;
        t.pair[1][v][0] = lo;
        t.pair[1][v][1] = hi;
    }
    return t;
}
constexpr PixelPairs pixelPairs = makePixelPairs();

}  // namespace

// Whole pictures cleared when a machine is built: no coverage hooks per pixel in the
// fuzz build, where a cartridge is built per input.
VANTILE_NO_COVERAGE void fillPixels(std::vector<uint32_t>& pixels, uint32_t colour) {
    // Black, the colour every picture starts as, is copied in blocks from a picture made
    // once per process: a fill is checked value by value under the sanitizers.
    constexpr size_t block = 320 * 480;
    static const std::vector<uint32_t> black(block, 0xFF000000u);
    if (colour != black[0]) {
        std::fill(pixels.begin(), pixels.end(), colour);
        return;
    }
    // The last block may be partial, hence the minimum. Pixels convert to bytes only in the copy
    // size; the loop counts in pixels.
    for (size_t at = 0; at < pixels.size(); at += block)
        std::memcpy(pixels.data() + at, black.data(), std::min(block, pixels.size() - at) * sizeof(uint32_t));
}

// Video memory in the storage of a VDP gone where there is one (emukit/SpareBuffers.hpp):
// the cartridge fuzz program builds a machine per input.
VDP::VDP(bool isPal, std::vector<uint32_t> reused) : pal(isPal), screen(std::move(reused)) {
    // Addresses are masked to 16 bits throughout, so VRAM must hold exactly 65536 bytes.
    SpareBuffers<uint8_t>::fill(vram, 65536, 0);
    if (screen.size() == 320 * 480) fillPixels(screen, 0xFF000000u);
    else screen.assign(320 * 480, 0xFF000000u);
    palette.fill(0xFF000000u);
    lineBackdrop.fill(true);
    for (int i = 0; i < 64; ++i) updateColour(i);
}

VDP::~VDP() { SpareBuffers<uint8_t>::shared().give(std::move(vram)); }

void VDP::reset() {
    std::memset(vram.data(), 0, vram.size());  // a fill is checked byte by byte under the sanitizers
    cram.fill(0);
    vsram.fill(0);
    lineVScroll = {0, 0};
    regs.fill(0);
    dmaBusyUntil = 0;
    line = 0;
    hintCounter = 0;
    satCache.fill(0);
    satCacheHeld = false;
    pending = false;
    code = 0;
    address = 0;
    fillPending = false;
    readBuffer = 0;
    vintPending = hintPending = spriteOverflow = spriteCollision = oddFrame = inVBlank = false;
    // CRAM was cleared directly, not through store(), so the palette has to be rebuilt here.
    for (int i = 0; i < 64; ++i) updateColour(i);
}

// Writes one word where the low four code bits point: 1 is VRAM, 3 CRAM, 5 VSRAM, and other codes
// drop it. The address is not stepped here; writeData() and startDMA() do that after each call.
void VDP::store(uint16_t v) {
    switch (code & 0x0F) {
    case 0x5: {
        int i = (address >> 1) & 63;
        // The index can reach 63 but there are 40 entries, so writes to 40 and up are lost.
        if (i < 40) vsram[i] = v & 0x07FF;
        break;
    }
    case 0x3: {
        int i = (address >> 1) & 63;
        cram[i] = v & 0x0EEE;
        updateColour(i);
        break;
    }
    case 0x1:
        // An odd address swaps the bytes within its even pair: 0x1234 written at 5 puts 0x34 at 4
        // and 0x12 at 5.
        if (address & 1) {
            vram[address & 0xFFFE] = static_cast<uint8_t>(v);
            vram[address] = static_cast<uint8_t>(v >> 8);
            cacheByte(address & 0xFFFE, static_cast<uint8_t>(v));
            cacheByte(address, static_cast<uint8_t>(v >> 8));
        } else {
            vram[address] = static_cast<uint8_t>(v >> 8);
            vram[address + 1] = static_cast<uint8_t>(v);
            cacheByte(address, static_cast<uint8_t>(v >> 8));
            cacheByte(address + 1u, static_cast<uint8_t>(v));
        }
        break;
    default: break;
    }
}

void VDP::writeData(uint16_t v) {
    pending = false;
    store(v);
    address = static_cast<uint16_t>(address + regs[15]);
    // A fill armed by startDMA() starts with this word. The word has already been stored normally
    // and the address stepped, so the fill begins one step further on.
    if (fillPending) {
        fillPending = false;
        doFill(v);
    }
}

uint16_t VDP::readData() {
    pending = false;
    uint16_t v = 0;
    switch (code & 0x0F) {
    case 0x0: {
        uint16_t a = address & 0xFFFE;
        v = static_cast<uint16_t>(vram[a] << 8 | vram[a + 1]);
        break;
    }
    case 0x4: {
        int i = (address >> 1) & 63;
        // Reads past the 40 entries return entry 0.
        v = vsram[i < 40 ? i : 0];
        break;
    }
    case 0x8: v = cram[(address & 0x7E) >> 1] & 0x0EEE; break;
    // A byte read from the other half of the address's word; the upper half of the result stays
    // zero.
    case 0xC: v = vram[address ^ 1]; break;
    default: break;
    }
    address = static_cast<uint16_t>(address + regs[15]);
    return v;
}

// Takes a register write or one half of a two-word command, and returns the master clocks a bus
// transfer takes, or 0 when none ran.
int64_t VDP::writeControl(uint16_t v, MegaDriveMachine& bus) {
    if (pending) {
        pending = false;
        // The second word adds code bits 2 to 5 and address bits 14 and 15. 0x4000 followed by
        // 0x0083 gives code 0x21 and address 0xC000, and bit 7 of the second word then starts DMA
        // if register 1 allows it.
        code = static_cast<uint8_t>((code & 0x03) | (((v >> 4) & 0x0F) << 2));
        address = static_cast<uint16_t>((address & 0x3FFF) | (v << 14));
        if ((v & 0x80) && (regs[1] & 0x10)) return startDMA(bus);
        return 0;
    }
    if ((v & 0xC000) != 0x8000) {
        // The first word takes effect at once: a data access before the second word uses the new
        // low 14 address bits with the old top two.
        pending = true;
        code = static_cast<uint8_t>((code & 0x3C) | (v >> 14));
        address = static_cast<uint16_t>((address & 0xC000) | (v & 0x3FFF));
        return 0;
    }
    int r = (v >> 8) & 0x1F;
    if ((r == 5 || r == 12) && !satCacheHeld) {
        // The first table base change: the cache keeps the old table's first halves.
        uint32_t before = satBase();
        bool wide = h40();
        // Stored early so that satBase() and h40() answer for the new value and can be compared
        // with the old; the common store below repeats it.
        regs[r] = static_cast<uint8_t>(v);
        if (satBase() != before || h40() != wide) {
            // Each table entry is eight bytes, and only the first four (vertical position, size
            // and link) are held. They are copied from the old base, with room for 80 entries.
            for (int i = 0; i < 80; ++i)
                for (int b = 0; b < 4; ++b) satCache[4 * i + b] = vram[(before + 8 * i + b) & 0xFFFF];
            satCacheHeld = true;
        }
    }
    if (r < 24) regs[r] = static_cast<uint8_t>(v);
    code &= 0x3C;
    return 0;
}

int64_t VDP::startDMA(MegaDriveMachine& bus) {
    // The top two bits of register 23 choose the kind: 2 is a fill, 3 a copy within VRAM, and 0 or
    // 1 a transfer from the bus.
    int kind = regs[23] >> 6;
    int64_t length = regs[19] | regs[20] << 8;
    // A length of zero means the full 65536. Since the length registers end at zero after each
    // kind of DMA, a program that does not set them again gets this length.
    if (length == 0) length = 65536;
    if (kind == 2) {
        // Nothing is written yet: the fill value comes with the next data port write.
        fillPending = true;
        return 0;
    }
    if (kind == 3) {
        doCopy();
        return 0;
    }
    // The registers hold a word address, so the whole is shifted up by one: 0x7F, 0x80 and 0x00 in
    // registers 23, 22 and 21 give 0xFF0000.
    uint32_t s = static_cast<uint32_t>((regs[23] & 0x7F) << 17 | regs[22] << 9 | regs[21] << 1);
    for (int64_t i = 0; i < length; ++i) {
        store(bus.dmaRead(s));
        address = static_cast<uint16_t>(address + regs[15]);
        // The source wraps inside its 128 KB block, so 0x01FFFE is followed by 0x000000. That is
        // also why register 23 needs no update afterwards.
        s = (s & 0xFE0000) | ((s + 2) & 0x1FFFF);
    }
    regs[21] = static_cast<uint8_t>(s >> 1);
    regs[22] = static_cast<uint8_t>(s >> 9);
    regs[19] = regs[20] = 0;
    code &= ~0x20;
    bool blank = inVBlank || !(regs[1] & 0x40);
    bool vramTarget = (code & 0x0F) == 0x1;
    // The rate is words per 3420-clock line, and VRAM takes about twice as long as CRAM or VSRAM.
    // For example, 180 words to CRAM in 40-cell mode during display take 180 * 3420 / 18 = 34200
    // clocks, or ten lines.
    int rate = h40() ? (vramTarget ? (blank ? 102 : 9) : (blank ? 205 : 18))
                     : (vramTarget ? (blank ? 83 : 8) : (blank ? 167 : 16));
    return length * 3420 / rate;
}

void VDP::doFill(uint16_t v) {
    int64_t length = regs[19] | regs[20] << 8;
    if (length == 0) length = 65536;
    int inc = regs[15];
    switch (code & 0x0F) {
    case 0x1:
        for (int64_t k = 0; k < length; ++k) {
            // The fill writes single bytes, the high half of the word, each to the other half of
            // its address's pair: address 0x1000 fills 0x1001. With an increment of 0 the same
            // byte is written again and again.
            uint32_t a = static_cast<uint32_t>(((address + k * inc) & 0xFFFF) ^ 1);
            vram[a] = static_cast<uint8_t>(v >> 8);
            cacheByte(a, static_cast<uint8_t>(v >> 8));
        }
        address = static_cast<uint16_t>(address + length * inc);
        break;
    // CRAM and VSRAM fills store the whole masked word at each step instead of one byte.
    case 0x3:
        for (int64_t k = 0; k < length; ++k) {
            int i = (address >> 1) & 63;
            cram[i] = v & 0x0EEE;
            updateColour(i);
            address = static_cast<uint16_t>(address + inc);
        }
        break;
    case 0x5:
        for (int64_t k = 0; k < length; ++k) {
            int i = (address >> 1) & 63;
            if (i < 40) vsram[i] = v & 0x07FF;
            address = static_cast<uint16_t>(address + inc);
        }
        break;
    default: break;
    }
    regs[19] = regs[20] = 0;
    // The source registers move on by the length although a fill reads nothing from the source.
    uint16_t src = static_cast<uint16_t>((regs[21] | regs[22] << 8) + length);
    regs[21] = static_cast<uint8_t>(src);
    regs[22] = static_cast<uint8_t>(src >> 8);
    code &= ~0x20;
    bool blank = inVBlank || !(regs[1] & 0x40);
    int rate = h40() ? (blank ? 204 : 18) : (blank ? 166 : 15);
    // The memory is already filled; only the busy bit in readStatus() lasts until this clock.
    dmaBusyUntil = currentMaster + length * 3420 / rate;
}

void VDP::doCopy() {
    int64_t length = regs[19] | regs[20] << 8;
    if (length == 0) length = 65536;
    uint32_t p = regs[21] | regs[22] << 8;
    uint32_t dest = address;
    for (int64_t k = 0; k < length; ++k) {
        // Bytes must move one at a time, in this order. When the areas overlap, later steps read
        // bytes that earlier ones wrote, so a block move would give another result. The source
        // steps by one, the destination by register 15.
        vram[(dest & 0xFFFF) ^ 1] = vram[(p & 0xFFFF) ^ 1];
        cacheByte((dest & 0xFFFF) ^ 1, vram[(p & 0xFFFF) ^ 1]);
        p = (p + 1) & 0xFFFF;
        dest = (dest + regs[15]) & 0xFFFF;
    }
    address = static_cast<uint16_t>(dest);
    regs[21] = static_cast<uint8_t>(p);
    regs[22] = static_cast<uint8_t>(p >> 8);
    regs[19] = regs[20] = 0;
    code &= ~0x20;
    bool blank = inVBlank || !(regs[1] & 0x40);
    int rate = h40() ? (blank ? 102 : 9) : (blank ? 83 : 8);
    dmaBusyUntil = currentMaster + length * 3420 / rate;
}

uint16_t VDP::readStatus(int64_t master) {
    // Reading the status drops a half-written command, so the next control word is taken as a
    // first word.
    pending = false;
    uint16_t s = 0x3600;
    if (vintPending) s |= 0x80;
    if (spriteOverflow) s |= 0x40;
    if (spriteCollision) s |= 0x20;
    if (oddFrame) s |= 0x10;
    // With the display turned off the blanking bit reads as set on active lines too.
    if (inVBlank || !(regs[1] & 0x40)) s |= 0x08;
    int64_t d = master - lineStartMaster;
    if (d < 40 || d >= (h40() ? 2660 : 2640)) s |= 0x04;
    if (master < dmaBusyUntil) s |= 0x02;
    if (pal) s |= 0x01;
    // Overflow and collision are cleared once reported; the vertical interrupt flag is left alone.
    spriteOverflow = spriteCollision = false;
    return s;
}

uint16_t VDP::hvCounter(int64_t master) const {
    int64_t d = master - lineStartMaster;
    // The clamp covers a clock outside the current line, for which the division would leave the
    // counter's range.
    int64_t c = std::clamp<int64_t>(d, 0, 3419);
    int64_t h;
    if (h40())
        h = c * 420 / 6840 + (d > 2980 ? 45 : 0);
    else
        h = c / 20 + (d > 2959 ? 85 : 0);
    // The V counter steps near the start of the horizontal blank (H 0xA5 in 40-cell
    // mode, 0x85 in 32-cell mode), not at our line start: a horizontal interrupt handler
    // already reads the coming line's number.
    int v = line;
    if (d >= (h40() ? 2688 : 2660) && ++v == (pal ? 313 : 262)) v = 0;
    if (pal) {
        // A frame has more lines than a byte can count, so the counter jumps back to end at 0xFF
        // on the last line. For PAL in the shorter mode 258 is followed by 259 + 199, which reads
        // 0xCA; for NTSC 234 is followed by 0xE5.
        int limit = (regs[1] & 0x08) ? 266 : 258;
        if (v > limit) v += 199;
    } else if (v > 234) {
        v += 250;
    }
    v &= 0xFF;
    // This mode shows the top bit of the count in bit 0: 0x81 reads as 0x03.
    if (interlace2()) v = ((v & 0x7F) << 1) | ((v >> 7) & 1);
    return static_cast<uint16_t>((v << 8) + (h & 0xFF));
}

void VDP::beginLine(int l, int64_t master) {
    line = l;
    lineStartMaster = master;
    int height = visibleLines();
    if (l == 0) {
        inVBlank = false;
        oddFrame = (regs[12] & 0x02) ? !oddFrame : false;
        // Latched once per frame, so the number of picture rows per line stays the same even if
        // the mode changes halfway down.
        doubleFrame = interlace2();
    }
    if (l == height) inVBlank = true;
    if (l < height) renderLine(l);
}

void VDP::horizontalBlank() {
    // Whole-plane vertical scroll for the next line is fixed here; a VSRAM write after this point
    // waits another line. Column scroll reads VSRAM when the line is drawn instead.
    lineVScroll = {vsram[0], vsram[1]};
    // The counter steps for the next line here, 225 times a frame (before the first line
    // and after the last). Running out raises the interrupt and reloads it from register
    // 10 at once: an interval the handler writes is taken up by the reload after that.
    int next = line + 1 == (pal ? 313 : 262) ? 0 : line + 1;
    if (next <= visibleLines()) {
        // The counter fires on the step after it reaches zero, so a value of 2 in register 10
        // gives an interrupt every third line.
        if (hintCounter <= 0) {
            hintCounter = regs[10];
            hintArmed = true;
        } else {
            --hintCounter;
        }
    } else {
        hintCounter = regs[10];
    }
}

// ---- State

void VDP::save(StateWriter& w, bool memories) const {
    // The order of these writes is the record's format and must match readState() field for field.
    // VRAM comes first and the picture last, and both are left out together.
    if (memories) w.raw(vram.data(), vram.size());
    for (uint16_t c : cram) w.u16(c);
    for (uint16_t v : vsram) w.u16(v);
    w.array(std::span<const uint8_t>(regs));
    w.boolean(pending);
    w.u8(code);
    w.u16(address);
    w.boolean(fillPending);
    w.u16(readBuffer);
    w.boolean(vintPending);
    w.boolean(hintPending);
    w.boolean(spriteOverflow);
    w.boolean(spriteCollision);
    w.boolean(oddFrame);
    w.boolean(inVBlank);
    w.integer(dmaBusyUntil);
    w.integer(line);
    w.integer(lineStartMaster);
    w.integer(hintCounter);
    w.boolean(hintArmed);
    w.integer(screenWidth);
    w.integer(screenHeight);
    // The picture little-endian; in one block where that is the memory order, as each
    // value on its own is most of the cost of a save.
    if (!memories) return;
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(screen.data(), screen.size() * sizeof(uint32_t));
    } else {
        for (uint32_t p : screen) w.u32(p);
    }
}

void VDP::takeMemories(const RecordSpan* within) {
    if (vramRead) takeBlock(vram.data(), vramRead, vram.size(), within);
    if (screenRead) {
        if constexpr (std::endian::native == std::endian::little) {
            takeBlock(reinterpret_cast<uint8_t*>(screen.data()), screenRead, screen.size() * sizeof(uint32_t), within);
        } else {
            // The record is little-endian, so on another byte order each pixel is rebuilt by hand,
            // and the whole picture is taken whatever `within` says.
            for (size_t i = 0; i < screen.size(); ++i) {
                const uint8_t* p = screenRead + 4 * i;
                screen[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            }
        }
    }
    // These point into the caller's record, which may not outlive the call. Clearing them also
    // makes a second call do nothing.
    vramRead = screenRead = nullptr;
}

bool VDP::readState(StateReader& r, bool memories) {
    // VRAM and the picture noted where they lie, copied by takeMemories: a refused state
    // then leaves them as they were.
    vramRead = screenRead = nullptr;
    const uint8_t* v = memories ? r.view(int64_t(vram.size())) : nullptr;
    std::array<uint16_t, 64> c{};
    // Masked as store() does, so a record cannot bring in bits that a port write would have
    // dropped.
    for (auto& x : c) x = r.u16() & 0x0EEE;
    std::array<uint16_t, 40> s{};
    for (auto& x : s) x = r.u16() & 0x07FF;
    auto rg = r.array<uint8_t>();
    // Checked before the copy below, which would otherwise run past the 32 registers.
    if (rg.size() != 32) r.fail();
    bool pen = r.boolean();
    uint8_t cd = r.u8() & 0x3F;
    uint16_t ad = r.u16();
    bool fill = r.boolean();
    uint16_t rb = r.u16();
    bool flags[6];
    for (bool& f : flags) f = r.boolean();
    int64_t busy = r.integer();
    int64_t ln = r.integer();
    int64_t lsm = r.integer();
    int64_t hc = r.integer();
    bool armed = r.boolean();
    int64_t sw = r.integer();
    int64_t sh = r.integer();
    const uint8_t* pic = memories ? r.view(int64_t(screen.size() * sizeof(uint32_t))) : nullptr;
    // Everything so far went into locals; the fields are set only after this test and the range
    // test have passed.
    if (r.failed()) return false;
    // Clock fields far outside any frame would make the line scheduler misbehave.
    constexpr int64_t limit = int64_t{1} << 60;
    if (ln < 0 || ln > 312 || hc < -1 || hc > 255 || (sw != 256 && sw != 320) || sh < 0 || sh > 480 ||
        busy < -limit || busy > limit || lsm < 0 || lsm > limit) {
        r.fail();
        return false;
    }
    vramRead = v;
    screenRead = pic;
    cram = c;
    vsram = s;
    // The latched scroll is not in the record, so it is taken from the loaded VSRAM.
    lineVScroll = {vsram[0], vsram[1]};
    std::copy(rg.begin(), rg.end(), regs.begin());
    for (int i = 24; i < 32; ++i) regs[i] = 0;
    pending = pen;
    code = cd;
    address = ad;
    fillPending = fill;
    readBuffer = rb;
    vintPending = flags[0];
    hintPending = flags[1];
    spriteOverflow = flags[2];
    spriteCollision = flags[3];
    oddFrame = flags[4];
    inVBlank = flags[5];
    dmaBusyUntil = busy;
    line = static_cast<int>(ln);
    lineStartMaster = lsm;
    hintCounter = static_cast<int>(hc);
    hintArmed = armed;
    satCacheHeld = false;  // not in the state: read from VRAM again
    screenWidth = static_cast<int>(sw);
    screenHeight = static_cast<int>(sh);
    // The palette is derived from CRAM and not saved.
    for (int i = 0; i < 64; ++i) updateColour(i);
    return true;
}

// ---- Renderer

void VDP::updateColour(int index) {
    uint16_t c = cram[index & 63];
    // Each channel has three bits, with red lowest, then green, then blue.
    int r = (c >> 1) & 7, g = (c >> 5) & 7, b = (c >> 9) & 7;
    // Fixed-point scaling to 8 bits. Shadow runs from 0 to 127, normal from 0 to 255 and highlight
    // from 127 to 255, so full shadow meets the darkest highlight.
    auto shadow = [](int n) { return (n * 1193910) >> 16; };
    auto normal = [](int n) { return (n * 2387820) >> 16; };
    auto high = [](int n) { return ((n * 255 + 1785) * 4682) >> 16; };
    auto pack = [](int R, int G, int B) { return 0xFF000000u | uint32_t(R) << 16 | uint32_t(G) << 8 | uint32_t(B); };
    // The palette is three banks of 64: shadow from 0, normal from 64 and highlight from 128.
    // compose() picks the brightness by adding the bank's offset.
    palette[index] = pack(shadow(r), shadow(g), shadow(b));
    palette[64 + index] = pack(normal(r), normal(g), normal(b));
    palette[128 + index] = pack(high(r), high(g), high(b));
}

std::pair<int, int> VDP::planeSize() const {
    static constexpr int widths[4] = {32, 64, 32, 128};
    int w = widths[regs[16] & 3];
    int vs = (regs[16] >> 4) & 3;
    int h = vs == 1 ? 64 : vs == 3 ? 128 : 32;
    // A plane holds at most 4096 cells, so a width of 128 cuts the height to 32. Both sizes stay
    // powers of two, which the masks in renderPlane() rely on.
    h = std::min(h, 4096 / w);
    return {w, h};
}

void VDP::renderLine(int y) {
    bool mode2 = interlace2();
    if (doubleFrame && mode2) {
        // A double-height frame draws both fields of each line, one above the other. Field -1
        // stands for ordinary cells of eight lines.
        drawLine(y, 0, 2 * y);
        drawLine(y, 1, 2 * y + 1);
    } else if (doubleFrame) {
        drawLine(y, -1, 2 * y);
        // The mode was turned off during the frame: the row is doubled to keep the picture's
        // layout.
        std::memcpy(&screen[(2 * y + 1) * 320], &screen[2 * y * 320], 320 * sizeof(uint32_t));
    } else if (mode2) {
        // The mode was turned on during the frame: rows are still single, so only the current
        // field is drawn.
        drawLine(y, oddFrame ? 1 : 0, y);
    } else {
        drawLine(y, -1, y);
    }
}

void VDP::drawLine(int y, int field, int into) {
    int width = h40() ? 320 : 256;
    screenWidth = width;
    uint32_t* row = &screen[static_cast<size_t>(into) * 320];
    if (!(regs[1] & 0x40)) {
        uint32_t c = palette[regs[7] & 0x3F];
        std::fill(row, row + width, c);
        lineBackdrop.fill(true);
        if (afterLine) afterLine(y, row, width, lineBackdrop.data());
        return;
    }
    renderPlane(false, y, field, width, lineB.data());
    renderPlane(true, y, field, width, lineA.data());
    // Must follow plane A, whose pixels in lineA the window overwrites.
    renderWindow(y, field, width);
    renderSprites(y, field, width);
    if (int level = shadowLogLevel()) [[unlikely]] {
        if ((regs[12] & 0x08) && !loggedShadowHighlight) {
            loggedShadowHighlight = true;
            std::fprintf(stderr, "MD: shadow/highlight mode in use (line %d)\n", y);
        }
        if (level == 2 && y == 0) {
            if (shadowTally + highlightTally >= 1 && tallyLines < 40) {
                std::fprintf(stderr, "MD: frame %lld: %lld shadow, %lld highlight pixels\n", (long long)tallyFrame,
                             (long long)shadowTally, (long long)highlightTally);
                ++tallyLines;
            }
            shadowTally = highlightTally = 0;
            ++tallyFrame;
        }
    }
    compose(row, width);
    if (afterLine) afterLine(y, row, width, lineBackdrop.data());
}

void VDP::renderPlane(bool planeA, int y, int field, int width, uint8_t* out) {
    uint32_t base = planeA ? (regs[2] & 0x38) << 10 : regs[4] << 13;
    auto [w, h] = planeSize();
    int T = field >= 0 ? 16 : 8;
    int Y = field >= 0 ? 2 * y + field : y;
    int vmask = field >= 0 ? 0x7FF : 0x3FF;
    uint32_t e = regs[13] << 10;
    switch (regs[11] & 3) {
    case 3: e += 4 * y; break;
    case 2: e += (4 * y) & ~31; break;
    default: break;
    }
    if (!planeA) e += 2;
    int hs = ((vram[e & 0xFFFF] & 3) << 8) | vram[(e + 1) & 0xFFFF];
    bool perColumn = regs[11] & 4;
    int pxMask = w * 8 - 1;
    int pyMask = h * T - 1;
    // The line's row of cells and the pixel row within them, once per line unless the
    // vertical scroll changes every 16 pixels.
    // Local copies: stores through out may alias members, which would reload them.
    const uint8_t* cells = vram.data();
    const int tShift = field >= 0 ? 4 : 3;
    const int column = planeA ? 0 : 1;
    int py = ((lineVScroll[column] & vmask) + Y) & pyMask;
    uint32_t rowBase = base + static_cast<uint32_t>((py >> tShift) * w * 2);
    int cellRow = py & (T - 1);
    int x = 0;
    while (x < width) {
        if (perColumn) {
            // Each 16-pixel column of the screen has its own pair of entries, A then B: x = 32
            // uses entries 4 and 5. The columns stay fixed to the screen, whatever the horizontal
            // scroll.
            py = ((vsram[2 * (x >> 4) + column] & vmask) + Y) & pyMask;
            rowBase = base + static_cast<uint32_t>((py >> tShift) * w * 2);
            cellRow = py & (T - 1);
        }
        // A larger scroll value moves the plane right, hence the subtraction; the mask wraps
        // negative results round the plane.
        int px = (x - hs) & pxMask;
        uint32_t ea = (rowBase + (px >> 3) * 2) & 0xFFFE;
        uint16_t entry = static_cast<uint16_t>(cells[ea] << 8 | cells[ea + 1]);
        int r = cellRow;
        if (entry & 0x1000) r = T - 1 - r;
        uint32_t pat = ((entry & 0x7FF) * T + r) * 4;
        // A line byte has the colour in bits 0 to 3, the palette in 4 and 5, priority in 6 and
        // opaque in 7. Entry 0xE000 gives 0x70: priority and palette 3.
        uint8_t attr = static_cast<uint8_t>(((entry >> 15) << 6) | (((entry >> 13) & 3) << 4));
        // The cell's row of eight pixels, flipped as the entry says, two per table look-up.
        bool hflip = entry & 0x0800;
        const uint8_t* bytes = &cells[pat & 0xFFFF];
        const auto& pairs = pixelPairs.pair[hflip];
        uint8_t pixels[8];
        for (int b = 0; b < 4; ++b) std::memcpy(&pixels[2 * b], pairs[bytes[hflip ? 3 - b : b]], 2);
        uint64_t row8;
        std::memcpy(&row8, pixels, 8);
        // Transparent pixels get the priority bit too; compose() needs it there for shadow, and
        // tells them apart by bit 7.
        row8 |= attr * 0x0101010101010101ull;
        // The run ends at the cell's end, the line's end or a 16-pixel column edge.
        int run = 8 - (px & 7);
        if (perColumn) run = std::min(run, 16 - (x & 15));
        run = std::min(run, width - x);
        if (run == 8) {
            std::memcpy(&out[x], &row8, 8);
        } else {
            std::memcpy(pixels, &row8, 8);
            // A cell cut by the scroll starts partway in: with a scroll of 3 the first run shows
            // pixels 5 to 7, and the next cell starts at x = 3.
            int c0 = px & 7;
            for (int i = 0; i < run; ++i) out[x + i] = pixels[c0 + i];
        }
        x += run;
    }
}

void VDP::renderWindow(int y, int field, int width) {
    int v = (regs[18] & 0x1F) * 8;
    int from = 0, to = 0;
    // The vertical split comes first: a line on its side is all window. Only the other lines look
    // at the horizontal split. Bit 7 selects below or right instead of above or left.
    if ((!(regs[18] & 0x80) && y < v) || ((regs[18] & 0x80) && y >= v)) {
        from = 0;
        to = width;
    } else {
        int b = (regs[17] & 0x1F) * 16;
        if (regs[17] & 0x80) {
            from = b;
            // A split beyond the right edge gives an empty range, which the test below drops.
            to = b >= width ? b : width;
        } else {
            from = 0;
            to = std::min(width, b);
        }
    }
    if (from >= to) return;
    bool wide = h40();
    uint32_t base = wide ? (regs[3] & 0x3C) << 10 : (regs[3] & 0x3E) << 10;
    int rowWidth = wide ? 64 : 32;
    int T = field >= 0 ? 16 : 8;
    int Y = field >= 0 ? 2 * y + field : y;
    for (int x = from; x < to; ++x) {
        // The window does not scroll, so its cells follow directly from the screen position, in
        // rows of 64 or 32 entries.
        uint32_t ea = (base + ((Y / T) * rowWidth + x / 8) * 2) & 0xFFFE;
        uint16_t entry = static_cast<uint16_t>(vram[ea] << 8 | vram[ea + 1]);
        int r = Y % T;
        if (entry & 0x1000) r = T - 1 - r;
        int c = x & 7;
        if (entry & 0x0800) c = 7 - c;
        uint8_t b = vram[(((entry & 0x7FF) * T + r) * 4 + (c >> 1)) & 0xFFFF];
        int colour = (c & 1) ? (b & 15) : (b >> 4);
        // Transparent window pixels replace plane A's as well, so plane A never shows through the
        // window.
        lineA[x] = static_cast<uint8_t>(((entry >> 15) << 6) | (((entry >> 13) & 3) << 4) | colour | (colour ? 0x80 : 0));
    }
}

void VDP::renderSprites(int y, int field, int width) {
    std::fill(lineS.begin(), lineS.begin() + width, 0);
    bool wide = h40();
    uint32_t base = wide ? (regs[5] & 0x7E) << 9 : regs[5] << 9;
    int maxEntries = wide ? 80 : 64;
    int perLine = wide ? 20 : 16;
    int T = field >= 0 ? 16 : 8;
    // Sprite positions are offset so that they can start off screen: a vertical position of 128,
    // or 256 in interlace mode 2, is the top line.
    int L = field >= 0 ? 2 * y + field + 256 : y + 128;
    int index = 0, visited = 0, count = 0, budget = 0;
    bool sawNonZero = false, masked = false;
    for (;;) {
        uint32_t a = (base + 8 * index) & 0xFFF8;
        const uint8_t* s = &vram[a];
        // Position, size and link may come from the held copy of the old table, while pattern and
        // horizontal position below are read from current VRAM.
        const uint8_t* head = satCacheHeld ? &satCache[4 * index] : s;
        // Nine bits of position outside interlace mode 2.
        int yp = (((head[0] & 3) << 8) | head[1]) & (field >= 0 ? 0x3FF : 0x1FF);
        int hCells = (head[2] & 3) + 1;
        int wCells = ((head[2] >> 2) & 3) + 1;
        int link = head[3] & 0x7F;
        if (yp <= L && L < yp + hCells * T) {
            if (++count > perLine) {
                spriteOverflow = true;
                return;
            }
            uint16_t entry = static_cast<uint16_t>(s[4] << 8 | s[5]);
            int xp = ((s[6] & 1) << 8) | s[7];
            // A sprite at horizontal position 0 hides itself and those after it, but only once a
            // sprite with another position has been met on this line. Hidden sprites still use up
            // the line's pixel budget.
            if (xp == 0 && sawNonZero) masked = true;
            if (xp != 0) sawNonZero = true;
            int r = L - yp;
            if (entry & 0x1000) r = hCells * T - 1 - r;
            bool hflip = entry & 0x0800;
            uint8_t attr = static_cast<uint8_t>(0x80 | ((entry >> 15) << 6) | (((entry >> 13) & 3) << 4));
            for (int k = 0; k < wCells; ++k) {
                if (!masked) {
                    int col = hflip ? wCells - 1 - k : k;
                    // Cells run down each column before the next begins: with four cells per
                    // column, column 2 and row 10 of 8-line cells use pattern 2 * 4 + 1 = 9.
                    uint32_t n = (entry & 0x7FF) + col * hCells + r / T;
                    uint32_t pat = (n * T + r % T) * 4;
                    for (int i = 0; i < 8; ++i) {
                        int x = xp - 128 + 8 * k + i;
                        if (x < 0 || x >= width) continue;
                        int c = hflip ? 7 - i : i;
                        uint8_t b = vram[(pat + (c >> 1)) & 0xFFFF];
                        int colour = (c & 1) ? (b & 15) : (b >> 4);
                        if (!colour) continue;
                        // The sprite earlier in the list keeps the pixel; a later opaque one only
                        // sets the collision flag.
                        if (lineS[x] & 0x80) {
                            spriteCollision = true;
                            continue;
                        }
                        lineS[x] = static_cast<uint8_t>(attr | colour);
                    }
                }
                // Cells beyond the screen edges are counted too, so sprites placed off screen can
                // crowd out later ones.
                budget += 8;
                if (budget >= width) {
                    spriteOverflow = true;
                    return;
                }
            }
        }
        ++visited;
        // The visit count ends a list whose links form a loop.
        if (link == 0 || link >= maxEntries || visited >= maxEntries) return;
        index = link;
    }
}

void VDP::compose(uint32_t* row, int width) {
    bool sh = regs[12] & 0x08;
    int backdrop = regs[7] & 0x3F;
    if (!sh) {
        // Without shadow/highlight every winner shows its normal colour.
        // Eight pixels at a time: per-byte masks of the opaque (0x80) and in-front
        // (0xC0) pixels of each layer pick the winner, lowest precedence first.
        const uint32_t* normal = &palette[64];
        constexpr uint64_t ones = 0x0101010101010101ull;
        // Moves each byte's bit 7 down to bit 0 and multiplies by 0xFF, which makes a full mask
        // per pixel without a carry between bytes.
        auto opaque = [](uint64_t v) { return ((v >> 7) & ones) * 0xFF; };
        auto inFront = [](uint64_t v) { return (((v & (v << 1)) >> 7) & ones) * 0xFF; };
        auto over = [](uint64_t mask, uint64_t v, uint64_t below) { return (v & mask) | (below & ~mask); };
        const uint64_t backdrops = static_cast<uint64_t>(backdrop) * ones;
        static_assert(sizeof(bool) == 1, "the backdrop flags are written eight at a time");
        for (int x = 0; x < width; x += 8) {
            uint64_t S, A, B;
            std::memcpy(&S, &lineS[x], 8);
            std::memcpy(&A, &lineA[x], 8);
            std::memcpy(&B, &lineB[x], 8);
            // Later layers overwrite earlier ones: backdrop, then B, A and sprites, then the
            // in-front pixels of B, A and sprites in the same order.
            uint64_t w = over(opaque(B), B, backdrops);
            w = over(opaque(A), A, w);
            w = over(opaque(S), S, w);
            w = over(inFront(B), B, w);
            w = over(inFront(A), A, w);
            w = over(inFront(S), S, w);
            uint64_t shows = (~(S | A | B) >> 7) & ones;
            std::memcpy(&lineBackdrop[x], &shows, 8);
            uint8_t winners8[8];
            std::memcpy(winners8, &w, 8);
            // The priority and opaque bits are stripped, leaving the index into the normal bank.
            for (int i = 0; i < 8; ++i) row[x + i] = normal[winners8[i] & 0x3F];
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        uint8_t A = lineA[x], B = lineB[x], S = lineS[x];
        // A priority bit on either plane lifts the pixel out of shadow, even where that plane is
        // transparent.
        bool n = !sh || (A & 0x40) || (B & 0x40);
        bool bd = false;
        uint32_t out;
        auto beneath = [&](int& index) {
            // Above 0xBF means that both the opaque and the priority bits are set, so in-front
            // planes are tried before the others.
            if (A > 0xBF) index = A & 0x3F;
            else if (B > 0xBF) index = B & 0x3F;
            else if (A & 0x80) index = A & 0x3F;
            else if (B & 0x80) index = B & 0x3F;
            else {
                index = backdrop;
                bd = true;
            }
        };
        if (S > 0xBF || (S & 0x80 && !(A > 0xBF) && !(B > 0xBF))) {
            int si = S & 0x3F;
            if (!sh) {
                // The sprite wins if it is in front, or if it is opaque and neither plane has an
                // in-front pixel here.
                out = palette[64 + si];
            } else if ((si & 0x3E) != 0x3E) {
                // An ordinary sprite pixel has normal brightness if the planes do, if its own
                // priority is set, or if its colour is 14.
                bool n2 = n || (S & 0x40) || (S & 0x0F) == 14;
                out = palette[(n2 ? 64 : 0) + si];
                if (!n2) ++shadowTally;
            } else {
                int i;
                beneath(i);
                // Colours 14 and 15 of palette 3 are not drawn but change what lies beneath. 0x3E
                // raises it one step, from shadow to normal or normal to highlight, and 0x3F puts
                // it in shadow.
                out = si == 0x3E ? palette[(n ? 128 : 64) + i] : palette[i];
                if (si == 0x3E && n) ++highlightTally;
                if (si == 0x3F) ++shadowTally;
            }
        } else {
            int i;
            beneath(i);
            out = palette[(n ? 64 : 0) + i];
            if (!n) ++shadowTally;
        }
        // Stays true under such a sprite when only the backdrop lies beneath, as the sprite adds
        // no colour of its own.
        lineBackdrop[x] = bd;
        row[x] = out;
    }
}

}  // namespace vantile::md
