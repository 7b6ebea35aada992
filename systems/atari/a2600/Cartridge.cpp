/*
 * Maps the 4K cartridge window onto the image and carries out each board's bank switching. Four
 * slots hold the image offset of each 1K slice, and every bank change goes through setSlot, which
 * also refreshes the pointers used for plain reads. Reads that may have an effect arrive in
 * readSpecial and writes in write; both deal with the board's RAM ports first and pass most other
 * accesses to hotspot. Boards that switch on addresses outside the window are driven through
 * lowAccess, and some of them finish the switch on a later window access.
 */
#include "systems/atari/a2600/Cartridge.hpp"

#include <cstdio>
#include <cstdlib>

namespace vantile::atari2600 {

namespace {
struct TypeInfo {
    CartType type;
    const char* raw;
    int64_t ram;
    bool watches;
};
// Indexed by the enum's numeric value in info(), so the rows must stay in the order of CartType; a
// new board needs its row at the same position.
constexpr TypeInfo infos[] = {
    {CartType::k2, "2K", 0, false},        {CartType::k4, "4K", 0, false},
    {CartType::cv, "CV", 1024, false},     {CartType::f8, "F8", 0, false},
    {CartType::f6, "F6", 0, false},        {CartType::f4, "F4", 0, false},
    {CartType::f8sc, "F8SC", 128, false},  {CartType::f6sc, "F6SC", 128, false},
    {CartType::f4sc, "F4SC", 128, false},  {CartType::fa, "FA", 256, false},
    {CartType::fe, "FE", 0, true},         {CartType::e0, "E0", 0, false},
    {CartType::e7, "E7", 2048, false},     {CartType::f0, "F0", 0, false},
    {CartType::ua, "UA", 0, true},         {CartType::uaSwapped, "UASW", 0, true},
    {CartType::tigervision, "3F", 0, true}, {CartType::t3e, "3E", 32768, true},
    {CartType::ef, "EF", 0, false},        {CartType::efsc, "EFSC", 128, false},
    {CartType::dpc, "DPC", 0, false},      {CartType::econo, "0840", 0, true},
    {CartType::multi32, "32IN1", 0, false},
};
const TypeInfo& info(CartType t) { return infos[static_cast<int>(t)]; }
}  // namespace

const char* rawValue(CartType type) { return info(type).raw; }

std::optional<CartType> cartTypeFromRaw(const std::string& raw) {
    for (const auto& i : infos)
        if (raw == i.raw) return i.type;
    return std::nullopt;
}

Cartridge::Cartridge(CartType type_, const std::vector<uint8_t>& image) : type(type_) {
    int64_t n = static_cast<int64_t>(image.size());
    // On a DPC board only the first 8K is program; the graphics data behind it goes to the DPC
    // object and must not be counted as banks.
    romSize = type == CartType::dpc ? 8192 : n;
    int64_t bufSize = type == CartType::dpc ? 8192 : std::max<int64_t>(n, 4096);
    rom.assign(static_cast<size_t>(bufSize), 0);
    int64_t period = std::min(n, romSize);
    // Repeats a short image to fill the buffer: with 2048 bytes, rom[2048] is image[0] again. An
    // empty image leaves zeros and avoids a modulo by zero.
    if (period > 0)
        for (int64_t i = 0; i < bufSize; ++i) rom[i] = image[i % period];
    ramSize = info(type).ram;
    // Keeps at least one byte even on boards without RAM, while ramSize still says 0.
    ram.assign(static_cast<size_t>(std::max<int64_t>(ramSize, 1)), 0);
    if (type == CartType::dpc) dpc = std::make_unique<DPC>(image, 1193181.6666666667, 20000.0);
    // Sets where side-effect-free reads begin. With 0x1000 nothing is plain, so every window read
    // reaches readSpecial: FE must see each byte, 3F may have a bank change waiting, and E7 has
    // RAM in places that move.
    switch (type) {
    case CartType::fe:
    case CartType::e7:
    case CartType::tigervision: plainFrom = 0x1000; break;
    case CartType::f8sc:
    case CartType::f6sc:
    case CartType::f4sc:
    case CartType::efsc: plainFrom = 0x100; break;
    case CartType::fa: plainFrom = 0x200; break;
    case CartType::cv:
    case CartType::t3e: plainFrom = 0x800; break;
    case CartType::dpc: plainFrom = 0x80; break;
    default: plainFrom = 0; break;
    }
    plainSpan = plainFrom < 0xFE0 ? static_cast<unsigned>(0xFE0 - plainFrom) : 0;
    watchesLowAccesses = info(type).watches;
    // Must come last: setSlot takes offsets modulo the buffer size and updateFast reads plainFrom,
    // so both have to be set by now.
    reset();
}

void Cartridge::select4K(int64_t n) {
    int64_t banks = romSize < 4096 ? 1 : romSize / 4096;
    // The double modulo also brings negative numbers into range. F0 relies on the wrap: bank 15 +
    // 1 on a 64K image gives 16 % 16 = 0.
    bank = ((n % banks) + banks) % banks;
    for (int k = 0; k < 4; ++k) setSlot(k, bank * 4096 + k * 0x400);
}

// Switches the lower 2K and pins the upper 2K to the end of the image. It leaves the bank field
// alone, so 3F and 3E keep the raw byte there: 5 on an 8K image selects 5 % 4 = 1, offset 2048.
void Cartridge::select2K(int64_t n) {
    int64_t banks = romSize < 2048 ? 1 : romSize / 2048;
    int64_t b = ((n % banks) + banks) % banks;
    setSlot(0, b * 2048);
    setSlot(1, b * 2048 + 0x400);
    setSlot(2, romSize - 2048);
    setSlot(3, romSize - 1024);
}

void Cartridge::reset() {
    feStage = 0;
    pendingBank = -1;
    bankLow = 0;
    bankRAM = 0;
    std::fill(ram.begin(), ram.end(), 0);
    switch (type) {
    case CartType::k2:
    case CartType::k4:
    case CartType::cv:
        bank = 0;
        for (int k = 0; k < 4; ++k) setSlot(k, k * 0x400);
        if (type == CartType::cv) {
            setSlot(2, romSize - 2048);
            setSlot(3, romSize - 1024);
        }
        break;
    case CartType::f8:
    case CartType::f8sc:
    case CartType::dpc:
    case CartType::econo: select4K(1); break;
    case CartType::fa: select4K(2); break;
    case CartType::f0: select4K(15); break;
    case CartType::e0:
        e0Slices = {4, 5, 6};
        // Slices 4 to 7 in a row; the fourth slot stays on slice 7, which no hotspot can change.
        for (int k = 0; k < 4; ++k) setSlot(k, 0x1000 + k * 0x400);
        break;
    case CartType::e7:
        setSlot(0, 0);
        setSlot(1, 0x400);
        setSlot(2, romSize - 2048);
        setSlot(3, romSize - 1024);
        break;
    case CartType::tigervision:
    case CartType::t3e:
        bank = 0;
        // On 3E, -1 means that ROM rather than RAM fills the lower 2K.
        bankLow = -1;
        setSlot(0, 0);
        setSlot(1, 0x400);
        setSlot(2, romSize - 2048);
        setSlot(3, romSize - 1024);
        break;
    case CartType::multi32:
        setSlot(0, 0);
        setSlot(1, 0x400);
        setSlot(2, 0);
        setSlot(3, 0x400);
        break;
    default:
        bank = 0;
        for (int k = 0; k < 4; ++k) setSlot(k, k * 0x400);
        break;
    }
    if (dpc) dpc->reset();
}

// Takes offsets 0xFE0-0xFEB. The last four pick one of four 256-byte RAM pages, the first eight
// what the lower 2K shows. Choice 7 puts the 1K RAM there, and the slots keep their old offsets
// because readSpecial checks for that case before it reads the image.
void Cartridge::e7Select(int64_t o) {
    if (o >= 0xFE8) {
        bankRAM = o - 0xFE8;
    } else {
        bankLow = o - 0xFE0;
    }
    if (bankLow != 7) {
        int64_t b;
        if (romSize == 12288) {
            // A 12K image has six 2K banks for seven choices, so some repeat: 0xFE4 gives map[4] =
            // 2, offset 4096.
            static constexpr int64_t map[7] = {0, 1, 0, 1, 2, 3, 4};
            b = map[bankLow];
        } else if (romSize == 8192) {
            b = bankLow < 4 ? bankLow : bankLow - 4;
        } else {
            b = bankLow;
        }
        setSlot(0, b * 2048);
        setSlot(1, b * 2048 + 0x400);
    }
    setSlot(2, romSize - 2048);
    setSlot(3, romSize - 1024);
}

// Bank selection shared by reads and writes of the window.
void Cartridge::hotspot(int o) {
    switch (type) {
    case CartType::f8:
    case CartType::f8sc:
    case CartType::dpc:
        if (o == 0xFF8 || o == 0xFF9) select4K(o - 0xFF8);
        break;
    case CartType::f6:
    case CartType::f6sc:
        if (o >= 0xFF6 && o <= 0xFF9) select4K(o - 0xFF6);
        break;
    case CartType::f4:
    case CartType::f4sc:
        if (o >= 0xFF4 && o <= 0xFFB) select4K(o - 0xFF4);
        break;
    case CartType::fa:
        if (o >= 0xFF8 && o <= 0xFFA) select4K(o - 0xFF8);
        break;
    case CartType::e0:
        if (o >= 0xFE0 && o <= 0xFF7) {
            // The offset carries both numbers: 0xFED is 0xD above the base, so slot 0xD >> 3 = 1
            // gets slice 0xD & 7 = 5.
            int s = (o - 0xFE0) >> 3;
            e0Slices[s] = o & 7;
            for (int k = 0; k < 3; ++k) setSlot(k, e0Slices[k] * 1024);
            setSlot(3, 0x1C00);
        }
        break;
    case CartType::e7:
        if (o >= 0xFE0 && o <= 0xFEB) e7Select(o);
        break;
    case CartType::f0:
        if (o == 0xFF0) select4K(bank + 1);
        break;
    case CartType::tigervision:
        // Any access to the window completes a switch begun by lowAccess. In a read this runs
        // before the byte is fetched, so that byte already comes from the new bank.
        if (pendingBank >= 0) {
            bank = pendingBank;
            pendingBank = -1;
            select2K(bank);
        }
        break;
    case CartType::ef:
    case CartType::efsc:
        if (o >= 0xFE0 && o <= 0xFEF) select4K(o & 0xF);
        break;
    default: break;
    }
}

// Handles every read that isn't plain. Apart from FE, a switch takes effect before the byte is
// fetched, so a hotspot read returns data from the new bank.
uint8_t Cartridge::readSpecial(int address, uint8_t bus) {
    int o = address & 0xFFF;
    // The environment is looked up once, on the first access that gets here, and the answer is
    // kept.
    if (!traceChecked) {
        traceChecked = true;
        traceHot = std::getenv("ATARI2600_TRACE_HOT") != nullptr;
    }
    if (traceHot && o >= 0xFE0 && o <= 0xFF9)
        std::fprintf(stderr, "read  %04X at PC %04X\n", address & 0xFFFF, tracePC());
    switch (type) {
    case CartType::cv:
        if (o < 0x400) return ram[o];
        // Reading the write port still stores: the RAM takes whatever is on the bus. The other
        // boards with separate ports do the same.
        if (o < 0x800) return ram[o & 0x3FF] = bus;
        return plain(o);
    case CartType::f8sc:
    case CartType::f6sc:
    case CartType::f4sc:
    case CartType::efsc:
        if (o < 0x80) return ram[o] = bus;
        if (o < 0x100) return ram[o & 0x7F];
        break;
    case CartType::fa:
        if (o < 0x100) return ram[o] = bus;
        if (o < 0x200) return ram[o & 0xFF];
        break;
    case CartType::fe: {
        uint8_t v = plain(o);
        feWatch(address, v);
        return v;  // the deciding byte comes from the old bank
    }
    case CartType::e7:
        // Hotspots are checked before the RAM ranges, since this board handles its own switching
        // here and never reaches hotspot().
        if (o >= 0xFE0 && o <= 0xFEB) {
            e7Select(o);
            return plain(o);
        }
        if (bankLow == 7 && o < 0x400) return ram[o] = bus;
        if (bankLow == 7 && o < 0x800) return ram[o & 0x3FF];
        // The first 1K of RAM belongs to the lower window and the four pages follow it. Page 3
        // ends at 0x400 + 768 + 255 = 2047, the last byte of the 2048.
        if (o >= 0x800 && o < 0x900) return ram[0x400 + bankRAM * 256 + (o & 0xFF)] = bus;
        if (o >= 0x900 && o < 0xA00) return ram[0x400 + bankRAM * 256 + (o & 0xFF)];
        return plain(o);
    case CartType::t3e:
        if (bankLow >= 0 && o < 0x800) {
            // The bank number can be any byte, so it wraps over 32K: 33 gives 33792 % 32768 =
            // 1024.
            int64_t base = (bankLow * 1024) % ramSize;
            if (o < 0x400) return ram[base + o];
            return ram[base + (o & 0x3FF)] = bus;
        }
        return plain(o);
    case CartType::dpc:
        if (o < 0x80) return dpc->read(o, bus);
        break;
    default: break;
    }
    hotspot(o);
    return plain(o);
}

void Cartridge::write(int address, uint8_t value) {
    int o = address & 0xFFF;
    if (!traceChecked) {
        traceChecked = true;
        traceHot = std::getenv("ATARI2600_TRACE_HOT") != nullptr;
    }
    if (traceHot && o >= 0xFE0 && o <= 0xFF9)
        std::fprintf(stderr, "write %04X = %02X at PC %04X\n", address & 0xFFFF, value, tracePC());
    switch (type) {
    case CartType::cv:
        if (o >= 0x400 && o < 0x800) ram[o & 0x3FF] = value;
        return;
    case CartType::f8sc:
    case CartType::f6sc:
    case CartType::f4sc:
    case CartType::efsc:
        if (o < 0x80) {
            ram[o] = value;
            return;
        }
        break;
    case CartType::fa:
        if (o < 0x100) {
            ram[o] = value;
            return;
        }
        break;
    case CartType::fe: feWatch(address, value); return;
    case CartType::e7:
        if (o >= 0xFE0 && o <= 0xFEB) {
            e7Select(o);
            return;
        }
        if (bankLow == 7 && o < 0x400) ram[o] = value;
        else if (o >= 0x800 && o < 0x900) ram[0x400 + bankRAM * 256 + (o & 0xFF)] = value;
        return;
    case CartType::t3e:
        if (bankLow >= 0 && o >= 0x400 && o < 0x800) ram[(bankLow * 1024) % ramSize + (o & 0x3FF)] = value;
        return;
    case CartType::dpc:
        if (o < 0x80) {
            dpc->write(o, value);
            return;
        }
        break;
    default: break;
    }
    hotspot(o);
}

// Follows the bus through JSR (0x20) and RTS (0x60) and switches on the high byte of the
// destination. It must see each access in order, inside the window and below it, because a stage
// counts one bus cycle. An access that should hit the stack page but doesn't abandons the sequence
// and is itself tested as a new opcode.
void Cartridge::feWatch(int address, uint8_t value) {
    bool stack = (address & 0x1F00) == 0x100;
    auto restart = [&] { feStage = value == 0x20 ? 1 : value == 0x60 ? 11 : 0; };
    switch (feStage) {
    case 1: feStage = 2; break;
    case 11: feStage = 12; break;
    case 2:
    case 3:
    case 4:
    case 12:
    case 13:
        if (stack) ++feStage;
        else restart();
        break;
    // JSR fetches the high byte after its three stack cycles. JSR $F000 gives 0xF0, where bit 5 is
    // set, so bank 0; JSR $D000 gives 0xD0, so bank 1.
    case 5:
        select4K((value & 0x20) ? 0 : 1);
        feStage = 0;
        break;
    // RTS pulls the high byte from the stack, so here the access must still be on the stack page.
    case 14:
        if (stack) {
            select4K((value & 0x20) ? 0 : 1);
            feStage = 0;
        } else {
            restart();
        }
        break;
    default: restart(); break;
    }
}

void Cartridge::lowAccess(int a, uint8_t value, bool isWrite) {
    switch (type) {
    case CartType::fe: feWatch(a, value); break;
    case CartType::ua:
    case CartType::uaSwapped: {
        // Compares only the decoded address bits, so mirrors work too: 0x2C0 & 0x1260 = 0x240 and
        // 0xFB0 & 0x1260 = 0x220.
        int m = a & 0x1260;
        int first = type == CartType::ua ? 0x220 : 0x240;
        int second = type == CartType::ua ? 0x240 : 0x220;
        if (m == first) {
            bank = 0;
            for (int k = 0; k < 4; ++k) setSlot(k, k * 0x400);
        } else if (m == second) {
            select4K(1);
        }
        break;
    }
    case CartType::tigervision:
        // Only noted here; hotspot() switches on the next window access. 3E, below, switches at
        // once.
        if (isWrite && a <= 0x3F) pendingBank = value;
        break;
    case CartType::t3e:
        if (isWrite && a == 0x3F) {
            bank = value;
            bankLow = -1;
            select2K(value);
        } else if (isWrite && a == 0x3E) {
            bankLow = value;
        }
        break;
    case CartType::econo: {
        // Mirrors fold in the same way: 0xFFF & 0x1840 = 0x840 selects bank 1.
        int m = a & 0x1840;
        if (m == 0x800) {
            bank = 0;
            for (int k = 0; k < 4; ++k) setSlot(k, k * 0x400);
        } else if (m == 0x840) {
            select4K(1);
        }
        break;
    }
    default: break;
    }
}

// The order must match loadState. The RAM size goes first so that a state from a board with
// different RAM is refused before its bytes are read.
void Cartridge::saveState(StateWriter& w) const {
    w.integer(ramSize);
    for (int64_t s : slot) w.integer(s);
    w.integer(bank);
    w.integer(bankLow);
    w.integer(bankRAM);
    for (int64_t s : e0Slices) w.integer(s);
    w.integer(feStage);
    w.integer(pendingBank);
    w.raw(ram.data(), ram.size());
    w.boolean(dpc != nullptr);
    if (dpc) dpc->saveState(w);
}

// Reads everything into locals, checks it, and only then assigns, so a refused state leaves the
// cartridge as it was.
void Cartridge::loadState(StateReader& r) {
    if (r.integer() != ramSize) {
        r.fail();
        return;
    }
    std::array<int64_t, 4> s{};
    for (int64_t& v : s) v = r.integer();
    int64_t b = r.integer(), bl = r.integer(), br = r.integer();
    std::array<int64_t, 3> e0{};
    for (int64_t& v : e0) v = r.integer();
    int64_t fe = r.integer(), pb = r.integer();
    std::vector<uint8_t> nram(ram.size());
    r.raw(nram.data(), static_cast<int64_t>(nram.size()));
    bool hasDPC = r.boolean();
    if (r.failed()) return;
    auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    int64_t bufSize = static_cast<int64_t>(rom.size());
    bool ok = hasDPC == (dpc != nullptr);
    // plain() adds up to 0x3FF to a slot with no bounds check, so each slot must leave a full 1K
    // before the buffer's end.
    for (int64_t v : s) ok = ok && in(v, 0, bufSize - 0x400);
    bool twoK = type == CartType::tigervision || type == CartType::t3e;
    int64_t banks = twoK ? std::max<int64_t>(romSize / 2048, 1) : std::max<int64_t>(romSize / 4096, 1);
    // "3F" and "3E" keep the written byte, which selects modulo the bank count.
    ok = ok && (twoK ? in(b, 0, 255) : in(b, 0, banks - 1));
    if (type == CartType::e7) ok = ok && in(bl, 0, 7);
    else if (type == CartType::t3e) ok = ok && in(bl, -1, 255);
    else if (type == CartType::tigervision) ok = ok && bl == -1;
    else ok = ok && bl == 0;
    ok = ok && in(br, 0, 3);
    for (int64_t v : e0) ok = ok && in(v, 0, 7);
    ok = ok && in(fe, 0, 14) && in(pb, -1, 255);
    if (!ok) {
        r.fail();
        return;
    }
    // Loaded before any assignment below, because it can fail too.
    if (dpc) {
        dpc->loadState(r);
        if (r.failed()) return;
    }
    slot = s;
    // The pointers into rom aren't part of the state, so they are rebuilt from the slots.
    for (int k = 0; k < 4; ++k) updateFast(k);
    bank = b;
    bankLow = bl;
    bankRAM = br;
    e0Slices = e0;
    feStage = fe;
    pendingBank = pb;
    ram = std::move(nram);
}

}  // namespace vantile::atari2600
