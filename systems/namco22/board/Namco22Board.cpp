// The System 22 and Super System 22 board: construction and reset, the access kinds,
// both main processor memory maps, the system controller and interrupts, cabinet I/O,
// the frame's line loop, the polling-loop shortcuts and the saved state. One file because
// the maps, the interrupts and the line loop all work on the same board state.
#include "systems/namco22/board/Namco22Board.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace vantile::namco22 {

const std::vector<KeycusAnswer>& keycusAnswers() {
    static const std::vector<KeycusAnswer> table;
    return table;
}

namespace {

// The lane of a 32-bit word that an access of `size` at address `a` sees.
uint32_t lane(uint32_t word, uint32_t a, int size) {
    if (size == 4) return word;
    if (size == 2) return (a & 2) ? word & 0xFFFF : word >> 16;
    return (word >> (8 * (3 - (a & 3)))) & 0xFF;
}

// The value shifted into its lane and the lane's mask.
void laneOf(uint32_t a, uint32_t v, int size, uint32_t& value, uint32_t& mask) {
    if (size == 4) {
        value = v;
        mask = 0xFFFFFFFF;
        return;
    }
    int shift = size == 2 ? ((a & 2) ? 0 : 16) : 8 * (3 - (a & 3));
    mask = (size == 2 ? 0xFFFFu : 0xFFu) << shift;
    value = (v << shift) & mask;
}

uint32_t wordRead(const uint32_t* mem, uint32_t offset, int size) { return lane(mem[offset / 4], offset, size); }

void wordWrite(uint32_t* mem, uint32_t offset, uint32_t v, int size) {
    uint32_t value, mask;
    laneOf(offset, v, size, value, mask);
    uint32_t& e = mem[offset / 4];
    e = (e & ~mask) | value;
}

const std::vector<uint8_t>* regionOf(const Namco22ROMs& roms, const char* name) {
    auto it = roms.regions.find(name);
    return it == roms.regions.end() ? nullptr : &it->second;
}

}  // namespace

int32_t Namco22Board::gametype(const std::string& initName) {
    static const std::map<std::string, int32_t> types = {
        {"init_airco22", 0},   {"init_alpiner", 1},   {"init_cybrcomm", 2},  {"init_cybrcycc", 3},
        {"init_propcycl", 4},  {"init_propcyclj", 4}, {"init_raverace", 5},  {"init_ridgerac", 6},
        {"init_ridgera2", 7},  {"init_timecris", 8},  {"init_victlap", 9},   {"init_acedrive", 10},
        {"init_alpiner2", 11}, {"init_alpines", 12},  {"init_tokyowar", 13}, {"init_aquajet", 14},
        {"init_dirtdash", 15}, {"init_adillor", 16},
    };
    auto it = types.find(initName);
    return it == types.end() ? 6 : it->second;
}

std::array<float, 8> Namco22Board::speakers(const std::string& config) {
    constexpr float r = 0.70710677f, h = 0.35355338f;
    std::array<float, 8> mix{1, 0, 0, 1, 0, 0, 0, 0};
    static const std::map<std::string, std::array<float, 4>> extra = {
        {"cybrcomm", {r, 0, 0, r}}, {"airco22b", {h, h, 0, 0}},  {"cybrcycc", {r, r, 0, 0}},
        {"dirtdash", {0, 0, h, h}}, {"tokyowar", {h, h, r, r}},
    };
    if (auto it = extra.find(config); it != extra.end()) std::copy(it->second.begin(), it->second.end(), mix.begin() + 4);
    return mix;
}

Namco22Board::Namco22Board(std::shared_ptr<const Namco22ROMs> roms_) : roms(std::move(roms_)) {
    eeprom.fill(0xFF);
    const Namco22Set& set = roms->set;
    isSuper = set.board != "Namco22Driver";
    gameType = gametype(set.initName);
    io.init(set.inputs);
    dsw = (set.inputs == "ridgerac3m" || set.inputs == "ridgeracf") ? 0xFFFDFFFF : 0xFFFFFFFF;
    for (const KeycusAnswer& k : keycusAnswers())
        if (k.gametype == gameType) keycusIDs.push_back(k);

    static const std::vector<uint8_t> none;
    const std::vector<uint8_t>* maincpu = regionOf(*roms, "maincpu");
    romSize = maincpu ? maincpu->size() : 0;
    rom.assign(std::max<size_t>(romSize, 4), 0);
    if (maincpu) std::copy(maincpu->begin(), maincpu->end(), rom.begin());
    // These two games wait on a part of the cabinet the board doesn't have.
    size_t patch = set.initName == "init_propcycl" ? 0x1992C : set.initName == "init_propcyclj" ? 0x19908 : 0;
    if (patch && patch + 4 <= romSize) {
        const uint8_t rts[4] = {0x4E, 0x75, 0x4E, 0x75};
        std::memcpy(rom.data() + patch, rts, 4);
    }
    ramSize = isSuper ? 0x40000 : 0x20000;
    ram.assign(ramSize, 0);
    sciBuffer.assign(16384, 0);
    shared.assign(16384, 0);

    m = ns22_create(gameType, isSuper);
    const char* names[5] = {"pointrom", "textilemap", "textile", "sprite", "gamma_proms"};
    for (int i = 0; i < 5; ++i) {
        const std::vector<uint8_t>* r = regionOf(*roms, names[i]);
        if (!r) r = &none;
        ns22_set_region(m, i, r->data(), r->size());
    }
    // The internal ROMs are read whole; a short one is padded with zeros.
    std::vector<uint8_t> c71 = roms->c71, c74 = roms->c74;
    c71.resize(std::max<size_t>(c71.size(), 8192), 0);
    c74.resize(std::max<size_t>(c74.size(), 16384), 0);
    ns22_start(m, c71.data());
    uint32_t** pointers[7] = {&polygon, &palette, &cgram, &mixer, &czram, &sprites, &vicsData};
    for (int i = 0; i < 7; ++i) *pointers[i] = ns22_memory(m, i);

    // Only a region a file filled lays over the blank EEPROM.
    if (const std::vector<uint8_t>* e = regionOf(*roms, "eeprom")) {
        auto f = roms->filled.find("eeprom");
        if (f != roms->filled.end() && f->second)
            std::copy_n(e->begin(), std::min<size_t>(e->size(), eeprom.size()), eeprom.begin());
    }

    cpuBox = std::make_unique<Namco22CPUBox>(*this);
    cpu().addressMask = isSuper ? 0xFFFFFF : 0xFFFFFFFF;

    const std::vector<uint8_t>* mcu = regionOf(*roms, "mcu");
    const std::vector<uint8_t>* c352 = regionOf(*roms, "c352");
    std::array<float, 8> mix = speakers(set.config);
    ns22_mcu_start(m, shared.data(), c74.data(), mcu ? mcu->data() : nullptr, mcu ? mcu->size() : 0,
                   c352 ? c352->data() : nullptr, c352 ? c352->size() : 0, mix.data());
    reset();
}

