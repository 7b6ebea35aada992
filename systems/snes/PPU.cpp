// The SNES picture processors: power-on, VRAM/OAM/CGRAM access windows, the registers,
// sprite evaluation, the background and segment renderers with their layer depths, and
// the saved state. One file because the renderers read the register state the writes
// keep, line by line, with nothing between them.
#include "systems/snes/PPU.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "emukit/FillCopies.hpp"
#include "systems/snes/SNESMachine.hpp"

namespace vantile::snes {

namespace {

// Bits per pixel by mode and background. Zero means the layer does not exist, and zeros stand only
// at the end of a row, which lets renderSegment use a plain layer count as its loop bound.
constexpr int bppTable[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                                {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}};
// Each row is small width, small height, large width, large height. Code 6 therefore has 16x32
// small and 32x64 large sprites.
constexpr int spriteSizes[8][4] = {{8, 8, 16, 16},   {8, 8, 32, 32},   {8, 8, 64, 64},   {16, 16, 32, 32},
                                   {16, 16, 64, 64}, {32, 32, 64, 64}, {16, 32, 32, 64}, {16, 32, 32, 32}};

// Keeps the low `bits` bits and extends their sign: for 0x1FFF and 13 bits, the XOR with 0x1000
// gives 0x0FFF, and subtracting 0x1000 gives -1.
inline int64_t sext(int64_t v, int bits) {
    int64_t m = int64_t{1} << (bits - 1);
    v &= (int64_t{1} << bits) - 1;
    return (v ^ m) - m;
}

// Works on the three 5-bit channels separately so that no carry crosses into the next one.
// Subtraction stops at 0 before halving.
inline uint16_t colorMath(uint16_t a, uint16_t b, bool subtract, bool halve) {
    int out = 0;
    for (int shift = 0; shift < 15; shift += 5) {
        int x = (a >> shift) & 31, y = (b >> shift) & 31, s;
        if (subtract) {
            s = std::max(x - y, 0);
            if (halve) s >>= 1;
        } else {
            s = x + y;
            // Halving replaces the clamp: 31 + 31 = 62 becomes 31, while an unhalved 20 + 20 = 40
            // is cut to 31.
            s = halve ? s >> 1 : std::min(s, 31);
        }
        out |= s << shift;
    }
    return static_cast<uint16_t>(out);
}

// One bit plane's byte spread over eight pixel bytes, leftmost pixel first: the bit
// of each pixel lands in bit 0 of its byte. [1] holds the mirrored tile's order.
struct PlaneSpread {
    // For the byte 0x80, order [0] sets only pixel byte 0 and order [1] only pixel byte 7.
    uint64_t bytes[2][256];
    PlaneSpread() {
        for (int v = 0; v < 256; ++v) {
            uint8_t normal[8], flipped[8];
            for (int c = 0; c < 8; ++c) {
                normal[c] = static_cast<uint8_t>((v >> (7 - c)) & 1);
                flipped[c] = static_cast<uint8_t>((v >> c) & 1);
            }
            // Copying bytes keeps pixel 0 at the lowest address on any host. Shifts of up to 7 in
            // renderBackground stay inside each byte, because only bit 0 is ever set here.
            std::memcpy(&bytes[0][v], normal, 8);
            std::memcpy(&bytes[1][v], flipped, 8);
        }
    }
};
const PlaneSpread planeSpread;

}  // namespace

// One table shared by every PPU, built on the first call and only read afterwards. It has 16
// brightness rows of 32,768 colours, and renderSegment picks the row once per segment.
const std::vector<uint32_t>& PPU::colorTable() {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(16 * 32768);
        for (int b = 0; b < 16; ++b) {
            for (int c = 0; c < 32768; ++c) {
                // Brightness 0 is fully black; the formula below would leave one sixteenth of the
                // light.
                if (b == 0) {
                    t[c] = 0xFF000000;
                    continue;
                }
                auto channel = [&](int v) {
                    // Repeats the top bits at the bottom so that 31 becomes 255 and 16 becomes
                    // 132. Brightness 7 then scales 255 to 255 * 8 / 16 = 127.
                    int e = (v * 8) | (v / 4);
                    return static_cast<uint32_t>(e * (b + 1) / 16);
                };
                // The console keeps red in the low five bits, the picture in bits 16-23: 0x001F at
                // full brightness becomes 0xFFFF0000.
                t[b * 32768 + c] =
                    0xFF000000 | channel(c & 31) << 16 | channel((c >> 5) & 31) << 8 | channel((c >> 10) & 31);
            }
        }
        return t;
    }();
    return table;
}

namespace {

// Flags as the serialiser writes a boolean array (a count, then a byte each), through a
// buffer: value by value, and the vectors of flags a read makes, were much of a load's
// cost under the sanitizers. The line flags are the longest.
constexpr size_t mostFlags = 240;

// The local buffer holds mostFlags bytes and the loop does not test for its end, so a longer flag
// container needs a larger mostFlags first.
template <class Flags>
void writeFlags(StateWriter& w, const Flags& flags) {
    std::array<uint8_t, mostFlags> bytes{};
    size_t n = 0;
    for (bool f : flags) bytes[n++] = f ? 1 : 0;
    w.u32(static_cast<uint32_t>(n));
    w.raw(bytes.data(), n);
}

// `count` flags, any byte but 0 set; another count fails the read.
bool readFlags(StateReader& r, size_t count, std::array<uint8_t, mostFlags>& into) {
    // The count is checked before the bytes are taken, so a mismatch leaves `into` as it was.
    // `count` must not exceed mostFlags.
    if (r.u32() != count) {
        r.fail();
        return false;
    }
    r.raw(into.data(), static_cast<int64_t>(count));
    return r.ok();
}

// A whole picture black, on every power on.
void fillBlack(Pixels& picture) { fillByCopies(picture.data(), picture.size(), uint32_t(0xFF000000)); }

// Storage given back by pictures gone, all of one size, taken again by the next ones.
struct SparePixels {
    // Guards both the pool and its size, since machines may be created and destroyed on different
    // threads.
    std::mutex lock;
    // Pixels in each stored buffer. It has meaning only while storage is not empty.
    size_t count = 0;
    std::vector<std::unique_ptr<uint32_t[]>> storage;
};

// Never destroyed: pictures of machines held in statics go after it at exit.
SparePixels& spare() {
    static SparePixels* s = new SparePixels;
    return *s;
}

}  // namespace

// Takes a pooled buffer of exactly this size if there is one. The contents are leftovers or
// uninitialised either way, so the owner has to fill the picture before showing it, as the PPU
// constructor does.
Pixels::Pixels(size_t count) : count_(count) {
    SparePixels& s = spare();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.count == count && !s.storage.empty()) {
            pixels_ = std::move(s.storage.back());
            s.storage.pop_back();
            return;
        }
    }
    // Reached after the lock is released, so an allocation does not hold up other threads.
    pixels_ = std::make_unique_for_overwrite<uint32_t[]>(count);
}

Pixels::~Pixels() {
    // An object without storage has nothing to give back.
    if (!pixels_) return;
    SparePixels& s = spare();
    std::lock_guard<std::mutex> hold(s.lock);
    // The first buffer into an empty pool decides which size it keeps. Other sizes, and a fifth
    // buffer, are freed by the unique_ptr as usual. Four pictures of 512 x 478 pixels hold about
    // 3.9 MB.
    if (s.storage.empty()) s.count = count_;
    if (s.count == count_ && s.storage.size() < 4) s.storage.push_back(std::move(pixels_));
}

// VRAM is 32,768 words, or 64 KiB. Both pictures have 478 rows of 512 pixels: 239 overscan lines,
// doubled for interlace, with two pixels per dot.
PPU::PPU(bool pal) : vram(32768, 0), framebuffer(512 * 478), work(512 * 478), lineIsHires(240, false), pal(pal) {
    fillBlack(framebuffer);
    fillBlack(work);
    (void)colorTable();
}

