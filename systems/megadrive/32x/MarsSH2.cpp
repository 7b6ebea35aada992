// The 32X's SH-2: its bus over the 32X map, and the one instantiation of the
// processor for it.
#include "systems/megadrive/32x/MarsBus.hpp"

#include "cpu/sh2/SH2OnChip.hpp"
#include "systems/megadrive/32x/Mars32X.hpp"
#include "systems/megadrive/MegaDriveMachine.hpp"

#include <cstring>

namespace vantile::md {

using sh2::detail::be16;
using sh2::detail::be32;
using sh2::detail::put16;
using sh2::detail::put32;


// Returns the opcode at pcAddress. ROM, SDRAM and the cache data array also hand back base and
// mask; the other regions leave both as they were, so no pointer is given out for boot image,
// register or frame buffer code.
inline uint16_t MarsBus::fetchSlow(uint32_t pcAddress, const uint8_t*& base, uint32_t& mask) {
    // From 0x40000000 up the address stays whole, so that 0xC0 can match below; lower addresses
    // are folded by addressMask first.
    uint32_t a = pcAddress < 0x40000000 ? pcAddress & addressMask : pcAddress;
    Mars32X& m = *mars;
    // ROM, SDRAM and the cache data array are plain big-endian bytes: the processor
    // keeps them for the next fetches.
    auto keep = [&](const uint8_t* b, uint32_t k) {
        base = b;
        mask = k;
        // Each k passed in has bit 0 clear, so the read starts on an even byte. The unfolded
        // pcAddress will do, as k drops the region bits anyway.
        return be16(b + (pcAddress & k));
    };
    switch (a >> 24) {
    case 0x00:
        if (a < 0x4000) return be16(&m.biosSH[cpu][a & 0x3FFE]);
        if (a < 0x4400) return m.registerRead16(a & 0x3FE, cpu);
        return 0;
    case 0x02: return keep(m.machine.rom.data(), 0x3FFFFE & m.machine.romMask);
    // The frame buffer is an array of words, not bytes, so the address is halved: 0x04000020 reads
    // word 0x10.
    case 0x04: return m.backBuffer()[(a >> 1) & 0xFFFF];
    case 0x06: return keep(m.sdram.data(), 0x3FFFE);
    case 0xC0: return keep(m.cacheRAM[cpu].data(), 0xFFE);
    default: return 0;
    }
}

// Gives direct access to SDRAM alone; nullptr means the access has to go through the read and
// write functions. The unnamed bool plays no part in the answer.
uint8_t* MarsBus::dataPage(uint32_t a, bool, uint32_t& mask) {
    // The & 7 folds mirrors, 0x26 becoming 6. It would fold 0x46 to 6 as well, hence the range
    // test first.
    if (a >= 0x40000000 || ((a >> 24) & 7) != 6) return nullptr;
    mask = 0x3FFFF;
    return mars->sdram.data();
}

inline uint8_t MarsBus::read8(uint32_t a) {
    Mars32X& m = *mars;
    switch ((a >> 24) & 7) {
    case 0: {
        uint32_t o = a & 0xFFFFFF;
        uint16_t w;
        if (o < 0x4000) w = be16(&m.biosSH[cpu][a & 0x3FFE]);
        else if (o < 0x4400) w = m.registerRead16(a & 0x3FE, cpu);
        else return 0;
        // Big-endian order: an even address takes the word's high byte, an odd one its low byte.
        return (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
    }
    case 2: return m.machine.rom[(a & 0x3FFFFF) & m.machine.romMask];
    case 4: {
        uint16_t w = m.backBuffer()[(a >> 1) & 0xFFFF];
        return (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
    }
    case 6: return m.sdram[a & 0x3FFFF];
    default: return 0;
    }
}

// The masks drop bit 0, so an odd address reads the word that contains it.
inline uint16_t MarsBus::read16(uint32_t a) {
    Mars32X& m = *mars;
    switch ((a >> 24) & 7) {
    case 0: {
        uint32_t o = a & 0xFFFFFF;
        if (o < 0x4000) return be16(&m.biosSH[cpu][a & 0x3FFE]);
        if (o < 0x4400) return m.registerRead16(a & 0x3FE, cpu);
        return 0;
    }
    case 2: return be16(&m.machine.rom[(a & 0x3FFFFE) & m.machine.romMask]);
    case 4: return m.backBuffer()[(a >> 1) & 0xFFFF];
    case 6: return be16(&m.sdram[a & 0x3FFFE]);
    default: return 0;
    }
}

inline uint32_t MarsBus::read32(uint32_t a) {
    Mars32X& m = *mars;
    switch ((a >> 24) & 7) {
    case 0: {
        uint32_t o = a & 0xFFFFFF;
        if (o < 0x4000) return be32(&m.biosSH[cpu][a & 0x3FFC]);
        if (o < 0x4400) {
            // Reading the high half in its own statement fixes the order of the two register
            // reads; C++ leaves the operands of | unordered.
            uint32_t hi = m.registerRead16(a & 0x3FC, cpu);
            return hi << 16 | m.registerRead16((a & 0x3FC) | 2, cpu);
        }
        return 0;
    }
    case 2: {
        const auto& rom = m.machine.rom;
        uint32_t mask = m.machine.romMask;
        return uint32_t(be16(&rom[(a & 0x3FFFFC) & mask])) << 16 | be16(&rom[((a & 0x3FFFFC) | 2) & mask]);
    }
    case 4: {
        const uint16_t* fb = m.backBuffer();
        // Clearing the index's low bit keeps w + 1 in range: an address ending in 0x1FFFE gives w
        // = 0xFFFE and a last word of 0xFFFF.
        uint32_t w = (a >> 1) & 0xFFFE;
        return uint32_t(fb[w]) << 16 | fb[w + 1];
    }
    case 6: return be32(&m.sdram[a & 0x3FFFC]);
    default: return 0;
    }
}

inline void MarsBus::write8(uint32_t a, uint8_t v) {
    if ((a & 0x07000000) == 0x06000000) {
        mars->sdram[a & 0x3FFFF] = v;
        return;
    }
    // The byte is doubled and the mask picks its half: 0x34 written to 0x04000021 goes out as
    // 0x3434 with mask 0x00FF at 0x04000020.
    mars->shWrite(a & 0x07FFFFFE, uint16_t(v * 0x0101), (a & 1) ? 0x00FF : 0xFF00, cpu);
}

inline void MarsBus::write16(uint32_t a, uint16_t v) {
    if ((a & 0x07000000) == 0x06000000) {
        put16(&mars->sdram[a & 0x3FFFE], v);
        return;
    }
    mars->shWrite(a & 0x07FFFFFE, v, 0xFFFF, cpu);
}

inline void MarsBus::write32(uint32_t a, uint32_t v) {
    if ((a & 0x07000000) == 0x06000000) {
        put32(&mars->sdram[a & 0x3FFFC], v);
        return;
    }
    // Aligned to four, so b | 2 is the low half; the high half is written first.
    uint32_t b = a & 0x07FFFFFC;
    mars->shWrite(b, uint16_t(v >> 16), 0xFFFF, cpu);
    mars->shWrite(b | 2, uint16_t(v), 0xFFFF, cpu);
}

inline uint32_t MarsBus::readHigh(uint32_t a, int size) {
    if (a < 0xC0000000) return size == 1 ? 0xA5 : size == 2 ? 0xA5A5 : 0xA5A5A5A5;
    if (a < 0xC1000000) {
        const uint8_t* c = mars->cacheRAM[cpu].data();
        if (size == 1) return c[a & 0xFFF];
        if (size == 2) return be16(&c[a & 0xFFE]);
        return be32(&c[a & 0xFFC]);
    }
    return 0;
}

inline void MarsBus::writeHigh(uint32_t a, uint32_t v, int size) {
    if (a < 0xC0000000) return;
    if (size == 1) {
        if (a < 0xC1000000) mars->cacheRAM[cpu][a & 0xFFF] = uint8_t(v);
        return;
    }
    if (size == 2) {
        // The address goes on unfolded, unlike in write16, so shWrite still sees the top byte.
        mars->shWrite(a, uint16_t(v), 0xFFFF, cpu);
    } else {
        mars->shWrite(a, uint16_t(v >> 16), 0xFFFF, cpu);
        mars->shWrite(a | 2, uint16_t(v), 0xFFFF, cpu);
    }
}

// Matches the whole top byte, so mirrors must be folded before the call: 0x22000100 passed as it
// stands would read 0, not ROM. The on-chip registers at 0xFFFFFF80 also end in the default.
inline uint32_t MarsBus::dmaRead(uint32_t a, int size) {
    Mars32X& m = *mars;
    switch (a >> 24) {
    case 0x00: {
        uint32_t o = a & 0xFFFFFF;
        if (o < 0x4000) {
            const uint8_t* b = m.biosSH[cpu].data();
            if (size == 4) return be32(&b[a & 0x3FFC]);
            uint16_t w = be16(&b[a & 0x3FFE]);
            return size == 2 ? w : ((a & 1) ? (w & 0xFF) : (w >> 8));
        }
        if (o < 0x4400) {
            if (size == 4)
                return uint32_t(m.registerRead16(a & 0x3FE, cpu)) << 16 |
                       m.registerRead16((a & 0x3FC) | 2, cpu);
            uint16_t w = m.registerRead16(a & 0x3FE, cpu);
            return size == 2 ? w : ((a & 1) ? (w & 0xFF) : (w >> 8));
        }
        return 0;
    }
    case 0x02: {
        const auto& rom = m.machine.rom;
        uint32_t mask = m.machine.romMask;
        if (size == 1) return rom[(a & 0x3FFFFF) & mask];
        if (size == 2) return be16(&rom[(a & 0x3FFFFE) & mask]);
        return uint32_t(be16(&rom[(a & 0x3FFFFC) & mask])) << 16 | be16(&rom[((a & 0x3FFFFC) | 2) & mask]);
    }
    case 0x04: {
        const uint16_t* fb = m.backBuffer();
        uint32_t w = (a >> 1) & 0xFFFF;
        if (size == 1) return (a & 1) ? (fb[w] & 0xFF) : (fb[w] >> 8);
        if (size == 2) return fb[w];
        // Here w keeps its low bit, unlike in read32, so w + 1 can reach 0x10000 and is wrapped to
        // word 0.
        return uint32_t(fb[w]) << 16 | fb[(w + 1) & 0xFFFF];
    }
    case 0x06:
        if (size == 1) return m.sdram[a & 0x3FFFF];
        if (size == 2) return be16(&m.sdram[a & 0x3FFFE]);
        return be32(&m.sdram[a & 0x3FFFC]);
    case 0xC0: {
        const uint8_t* c = m.cacheRAM[cpu].data();
        if (size == 1) return c[a & 0xFFF];
        if (size == 2) return be16(&c[a & 0xFFE]);
        return be32(&c[a & 0xFFC]);
    }
    default: return 0;
    }
}

inline void MarsBus::dmaWrite(uint32_t d, uint32_t v, int size) {
    Mars32X& m = *mars;
    uint32_t top = d >> 24;
    if (size == 1) {
        if (top == 0x06) m.sdram[d & 0x3FFFF] = uint8_t(v);
        else if (top == 0xC0) m.cacheRAM[cpu][d & 0xFFF] = uint8_t(v);
        else m.shWrite(d & ~1u, uint16_t((v & 0xFF) * 0x0101), (d & 1) ? 0x00FF : 0xFF00, cpu);
        return;
    }
    if (size == 2) {
        // SDRAM, as shWrite stores a whole word there, without the call.
        if (top == 0x06) {
            uint8_t* s = &m.sdram[d & 0x3FFFE];
            s[0] = uint8_t(v >> 8);
            s[1] = uint8_t(v);
            return;
        }
        m.shWrite(d, uint16_t(v), 0xFFFF, cpu);
        return;
    }
    if (top == 0x06) {
        uint8_t* s = &m.sdram[d & 0x3FFFC];
        s[0] = uint8_t(v >> 24);
        s[1] = uint8_t(v >> 16);
        s[2] = uint8_t(v >> 8);
        s[3] = uint8_t(v);
        return;
    }
    m.shWrite(d, uint16_t(v >> 16), 0xFFFF, cpu);
    m.shWrite(d | 2, uint16_t(v), 0xFFFF, cpu);
}

// Moves a whole SDRAM block in one copy, or returns false with nothing changed.
bool MarsBus::copyDMA(uint32_t source, uint32_t destination, uint32_t bytes) {
    if (source >> 24 != 0x06 || destination >> 24 != 0x06) return false;
    const uint32_t s = source & 0x3FFFF, d = destination & 0x3FFFF;
    // The 64-bit sums cannot wrap: in 32 bits, s = 0x3FF00 with bytes = 0xFFFFFF00 would come to
    // 0x3FE00 and pass.
    if (s + uint64_t(bytes) > 0x40000 || d + uint64_t(bytes) > 0x40000) return false;
    // memcpy needs separate ranges, and a transfer unit by unit could read back what it had just
    // written. With 0x10 bytes, 0x1000 to 0x1004 is refused, while 0x1000 to 0x1010 only touches
    // and is allowed.
    if (s < d + bytes && d < s + bytes) return false;
    std::memcpy(&mars->sdram[d], &mars->sdram[s], bytes);
    return true;
}

inline bool MarsBus::dmaRequest(uint32_t source, uint32_t destination) {
    return mars->dmaRequest(cpu, source, destination);
}

}  // namespace vantile::md

// The bus functions above are inline, so their bodies must be in the same translation unit as this
// instantiation.
template class vantile::sh2::BasicSH2<vantile::md::MarsBus>;