Namco22Board::~Namco22Board() {
    enhanced.reset();
    ns22_destroy(m);
}

bool Namco22Board::enhance(int scale, const Namco22GL::ContextMaker& make, std::string* why) {
    if (enhanced) return true;
    const uint8_t *map = nullptr, *attr = nullptr, *tiles = nullptr, *sprites = nullptr;
    size_t tileBytes = 0, spriteBytes = 0;
    ns22_gpu_textures(m, &map, &attr, &tiles, &tileBytes, &sprites, &spriteBytes);
    constexpr size_t kTileEntries = 0x100000;
    Namco22GL::Textures t;
    if (map) t.tile_map = {reinterpret_cast<const uint16_t*>(map), kTileEntries};
    if (attr) t.tile_attr = {attr, kTileEntries};
    if (tiles) t.tiles = {tiles, tileBytes};
    if (sprites) t.sprites = {sprites, spriteBytes};
    enhanced = Namco22GL::create(scale, t, why, make);
    if (!enhanced) return false;
    pictureWidth = enhanced->width();
    pictureHeight = enhanced->height();
    return true;
}

void Namco22Board::reset() {
    std::fill(ram.begin(), ram.end(), 0);
    std::fill(shared.begin(), shared.end(), 0);
    syscontrol.fill(0);
    irqState = irqEnabled = 0;
    lines = 0;
    posirqArmed = false;
    portbits = {0xFFFF, 0xFFFF};
    io.resetAxes();
    romBank = 0;
    cpu().setIRQ(0);
    ns22_reset(m);
    cpu().reset();
    cpu().cycles = 0;
    mcuBudget = frameNumber = 0;
    cpuTarget = dspFraction = 0;
    serialCountdown = kSerialPeriod;
    ns22_set_beam(m, 0, 0);
}

// ---- Access kinds

uint32_t Namco22Board::readBytes(const uint8_t* mem, size_t size, uint32_t offset, int n) const {
    if (offset + n > size) return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | mem[offset + i];
    return v;
}

void Namco22Board::writeBytes(uint8_t* mem, size_t size, uint32_t offset, uint32_t v, int n) {
    if (offset + n > size) return;
    for (int i = n - 1; i >= 0; --i, v >>= 8) mem[offset + i] = static_cast<uint8_t>(v);
}

uint32_t Namco22Board::readShared(uint32_t offset, int size) const {
    uint32_t w = (offset & 0x7FFE) / 2;
    if (size == 4) return uint32_t(shared[w]) << 16 | shared[(w + 1) & 0x3FFF];
    if (size == 2) return shared[w];
    return (offset & 1) ? shared[w] & 0xFF : shared[w] >> 8;
}

void Namco22Board::writeShared(uint32_t offset, uint32_t v, int size) {
    uint32_t w = (offset & 0x7FFE) / 2;
    if (size == 4) {
        shared[w] = static_cast<uint16_t>(v >> 16);
        shared[(w + 1) & 0x3FFF] = static_cast<uint16_t>(v);
    } else if (size == 2) {
        shared[w] = static_cast<uint16_t>(v);
    } else if (offset & 1) {
        shared[w] = static_cast<uint16_t>((shared[w] & 0xFF00) | (v & 0xFF));
    } else {
        shared[w] = static_cast<uint16_t>((shared[w] & 0x00FF) | (v & 0xFF) << 8);
    }
}

uint32_t Namco22Board::readPortBits(uint32_t a, int size) {
    auto shiftOut = [this](int r) {
        uint32_t bit = portbits[r] & 1;
        portbits[r] = static_cast<uint16_t>(portbits[r] >> 1 | 0x8000);
        return bit;
    };
    int r = (a >> 1) & 1;
    if (size == 4) {
        uint32_t mine = shiftOut(r);
        uint32_t other = shiftOut(r ^ 1);
        return mine << 16 | other;
    }
    uint32_t bit = shiftOut(r);
    if (size == 1 && !(a & 1)) return 0;
    return bit;
}

void Namco22Board::writePortBits(uint32_t a, int size) {
    if (size == 4)
        portbits = {0xFFFF, 0xFFFF};
    else
        portbits[(a >> 1) & 1] = 0xFFFF;
}

uint32_t Namco22Board::readKeycus(uint32_t offset, int size) {
    int reg = static_cast<int>(offset / 2);
    if (size == 4) {
        uint32_t hi = keycus(reg);
        return hi << 16 | keycus(reg + 1);
    }
    uint16_t v = keycus(reg);
    if (size == 2) return v;
    return (offset & 1) ? v & 0xFF : v >> 8;
}

uint16_t Namco22Board::keycus(int reg) {
    for (const KeycusAnswer& k : keycusIDs)
        if (k.reg < 0 || k.reg == reg) return k.value;
    // A Galois LFSR; the answer is bits 1-16 of the register before each step, and the
    // chip never answers the same value twice in a row. A zero register would stay zero
    // (states with one are refused), and the loop is bounded all the same.
    for (int i = 0; i < kKeycusMaxSteps; ++i) {
        uint16_t value = static_cast<uint16_t>(keycusLFSR >> 1);
        keycusLFSR = (keycusLFSR >> 1) ^ ((keycusLFSR & 1) ? kKeycusTaps : 0);
        if (value != keycusRNG) {
            keycusRNG = value;
            break;
        }
    }
    return keycusRNG;
}

