#include "systems/megadrive/svp/SVP.hpp"

#include "cpu/ssp1601/SSP1601Execute.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

template class vantile::ssp1601::SSP1601<vantile::md::SVP>;

namespace vantile::md {

SVP::SVP(const uint8_t* romBytes, uint32_t mask)
    : rom(romBytes), romMask(mask), iram(1024, 0), ssp(*this) {
    // In the storage of a chip gone where there is one (emukit/SpareBuffers.hpp).
    SpareBuffers<uint16_t>::fill(dram, 65536, 0);
    reset();
}

SVP::~SVP() { SpareBuffers<uint16_t>::shared().give(std::move(dram)); }

bool SVP::isSVPGame(const std::vector<uint8_t>& image) {
    return image.size() >= 350 && std::memcmp(image.data() + 0x150, "Virtua Racing", 13) == 0;
}

void SVP::reset() {
    // Whole memories at once: a fill is checked value by value under the sanitizers.
    std::memset(dram.data(), 0, dram.size() * sizeof(dram[0]));
    std::memset(iram.data(), 0, iram.size() * sizeof(iram[0]));
    std::fill(std::begin(pmacRead), std::end(pmacRead), 0u);
    std::fill(std::begin(pmacWrite), std::end(pmacWrite), 0u);
    pmc = 0;
    emuStatus = 0;
    xst = xst2 = 0;
    clockRemainder = 0;
    ssp.reset();
}

uint16_t SVP::read68k(uint32_t a) {
    if (a >= 0x300000 && a < 0x320000) return dram[(a - 0x300000) >> 1];
    if (a >= 0x390000 && a < 0x3A0000) {
        uint32_t a1 = (a - 0x390000) >> 1;
        return dram[(a1 & 0x7001) | ((a1 & 0x3E) << 6) | ((a1 & 0xFC0) >> 5)];
    }
    if (a >= 0x3A0000 && a < 0x3B0000) {
        uint32_t a1 = (a - 0x3A0000) >> 1;
        return dram[(a1 & 0x7801) | ((a1 & 0x1E) << 6) | ((a1 & 0x7E0) >> 4)];
    }
    return 0xFFFF;
}

void SVP::write68k(uint32_t b, uint8_t v) {
    if (b < 0x300000 || b >= 0x320000) return;
    uint16_t& w = dram[(b - 0x300000) >> 1];
    w = (b & 1) ? static_cast<uint16_t>((w & 0xFF00) | v) : static_cast<uint16_t>((w & 0x00FF) | v << 8);
}

// Helpers, not lambdas in pmAccess: a closure that is not inlined lives on the stack,
// which the sanitizers set up and check on every access.
namespace {
uint32_t pmStep(uint32_t w) {
    int n = (w >> 27) & 7;
    uint32_t s = n == 0 ? 0 : n == 7 ? 128 : 1u << (n - 1);
    return (w & 0x80000000u) ? 0u - s : s;
}
}  // namespace

// The word a DRAM write through w stores: with the overwrite bit, zero nibbles keep the old.
uint16_t SVP::stored(uint32_t w, uint16_t value) const {
    if (!(w & (1u << 26))) return value;
    uint16_t old = dram[static_cast<uint16_t>(w)], out = 0;
    for (int s = 0; s < 16; s += 4) {
        uint16_t nib = (value >> s) & 15;
        out |= static_cast<uint16_t>((nib ? nib : (old >> s) & 15) << s);
    }
    return out;
}

std::optional<uint16_t> SVP::pmAccess(int reg, bool write, uint16_t value) {
    uint16_t out = 0;
    if (!pmTry(reg, write, value, out)) return std::nullopt;
    return out;
}

bool SVP::pmTry(int reg, bool write, uint16_t value, uint16_t& out) {
    out = 0;
    if (emuStatus & 2) {
        (write ? pmacWrite : pmacRead)[reg] = pmc;
        emuStatus &= ~int64_t{2};
        return true;
    }
    if (emuStatus & 1) emuStatus &= ~int64_t{3};
    if (reg != 4 && (ssp.st & 0x60) == 0) return false;
    if (write) {
        uint32_t w = pmacWrite[reg];
        uint32_t mode = w >> 16;
        uint16_t address = static_cast<uint16_t>(w);
        if ((mode & ~0x0400u) == 0x4018) {
            dram[address] = stored(w, value);
            pmacWrite[reg] = w + ((address & 1) ? 31 : 1);
            pmc = pmacWrite[reg];
            return true;
        }
        if ((mode & 0x43FF) == 0x0018) {
            dram[address] = stored(w, value);
        } else if ((mode & 0x47FF) == 0x001C) {
            iram[w & 0x3FF] = value;
        } else {
            pmc = w;
            return true;
        }
        pmacWrite[reg] = w + pmStep(w);
        pmc = pmacWrite[reg];
        return true;
    }
    uint32_t w = pmacRead[reg];
    uint32_t mode = w >> 16;
    if ((mode & 0xFFF0) == 0x0800) {
        pmacRead[reg] = w + 1;
        out = romWord((w & 0xFFFF) | ((w >> 16) & 0xF) << 16);
    } else if ((mode & 0x47FF) == 0x0018) {
        out = dram[w & 0xFFFF];
        pmacRead[reg] = w + pmStep(w);
    }
    pmc = pmacRead[reg];
    return true;
}

uint16_t SVP::readExternal(int reg) {
    uint16_t v = 0;
    switch (reg) {
    case 0:
        if (pmTry(0, false, 0, v)) return v;
        v = xst2;
        xst2 &= ~2;
        return v;
    case 1:
    case 2:
    case 4:
        pmTry(reg, false, 0, v);  // 0 where it is not a memory access
        return v;
    case 3:
        if (pmTry(3, false, 0, v)) return v;
        return xst;
    case 6:
        if (emuStatus & 1) {
            emuStatus = (emuStatus & ~int64_t{3}) | 2;
            return static_cast<uint16_t>(((pmc << 4) & 0xFFF0) | ((pmc >> 4) & 0xF));
        }
        emuStatus |= 1;
        return static_cast<uint16_t>(pmc);
    default: return 0;
    }
}

void SVP::writeExternal(int reg, uint16_t v) {
    uint16_t unused = 0;
    switch (reg) {
    case 0:
        if (!pmTry(0, true, v, unused)) xst2 = v;
        break;
    case 1:
    case 2:
    case 4: pmTry(reg, true, v, unused); break;
    case 3:
        if (!pmTry(3, true, v, unused)) {
            xst = v;
            xst2 |= 1;
        }
        break;
    case 6:
        if (emuStatus & 1) {
            emuStatus = (emuStatus & ~int64_t{3}) | 2;
            pmc = (pmc & 0xFFFF) | uint32_t(v) << 16;
        } else {
            emuStatus |= 1;
            pmc = (pmc & 0xFFFF0000u) | v;
        }
        break;
    default: break;
    }
}

namespace {

// Memory as little-endian words, in one block where that is the host's order: a value at
// a time is most of the cost of a save or load.
void saveWords(StateWriter& w, const std::vector<uint16_t>& words) {
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(words.data(), words.size() * sizeof(uint16_t));
    } else {
        for (uint16_t v : words) w.u16(v);
    }
}

void loadWords(StateReader& r, std::vector<uint16_t>& words) {
    if constexpr (std::endian::native == std::endian::little) {
        r.raw(words.data(), static_cast<int64_t>(words.size() * sizeof(uint16_t)));
    } else {
        for (auto& v : words) v = r.u16();
    }
}

}  // namespace

