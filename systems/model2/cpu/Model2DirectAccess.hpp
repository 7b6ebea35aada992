#pragma once
// Inline word accesses over an m2_bus: the same region walk as m2_bus itself (first
// region holding the address wins), with the common case of a whole aligned word
// inside a region's host memory done here; everything else (callbacks, read-only
// regions, accesses running past a region) goes through the bus.
#include "systems/model2/cpu/Model2CPU.hpp"

#include <bit>
#include <cstring>

namespace vantile::model2 {

static_assert(std::endian::native == std::endian::little, "regions are read as host words");

inline uint32_t m2_fast_read32(m2_bus& bus, uint32_t address)
{
    for (const m2_bus::region& r : bus.regions()) {
        if (address < r.start || address > r.end) continue;
        uint32_t off = (address - r.start) & r.mask;
        if (off + 4ull <= r.size && address + 3ull <= r.end && off + 3 == ((address + 3 - r.start) & r.mask)) {
            uint32_t v;
            std::memcpy(&v, r.host + off, 4);  // little-endian hosts only
            return v;
        }
        break;
    }
    return bus.read_dword(address);
}

inline void m2_fast_write32(m2_bus& bus, uint32_t address, uint32_t value)
{
    for (const m2_bus::region& r : bus.regions()) {
        if (address < r.start || address > r.end) continue;
        if (!r.writable) return;
        uint32_t off = (address - r.start) & r.mask;
        if (off + 4ull <= r.size && address + 3ull <= r.end && off + 3 == ((address + 3 - r.start) & r.mask)) {
            std::memcpy(r.host + off, &value, 4);
            return;
        }
        break;
    }
    bus.write_dword(address, value);
}

// A region seen as one flat block of host memory: valid when nothing inside it is
// mirrored and its host memory covers it. Taken from the first region(s) of a space,
// so an address inside the window is exactly the one the region walk would serve.
struct m2_window {
    uint32_t start = 0, span = 0;  // aligned 4-byte accesses at start..start + span
    uint32_t count = 0;            // span + 1, or 0 without a window (one test per access)
    uint8_t* host = nullptr;
    bool writable = false;

    void set(const m2_bus& bus, size_t n)
    {
        *this = m2_window{};
        if (n >= bus.regions().size()) return;
        const m2_bus::region& r = bus.regions()[n];
        uint32_t extent = r.end - r.start;
        if (!r.host || r.end < r.start || extent < 3 || (r.mask & (r.mask + 1)) != 0 || (extent & r.mask) != extent ||
            r.size < uint64_t(extent) + 1)
            return;
        start = r.start;
        span = extent - 3;
        count = span + 1;
        host = r.host;
        writable = r.writable;
    }
    uint8_t* word(uint32_t address) const
    {
        uint32_t off = address - start;
        return off < count ? host + off : nullptr;
    }
};

}  // namespace vantile::model2