// Resets memories and registers in place; the region and the machine pointer survive. A register
// added to the class needs a line here as well as in saveState and loadState.
void PPU::power() {
    std::memset(vram.data(), 0, vram.size() * sizeof vram[0]);  // not a loop under the sanitizers
    cgram.fill(0);
    oam.fill(0);
    fillBlack(framebuffer);
    fillBlack(work);
    bool keepPal = pal;
    SNESMachine* keepMachine = machine;
    // Every register back to its creation value.
    forcedBlank = true;
    brightness = objBase = objNameSelect = objSize = oamBaseAddress = oamAddress = 0;
    oamPriority = false;
    oamLatch = 0;
    firstSprite = bgMode = 0;
    bg3Priority = false;
    tileSize16.fill(false);
    mosaicEnable.fill(false);
    // The size is stored as the register nibble plus one, so 1 means no mosaic and the value can
    // serve as a divisor.
    mosaicSize = 1;
    mosaicCounter = 0;
    screenBase.fill(0);
    screenSize.fill(0);
    charBase.fill(0);
    hofs.fill(0);
    vofs.fill(0);
    bgofsLatch1 = bgofsLatch2 = m7Latch = 0;
    m7hofs = m7vofs = 0;
    vramIncrementHigh = false;
    vramMapping = 0;
    // The step that register 0x15 selects with code 0.
    vramIncrement = 1;
    vramAddress = 0;
    vramLatch = 0;
    m7Repeat = 0;
    m7HFlip = m7VFlip = false;
    m7a = m7b = m7c = m7d = m7x = m7y = 0;
    cgramAddress = 0;
    cgramHigh = false;
    cgramLatch = 0;
    lastCGRAMIndex = 0;
    windowSelect.fill(0);
    windowLogic.fill(0);
    window1Left = window1Right = window2Left = window2Right = 0;
    mainEnable = subEnable = mainWindow = subWindow = cgwsel = cgadsub = 0;
    fixedColor = 0;
    interlace = objInterlace = overscan = pseudoHires = extbg = false;
    ppu1MDR = ppu2MDR = 0;
    latchedH = latchedV = 0;
    counterLatched = hLatchHigh = vLatchHigh = rangeOver = timeOver = false;
    frameWidth = 256;
    frameHeight = 224;
    lineIsHires.assign(240, false);
    frameOverscan = frameInterlace = field = false;
    currentLine = 0;
    // 256 says that no dots are owed, so catchUp and lineStarted draw nothing until a visible line
    // begins.
    renderedX = 256;
    lineVisible = false;
    pal = keepPal;
    machine = keepMachine;
}

// VRAM can be reached in forced blank or from the first line after the picture. This uses the live
// overscan bit, not the one sampled at the start of the frame.
bool PPU::vramOpen() const { return forcedBlank || machine->vcounter >= (overscan ? 240 : 225); }

bool PPU::cgramBusy() const {
    int64_t v = machine->vcounter, h = machine->hcounter;
    return !forcedBlank && v >= 1 && v < (overscan ? 240 : 225) && h >= 88 && h < 1096;
}

// Rotates the low 8, 9 or 10 address bits so that the tile row moves to the bottom. With mapping
// 1, 0x0021 becomes 1 << 3 | 1 = 0x0009. The result may exceed 0x7FFF, so callers mask it.
int64_t PPU::vramWordAddress() const {
    const int64_t a = vramAddress;
    switch (vramMapping) {
    case 1: return (a & 0xFF00) | (a & 0x1F) << 3 | ((a >> 5) & 7);
    case 2: return (a & 0xFE00) | (a & 0x3F) << 3 | ((a >> 6) & 7);
    case 3: return (a & 0xFC00) | (a & 0x7F) << 3 | ((a >> 7) & 7);
    default: return a;
    }
}

// Outside blanking a read yields 0, and that value ends up in vramLatch too.
uint16_t PPU::readVRAM() const { return vramOpen() ? vram[vramWordAddress() & 0x7FFF] : 0; }

// Draws the dots the beam has already passed with the registers as they are now. Both register
// entry points call this first; otherwise a write in mid-line would also change dots to its left.
void PPU::catchUp() {
    if (renderedX >= 256) return;
    // Four clocks make a dot, after a fixed lead of 55: hcounter 455 gives dot 100. Before the
    // lead the target is negative and nothing is drawn.
    int64_t target = (machine->hcounter - 55) >> 2;
    if (renderedX < target) {
        // Beyond the right edge the target keeps growing, so it is cut to the 256 dots of a line.
        int64_t end = std::min<int64_t>(target, 256);
        renderSegment(static_cast<int>(renderedX), static_cast<int>(end));
        renderedX = end;
    }
}

void PPU::latchCounters() {
    const int64_t raw = machine->hcounter;
    int64_t h = raw;
    // On such a line all dots are equally long. On others, clock 1297 becomes 1295 and still gives
    // dot 323, where an uncorrected shift would give 324.
    if (machine->lineLength != 1360) {
        if (raw > 1292) h -= 2;  // the two long dots of a normal line
        if (raw > 1310) h -= 2;
    }
    latchedH = h >> 2;
    latchedV = machine->vcounter;
    counterLatched = true;
}

// Returns the access address to the programmed base. With priority rotation on, the base also
// names the first sprite: four bytes each, so base 0x40 starts at sprite 16.
void PPU::oamReload() {
    oamAddress = oamBaseAddress;
    firstSprite = oamPriority ? (oamBaseAddress >> 2) & 127 : 0;
}

// Two open-bus bytes, ppu1MDR and ppu2MDR, remember what each chip last returned and fill the
// undriven bits of later reads. Registers not handled here return the CPU's own bus value.
uint8_t PPU::readRegister(int reg, uint8_t cpuMDR) {
    catchUp();
    reg &= 0xFF;
    switch (reg) {
    case 0x04: case 0x05: case 0x06: case 0x08: case 0x09: case 0x0A: case 0x14: case 0x15: case 0x16:
    case 0x18: case 0x19: case 0x1A: case 0x24: case 0x25: case 0x26: case 0x28: case 0x29: case 0x2A:
        return ppu1MDR;
    case 0x34: case 0x35: case 0x36: {
        // Signed 16 by 8 bit product, using the most recently written byte of m7b. With m7a =
        // 0x0100 and m7b = 0x0200 it is 0x000200, so the three registers read 0x00, 0x02, 0x00.
        int64_t product = static_cast<int16_t>(m7a) * static_cast<int64_t>(static_cast<int8_t>(m7b >> 8));
        ppu1MDR = static_cast<uint8_t>(product >> (8 * (reg - 0x34)));
        return ppu1MDR;
    }
    case 0x37:
        // The read is made for its side effect. It latches the beam position only while bit 7 of
        // wrio is high.
        if (machine->wrio & 0x80) latchCounters();
        return cpuMDR;
    case 0x38: {
        // The 32 bytes of the high table repeat through the upper half of the address range: 0x221
        // reads byte 513.
        uint8_t v = oamAddress < 0x200 ? oam[oamAddress] : oam[512 + (oamAddress & 31)];
        ppu1MDR = v;
        oamAddress = (oamAddress + 1) & 0x3FF;
        firstSprite = oamPriority ? (oamAddress >> 2) & 127 : 0;
        return v;
    }
    case 0x39: {
        // Returns the prefetched word, not the one now addressed. The refill below happens before
        // the address advances, so after setting address 100 the first two reads both give word
        // 100 and the third gives 101. Games skip the first for that reason.
        uint8_t v = static_cast<uint8_t>(vramLatch);
        ppu1MDR = v;
        if (!vramIncrementHigh) {
            vramLatch = readVRAM();
            vramAddress = (vramAddress + vramIncrement) & 0xFFFF;
        }
        return v;
    }
    case 0x3A: {
        uint8_t v = static_cast<uint8_t>(vramLatch >> 8);
        ppu1MDR = v;
        // Refill and advance belong to one half only, chosen by register 0x15, so a low and high
        // pair moves by a single step.
        if (vramIncrementHigh) {
            vramLatch = readVRAM();
            vramAddress = (vramAddress + vramIncrement) & 0xFFFF;
        }
        return v;
    }
    case 0x3B: {
        // During drawing the addressed entry is replaced by the one the renderer used last, which
        // catchUp has just brought up to date.
        uint16_t colour = cgram[cgramBusy() ? lastCGRAMIndex : cgramAddress];
        uint8_t v;
        if (!cgramHigh) {
            v = static_cast<uint8_t>(colour);
        } else {
            // A colour has 15 bits, so the top bit comes from the open bus. The address moves on
            // only after this second half.
            v = static_cast<uint8_t>((ppu2MDR & 0x80) | ((colour >> 8) & 0x7F));
            cgramAddress = (cgramAddress + 1) & 0xFF;
        }
        cgramHigh = !cgramHigh;
        ppu2MDR = v;
        return v;
    }
    case 0x3C: {
        // A 9-bit counter is read in two halves. For 0x140 the first read gives 0x40 and the
        // second 0x41: bit 8 in bit 0, the rest left over from the first read.
        uint8_t v = hLatchHigh ? static_cast<uint8_t>((ppu2MDR & 0xFE) | ((latchedH >> 8) & 1))
                               : static_cast<uint8_t>(latchedH);
        ppu2MDR = v;
        hLatchHigh = !hLatchHigh;
        return v;
    }
    case 0x3D: {
        uint8_t v = vLatchHigh ? static_cast<uint8_t>((ppu2MDR & 0xFE) | ((latchedV >> 8) & 1))
                               : static_cast<uint8_t>(latchedV);
        ppu2MDR = v;
        vLatchHigh = !vLatchHigh;
        return v;
    }
    case 0x3E: {
        // Bit 7 reports too many tile columns and bit 6 too many sprites on a line; bit 4 is open
        // bus and the low bits are a fixed chip version.
        uint8_t v = static_cast<uint8_t>((timeOver ? 0x80 : 0) | (rangeOver ? 0x40 : 0) | (ppu1MDR & 0x10) | 0x01);
        ppu1MDR = v;
        return v;
    }
    case 0x3F: {
        // Restarts both counter reads at their low half, so software can get into step by reading
        // this register first.
        hLatchHigh = vLatchHigh = false;
        bool latchBit;
        // With the external latch line held low the flag reads as set and is not cleared.
        if (machine->wrio & 0x80) {
            latchBit = counterLatched;
            counterLatched = false;
        } else {
            latchBit = true;
        }
        uint8_t v = static_cast<uint8_t>(0x03 | (pal ? 0x10 : 0) | (ppu2MDR & 0x20) | (latchBit ? 0x40 : 0) |
                                         (machine->field ? 0x80 : 0));
        ppu2MDR = v;
        return v;
    }
    default: return cpuMDR;
    }
}

