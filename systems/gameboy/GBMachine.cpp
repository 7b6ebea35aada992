// Address decoding, I/O registers, power-on state and the machine's save-state block.
#include "systems/gameboy/GBMachine.hpp"

#include <algorithm>

#include "systems/gameboy/GBSuperGameBoy.hpp"

namespace vantile::gb {

GBMachine::GBMachine(GameBoyModel m, GBCartridge& c, bool colourMode)
    : model(m), isCGB(m == GameBoyModel::cgb), cgbMode(colourMode && m == GameBoyModel::cgb), cart(c), apu(isCGB) {
    if (model == GameBoyModel::sgb) sgb = std::make_unique<GBSuperGameBoy>();
    apu.attach(&divCounter, &doubleSpeed, &cpu.stopped);
    powerOn();
}

GBMachine::~GBMachine() = default;

void GBMachine::powerOn() {
    cart.reset();
    cpu.resetState();
    cpu.ldbbHit = false;
    const bool compat = isCGB && !cgbMode;
    if (model == GameBoyModel::dmg) {
        cpu.a = 0x01, cpu.f = cart.header.headerChecksum == 0 ? 0x80 : 0xB0;
        cpu.b = 0x00, cpu.c = 0x13, cpu.d = 0x00, cpu.e = 0xD8, cpu.h = 0x01, cpu.l = 0x4D;
    } else if (model == GameBoyModel::sgb) {
        cpu.a = 0x01, cpu.f = 0x00;
        cpu.b = 0x00, cpu.c = 0x14, cpu.d = 0x00, cpu.e = 0x00, cpu.h = 0xC0, cpu.l = 0x60;
    } else if (!compat) {
        cpu.a = 0x11, cpu.f = 0x80;
        cpu.b = 0x00, cpu.c = 0x00, cpu.d = 0xFF, cpu.e = 0x56, cpu.h = 0x00, cpu.l = 0x0D;
    } else {
        cpu.a = 0x11, cpu.f = 0x80;
        cpu.b = cart.isNintendoLicensed ? cart.titleChecksum : 0, cpu.c = 0x00;
        cpu.d = 0x00, cpu.e = 0x08, cpu.h = 0x00, cpu.l = 0x7C;
    }
    wram.fill(0);
    vram.fill(0);
    oam.fill(0);
    hram.fill(0);
    io.fill(0xFF);
    io[0x01] = 0;
    io[0x05] = 0;
    io[0x06] = 0;
    io[0x07] = 0xF8;
    io[0x0F] = 0xE1;
    io[0x40] = 0x91;
    io[0x41] = 0x85;
    io[0x42] = io[0x43] = io[0x45] = 0;
    io[0x44] = 0;
    io[0x47] = 0xFC;
    io[0x4A] = io[0x4B] = 0;
    io[0x4D] = 0;
    io[0x70] = 0xF8;
    io[0x56] = 0;
    io[0x72] = io[0x73] = io[0x74] = io[0x75] = 0;
    const bool mono = !isCGB;
    io[0x00] = (model == GameBoyModel::dmg || (isCGB && !compat)) ? 0xCF : 0xFF;
    io[0x02] = (isCGB && !compat) ? 0x7F : 0x7E;
    io[0x46] = io[0x48] = io[0x49] = mono ? 0xFF : 0x00;
    io[0x4C] = (isCGB && !compat) ? cart.header.cgbFlag : 0x04;
    if (isCGB && !compat) {
        io[0x68] = 0x80, io[0x6A] = 0x81, io[0x6C] = 0x00;
    } else {
        io[0x68] = 0x88, io[0x6A] = 0x90, io[0x6C] = 0x01;
    }
    ie = 0;
    wramBank = 1;
    vramBank = 0;
    bgPaletteData.fill(0xFF);
    objPaletteData.fill(0xFF);
    if (compat) {
        const uint16_t bg[4] = {0x7FFF, 0x1BEF, 0x6180, 0x0000};
        const uint16_t obj[4] = {0x7FFF, 0x421F, 0x1CF2, 0x0000};
        for (int i = 0; i < 4; ++i) {
            bgPaletteData[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(bg[i]);
            bgPaletteData[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(bg[i] >> 8);
            for (int p = 0; p < 2; ++p) {
                objPaletteData[static_cast<size_t>(8 * p + 2 * i)] = static_cast<uint8_t>(obj[i]);
                objPaletteData[static_cast<size_t>(8 * p + 2 * i + 1)] = static_cast<uint8_t>(obj[i] >> 8);
            }
        }
    }
    recomputePalettes();

    pendingCycles = 0;
    frameUnits = 0;
    totalUnits = 0;
    frameReady = false;
    doubleSpeed = false;
    divCounter = isCGB ? 0x1EA0 : 0xABCC;
    apu.powerOn(isCGB, model == GameBoyModel::sgb, cgbMode, divCounter);
    timaReloadDelay = 0;
    dividerDelay = 0;
    serialCycles = 0;
    dmaIndex = 160;
    dmaDelay = dmaCycles = 0;
    dmaSource = 0;
    hdmaSource = hdmaDest = 0;
    hdmaStepsLeft = 0;
    hdmaHBlank = hdmaGeneral = false;
    speedSwitchHaltCountdown = speedSwitchCountdown = speedSwitchFreeze = 0;
    doubleSpeedAlignment = 0;
    displayOnSince = 0;
    // The start-up program hands over in vertical blank, on the last line.
    windowY = 255;
    wyTriggered = false;
    wxTriggered = false;
    positionInLine = 240;
    pipeState = pipeLead;
    pipeWait = 0;
    bgFIFO.fill(0);
    objFIFO.fill(0);
    objFIFOPriority.fill(0);
    bgFIFORead = bgFIFOSize = objFIFORead = objFIFOSize = 0;
    fetcherState = 0;
    currentTile = currentTileAttributes = currentTileData0 = currentTileData1 = 0;
    lastTileIndexAddress = lastTileDataAddress = 0;
    fetcherY = windowTileX = 0;
    windowIsBeingFetched = insertBGPixel = lineHasFractionalScrolling = false;
    duringObjectFetch = objectFetchAborted = wxJustChanged = false;
    disableWindowPixelInsertionGlitch = false;
    tileSelGlitch = lastTileset = cgbWXGlitch = wx166InterruptGlitch = delayedGlitchHblankInterrupt = false;
    dataForSelGlitch = 0;
    oamPPUBlocked = vramPPUBlocked = cgbPalettesPPUBlocked = false;
    hdmaInProgress = dmaPPUVramConflict = false;
    addrForHdmaConflict = 0xFFFF;
    dmaPPUVramConflictAddr = 0;
    origNVisibleObjs = 0;
    mode2YBus = mode2XBus = 0;
    dmaScanFrom = dmaScanTo = -1;
    dmaScanHalted = 0;
    hblankStartDot = -1;
    cpuVRAMBus = 0;
    frameRepeatUnits = 0;
    lcdX = 0;
    nVisibleObjs = 0;
    statLine = false;
    displayUnits = 0;
    offDots = 0;
    line = 0;
    startLine();
    updateDisplayDue();
    updateDividerWatch();
    screen.fill(sgb ? 0xFF000000 : 0xFFFFFFFF);
    if (sgb) sgb->reset();
    updateJoyp();
}

void GBMachine::addressCycle(uint16_t address) {
    if (pendingCycles) advance(pendingCycles);
    pendingCycles = 4;
    if (!isCGB && (address >> 8) == 0xFE) oamBug(address);
}

// The OAM row the object scan is at (a multiple of 8; 8 after the first pair of objects,
// 160 at the end), or -1 outside the scan. Only the monochrome models corrupt OAM. The
// scan reads its first object two dots after STAT shows mode 2 (dot 3 of the line) and
// then moves on a row every 4 dots.
int GBMachine::accessedOAMRow() const {
    if (isCGB || !(io[0x40] & 0x80)) return -1;
    const int dots = lineDot + static_cast<int>(displayUnits >> 1);
    if (phase == 1 && mode == 2) return dots < 3 ? 0 : std::min(160, ((dots - 3) / 4 + 1) * 8);
    // The scan points at row 0 from the last dots of the line before until it starts.
    if (phase == 0 || (phase == 3 && line < 143 && dots >= 453)) return 0;
    return -1;
}

// Monochrome models: reads are cut off from the dot before the scan, writes from the scan
// on, except in its last dots (the last three objects), up to the end of drawing.
bool GBMachine::oamReadsBlocked() const {
    return (io[0x40] & 0x80) && (mode == 2 || mode == 3 || (phase == 0 && !isCGB));
}

bool GBMachine::oamWritesBlocked() const {
    if (!(io[0x40] & 0x80) || (mode != 2 && mode != 3)) return false;
    if (isCGB || mode == 3 || phase != 1) return true;
    return lineDot + static_cast<int>(displayUnits >> 1) < 77;
}

uint8_t GBMachine::readOAM(uint16_t address) {
    const int offset = address & 0xFF;
    if (!isCGB && oamWritesBlocked()) {
        oamBugRead(address);
        return 0xFF;
    }
    // A running OAM DMA holds the whole area, except just before its first byte.
    if (dmaIndex < 160 && (dmaIndex > 0 || dmaDelay > 0)) return 0xFF;
    if (oamReadsBlocked()) {
        if (!isCGB && offset < 0xA0) oamBlockedReadCorruption(address);
        return 0xFF;
    }
    if (offset < 0xA0) return oam[static_cast<size_t>(offset)];
    if (!isCGB) return 0x00;
    return static_cast<uint8_t>((offset & 0xF0) | (offset >> 4));
}

void GBMachine::writeOAM(uint16_t address, uint8_t value) {
    const int offset = address & 0xFF;
    if (oamWritesBlocked()) {
        if (!isCGB) oamBug(address);
        return;
    }
    if (dmaIndex < 160 || (isCGB && oamReadsBlocked())) return;
    if (isCGB) {
        if (offset < 0xA0) oam[static_cast<size_t>(offset)] = value;
        return;
    }
    const int r = accessedOAMRow();
    if (offset >= 0xA0) {
        if (r == 0) oam[static_cast<size_t>(offset & 7)] = value;
        return;
    }
    const int w = offset & 0xF8;
    if (r == 160) {
        // The scan's bus still holds the last row: the written row takes it, the written
        // word keeping its own bits where the last row and its X byte differ.
        const int j = offset & 6;
        uint8_t last[8];
        for (int i = 0; i < 8; ++i) last[i] = oam[static_cast<size_t>(152 + i)];
        const uint8_t x = oam[156];
        for (int i = 0; i < 8; ++i) {
            uint8_t& b = oam[static_cast<size_t>(w + i)];
            if (i == j || i == j + 1) {
                const uint8_t keep = last[i] ^ x;
                b = static_cast<uint8_t>((b & keep) | (last[i] & ~keep));
            } else {
                b = last[i];
            }
        }
    }
    oam[static_cast<size_t>(offset)] = value;
    if (r == 0) {
        // Row 0 on the bus: the first row takes the written row, its first word merged.
        for (int k = 0; k < 2; ++k) {
            const uint8_t b = oam[static_cast<size_t>((offset & 0xFE) + k)], c = oam[static_cast<size_t>(w + k)];
            const uint8_t agree = static_cast<uint8_t>(~(b ^ c));
            oam[static_cast<size_t>(k)] = static_cast<uint8_t>((oam[static_cast<size_t>(k)] & ~agree) | (b & agree));
        }
        for (int i = 2; i < 8; ++i) oam[static_cast<size_t>(i)] = oam[static_cast<size_t>(w + i)];
    }
}

namespace {
uint16_t word(const std::array<uint8_t, 256>& oam, int at) {
    return static_cast<uint16_t>(oam[static_cast<size_t>(at)] | oam[static_cast<size_t>(at + 1)] << 8);
}
void setWord(std::array<uint8_t, 256>& oam, int at, uint16_t v) {
    oam[static_cast<size_t>(at)] = static_cast<uint8_t>(v);
    oam[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(v >> 8);
}
void copyRow(std::array<uint8_t, 256>& oam, int to, int from) {
    for (int i = 0; i < 8; ++i) oam[static_cast<size_t>(to + i)] = oam[static_cast<size_t>(from + i)];
}
}  // namespace

// A write-type access (an OAM write, or 16-bit arithmetic putting an OAM address on the
// bus) while the display scans object memory rewrites the row being scanned from the
// row before.
void GBMachine::oamBug(uint16_t address) {
    if (address < 0xFE00 || address > 0xFEFF) return;
    const int r = accessedOAMRow();
    if (r < 8) return;
    uint16_t a = word(oam, r), b = word(oam, r - 8), c = word(oam, r - 4);
    setWord(oam, r, static_cast<uint16_t>(((a ^ c) & (b ^ c)) ^ c));
    for (int i = 2; i < 8; ++i) oam[static_cast<size_t>(r + i)] = oam[static_cast<size_t>(r - 8 + i)];
}

// A read while reads are cut off but writes are not: at row 0 the first row and the
// addressed one mix, at row 160 the last row spreads into the addressed one.
void GBMachine::oamBlockedReadCorruption(uint16_t address) {
    const int r = accessedOAMRow();
    const int row = address & 0xF8;
    if (r == 0) {
        const uint16_t a = word(oam, 0), w = word(oam, row), v = word(oam, address & 0xFE);
        const uint16_t merged = static_cast<uint16_t>(w | (v & a));
        setWord(oam, row, merged);
        setWord(oam, 0, merged);
        for (int i = 2; i < 8; ++i) oam[static_cast<size_t>(i)] = oam[static_cast<size_t>(row + i)];
    } else if (r == 160) {
        const int j = address & 7;
        const int at = 152 + (address & 6);
        uint16_t p = word(oam, at), q = word(oam, 156);
        const uint16_t w = word(oam, (j == 2 || j == 3) ? (address & 0xFE) : row);
        if (j <= 3) {
            q = static_cast<uint16_t>(q & (w | p));
            p = static_cast<uint16_t>(p & w);
        } else if (j >= 6) {
            q = static_cast<uint16_t>(q & w);
        }
        if (j != 4 && j != 5) setWord(oam, at, static_cast<uint16_t>(q | p));
        copyRow(oam, row, 152);
    }
}

// A read during the scan mixes the rows around the one being scanned.
void GBMachine::oamBugRead(uint16_t address) {
    if (address < 0xFE00 || address > 0xFEFF) return;
    const int r = accessedOAMRow();
    if (r < 8) return;
    const uint16_t a = word(oam, r), b = word(oam, r - 8), c = word(oam, r - 4);
    if ((r & 0x18) == 0x08 || (r & 0x18) == 0x18) {
        const uint16_t v = static_cast<uint16_t>(b | (c & a));
        setWord(oam, r - 8, v);
        setWord(oam, r, v);
    } else if ((r & 0x18) == 0x10) {
        if (r < 0x98) {
            const uint16_t d = word(oam, r - 16);
            const uint16_t v = static_cast<uint16_t>(((a | d | c) & b) | (a & d & c));
            setWord(oam, r - 8, v);
            copyRow(oam, r - 16, r - 8);
        }
    } else if (r < 0x98) {
        const uint16_t d = word(oam, r - 16), e = word(oam, r - 32);
        uint16_t v;
        switch (r) {
        case 0x40: v = static_cast<uint16_t>((((a | d | e | c) | (word(oam, 0x32) & ~word(oam, 0x3A))) & b) | (e & d & c)); break;
        case 0x60: v = static_cast<uint16_t>(((c | a | d | e) & b) | (d & c & e)); break;
        case 0x20: v = static_cast<uint16_t>((d & c & a & e) | ((c | a | d | e) & b)); break;
        default: v = static_cast<uint16_t>((d & c & a & e) | b); break;  // 0x80
        }
        setWord(oam, r - 8, v);
        for (int row : {r - 16, r - 32}) {
            setWord(oam, row, v);
            for (int i = 2; i < 8; ++i) oam[static_cast<size_t>(row + i)] = oam[static_cast<size_t>(r - 8 + i)];
        }
    }
    copyRow(oam, r, r - 8);
    if (r == 0x80) copyRow(oam, 0, r - 8);
}

// A read while the address register steps, during the scan: before the read's own
// corruption, the row before the scanned one mixes with the rows around it and is
// copied two rows back (not at the first four rows nor the last).
void GBMachine::oamBugReadStepping() {
    if (!oamWritesBlocked()) return;
    const int r = accessedOAMRow();
    if (r < 32 || r > 144) return;
    const uint16_t a = word(oam, r - 16), b = word(oam, r - 8), c = word(oam, r), d = word(oam, r - 4);
    setWord(oam, r - 8, static_cast<uint16_t>((b & (a | c | d)) | (a & c & d)));
    copyRow(oam, r - 16, r - 8);
}

uint8_t GBMachine::pushIntoIF(uint8_t value) {
    if (pendingCycles) advance(pendingCycles);
    pendingCycles = 4;
    uint8_t old = io[0x0F];
    io[0x0F] = value;
    return old | 0xE0;
}

void GBMachine::acknowledge(int n) {
    if (pendingCycles > 2) advance(pendingCycles - 2);
    pendingCycles = 2;
    io[0x0F] &= static_cast<uint8_t>(~(1 << n));
}

void GBMachine::wake() {}

namespace {
enum class Bus { vram, wram, cart };
Bus busOf(uint16_t a) {
    if (a >= 0x8000 && a < 0xA000) return Bus::vram;
    if (a >= 0xC000) return Bus::wram;
    return Bus::cart;
}
}  // namespace

// Whether a processor access collides with the running OAM DMA (below 0xFE00 only).
bool GBMachine::dmaBlocks(uint16_t address) const {
    if (dmaIndex >= 160 || dmaDelay > 0 || address >= 0xFE00) return false;
    const uint16_t next = static_cast<uint16_t>(dmaSource + dmaIndex);
    if (address == next || (next >= 0xE000 && address == static_cast<uint16_t>(next - 0x2000))) return false;
    const Bus a = busOf(address), s = busOf(next);
    if (!isCGB) return (a == Bus::vram) == (s == Bus::vram);
    return a == s || (a == Bus::wram && s != Bus::vram) || (next >= 0xE000 && a == Bus::cart);
}

uint8_t GBMachine::dmaConflictRead(uint16_t address) const {
    const uint16_t next = static_cast<uint16_t>(dmaSource + dmaIndex);
    const uint16_t last = static_cast<uint16_t>(next - 1);
    if (isCGB && busOf(address) == Bus::wram && busOf(next) != Bus::wram) {
        // Work RAM reached through the DMA's bank choice: bit 12 of its last address.
        size_t bank = (last & 0x1000) ? static_cast<size_t>(wramBank) : 0;
        return wram[bank * 0x1000 + (address & 0x0FFF)];
    }
    if (isCGB && next >= 0xE000) return 0xFF;
    return peek(dmaIndex == 0 ? next : last);
}

void GBMachine::dmaConflictWrite(uint16_t address, uint8_t value) {
    const uint16_t next = static_cast<uint16_t>(dmaSource + dmaIndex);
    const uint16_t last = static_cast<uint16_t>(next - 1);
    uint8_t* copied = dmaIndex > 0 ? &oam[static_cast<size_t>(dmaIndex - 1)] : nullptr;
    if (!isCGB) {
        // The write lands on the address the DMA read last when that is ROM (a cartridge
        // control write) or video RAM, else it is dropped and ANDs into the byte copied.
        if (!copied) return;
        if (last < 0x8000) cart.writeControl(last, value);
        else if (last < 0xA000) vram[static_cast<size_t>(vramBank * 0x2000 + (last & 0x1FFF))] = value;
        else *copied &= value;
        return;
    }
    const Bus a = busOf(address);
    if (a == Bus::wram && busOf(next) != Bus::wram) {
        size_t bank = (last & 0x1000) ? static_cast<size_t>(wramBank) : 0;
        wram[bank * 0x1000 + (address & 0x0FFF)] = value;
        return;
    }
    if (!copied) return;
    if (next < 0x8000) {
        *copied = 0;
        cart.writeControl(last, value);
    } else if (busOf(next) == Bus::vram) {
        *copied = 0;
        vram[static_cast<size_t>(vramBank * 0x2000 + (last & 0x1FFF))] = value;
    }
}

uint8_t GBMachine::read(uint16_t address) {
    if (dmaIndex < 160 && dmaBlocks(address)) return dmaConflictRead(address);
    switch (address >> 12) {
    case 0x0:
        if (bootROMMapped && (address < 0x100 || (isCGB && address >= 0x200 && address < 0x900)))
            return bootROM[address];
        return cart.readROM(address);
    case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
        return cart.readROM(address);
    case 0x8: case 0x9:
        return readVRAM(address);
    case 0xA: case 0xB:
        return cart.readRAM(address);
    case 0xC: case 0xE:
        return wram[address & 0x0FFF];
    case 0xD:
        return wram[static_cast<size_t>(wramBank * 0x1000 + (address & 0x0FFF))];
    default:
        if (address < 0xFE00) return wram[static_cast<size_t>(wramBank * 0x1000 + (address & 0x0FFF))];
        if (address < 0xFF00) return readOAM(address);
        if (address < 0xFF80) return readIO(address & 0x7F);
        if (address < 0xFFFF) return hram[address & 0x7F];
        return ie;
    }
}

// In the dot after drawing ends the fetcher still drives the video RAM address lines, so
// a processor read meets its last address (not at double speed).
uint8_t GBMachine::readVRAM(uint16_t address) {
    if (mode == 3 && (io[0x40] & 0x80)) return 0xFF;
    size_t at = static_cast<size_t>(vramBank * 0x2000 + (address & 0x1FFF));
    if (phase == 3 && lineDot + (displayUnits >> 1) == hblankStartDot && !doubleSpeed) [[unlikely]] {
        if (!isCGB) {
            if (address >= 0x9000 && !(lastTileDataAddress & 0x1000)) at &= ~size_t{0x1000};
        } else if (address < 0x9000) {
            if (lastTileDataAddress & 0x1000) {
                const uint8_t previous = cpuVRAMBus;
                cpuVRAMBus = vram[at];
                return previous;
            }
            at = lastTileDataAddress;
        } else {
            at = lastTileIndexAddress;
        }
    }
    return cpuVRAMBus = vram[at];
}

uint8_t GBMachine::peek(uint16_t address) const {
    switch (address >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
        return cart.readROM(address);
    case 0x8: case 0x9: return vram[static_cast<size_t>(vramBank * 0x2000 + (address & 0x1FFF))];
    case 0xA: case 0xB: {
        int64_t o = cart.ramOffset(address);
        return o < 0 ? 0xFF : cart.ram[static_cast<size_t>(o)];
    }
    case 0xC: case 0xE: return wram[address & 0x0FFF];
    case 0xD: return wram[static_cast<size_t>(wramBank * 0x1000 + (address & 0x0FFF))];
    default:
        if (address < 0xFE00) return wram[static_cast<size_t>(wramBank * 0x1000 + (address & 0x0FFF))];
        if (address < 0xFEA0) return oam[address & 0xFF];
        if (address < 0xFF00) return 0xFF;
        if (address < 0xFF80) return io[address & 0x7F];
        if (address < 0xFFFF) return hram[address & 0x7F];
        return ie;
    }
}

void GBMachine::write(uint16_t address, uint8_t value) {
    if (dmaIndex < 160 && dmaBlocks(address)) {
        dmaConflictWrite(address, value);
        return;
    }
    switch (address >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
        cart.writeControl(address, value);
        return;
    case 0x8: case 0x9:
        if (vramWritesBlocked()) return;
        vram[static_cast<size_t>(vramBank * 0x2000 + (address & 0x1FFF))] = value;
        return;
    case 0xA: case 0xB:
        cart.writeRAM(address, value);
        return;
    case 0xC: case 0xE:
        wram[address & 0x0FFF] = value;
        return;
    case 0xD:
        wram[static_cast<size_t>(wramBank * 0x1000 + (address & 0x0FFF))] = value;
        return;
    default:
        if (address < 0xFE00) {
            wram[static_cast<size_t>(wramBank * 0x1000 + (address & 0x0FFF))] = value;
        } else if (address < 0xFF00) {
            writeOAM(address, value);
        } else if (address < 0xFF80) {
            writeIO(address & 0x7F, value);
        } else if (address < 0xFFFF) {
            hram[address & 0x7F] = value;
        } else {
            ie = value;
        }
    }
}

// Register writes land at their own moment inside the M-cycle: `at` cycles after its
// start (negative: before the time owed is fully run), leaving `rest` cycles owed. Some
// first show an intermediate value for `gap` cycles.
void GBMachine::writeIOTimed(int reg, uint8_t value) {
    int at = 0, rest = 4, gap = 0;
    int first = -1;          // the intermediate value, when there is one
    bool statGlitch = false; // monochrome STAT write: every source enabled for a moment
    bool selGlitch = false;  // Color LCDC write changing the tile-data select
    const uint8_t old = io[static_cast<size_t>(reg)];
    if (reg == 0x0F) {
        at = 1, rest = 3;
    } else if (!isCGB) {
        switch (reg) {
        case 0x40: first = 0, at = -2, gap = 1, rest = 5; break;  // the intermediate value comes below
        case 0x41: statGlitch = true, gap = 1, rest = 3; break;
        case 0x42: at = -1, rest = 5; break;
        case 0x43: at = -2, rest = 6; break;
        case 0x47: case 0x48: case 0x49: first = old | value, at = -2, gap = 1, rest = 5; break;
        default: break;
        }
    } else if (doubleSpeed) {
        if (reg == 0x40) first = (old & 0x81) | (value & 0x7E), at = -2, gap = 2, rest = 4;
        if (reg == 0x40) selGlitch = ((old ^ value) & 0x10) != 0;
        else if (reg == 0x41) first = (value & ~0x08) | (old & 0x08), gap = 1, rest = 3;
        else if (reg == 0x43) at = -2, rest = 6;
    } else {
        // Clearing the tile-data select exposes the data latch to the fetcher for a cycle.
        if (reg == 0x40 && (old & 0x10) && !(value & 0x10)) selGlitch = true, rest = 3;
        if (reg == 0x45 || reg == 0x4B) at = 1, rest = 3;
        else if (reg >= 0x47 && reg <= 0x49) at = -2, rest = 6;
        else if (reg == 0x41) first = (value & ~0x40) | (old & 0x40), gap = 1, rest = 3;
    }
    int run = pendingCycles + at;
    if (run > 0) advance(run);
    else rest += run;  // less owed than the offset: the M-cycle keeps its length
    if (statGlitch || first >= 0) {
        if (statGlitch) {
            // The write first acts as 0xFF: any source that holds raises the interrupt.
            bool any = mode == 0 || mode == 1 || (io[0x41] & 4);
            // In the dot before the object scan only the scan's source counts, and the
            // write acts as 0xDF (scan source off) when STAT had only the blank's source.
            if (phase == 0) any = !((old & 0x08) && !(old & 0x20));
            if ((io[0x40] & 0x80) && any && !statLine) requestInterrupt(1);
        } else {
            if (reg == 0x40 && !isCGB) {
                // Objects go off for a cycle unless drawing is inside a line or the value
                // keeps them, and always when it cuts an object fetch short.
                catchUpDrawing();
                bool keep = positionInLine != 0 || (value & 0x02);
                if (duringObjectFetch && !(value & 0x02)) keep = false;
                first = (keep ? old : (old & ~0x02)) | (value & 0x01);
            }
            if (reg == 0x40 && !isCGB && windowIsBeingFetched && (old & 0x20) && !(value & 0x20))
                disableWindowPixelInsertionGlitch = true;
            writeIO(reg, static_cast<uint8_t>(first));
        }
        if (selGlitch) tileSelGlitch = true;
        advance(gap);
        if (selGlitch) {
            catchUpDrawing();
            tileSelGlitch = false;
        }
    } else if (selGlitch) {
        writeIO(reg, value);
        tileSelGlitch = true;
        advance(1);
        catchUpDrawing();
        tileSelGlitch = false;
        pendingCycles = rest;
        return;
    }
    pendingCycles = rest;
    writeIO(reg, value);
}

uint8_t GBMachine::readIO(int reg) {
    if (reg == watchAddress - 0xFF00)
        watchLog.push_back({totalUnits / 2, line, mode});
    switch (reg) {
    case 0x00:
        if (sgb && sgb->logJoyp) sgb->noteJoyp(false, io[0x00] | 0xC0, cpu.pc);
        return io[0x00] | 0xC0;
    case 0x01: return io[0x01];
    case 0x02: return io[0x02] | (isCGB ? 0x7C : 0x7E);
    case 0x04: return static_cast<uint8_t>(divCounter >> 8);
    case 0x05: return io[0x05];
    case 0x06: return io[0x06];
    case 0x07: return io[0x07] | 0xF8;
    case 0x0F: return io[0x0F] | 0xE0;
    case 0x40: case 0x42: case 0x43: case 0x45: case 0x46: case 0x47: case 0x48: case 0x49: case 0x4A: case 0x4B:
        return io[static_cast<size_t>(reg)];
    case 0x41: {
        // The object scan shows as mode 0 while an OAM DMA holds object memory.
        uint8_t v = io[0x41] | 0x80;
        if (dmaIndex < 160 && dmaDelay == 0 && (v & 3) == 2) v &= 0xFC;
        return v;
    }
    case 0x44: return io[0x44];
    case 0x4D: return cgbMode ? static_cast<uint8_t>((doubleSpeed ? 0xFE : 0x7E) | (io[0x4D] & 1)) : 0xFF;
    case 0x4F: return isCGB ? static_cast<uint8_t>(vramBank | 0xFE) : 0xFF;
    case 0x55:
        if (!cgbMode) return 0xFF;
        return static_cast<uint8_t>(((hdmaStepsLeft - 1) & 0x7F) | (hdmaHBlank || hdmaGeneral ? 0 : 0x80));
    case 0x56: return cgbMode ? static_cast<uint8_t>((io[0x56] & 0xC1) | 0x2E) : 0xFF;
    case 0x68: case 0x6A: return isCGB ? static_cast<uint8_t>(io[static_cast<size_t>(reg)] | 0x40) : 0xFF;
    case 0x50: return bootROMMapped ? 0xFE : 0xFF;
    case 0x69: case 0x6B: {
        if (!cgbMode && !bootROMMapped) return 0xFF;
        if ((io[0x40] & 0x80) && mode == 3) return 0xFF;
        uint8_t index = io[static_cast<size_t>(reg - 1)] & 0x3F;
        return reg == 0x69 ? bgPaletteData[index] : objPaletteData[index];
    }
    case 0x6C: return isCGB ? static_cast<uint8_t>(io[0x6C] | 0xFE) : 0xFF;
    case 0x70: return cgbMode ? io[0x70] : 0xFF;
    case 0x72: case 0x73: return isCGB ? io[static_cast<size_t>(reg)] : 0xFF;
    case 0x74: return cgbMode ? io[0x74] : 0xFF;
    case 0x75: return isCGB ? static_cast<uint8_t>(io[0x75] | 0x8F) : 0xFF;
    case 0x76: case 0x77: return isCGB ? apu.pcm(reg - 0x76, frameUnits) : 0xFF;
    default:
        if (reg >= 0x10 && reg < 0x40) return apu.read(reg, frameUnits);
        return 0xFF;
    }
}

void GBMachine::writeIO(int reg, uint8_t value) {
    switch (reg) {
    case 0x00:
        if (sgb) {
            if (sgb->logJoyp) sgb->noteJoyp(true, value, cpu.pc);
            sgb->joypWritten(value);
        }
        io[0x00] = static_cast<uint8_t>((io[0x00] & 0xCF) | (value & 0x30));
        updateJoyp();
        return;
    case 0x01: io[0x01] = value; return;
    case 0x02:
        io[0x02] = value;
        if ((value & 0x81) == 0x81) {
            if (recordSerial) serialOutput.push_back(io[0x01]);
            // 8 bits at 8,192 Hz (fast mode on the Color model: 32 times faster).
            serialCycles = (cgbMode && (value & 2)) ? 8 * 16 : 8 * 512;
            if (doubleSpeed) serialCycles *= 1;
        }
        return;
    case 0x04: case 0x05: case 0x06: case 0x07: writeTimer(reg, value); return;
    case 0x0F: io[0x0F] = value | 0xE0; return;
    case 0x40:
        noteDisplaySwitch(value);
        writeLCDC(value);
        return;
    case 0x41: {
        io[0x41] = static_cast<uint8_t>((io[0x41] & 0x87) | (value & 0x78));
        updateStat();
        return;
    }
    case 0x42: case 0x43: case 0x47: case 0x48: case 0x49: case 0x4A: case 0x4B:
        // The pixels drawn so far used the old value.
        catchUpDrawing();
        io[static_cast<size_t>(reg)] = value;
        if (!isCGB && reg >= 0x47 && reg <= 0x49) recomputePalettes();
        if (reg == 0x4A) wyCheck();
        if (reg == 0x4B) {
            wxJustChanged = true;
            if (isCGB && phase == 2) updateWXGlitch();
        }
        return;
    case 0x45:
        io[0x45] = value;
        updateStat();
        return;
    case 0x46:
        io[0x46] = value;
        dmaSource = static_cast<uint16_t>((value >= 0xE0 ? value - 0x20 : value) << 8);
        dmaIndex = 0;
        dmaDelay = 4;
        dmaCycles = 0;
        return;
    case 0x4C:
        if (isCGB && bootROMMapped) {
            cgbMode = !(value & 0x0C);
            io[0x4C] = value;
        }
        return;
    case 0x4D:
        if (cgbMode) io[0x4D] = static_cast<uint8_t>((io[0x4D] & 0x80) | (value & 1));
        return;
    case 0x4F:
        if (cgbMode) vramBank = value & 1;
        return;
    case 0x50:
        if (value & 1) bootROMMapped = false;
        return;
    case 0x51: if (cgbMode) hdmaSource = static_cast<uint16_t>((hdmaSource & 0x00F0) | value << 8); return;
    case 0x52: if (cgbMode) hdmaSource = static_cast<uint16_t>((hdmaSource & 0xFF00) | (value & 0xF0)); return;
    case 0x53: if (cgbMode) hdmaDest = static_cast<uint16_t>((hdmaDest & 0x00F0) | (value & 0x1F) << 8); return;
    case 0x54: if (cgbMode) hdmaDest = static_cast<uint16_t>((hdmaDest & 0x1F00) | (value & 0xF0)); return;
    case 0x55:
        if (!cgbMode) return;
        if (hdmaHBlank && !(value & 0x80)) {
            hdmaHBlank = false;  // cancels the running HBlank transfer
            return;
        }
        hdmaStepsLeft = (value & 0x7F) + 1;
        if (value & 0x80) {
            hdmaHBlank = true;
            if (!(io[0x40] & 0x80) || mode == 0) { /* first block waits for the next HBlank */ }
        } else {
            hdmaGeneral = true;
        }
        return;
    case 0x56: if (isCGB) io[0x56] = value; return;
    case 0x68: case 0x6A: if (isCGB) io[static_cast<size_t>(reg)] = value; return;
    case 0x69: case 0x6B: {
        if (!cgbMode && !bootROMMapped) return;
        uint8_t& index = io[static_cast<size_t>(reg - 1)];
        if (!((io[0x40] & 0x80) && mode == 3)) {
            auto& data = reg == 0x69 ? bgPaletteData : objPaletteData;
            data[index & 0x3F] = value;
            setPaletteColour(reg == 0x6B, (index & 0x3F) >> 1);
        }
        if (index & 0x80) index = static_cast<uint8_t>(0x80 | ((index + 1) & 0x3F));
        return;
    }
    case 0x6C: if (isCGB) io[0x6C] = value; return;
    case 0x70:
        if (cgbMode) {
            wramBank = (value & 7) ? (value & 7) : 1;
            io[0x70] = value | 0xF8;
        }
        return;
    case 0x72: case 0x73: case 0x74: case 0x75: io[static_cast<size_t>(reg)] = value; return;
    default:
        if (reg >= 0x10 && reg < 0x40) apu.write(reg, value, frameUnits);
        return;
    }
}

void GBMachine::setKeys(uint8_t pressed) {
    if (pressed == keys) return;
    keys = pressed;
    updateJoyp();
}

uint8_t GBMachine::updateJoyp() {
    uint8_t select = io[0x00] & 0x30;
    uint8_t k = keys;
    if (sgb && sgb->currentPlayer >= 1) k = sgb->otherKeys[static_cast<size_t>(sgb->currentPlayer - 1)];
    // The cross cannot press both opposite directions.
    if ((k & 0x03) == 0x03) k &= static_cast<uint8_t>(~0x02);
    if ((k & 0x0C) == 0x0C) k &= static_cast<uint8_t>(~0x08);
    uint8_t pressed = 0;
    if (!(select & 0x10)) pressed |= k & 0x0F;
    if (!(select & 0x20)) pressed |= k >> 4;
    uint8_t old = io[0x00] & 0x0F;
    uint8_t low = static_cast<uint8_t>(~pressed & 0x0F);
    // With neither group selected a multiplayer adapter answers the current pad's number.
    if (sgb && select == 0x30 && sgb->playerCount >= 2) low = static_cast<uint8_t>(15 - sgb->currentPlayer);
    if (old & ~low) requestInterrupt(4);
    io[0x00] = static_cast<uint8_t>(0xC0 | select | low);
    return io[0x00];
}

void GBMachine::stopInstruction() {
    sync();
    // The processor already drives the next address; where a read has an effect (video
    // RAM, cartridge RAM, the top page) it happens, its byte unused.
    if (const uint16_t pc = cpu.pc; (pc >= 0x8000 && pc < 0xC000) || pc >= 0xF000) (void)read(pc);
    const bool held = (io[0x00] & 0x0F) != 0x0F;
    const bool switching = cgbMode && (io[0x4D] & 1) && !held;
    const bool pending = pendingInterrupts() != 0;
    auto consumeSecondByte = [&] {
        cycleRead(cpu.pc);
        cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
        sync();
    };
    if (!switching && held) {
        // A held button: with an interrupt waiting STOP is a one-byte no-op, else a HALT.
        if (pending) return;
        consumeSecondByte();
        cpu.halted = cpu.justHalted = true;
        return;
    }
    // STOP mode proper: the divider restarts from 0, and with interrupts disabled it
    // starts counting again one M-cycle later than after a DIV write.
    writeDIV();
    if (!cpu.ime) dividerDelay = 4;
    cpu.stopped = true;
    if (!switching) {
        stopDisplayBlocks(true);
        if (!pending) consumeSecondByte();
        return;
    }
    if (!pending) consumeSecondByte();
    if (doubleSpeed) {
        // Back to single speed at once; with the display on and the switch falling
        // between its dots, the machine waits 2 cycles for them to line up.
        doubleSpeed = false;
        updateDividerWatch();
        if ((io[0x40] & 0x80) && (displayAlignment() & 7)) speedSwitchFreeze = 2;
    } else {
        // Double speed takes effect 6 cycles later.
        speedSwitchCountdown = 6;
        speedSwitchFreeze = 1;
    }
    io[0x4D] = 0;
    cpu.stopped = false;
    if (pending) return;
    // The processor then waits, halted, until an interrupt or for 0x20008 cycles, and for
    // the first 5 cycles everything but the divider stands still.
    speedSwitchFreeze = 5;
    speedSwitchHaltCountdown = 0x20008;
    cpu.halted = cpu.justHalted = true;
}

void GBMachine::advanceSwitching(int cycles) {
    if (speedSwitchCountdown) {
        if (cycles > speedSwitchCountdown) {
            const int first = speedSwitchCountdown;
            speedSwitchCountdown = 0;
            advance(first);
            cycles -= first;
            doubleSpeed = !doubleSpeed;
            updateDividerWatch();
        } else if (cycles == speedSwitchCountdown) {
            speedSwitchCountdown = 0;
            doubleSpeed = !doubleSpeed;
            updateDividerWatch();
        } else {
            speedSwitchCountdown -= cycles;
        }
    }
    if (speedSwitchFreeze && cycles > 0) {
        const int frozen = std::min(speedSwitchFreeze, cycles);
        speedSwitchFreeze -= frozen;
        cycles -= frozen;
        // The divider and timer keep counting through the freeze.
        const uint32_t old = divCounter;
        const uint32_t now = old + static_cast<uint32_t>(frozen - (dividerDelay ? holdDivider(frozen) : 0));
        if ((now >> watchedDividerShift) != (old >> watchedDividerShift) || timaReloadDelay > 0)
            runTimer(old, now);
        else
            divCounter = static_cast<uint16_t>(now);
        if (speedSwitchHaltCountdown) endSpeedSwitchHalt(frozen);
    }
    if (cycles > 0) advanceRunning(cycles, cycles - (dividerDelay ? holdDivider(cycles) : 0));
}

void GBMachine::endSpeedSwitchHalt(int cycles) {
    speedSwitchHaltCountdown -= cycles;
    if (speedSwitchHaltCountdown <= 0) {
        speedSwitchHaltCountdown = 0;
        cpu.halted = false;
    }
}

void GBMachine::stoppedSlice() {
    // The divider stands still while stopped; time still passes (4 cycles).
    const int units = doubleSpeed ? 4 : 8;
    frameUnits += units;
    totalUnits += units;
    stoppedDisplay(units);
    if ((io[0x00] & 0x0F) != 0x0F || (keys && (io[0x00] & 0x30) != 0x30)) {
        cpu.stopped = false;
        stopDisplayBlocks(false);
        advance(8);
    }
}

// ---- save state ----
// The machine block: processor, memories, timers and DMA, then the display, then its
// pixel pipeline, each group in a fixed order.

void GBMachine::save(StateWriter& w) const {
    w.u8(cpu.a), w.u8(cpu.f), w.u8(cpu.b), w.u8(cpu.c), w.u8(cpu.d), w.u8(cpu.e), w.u8(cpu.h), w.u8(cpu.l);
    w.u16(cpu.sp), w.u16(cpu.pc);
    w.boolean(cpu.ime), w.boolean(cpu.imeToggle), w.boolean(cpu.halted), w.boolean(cpu.justHalted);
    w.boolean(cpu.haltBug), w.boolean(cpu.stopped), w.boolean(cpu.locked);
    w.integer(pendingCycles);
    w.boolean(cgbMode);
    w.raw(wram.data(), wram.size());
    w.raw(vram.data(), vram.size());
    w.raw(oam.data(), oam.size());
    w.raw(hram.data(), hram.size());
    w.raw(io.data(), io.size());
    w.u8(ie);
    w.integer(wramBank), w.integer(vramBank);
    w.u16(divCounter);
    w.integer(timaReloadDelay);
    w.integer(dividerDelay);
    w.integer(serialCycles);
    w.u8(keys);
    w.integer(dmaIndex);
    w.u16(dmaSource);
    w.integer(dmaCycles), w.integer(dmaDelay);
    w.boolean(dmaPPUVramConflict);
    w.u16(dmaPPUVramConflictAddr);
    w.boolean(hdmaGeneral), w.boolean(hdmaHBlank), w.boolean(hdmaInProgress);
    w.integer(hdmaStepsLeft);
    w.u16(hdmaSource), w.u16(hdmaDest), w.u16(addrForHdmaConflict);
    w.boolean(doubleSpeed);
    w.integer(speedSwitchCountdown), w.integer(speedSwitchFreeze);
    w.integer(speedSwitchHaltCountdown);
    w.u8(displayAlignment());
    w.raw(bgPaletteData.data(), bgPaletteData.size());
    w.raw(objPaletteData.data(), objPaletteData.size());
    // Display.
    w.integer(displayUnits), w.integer(phase), w.integer(dotsLeft), w.integer(lineDot), w.integer(hblankStartDot);
    w.integer(line), w.integer(mode);
    w.boolean(statLine), w.boolean(oamPPUBlocked), w.boolean(vramPPUBlocked), w.boolean(cgbPalettesPPUBlocked);
    w.u8(static_cast<uint8_t>(windowY));
    w.boolean(wyTriggered), w.boolean(wxTriggered);
    w.u8(windowTileX);
    w.boolean(windowIsBeingFetched);
    w.boolean(wxJustChanged), w.boolean(cgbWXGlitch), w.boolean(wx166InterruptGlitch);
    w.boolean(disableWindowPixelInsertionGlitch);
    w.u8(static_cast<uint8_t>(positionInLine));
    w.integer(lcdX);
    w.boolean(lineHasFractionalScrolling), w.boolean(insertBGPixel), w.boolean(delayedGlitchHblankInterrupt);
    // The pixel pipeline, mid-line when the state is taken during mode 3.
    w.raw(bgFIFO.data(), bgFIFO.size());
    w.integer(bgFIFORead), w.integer(bgFIFOSize);
    w.raw(objFIFO.data(), objFIFO.size());
    w.raw(objFIFOPriority.data(), objFIFOPriority.size());
    w.integer(objFIFORead), w.integer(objFIFOSize), w.integer(fetcherState);
    w.integer(pipeState), w.integer(pipeWait);
    w.u8(currentTile), w.u8(currentTileAttributes), w.u8(currentTileData0), w.u8(currentTileData1);
    w.u16(lastTileIndexAddress), w.u16(lastTileDataAddress);
    w.boolean(lastTileset);
    w.u8(fetcherY), w.u8(dataForSelGlitch);
    w.boolean(tileSelGlitch);
    w.raw(visibleObjs.data(), visibleObjs.size());
    w.raw(objectsX.data(), objectsX.size());
    w.raw(objectsY.data(), objectsY.size());
    w.integer(nVisibleObjs), w.integer(origNVisibleObjs);
    w.u8(mode2YBus), w.u8(mode2XBus);
    w.integer(dmaScanFrom), w.integer(dmaScanTo);
    w.u64(dmaScanHalted);
    w.raw(dmaScanHaltedBytes.data(), dmaScanHaltedBytes.size());
    w.boolean(duringObjectFetch), w.boolean(objectFetchAborted), w.boolean(firstFrameAfterOn);
    w.integer(offDots);
    w.integer(frameRepeatUnits);
    w.u8(cpuVRAMBus);
    w.integer(frameUnits), w.integer(totalUnits);
    w.raw(screen.data(), screen.size() * sizeof(uint32_t));
}

void GBMachine::load(StateReader& r) {
    cpu.a = r.u8(), cpu.f = r.u8() & 0xF0, cpu.b = r.u8(), cpu.c = r.u8(), cpu.d = r.u8(), cpu.e = r.u8();
    cpu.h = r.u8(), cpu.l = r.u8();
    cpu.sp = r.u16(), cpu.pc = r.u16();
    cpu.ime = r.boolean(), cpu.imeToggle = r.boolean(), cpu.halted = r.boolean(), cpu.justHalted = r.boolean();
    cpu.haltBug = r.boolean(), cpu.stopped = r.boolean(), cpu.locked = r.boolean();
    const int64_t pending = r.integer();
    const bool colourMode = r.boolean();
    cgbMode = isCGB && colourMode;
    r.raw(wram.data(), static_cast<int64_t>(wram.size()));
    r.raw(vram.data(), static_cast<int64_t>(vram.size()));
    r.raw(oam.data(), static_cast<int64_t>(oam.size()));
    r.raw(hram.data(), static_cast<int64_t>(hram.size()));
    r.raw(io.data(), static_cast<int64_t>(io.size()));
    ie = r.u8();
    const int64_t wb = r.integer(), vb = r.integer();
    divCounter = r.u16();
    const int64_t reload = r.integer();
    const int64_t divHold = r.integer();
    const int64_t serial = r.integer();
    keys = r.u8();
    const int64_t di = r.integer();
    dmaSource = r.u16();
    const int64_t dc = r.integer(), dd = r.integer();
    dmaPPUVramConflict = r.boolean();
    dmaPPUVramConflictAddr = r.u16();
    hdmaGeneral = r.boolean(), hdmaHBlank = r.boolean(), hdmaInProgress = r.boolean();
    const int64_t steps = r.integer();
    hdmaSource = r.u16(), hdmaDest = r.u16(), addrForHdmaConflict = r.u16();
    doubleSpeed = r.boolean();
    const int64_t switchCountdown = r.integer(), switchFreeze = r.integer();
    const int64_t switchHalt = r.integer();
    const uint8_t alignment = r.u8();
    r.raw(bgPaletteData.data(), static_cast<int64_t>(bgPaletteData.size()));
    r.raw(objPaletteData.data(), static_cast<int64_t>(objPaletteData.size()));
    const int64_t du = r.integer(), ph = r.integer(), dl = r.integer(), ld = r.integer(), hs = r.integer();
    const int64_t ln = r.integer(), md = r.integer();
    statLine = r.boolean(), oamPPUBlocked = r.boolean(), vramPPUBlocked = r.boolean();
    cgbPalettesPPUBlocked = r.boolean();
    const int wy = r.u8();
    wyTriggered = r.boolean(), wxTriggered = r.boolean();
    windowTileX = r.u8();
    windowIsBeingFetched = r.boolean();
    wxJustChanged = r.boolean(), cgbWXGlitch = r.boolean(), wx166InterruptGlitch = r.boolean();
    disableWindowPixelInsertionGlitch = r.boolean();
    const int pos = r.u8();
    const int64_t x = r.integer();
    lineHasFractionalScrolling = r.boolean(), insertBGPixel = r.boolean(), delayedGlitchHblankInterrupt = r.boolean();
    r.raw(bgFIFO.data(), static_cast<int64_t>(bgFIFO.size()));
    const int64_t bgRead = r.integer(), bgSize = r.integer();
    r.raw(objFIFO.data(), static_cast<int64_t>(objFIFO.size()));
    r.raw(objFIFOPriority.data(), static_cast<int64_t>(objFIFOPriority.size()));
    const int64_t objRead = r.integer(), objSize = r.integer(), fetcher = r.integer();
    const int64_t ps = r.integer(), pw = r.integer();
    currentTile = r.u8(), currentTileAttributes = r.u8(), currentTileData0 = r.u8(), currentTileData1 = r.u8();
    const uint16_t tileIndexAddress = r.u16(), tileDataAddress = r.u16();
    lastTileset = r.boolean();
    fetcherY = r.u8(), dataForSelGlitch = r.u8();
    tileSelGlitch = r.boolean();
    r.raw(visibleObjs.data(), static_cast<int64_t>(visibleObjs.size()));
    r.raw(objectsX.data(), static_cast<int64_t>(objectsX.size()));
    r.raw(objectsY.data(), static_cast<int64_t>(objectsY.size()));
    const int64_t nObjs = r.integer(), origObjs = r.integer();
    mode2YBus = r.u8(), mode2XBus = r.u8();
    const int64_t scanFrom = r.integer(), scanTo = r.integer();
    const uint64_t scanHalted = r.u64();
    r.raw(dmaScanHaltedBytes.data(), static_cast<int64_t>(dmaScanHaltedBytes.size()));
    duringObjectFetch = r.boolean(), objectFetchAborted = r.boolean(), firstFrameAfterOn = r.boolean();
    const int64_t od = r.integer();
    const int64_t repeat = r.integer();
    cpuVRAMBus = r.u8();
    const int64_t fu = r.integer(), tu = r.integer();
    r.raw(screen.data(), static_cast<int64_t>(screen.size() * sizeof(uint32_t)));
    bool objectsSound = true;
    for (uint8_t i : visibleObjs) objectsSound = objectsSound && i < 40;
    // Every counter and index must be one the machine can reach, or the state is refused.
    auto within = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    const bool sound = within(pending, 0, 8) && within(wb, 0, 7) && within(vb, 0, 1) && within(reload, 0, 4) && within(divHold, 0, 4) &&
                       within(serial, 0, 8 * 512) && within(di, 0, 160) && within(dd, 0, 8) && within(dc, 0, 3) &&
                       within(steps, 0, 128) && within(switchHalt, 0, 0x20008) && within(switchCountdown, 0, 6) &&
                       within(switchFreeze, 0, 5) && within(ph, 0, 5) && within(dl, 0, 456) && within(ld, 0, 455) && within(hs, -1, 455) &&
                       within(ln, 0, 153) && within(md, 0, 3) && (within(pos, 0, 160) || within(pos, 240, 255)) &&
                       windowTileX < 32 && within(du, 0, 2 * 70224) && within(od, 0, 70223) &&
                       within(fu, 0, 4 * frameUnitsLength + 1) && tu >= 0 && within(ps, 0, pipeStates - 1) &&
                       within(pw, 0, 4) && within(bgRead, 0, 7) && within(bgSize, 0, 8) && within(objRead, 0, 7) &&
                       within(objSize, 0, 8) && within(fetcher, 0, 6) && tileIndexAddress < 0x2000 &&
                       tileDataAddress < 0x4000 && within(x, 0, 160) && within(nObjs, 0, 10) &&
                       within(origObjs, 0, 10) && within(scanFrom, -1, 80) && within(scanTo, -1, 84) && (scanHalted >> 40) == 0 && objectsSound && within(repeat, 0, 134968) &&
                       // Set only inside a single register write or HDMA byte, never between steps.
                       !tileSelGlitch && !hdmaInProgress && !delayedGlitchHblankInterrupt;
    if (!sound) {
        r.fail();
        return;
    }
    pendingCycles = static_cast<int>(pending);
    wramBank = static_cast<int>(wb & 7) ? static_cast<int>(wb & 7) : 1;
    vramBank = static_cast<int>(vb & 1);
    timaReloadDelay = static_cast<int>(reload);
    dividerDelay = static_cast<int>(divHold);
    serialCycles = static_cast<int>(serial);
    dmaIndex = static_cast<int>(di), dmaDelay = static_cast<int>(dd), dmaCycles = static_cast<int>(dc);
    hdmaStepsLeft = static_cast<int>(steps);
    speedSwitchHaltCountdown = static_cast<int>(switchHalt);
    speedSwitchCountdown = static_cast<int>(switchCountdown), speedSwitchFreeze = static_cast<int>(switchFreeze);
    doubleSpeedAlignment = alignment;
    phase = static_cast<int>(ph), dotsLeft = static_cast<int>(dl);
    lineDot = static_cast<int>(ld), line = static_cast<int>(ln), mode = static_cast<int>(md);
    hblankStartDot = static_cast<int>(hs);
    positionInLine = pos, windowY = wy;
    pipeState = static_cast<int>(ps), pipeWait = static_cast<int>(pw);
    bgFIFORead = static_cast<int>(bgRead), bgFIFOSize = static_cast<int>(bgSize);
    objFIFORead = static_cast<int>(objRead), objFIFOSize = static_cast<int>(objSize);
    fetcherState = static_cast<int>(fetcher);
    lastTileIndexAddress = tileIndexAddress, lastTileDataAddress = tileDataAddress;
    lcdX = static_cast<int>(x), nVisibleObjs = static_cast<int>(nObjs), origNVisibleObjs = static_cast<int>(origObjs);
    dmaScanFrom = static_cast<int>(scanFrom), dmaScanTo = static_cast<int>(scanTo);
    dmaScanHalted = scanHalted;
    frameRepeatUnits = repeat;
    displayUnits = du, offDots = static_cast<int>(od);
    frameUnits = fu, totalUnits = tu;
    displayOnSince = tu;
    recomputePalettes();
    updateDisplayDue();
    updateDividerWatch();
}

}  // namespace vantile::gb