uint32_t Namco22Board::readSyscon(uint32_t offset, int size) const {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = v << 8 | syscontrol[(offset + i) % 32];
    return v;
}

void Namco22Board::writeSyscon(uint32_t offset, uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        sysconWrite(static_cast<int>((offset + i) % 32), static_cast<uint8_t>(v >> (8 * (size - 1 - i))));
}

uint32_t Namco22Board::readTextAttr(uint32_t a, int size) {
    int r = static_cast<int>((a / 2) % 8);
    uint32_t v = ns22_tilemapattr_r(m, r);
    if (size == 4) return v << 16 | ns22_tilemapattr_r(m, (r + 1) % 8);
    if (size == 2) return v;
    return (a & 1) ? v & 0xFF : v >> 8;
}

void Namco22Board::writeTextAttr(uint32_t a, uint32_t v, int size) {
    int r = static_cast<int>((a / 2) % 8);
    bool touches4 = r == 4;
    if (size == 4) {
        ns22_tilemapattr_w(m, r, static_cast<uint16_t>(v >> 16), 0xFFFF);
        ns22_tilemapattr_w(m, (r + 1) % 8, static_cast<uint16_t>(v), 0xFFFF);
        touches4 = touches4 || (r + 1) % 8 == 4;
    } else if (size == 2) {
        ns22_tilemapattr_w(m, r, static_cast<uint16_t>(v), 0xFFFF);
    } else if (a & 1) {
        ns22_tilemapattr_w(m, r, static_cast<uint16_t>(v & 0xFF), 0x00FF);
    } else {
        ns22_tilemapattr_w(m, r, static_cast<uint16_t>((v & 0xFF) << 8), 0xFF00);
    }
    if (touches4) armPositionIRQ();
}

void Namco22Board::armPositionIRQ() { posirqArmed = ns22_tilemapattr_raw(m, 4) < 0x107; }

// 16-bit registers behind the interface, `count` of them.
template <class Read>
static uint32_t readRegs16(uint32_t a, int size, int count, Read&& rd) {
    int r = static_cast<int>((a / 2) % count);
    uint32_t v = rd(r);
    if (size == 4) return v << 16 | rd((r + 1) % count);
    if (size == 2) return v;
    return (a & 1) ? v & 0xFF : v >> 8;
}

template <class Write>
static void writeRegs16(uint32_t a, uint32_t v, int size, int count, Write&& wr) {
    int r = static_cast<int>((a / 2) % count);
    if (size == 4) {
        wr(r, static_cast<uint16_t>(v >> 16), 0xFFFF);
        wr((r + 1) % count, static_cast<uint16_t>(v), 0xFFFF);
    } else if (size == 2) {
        wr(r, static_cast<uint16_t>(v), 0xFFFF);
    } else if (a & 1) {
        wr(r, static_cast<uint16_t>(v & 0xFF), 0x00FF);
    } else {
        wr(r, static_cast<uint16_t>((v & 0xFF) << 8), 0xFF00);
    }
}

// ---- System 22 map: the top byte selects the chip

uint32_t Namco22Board::read22(uint32_t a, int size) {
    uint32_t off = a & 0xFFFFFF;
    switch (a >> 24) {
    case 0x00: return readBytes(rom.data(), romSize, off, size);
    case 0x10:
    case 0x18:
        if (off < 0x20000) return readBytes(ram.data(), ramSize, off, size);
        return 0;
    case 0x20:
        if (off < 0x10) return readKeycus(off, size);
        if (off >= 0x10000 && off < 0x14000) return readBytes(sciBuffer.data(), sciBuffer.size(), off - 0x10000, size);
        if (off >= 0x20000 && off < 0x20010) {
            static const uint8_t status[16] = {0x00, 0x04};
            return readBytes(status, 16, off - 0x20000, size);
        }
        return 0;
    case 0x40:
        if (off < 0x20) return readSyscon(off, size);
        return 0;
    case 0x50:
        if (off < 4) return lane(dsw, off, size);
        if (off >= 8 && off < 12) return readPortBits(off, size);
        return 0;
    case 0x58:
        if (off < 0x2000) {
            uint32_t v = 0;
            for (int i = 0; i < size; ++i) v = v << 8 | eeprom[(off + i) % 8192];
            return v;
        }
        return 0;
    case 0x60:
        if (off >= 0x4000 && off < 0xC000) return readShared(off - 0x4000, size);
        return 0;
    case 0x70:
        if (off < 0x20000) return lane(ns22_dspram_r(m, off / 4), off, size);
        return 0;
    case 0x90:
        if (off >= 0x10000 && off < 0x18000) return wordRead(czram, off - 0x10000, size);
        if (off >= 0x20000 && off < 0x28000) return wordRead(mixer, off - 0x20000, size);
        if (off >= 0x28000 && off < 0x40000) return wordRead(palette, off - 0x28000, size);
        if (off >= 0x80000 && off < 0xA0000) return wordRead(cgram, off - 0x80000, size);
        if (off >= 0xA0000 && off < 0xA0010) return readTextAttr(off, size);
        return 0;
    default: return 0;
    }
}