// The low three bits come from the byte last written to a horizontal register, the next five from
// the last write to any scroll register. Writing 0x34 then 0x01 gives 0x100 | 0x30 | 4 = 0x134.
// The latches are shared by all backgrounds.
void PPU::horizontalScroll(int n, uint8_t v) {
    hofs[n] = (v & 3) << 8 | (bgofsLatch1 & 0xF8) | (bgofsLatch2 & 7);
    bgofsLatch1 = bgofsLatch2 = v;
}

void PPU::verticalScroll(int n, uint8_t v) {
    vofs[n] = (v & 3) << 8 | bgofsLatch1;
    // Only the first latch is updated here, so bgofsLatch2 keeps the last horizontal byte across
    // vertical writes.
    bgofsLatch1 = v;
}

void PPU::writeRegister(int reg, uint8_t v) {
    catchUp();
    reg &= 0xFF;
    switch (reg) {
    case 0x00:
        // lineStarted skips the reload when the blank line begins in forced blank. Ending forced
        // blank on that same line makes up for it, and this has to be tested before forcedBlank is
        // overwritten.
        if (forcedBlank && machine->vcounter == (overscan ? 240 : 225) && !(v & 0x80)) oamReload();
        brightness = v & 15;
        forcedBlank = v & 0x80;
        break;
    case 0x01:
        // Steps of 0x2000 words. Values from 4 up pass the end of VRAM and wrap when the sprite
        // fetch masks its address.
        objBase = (v & 7) << 13;
        objNameSelect = (v >> 3) & 3;
        objSize = v >> 5;
        break;
    case 0x02:
        // The register counts words and the stored address bytes, hence the doubling. Bit 9
        // belongs to register 0x03 and is kept.
        oamBaseAddress = (oamBaseAddress & 0x200) | v * 2;
        oamAddress = oamBaseAddress;
        firstSprite = oamPriority ? v >> 1 : 0;
        break;
    case 0x03:
        oamBaseAddress = (oamBaseAddress & 0x1FE) | (v & 1) << 9;
        oamPriority = v & 0x80;
        oamAddress = oamBaseAddress;
        firstSprite = (v & 0x80) ? (oamBaseAddress >> 2) & 127 : 0;
        break;
    case 0x04: {
        int64_t a = oamAddress;
        // The high table takes each byte at once. In the main table an even byte waits in
        // oamLatch, and the odd byte then stores the pair, so a lone even write does not change
        // OAM.
        if (a >= 0x200) oam[512 + (a & 31)] = v;
        else if (!(a & 1)) oamLatch = v;
        else {
            oam[a - 1] = oamLatch;
            oam[a] = v;
        }
        oamAddress = (a + 1) & 0x3FF;
        firstSprite = oamPriority ? ((a + 1) >> 2) & 127 : 0;
        break;
    }
    case 0x05:
        bgMode = v & 7;
        bg3Priority = v & 8;
        for (int i = 0; i < 4; ++i) tileSize16[i] = v & (0x10 << i);
        break;
    case 0x06: {
        bool anyBefore = mosaicEnable[0] || mosaicEnable[1] || mosaicEnable[2] || mosaicEnable[3];
        for (int i = 0; i < 4; ++i) mosaicEnable[i] = v & (1 << i);
        mosaicSize = (v >> 4) + 1;
        // Switching mosaic on in mid-frame starts a block at the next line: the counter is set to
        // size + 1, and mosaicLine takes it down to size, which means offset 0.
        if (!anyBefore && (v & 15)) mosaicCounter = (v >> 4) + 2;
        break;
    }
    case 0x07: case 0x08: case 0x09: case 0x0A:
        screenSize[reg - 7] = v & 3;
        // The upper six bits count blocks of 0x400 words: 0x04 puts the tile map at 0x0400. The
        // low two bits are its size.
        screenBase[reg - 7] = (v << 8) & 0xFC00;
        break;
    case 0x0B:
        // Each nibble counts 0x1000 words: 0x21 gives 0x1000 for the first background and 0x2000
        // for the second.
        charBase[0] = (v << 12) & 0xF000;
        charBase[1] = (v << 8) & 0xF000;
        break;
    case 0x0C:
        charBase[2] = (v << 12) & 0xF000;
        charBase[3] = (v << 8) & 0xF000;
        break;
    case 0x0D:
        // One register feeds two values through separate latches: the mode 7 scroll here and the
        // ordinary scroll below. m7Latch is also shared with the matrix registers, so the two
        // writes of a pair must not be interleaved with those.
        m7hofs = v << 8 | m7Latch;
        m7Latch = v;
        horizontalScroll(0, v);
        break;
    case 0x0E:
        m7vofs = v << 8 | m7Latch;
        m7Latch = v;
        verticalScroll(0, v);
        break;
    case 0x0F: horizontalScroll(1, v); break;
    case 0x10: verticalScroll(1, v); break;
    case 0x11: horizontalScroll(2, v); break;
    case 0x12: verticalScroll(2, v); break;
    case 0x13: horizontalScroll(3, v); break;
    case 0x14: verticalScroll(3, v); break;
    case 0x15:
        vramMapping = (v >> 2) & 3;
        // Code 1 steps by 32 words, one row of a tile map; codes 2 and 3 both step by 128.
        vramIncrement = (v & 3) == 0 ? 1 : (v & 3) == 1 ? 32 : 128;
        vramIncrementHigh = v & 0x80;
        break;
    case 0x16:
        vramAddress = (vramAddress & 0xFF00) | v;
        // Changing either half of the address prefetches at once, so the next data read returns
        // the word at the new address.
        vramLatch = readVRAM();
        break;
    case 0x17:
        vramAddress = (vramAddress & 0x00FF) | v << 8;
        vramLatch = readVRAM();
        break;
    case 0x18: case 0x19: {
        // A write outside blanking is dropped, yet the address below still advances.
        if (vramOpen()) {
            uint16_t& word = vram[vramWordAddress() & 0x7FFF];
            word = reg == 0x18 ? static_cast<uint16_t>((word & 0xFF00) | v) : static_cast<uint16_t>((word & 0x00FF) | v << 8);
        }
        // True for the half chosen as the trigger. With vramIncrementHigh set, writing 0x18 and
        // then 0x19 advances once, after the second.
        if ((reg == 0x19) == vramIncrementHigh) vramAddress = (vramAddress + vramIncrement) & 0xFFFF;
        break;
    }
    case 0x1A:
        m7HFlip = v & 1;
        m7VFlip = v & 2;
        m7Repeat = v >> 6;
        break;
    case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20: {
        // The order follows registers 0x1B-0x20. Each write puts the new byte on top and the
        // previous one below, so two writes, low byte first, set the full 16 bits.
        int64_t* regs[6] = {&m7a, &m7b, &m7c, &m7d, &m7x, &m7y};
        *regs[reg - 0x1B] = v << 8 | m7Latch;
        m7Latch = v;
        break;
    }
    case 0x21:
        cgramAddress = v;
        // A new address starts again with the low half, dropping a half-finished colour.
        cgramHigh = false;
        break;
    case 0x22:
        if (!cgramHigh) {
            cgramLatch = v;
            cgramHigh = true;
        } else {
            // Both halves are stored together, with bit 15 cut off. While drawing, the colour
            // lands in the entry last used, but the address advances as usual.
            cgram[cgramBusy() ? lastCGRAMIndex : cgramAddress] = static_cast<uint16_t>((v & 0x7F) << 8 | cgramLatch);
            cgramAddress = (cgramAddress + 1) & 0xFF;
            cgramHigh = false;
        }
        break;
    // One nibble per consumer: entries 0-3 are backgrounds, 4 the sprites, 5 the colour window.
    // Bits 0 and 2 invert windows 1 and 2, bits 1 and 3 enable them.
    case 0x23: windowSelect[0] = v & 15; windowSelect[1] = v >> 4; break;
    case 0x24: windowSelect[2] = v & 15; windowSelect[3] = v >> 4; break;
    case 0x25: windowSelect[4] = v & 15; windowSelect[5] = v >> 4; break;
    case 0x26: window1Left = v; break;
    case 0x27: window1Right = v; break;
    case 0x28: window2Left = v; break;
    case 0x29: window2Right = v; break;
    case 0x2A: for (int i = 0; i < 4; ++i) windowLogic[i] = (v >> (2 * i)) & 3; break;
    case 0x2B: windowLogic[4] = v & 3; windowLogic[5] = (v >> 2) & 3; break;
    case 0x2C: mainEnable = v & 31; break;
    case 0x2D: subEnable = v & 31; break;
    case 0x2E: mainWindow = v & 31; break;
    case 0x2F: subWindow = v & 31; break;
    case 0x30: cgwsel = v; break;
    case 0x31: cgadsub = v; break;
    case 0x32: {
        int c = v & 31;
        // Three select bits share one 5-bit value, so a write may set several channels: 0xE0
        // clears all three and 0x3F sets red to 31.
        if (v & 0x20) fixedColor = static_cast<uint16_t>((fixedColor & ~0x001F) | c);
        if (v & 0x40) fixedColor = static_cast<uint16_t>((fixedColor & ~0x03E0) | c << 5);
        if (v & 0x80) fixedColor = static_cast<uint16_t>((fixedColor & ~0x7C00) | c << 10);
        break;
    }
    case 0x33:
        interlace = v & 1;
        objInterlace = v & 2;
        overscan = v & 4;
        pseudoHires = v & 8;
        extbg = v & 0x40;
        break;
    default: break;
    }
}

