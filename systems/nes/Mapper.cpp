#include "systems/nes/Mapper.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "emukit/EmulatorError.hpp"
#include "systems/nes/DiscreteBoards.hpp"
#include "systems/nes/FME7.hpp"
#include "systems/nes/MMC1.hpp"
#include "systems/nes/MMC2.hpp"
#include "systems/nes/MMC3.hpp"
#include "systems/nes/MMC5.hpp"
#include "systems/nes/RAMBO1.hpp"

namespace vantile::nes {

CPUMap::CPUMap() {
    for (auto& p : pages) p = dummy;
}

PPUMap::PPUMap() {
    for (auto& b : chr) b = dummy;
    for (auto& n : nt) n = ciram;
}

void Mapper::powerOn() {
    setPRG(0x8000, 32768, 0);
    setCHR(0, 8192, 0);
    mapDefaultPRGRAM();
    setMirroring(cart.header.mirroring);
}

void Mapper::cpuWrite(int address, uint8_t value) {
    const int page = (address >> 12) & 15;
    if (cpuMap.writable & (1u << page)) cpuMap.pages[page][address & 0xFFF] = value;
}

std::optional<std::vector<uint8_t>> Mapper::batteryRAM() const {
    if (cart.batterySize <= 0) return std::nullopt;
    return std::vector<uint8_t>(cart.prgRAM.begin(), cart.prgRAM.begin() + cart.batterySize);
}

void Mapper::setBatteryRAM(const std::optional<std::vector<uint8_t>>& data) {
    if (!data || cart.batterySize <= 0) return;
    // A disk image of the same name shares the save file; its write-back data is not ours.
    static constexpr char kDiskTag[] = "VTFDS1";
    if (data->size() >= 6 && std::memcmp(data->data(), kDiskTag, 6) == 0) return;
    const size_t n = std::min(data->size(), static_cast<size_t>(cart.batterySize));
    std::memcpy(cart.prgRAM.data(), data->data(), n);
}

void Mapper::mapCPU(int address, int size, uint8_t* memory, bool writable) {
    if (size < 4096) return;
    const int first = (address >> 12) & 15;
    for (int i = 0; i < size >> 12 && first + i < 16; ++i) {
        const int page = first + i;
        cpuMap.pages[page] = memory + i * 4096;
        cpuMap.readable |= static_cast<uint16_t>(1u << page);
        if (writable) cpuMap.writable |= static_cast<uint16_t>(1u << page);
        else cpuMap.writable &= static_cast<uint16_t>(~(1u << page));
    }
}

void Mapper::unmapCPU(int address, int size) {
    if (size < 4096) return;
    const int first = (address >> 12) & 15;
    for (int i = 0; i < size >> 12 && first + i < 16; ++i) {
        const int page = first + i;
        cpuMap.pages[page] = cpuMap.dummy;
        cpuMap.readable &= static_cast<uint16_t>(~(1u << page));
        cpuMap.writable &= static_cast<uint16_t>(~(1u << page));
    }
}

void Mapper::setPRG(int address, int size, int bank) {
    const int64_t count = cart.prgSize / size;
    int64_t index = 0;
    if (count >= 2) {
        index = bank % count;
        if (index < 0) index += count;
    }
    mapCPU(address, size, cart.prg.data() + index * size, false);
}

void Mapper::setCHR(int slot, int size, int bank, std::optional<bool> ram) {
    if (size < 1024) return;
    const bool useRAM = ram.has_value() ? *ram : cart.chrSize == 0;
    const int64_t span = useRAM ? std::max<int64_t>(cart.chrRAMSize, 1024) : std::max<int64_t>(cart.chrSize, 1024);
    const int64_t count = std::max<int64_t>(1, span / size);
    int64_t index = bank % count;
    if (index < 0) index += count;
    uint8_t* base = (useRAM ? cart.chrRAM.data() : cart.chr.data()) + index * size;
    for (int i = 0; i < size / 1024 && slot + i < 8; ++i) {
        const int b = slot + i;
        ppuMap.chr[b] = base + i * 1024;
        if (useRAM) ppuMap.chrWritable |= static_cast<uint8_t>(1u << b);
        else ppuMap.chrWritable &= static_cast<uint8_t>(~(1u << b));
    }
}

void Mapper::mapDefaultPRGRAM() {
    if (cart.prgRAMSize >= 8192) {
        mapCPU(0x6000, 8192, cart.prgRAM.data(), true);
    } else if (cart.prgRAMSize == 0) {
        unmapCPU(0x6000, 8192);
    } else {
        mapCPU(0x6000, 4096, cart.prgRAM.data(), true);
        mapCPU(0x7000, 4096, cart.prgRAM.data(), true);
    }
}

void Mapper::setMirroring(Mirroring m) {
    static constexpr int kPages[4][4] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    if (m == Mirroring::fourScreen) {
        setNametable(0, 0);
        setNametable(1, 1);
        setNametable(2, cart.fourScreenRAM.data(), true);
        setNametable(3, cart.fourScreenRAM.data() + 1024, true);
        return;
    }
    const int row = static_cast<int>(m);
    for (int i = 0; i < 4; ++i) setNametable(i, kPages[row][i]);
}

void Mapper::setNametable(int index, int ciramPage) { setNametable(index, ppuMap.ciram + (ciramPage & 1) * 1024, true); }

void Mapper::setNametable(int index, uint8_t* memory, bool writable) {
    ppuMap.nt[index & 3] = memory;
    if (writable) ppuMap.ntWritable |= static_cast<uint8_t>(1u << (index & 3));
    else ppuMap.ntWritable &= static_cast<uint8_t>(~(1u << (index & 3)));
}

int Mapper::lastPRGBank(int size) const { return static_cast<int>(std::max<int64_t>(0, cart.prgSize / size - 1)); }

// ---- state: page tables stored as (region, offset) so they survive a reload ----

namespace {

struct Region {
    const uint8_t* start;
    int64_t length;
};

struct Regions {
    Region r[8];
    Regions(Cartridge& c, CPUMap& cm, PPUMap& pm)
        : r{{cm.dummy, 4096},
            {c.prg.data(), c.prgAlloc},
            {c.prgRAM.data(), c.prgRAMAlloc},
            {c.chr.data(), c.chrAlloc},
            {c.chrRAM.data(), c.chrRAMAlloc},
            {pm.ciram, 2048},
            {c.fourScreenRAM.data(), 2048},
            {pm.dummy, 1024}} {}