void SVP::save(StateWriter& w) const {
    saveWords(w, dram);
    saveWords(w, iram);
    for (int i = 0; i < 6; ++i) {
        w.u32(pmacRead[i]);
        w.u32(pmacWrite[i]);
    }
    w.u32(pmc);
    w.i64(emuStatus);
    w.u16(xst);
    w.u16(xst2);
    w.i64(clockRemainder);
    ssp.save(w);
}

void SVP::load(StateReader& r) {
    // Into buffers kept between loads, swapped in once every value checks out.
    std::vector<uint16_t>& d = loadDram;
    std::vector<uint16_t>& i = loadIram;
    d.resize(65536);
    i.resize(1024);
    loadWords(r, d);
    loadWords(r, i);
    std::array<uint32_t, 6> pr{}, pw{};
    for (int k = 0; k < 6; ++k) {
        pr[k] = r.u32();
        pw[k] = r.u32();
    }
    uint32_t pm = r.u32();
    int64_t status = r.i64();
    uint16_t x1 = r.u16(), x2 = r.u16();
    int64_t remainder = r.i64();
    if (r.failed()) return;
    // The carried part of a DSP cycle is below one; a larger one would run the DSP for hours.
    if (remainder < 0 || remainder > 6 || status < 0 || status > 3) {
        r.fail();
        return;
    }
    ssp.load(r);
    if (r.failed()) return;
    dram.swap(d);
    iram.swap(i);
    std::copy(pr.begin(), pr.end(), pmacRead);
    std::copy(pw.begin(), pw.end(), pmacWrite);
    pmc = pm;
    emuStatus = status;
    xst = x1;
    xst2 = x2;
    clockRemainder = remainder;
}

}  // namespace vantile::md