void PPU::mosaicLine(int64_t line) {
    bool any = mosaicEnable[0] || mosaicEnable[1] || mosaicEnable[2] || mosaicEnable[3];
    // One more than the size, because the decrement follows immediately.
    if (line == 1) mosaicCounter = any ? mosaicSize + 1 : 0;
    if (mosaicCounter != 0) {
        --mosaicCounter;
        if (mosaicCounter == 0) mosaicCounter = any ? mosaicSize : 0;
    }
}

void PPU::lineStarted(int64_t line) {
    // The rest of the previous line has to be drawn before currentLine and the sprite buffers
    // change, as renderSegment reads both.
    if (renderedX < 256) {
        renderSegment(static_cast<int>(renderedX), 256);
        renderedX = 256;
    }
    currentLine = line;
    if (line == 0) {
        // Sampled once per frame so that a change in mid-frame cannot move later rows to another
        // place in the picture.
        frameOverscan = overscan;
        frameInterlace = interlace;
        field = machine->field;
        // In forced blank the sprite overflow flags of the last frame stay readable.
        if (!forcedBlank) rangeOver = timeOver = false;
        lineIsHires.assign(240, false);
    }
    mosaicLine(line);
    if (line >= 1 && line <= (frameOverscan ? 239 : 224)) {
        lineVisible = true;
        renderedX = 0;
        // Sprites are fixed for the whole line at its start; later OAM writes show from the next
        // line on.
        evaluateSprites(line);
    } else {
        lineVisible = false;
        renderedX = 256;
    }
    if (line == (overscan ? 240 : 225) && !forcedBlank) oamReload();
}

// Two passes: first collect up to 32 sprites that touch the line, beginning with firstSprite, then
// decode their tiles into objColor and objPriority. renderSegment later merges these buffers with
// the backgrounds.
void PPU::evaluateSprites(int64_t line) {
    // Zero means no sprite pixel. objColor is left stale, which is why it must be read only where
    // the priority is not zero.
    objPriority.fill(0);
    if (forcedBlank) return;
    const int64_t y = line - 1;
    int list[32];
    int count = 0;
    for (int i = 0; i < 128; ++i) {
        int n = static_cast<int>((firstSprite + i) & 127);
        // Four sprites share a byte of the high table, two bits each: sprite 5 is at byte 513,
        // shifted by 2. Bit 0 is the ninth bit of x and bit 1 picks the large size.
        int high = (oam[512 + n / 4] >> ((n & 3) * 2)) & 3;
        int x = oam[4 * n] + ((high & 1) ? 256 : 0);
        bool large = high & 2;
        int w = spriteSizes[objSize][large ? 2 : 0], h = spriteSizes[objSize][large ? 3 : 1];
        if (objInterlace && !large && (objSize == 6 || objSize == 7)) h = 16;
        // x above 256 stands for a position left of the screen. With width 16, x = 504 reaches 519
        // and shows partly; x = 300 does not and is skipped. x = 256 passes and takes up a place.
        if (x > 256 && x + w - 1 < 512) continue;
        int hh = objInterlace ? h >> 1 : h;
        // The 8-bit difference wraps, so a sprite at y = 250 covers picture row 3 with its row 9.
        if (((y - oam[4 * n + 1]) & 0xFF) < hh) {
            if (count == 32) {
                rangeOver = true;
                break;
            }
            list[count++] = n;
        }
    }
    int columns = 0;
    // Backwards, so that sprites earlier in the list overwrite later ones. It also means that the
    // earliest sprites are the ones lost when the column limit is hit.
    for (int li = count - 1; li >= 0; --li) {
        int n = list[li];
        int high = (oam[512 + n / 4] >> ((n & 3) * 2)) & 3;
        int x = oam[4 * n] + ((high & 1) ? 256 : 0);
        bool large = high & 2;
        int w = spriteSizes[objSize][large ? 2 : 0], h = spriteSizes[objSize][large ? 3 : 1];
        if (objInterlace && !large && (objSize == 6 || objSize == 7)) h = 16;
        uint8_t attr = oam[4 * n + 3];
        int r = static_cast<int>((y - oam[4 * n + 1]) & 0xFF);
        // Each field shows every other row of the sprite, so the row number doubles and the field
        // selects the odd or even one.
        if (objInterlace) r <<= 1;
        if (attr & 0x80) {
            // Tall sprites flip each square half by itself. For 16x32, row 0 becomes 15, row 16
            // becomes 47 - 16 = 31 and row 31 becomes 16.
            r = (w == h || r < w) ? w - 1 - r : 3 * w - 1 - r;
            if (objInterlace) r -= field ? 1 : 0;
        } else if (objInterlace) {
            r += field ? 1 : 0;
        }
        r &= 0xFF;
        // The second tile page follows the first by 0x1000 words plus the programmed gap.
        int64_t page = (attr & 1) ? objBase + 0x1000 + objNameSelect * 0x1000 : objBase;
        bool stop = false;
        for (int t = 0; t < w / 8; ++t) {
            int px = (x + 8 * t) & 0x1FF;
            // A column entirely off screen costs nothing. From 505 on it wraps and shows a few
            // dots at the left edge. For x = 256 all columns are counted although none is visible.
            if (x != 256 && px >= 256 && px <= 504) continue;
            ++columns;
            // 34 columns are drawn; the 35th ends the line and sets timeOver.
            if (columns >= 35) {
                stop = true;
                break;
            }
            int c = (attr & 0x40) ? w / 8 - 1 - t : t;
            // Column and row are added within their own nibble without a carry: tile 0x1F plus one
            // column is 0x10, not 0x20.
            int tile = ((oam[4 * n + 2] + c) & 0x0F) | ((oam[4 * n + 2] + (r >> 3) * 16) & 0xF0);
            // A tile takes 16 words: rows of planes 0 and 1 first, planes 2 and 3 eight words on.
            // The mask wraps within VRAM.
            int64_t address = ((page + tile * 16) & 0x7FF0) + (r & 7);
            uint16_t p01 = vram[address & 0x7FFF], p23 = vram[(address + 8) & 0x7FFF];
            for (int k = 0; k < 8; ++k) {
                int sx = (px + k) & 0x1FF;
                if (sx >= 256) continue;
                int bit = (attr & 0x40) ? k : 7 - k;
                int colour = ((p01 >> bit) & 1) | ((p01 >> (bit + 8)) & 1) << 1 | ((p23 >> bit) & 1) << 2 |
                             ((p23 >> (bit + 8)) & 1) << 3;
                // Colour 0 is transparent and leaves a pixel of a later-listed sprite in place.
                if (colour) {
                    // Sprites use the upper half of CGRAM. Palette 4 starts at 128 + 4 * 16 = 192,
                    // the limit renderSegment tests for colour math.
                    objColor[sx] = static_cast<uint8_t>(128 + ((attr >> 1) & 7) * 16 + colour);
                    // Stored plus one, to keep 0 free for no sprite.
                    objPriority[sx] = static_cast<uint8_t>(((attr >> 4) & 3) + 1);
                }
            }
        }
        if (stop) {
            timeOver = true;
            // Every later sprite stops at its first counted column.
            break;
        }
    }
}

// The front-to-back order as numbers: the larger wins, and 0 is left to transparent pixels and the
// backdrop. These share one scale per mode with objDepth and don't collide, so both functions have
// to be changed together.
int PPU::layerDepth(int layer, int priority) const {
    switch (bgMode) {
    case 0: {
        static constexpr int d[4][2] = {{8, 11}, {7, 10}, {2, 5}, {1, 4}};
        return d[layer][priority];
    }
    case 1: {
        static constexpr int a[3][2] = {{6, 9}, {5, 8}, {1, 3}};
        // With bg3Priority set, high-priority tiles of the third background get 10 and pass even
        // the front sprites at 9.
        static constexpr int b[3][2] = {{5, 8}, {4, 7}, {1, 10}};
        return layer < 3 ? (bg3Priority ? b : a)[layer][priority] : 0;
    }
    case 6: return layer == 0 ? (priority ? 5 : 2) : 0;
    case 7:
        if (layer == 0) return extbg ? 3 : 2;
        return layer == 1 && extbg ? (priority ? 5 : 1) : 0;
    default:
        if (layer == 0) return priority ? 7 : 3;
        return layer == 1 ? (priority ? 5 : 1) : 0;
    }
}

