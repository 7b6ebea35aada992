// Address decoding, I/O registers, interrupts and power-on state.
#include "systems/gameboy/GBMachine.hpp"

#include <algorithm>

#include "systems/gameboy/GBSuperGameBoy.hpp"

namespace vantile::gb {

GBMachine::GBMachine(GBModel m, GBCartridge& c, bool colourMode)
    : model(m), isCGB(m == GBModel::cgb), cgbMode(colourMode && m == GBModel::cgb), cart(c), apu(isCGB) {
    if (model == GBModel::sgb) sgb = std::make_unique<GBSuperGameBoy>();
    apu.attach(&divCounter, &doubleSpeed, &cpu.stopped, &cpu.pc);
    powerOn();
}

GBMachine::~GBMachine() = default;

void GBMachine::powerOn() {
    cart.reset();
    cpu.resetState();
    cpu.ldbbHit = false;
    const bool compat = isCGB && !cgbMode;
    if (model == GBModel::dmg) {
        cpu.a = 0x01, cpu.f = cart.header.headerChecksum == 0 ? 0x80 : 0xB0;
        cpu.b = 0x00, cpu.c = 0x13, cpu.d = 0x00, cpu.e = 0xD8, cpu.h = 0x01, cpu.l = 0x4D;
    } else if (model == GBModel::sgb) {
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
    startUpWorkRAM();
    vram.fill(0);
    startUpVideoRAM();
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
    io[0x00] = (model == GBModel::dmg || (isCGB && !compat)) ? 0xCF : 0xFF;
    io[0x02] = (isCGB && !compat) ? 0x7F : 0x7E;
    io[0x46] = io[0x48] = io[0x49] = mono ? 0xFF : 0x00;
    io[0x4C] = (isCGB && !compat) ? cart.header.cgbFlag : 0x04;
    if (isCGB && !compat) {
        io[0x68] = 0x80, io[0x6A] = 0x81, io[0x6C] = 0x00;
    } else {
        io[0x68] = 0x88, io[0x6A] = 0x90, io[0x6C] = 0x01;
    }
    joypLines = io[0x00] & 0x30;
    joypPending = 0;
    joypDelay = 0;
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
    divCounter = startDivider();
    apu.powerOn(isCGB, model == GBModel::sgb, cgbMode, divCounter);
    timaReloadDelay = timaReloadCycle = 0;
    dividerDelay = 0;
    serialBits = 0;
    serialClockBit = 8;
    serialPhase = (divCounter >> serialClockBit) & 1;  // the clock starts low
    dmaIndex = 160;
    dmaDelay = dmaCycles = dmaTail = 0;
    dmaRestarted = false;
    dmaSource = 0;
    hdmaSource = hdmaDest = 0;
    hdmaStepsLeft = 0;
    hdmaHBlank = allowHdmaOnWake = hdmaStallBlock = false;
    hdmaDue = 0;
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
    vramHalfLatch.fill(0);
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
    lyAhead = blankSourceLate = lyCompareLate = false;
    displayUnits = 0;
    offDots = 0;
    // The start-up program hands over in vertical blank: the monochrome models on line
    // 153 with LY already 0, 56 dots before line 0 (296 on the Super Game Boy), the last
    // 4 of them showing mode 0; the Color on line 144, 284 dots before line 145 (line
    // 148, 96 dots before its end, after setting up a monochrome game's palettes).
    if (isCGB) {
        line = cgbMode ? 144 : 148;
        dotsLeft = cgbMode ? 284 : 96;
    } else {
        line = 153;
        dotsLeft = (model == GBModel::sgb ? 299 : 59) - lyAheadDots();
    }
    io[0x44] = static_cast<uint8_t>(line == 153 ? 0 : line);
    lineDot = lineDots - (isCGB ? 0 : lyAheadDots()) - dotsLeft;
    phase = 5;
    mode = 1;
    io[0x41] = static_cast<uint8_t>(0x81 | (io[0x44] == io[0x45] ? 4 : 0));
    updateDisplayDue();
    updateDividerWatch();
    screen.fill(sgb ? 0xFF000000 : 0xFFFFFFFF);
    if (sgb) sgb->reset();
    updateJoyp();
}

// Work RAM powers up holding whatever its cells settled to, not zeros; a fixed
// pseudo-random pattern (xorshift32 from one seed) stands for that, so runs stay
// reproducible while a program that counts zero bytes finds few.
void GBMachine::startUpWorkRAM() {
    uint32_t x = 0x2545F491u;
    for (uint8_t& byte : wram) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x >> 24);
    }
}

