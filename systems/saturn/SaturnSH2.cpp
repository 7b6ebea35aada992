// The Saturn's SH-2 bus over the machine's map, and the one instantiation of the
// processor for it.
#include "systems/saturn/SaturnBus.hpp"

#include "cpu/sh2/SH2OnChip.hpp"
#include "systems/saturn/Saturn.hpp"

namespace vantile::saturn {

using sh2::Cache;

// Takes an address already cut to 27 bits, or one from 0xC0000000 up, which misses the work RAM
// test and goes to the machine's decode whole. The mask folds the 32 MB window onto 1 MB, so
// 0x06100004 reads the same bytes as 0x06000004. Bytes are joined high byte first, whatever the
// host's order. It does no aligning of its own; read16 and read32 do that first.
inline uint32_t SaturnBus::memRead(uint32_t a, int size) {
    // Work RAM high inline; the rest through the machine's decode.
    if (a >= 0x06000000 && a < 0x08000000) {
        const uint8_t* p = &sat->workHigh[a & 0xFFFFF];
        if (size == 1) return p[0];
        if (size == 2) return uint32_t(p[0]) << 8 | p[1];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    if (size == 1) return sat->read8(a, cpu);
    if (size == 2) return sat->read16(a, cpu);
    return sat->read32(a, cpu);
}

inline void SaturnBus::memWrite(uint32_t a, uint32_t v, int size) {
    if (a >= 0x06000000 && a < 0x08000000) {
        // The watch is told before the bytes are stored, so workHigh still holds the old value
        // during that call.
        if (watchesHigh) [[unlikely]]
            sat->noteHighWrite(a, v, size, cpu);
        uint8_t* p = &sat->workHigh[a & 0xFFFFF];
        if (size == 1) {
            p[0] = uint8_t(v);
        } else if (size == 2) {
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v);
        } else {
            p[0] = uint8_t(v >> 24);
            p[1] = uint8_t(v >> 16);
            p[2] = uint8_t(v >> 8);
            p[3] = uint8_t(v);
        }
        return;
    }
    if (size == 1) sat->write8(a, uint8_t(v), cpu);
    else if (size == 2) sat->write16(a, uint16_t(v), cpu);
    else sat->write32(a, v, cpu);
}

// Keeps only the cache hit inline. Each other case goes to missRead, which has to test the
// conditions again because it can't tell a plain miss from a disabled cache.
template <int size>
inline uint32_t SaturnBus::cachedRead(uint32_t a) {
    a &= 0x07FFFFFF;
    if (cache.enabled() && !noCache && Cache::cacheable(a)) [[likely]] {
        if (const uint8_t* line = cache.hit(a)) return Cache::fromLine(line, a, size);
    }
    return missRead(a, size);
}

// Reads memory without touching the cache when it is off or bypassed, when the address is not
// cacheable, or when OD is set. OD stops new lines being filled on data reads, yet cachedRead
// still serves lines already held. Otherwise the line is filled with longwords from memRead and
// the value is taken out of it.
uint32_t SaturnBus::missRead(uint32_t a, int size) {
    if (!cache.enabled() || noCache || !Cache::cacheable(a) || (cache.ccr & Cache::OD)) return memRead(a, size);
    const uint8_t* line = cache.fill(a, [&](uint32_t x) { return memRead(x, 4); });
    return Cache::fromLine(line, a, size);
}

// Bit 29 chooses between cached and direct access to the same memory: 0x06000010 may come from a
// cache line, while 0x26000010 reads work RAM at the same offset.
inline uint8_t SaturnBus::read8(uint32_t a) {
    return uint8_t(a < 0x20000000 ? cachedRead<1>(a) : memRead(a & 0x07FFFFFF, 1));
}
inline uint16_t SaturnBus::read16(uint32_t a) {
    a &= ~1u;
    return uint16_t(a < 0x20000000 ? cachedRead<2>(a) : memRead(a & 0x07FFFFFF, 2));
}
inline uint32_t SaturnBus::read32(uint32_t a) {
    a &= ~3u;
    return a < 0x20000000 ? cachedRead<4>(a) : memRead(a & 0x07FFFFFF, 4);
}
// Writes go through: memory is stored to whether or not the cache holds the address, so no line
// has to be written back later. The cache sees only addresses below 0x20000000.
inline void SaturnBus::write8(uint32_t a, uint8_t v) {
    if (a < 0x20000000) cache.update(a, v, 1);
    memWrite(a & 0x07FFFFFF, v, 1);
}
inline void SaturnBus::write16(uint32_t a, uint16_t v) {
    a &= ~1u;
    if (a < 0x20000000) cache.update(a, v, 2);
    memWrite(a & 0x07FFFFFF, v, 2);
}
inline void SaturnBus::write32(uint32_t a, uint32_t v) {
    a &= ~3u;
    if (a < 0x20000000) cache.update(a, v, 4);
    memWrite(a & 0x07FFFFFF, v, 4);
}

// Serves addresses from 0x40000000 up. Those from 0xC0000000 pass on unmasked, so the machine's
// decode can tell them from external memory; the ranges left over read as a repeated 0xA5.
uint32_t SaturnBus::readHigh(uint32_t a, int size) {
    if (a >= 0x60000000 && a < 0x80000000) return cache.readAddressArray(a, size);
    if (a >= 0xC0000000) return memRead(a, size);
    return size == 1 ? 0xA5 : size == 2 ? 0xA5A5 : 0xA5A5A5A5;
}

// The tests climb through the address space, so each needs only an upper bound. Anything below
// 0x60000000 purges a line, so callers must keep ordinary memory addresses away, as dmaWrite does.
// Writes from 0x80000000 to 0xBFFFFFFF are dropped.
void SaturnBus::writeHigh(uint32_t a, uint32_t v, int size) {
    if (a < 0x60000000) return cache.purgeLine(a);
    if (a < 0x80000000) return cache.writeAddressArray(a, v, size);
    if (a < 0xC0000000) return;
    memWrite(a, v, size);
}

// Sets base and mask only for memory that can be read directly later; the readHigh and read16
// paths leave both as they were. The masks have bit 0 clear, so an offset always starts on an
// instruction.
uint16_t SaturnBus::fetchSlow(uint32_t pc, const uint8_t*& base, uint32_t& mask) {
    // Work RAM high, the data array, the BIOS and work RAM low each fill their 1 MB
    // blocks with mirrors, so the processor keeps them for the next fetches.
    if (pc >= 0xC0000000 && pc < 0xFF000000) {
        base = sat->cacheData[cpu].data();
        mask = 0xFFE;
        return uint16_t(base[pc & 0xFFE] << 8 | base[(pc & 0xFFE) + 1]);
    }
    if (pc >= 0x40000000) return uint16_t(readHigh(pc & ~1u, 2));
    const uint32_t a = pc & 0x07FFFFFE;
    if (a >= 0x06000000) {
        base = sat->workHigh.data();
        mask = 0xFFFFE;
        return uint16_t(base[a & 0xFFFFE] << 8 | base[(a & 0xFFFFE) + 1]);
    }
    if (a < 0x00100000) {
        base = sat->bios.data();
        mask = 0x7FFFE;
        return uint16_t(base[a & 0x7FFFE] << 8 | base[(a & 0x7FFFE) + 1]);
    }
    // One unsigned compare checks both ends: 0x00180000 minus 0x00200000 wraps to 0xFFF80000 and
    // fails.
    if (a - 0x00200000 < 0x00100000) {
        base = sat->workLow.data();
        mask = 0xFFFFE;
        return uint16_t(base[a & 0xFFFFE] << 8 | base[(a & 0xFFFFE) + 1]);
    }
    return sat->read16(a, cpu);
}

uint32_t SaturnBus::dmaRead(uint32_t a, int size) {
    if (a >= 0x40000000) return readHigh(a, size);
    return memRead(a & 0x07FFFFFF, size);
}

// A transfer below 0x20000000 updates the cache as a processor write does, whereas dmaRead takes
// memory's value without a cache lookup.
void SaturnBus::dmaWrite(uint32_t a, uint32_t v, int size) {
    if (a >= 0x40000000) return writeHigh(a, v, size);
    if (a < 0x20000000) cache.update(a, v, size);
    memWrite(a & 0x07FFFFFF, v, size);
}

// Hands out a direct pointer only for the uncached view of work RAM high. Cached addresses get
// null, because a bare pointer would skip the lookup and the update on writes.
uint8_t* SaturnBus::dataPage(uint32_t a, bool write, uint32_t& mask) {
    if (a < 0x20000000 || a >= 0x40000000 || (a & 0x07FFFFFF) < 0x06000000) return nullptr;
    // Watched writes take the long way, through memWrite.
    if (write && watchesHigh) return nullptr;
    mask = 0xFFFFF;
    return sat->workHigh.data();
}

int SaturnBus::externalVector(int level) { return sat->acknowledge(level, cpu); }

// Runs one processor towards a time, stopping at each timer event on the way. From 1000 with an
// event at 1010 and a target of 1032, it runs 10 cycles, services the timers, then asks for 22.
// After 64 pieces it may return early; the next slice picks up from totalCycles.
VANTILE_HOT_INLINE void Saturn::runCPU(int cpu, int64_t until) {
    SH2& c = sh2[cpu];
    for (int i = 0; i < 64 && c.totalCycles < until; ++i) {
        const int64_t now = c.totalCycles;
        const int64_t e = std::min(c.p.frtEvent, c.p.wdtEvent);
        // At least one cycle is asked for, so an event already overdue can't produce a zero or
        // negative run.
        c.run(int(std::max(now + 1, std::min(e, until)) - now));
        c.serviceTimers();
    }
}

// The slice loop lives beside the processor's definitions so that each run of an SH-2
// inlines into it.
void Saturn::run(int64_t until) {
    SH2& m = sh2[0];
    // The chips' next event, carried from one slice to the next: nothing runs between
    // the end of a slice and the start of the next.
    int64_t events = chipEvents();
    while (m.totalCycles < until) {
        const int64_t now = m.totalCycles;
        // The slice ends at the nearest of slice length, target and chip event. From 5000 with a
        // slice of 32, a target of 5020 and an event at 5010, it ends at 5010; an overdue event
        // gives 5001, so the loop still advances.
        const int64_t s = std::max(now + 1, std::min(now + sw_.slice, std::min(until, events)));
        runCPU(0, s);
        if (slaveRunning_) runCPU(1, s);
        const int64_t after = m.totalCycles;
        // The DSP is paid for the cycles the master really ran, including any overshoot beyond s.
        if (scu->dsp.executing()) runDSP(after - now);
        scu->retestIfPending();
        // Looked up again because the slice may have scheduled something, such as a CD command
        // that becomes due after a write to CR4.
        events = chipEvents();
        if (after >= events) [[unlikely]] {
            if (after >= smpc->nextEvent()) smpc->service(after);
            if (after >= cd->nextEvent()) cd->service(after);
            if (after >= scu->nextEvent()) scu->service(after);
            events = chipEvents();
        }
    }
}

}  // namespace vantile::saturn

// Placed after the inline bus methods so that their bodies are visible to the processor code
// instantiated here.
template class vantile::sh2::BasicSH2<vantile::saturn::SaturnBus>;
