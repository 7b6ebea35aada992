#pragma once
// A test bus laying out the Saturn's SH-2 areas over flat memory: BIOS (512 KiB at 0,
// mirrored to 1 MiB), work RAM low (1 MiB at 0x00200000) and high (1 MiB at 0x06000000,
// mirrored to 0x07FFFFFF), the cache-through, purge, address-array and data-array
// windows, with the cache looked up on data reads below 0x20000000. The same bus with
// the 32X's record layout and on-chip rules lets the tests and the fuzz target cover both.

#include "cpu/sh2/Cache.hpp"
#include "cpu/sh2/SH2.hpp"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace vantile::sh2::test {

// SAT_NOCACHE: every data access goes to memory, for telling cache faults apart.
inline bool noCacheSwitch() {
    static const bool on = std::getenv("SAT_NOCACHE") != nullptr;
    return on;
}

template <RecordLayout Layout>
class BasicTestBus final {
public:
    static constexpr uint32_t addressMask = 0xC7FFFFFF;
    static constexpr const char* diagnosticPrefix = "SAT_";
    static constexpr RecordLayout recordLayout = Layout;
    static constexpr PeripheralRules peripheralRules =
        Layout == RecordLayout::pendingAfterEA ? PeripheralRules::mars : PeripheralRules::saturn;

    int cpu = 0;
    Cache cache;
    bool noCache = noCacheSwitch();
    std::vector<uint8_t> bios = std::vector<uint8_t>(0x80000);
    std::vector<uint8_t> low = std::vector<uint8_t>(0x100000);
    std::vector<uint8_t> high = std::vector<uint8_t>(0x100000);
    std::vector<uint8_t> dataArray = std::vector<uint8_t>(0x1000);
    int64_t memoryReads = 0;  // reads that reached the memories (fills count four)
    int vectorOffset = 64;    // external interrupts take vectorOffset + level / 2
    // A write anywhere in 0x01800000-0x01FFFFFF strobes the processor's FRT input
    // capture, as on the Saturn's master SH-2.
    std::function<void()> onStrobe;
    int strobes = 0;