// The divider as the start-up program leaves it. The Super Game Boy's sends the header
// to the console bit by bit, a set bit one M-cycle quicker than a clear one, so its
// length depends on the header's bytes. The Color's is longer for a monochrome
// cartridge, for which it sets up the palettes.
uint16_t GBMachine::startDivider() const {
    if (model == GBModel::sgb) {
        int ones = 0;
        for (uint16_t a = 0x104; a < 0x150; ++a) ones += __builtin_popcount(cart.readROM(a));
        return static_cast<uint16_t>(0xDC88 - 4 * ones);
    }
    if (isCGB) return cgbMode ? 0x1EA0 : 0x2678;
    return 0xABCC;
}

void GBMachine::addressCycle(uint16_t address) {
    if (pendingCycles) advance(pendingCycles);
    pendingCycles = 4;
    if (!isCGB && (address >> 8) == 0xFE) oamBug(address);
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

void GBMachine::wake() {
    if ((dmaIndex < 160) | (dmaTail > 0)) runDMAAwake(4);
    // Woken in horizontal blank after halting outside it: the block that blank owes.
    if (hdmaHBlank && hdmaStepsLeft > 0 && mode == 0 && allowHdmaOnWake) hdmaDue |= hdmaBlockDue;
}

// Whether a processor access collides with the running OAM DMA (below 0xFE00 only). It
// stays beside the decoding, which asks it on every access.
bool GBMachine::dmaBlocks(uint16_t address) const {
    if (dmaIndex >= 160 || dmaDelay > 0 || address >= 0xFE00) return false;
    const uint16_t next = static_cast<uint16_t>(dmaSource + dmaIndex);
    if (address == next || (next >= 0xE000 && address == static_cast<uint16_t>(next - 0x2000))) return false;
    const Bus a = busOf(address), s = busOf(next);
    if (!isCGB) return (a == Bus::vram) == (s == Bus::vram);
    return a == s || (a == Bus::wram && s != Bus::vram) || (next >= 0xE000 && a == Bus::cart);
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
    // Monochrome reads are cut off in the scan's last dots, before STAT shows mode 3.
    if (!isCGB && phase == 1 && mode == 2 && lineDot + (displayUnits >> 1) >= oamScanDots - 4 && (io[0x40] & 0x80))
        return 0xFF;
    size_t at = static_cast<size_t>(vramBank * 0x2000 + (address & 0x1FFF));
    if ((phase == 2 || phase == 3) && mode == 0 && lineDot + (displayUnits >> 1) == hblankStartDot && !doubleSpeed) [[unlikely]] {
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
        case 0x42: at = -2, rest = 6; break;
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
        // Changing the tile-data select either way exposes the other half's data latch to a
        // fetcher read in the write's first cycle.
        if (reg == 0x40 && ((old ^ value) & 0x10)) selGlitch = true, rest = 3;
        if (reg == 0x45 || reg == 0x4B) at = 1, rest = 3;
        else if (reg >= 0x47 && reg <= 0x49) at = -1, rest = 5;
        else if (reg == 0x41) first = (value & ~0x40) | (old & 0x40), gap = 1, rest = 3;
    }
    int run = pendingCycles + at;
    if (run > 0) advance(run);
    else rest += run;  // less owed than the offset: the M-cycle keeps its length
    if (statGlitch || first >= 0) {
        if (statGlitch) {
            // The write first acts as 0xFF: any source that holds raises the interrupt (the
            // blank's only in a line's horizontal blank, as in updateStatLine).
            bool any = (mode == 0 && (phase == 2 || phase == 3)) || mode == 1 || (io[0x41] & 4);
            // In the dot before the object scan only the scan's source counts, and the
            // write acts as 0xDF (scan source off) when STAT had only the blank's source.
            if (phase == 0) any = !((old & 0x08) && !(old & 0x20));
            if ((io[0x40] & 0x80) && any && !statLine) requestInterrupt(1);
        } else {
            if (reg == 0x40 && !isCGB) {
                // Objects go off for a cycle unless drawing is inside a line or the value
                // keeps them, and always when it cuts an object fetch short: not one in
                // its last dot, which reads the high byte and sends its first column.
                catchUpDrawing();
                bool keep = positionInLine != 0 || (value & 0x02);
                const bool fetchEnding = pipeState == pipeObjFetch && pipeWait == 0;
                if (duringObjectFetch && !(value & 0x02) && !fetchEnding) keep = false;
                // The background bit likewise: a clear meets the line's first pixel at once.
                const bool keepBackground = positionInLine != 0 || (value & 0x01);
                first = (old & 0xFC) | (keep ? old & 0x02 : 0) | (keepBackground ? old & 0x01 : 0);
                lcdcAhead = value;
            }
            if (reg == 0x40 && !isCGB && windowIsBeingFetched && (old & 0x20) && !(value & 0x20))
                disableWindowPixelInsertionGlitch = true;
            writeIO(reg, static_cast<uint8_t>(first));
        }
        if (selGlitch) tileSelGlitch = true;
        advance(gap);
        if (lcdcAhead >= 0) {
            catchUpDrawing();
            lcdcAhead = -1;
        }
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
    case 0x02: return io[0x02] | (cgbMode ? 0x7C : 0x7E);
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
        return static_cast<uint8_t>(((hdmaStepsLeft - 1) & 0x7F) | (hdmaHBlank || hdmaGeneral() ? 0 : 0x80));
    case 0x56: return cgbMode ? static_cast<uint8_t>((io[0x56] & 0xC1) | 0x2E) : 0xFF;
    case 0x68: case 0x6A: return isCGB ? static_cast<uint8_t>(io[static_cast<size_t>(reg)] | 0x40) : 0xFF;
    case 0x50: return bootROMMapped ? 0xFE : 0xFF;
    case 0x69: case 0x6B: {
        if (!cgbMode && !bootROMMapped) return 0xFF;
        if ((io[0x40] & 0x80) && mode == 3) return 0xFF;
        uint8_t index = io[static_cast<size_t>(reg - 1)] & 0x3F;
        return reg == 0x69 ? bgPaletteData[index] : objPaletteData[index];
    }
    case 0x6C: return cgbMode ? static_cast<uint8_t>(io[0x6C] | 0xFE) : 0xFF;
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
        writeJOYP(value);
        return;
    case 0x01: io[0x01] = value; return;
    case 0x02:
        if ((value & 0x81) == 0x81 && recordSerial) serialOutput.push_back(io[0x01]);
        writeSC(value);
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
        // A transfer still running holds object memory until the new one's first byte.
        dmaRestarted = dmaIndex < 160 || dmaTail > 0;
        dmaTail = 0;
        // From 0xE000 the monochrome models read work RAM, the Color 0xFF (runDMA).
        dmaSource = static_cast<uint16_t>((value >= 0xE0 && !isCGB ? value - 0x20 : value) << 8);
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
    case 0x51:
        if (!cgbMode) return;
        hdmaSource = static_cast<uint16_t>((hdmaSource & 0x00F0) | value << 8);
        if (hdmaSource >= 0xE000) hdmaSource |= 0xF000;
        return;
    case 0x52: if (cgbMode) hdmaSource = static_cast<uint16_t>((hdmaSource & 0xFF00) | (value & 0xF0)); return;
    case 0x53: if (cgbMode) hdmaDest = static_cast<uint16_t>((hdmaDest & 0x00F0) | (value & 0x1F) << 8); return;
    case 0x54: if (cgbMode) hdmaDest = static_cast<uint16_t>((hdmaDest & 0x1F00) | (value & 0xF0)); return;
    case 0x55:
        if (!cgbMode) return;
        // Every write loads the length; one with bit 7 clear while an HBlank transfer
        // runs stops it, so HDMA5 then reads back the written length (SameSuite's
        // hdma_lcd_off and hdma_mode0 write 0 and read 0x80).
        hdmaStepsLeft = (value & 0x7F) + 1;
        if (hdmaHBlank && !(value & 0x80)) {
            hdmaHBlank = false;  // cancels the running HBlank transfer
            hdmaDue &= ~hdmaBlockDue;
            return;
        }
        if (value & 0x80) {
            hdmaHBlank = true;
            // Armed in horizontal blank or with the display off (STAT mode 0 either way),
            // the first block goes at once, after the next opcode fetch; not in a line's
            // first dot, where STAT still shows mode 0 as the object scan starts.
            if (!(io[0x40] & 0x80) || (mode == 0 && phase != 0)) hdmaDue |= hdmaBlockDue;
        } else {
            hdmaDue |= hdmaGeneralDue;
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

}  // namespace vantile::gb