// Takes the raw priority 0-3, so renderSegment subtracts the one that evaluateSprites added.
int PPU::objDepth(int priority) const {
    static constexpr int mode0[4] = {3, 6, 9, 12}, mode1[4] = {2, 4, 7, 10}, mode1p[4] = {2, 3, 6, 9},
                         mode25[4] = {2, 4, 6, 8}, mode6[4] = {1, 3, 4, 6}, mode7[4] = {1, 3, 4, 5},
                         mode7e[4] = {2, 4, 6, 7};
    switch (bgMode) {
    case 0: return mode0[priority];
    case 1: return bg3Priority ? mode1p[priority] : mode1[priority];
    case 6: return mode6[priority];
    case 7: return extbg ? mode7e[priority] : mode7[priority];
    default: return mode25[priority];
    }
}

// Fetches the scroll replacements for one column from the third background's tile map. The
// horizontal word comes from the row at its vertical scroll, the other from 8 pixels further down.
void PPU::offsetPerTile(int column, uint16_t& h, uint16_t& v) const {
    const int shift = tileSize16[2] ? 4 : 3;
    // Screen column 1 uses the first entry, since column 0 is not replaced; hence the 8
    // subtracted.
    const int64_t tx = ((hofs[2] & ~int64_t{7}) + 8 * column - 8) >> shift;
    auto word = [&](int64_t ty) {
        int64_t address = screenBase[2] + (ty & 31) * 32 + (tx & 31);
        // Bit 0 of the size adds a second map to the right. A map below lies 0x400 words on when
        // the layout is one wide, 0x800 when it is two wide.
        if ((tx & 32) && (screenSize[2] & 1)) address += 0x400;
        if (ty & 32) address += screenSize[2] == 3 ? 0x800 : screenSize[2] == 2 ? 0x400 : 0;
        return vram[address & 0x7FFF];
    };
    h = word(vofs[2] >> shift);
    v = word((vofs[2] + 8) >> shift);
}

// Fills this background's slices of bgColor and bgDepth for the dots from start up to end, at two
// entries per dot in the high-resolution modes. Depth 0 marks transparent. A quick path handles
// plain lines a tile at a time; mosaic, offset-per-tile and high resolution go dot by dot.
void PPU::renderBackground(int i, int start, int end, bool hires) {
    const int bpp = bppTable[bgMode][i];
    const int planeWords = bpp / 2;
    // Log2 of the words in a tile: 8, 16 or 32. The mask below holds as many tiles as fit in
    // 0x8000 words, so tile numbers wrap with VRAM.
    const int t = bpp == 2 ? 3 : bpp == 4 ? 4 : 5;
    const int tileMask = bpp == 2 ? 0xFFF : bpp == 4 ? 0x7FF : 0x3FF;
    const bool tall = tileSize16[i];
    const int vshift = tall ? 4 : 3;
    // High-resolution tiles are 16 pixels wide whatever the size bit says; the height still
    // follows it.
    const int hshift = (tall || hires) ? 4 : 3;
    const int palShift = bpp == 2 ? 2 : bpp == 4 ? 4 : 0;
    // In mode 0 each background has its own 32 colours: the second starts at entry 32.
    const int palBase = bgMode == 0 ? i * 32 : 0;
    const uint8_t low = static_cast<uint8_t>(layerDepth(i, 0)), high = static_cast<uint8_t>(layerDepth(i, 1));
    int64_t y = currentLine;
    const bool hiresInterlace = hires && frameInterlace;
    // Interlace gives these modes twice the rows, so the field picks every other one. Under mosaic
    // both fields use the same row.
    if (hiresInterlace) y = currentLine * 2 + (mosaicEnable[i] ? 0 : (field ? 1 : 0));
    // Steps back to the first line of the block: size 4 with counter 2 goes up two lines.
    if (mosaicEnable[i] && mosaicCounter != 0) y -= (mosaicSize - mosaicCounter) << (hiresInterlace ? 1 : 0);
    const bool hMosaic = mosaicEnable[i] && mosaicSize > 1;
    const bool opt = bgMode == 2 || bgMode == 4 || bgMode == 6;
    uint8_t* colours = &bgColor[static_cast<size_t>(i) * 512];
    uint8_t* depths = &bgDepth[static_cast<size_t>(i) * 512];
    int64_t cachedAddress = -1;
    bool cachedFlip = false;
    uint8_t row[8] = {};
    auto decode = [&](int64_t charAddress, bool hf) {
        // Neighbouring dots usually need the same tile row. The cache lives for one call, so VRAM
        // changes between segments are seen.
        if (charAddress == cachedAddress && hf == cachedFlip) return;
        cachedAddress = charAddress;
        cachedFlip = hf;
        // Each plane's bits shift within their own pixel byte, so the planes combine
        // eight pixels at a time.
        const uint64_t* spread = planeSpread.bytes[hf ? 1 : 0];
        uint64_t pixels = 0;
        for (int k = 0; k < planeWords; ++k) {
            // The low byte is plane 2k and the high byte plane 2k + 1, so each is shifted to its
            // own bit within the eight pixel bytes.
            const uint16_t word = vram[(charAddress + 8 * k) & 0x7FFF];
            pixels |= spread[word & 0xFF] << (2 * k) | spread[word >> 8] << (2 * k + 1);
        }
        std::memcpy(row, &pixels, 8);
    };
    if (!hires && !opt && !hMosaic) {
        // One tile-map entry and one decoded row serve up to eight dots.
        const int64_t py = vofs[i] + y;
        const int64_t ty = py >> vshift;
        int64_t rowBase = screenBase[i] + (ty & 31) * 32;
        if (ty & 32) rowBase += screenSize[i] == 3 ? 0x800 : screenSize[i] == 2 ? 0x400 : 0;
        int x = start;
        while (x < end) {
            const int64_t px = hofs[i] + x;
            const int64_t tx = px >> hshift;
            int64_t address = rowBase + (tx & 31);
            if ((tx & 32) && (screenSize[i] & 1)) address += 0x400;
            const uint16_t entry = vram[address & 0x7FFF];
            const bool hf = entry & 0x4000, vf = entry & 0x8000;
            int64_t tile = entry & 0x3FF;
            // A 16-wide tile is two neighbouring tiles, swapped under a horizontal flip: in the
            // right half of a flipped tile, 1 ^ 1 leaves the first.
            if (hshift == 4) tile += ((px >> 3) & 1) ^ (hf ? 1 : 0);
            // The lower half of a tall tile is 16 tile numbers on, again swapped by the flip.
            if (tall && (((py >> 3) & 1) ^ (vf ? 1 : 0))) tile += 16;
            const int r = vf ? 7 - static_cast<int>(py & 7) : static_cast<int>(py & 7);
            decode((((tile + (charBase[i] >> t)) & tileMask) << t) + r, hf);
            const int palette = (entry >> 10) & 7;
            // 256-colour pixels address CGRAM directly and take no palette offset.
            const uint8_t add = bpp == 8 ? 0 : static_cast<uint8_t>((palette << palShift) + palBase);
            const uint8_t depth = (entry & 0x2000) ? high : low;
            const int first = static_cast<int>(px & 7);
            // The first run may begin inside a tile: px & 7 = 5 leaves 3 dots. The last is cut at
            // end.
            const int run = std::min<int>(8 - first, end - x);
            // Without branches, so the compiler can do the run a vector at a time.
            for (int k = 0; k < run; ++k) {
                const uint8_t colour = row[first + k];
                colours[x + k] = colour ? static_cast<uint8_t>(colour + add) : 0;
                // Transparent dots must be written too, because the buffer still holds an earlier
                // line.
                depths[x + k] = colour ? depth : 0;
            }
            // Keeps the palette bits of the first background, which direct colour uses as extra
            // colour bits.
            if (bpp == 8 && i == 0) {
                for (int k = 0; k < run; ++k)
                    if (row[first + k]) bgGroup[x + k] = static_cast<uint8_t>(palette);
            }
            x += run;
        }
        return;
    }
    for (int x = start; x < end; ++x) {
        // Blocks are aligned to the screen and not to the segment: with size 4, dot 13 samples dot
        // 12 even if the segment starts at 13.
        const int64_t xm = hMosaic ? (x / mosaicSize) * mosaicSize : x;
        const int64_t s = xm + (hofs[i] & 7);
        for (int j = 0; j < (hires ? 2 : 1); ++j) {
            // The two halves of a dot lie side by side; renderSegment shows the even one on the
            // sub screen and the odd one on the main screen.
            const int p = hires ? 2 * x + j : x;
            const int64_t column = hires ? 2 * s + j : s;
            // The fine scroll is already in s, so H holds whole tiles only. A replacement word
            // therefore changes the coarse position but leaves the fine scroll alone.
            int64_t H = hofs[i] & ~int64_t{7}, V = vofs[i];
            const int64_t screenColumn = column >> (hires ? 4 : 3);
            if (opt && screenColumn > 0) {
                uint16_t oh, ov;
                offsetPerTile(static_cast<int>(screenColumn), oh, ov);
                // Bit 13 enables the replacement for the first background and bit 14 for the
                // second.
                const uint16_t bit = static_cast<uint16_t>(0x2000 << i);
                // Mode 4 uses a single word, whose top bit tells whether it replaces the vertical
                // or the horizontal scroll.
                if (bgMode == 4) {
                    if (oh & bit) {
                        if (oh & 0x8000) V = oh & 0x3FF;
                        else H = oh & 0x3F8;
                    }
                } else {
                    if (oh & bit) H = oh & 0x3F8;
                    if (ov & bit) V = ov & 0x3FF;
                }
            }
            // At high resolution H is doubled, because scroll values count dots while px counts
            // half dots.
            const int64_t px = hires ? 2 * H + column : H + s;
            const int64_t py = V + y;
            const int64_t tx = px >> hshift, ty = py >> vshift;
            int64_t address = screenBase[i] + (ty & 31) * 32 + (tx & 31);
            if ((tx & 32) && (screenSize[i] & 1)) address += 0x400;
            if (ty & 32) address += screenSize[i] == 3 ? 0x800 : screenSize[i] == 2 ? 0x400 : 0;
            const uint16_t entry = vram[address & 0x7FFF];
            const bool hf = entry & 0x4000, vf = entry & 0x8000;
            int64_t tile = entry & 0x3FF;
            if (hshift == 4) tile += ((px >> 3) & 1) ^ (hf ? 1 : 0);
            if (tall && (((py >> 3) & 1) ^ (vf ? 1 : 0))) tile += 16;
            int r = static_cast<int>(py & 7);
            if (vf) r = 7 - r;
            const int64_t charAddress = (((tile + (charBase[i] >> t)) & tileMask) << t) + r;
            decode(charAddress, hf);
            const uint8_t colour = row[px & 7];
            if (colour == 0) {
                colours[p] = 0;
                depths[p] = 0;
                continue;
            }
            const int palette = (entry >> 10) & 7;
            if (bpp == 8) {
                colours[p] = colour;
                if (i == 0) bgGroup[p] = static_cast<uint8_t>(palette);
            } else {
                colours[p] = static_cast<uint8_t>(colour + (palette << palShift) + palBase);
            }
            depths[p] = (entry & 0x2000) ? high : low;
        }
    }
}

