#include "systems/gba/GBAMachine.hpp"

#include "cpu/arm7tdmi/ARM7TDMIExecute.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantile::arm7tdmi {
template class BasicARM7TDMI<gba::GBAMachine>;
}

namespace vantile::gba {

namespace {
constexpr int nonSequentialWaits[4] = {4, 3, 2, 8};

bool noPrefetchSwitch() {
    static const bool on = std::getenv("GBA_NO_PREFETCH") != nullptr;
    return on;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

int GBAMachine::parseBootValue(const char* text, int fallback, int highest) {
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end) return fallback;
    // A line outside the frame would keep the counter from ever reaching line 160.
    return static_cast<int>(std::clamp<long>(n, 0, highest));
}

int GBAMachine::bootLine() {
    static const int v = parseBootValue(std::getenv("GBA_BOOT_LINE"), 126, 227);
    return v;
}

int GBAMachine::irqDelayValue() {
    static const int v = parseBootValue(std::getenv("GBA_IRQ_DELAY"), 3, 16);
    return v;
}

int GBAMachine::bootCycle() {
    static const int v = parseBootValue(std::getenv("GBA_BOOT_CYCLE"), 800, 1231);
    return v;
}

GBAMachine::GBAMachine(const std::vector<uint8_t>& romImage) : cpu(*this), cartSave(romImage) {
    size_t size = 0x4000;
    while (size < romImage.size()) size <<= 1;
    rom.assign(size, 0xFF);
    std::copy(romImage.begin(), romImage.end(), rom.begin());
    romSize = static_cast<uint32_t>(romImage.size());
    ppu.interruptFlags = &interruptFlags;
    apu.machine = this;
    setDiagnostics(diagnostics);
    installBIOS();
    powerOn();
}

void GBAMachine::powerOn() {
    std::fill(ewram.begin(), ewram.end(), 0);
    std::fill(iwram.begin(), iwram.end(), 0);
    std::fill(io.begin(), io.end(), 0);
    cycles = 0;
    interruptEnable = interruptFlags = interruptMaster = waitControl = 0;
    irqLine = irqSeen = irqUnmaskedBefore = false;
    stallFrom = stallTo = {};
    stallOpen = false;
    irqLineFrom = irqChangedAt = irqSeenFrom = 0;
    postFlag = 1;
    keys = 0x3FF;
    keyControl = 0;
    intrWaitResume = false;
    intrWaitAddress = intrWaitSavedR12 = 0;
    biosJobs.clear();
    line = startLine;
    lineStart = -startCycle;
    hblankDone = frameDone = false;
    frameCount = 0;
    timers = {};
    timers[0].counter = 0x8B;  // the count the BIOS start-up leaves in timer 0
    dma = {};
    dmaImmediate = 0;
    dmaImmediateAt = {};
    dmaLastAccessEnd = 0;
    dmaCheckAt = never;
    dmaHBlank = 0;
    cartNonSequential = false;
    immediateEndedAt = -1;
    hblankDMAFor = -1;
    fifoBusyUntil = {};
    fifoUnitsLeft = {};
    fifoPendingAt = {-1, -1};
    busFreeFrom = 0;
    sioCompleteAt = nextTimerEvent = never;
    nextEvent = lineStart + hblankCycle;
    applyWaitControl(false);
    pfAddr = pfLoad = 0;
    pfWait = 1;
    pfStopped = true;
    pfAhead = pfFull = pfWordMode = false;
    pfLastCycle = 0;
    lastBIOSRead = 0xE129F000;
    openBus = 0;
    rtc.power();
    memoryControl = 0x0D000020;
    ewramHalf = 3;
    ppu.power();
    apu.power(0);
    cpu.powerOnAsBIOS();
    ppu.setDispcnt(0x0080);
}

// ---- costs and prefetch -------------------------------------------------------

void GBAMachine::applyWaitControl(bool resetPrefetch) {
    uint16_t w = waitControl;
    sramWait = nonSequentialWaits[w & 3] + 1;
    romWait[0] = nonSequentialWaits[w >> 2 & 3] + 1;
    romWait[1] = (w & 0x10) ? 2 : 3;
    romWait[2] = nonSequentialWaits[w >> 5 & 3] + 1;
    romWait[3] = (w & 0x80) ? 2 : 5;
    romWait[4] = nonSequentialWaits[w >> 8 & 3] + 1;
    romWait[5] = (w & 0x400) ? 2 : 9;
    prefetchEnabled = (w & 0x4000) && !noPrefetchSwitch();
    if (resetPrefetch) stopPrefetch();
}

int GBAMachine::accessCost(uint32_t a, bool word, bool sequential) const {
    uint32_t r = a >> 24 & 15;
    switch (r) {
    case 8: case 9: case 10: case 11: case 12: case 13: {
        int w = static_cast<int>((r & 0xE) - 8);
        bool s = sequential && (a & 0x1FFFE) != 0;
        int first = s ? romWait[w + 1] : romWait[w];
        return word ? first + romWait[w + 1] : first;
    }
    case 14: case 15: return sramWait;
    case 2: return word ? 2 * ewramHalf : ewramHalf;
    case 5: case 6: return word ? 2 : 1;
    default: return 1;
    }
}

void GBAMachine::cartWord(uint32_t a, bool s) {
    cycles += accessCost(a, false, s);
    if (cycles >= dmaCheckAt) [[unlikely]] {
        inOpcodeWord = true;  // a sound FIFO's transfer waits for the whole word
        dmaArrive();
        inOpcodeWord = false;
    }
    cycles += accessCost(a + 2, false, true);
    cartWordEndedAt = cycles;
}

void GBAMachine::stopPrefetch() {
    // The prefetcher as it stands now (it ran on while the processor worked elsewhere, in
    // the BIOS say). A read in its last cycle finishes first; so does the read a full buffer
    // holds back (cpy_data_bios: the SWI's comment read from ROM, the buffer having filled
    // during the loads before the call).
    if (cycles > pfLastCycle) prefetchEngine(cycles - pfLastCycle);
    if (pfWait == 1 || pfFull) cycles += 1;
    pfStopped = true;
    pfAhead = false;
    pfFull = false;
    pfAddr = pfLoad = 0;
    pfWait = 0;
    pfLastCycle = cycles;
}

// The prefetcher reads on with sequential timing, across a 128 KiB boundary too (where
// what it reads is dropped).
int GBAMachine::nextWait(uint32_t x) const {
    uint32_t r = x >> 24 & 15;
    int i = (r >= 8 && r <= 13) ? static_cast<int>(x >> 24 & 6) : 0;
    return romWait[i + 1];
}

void GBAMachine::prefetchEngine(int64_t budget) {
    if (!prefetchEnabled || pfStopped || budget < 1) return;
    for (;;) {
        if (pfLoad - pfAddr == 16) {
            pfStopped = true;
            pfAhead = false;
            pfFull = true;
            return;
        }
        pfAhead = true;
        if (budget < pfWait) {
            pfWait -= static_cast<int>(budget);
            return;
        }
        budget -= pfWait;
        if (!(pfLoad & 0x1FFFE)) {
            // The halfword starting a 128 KiB block never enters the buffer: the reads go on
            // at the same pace, each dropped, until the prefetcher is restarted.
            pfWait = nextWait(pfLoad);
            pfWait -= static_cast<int>(budget % pfWait);
            return;
        }
        pfLoad += 2;
        pfWait = nextWait(pfLoad);
        if (budget < 1) return;
    }
}

void GBAMachine::prefetchFetch(uint32_t a, bool word, bool s) {
    int64_t e = cycles - pfLastCycle;
    if (e >= 1) prefetchEngine(e);
    pfLastCycle = cycles;
    uint32_t r = a >> 24 & 15;
    int i = (r >= 8 && r <= 13) ? static_cast<int>(a >> 24 & 6) : 0;
    bool hit = (a & 0x1FFFE) != 0 && a == pfAddr && !(pfLoad == a && !pfAhead);
    const bool wasWord = pfWordMode;
    pfWordMode = word;
    if (!hit) {
        overlapTail(r, s);
        // A word read ahead in ARM state runs to its end when the branch goes to the word
        // right after it with nothing buffered; otherwise only a read in its last cycle
        // finishes before the fetch.
        if (wasWord && pfAhead && !pfStopped && pfLoad == pfAddr && (pfLoad & 2) == 0 && a == pfLoad + 4)
            cycles += pfWait + nextWait(pfLoad + 2);
        else if (pfWait == 1)
            cycles += 1;
        // A buffer that filled up pauses until it is empty; the fetch that finds it so
        // starts a new burst.
        const bool burst = s && !pfFull;
        pfStopped = false;
        pfAhead = false;
        pfFull = false;
        pfAddr = pfLoad = a + (word ? 4 : 2);
        pfWait = nextWait(pfAddr);
        if (word) {
            pfLastCycle = cycles + accessCost(a, false, burst);
            cartWord(a, burst);
        } else {
            cycles += accessCost(a, false, burst);
        }
        pfLastCycle = cycles;
        return;
    }
    uint32_t head = a, next = a + 2;
    cycles += 1;
    prefetchEngine(1);
    pfLastCycle = cycles;
    bool doStep3 = false, doStep4 = false;
    if (pfStopped) {
        if (pfLoad != head) {
            if (!word) {
                pfAddr = next;
                return;
            }
            if (pfLoad != next) {
                pfAddr = head + 4;
                return;
            }
            pfStopped = pfFull = false;
            pfWait = romWait[i];
            doStep4 = true;
        } else {
            pfStopped = pfFull = false;
            pfWait = romWait[i];
            doStep3 = true;
        }
    } else {
        doStep3 = true;
    }
    if (doStep3) {
        if (pfLoad == head) {
            cycles += pfWait;
            if (prefetchEnabled && pfWait >= 1) {
                pfAhead = true;
                pfLoad = head + 2;
                pfWait = nextWait(pfLoad);
            }
            pfLastCycle = cycles;
        }
        if (!word) {
            pfAddr = next;
            return;
        }
        doStep4 = true;
    }
    if (doStep4) {
        if (pfLoad == next) {
            cycles += pfWait;
            if (prefetchEnabled && pfWait >= 1) {
                pfAhead = true;
                pfLoad = head + 4;
                pfWait = nextWait(pfLoad);
            }
            pfLastCycle = cycles;
        }
        pfAddr = head + 4;
    }
}

uint32_t GBAMachine::fetch16(uint32_t a, bool s) {
    dmaDue();
    uint32_t r = a >> 24 & 15;
    if (cartNonSequential && r >= 8) [[unlikely]] {
        s = false;
        cartNonSequential = false;
        immediateEndedAt = -1;  // the transfer counted the overlap already, or has none
    }
    if (prefetchEnabled && r >= 8 && r <= 13) {
        prefetchFetch(a, false, s);
    } else {
        overlapTail(r, s);
        cycles += accessCost(a, false, s);
        if (r >= 8) stopPrefetch();
        if (a < 0x4000) lastBIOSRead = readMemory32(a, true);  // the BIOS's bus is 32 bits wide
    }
    accessEnded();
    return readMemory16(a, true);
}

uint32_t GBAMachine::fetch32(uint32_t a, bool s) {
    dmaDue();
    uint32_t r = a >> 24 & 15;
    if (cartNonSequential && r >= 8) [[unlikely]] {
        s = false;
        cartNonSequential = false;
        immediateEndedAt = -1;  // the transfer counted the overlap already, or has none
    }
    if (prefetchEnabled && r >= 8 && r <= 13) {
        prefetchFetch(a, true, s);
    } else if (r >= 8 && r <= 13) {
        overlapTail(r, s);
        cartWord(a, s);
        stopPrefetch();
    } else {
        cycles += accessCost(a, true, s);
        if (r >= 8) stopPrefetch();
    }
    accessEnded();
    uint32_t v = readMemory32(a, true);
    if (a < 0x4000) lastBIOSRead = v;
    return v;
}

// ---- raw memory -----------------------------------------------------------------

uint32_t GBAMachine::readCart(uint32_t a, int width) {
    uint32_t o = a & 0x1FFFFFF & ~uint32_t(width - 1);
    if (width > 1 && eepromWindow(a)) return cartSave.readEEPROM();
    if (o >= 0xC4 && o <= 0xC9 && rtc.readEnable) {
        if (width == 1) return rtc.read(o & ~1u) >> (8 * (a & 1)) & 0xFF;
        if (width == 2) return rtc.read(o);
        return rtc.read(o) | uint32_t(rtc.read(o | 2)) << 16;
    }
    if (o + width - 1 < romSize) {
        const uint8_t* p = &rom[o];
        if (width == 1) return p[0];
        if (width == 2) return p[0] | p[1] << 8;
        return le32(p);
    }
    uint32_t h = (a >> 1) & 0xFFFF;
    if (width == 1) return (h >> (8 * (a & 1))) & 0xFF;
    if (width == 2) return h;
    h = (a >> 1) & 0xFFFE;
    return h | (h + 1) << 16;
}

uint32_t GBAMachine::readMemory8(uint32_t a) {
    switch (a >> 24) {
    case 0x00:
        if (a < 0x4000) {
            if (cpu.r[15] < 0x4008) return bios[a];
            return lastBIOSRead >> (8 * (a & 3)) & 0xFF;
        }
        return openBus >> (8 * (a & 3)) & 0xFF;
    case 0x02: return ewram[a & 0x3FFFF];
    case 0x03: return iwram[a & 0x7FFF];
    case 0x04:
        if ((a & 0xFFFC00) == 0) return readIO8(a & 0x3FF);
        if ((a & 0xFF00FFFC) == 0x04000800) return memoryControl >> (8 * (a & 3)) & 0xFF;
        return openBus & 0xFF;
    case 0x05: return ppu.readPalette8(a & 0x3FF);
    case 0x06: {
        uint32_t o = a & 0x1FFFF;
        if (o >= 0x18000) o -= 0x8000;
        return ppu.vram[o];
    }
    case 0x07: return ppu.readOAM8(a & 0x3FF);
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return readCart(a, 1);
    case 0x0E: case 0x0F: return cartSave.read(a & 0xFFFF);
    default: return openBus & 0xFF;
    }
}

uint32_t GBAMachine::readMemory16(uint32_t a, bool fetch) {
    a &= ~1u;
    switch (a >> 24) {
    case 0x00:
        if (a < 0x4000) {
            if (fetch || cpu.r[15] < 0x4008) return bios[a] | bios[a + 1] << 8;
            return lastBIOSRead >> (16 * (a >> 1 & 1)) & 0xFFFF;
        }
        return openBus >> (16 * (a >> 1 & 1)) & 0xFFFF;
    case 0x02: {
        uint32_t o = a & 0x3FFFF;
        return ewram[o] | ewram[o + 1] << 8;
    }
    case 0x03: {
        uint32_t o = a & 0x7FFF;
        return iwram[o] | iwram[o + 1] << 8;
    }
    case 0x04:
        if ((a & 0xFFFC00) == 0) return readIO16Raw(a & 0x3FF);
        if ((a & 0xFF00FFFC) == 0x04000800) return memoryControl >> (16 * (a >> 1 & 1)) & 0xFFFF;
        return openBus & 0xFFFF;
    case 0x05: return ppu.palette[(a >> 1) & 0x1FF];
    case 0x06: {
        uint32_t o = a & 0x1FFFF;
        if (o >= 0x18000) o -= 0x8000;
        return ppu.vram[o] | ppu.vram[o + 1] << 8;
    }
    case 0x07: return ppu.oam[(a >> 1) & 0x1FF];
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return readCart(a, 2);
    case 0x0E: case 0x0F: return cartSave.read(a & 0xFFFF) * 0x0101u;
    default: return openBus & 0xFFFF;
    }
}

uint32_t GBAMachine::readMemory32(uint32_t a, bool fetch) {
    a &= ~3u;
    switch (a >> 24) {
    case 0x00:
        if (a < 0x4000) {
            if (fetch || cpu.r[15] < 0x4008) return le32(&bios[a]);
            return lastBIOSRead;
        }
        return openBus;
    case 0x02: return le32(&ewram[a & 0x3FFFF]);
    case 0x03: return le32(&iwram[a & 0x7FFF]);
    case 0x04:
        if ((a & 0xFFFC00) == 0) return readIO16Raw(a & 0x3FF) | readIO16Raw((a & 0x3FF) | 2) << 16;
        if ((a & 0xFF00FFFC) == 0x04000800) return memoryControl;
        return openBus;
    case 0x05: return ppu.palette[(a >> 1) & 0x1FF] | uint32_t(ppu.palette[((a >> 1) & 0x1FF) | 1]) << 16;
    case 0x06: {
        uint32_t o = a & 0x1FFFF;
        if (o >= 0x18000) o -= 0x8000;
        return le32(&ppu.vram[o]);
    }
    case 0x07: return ppu.oam[(a >> 1) & 0x1FF] | uint32_t(ppu.oam[((a >> 1) & 0x1FF) | 1]) << 16;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return readCart(a, 4);
    case 0x0E: case 0x0F: return cartSave.read(a & 0xFFFF) * 0x01010101u;
    default: return openBus;
    }
}

void GBAMachine::writeBackup(uint32_t a, uint8_t byte) {
    switch (cartSave.kind) {
    case GBASave::Kind::flash64:
    case GBASave::Kind::flash128: cartSave.writeFlash(a & 0xFFFF, byte); break;
    case GBASave::Kind::sram: cartSave.writeSRAM(a & 0x7FFF, byte); break;
    default: break;
    }
}

void GBAMachine::writeCartPort(uint32_t a, uint32_t value, int width) {
    uint32_t o = a & 0x1FFFFFF & ~uint32_t(width - 1);
    if (o < 0xC4 || o > 0xC9) return;
    if (width == 4) {
        rtc.write(o, static_cast<uint16_t>(value), cycles);
        if ((o | 2) <= 0xC9) rtc.write(o | 2, static_cast<uint16_t>(value >> 16), cycles);
    } else {
        rtc.write(o, static_cast<uint16_t>(width == 1 ? value & 0xFF : value & 0xFFFF), cycles);
    }
}

void GBAMachine::writeMemory8(uint32_t a, uint8_t v) {
    if (watching) [[unlikely]]
        watchWrite(8, a, v);
    switch (a >> 24) {
    case 0x02: ewram[a & 0x3FFFF] = v; break;
    case 0x03: iwram[a & 0x7FFF] = v; break;
    case 0x04:
        if ((a & 0xFFFC00) == 0)
            writeIO8(a & 0x3FF, v);
        else if ((a & 0xFF00FFFC) == 0x04000800) {
            int sh = 8 * (a & 3);
            memoryControl = (memoryControl & ~(0xFFu << sh)) | uint32_t(v) << sh;
            ewramHalf = 16 - static_cast<int>(memoryControl >> 24 & 15);
        }
        break;
    case 0x05: ppu.palette[(a >> 1) & 0x1FF] = static_cast<uint16_t>(v * 0x0101); break;
    case 0x06: {
        uint32_t o = a & 0x1FFFF;
        if (o >= 0x18000) o -= 0x8000;
        uint32_t limit = (ppu.dispcnt() & 7) < 3 ? 0x10000 : 0x14000;
        if (o >= limit) break;
        ppu.vram[o & ~1u] = ppu.vram[o | 1] = v;
        break;
    }
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: writeCartPort(a, v, 1); break;
    case 0x0E: case 0x0F: writeBackup(a, v); break;
    default: break;
    }
}

void GBAMachine::writeMemory16(uint32_t a, uint16_t v) {
    if (watching) [[unlikely]]
        watchWrite(16, a, v);
    uint32_t al = a & ~1u;
    switch (a >> 24) {
    case 0x02: {
        uint32_t o = al & 0x3FFFF;
        ewram[o] = static_cast<uint8_t>(v);
        ewram[o + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 0x03: {
        uint32_t o = al & 0x7FFF;
        iwram[o] = static_cast<uint8_t>(v);
        iwram[o + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 0x04:
        if ((al & 0xFFFC00) == 0)
            writeIO16(al & 0x3FF, v);
        else if ((al & 0xFF00FFFC) == 0x04000800) {
            int sh = 16 * (al >> 1 & 1);
            memoryControl = (memoryControl & ~(0xFFFFu << sh)) | uint32_t(v) << sh;
            ewramHalf = 16 - static_cast<int>(memoryControl >> 24 & 15);
        }
        break;
    case 0x05: ppu.palette[(al >> 1) & 0x1FF] = v; break;
    case 0x06: {
        uint32_t o = al & 0x1FFFF;
        if (o >= 0x18000) o -= 0x8000;
        ppu.vram[o] = static_cast<uint8_t>(v);
        ppu.vram[o + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 0x07: ppu.oam[(al >> 1) & 0x1FF] = v; break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        if (eepromWindow(a))
            cartSave.writeEEPROM(v);
        else
            writeCartPort(a, v, 2);
        break;
    case 0x0E: case 0x0F: writeBackup(a, static_cast<uint8_t>(v >> (8 * (a & 1)))); break;
    default: break;
    }
}

void GBAMachine::writeMemory32(uint32_t a, uint32_t v) {
    if (watching) [[unlikely]]
        watchWrite(32, a, v);
    uint32_t al = a & ~3u;
    switch (a >> 24) {
    case 0x02: put32(&ewram[al & 0x3FFFF], v); break;
    case 0x03: put32(&iwram[al & 0x7FFF], v); break;
    case 0x04:
        if ((al & 0xFFFC00) == 0)
            writeIO32(al & 0x3FF, v);
        else if ((al & 0xFF00FFFC) == 0x04000800) {
            memoryControl = v;
            ewramHalf = 16 - static_cast<int>(memoryControl >> 24 & 15);
        }
        break;
    case 0x05:
        ppu.palette[(al >> 1) & 0x1FF] = static_cast<uint16_t>(v);
        ppu.palette[((al >> 1) & 0x1FF) | 1] = static_cast<uint16_t>(v >> 16);
        break;
    case 0x06: {
        uint32_t o = al & 0x1FFFF;
        if (o >= 0x18000) o -= 0x8000;
        put32(&ppu.vram[o], v);
        break;
    }
    case 0x07:
        ppu.oam[(al >> 1) & 0x1FF] = static_cast<uint16_t>(v);
        ppu.oam[((al >> 1) & 0x1FF) | 1] = static_cast<uint16_t>(v >> 16);
        break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        if (eepromWindow(a))
            cartSave.writeEEPROM(static_cast<uint16_t>(v));
        else
            writeCartPort(a, v, 4);
        break;
    case 0x0E: case 0x0F: writeBackup(a, static_cast<uint8_t>(v >> (8 * (a & 3)))); break;
    default: break;
    }
}

// ---- I/O page -------------------------------------------------------------------

uint32_t GBAMachine::readIO16Raw(uint32_t o) {
    o &= 0x3FE;
    if (ioTracing) [[unlikely]] {
        ioTracing = false;  // the value is read through this same function
        uint32_t v = readIO16Raw(o);
        ioTracing = true;
        traceIO("read", o, v);
        return v;
    }
    if (o <= 0x056) {
        switch (o) {
        case 0x000: return ppu.dispcnt();
        case 0x004: {
            uint32_t s = ppu.dispstat() & 0xFFB8;
            if (line >= 160 && line <= 226) s |= 1;
            if (hblankDone) s |= 2;
            if (line == static_cast<int>(ppu.dispstat() >> 8)) s |= 4;
            return s;
        }
        case 0x006: return static_cast<uint32_t>(line);
        case 0x008: case 0x00A: case 0x00C: case 0x00E:
        case 0x048: case 0x04A: case 0x050: case 0x052: return ppu.storedRegister(o);
        default: return 0;
        }
    }
    if (o >= 0x060 && o < 0x0B0) return apu.readByte(o) | apu.readByte(o + 1) << 8;
    if (o >= 0x0B0 && o < 0x0E0) {
        if ((o - 0x0B0) % 12 == 10) return dma[(o - 0x0B0) / 12].control;
        return openBus & 0xFFFF;
    }
    if (o >= 0x100 && o < 0x110) return readTimer16(o);
    if ((o >= 0x120 && o <= 0x12A) || o == 0x134) {
        if (cycles >= sioCompleteAt) completeSIO();
        return io[o] | io[o + 1] << 8;
    }
    switch (o) {
    case 0x130: return keys;
    case 0x132: return keyControl;
    case 0x200: return interruptEnable;
    case 0x202:
        seeRequests();
        return interruptFlags;
    case 0x204: return waitControl;
    case 0x208: return interruptMaster;
    case 0x300: return postFlag;
    default: return openBus >> (16 * (o >> 1 & 1)) & 0xFFFF;
    }
}

uint32_t GBAMachine::readIO8(uint32_t o) { return readIO16Raw(o & ~1u) >> (8 * (o & 1)) & 0xFF; }

void GBAMachine::writeIO16(uint32_t o, uint16_t v) {
    o &= 0x3FE;
    if (ioTracing) [[unlikely]]
        traceIO("write", o, v);
    if (o <= 0x056) return ppu.writeRegister16(o, v);
    if (o >= 0x060 && o < 0x0B0) {
        apu.writeRegister8(o, static_cast<uint8_t>(v));
        apu.writeRegister8(o + 1, static_cast<uint8_t>(v >> 8));
        return;
    }
    if (o >= 0x0B0 && o < 0x0E0) return writeDMA16(o, v);
    if (o >= 0x100 && o < 0x110) return writeTimer16(o, v);
    switch (o) {
    case 0x128: writeSIOControl(v); return;
    case 0x130: return;
    case 0x132: keyControl = v; return;
    case 0x200:
        seeRequests();
        latchSeenRequest();
        interruptEnable = v & 0x3FFF;
        irqChangedAt = cycles;
        return;
    case 0x202:
        updateTimers();
        latchSeenRequest();
        interruptFlags = static_cast<uint16_t>(interruptFlags & ~v);
        irqChangedAt = cycles;
        return;
    case 0x204:
        waitControl = v & 0x7FFF;
        applyWaitControl(true);
        return;
    case 0x208:
        updateTimers();
        latchSeenRequest();
        interruptMaster = v & 1;
        irqChangedAt = cycles;
        return;
    case 0x300:
        postFlag = static_cast<uint8_t>(v);
        if (v & 0x8000) halt();
        return;
    default:
        io[o] = static_cast<uint8_t>(v);
        io[o + 1] = static_cast<uint8_t>(v >> 8);
        return;
    }
}

void GBAMachine::writeIO8(uint32_t o, uint8_t v) {
    o &= 0x3FF;
    if (o == 0x300) {
        postFlag = v;
        return;
    }
    if (o == 0x301) {
        halt();
        return;
    }
    if (o >= 0x060 && o < 0x0B0) return apu.writeRegister8(o, v);
    if (o == 0x202) {
        interruptFlags = static_cast<uint16_t>(interruptFlags & ~v);
        return;
    }
    if (o == 0x203) {
        interruptFlags = static_cast<uint16_t>(interruptFlags & ~(v << 8));
        return;
    }
    uint32_t even = o & ~1u;
    uint16_t old;
    if (o >= 0x0B0 && o < 0x0E0) {
        int c = static_cast<int>((even - 0x0B0) / 12), k = static_cast<int>((even - 0x0B0) % 12);
        const DMAChannel& d = dma[c];
        switch (k) {
        case 0: old = static_cast<uint16_t>(d.source); break;
        case 2: old = static_cast<uint16_t>(d.source >> 16); break;
        case 4: old = static_cast<uint16_t>(d.target); break;
        case 6: old = static_cast<uint16_t>(d.target >> 16); break;
        case 8: old = static_cast<uint16_t>(d.length); break;
        default: old = d.control; break;
        }
    } else if (o >= 0x100 && o < 0x110) {
        const Timer& t = timers[(even - 0x100) >> 2];
        old = (even & 2) ? t.control : t.reload;
    } else if (o <= 0x057) {
        old = ppu.storedRegister(even);
    } else {
        old = static_cast<uint16_t>(readIO16Raw(even));
    }
    uint16_t merged = (o & 1) ? static_cast<uint16_t>((old & 0x00FF) | v << 8) : static_cast<uint16_t>((old & 0xFF00) | v);
    writeIO16(even, merged);
}

void GBAMachine::writeIO32(uint32_t o, uint32_t v) {
    o &= 0x3FC;
    if (o == 0x0A0 || o == 0x0A4) {
        apu.writeFIFO(o == 0x0A4 ? 1 : 0, v);
        return;
    }
    if (o >= 0x0B0 && o < 0x0E0) {
        int c = static_cast<int>((o - 0x0B0) / 12), k = static_cast<int>((o - 0x0B0) % 12);
        switch (k) {
        case 0: dma[c].source = v & 0x0FFFFFFF; return;
        case 4: dma[c].target = v & 0x0FFFFFFF; return;
        default:
            dma[c].length = v & 0xFFFF;
            writeDMAControl(c, static_cast<uint16_t>(v >> 16));
            return;
        }
    }
    writeIO16(o, static_cast<uint16_t>(v));
    if (o + 2 < 0x400) writeIO16(o + 2, static_cast<uint16_t>(v >> 16));
}

void GBAMachine::setKeys(uint16_t pressed) {
    uint16_t now = static_cast<uint16_t>(~pressed & 0x3FF);
    if (now == keys) return;
    keys = now;
    if (keyControl & 0x4000) {
        uint16_t want = keyControl & 0x3FF, sel = want & pressed;
        bool fire = (keyControl & 0x8000) ? (sel == want && sel != 0) : sel != 0;
        if (fire) raise(12);
    }
}

// ---- serial ---------------------------------------------------------------------

void GBAMachine::writeSIOControl(uint16_t v) {
    bool running = io[0x128] & 0x80;
    if (!((v & 0x80) && running)) {
        if (v & 0x80) {
            if ((v & 0x3000) == 0x2000)
                sioCompleteAt = cycles + 28000;
            else if (v & 1)
                sioCompleteAt = cycles + sioStartDelay + int64_t((v & 2) ? 8 : 64) * ((v & 0x1000) ? 32 : 8);
            else
                sioCompleteAt = never;
        } else {
            sioCompleteAt = never;
        }
        recomputeTimerEvent();
    }
    io[0x128] = static_cast<uint8_t>(v);
    io[0x129] = static_cast<uint8_t>((v >> 8) & 0x7F);
}

void GBAMachine::completeSIO() {
    const int64_t at = sioCompleteAt;
    sioCompleteAt = never;
    io[0x128] &= 0x7F;
    uint8_t h = io[0x129];
    if ((h & 0x30) == 0x20)
        std::fill(io.begin() + 0x120, io.begin() + 0x128, 0xFF);
    else if (h & 0x10)
        std::fill(io.begin() + 0x120, io.begin() + 0x124, 0xFF);
    else
        io[0x12A] = 0xFF;
    if (h & 0x40) raise(7, at);
}

// ---- events and stepping --------------------------------------------------------

void GBAMachine::processEvents() {
    for (;;) {
        if (!hblankDone && cycles >= lineStart + hblankCycle) {
            hblankDone = true;
            ppu.hblankStart(line);
            if (hblankDMAFor != lineStart) requestHBlankDMA();
            continue;
        }
        if (cycles >= lineStart + cyclesPerLine) {
            if (dmaHBlank) runHBlankDMA(4);  // asked for in the line now ending
            lineStart += cyclesPerLine;
            hblankDone = false;
            if (line <= 159) ppu.advanceAffine();
            if (++line > 227) {
                line = 0;
                ppu.reloadAffine();
            }
            uint16_t stat = ppu.dispstat();
            if ((stat & 0x20) && line == (stat >> 8)) raise(2, lineStart);
            if (line == 160) {
                if (stat & 8) raise(0, lineStart + vblankRequestDelay);
                for (int c = 0; c < 4; ++c)
                    if (dma[c].enabled && (dma[c].control >> 12 & 3) == 1) runDMA(c);
                frameDone = true;
                ++frameCount;
                // The frame ends here even where a transfer has held the bus past more
                // lines; the next frame catches them up.
                break;
            }
            continue;
        }
        break;
    }
    if (cycles >= sioCompleteAt) completeSIO();
    updateTimers();
}

int64_t GBAMachine::nextEventCycle() const {
    int64_t t = std::min({sioCompleteAt, lineStart + (hblankDone ? cyclesPerLine : hblankCycle), dmaCheckAt});
    for (const Timer& tm : timers) {
        if (!tm.enabled || tm.cascade) continue;
        const int count = tm.reloadPending ? tm.reload : tm.counter;
        int64_t at = ((((tm.lastUpdate + prescalerPhase) >> tm.prescaleShift) + 0x10000 - count) << tm.prescaleShift) - prescalerPhase;
        if (at > cycles && at < t) t = at;
    }
    return std::max(t, cycles + 1);
}

// A request up for a cycle while interrupts are enabled is latched: it is taken when due
// even if a write takes it back before then.
void GBAMachine::latchSeenRequest() {
    if (!(interruptEnable & interruptFlags) || !(interruptMaster & 1) || cpu.fI) return;
    const int64_t from = irqLine ? irqLineFrom : irqChangedAt;
    if (cycles >= from + 1 && !irqSeen) {
        irqSeen = true;
        irqSeenFrom = from;
    }
}

void GBAMachine::step() {
    if (tracing) [[unlikely]]
        traceStep();
    dmaDue();
    bool pending = (interruptEnable & interruptFlags) != 0;
    const bool line = pending && (interruptMaster & 1);
    if (line != irqLine) {
        irqLine = line;
        irqLineFrom = irqChangedAt;
    }
    if (cpu.halted) {
        if (!pending) {
            cycles = nextEventCycle();
            processEvents();
            return;
        }
        // The request wakes the processor as late as it would be taken.
        if (cycles < irqChangedAt + irqDelay) {
            cycles = std::min(irqChangedAt + irqDelay, nextEventCycle());
            if (cycles >= nextEvent) processEvents();
            return;
        }
        // Woken while a transfer held the bus, the processor waited for it from the wake on:
        // the rest of the request's way to it stalls there, so the instruction after the
        // HALTCNT write still runs first (Halt_DMA_IRQ: return address 0x174, not 0x1B8).
        noteStall(std::max(irqChangedAt + irqDelay, haltedAt), cycles);
        cpu.halted = false;
    }
    // A request latched while interrupts were enabled is taken even if they were
    // disabled in the cycles before it is due.
    if (line && !cpu.fI && !irqSeen && cycles >= irqLineFrom + 1) {
        irqSeen = true;
        irqSeenFrom = irqLineFrom;
    }
    const int delay = irqDelay + (cpu.r[15] < 0x4008 ? biosIRQLateness : 0);
    // The I flag masks the request in the processor itself, as the instruction that just
    // ended found it: a request due at the end of an instruction that set the flag is still
    // taken (psr's TEQ with r15 copying an SPSR with I set), one due later is not (a nested
    // dispatcher's MSR into IRQ mode with I set, then its pops and return).
    const bool unmasked = !cpu.fI || irqUnmaskedBefore || (intrWaitResume && executingAddress() == intrWaitAddress);
    bool seen = line && irqArrived(irqLineFrom, delay) && unmasked;
    if (irqSeen && irqArrived(irqSeenFrom, delay)) {
        seen = seen || unmasked;
        irqSeen = false;
    }
    if (seen) {
        cpu.raiseIRQ();
        cpu.halted = false;
        irqUnmaskedBefore = false;
    } else {
        irqUnmaskedBefore = !cpu.fI;
        cpu.step();
    }
    if (cycles >= nextEvent) processEvents();
}

void GBAMachine::runFrame() {
    frameDone = false;
    while (!frameDone) step();
    apu.run(cycles);
    int64_t d = cycles - apu.frameOrigin;
    apu.left.endFrame(d);
    apu.right.endFrame(d);
    apu.frameOrigin = cycles;
}

void GBAMachine::setDiagnostics(const GBADiagnostics& d) {
    diagnostics = d;
    watching = d.watch.has_value();
    ioTracing = d.ioTrace.has_value();
    tracing = d.steps.has_value();
    ioTraceCount = 0;
    stepsTraced = 0;
    ppu.layerMask = d.layers;
    ppu.traceLine = d.traceLine;
    rtc.trace = d.traceRTC;
}

void GBAMachine::watchWrite(int bits, uint32_t address, uint32_t value) {
    auto [lo, hi] = *diagnostics.watch;
    if (address < lo || address > hi) return;
    if (bits < 32) value &= (1u << bits) - 1;
    std::fprintf(stderr, "WRITE%d %X = %X at pc %X frame %lld line %d +%lld\n", bits, address, value,
                 executingAddress(), static_cast<long long>(frameCount), line,
                 static_cast<long long>(cycles - lineStart));
}

void GBAMachine::traceIO(const char* kind, uint32_t offset, uint32_t value) {
    auto [lo, hi] = *diagnostics.ioTrace;
    if (offset < lo || offset > hi || ioTraceCount >= 400) return;
    ++ioTraceCount;
    std::fprintf(stderr, "IO %s %X = %X pc %X frame %lld line %d +%lld\n", kind, offset, value, executingAddress(),
                 static_cast<long long>(frameCount), line, static_cast<long long>(cycles - lineStart));
}

void GBAMachine::traceStep() {
    auto [frame, count] = *diagnostics.steps;
    if (frameCount < frame) return;
    if (stepsTraced >= count) {
        tracing = false;
        return;
    }
    ++stepsTraced;
    const auto& r = cpu.r;
    std::fprintf(stderr, "%X %s cpsr %X r0=%X r1=%X r2=%X r3=%X sp=%X lr=%X IF=%X cycles=%lld\n", executingAddress(),
                 cpu.fT ? "T" : "A", cpu.cpsr(), r[0], r[1], r[2], r[3], r[13], r[14], interruptFlags,
                 static_cast<long long>(cycles));
}

}  // namespace vantile::gba
