#pragma once
// The bus of one 32X SH-2: the 32X map decoded inline (boot ROM and system
// registers, cartridge, frame buffer, SDRAM, the cache RAM at 0xC0000000), with no
// cache in front of it. Its functions are defined in MarsSH2.cpp, the one file that
// instantiates the processor.

#include "cpu/sh2/SH2.hpp"

#include <cstdint>

namespace vantile::md {

class Mars32X;

class MarsBus final {
public:
    // The 32X decodes the low 27 bits and the two cache-control bits of an address.
    static constexpr uint32_t addressMask = 0xC7FFFFFF;
    static constexpr const char* diagnosticPrefix = "MARS_";
    static constexpr sh2::RecordLayout recordLayout = sh2::RecordLayout::pendingAfterEA;
    static constexpr sh2::PeripheralRules peripheralRules = sh2::PeripheralRules::mars;

    int cpu = 0;
    Mars32X* mars = nullptr;

    uint16_t fetchSlow(uint32_t pc, const uint8_t*& base, uint32_t& mask);
    [[gnu::always_inline]] uint8_t read8(uint32_t a);
    [[gnu::always_inline]] uint16_t read16(uint32_t a);
    [[gnu::always_inline]] uint32_t read32(uint32_t a);
    [[gnu::always_inline]] void write8(uint32_t a, uint8_t v);
    [[gnu::always_inline]] void write16(uint32_t a, uint16_t v);
    [[gnu::always_inline]] void write32(uint32_t a, uint32_t v);
    uint32_t readHigh(uint32_t a, int size);
    void writeHigh(uint32_t a, uint32_t v, int size);
    uint32_t dmaRead(uint32_t a, int size);
    void dmaWrite(uint32_t a, uint32_t v, int size);
    bool dmaRequest(uint32_t source, uint32_t destination);
    // Reads with no side effect whose value only another processor, the console or an
    // event between slices can change: ROM, SDRAM, the comm ports and the PWM registers.
    bool quietRead(uint32_t a) const {
        switch ((a >> 24) & 7) {
        case 0: return (a & 0xFFFFFF) >= 0x4020 && (a & 0xFFFFFF) < 0x4040;
        case 2:
        case 6: return true;
        default: return false;
        }
    }
    // Whether DMA units reading [sourceFrom, sourceTo) and writing [destinationFrom,
    // destinationTo) only copy memory that nothing watches, whenever they run, and leave
    // the code in [codeFrom, codeTo) alone: ROM or SDRAM to SDRAM (dmaRead, dmaWrite),
    // each range within one area and the writes within one mirror of the SDRAM.
    bool plainDMA(uint64_t sourceFrom, uint64_t sourceTo, uint64_t destinationFrom, uint64_t destinationTo,
                  uint32_t codeFrom, uint32_t codeTo) const {
        auto within = [](uint64_t from, uint64_t to, int shift) {
            return from < to && to <= (uint64_t{1} << 32) && from >> shift == (to - 1) >> shift;
        };
        const uint64_t area = sourceFrom >> 24;
        if (!within(sourceFrom, sourceTo, 24) || (area != 0x02 && area != 0x06)) return false;
        if (!within(destinationFrom, destinationTo, 18) || destinationFrom >> 24 != 0x06) return false;
        // Code in the boot ROMs or the cartridge cannot be written; elsewhere it is taken
        // for SDRAM, compared in the SDRAM's own offsets.
        const uint32_t codeArea = (codeFrom >> 24) & 0xDF;
        if (codeArea == 0x00 || codeArea == 0x02) return true;
        if (codeFrom >> 18 != (codeTo - 1) >> 18) return false;
        const uint32_t c0 = codeFrom & 0x3FFFF, c1 = c0 + (codeTo - codeFrom);
        const uint64_t d0 = destinationFrom & 0x3FFFF, d1 = d0 + (destinationTo - destinationFrom);
        return d1 <= c0 || c1 <= d0;
    }
    // DMA units moving `bytes` from `source` up to `destination` up, done as one copy
    // where that is what they do: SDRAM to SDRAM within one mirror each, the two apart
    // (one unit's write then never feeds a later unit's read). False: nothing moved.
    bool copyDMA(uint32_t source, uint32_t destination, uint32_t bytes);
    // SDRAM in each of its mirrors below 0x40000000: plain memory, reads and writes.
    uint8_t* dataPage(uint32_t a, bool write, uint32_t& mask);
    // The 32X's external interrupts take the auto-vectors.
    int externalVector(int level) { return 64 + (level >> 1); }
    // The 32X's programs run with the cache off; it is not emulated.
    void cacheControl(uint8_t) {}
};

using SH2 = sh2::BasicSH2<MarsBus>;

}  // namespace vantile::md

extern template class vantile::sh2::BasicSH2<vantile::md::MarsBus>;