void Namco22Board::write22(uint32_t a, uint32_t v, int size) {
    uint32_t off = a & 0xFFFFFF;
    switch (a >> 24) {
    case 0x10:
    case 0x18:
        if (off < 0x20000) writeBytes(ram.data(), ramSize, off, v, size);
        return;
    case 0x20:
        if (off >= 0x10000 && off < 0x14000) writeBytes(sciBuffer.data(), sciBuffer.size(), off - 0x10000, v, size);
        return;
    case 0x40:
        if (off < 0x20) writeSyscon(off, v, size);
        return;
    case 0x50:
        if (off < 4) cpuLEDs = v;
        else if (off >= 8 && off < 12) writePortBits(off, size);
        return;
    case 0x58:
        if (off < 0x2000)
            for (int i = 0; i < size; ++i) eeprom[(off + i) % 8192] = static_cast<uint8_t>(v >> (8 * (size - 1 - i)));
        return;
    case 0x60:
        if (off >= 0x4000 && off < 0xC000) writeShared(off - 0x4000, v, size);
        return;
    case 0x70:
        if (off < 0x20000) {
            uint32_t value, mask;
            laneOf(off, v, size, value, mask);
            ns22_dspram_w(m, off / 4, value, mask);
        }
        return;
    case 0x90:
        if (off >= 0x10000 && off < 0x18000) wordWrite(czram, off - 0x10000, v, size);
        else if (off >= 0x20000 && off < 0x28000) wordWrite(mixer, off - 0x20000, v, size);
        else if (off >= 0x28000 && off < 0x40000) wordWrite(palette, off - 0x28000, v, size);
        else if (off >= 0x80000 && off < 0xA0000) wordWrite(cgram, off - 0x80000, v, size);
        else if (off >= 0xA0000 && off < 0xA0010) writeTextAttr(off, v, size);
        return;
    default: return;
    }
}

// ---- Super System 22 map: 24-bit addresses

uint32_t Namco22Board::readSuper(uint32_t a, int size) {
    a &= 0xFFFFFF;
    if (a < 0x200000) return readBytes(rom.data(), romSize, a, size);
    if (a < 0x400000) {
        uint32_t off = gameType == 12 ? a + static_cast<uint32_t>(romBank) * 0x200000 : a;
        return readBytes(rom.data(), romSize, off, size);
    }
    switch (a >> 16) {
    case 0x40: return a < 0x400020 ? readKeycus(a - 0x400000, size) : 0;
    case 0x41: return a < 0x414000 ? readBytes(sciBuffer.data(), sciBuffer.size(), a - 0x410000, size) : 0;
    case 0x42:
        if (a < 0x420010) {
            static const uint8_t status[16] = {0x00, 0x04};
            return readBytes(status, 16, a - 0x420000, size);
        }
        return 0;
    case 0x43:
        if (a < 0x430010 && gameType == 8) {
            uint32_t unit = (a - 0x430000) / 4;
            uint32_t word = unit == 0 ? uint32_t(gunX) << 16 : unit < 3 ? uint32_t(gunY) << 16 : 0;
            return lane(word, a, size);
        }
        return 0;
    case 0x44: return a < 0x440004 ? lane(dsw, a, size) : 0;
    case 0x45: return (a >= 0x450008 && a < 0x45000C) ? readPortBits(a, size) : 0;
    case 0x46: {
        // The EEPROM sits on the even byte lane.
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) {
            uint32_t b = a + i;
            v = v << 8 | ((b & 1) ? 0 : eeprom[((b - 0x460000) / 2) % 8192]);
        }
        return v;
    }
    case 0x70: return a < 0x700020 ? readSyscon(a - 0x700000, size) : 0;
    case 0x81:
        if (a < 0x810010) return readRegs16(a, size, 8, [this](int r) { return ns22_czattr_r(m, r); });
        if (a >= 0x810200 && a < 0x810400) return lane(ns22_czram_r(m, (a - 0x810200) / 4), a, size);
        return 0;
    case 0x82:
        if (a >= 0x824000 && a < 0x824400) return wordRead(mixer, a - 0x824000, size);
        if (a >= 0x828000) return wordRead(palette, a - 0x828000, size);
        return 0;
    case 0x83: return wordRead(palette, a - 0x828000, size);
    case 0x86:
        return a < 0x860008 ? readRegs16(a, size, 4, [this](int r) { return ns22_spotram_r(m, r); }) : 0;
    case 0x88:
    case 0x89: return wordRead(cgram, a - 0x880000, size);
    case 0x8A: return a < 0x8A0010 ? readTextAttr(a, size) : 0;
    case 0x90: return wordRead(vicsData, a - 0x900000, size);
    case 0x94: return a < 0x940080 ? lane(ns22_vics_control_r(m, (a - 0x940000) / 4), a, size) : 0;
    case 0x98:
    case 0x99:
    case 0x9A: return wordRead(sprites, a - 0x980000, size);
    case 0xA0: return (a >= 0xA04000 && a < 0xA0C000) ? readShared(a - 0xA04000, size) : 0;
    case 0xC0:
    case 0xC1: return lane(ns22_dspram_r(m, (a - 0xC00000) / 4), a, size);
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3: return readBytes(ram.data(), ramSize, a - 0xE00000, size);
    default: return 0;
    }
}

