// The Game Boy Advance's bus: wait states, the prefetch buffer, the processor's accesses
// on the shared cycle timeline and the memory map behind them.
#include "systems/gba/GBABus.hpp"

#include "cpu/arm7tdmi/ARM7TDMIExecute.hpp"
#include "systems/gba/GBAMachine.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The processor's code is compiled here, beside the accesses it inlines.
namespace vantile::arm7tdmi {
template class BasicARM7TDMI<gba::GBABus>;
}

namespace vantile::gba {

bool GBABus::vramHole(uint32_t offset) const { return offset < 0x1C000 && (m.ppu.dispcnt() & 7) >= 3; }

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

GBABus::GBABus(GBAMachine& machine, const std::vector<uint8_t>& romImage) : m(machine) { insert(romImage); }

GBABus::GBABus(GBAMachine& machine, const std::vector<uint8_t>& romImage, GBABus&& storage)
    : ewram(std::move(storage.ewram)), iwram(std::move(storage.iwram)), rom(std::move(storage.rom)), m(machine) {
    ewram.resize(0x40000);  // the sizes as built, should `storage` have been taken over before
    iwram.resize(0x8000);
    insert(romImage);
}

void GBABus::insert(const std::vector<uint8_t>& romImage) {
    size_t size = 0x4000;
    while (size < romImage.size()) size <<= 1;
    rom.assign(size, 0xFF);
    std::copy(romImage.begin(), romImage.end(), rom.begin());
    romSize = static_cast<uint32_t>(romImage.size());
}

void GBABus::power() {
    std::memset(ewram.data(), 0, ewram.size());  // not a loop: see GBAPPU::power
    std::memset(iwram.data(), 0, iwram.size());
    cycles = 0;
    waitControl = 0;
    stallFrom = stallTo = {};
    stallOpen = false;
    dmaCheckAt = never;
    cartNonSequential = false;
    immediateEndedAt = -1;
    busFreeFrom = 0;
    applyWaitControl(false);
    pfAddr = pfLoad = 0;
    pfWait = 1;
    pfStopped = true;
    pfAhead = pfFull = pfWordMode = false;
    pfLastCycle = 0;
    pfFetchFrom = pfFetchTo = -1;
    pfFetchFresh = false;
    lastBIOSRead = 0xE129F000;
    openBus = 0;
    memoryControl = 0x0D000020;
    ewramHalf = 3;
}

void GBABus::arriveDMA() { m.dma.arrive(); }

bool GBABus::handleSWI(uint32_t comment) { return m.handleSWI(comment); }

bool GBABus::eepromWindow(uint32_t a) const {
    return (a >> 24) == 0x0D && m.cartSave.kind == GBASave::Kind::eeprom && (romSize <= 0x1000000 || a >= 0x0DFFFF00);
}

// ---- costs and prefetch -------------------------------------------------------

void GBABus::applyWaitControl(bool resetPrefetch) {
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

int GBABus::accessCost(uint32_t a, bool word, bool sequential, bool boundary) const {
    uint32_t r = a >> 24 & 15;
    switch (r) {
    case 8: case 9: case 10: case 11: case 12: case 13: {
        int w = static_cast<int>((r & 0xE) - 8);
        bool s = sequential && (!boundary || (a & 0x1FFFE) != 0);
        int first = s ? romWait[w + 1] : romWait[w];
        return word ? first + romWait[w + 1] : first;
    }
    case 14: case 15: return sramWait;
    case 2: return word ? 2 * ewramHalf : ewramHalf;
    case 6: {
        // The backgrounds' own reads hold up accesses to their part of video RAM (the top
        // 32 KiB window is the objects' part or goes through the object unit).
        const uint32_t o = a & 0x1FFFF;
        if (o < 0x18000 && m.ppu.mayHoldVideoRAM(o)) [[unlikely]]
            return m.ppu.videoRAMAccessCycles(cycles, word ? 2 : 1);
        return word ? 2 : 1;
    }
    case 5: return word ? 2 : 1;
    default: return 1;
    }
}

void GBABus::cartWord(uint32_t a, bool s) {
    cycles += accessCost(a, false, s);
    if (cycles >= dmaCheckAt) [[unlikely]] {
        inOpcodeWord = true;  // a sound FIFO's transfer waits for the whole word
        arriveDMA();
        inOpcodeWord = false;
        // The controller finishes the word it had begun in sequence, and the burst goes on
        // (dma_from_bios: a transfer started from ARM code in ROM, due in a word's first
        // half, leaves the fetches after it sequential).
        cartNonSequential = false;
    }
    cycles += accessCost(a + 2, false, true);
    cartWordEndedAt = cycles;
}

void GBABus::stopPrefetch() {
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
int GBABus::nextWait(uint32_t x) const {
    uint32_t r = x >> 24 & 15;
    int i = (r >= 8 && r <= 13) ? static_cast<int>(x >> 24 & 6) : 0;
    return romWait[i + 1];
}

void GBABus::prefetchEngine(int64_t budget) {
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

void GBABus::prefetchFetch(uint32_t a, bool word, bool s) {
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

// An opcode fetch opens with any transfer due; the first cartridge fetch after a
// transfer is non-sequential. With the prefetcher on, a cartridge fetch goes through it
// (true: the fetch is done). With it off, a fetch from the game pak right after the
// processor's internal cycles (a multiply's, a shift by a register's) is non-sequential:
// nothing keeps the cartridge's burst going through the idle cycle, so its address is
// sent again (the prefetcher, when on, reads on there instead).
bool GBABus::fetchOpening(uint32_t a, uint32_t r, bool& s, bool word) {
    dmaDue();
    pfFetchFresh = false;
    if (s && !prefetchEnabled && cycles > busFreeFrom && r >= 8 && r <= 13) s = false;
    if (cartNonSequential && r >= 8) [[unlikely]] {
        s = false;
        cartNonSequential = false;
        pfFetchFresh = true;
    }
    if (!prefetchEnabled || r < 8 || r > 13) return false;
    pfFetchFrom = cycles;
    prefetchFetch(a, word, s);
    pfFetchTo = cycles;
    return true;
}

uint32_t GBABus::fetch16(uint32_t a, bool s) {
    uint32_t r = a >> 24 & 15;
    if (!fetchOpening(a, r, s, false)) {
        overlapTail(r, s);
        pfFetchFrom = cycles;
        cycles += accessCost(a, false, s);
        pfFetchTo = r >= 8 && r <= 13 ? cycles : -1;
        if (r >= 8) stopPrefetch();
        if (a < 0x4000) lastBIOSRead = readMemory32(a, true);  // the BIOS's bus is 32 bits wide
    }
    accessEnded();
    const uint32_t h = readMemory16(a, true);
    // What the fetch leaves on the processor's 32-bit data bus, which a read of nothing
    // returns: a 16-bit memory drives the halfword on both halves; the BIOS and object
    // memory give the whole word; internal work RAM drives only the half the address
    // selects, the other keeping the previous fetch.
    switch (r) {
    case 0: openBus = a < 0x4000 ? lastBIOSRead : openBus; break;
    case 3: openBus = (a & 2) ? (openBus & 0xFFFF) | h << 16 : (openBus & 0xFFFF0000) | h; break;
    case 7: openBus = readMemory32(a, true); break;
    default: openBus = h * 0x10001u; break;
    }
    return h;
}

uint32_t GBABus::fetch32(uint32_t a, bool s) {
    uint32_t r = a >> 24 & 15;
    if (!fetchOpening(a, r, s, true)) {
        if (r >= 8 && r <= 13) {
            overlapTail(r, s);
            cartWord(a, s);
            stopPrefetch();
        } else {
            overlapTail(r, s);
            cycles += accessCost(a, true, s);
            if (r >= 8) stopPrefetch();
        }
    }
    accessEnded();
    uint32_t v = readMemory32(a, true);
    if (a < 0x4000) lastBIOSRead = v;
    openBus = v;
    return v;
}

// ---- raw memory -----------------------------------------------------------------

uint32_t GBABus::readCart(uint32_t a, int width) {
    uint32_t o = a & 0x1FFFFFF & ~uint32_t(width - 1);
    if (width > 1 && eepromWindow(a)) return m.cartSave.readEEPROM();
    if (o >= 0xC4 && o <= 0xC9 && m.rtc.readEnable) {
        if (width == 1) return m.rtc.read(o & ~1u) >> (8 * (a & 1)) & 0xFF;
        if (width == 2) return m.rtc.read(o);
        return m.rtc.read(o) | uint32_t(m.rtc.read(o | 2)) << 16;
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

uint32_t GBABus::readMemory8(uint32_t a) {
    switch (a >> 24) {
    case 0x00:
        // Outside its code the BIOS answers with its last fetched opcode, past its end too.
        if (a < 0x4000 && m.cpu.r[15] < 0x4008) return bios[a];
        return lastBIOSRead >> (8 * (a & 3)) & 0xFF;
    case 0x02: return ewram[a & 0x3FFFF];
    case 0x03: return iwram[a & 0x7FFF];
    case 0x04:
        if ((a & 0xFFFC00) == 0) return m.readIO8(a & 0x3FF);
        if ((a & 0xFF00FFFC) == 0x04000800) return memoryControl >> (8 * (a & 3)) & 0xFF;
        return openBus >> (8 * (a & 3)) & 0xFF;
    case 0x05: return m.ppu.readPalette8(a & 0x3FF);
    case 0x06: {
        uint32_t o = a & 0x1FFFF;
        if (o >= 0x18000 && vramHole(o)) return 0;
        if (o >= 0x18000) o -= 0x8000;
        return m.ppu.vram[o];
    }
    case 0x07: return m.ppu.readOAM8(a & 0x3FF);
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return readCart(a, 1);
    case 0x0E: case 0x0F: return m.cartSave.read(a & 0xFFFF);
    default: return openBus >> (8 * (a & 3)) & 0xFF;
    }
}

uint32_t GBABus::readMemory16(uint32_t a, bool fetch) {
    // Battery RAM's bus is 8 bits wide: the byte at the address itself, on every lane.
    if ((a >> 25) == 7) [[unlikely]]
        return m.cartSave.read(a & 0xFFFF) * 0x0101u;
    a &= ~1u;
    switch (a >> 24) {
    case 0x00:
        if (a < 0x4000) {
            if (fetch || m.cpu.r[15] < 0x4008) return bios[a] | bios[a + 1] << 8;
        }
        return lastBIOSRead >> (16 * (a >> 1 & 1)) & 0xFFFF;
    case 0x02: {
        uint32_t o = a & 0x3FFFF;
        return ewram[o] | ewram[o + 1] << 8;
    }
    case 0x03: {
        uint32_t o = a & 0x7FFF;
        return iwram[o] | iwram[o + 1] << 8;
    }
    case 0x04:
        if ((a & 0xFFFC00) == 0) return m.readIO16Raw(a & 0x3FF);
        if ((a & 0xFF00FFFC) == 0x04000800) return memoryControl >> (16 * (a >> 1 & 1)) & 0xFFFF;
        return openBus >> (16 * (a >> 1 & 1)) & 0xFFFF;
    case 0x05: return m.ppu.palette[(a >> 1) & 0x1FF];
    case 0x06: {
        uint32_t o = a & 0x1FFFF;
        if (o >= 0x18000 && vramHole(o)) return 0;
        if (o >= 0x18000) o -= 0x8000;
        return m.ppu.vram[o] | m.ppu.vram[o + 1] << 8;
    }
    case 0x07: return m.ppu.oam[(a >> 1) & 0x1FF];
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return readCart(a, 2);
    default: return openBus >> (16 * (a >> 1 & 1)) & 0xFFFF;
    }
}

uint32_t GBABus::readMemory32(uint32_t a, bool fetch) {
    if ((a >> 25) == 7) [[unlikely]]
        return m.cartSave.read(a & 0xFFFF) * 0x01010101u;
    a &= ~3u;
    switch (a >> 24) {
    case 0x00:
        if (a < 0x4000) {
            if (fetch || m.cpu.r[15] < 0x4008) return le32(&bios[a]);
        }
        return lastBIOSRead;
    case 0x02: return le32(&ewram[a & 0x3FFFF]);
    case 0x03: return le32(&iwram[a & 0x7FFF]);
    case 0x04:
        if ((a & 0xFFFC00) == 0) return m.readIO16Raw(a & 0x3FF) | m.readIO16Raw((a & 0x3FF) | 2) << 16;
        if ((a & 0xFF00FFFC) == 0x04000800) return memoryControl;
        return openBus;
    case 0x05: return m.ppu.palette[(a >> 1) & 0x1FF] | uint32_t(m.ppu.palette[((a >> 1) & 0x1FF) | 1]) << 16;
    case 0x06: {
        uint32_t o = a & 0x1FFFF;
        if (o >= 0x18000 && vramHole(o)) return 0;
        if (o >= 0x18000) o -= 0x8000;
        return le32(&m.ppu.vram[o]);
    }
    case 0x07: return m.ppu.oam[(a >> 1) & 0x1FF] | uint32_t(m.ppu.oam[((a >> 1) & 0x1FF) | 1]) << 16;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return readCart(a, 4);
    default: return openBus;
    }
}

void GBABus::writeBackup(uint32_t a, uint8_t byte) {
    switch (m.cartSave.kind) {
    case GBASave::Kind::flash64:
    case GBASave::Kind::flash128: m.cartSave.writeFlash(a & 0xFFFF, byte); break;
    case GBASave::Kind::sram: m.cartSave.writeSRAM(a & 0x7FFF, byte); break;
    default: break;
    }
}

void GBABus::writeCartPort(uint32_t a, uint32_t value, int width) {
    uint32_t o = a & 0x1FFFFFF & ~uint32_t(width - 1);
    if (o < 0xC4 || o > 0xC9) return;
    if (width == 4) {
        m.rtc.write(o, static_cast<uint16_t>(value), cycles);
        if ((o | 2) <= 0xC9) m.rtc.write(o | 2, static_cast<uint16_t>(value >> 16), cycles);
    } else {
        m.rtc.write(o, static_cast<uint16_t>(width == 1 ? value & 0xFF : value & 0xFFFF), cycles);
    }
}

void GBABus::writeMemory8(uint32_t a, uint8_t v) {
    if (m.watching) [[unlikely]]
        m.watchWrite(8, a, v);
    switch (a >> 24) {
    case 0x02: ewram[a & 0x3FFFF] = v; break;
    case 0x03: iwram[a & 0x7FFF] = v; break;
    case 0x04:
        if ((a & 0xFFFC00) == 0)
            m.writeIO8(a & 0x3FF, v);
        else if ((a & 0xFF00FFFC) == 0x04000800) {
            int sh = 8 * (a & 3);
            memoryControl = (memoryControl & ~(0xFFu << sh)) | uint32_t(v) << sh;
            ewramHalf = 16 - static_cast<int>(memoryControl >> 24 & 15);
        }
        break;
    case 0x05:
        m.ppu.runTo(cycles);  // the picture unit draws up to the write first
        m.ppu.palette[(a >> 1) & 0x1FF] = static_cast<uint16_t>(v * 0x0101);
        break;
    case 0x06: {
        uint32_t o = a & 0x1FFFF;
        if (o >= 0x18000 && vramHole(o)) return;
        if (o >= 0x18000) o -= 0x8000;
        uint32_t limit = (m.ppu.dispcnt() & 7) < 3 ? 0x10000 : 0x14000;
        if (o >= limit) break;
        m.ppu.runToVideoRAMWrite(o, cycles);  // the picture unit draws up to the write first
        m.ppu.vram[o & ~1u] = m.ppu.vram[o | 1] = v;
        break;
    }
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: writeCartPort(a, v, 1); break;
    case 0x0E: case 0x0F: writeBackup(a, v); break;
    default: break;
    }
}

void GBABus::writeMemory16(uint32_t a, uint16_t v) {
    if (m.watching) [[unlikely]]
        m.watchWrite(16, a, v);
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
            m.writeIO16(al & 0x3FF, v);
        else if ((al & 0xFF00FFFC) == 0x04000800) {
            int sh = 16 * (al >> 1 & 1);
            memoryControl = (memoryControl & ~(0xFFFFu << sh)) | uint32_t(v) << sh;
            ewramHalf = 16 - static_cast<int>(memoryControl >> 24 & 15);
        }
        break;
    case 0x05:
        m.ppu.runTo(cycles);  // the picture unit draws up to the write first
        m.ppu.palette[(al >> 1) & 0x1FF] = v;
        break;
    case 0x06: {
        uint32_t o = al & 0x1FFFF;
        if (o >= 0x18000 && vramHole(o)) return;
        if (o >= 0x18000) o -= 0x8000;
        m.ppu.runToVideoRAMWrite(o, cycles);
        m.ppu.vram[o] = static_cast<uint8_t>(v);
        m.ppu.vram[o + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 0x07:
        m.ppu.runToObjectMemoryWrite(cycles);
        m.ppu.oam[(al >> 1) & 0x1FF] = v;
        break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        if (eepromWindow(a))
            m.cartSave.writeEEPROM(v);
        else
            writeCartPort(a, v, 2);
        break;
    case 0x0E: case 0x0F: writeBackup(a, static_cast<uint8_t>(v >> (8 * (a & 1)))); break;
    default: break;
    }
}

void GBABus::writeMemory32(uint32_t a, uint32_t v) {
    if (m.watching) [[unlikely]]
        m.watchWrite(32, a, v);
    uint32_t al = a & ~3u;
    switch (a >> 24) {
    case 0x02: put32(&ewram[al & 0x3FFFF], v); break;
    case 0x03: put32(&iwram[al & 0x7FFF], v); break;
    case 0x04:
        if ((al & 0xFFFC00) == 0)
            m.writeIO32(al & 0x3FF, v);
        else if ((al & 0xFF00FFFC) == 0x04000800) {
            memoryControl = v;
            ewramHalf = 16 - static_cast<int>(memoryControl >> 24 & 15);
        }
        break;
    case 0x05:
        m.ppu.runTo(cycles);
        m.ppu.palette[(al >> 1) & 0x1FF] = static_cast<uint16_t>(v);
        m.ppu.palette[((al >> 1) & 0x1FF) | 1] = static_cast<uint16_t>(v >> 16);
        break;
    case 0x06: {
        uint32_t o = al & 0x1FFFF;
        if (o >= 0x18000 && vramHole(o)) return;
        if (o >= 0x18000) o -= 0x8000;
        m.ppu.runToVideoRAMWrite(o, cycles);
        put32(&m.ppu.vram[o], v);
        break;
    }
    case 0x07:
        m.ppu.runToObjectMemoryWrite(cycles);
        m.ppu.oam[(al >> 1) & 0x1FF] = static_cast<uint16_t>(v);
        m.ppu.oam[((al >> 1) & 0x1FF) | 1] = static_cast<uint16_t>(v >> 16);
        break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        if (eepromWindow(a))
            m.cartSave.writeEEPROM(static_cast<uint16_t>(v));
        else
            writeCartPort(a, v, 4);
        break;
    case 0x0E: case 0x0F: writeBackup(a, static_cast<uint8_t>(v >> (8 * (a & 3)))); break;
    default: break;
    }
}


}  // namespace vantile::gba
