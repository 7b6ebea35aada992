#pragma once
// The bus of one Saturn SH-2: the processor's areas (cache, cache-through, purge,
// address array, data array) with its 4 KiB cache looked up inline on data reads, and
// the machine's memory map behind. Work RAM high and low and the BIOS are read inline;
// everything else goes through the machine's decode. Defined in SaturnSH2.cpp, the one
// file that instantiates the processor.

#include "cpu/sh2/Cache.hpp"
#include "cpu/sh2/SH2.hpp"

#include <cstdint>

namespace vantile::saturn {

class Saturn;

class SaturnBus final {
public:
    static constexpr uint32_t addressMask = 0xC7FFFFFF;
    static constexpr const char* diagnosticPrefix = "SAT_";
    static constexpr sh2::RecordLayout recordLayout = sh2::RecordLayout::pendingAtEnd;
    static constexpr sh2::PeripheralRules peripheralRules = sh2::PeripheralRules::saturn;

    int cpu = 0;
    Saturn* sat = nullptr;
    sh2::Cache cache;
    bool noCache = false;  // SAT_NOCACHE
    bool watchesHigh = false;  // a write watch on work RAM high (SAT_HWATCH, SAT_WATCH)

    [[gnu::always_inline]] uint8_t read8(uint32_t a);
    [[gnu::always_inline]] uint16_t read16(uint32_t a);
    [[gnu::always_inline]] uint32_t read32(uint32_t a);
    [[gnu::always_inline]] void write8(uint32_t a, uint8_t v);
    [[gnu::always_inline]] void write16(uint32_t a, uint16_t v);
    [[gnu::always_inline]] void write32(uint32_t a, uint32_t v);
    uint32_t readHigh(uint32_t a, int size);
    void writeHigh(uint32_t a, uint32_t v, int size);
    uint16_t fetchSlow(uint32_t pc, const uint8_t*& base, uint32_t& mask);
    uint32_t dmaRead(uint32_t a, int size);
    void dmaWrite(uint32_t a, uint32_t v, int size);
    bool dmaRequest(uint32_t, uint32_t) { return true; }
    int externalVector(int level);
    void cacheControl(uint8_t ccr) { cache.control(ccr); }
    // Work RAM and the BIOS have no side effect on reads; only the other processor or a
    // chip between slices changes them.
    bool quietRead(uint32_t a) const {
        a &= 0x07FFFFFF;
        return a >= 0x06000000 || a < 0x00100000 || a - 0x00200000 < 0x00100000;
    }

    // Work RAM high through the cache-through areas (0x2xxxxxxx and 0x3xxxxxxx): plain
    // memory, reads and writes, with no cache in between.
    uint8_t* dataPage(uint32_t a, bool write, uint32_t& mask);

private:
    template <int size>
    uint32_t cachedRead(uint32_t a);
    [[gnu::noinline]] uint32_t missRead(uint32_t a, int size);
    uint32_t memRead(uint32_t a, int size);
    void memWrite(uint32_t a, uint32_t v, int size);
};

using SH2 = sh2::BasicSH2<SaturnBus>;

}  // namespace vantile::saturn

extern template class vantile::sh2::BasicSH2<vantile::saturn::SaturnBus>;