void Namco22Board::writeSuper(uint32_t a, uint32_t v, int size) {
    a &= 0xFFFFFF;
    switch (a >> 16) {
    case 0x30:
        if (a < 0x300004 && gameType == 12) romBank = std::min<int>(v & 3, 2);
        return;
    case 0x41:
        if (a < 0x414000) writeBytes(sciBuffer.data(), sciBuffer.size(), a - 0x410000, v, size);
        return;
    case 0x43:
        if (a < 0x430004) cpuLEDs = v;
        return;
    case 0x45:
        if (a >= 0x450008 && a < 0x45000C) writePortBits(a, size);
        return;
    case 0x46:
        for (int i = 0; i < size; ++i) {
            uint32_t b = a + i;
            if (!(b & 1)) eeprom[((b - 0x460000) / 2) % 8192] = static_cast<uint8_t>(v >> (8 * (size - 1 - i)));
        }
        return;
    case 0x70:
        if (a < 0x700020) writeSyscon(a - 0x700000, v, size);
        return;
    case 0x80:
        if (a < 0x800004) {
            uint32_t value, mask;
            laneOf(a, v, size, value, mask);
            ns22_chipselect_w(m, value, mask);
        }
        return;
    case 0x81:
        if (a < 0x810010) {
            writeRegs16(a, v, size, 8, [this](int r, uint16_t x, uint16_t k) { ns22_czattr_w(m, r, x, k); });
        } else if (a >= 0x810200 && a < 0x810400) {
            uint32_t value, mask;
            laneOf(a, v, size, value, mask);
            ns22_czram_w(m, (a - 0x810200) / 4, value, mask);
        }
        return;
    case 0x82:
        if (a >= 0x824000 && a < 0x824400) wordWrite(mixer, a - 0x824000, v, size);
        else if (a >= 0x828000) wordWrite(palette, a - 0x828000, v, size);
        return;
    case 0x83: wordWrite(palette, a - 0x828000, v, size); return;
    case 0x86:
        if (a < 0x860008)
            writeRegs16(a, v, size, 4, [this](int r, uint16_t x, uint16_t k) { ns22_spotram_w(m, r, x, k); });
        return;
    case 0x88:
    case 0x89: wordWrite(cgram, a - 0x880000, v, size); return;
    case 0x8A:
        if (a < 0x8A0010) writeTextAttr(a, v, size);
        return;
    case 0x90: wordWrite(vicsData, a - 0x900000, v, size); return;
    case 0x94:
        if (a < 0x940080) {
            uint32_t value, mask;
            laneOf(a, v, size, value, mask);
            ns22_vics_control_w(m, (a - 0x940000) / 4, value, mask);
        }
        return;
    case 0x98:
    case 0x99:
    case 0x9A: wordWrite(sprites, a - 0x980000, v, size); return;
    case 0xA0:
        if (a >= 0xA04000 && a < 0xA0C000) writeShared(a - 0xA04000, v, size);
        return;
    case 0xC0:
    case 0xC1: {
        uint32_t value, mask;
        laneOf(a, v, size, value, mask);
        ns22_dspram_w(m, (a - 0xC00000) / 4, value, mask);
        return;
    }
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3: writeBytes(ram.data(), ramSize, a - 0xE00000, v, size); return;
    default: return;
    }
}

// ---- System controller and interrupts

void Namco22Board::sysconWrite(int reg, uint8_t byte) {
    int levels = isSuper ? 4 : 5;
    int ackBase = isSuper ? 4 : 5;
    if (reg < levels) {
        irqLevel(reg, byte);
    } else if (reg >= ackBase && reg < ackBase + levels) {
        int source = reg - ackBase;
        irqState &= ~(1u << source);
        setLine(syscontrol[source] & 7, false);
    } else if (reg == (isSuper ? 0x16 : 0x18)) {
        ns22_mcu_enable(m, byte != 0);
    } else if (reg == (isSuper ? 0x1C : 0x1A)) {
        if (byte != syscontrol[reg]) ns22_dsp_control(m, byte);
    }
    syscontrol[reg] = byte;
}

void Namco22Board::irqLevel(int source, uint8_t byte) {
    uint32_t bit = 1u << source;
    bool enabled = isSuper ? (byte & 7) != 0 : (byte & 0x10) != 0;
    if (enabled)
        irqEnabled |= bit;
    else
        irqEnabled &= ~bit;
    if (!(irqState & bit)) return;
    int oldLevel = syscontrol[source] & 7, newLevel = byte & 7;
    if (enabled && oldLevel != newLevel) {
        setLine(oldLevel, false);
        setLine(newLevel, true);
    } else if (!enabled) {
        irqState &= ~bit;
        setLine(oldLevel, false);
    }
}

void Namco22Board::raiseSource(int source) {
    uint32_t bit = 1u << source;
    if (!(irqEnabled & bit)) return;
    irqState |= bit;
    setLine(syscontrol[source] & 7, true);
}

void Namco22Board::setLine(int level, bool on) {
    if (level < 0 || level > 7) return;
    if (on)
        lines = static_cast<uint8_t>(lines | 1u << level);
    else
        lines = static_cast<uint8_t>(lines & ~(1u << level));
    updateIRQ();
}

void Namco22Board::updateIRQ() {
    int level = 0;
    if (lines & 0x80) {
        level = 7;
    } else {
        for (int l = 6; l >= 1; --l)
            if (lines & (1u << l)) {
                level = l;
                break;
            }
    }
    cpu().setIRQ(level);
}

// ---- Cabinet I/O

void Namco22Board::cabinetIO() {
    if (isSuper || syscontrol[0x18] == 0) return;
    auto put = [this](uint32_t offset, uint32_t v) { shared[offset / 2] = static_cast<uint16_t>(v); };
    int t = gameType;
    if (t == 5 || t == 6 || t == 7 || t == 9 || t == 10) {
        uint32_t A = 0x020, B = 0x3E0, C = 0xBC0;
        if (t == 6 || t == 7) A = 0x160, B = 0x374, C = 0x329;
        else if (t == 9 || t == 10) A = 0x800;
        put(0x30, inputs);
        put(0x32, adc[0] + A);
        put(0x34, adc[1] + B);
        put(0x36, adc[2] + C);
        handleCoinage(inputs);
    } else if (t == 2) {
        put(0x30, inputs);
        for (int i = 0; i < 4; ++i) put(0x32 + 2 * i, uint32_t(adc[i]) << 4);
        handleCoinage(inputs);
    }
}

void Namco22Board::handleCoinage(uint16_t in) {
    bool coin1Up = in & 0x1000, coin2Up = in & 0x0200;
    if (!coin1Up && (oldCoinState & 1)) ++credits1;
    if (!coin2Up && (oldCoinState & 2)) ++credits2;
    oldCoinState = (coin2Up ? 2 : 0) | (coin1Up ? 1 : 0);
    shared[0x3A / 2] = static_cast<uint16_t>(credits1 << 8 | credits2);
}

// ---- Frame

// The pads, guns and switches as the frame starts, for the main processor and the MCU.
inline void Namco22Board::takeInputs() {
    Namco22IO::Reading in = io.read();
    inputs = in.inputs;
    adc = in.adc;
    gunX = static_cast<uint16_t>(in.gun);
    gunY = static_cast<uint16_t>(in.gun >> 16);
    ns22_mcu_inputs(m, inputs);
    for (int i = 0; i < 4; ++i) ns22_mcu_adc(m, i, adc[i]);
    for (int i = 0; i < 2; ++i) ns22_mcu_opt(m, i, in.opt[i]);
}