// Maps each dot through the 2x2 matrix into a 1024x1024 picture. The matrix is 8.8 fixed point, so
// 0x0100 is a scale of 1. The line's starting point is worked out once, and each dot then adds
// only its own x term.
void PPU::renderMode7(int start, int end) {
    int64_t y = currentLine;
    if (mosaicEnable[0] && mosaicCounter != 0) y -= mosaicSize - mosaicCounter;
    const int64_t yy = m7VFlip ? 255 - y : y;
    const int64_t a = static_cast<int16_t>(m7a), b = static_cast<int16_t>(m7b), c = static_cast<int16_t>(m7c),
                  d = static_cast<int16_t>(m7d);
    const int64_t x0 = sext(m7x, 13), y0 = sext(m7y, 13), hs = sext(m7hofs, 13), vs = sext(m7vofs, 13);
    // Keeps ten bits and the sign: 1500 becomes 476, and -1 stays -1.
    auto clip = [](int64_t n) { return n >= 0 ? (n & 0x3FF) : (n | ~int64_t{0x3FF}); };
    const int64_t cH = clip(hs - x0), cV = clip(vs - y0);
    // Each product loses its low six bits before the sum. Adding first and truncating once would
    // give other positions.
    const int64_t ox = ((a * cH) & ~int64_t{63}) + ((b * cV) & ~int64_t{63}) + ((b * yy) & ~int64_t{63}) + x0 * 256;
    const int64_t oy = ((c * cH) & ~int64_t{63}) + ((d * cV) & ~int64_t{63}) + ((d * yy) & ~int64_t{63}) + y0 * 256;
    auto sample = [&](int64_t xm) -> uint8_t {
        const int64_t xx = m7HFlip ? 255 - xm : xm;
        const int64_t px = ox + a * xx, py = oy + c * xx;
        const int64_t tx = px >> 8, ty = py >> 8;
        const bool inside = tx >= 0 && tx < 1024 && ty >= 0 && ty < 1024;
        int tile;
        // Tile numbers are in the low bytes of the first 0x4000 words. Outside the picture, repeat
        // codes 0 and 1 wrap through the masks, 3 uses tile 0, and 2 is transparent.
        if (inside || m7Repeat <= 1) tile = vram[((ty >> 3) & 127) * 128 + ((tx >> 3) & 127)] & 0xFF;
        else if (m7Repeat == 3) tile = 0;
        else return 0;
        // Pixels are in the high bytes, 64 per tile: tile 2, row 1, column 3 is word 128 + 8 + 3 =
        // 139.
        return static_cast<uint8_t>(vram[(tile * 64 + (ty & 7) * 8 + (tx & 7)) & 0x7FFF] >> 8);
    };
    const uint8_t depth1 = static_cast<uint8_t>(layerDepth(0, 0));
    for (int x = start; x < end; ++x) {
        int64_t xm = (mosaicEnable[0] && mosaicSize > 1) ? (x / mosaicSize) * mosaicSize : x;
        uint8_t colour = sample(xm);
        bgColor[x] = colour;
        bgDepth[x] = colour ? depth1 : 0;
        // Mode 7 has no palette bits, and direct colour would otherwise pick up those of an
        // earlier mode.
        bgGroup[x] = 0;
        if (extbg) {
            int64_t xm2 = (mosaicEnable[1] && mosaicSize > 1) ? (x / mosaicSize) * mosaicSize : x;
            uint8_t c2 = sample(xm2);
            // The second layer is the same picture with the top bit read as priority: 0x85 is
            // colour 5 at high priority.
            bgColor[512 + x] = c2 & 0x7F;
            bgDepth[512 + x] = (c2 & 0x7F) ? static_cast<uint8_t>(layerDepth(1, c2 >> 7)) : 0;
        }
    }
}