    // The memory behind a 27-bit address, or null.
    uint8_t* at(uint32_t a) {
        a &= 0x07FFFFFF;
        if (a < 0x00100000) return &bios[a & 0x7FFFF];
        if (a >= 0x00200000 && a < 0x00300000) return &low[a & 0xFFFFF];
        if (a >= 0x06000000) return &high[a & 0xFFFFF];
        return nullptr;
    }
    uint32_t memRead(uint32_t a, int size) {
        ++memoryReads;
        const uint8_t* p = at(a);
        if (!p) return 0;
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) v = v << 8 | p[i];
        return v;
    }
    void memWrite(uint32_t a, uint32_t v, int size) {
        uint8_t* p = at(a);
        if (!p) {
            if ((a & 0x07800000) == 0x01800000) strobe();
            return;
        }
        if ((a & 0x07FFFFFF) < 0x00100000) return;  // the BIOS is read-only
        for (int i = 0; i < size; ++i) p[i] = uint8_t(v >> (8 * (size - 1 - i)));
    }
    void poke32(uint32_t a, uint32_t v) {
        uint8_t* p = at(a);
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
    }
    [[gnu::noinline]] void strobe() {
        ++strobes;
        if (onStrobe) onStrobe();
    }
    uint32_t peek32(uint32_t a) {
        const uint8_t* p = at(a);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    // A hit comes back inline; the rest goes the long way.
    template <int size>
    uint32_t cachedRead(uint32_t a) {
        a &= 0x07FFFFFF;
        if (cache.enabled() && !noCache && Cache::cacheable(a)) [[likely]] {
            if (const uint8_t* line = cache.hit(a)) return Cache::fromLine(line, a, size);
        }
        return missRead(a, size);
    }
    [[gnu::noinline]] uint32_t missRead(uint32_t a, int size) {
        if (!cache.enabled() || noCache || !Cache::cacheable(a)) return memRead(a, size);
        if (cache.ccr & Cache::OD) return memRead(a, size);
        const uint8_t* line = cache.fill(a, [&](uint32_t x) { return memRead(x, 4); });
        return Cache::fromLine(line, a, size);
    }
    template <int size>
    uint32_t lowRead(uint32_t a) {
        return a < 0x20000000 ? cachedRead<size>(a) : memRead(a, size);
    }
    template <int size>
    void lowWrite(uint32_t a, uint32_t v) {
        if (a < 0x20000000) cache.update(a, v, size);
        memWrite(a, v, size);
    }
    void lowWrite(uint32_t a, uint32_t v, int size) {
        if (a < 0x20000000) cache.update(a, v, size);
        memWrite(a, v, size);
    }

    [[gnu::always_inline]] uint8_t read8(uint32_t a) { return uint8_t(lowRead<1>(a)); }
    [[gnu::always_inline]] uint16_t read16(uint32_t a) { return uint16_t(lowRead<2>(a & ~1u)); }
    [[gnu::always_inline]] uint32_t read32(uint32_t a) { return lowRead<4>(a & ~3u); }
    [[gnu::always_inline]] void write8(uint32_t a, uint8_t v) { lowWrite<1>(a, v); }
    [[gnu::always_inline]] void write16(uint32_t a, uint16_t v) { lowWrite<2>(a & ~1u, v); }
    [[gnu::always_inline]] void write32(uint32_t a, uint32_t v) { lowWrite<4>(a & ~3u, v); }

    uint32_t readHigh(uint32_t a, int size) {
        if (a >= 0x60000000 && a < 0x80000000) return cache.readAddressArray(a, size);
        if (a >= 0xC0000000) {
            const uint8_t* p = &dataArray[a & 0xFFF];
            uint32_t v = 0;
            for (int i = 0; i < size; ++i) v = v << 8 | p[i];
            return v;
        }
        return size == 1 ? 0xA5 : size == 2 ? 0xA5A5 : 0xA5A5A5A5;
    }
    void writeHigh(uint32_t a, uint32_t v, int size) {
        if (a < 0x60000000) return cache.purgeLine(a);
        if (a < 0x80000000) return cache.writeAddressArray(a, v, size);
        if (a < 0xC0000000) return;
        uint8_t* p = &dataArray[a & 0xFFF];
        for (int i = 0; i < size; ++i) p[i] = uint8_t(v >> (8 * (size - 1 - i)));
    }

    // The mask work RAM high is fetched with: below 0xFFFFE, code repeats every
    // mask + 2 bytes, as a smaller memory's mirrors do.
    uint32_t highFetchMask = 0xFFFFE;

    // Work RAM high fills its whole 16 MB area with mirrors, so the processor may keep
    // it for the next fetches; the other areas share theirs and go this way each time.
    uint16_t fetchSlow(uint32_t pc, const uint8_t*& base, uint32_t& mask) {
        if (pc >= 0x40000000) return uint16_t(readHigh(pc & ~1u, 2));
        uint32_t a = pc & 0x07FFFFFE;
        if (a >= 0x06000000) {
            base = high.data();
            mask = highFetchMask;
            return uint16_t(base[a & mask] << 8 | base[(a & mask) + 1]);
        }
        const uint8_t* p = at(a);
        return p ? uint16_t(p[0] << 8 | p[1]) : 0;
    }

    uint32_t dmaRead(uint32_t a, int size) {
        if (a >= 0xC0000000) return readHigh(a, size);
        return memRead(a & 0x07FFFFFF, size);
    }
    void dmaWrite(uint32_t a, uint32_t v, int size) {
        if (a >= 0xC0000000) return writeHigh(a, v, size);
        lowWrite(a, v, size);
    }
    bool dmaRequest(uint32_t, uint32_t) { return true; }
    int externalVector(int level) { return vectorOffset + (level >> 1); }
    void cacheControl(uint8_t ccr) { cache.control(ccr); }
};

using SaturnTestBus = BasicTestBus<RecordLayout::pendingAtEnd>;
using MarsLayoutTestBus = BasicTestBus<RecordLayout::pendingAfterEA>;
using TestSH2 = BasicSH2<SaturnTestBus>;

}  // namespace vantile::sh2::test

extern template class vantile::sh2::BasicSH2<vantile::sh2::test::SaturnTestBus>;
extern template class vantile::sh2::BasicSH2<vantile::sh2::test::MarsLayoutTestBus>;