// One line: the beam where the line starts, its interrupts, then the processors.
inline void Namco22Board::stepLine(int line) {
    ns22_set_beam(m, line, frameNumber);
    if (posirqArmed && line == (kVBlankLine + 2 * ns22_tilemapattr_raw(m, 4)) % kLines) raiseSource(sourcePosition());
    if (line == kVBlankLine) vblankBegin();
    if (isSuper) ns22_mcu_scanline(m, line);
    runLine();
}

void Namco22Board::runFrame() {
    takeInputs();
    for (int line = 0; line < kLines; ++line) stepLine(line);
    ++frameNumber;
}

void Namco22Board::runFirstLines(int count) {
    takeInputs();
    for (int line = 0; line < std::min(count, kLines - 1); ++line) stepLine(line);
}

void Namco22Board::runLines(int first, int count) {
    takeInputs();
    const int end = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(std::max(first, 0)) + std::max(count, 0), kLines));
    for (int line = std::max(first, 0); line < end; ++line) stepLine(line);
}

void Namco22Board::runLine() {
    auto& c = cpu();
    cpuTarget += kCPUCyclesPerLine;
    auto target = static_cast<int64_t>(cpuTarget);
    pollStart = pollLoopAt(c.pc);
    while (c.cycles < target) {
        if (c.halted) {
            c.cycles = target;
            break;
        }
        if (c.pc == pollStart && skipPolling && skipPoll(target)) continue;
        c.step();
    }
    dspFraction += kDSPCyclesPerLine;
    auto n = static_cast<int>(dspFraction);
    dspFraction -= n;
    ns22_run_dsps(m, n);
    mcuBudget += kMCUCyclesPerLine;
    mcuBudget -= ns22_mcu_run(m, static_cast<int>(mcuBudget));
    serialCountdown -= 1;
    if (serialCountdown <= 0) {
        serialCountdown += kSerialPeriod;
        ns22_serial_pulse(m);
    }
}

// ---- Polling loops
//
// Games spin on a RAM word an interrupt handler changes ("cmp.l counter,d7 / beq.s *-6").
// Nothing but the 68020 itself touches main RAM while it runs its share of a line, so
// such a loop goes round unchanged until the line ends.

uint32_t Namco22Board::pollLoopAt(uint32_t pc) {
    auto& c = cpu();
    auto plainWord = [&](uint32_t a, uint16_t& w) {
        a &= c.addressMask;
        // In 64 bits: the last word of System 22's 32-bit space would wrap to the ROM's start.
        if (uint64_t{a} + 2 > romSize || (isSuper && gameType == 12 && a >= 0x200000)) return false;
        w = static_cast<uint16_t>(rom[a] << 8 | rom[a + 1]);
        return true;
    };
    for (uint32_t start : {pc, pc - 6}) {
        uint16_t w[4];
        bool ok = !(start & 1);
        for (uint32_t i = 0; ok && i < 4; ++i) ok = plainWord(start + 2 * i, w[i]);
        if (!ok) continue;
        // cmp.l/cmp.w <abs>.l,Dn or tst.l/tst.w <abs>.l, then beq.s/bne.s back to it.
        const uint16_t op = w[0] & 0xF1FF;
        const bool cmp = op == 0xB0B9 || op == 0xB079;
        const bool tst = w[0] == 0x4AB9 || w[0] == 0x4A79;
        if (!(cmp || tst) || (w[3] != 0x67F8 && w[3] != 0x66F8)) continue;
        const uint32_t a = (static_cast<uint32_t>(w[1]) << 16 | w[2]) & c.addressMask;
        if (a & 1) continue;
        bool ram;
        if (isSuper)
            ram = a >= 0xE00000 && a + 4 <= 0xE00000 + std::min<size_t>(ramSize, 0x40000);
        else
            ram = ((a >> 24) == 0x10 || (a >> 24) == 0x18) && (a & 0xFFFFFF) + 4 <= std::min<size_t>(ramSize, 0x20000);
        if (ram) return start;
    }
    return ~0u;
}

namespace {
// Everything of the 68020 a pass could change, but its cycle count.
struct PollState {
    std::array<uint32_t, 16> regs;
    uint32_t pc, instrPC, eaAddress, fetchLine, pfPC, pfW0, pfW1, spUser, spInterrupt, spMaster, vbr, cacr, caar, sfc, dfc;
    uint16_t ird;
    std::array<bool, 12> flags;
    int interruptMask, stackSel, irqLevel;
    int64_t lastInstructionCycles;
    std::array<uint32_t, 64> icTag;
    uint64_t icValid;
    bool operator==(const PollState&) const = default;
};

PollState pollState(const Namco22CPU& c) {
    PollState s;
    std::copy(std::begin(c.regs), std::end(c.regs), s.regs.begin());
    s.pc = c.pc, s.instrPC = c.instrPC, s.eaAddress = c.eaAddress, s.fetchLine = c.fetchLine;
    s.pfPC = c.pfPC, s.pfW0 = c.pfW0, s.pfW1 = c.pfW1;
    s.spUser = c.spUser, s.spInterrupt = c.spInterrupt, s.spMaster = c.spMaster;
    s.vbr = c.vbr, s.cacr = c.cacr, s.caar = c.caar, s.sfc = c.sfc, s.dfc = c.dfc;
    s.ird = c.ird;
    s.flags = {c.flagX, c.flagN, c.flagZ, c.flagV, c.flagC, c.trace1, c.trace0, c.supervisor, c.master, c.nmiPending, c.stopped, c.pfValid};
    s.interruptMask = c.interruptMask, s.stackSel = c.stackSel, s.irqLevel = c.irqLevel;
    s.lastInstructionCycles = c.lastInstructionCycles;
    std::copy(std::begin(c.icTag), std::end(c.icTag), s.icTag.begin());
    s.icValid = c.icValid;
    return s;
}
}  // namespace