// Turns the dots from start up to end into finished pixels: first every background into its
// buffers, then per dot the choice of front pixel, the windows and colour math, and the brightness
// table. Calls for one line must run left to right, as catchUp and lineStarted make them.
void PPU::renderSegment(int start, int end) {
    if (!lineVisible || end <= start) return;
    const int64_t row = frameInterlace ? (currentLine - 1) * 2 + (field ? 1 : 0) : currentLine - 1;
    uint32_t* out = &work[static_cast<size_t>(row) * 512];
    if (forcedBlank) {
        std::fill(out + 2 * start, out + 2 * end, 0xFF000000);
        return;
    }
    const bool hiresMode = bgMode == 5 || bgMode == 6;
    const bool hiresLine = hiresMode || pseudoHires;
    // A single segment is enough to mark the line, and a marked line makes finishFrame deliver the
    // whole frame 512 wide.
    if (hiresLine) lineIsHires[static_cast<size_t>(currentLine - 1)] = true;
    int layers;
    if (bgMode == 7) {
        renderMode7(start, end);
        layers = extbg ? 2 : 1;
    } else {
        layers = 0;
        for (int i = 0; i < 4; ++i) {
            if (bppTable[bgMode][i] == 0) continue;
            ++layers;
            // The background is drawn if either screen shows it.
            if ((mainEnable | subEnable) & (1 << i)) {
                renderBackground(i, start, end, hiresMode);
            } else {
                int from = hiresMode ? 2 * start : start, to = hiresMode ? 2 * end : end;
                // A hidden layer gets depth 0, so that old pixels from an earlier line cannot win
                // if it is consulted.
                std::fill(&bgDepth[static_cast<size_t>(i) * 512 + from], &bgDepth[static_cast<size_t>(i) * 512 + to], 0);
            }
        }
    }
    const bool direct = (cgwsel & 1) && (bgMode == 3 || bgMode == 4 || bgMode == 7);
    const uint16_t backdrop = cgram[0] & 0x7FFF;
    const uint32_t* table = colorTable().data() + brightness * 32768;
    const bool subtract = cgadsub & 0x80;
    int lastIndex = 0;

    auto windowInside = [&](int k, bool w1, bool w2) {
        const uint8_t s = windowSelect[k];
        // Comparing with the invert bit flips the result when the bit is set. A single enabled
        // window is used alone; with none the answer is outside.
        const bool a = w1 != static_cast<bool>(s & 1), b = w2 != static_cast<bool>(s & 4);
        const bool useA = s & 2, useB = s & 8;
        if (useA && useB) {
            switch (windowLogic[k]) {
            case 0: return a || b;
            case 1: return a && b;
            case 2: return a != b;
            default: return a == b;
            }
        }
        if (useA) return a;
        if (useB) return b;
        return false;
    };

    struct Pixel {
        int depth;
        uint16_t colour;
        int source;  // 0-3 BG, 4 sprite palette 4-7, 5 backdrop, 6 sprite palette 0-3
        int index;
    };

    // Window sets only matter when a layer or the colour math consults them.
    const int visibleMode = cgwsel >> 6, regionMode = (cgwsel >> 4) & 3;
    // Modes 0 and 3 have constant results and do not need the colour window.
    const bool windowsUsed = (mainWindow | subWindow) != 0 || visibleMode == 1 || visibleMode == 2 ||
                             regionMode == 1 || regionMode == 2;
    // High resolution shows the sub screen directly. Otherwise it matters only if colour math
    // takes it as operand and at least one source has math enabled.
    const bool needSub = hiresLine || ((cgwsel & 2) && (cgadsub & 0x3F));
    uint8_t objDepths[5] = {0};
    // Indexed by the stored priority 1-4.
    for (int q = 1; q <= 4; ++q) objDepths[q] = static_cast<uint8_t>(objDepth(q - 1));
    bool inside[6] = {false, false, false, false, false, false};

    if (!windowsUsed && !needSub && !hiresLine && !direct) {
        // The plain line: no window, no sub screen, no direct colour. Same choice of
        // pixel and colour math as below, with the per-pixel tests hoisted out.
        int order[4], count = 0;
        for (int i = 0; i < layers; ++i)
            if (mainEnable & (1 << i)) order[count++] = i;
        const bool objects = mainEnable & 0x10;
        const bool mathShown = visibleMode == 0 || visibleMode == 2;
        const bool mathRegion = regionMode == 0 || regionMode == 2;
        // Colour math allowed per source (0-3 BG, 4 and 6 sprites, 5 backdrop).
        bool allows[7];
        for (int k = 0; k < 4; ++k) allows[k] = cgadsub & (1 << k);
        allows[4] = cgadsub & 0x10;
        allows[5] = cgadsub & 0x20;
        // Sprites with palettes 0-3 are exempt from colour math.
        allows[6] = false;
        const bool halve = (cgadsub & 0x40) && !(cgwsel & 2);
        for (int x = start; x < end; ++x) {
            int depth = 0, source = 5, index = 0;
            for (int n = 0; n < count; ++n) {
                const int i = order[n];
                const int d = bgDepth[static_cast<size_t>(i) * 512 + x];
                if (d > depth) {
                    depth = d;
                    source = i;
                    index = bgColor[static_cast<size_t>(i) * 512 + x];
                }
            }
            const int q = objPriority[x];
            if (objects && q != 0 && objDepths[q] > depth) {
                index = objColor[x];
                source = index >= 192 ? 4 : 6;
            }
            const uint16_t colour = source == 5 ? backdrop : static_cast<uint16_t>(cgram[index] & 0x7FFF);
            const bool math = mathRegion && allows[source];
            uint16_t result;
            // A dot blanked by the window settings becomes black, but math may still be applied to
            // that black, without halving.
            if (!mathShown) result = math ? colorMath(0, fixedColor, subtract, false) : 0;
            else result = math ? colorMath(colour, fixedColor, subtract, halve) : colour;
            out[2 * x] = out[2 * x + 1] = table[result];
            lastIndex = source == 5 ? 0 : index;
        }
        lastCGRAMIndex = lastIndex & 0xFF;
        return;
    }

    for (int x = start; x < end; ++x) {
        if (windowsUsed) {
            // Both edges belong to the window. With left greater than right no dot is inside, so
            // the inverted window covers the line.
            const bool w1 = window1Left <= x && x <= window1Right;
            const bool w2 = window2Left <= x && x <= window2Right;
            for (int k = 0; k < 6; ++k) inside[k] = windowInside(k, w1, w2);
        }
        auto screen = [&](uint8_t enable, uint8_t windows, int pos) {
            // Starts from the backdrop at depth 0, so a layer has to be strictly in front of it to
            // count.
            Pixel px{0, backdrop, 5, 0};
            for (int i = 0; i < layers; ++i) {
                if (!(enable & (1 << i))) continue;
                const int depth = bgDepth[static_cast<size_t>(i) * 512 + pos];
                if (depth <= px.depth) continue;
                if ((windows & (1 << i)) && inside[i]) continue;
                const int index = bgColor[static_cast<size_t>(i) * 512 + pos];
                px.depth = depth;
                px.index = index;
                px.source = i;
                if (i == 0 && direct) {
                    const int c = index, p = bgGroup[pos];
                    // Builds a colour straight from the pixel, three bits each for red and green
                    // and two for blue, with one palette bit below each. 0xFF with palette 0 gives
                    // 28, 28, 24; palette 7 raises that to 30, 30, 28.
                    px.colour = static_cast<uint16_t>(((c & 7) << 2 | (p & 1) << 1) |
                                                      (((c >> 3) & 7) << 2 | ((p >> 1) & 1) << 1) << 5 |
                                                      (((c >> 6) & 3) << 3 | ((p >> 2) & 1) << 2) << 10);
                } else {
                    px.colour = cgram[index] & 0x7FFF;
                }
            }
            const int q = objPriority[x];
            if ((enable & 0x10) && q != 0 && objDepths[q] > px.depth && !((windows & 0x10) && inside[4])) {
                px.depth = objDepths[q];
                px.index = objColor[x];
                px.colour = cgram[px.index] & 0x7FFF;
                px.source = px.index >= 192 ? 4 : 6;
            }
            return px;
        };
        // Sprites have one pixel per dot and use x on both screens; only the background position
        // differs.
        const int mx = hiresMode ? 2 * x + 1 : x, sx = hiresMode ? 2 * x : x;
        const Pixel main = screen(mainEnable, mainWindow, mx);
        const Pixel sub = needSub ? screen(subEnable, subWindow, sx) : Pixel{0, backdrop, 5, 0};
        const bool cw = inside[5];
        bool mainVisible, region;
        switch (visibleMode) {
        case 0: mainVisible = true; break;
        case 1: mainVisible = cw; break;
        case 2: mainVisible = !cw; break;
        default: mainVisible = false; break;
        }
        switch (regionMode) {
        case 0: region = true; break;
        case 1: region = cw; break;
        case 2: region = !cw; break;
        default: region = false; break;
        }
        bool sourceAllows;
        if (main.source <= 3) sourceAllows = cgadsub & (1 << main.source);
        else if (main.source == 4) sourceAllows = cgadsub & 0x10;
        else if (main.source == 5) sourceAllows = cgadsub & 0x20;
        else sourceAllows = false;
        const bool math = region && sourceAllows;
        const bool subTransparent = sub.depth == 0;
        // Where the sub screen is transparent, the fixed colour steps in as operand, and the next
        // lines then also drop the halving.
        const bool useSub = (cgwsel & 2) && !subTransparent;
        const uint16_t operand = useSub ? sub.colour : fixedColor;
        const bool halve = (cgadsub & 0x40) && !((cgwsel & 2) && subTransparent);
        uint16_t result;
        if (!mainVisible) result = math ? colorMath(0, operand, subtract, false) : 0;
        else result = math ? colorMath(main.colour, operand, subtract, halve) : main.colour;
        if (hiresLine) {
            out[2 * x + 1] = table[result];
            uint16_t subSide;
            if (math) {
                const uint16_t subColour = mainVisible ? sub.colour : 0;
                // The left half pixel runs the same math with the roles exchanged: the sub colour
                // is the base and the main colour the operand.
                const uint16_t other = (cgwsel & 2) ? main.colour : fixedColor;
                subSide = colorMath(subColour, other, subtract, halve && mainVisible);
            } else {
                subSide = mainVisible ? sub.colour : 0;
            }
            out[2 * x] = table[subSide];
        } else {
            // An ordinary dot fills both pixels, which lets finishFrame take either every pixel or
            // every second one.
            out[2 * x] = out[2 * x + 1] = table[result];
        }
        // Colour memory accesses during drawing use this entry. The backdrop counts as entry 0.
        lastIndex = main.source == 5 ? 0 : main.index;
    }
    lastCGRAMIndex = lastIndex & 0xFF;
}

// Copies the work picture to the framebuffer in its final size. One high-resolution line or
// interlace makes the frame 512 wide, and interlace also doubles the height; otherwise it is 256
// wide with one row per line.
void PPU::finishFrame() {
    const int64_t lines = frameOverscan ? 239 : 224;
    bool anyHires = false;
    for (int64_t i = 0; i < lines; ++i) anyHires |= lineIsHires[static_cast<size_t>(i)];
    int64_t width, height;
    if (anyHires) {
        width = 512;
        height = frameInterlace ? lines * 2 : lines;
    } else if (frameInterlace) {
        width = 512;
        height = lines * 2;
    } else {
        width = 256;
        height = lines;
    }
    frameWidth = width;
    frameHeight = height;
    for (int64_t r = 0; r < height; ++r) {
        const uint32_t* src = &work[static_cast<size_t>(r) * 512];
        // Rows are packed at the frame's own width, so a reader must use frameWidth as the stride
        // and not 512.
        uint32_t* dst = &framebuffer[static_cast<size_t>(r * width)];
        if (width == 512) std::copy(src, src + 512, dst);
        else
            for (int x = 0; x < 256; ++x) dst[x] = src[2 * x];
    }
}