    void save(StateWriter& w, const uint8_t* p) const {
        for (int code = 0; code < 8; ++code) {
            // Compare as integers: the pointer may belong to any of the regions.
            const auto a = reinterpret_cast<uintptr_t>(p), s = reinterpret_cast<uintptr_t>(r[code].start);
            if (a >= s && a < s + static_cast<uintptr_t>(r[code].length)) {
                w.u8(static_cast<uint8_t>(code));
                w.u32(static_cast<uint32_t>(a - s));
                return;
            }
        }
        w.u8(0);
        w.u32(0);
    }

    // The whole page must lie inside the region, not just its first byte.
    uint8_t* load(StateReader& rd, int pageSize) const {
        const uint8_t code = rd.u8();
        const uint32_t offset = rd.u32();
        if (rd.failed()) return nullptr;
        if (code > 7 || static_cast<int64_t>(offset) + pageSize > r[code].length) {
            rd.fail();
            return nullptr;
        }
        return const_cast<uint8_t*>(r[code].start) + offset;
    }
};

}  // namespace

void Mapper::saveCartridge(StateWriter& w) const {
    Regions regions(cart, cpuMap, ppuMap);
    for (auto* p : cpuMap.pages) regions.save(w, p);
    w.u16(cpuMap.readable);
    w.u16(cpuMap.writable);
    for (auto* p : ppuMap.chr) regions.save(w, p);
    w.u8(ppuMap.chrWritable);
    for (auto* p : ppuMap.nt) regions.save(w, p);
    w.u8(ppuMap.ntWritable);
    w.raw(cart.prgRAM.data(), cart.prgRAM.size());
    w.raw(cart.chrRAM.data(), cart.chrRAM.size());
    w.raw(cart.fourScreenRAM.data(), cart.fourScreenRAM.size());
    w.raw(ppuMap.ciram, sizeof ppuMap.ciram);
    w.boolean(irqLine);
    saveBoard(w);
}

void Mapper::loadCartridge(StateReader& r) {
    Regions regions(cart, cpuMap, ppuMap);
    uint8_t* pages[16];
    uint8_t* chr[8];
    uint8_t* nt[4];
    for (auto& p : pages)
        if (!(p = regions.load(r, 4096))) return;
    const uint16_t readable = r.u16(), writable = r.u16();
    for (auto& p : chr)
        if (!(p = regions.load(r, 1024))) return;
    const uint8_t chrWritable = r.u8();
    for (auto& p : nt)
        if (!(p = regions.load(r, 1024))) return;
    const uint8_t ntWritable = r.u8();
    if (r.failed()) return;
    std::copy(std::begin(pages), std::end(pages), cpuMap.pages);
    cpuMap.readable = readable;
    cpuMap.writable = writable;
    std::copy(std::begin(chr), std::end(chr), ppuMap.chr);
    ppuMap.chrWritable = chrWritable;
    std::copy(std::begin(nt), std::end(nt), ppuMap.nt);
    ppuMap.ntWritable = ntWritable & 0x0F;
    r.raw(cart.prgRAM.data(), static_cast<int64_t>(cart.prgRAM.size()));
    r.raw(cart.chrRAM.data(), static_cast<int64_t>(cart.chrRAM.size()));
    r.raw(cart.fourScreenRAM.data(), static_cast<int64_t>(cart.fourScreenRAM.size()));
    r.raw(ppuMap.ciram, sizeof ppuMap.ciram);
    irqLine = r.boolean();
    irqTime = std::numeric_limits<int64_t>::min();  // a saved line is already visible
    loadBoard(r);
}

std::unique_ptr<Mapper> makeMapper(Cartridge& cart, CPUMap& cpuMap, PPUMap& ppuMap) {
    const int m = cart.header.mapper;
    std::unique_ptr<Mapper> board;
    switch (m) {
        case 0:
            if (cart.chrSize > 8192) board = std::make_unique<CNROM>(cart, cpuMap, ppuMap);
            else board = std::make_unique<Mapper>(cart, cpuMap, ppuMap);
            break;
        case 1: board = std::make_unique<MMC1>(cart, cpuMap, ppuMap); break;
        case 2: board = std::make_unique<UxROM>(cart, cpuMap, ppuMap); break;
        case 3: board = std::make_unique<CNROM>(cart, cpuMap, ppuMap); break;
        case 4: {
            const bool mmc6 = cart.header.isNES2 ? cart.header.submapper == 1
                                                 : (cart.crc == 0x889129CB || cart.crc == 0xD054FFB0);
            board = std::make_unique<MMC3>(cart, cpuMap, ppuMap, 4, mmc6);
            break;
        }
        case 5: board = std::make_unique<MMC5>(cart, cpuMap, ppuMap); break;
        case 7: board = std::make_unique<AxROM>(cart, cpuMap, ppuMap); break;
        case 9:
        case 10: board = std::make_unique<MMC2>(cart, cpuMap, ppuMap, m == 10); break;
        case 11: board = std::make_unique<ColorDreams>(cart, cpuMap, ppuMap); break;
        case 13: board = std::make_unique<CPROM>(cart, cpuMap, ppuMap); break;
        case 34: board = std::make_unique<Mapper34>(cart, cpuMap, ppuMap); break;
        case 64: board = std::make_unique<RAMBO1>(cart, cpuMap, ppuMap); break;
        case 66: board = std::make_unique<GxROM>(cart, cpuMap, ppuMap); break;
        case 69: board = std::make_unique<FME7>(cart, cpuMap, ppuMap); break;
        case 71: board = std::make_unique<Camerica>(cart, cpuMap, ppuMap); break;
        case 79:
        case 113: board = std::make_unique<NINA03>(cart, cpuMap, ppuMap, m == 113); break;
        case 118:
        case 119: board = std::make_unique<MMC3>(cart, cpuMap, ppuMap, m, false); break;
        case 232: board = std::make_unique<Quattro>(cart, cpuMap, ppuMap); break;
        default:
            throw EmulatorError::unsupportedROM(cart.name + " uses cartridge board (mapper) " + std::to_string(m) +
                                                ", which Vantile's Nintendo Entertainment System doesn't have yet.");
    }
    return board;
}

}  // namespace vantile::nes