bool Namco22Board::skipPoll(int64_t target) {
    auto& c = cpu();
    auto quiet = [&] {
        return !(c.interruptMask < c.irqLevel || c.nmiPending) && !c.stopped && !c.halted && !c.trace1 && !c.trace0 && !c.traceHook;
    };
    if (!quiet()) return false;
    const uint32_t start = c.pc;
    // One pass (the compare, then the branch) exactly as runLine would step it.
    auto pass = [&] {
        for (int i = 0; i < 2; ++i) {
            c.step();
            if (c.halted || c.cycles >= target) return false;
        }
        return c.pc == start;
    };
    if (!pass()) return true;
    const PollState first = pollState(c);
    const int64_t firstEnd = c.cycles;
    if (!pass()) return true;
    const int64_t each = c.cycles - firstEnd;
    if (each <= 0 || !quiet() || !(pollState(c) == first)) return true;
    // The passes that end before the target, at once; runLine steps the rest.
    const int64_t passes = (target - 1 - c.cycles) / each;
    c.cycles += passes * each;
    pollPassesSkipped += static_cast<uint64_t>(passes);
    return true;
}

void Namco22Board::vblankBegin() {
    if (!isSuper) cabinetIO();
    raiseSource(sourceVBlank());
    ns22_vblank_irq(m);
    if (!enhanced) {
        framePixels = ns22_render(m);
        return;
    }
    Namco22GPUFrame frame;
    ns22_render_gpu(m, &frame);
    // A frame the GPU could not draw keeps the previous picture.
    enhanced->render(frame);
    framePixels = enhanced->enhancedPicture().data();
}

// ---- State

void Namco22Board::save(StateWriter& w) const {
    cpu().saveState(w);
    w.raw(ram.data(), ram.size());
    w.raw(sciBuffer.data(), sciBuffer.size());
    w.raw(shared.data(), shared.size() * 2);
    w.bytes(std::span<const uint8_t>(syscontrol));
    w.i64(irqState);
    w.i64(irqEnabled);
    w.u8(lines);
    w.boolean(posirqArmed);
    w.i64(romBank);
    w.u16(keycusRNG);
    w.u32(keycusLFSR);
    w.array(std::span<const uint16_t>(portbits));
    w.u32(cpuLEDs);
    w.u32(chipselect);
    w.i64(oldCoinState);
    w.u32(credits1);
    w.u32(credits2);
    w.bytes(std::span<const uint8_t>(eeprom));
    w.u64(frameNumber);
    w.f64(cpuTarget);
    w.f64(dspFraction);
    w.f64(serialCountdown);
    w.f64(mcuBudget);
    size_t n = ns22_state_size(m);
    w.i64(static_cast<int64_t>(n));
    // A byte block (its length, then the bytes) given to the stream item by item: a
    // megabyte and more not cleared and copied once more on every save, and compared in
    // place by a comparing writer.
    w.u32(static_cast<uint32_t>(n));
    ns22_state_write(m, w);
    // The software picture follows unless the GPU draws the frames: the one shown, a
    // loaded state's until the next frame is drawn.
    w.boolean(!enhanced);
    if (!enhanced) {
        const bool loadedShown = !savedPicture.empty() && framePixels == savedPicture.data();
        w.raw(loadedShown ? savedPicture.data() : ns22_native_picture(m), kPictureBytes);
    }
}