// Writes fields in the exact order loadState reads them, with no tags between, so both functions
// have to change together. Without `memories`, VRAM and the two pictures are left out.
void PPU::saveState(StateWriter& w, bool memories) const {
    if (memories) w.raw(vram.data(), 65536);
    w.raw(cgram.data(), 512);
    w.raw(oam.data(), 544);
    w.boolean(forcedBlank);
    for (int64_t v : {brightness, objBase, objNameSelect, objSize, oamBaseAddress, oamAddress}) w.integer(v);
    w.boolean(oamPriority);
    w.u8(oamLatch);
    w.integer(firstSprite);
    w.integer(bgMode);
    w.boolean(bg3Priority);
    writeFlags(w, tileSize16);
    writeFlags(w, mosaicEnable);
    w.integer(mosaicSize);
    w.integer(mosaicCounter);
    for (const auto* arr : {&screenBase, &screenSize, &charBase, &hofs, &vofs}) w.array(std::span<const int64_t>(*arr));
    w.u8(bgofsLatch1);
    w.u8(bgofsLatch2);
    w.integer(m7hofs);
    w.integer(m7vofs);
    w.u8(m7Latch);
    w.boolean(vramIncrementHigh);
    w.integer(vramMapping);
    w.integer(vramIncrement);
    w.integer(vramAddress);
    w.u16(vramLatch);
    w.integer(m7Repeat);
    w.boolean(m7HFlip);
    w.boolean(m7VFlip);
    for (int64_t v : {m7a, m7b, m7c, m7d, m7x, m7y, cgramAddress}) w.integer(v);
    w.boolean(cgramHigh);
    w.u8(cgramLatch);
    w.integer(lastCGRAMIndex);
    w.array(std::span<const uint8_t>(windowSelect));
    w.array(std::span<const int64_t>(windowLogic));
    for (int64_t v : {window1Left, window1Right, window2Left, window2Right}) w.integer(v);
    for (uint8_t v : {mainEnable, subEnable, mainWindow, subWindow, cgwsel, cgadsub}) w.u8(v);
    w.u16(fixedColor);
    for (bool b : {interlace, objInterlace, overscan, pseudoHires, extbg}) w.boolean(b);
    w.u8(ppu1MDR);
    w.u8(ppu2MDR);
    w.integer(latchedH);
    w.integer(latchedV);
    for (bool b : {counterLatched, hLatchHigh, vLatchHigh, rangeOver, timeOver}) w.boolean(b);
    w.integer(frameWidth);
    w.integer(frameHeight);
    writeFlags(w, lineIsHires);
    w.boolean(frameOverscan);
    w.boolean(frameInterlace);
    w.boolean(field);
    w.integer(currentLine);
    w.integer(renderedX);
    w.boolean(lineVisible);
    w.raw(objColor.data(), 256);
    w.raw(objPriority.data(), 256);
    if (memories) {
        // The work picture holds the lines already drawn of the current frame, which a load in
        // mid-frame still needs.
        w.raw(work.data(), work.size() * 4);
        w.raw(framebuffer.data(), framebuffer.size() * 4);
    }
}

// Beyond the masks the registers themselves apply, a loaded value is also kept to what a
// register write could make (the VRAM step, the mosaic counter, 16-bit mode 7 values,
// 8-bit window edges, 5-bit layer masks, a 15-bit fixed colour, sprite priorities 0-4),
// so that no hand-made state reaches the renderer with a value no game could set.
void PPU::loadState(StateReader& r, StateMemories& later) {
    // The three large memories go through `later`, while everything else is read straight into
    // place or into locals.
    later.read(r, vram.data(), 65536);
    r.raw(cgram.data(), 512);
    r.raw(oam.data(), 544);
    forcedBlank = r.boolean();
    brightness = r.integer() & 15;
    objBase = r.integer() & 0xE000;
    objNameSelect = r.integer() & 3;
    objSize = r.integer() & 7;
    oamBaseAddress = r.integer() & 0x3FE;
    oamAddress = r.integer() & 0x3FF;
    oamPriority = r.boolean();
    oamLatch = r.u8();
    firstSprite = r.integer() & 127;
    bgMode = r.integer() & 7;
    bg3Priority = r.boolean();
    std::array<uint8_t, mostFlags> tiles{}, mosaics{}, hires{};
    const bool tilesOK = readFlags(r, 4, tiles), mosaicsOK = readFlags(r, 4, mosaics);
    // Kept at 1 or more because the renderer divides by it. The counter may be one higher than the
    // largest size, as writeRegister and mosaicLine set it.
    mosaicSize = std::clamp<int64_t>(r.integer(), 1, 16);
    mosaicCounter = std::clamp<int64_t>(r.integer(), 0, 17);
    // Array lengths come from the state, so the arrays stay in locals until their sizes have been
    // checked below.
    auto bases = r.array<int64_t>();
    auto sizes = r.array<int64_t>();
    auto chars = r.array<int64_t>();
    auto hs = r.array<int64_t>();
    auto vs = r.array<int64_t>();
    bgofsLatch1 = r.u8();
    bgofsLatch2 = r.u8();
    m7hofs = r.integer();
    m7vofs = r.integer();
    m7Latch = r.u8();
    vramIncrementHigh = r.boolean();
    vramMapping = r.integer() & 3;
    vramIncrement = r.integer();
    // Any step the register cannot produce falls back to 1.
    if (vramIncrement != 1 && vramIncrement != 32 && vramIncrement != 128) vramIncrement = 1;
    vramAddress = r.integer() & 0xFFFF;
    vramLatch = r.u16();
    m7Repeat = r.integer() & 3;
    m7HFlip = r.boolean();
    m7VFlip = r.boolean();
    for (int64_t* v : {&m7a, &m7b, &m7c, &m7d, &m7x, &m7y}) *v = r.integer() & 0xFFFF;
    cgramAddress = r.integer() & 255;
    cgramHigh = r.boolean();
    cgramLatch = r.u8();
    lastCGRAMIndex = r.integer() & 255;
    auto selects = r.array<uint8_t>();
    auto logics = r.array<int64_t>();
    for (int64_t* v : {&window1Left, &window1Right, &window2Left, &window2Right}) *v = r.integer() & 0xFF;
    for (uint8_t* v : {&mainEnable, &subEnable, &mainWindow, &subWindow}) *v = r.u8() & 31;
    cgwsel = r.u8();
    cgadsub = r.u8();
    fixedColor = r.u16() & 0x7FFF;
    for (bool* b : {&interlace, &objInterlace, &overscan, &pseudoHires, &extbg}) *b = r.boolean();
    ppu1MDR = r.u8();
    ppu2MDR = r.u8();
    latchedH = r.integer();
    latchedV = r.integer();
    for (bool* b : {&counterLatched, &hLatchHigh, &vLatchHigh, &rangeOver, &timeOver}) *b = r.boolean();
    int64_t width = r.integer(), height = r.integer();
    const bool hiresOK = readFlags(r, 240, hires);
    frameOverscan = r.boolean();
    frameInterlace = r.boolean();
    field = r.boolean();
    int64_t line = r.integer(), x = r.integer();
    bool visible = r.boolean();
    r.raw(objColor.data(), 256);
    r.raw(objPriority.data(), 256);
    later.read(r, work.data(), work.size() * 4);
    later.read(r, framebuffer.data(), framebuffer.size() * 4);
    // The renderer uses the priority as an index into a five-entry table.
    for (uint8_t& p : objPriority) p = std::min<uint8_t>(p, 4);
    // The renderer indexes the work rows with the line and dot: both must lie on the picture.
    const bool positionOK = x >= 0 && x <= 256 && (!visible || (line >= 1 && line <= 239));
    // If a check fails, the function returns before the arrays, frame size and position are
    // stored; the scalar registers above have been assigned by then.
    const bool ok = tilesOK && mosaicsOK && bases.size() == 4 && sizes.size() == 4 && chars.size() == 4 &&
                    hs.size() == 4 && vs.size() == 4 && selects.size() == 6 && logics.size() == 6 && hiresOK &&
                    (width == 256 || width == 512) && height >= 224 &&
                    height <= 478 && positionOK;
    if (!ok) {
        r.fail();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        tileSize16[i] = tiles[i] != 0;
        mosaicEnable[i] = mosaics[i] != 0;
        // The same masks as in writeRegister, so a loaded base or scroll has the form a write
        // would give it.
        screenBase[i] = bases[i] & 0xFC00;
        screenSize[i] = sizes[i] & 3;
        charBase[i] = chars[i] & 0xF000;
        hofs[i] = hs[i] & 0x3FF;
        vofs[i] = vs[i] & 0x3FF;
    }
    for (int i = 0; i < 6; ++i) {
        windowSelect[i] = selects[i];
        windowLogic[i] = logics[i] & 3;
    }
    frameWidth = width;
    frameHeight = height;
    for (size_t i = 0; i < 240; ++i) lineIsHires[i] = hires[i] != 0;
    currentLine = line;
    renderedX = x;
    lineVisible = visible;
}

}  // namespace vantile::snes