bool Namco22Board::load(StateReader& r, std::string* error, const std::function<bool(StateReader&)>& tail,
                        int deviceLayout, std::span<const uint8_t> changed) {
    const bool over = changed.data() != nullptr;
    // The part of `changed` within n bytes at p, as offsets from p.
    auto within = [&](const uint8_t* p, size_t n) {
        const uint8_t* lo = std::clamp(changed.data(), p, p + n);
        const uint8_t* hi = std::clamp(changed.data() + changed.size(), lo, p + n);
        return std::pair<size_t, size_t>(static_cast<size_t>(lo - p), static_cast<size_t>(hi - p));
    };
    auto refuse = [&](const char* why) {
        r.fail();
        if (error) *error = why;
        return false;
    };
    // Everything is read into staging first; the live board changes only once the
    // whole stream, the device block included, has passed its checks.
    std::vector<uint8_t> cpuRecord(Namco22CPU::stateSize);
    r.raw(cpuRecord.data(), static_cast<int64_t>(cpuRecord.size()));
    if (!r.ok()) return refuse("the 68020's record is truncated");
    int64_t newCycles = 0;
    {
        Namco22CPU probe(*this);
        StateReader pr(cpuRecord);
        probe.loadState(pr);
        if (!pr.ok()) return refuse("the 68020's record is not valid");
        newCycles = probe.cycles;
    }
    // The memories (the RAM, the serial buffer, the shared RAM, the EEPROM) are read
    // where they lie in the state and copied once everything has passed, over the held
    // state only their changed bytes. Their storage stays the board's for its life, as a
    // fuzz program's watch of them needs.
    const uint8_t* ramBytes = r.view(static_cast<int64_t>(ramSize));
    const uint8_t* sciBytes = r.view(static_cast<int64_t>(sciBuffer.size()));
    const uint8_t* sharedBytes = r.view(static_cast<int64_t>(shared.size() * 2));
    std::vector<uint8_t> newSyscon = r.bytes();
    if (r.ok() && newSyscon.size() != 32) return refuse("the system controller does not hold 32 registers");
    int64_t newIrqState = r.i64(), newIrqEnabled = r.i64();
    uint8_t newLines = r.u8();
    uint8_t newArmed = r.u8();
    int64_t newBank = r.i64();
    uint16_t newRNG = r.u16();
    uint32_t newLFSR = r.u32();
    std::vector<uint16_t> newPorts = r.array<uint16_t>();
    if (r.ok() && newPorts.size() != 2) return refuse("the port bits are not two registers");
    uint32_t newLEDs = r.u32(), newChip = r.u32();
    int64_t newCoin = r.i64();
    uint32_t newCredits1 = r.u32(), newCredits2 = r.u32();
    const uint32_t eepromLength = r.u32();
    if (r.ok() && eepromLength != eeprom.size()) return refuse("the EEPROM is not 8,192 bytes");
    const uint8_t* eepromBytes = r.view(static_cast<int64_t>(eeprom.size()));
    uint64_t newFrame = r.u64();
    double newTarget = r.f64(), newFraction = r.f64(), newSerial = r.f64(), newBudget = r.f64();
    int64_t blockSize = r.i64();
    if (!r.ok()) return refuse("the board's fields are truncated");
    if (newBank < 0 || newBank > 2) return refuse("the ROM bank is outside 0-2");
    if (newLFSR == 0) return refuse("the key chip's generator is zero");
    if (newIrqState < 0 || newIrqState > 0xFF || newIrqEnabled < 0 || newIrqEnabled > 0xFF)
        return refuse("the interrupt sources are out of range");
    if (newArmed > 1) return refuse("the position interrupt flag is not 0 or 1");
    if (newCoin < 0 || newCoin > 3) return refuse("the coin state is out of range");
    for (double d : {newTarget, newFraction, newSerial, newBudget})
        if (!std::isfinite(d) || std::fabs(d) > 1e15) return refuse("a frame timing value is not a finite number");
    // Each line runs the processors up to these targets, so values far from a frame's
    // worth would stall the next frame for ages.
    if (std::fabs(newTarget - static_cast<double>(newCycles)) > kMaxCycleLead)
        return refuse("the 68020's cycle target is far from its cycles");
    if (newFraction < 0 || newFraction >= 1) return refuse("the DSP cycle fraction is outside 0-1");
    if (std::fabs(newBudget) > kMaxCycleLead) return refuse("the sound processor's budget is out of range");
    if (newSerial <= 0 || newSerial > kSerialPeriod + 1) return refuse("the serial countdown is out of range");
    const size_t deviceSize = ns22_state_size_of_layout(m, deviceLayout);
    if (deviceSize == 0) return refuse("the device block's layout is not known");
    if (static_cast<uint64_t>(blockSize) != deviceSize) return refuse("the device block has the wrong size");
    // The device block and the picture are read where they lie in the state (which
    // outlives the load), not copied to staging first: each is a megabyte and more.
    const uint32_t blockLength = r.u32();
    const uint8_t* block = r.ok() && blockLength == deviceSize ? r.view(static_cast<int64_t>(deviceSize)) : nullptr;
    if (!block) return refuse("the device block is truncated");
    uint8_t pictureFlag = r.u8();
    if (!r.ok() || pictureFlag > 1) return refuse("the picture flag is not 0 or 1");
    const uint8_t* picture = nullptr;
    if (pictureFlag) {
        picture = r.view(static_cast<int64_t>(kPictureBytes));
        if (!picture) return refuse("the picture is truncated");
    }
    if (tail && !tail(r)) {
        r.fail();
        if (error) *error = "the records after the board are not valid";
        return false;
    }
    // The device block checks itself whole and changes nothing when it refuses.
    const auto [blockFrom, blockTo] = over ? within(block, deviceSize) : std::pair<size_t, size_t>(0, deviceSize);
    if (!ns22_state_load_over(m, block, deviceSize, deviceLayout, blockFrom, blockTo)) {
        if (error) *error = ns22_state_error(m);
        r.fail();
        return false;
    }
    StateReader cr(cpuRecord);
    cpu().loadState(cr);
    // The sound board holds the shared RAM's address: its storage is copied into.
    auto copyIn = [&](void* into, const uint8_t* bytes, size_t n) {
        const auto [from, to] = over ? within(bytes, n) : std::pair<size_t, size_t>(0, n);
        if (from < to) std::memcpy(static_cast<uint8_t*>(into) + from, bytes + from, to - from);
    };
    copyIn(ram.data(), ramBytes, ramSize);
    copyIn(sciBuffer.data(), sciBytes, sciBuffer.size());
    copyIn(shared.data(), sharedBytes, shared.size() * 2);
    copyIn(eeprom.data(), eepromBytes, eeprom.size());
    std::copy(newSyscon.begin(), newSyscon.end(), syscontrol.begin());
    irqState = static_cast<uint32_t>(newIrqState);
    irqEnabled = static_cast<uint32_t>(newIrqEnabled);
    lines = newLines;
    posirqArmed = newArmed != 0;
    romBank = static_cast<int>(newBank);
    keycusRNG = newRNG;
    keycusLFSR = newLFSR;
    portbits = {newPorts[0], newPorts[1]};
    cpuLEDs = newLEDs;
    chipselect = newChip;
    oldCoinState = static_cast<int>(newCoin);
    credits1 = newCredits1;
    credits2 = newCredits2;
    frameNumber = newFrame;
    cpuTarget = newTarget;
    dspFraction = newFraction;
    serialCountdown = newSerial;
    mcuBudget = newBudget;
    // With the GPU drawing, a saved software picture is dropped: the picture keeps its
    // size and shows the last frame until the next one.
    if (pictureFlag && !enhanced) {
        // The native picture is the machine's; the board shows the saved one until
        // the next frame is drawn.
        // Over the held state, the picture the last load kept is one of the memories,
        // whose changed bytes alone are copied: the caller knows it holds this state's
        // picture but for them (shown, it is what a save writes; a frame drawn since
        // shows another and leaves it as it was).
        const bool kept = savedPicture.size() == kPictureBytes / 4;
        const auto [from, to] = over && kept ? within(picture, kPictureBytes) : std::pair<size_t, size_t>(0, kPictureBytes);
        savedPicture.resize(kPictureBytes / 4);
        if (from < to) std::memcpy(reinterpret_cast<uint8_t*>(savedPicture.data()) + from, picture + from, to - from);
        framePixels = savedPicture.data();
    }
    return true;
}

}  // namespace vantile::namco22
