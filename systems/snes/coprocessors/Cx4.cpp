/*
 * Emulates the Cx4 lazily: the CPU's accesses to ROM, data RAM and the registers first call run(),
 * which brings the chip up to the CPU's clock, and then take effect. Register writes set up cache
 * loads, DMA, suspends and program starts, which run() carries out in that order of priority
 * before it executes instructions from the two cached pages. Instructions reach ROM and cartridge
 * RAM through a delayed bus transfer that stepBus() completes. Times are in 65,536ths of a machine
 * clock, while step() takes chip clocks. Loads and DMA finish in one go, possibly past the CPU's
 * clock, so busyUntil keeps them visible as busy until the CPU gets there.
 */
#include "systems/snes/coprocessors/Cx4.hpp"
#include "systems/snes/coprocessors/ChipTime.hpp"

#include <algorithm>
#include <cmath>

#include "systems/snes/Cartridge.hpp"

namespace vantile::snes {

namespace {

// Left shifts for a, picked by bits 8 and 9 of the instruction word.
constexpr int64_t shifts[4] = {0, 1, 8, 16};
// Reached through registers 0x50 to 0x5F, indexed by the low four bits of the register number.
constexpr int64_t constants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
                                   0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

// Reads the low 24 bits as two's complement: 0xFFFFFE gives -2. Higher bits of the input are
// ignored.
int64_t sext24(int64_t v) { return (v & 0x800000) ? (v & 0xFFFFFF) - 0x1000000 : (v & 0xFFFFFF); }

// ROM is the upper half of banks 00-3F and 80-BF, plus the whole of banks C0-FF. Cartridge RAM is
// the lower half of banks 70-77.
bool isROM(int64_t a) { return (a & 0x408000) == 0x8000 || (a & 0xC00000) == 0xC00000; }
bool isRAM(int64_t a) { return (a & 0xF88000) == 0x700000; }

}  // namespace

// Eight segments of fixed-point maths, built once on the first call: reciprocal, square root (two
// segments each), then sine, arcsine, tangent and cosine with 128 entries apiece. Entry 260, for
// example, is sqrt(4) * 2^20 = 0x200000. The index wraps at 1024.
int64_t Cx4::dataROM(int index) {
    static const std::array<int64_t, 1024> table = [] {
        std::array<int64_t, 1024> t{};
        const double rad = 0.017453292519943295, step = 90 * 0.0078125;
        // The small nudge keeps a result that rounding left just under a whole number from losing
        // one: entry 832 is tan 45° * 65536, which could otherwise floor to 0xFFFF instead of
        // 0x10000. The cap is needed where the result reaches 2^24, as cos 0° does.
        auto fix = [](double x) { return std::min<int64_t>(static_cast<int64_t>(std::floor(x + 0.000001)), 0xFFFFFF); };
        // Stands in for the division by zero that the loop below avoids by starting at 1.
        t[0] = 0xFFFFFF;
        for (int i = 1; i < 256; ++i) t[i] = fix(8388608.0 / i);
        for (int i = 256; i < 512; ++i) t[i] = fix(std::sqrt(static_cast<double>(i - 256)) * 1048576.0);
        for (int i = 512; i < 640; ++i) t[i] = fix(std::sin((i - 512) * step * rad) * 16777216.0);
        for (int i = 640; i < 768; ++i) t[i] = fix(std::asin((i - 640) / 128.0) / rad * 93206.75555555556);
        for (int i = 768; i < 896; ++i) t[i] = fix(std::tan((i - 768) * step * rad) * 65536.0);
        for (int i = 896; i < 1024; ++i) t[i] = fix(std::cos((i - 896) * step * rad) * 16777216.0);
        return t;
    }();
    return table[static_cast<size_t>(index) & 1023];
}

// Keeps the ROM and RAM pointers without copying the data, so both buffers must outlive this
// object. masterPerChipClock is the length of one chip clock in 65,536ths of a machine clock:
// 70377 is about 1.074 machine clocks.
Cx4::Cx4(const uint8_t* rom, int64_t romSize, uint8_t* ram, int64_t ramSize, bool pal)
    : rom(rom), romSize(romSize), ram(ram), ramSize(ramSize), masterPerChipClock(pal ? 69735 : 70377) {}

// Leaves programRAM and dataRAM as they are. The chip comes up halted, so run() only moves its
// time forward until a register write gives it work.
void Cx4::power() {
    time = busyUntil = pb = pc = 0;
    cacheValid = false;
    flagN = flagZ = flagC = flagV = flagI = false;
    a = p = mul = mdr = romData = ramData = mar = dpr = 0;
    gpr.fill(0);
    stack.fill(0);
    irqLine = lock = irqDisabled = false;
    halted = true;
    romCount = 1;
    vector.fill(0);
    waitROM = waitRAM = 3;
    suspendEnable = false;
    suspendDuration = 0;
    cacheEnable = cachePreload = cacheLock0 = cacheLock1 = false;
    cachePage = cacheAddress0 = cacheAddress1 = cacheBase = cachePB = cachePC = 0;
    dmaEnable = false;
    dmaSource = dmaTarget = dmaLength = 0;
    busEnable = busReading = busWriting = false;
    busPending = busAddress = 0;
}

// The chip's own view of the bus, used by cache loads, DMA and bus transfers. Addresses wrap at 24
// bits, and unmapped ones read 0. ROM packs 32 KB per bank: 0x018000 is offset 0x8000.
uint8_t Cx4::read(int64_t addr) {
    addr &= 0xFFFFFF;
    const int64_t bank = addr >> 16;
    if (isROM(addr)) {
        if (romSize <= 0) return 0;
        return rom[Cartridge::mirror(((bank & 0x3F) << 15) | (addr & 0x7FFF), romSize)];
    }
    if (isRAM(addr)) {
        if (ramSize <= 0) return 0;
        return ram[Cartridge::mirror(((bank & 7) << 15) | (addr & 0x7FFF), ramSize)];
    }
    if ((addr & 0x40E000) == 0x6000 && (addr & 0xC00) != 0xC00) return dataRAM[addr & 0xFFF & 0xBFF];
    if ((addr & 0x40EC00) == 0x6C00) return readIO(addr & 0x3FF, time);
    return 0;
}

// Mirrors read(), but drops writes to ROM. A write that lands on a register goes through
// writeIO(), so a program or a DMA can change the chip's own control state.
void Cx4::write(int64_t addr, uint8_t v) {
    addr &= 0xFFFFFF;
    const int64_t bank = addr >> 16;
    if (isROM(addr)) return;
    if (isRAM(addr)) {
        if (ramSize > 0) ram[Cartridge::mirror(((bank & 7) << 15) | (addr & 0x7FFF), ramSize)] = v;
        return;
    }
    if ((addr & 0x40E000) == 0x6000 && (addr & 0xC00) != 0xC00) {
        dataRAM[addr & 0xFFF & 0xBFF] = v;
        return;
    }
    if ((addr & 0x40EC00) == 0x6C00) writeIO(addr & 0x3FF, v);
}

// Chip clocks for one byte: 4 for ROM or cartridge RAM with the power-on setting of 3, and 0 for
// data RAM and registers.
int64_t Cx4::wait(int64_t addr) const {
    if (isROM(addr & 0xFFFFFF)) return 1 + waitROM;
    if (isRAM(addr & 0xFFFFFF)) return 1 + waitRAM;
    return 0;
}

// A pending bus transfer completes once its wait states have passed.
[[gnu::noinline]] void Cx4::stepBus(int64_t n) {
    if (n >= busPending) {
        busEnable = false;
        busPending = 0;
        if (busReading) {
            busReading = false;
            // mdr keeps its old value up to this point, so a program that reads it before the wait
            // is over gets the earlier byte.
            mdr = read(busAddress);
        }
        if (busWriting) {
            busWriting = false;
            // Sends the low byte of mdr as it stands now, not as it was when the transfer began.
            write(busAddress, static_cast<uint8_t>(mdr));
        }
    } else {
        busPending -= n;
    }
}

// Raises the interrupt along with the stop. writeIO's register 0x53 stops the chip without one by
// setting halted directly.
void Cx4::halt() {
    halted = true;
    if (!irqDisabled) {
        flagI = true;
        irqLine = true;
    }
}

// Catches the chip up to machine clock `until`. The last piece of work may overshoot the target;
// the next call then returns at once until the CPU has passed that time.
void Cx4::run(int64_t until) {
    const int64_t target = until * 65536;
    if (time >= target) return;
    while (!lock) {
        if (suspendEnable) {
            // A duration of zero means suspended until a register write ends it, so there is no
            // work to do and idle() passes the time.
            if (suspendDuration == 0) break;
            step(suspendDuration);
            suspendDuration = 0;
            suspendEnable = false;
        } else if (cacheEnable) {
            cache();
            // The load has run to its end even if that lies after the target. Recording the end
            // lets status() and cpuRead() compare it with the CPU's own clock.
            busyUntil = time;
        } else if (dmaEnable) {
            dma();
            busyUntil = time;
        } else if (halted) {
            break;
        } else if (!cacheValid && !cache()) {
            // cache() fails only when the wanted page is absent and both pages are locked; the
            // program cannot go on, so it stops with an interrupt.
            halt();
        } else {
            // Instructions back to back while none of the checks above can apply: only an
            // instruction (through a register write or its bus transfer) changes them.
            do {
                const uint16_t word = programRAM[static_cast<size_t>(cachePage * 256 + pc)];
                // pc moves on before the instruction executes, so a call stacks the address after
                // itself and a jump can simply overwrite pc.
                advance();
                step(1);
                execute(word);
                if (time >= target) return;
            } while (cacheValid && !(lock | suspendEnable | cacheEnable | dmaEnable | halted));
            continue;
        }
        if (time >= target) return;
    }
    idle(target);
}

// Passes time in which no instruction runs (halted, locked or suspended), yet lets a bus transfer
// under way finish. Chip clocks are rounded up: 100,000 units left at 70,377 each make 2. The time
// may therefore end beyond the target, and the max keeps it from being pulled back.
void Cx4::idle(int64_t target) {
    if (busEnable && target > time) {
        step((target - time + masterPerChipClock - 1) / masterPerChipClock);
    }
    time = std::max(time, target);
}

// Continues a program past the end of its cached page. Only page 0 has a successor; running off
// page 1 halts, as does a locked page 1.
[[gnu::noinline]] void Cx4::nextPage() {
    cacheValid = false;
    if (cachePage == 1) {
        halt();
        return;
    }
    cachePage = 1;
    if (cacheLock1) {
        halt();
        return;
    }
    // The following 256 words come from program page p, so a program must set p before it runs off
    // the end of page 0.
    pb = p;
    if (!cache()) halt();
}

// Makes the program page pb available in one of the two cached pages, and returns false if it
// can't. It tries the current page, then the other, and on a miss replaces the other unless that
// is locked, falling back to the current one. cachePage ends up naming the page used.
bool Cx4::cache() {
    cacheEnable = false;
    cacheValid = false;
    // A program page is 256 words of 2 bytes: base 0x008000 with pb = 3 starts at 0x008600.
    int64_t address = (cacheBase + pb * 512) & 0xFFFFFF;
    // A preload skips both the search and the locks: it refills the selected page even if the tag
    // already matches.
    if (!cachePreload) {
        if ((cachePage ? cacheAddress1 : cacheAddress0) == address) return cacheValid = true;
        cachePage ^= 1;
        if ((cachePage ? cacheAddress1 : cacheAddress0) == address) return cacheValid = true;
        if (cachePage ? cacheLock1 : cacheLock0) {
            cachePage ^= 1;
            if (cachePage ? cacheLock1 : cacheLock0) return false;
        }
    }
    cachePreload = false;
    (cachePage ? cacheAddress1 : cacheAddress0) = address;
    for (int i = 0; i < 256; ++i) {
        // Time is charged before each byte is read. A whole page at 4 clocks a byte takes 512 * 4
        // = 2048 chip clocks.
        step(wait(address));
        const uint8_t lo = read(address);
        step(wait(address + 1));
        const uint8_t hi = read(address + 1);
        programRAM[static_cast<size_t>(cachePage * 256 + i)] = static_cast<uint16_t>(lo | (hi << 8));
        address = (address + 2) & 0xFFFFFF;
    }
    // A bus write pending from before can complete inside the steps above and change cacheBase or
    // ask for another preload, so the page counts as valid only if it is still the one wanted.
    cacheValid = !cachePreload && (cachePage ? cacheAddress1 : cacheAddress0) == ((cacheBase + pb * 512) & 0xFFFFFF);
    return true;
}

// Copies dmaLength bytes in one go, charging the waits of both ends; a length of zero just clears
// the request.
void Cx4::dma() {
    for (int64_t i = 0; i < dmaLength; ++i) {
        const int64_t s = (dmaSource + i) & 0xFFFFFF, t = (dmaTarget + i) & 0xFFFFFF;
        // Both ends on the same kind of memory lock the chip until register 0x53 is written. The
        // test is made per byte because the addresses can run into another region, so earlier
        // bytes may already have been copied.
        if ((isROM(s) && isROM(t)) || (isRAM(s) && isRAM(t))) {
            lock = true;
            return;
        }
        step(wait(s));
        const uint8_t b = read(s);
        step(wait(t));
        if (!isROM(t)) write(t, b);
    }
    dmaEnable = false;
}

// Bit 7 is busy, bit 6 busy or running, bit 1 the interrupt flag, bit 0 suspended. A running
// program with no transfer gives 0x40, a load in progress 0xC0. `at` is the reader's time, since
// the chip's own may already lie past the end of the work.
uint8_t Cx4::status(int64_t at) const {
    const bool isBusy = cacheEnable || dmaEnable || busPending != 0 || at < busyUntil;
    return static_cast<uint8_t>((isBusy ? 0x80 : 0) | ((isBusy || !halted) ? 0x40 : 0) | (flagI ? 2 : 0) |
                                (suspendEnable ? 1 : 0));
}

// Only the low ten bits of the address count, so callers may pass an offset or a full address.
// Multi-byte registers read low byte first.
uint8_t Cx4::readIO(int64_t address, int64_t at) {
    const int64_t reg = 0x7C00 | (address & 0x3FF);
    if (reg < 0x7F40) return 0;
    const int64_t o = reg & 0xFF;
    if (o >= 0x40 && o <= 0x42) return static_cast<uint8_t>(dmaSource >> (8 * (o - 0x40)));
    if (o >= 0x43 && o <= 0x44) return static_cast<uint8_t>(dmaLength >> (8 * (o - 0x43)));
    if (o >= 0x45 && o <= 0x47) return static_cast<uint8_t>(dmaTarget >> (8 * (o - 0x45)));
    if (o == 0x48) return static_cast<uint8_t>(cachePage);
    if (o >= 0x49 && o <= 0x4B) return static_cast<uint8_t>(cacheBase >> (8 * (o - 0x49)));
    if (o == 0x4C) return static_cast<uint8_t>((cacheLock0 ? 1 : 0) | (cacheLock1 ? 2 : 0));
    if (o == 0x4D) return static_cast<uint8_t>(cachePB);
    if (o == 0x4E) return static_cast<uint8_t>(cachePB >> 8);
    if (o == 0x4F) return static_cast<uint8_t>(cachePC);
    if (o == 0x50) return static_cast<uint8_t>(waitROM << 4 | waitRAM);
    if (o == 0x51) return irqDisabled ? 1 : 0;
    if (o == 0x52) return static_cast<uint8_t>(romCount);
    // These two must be tested before the range below, which would otherwise answer with the
    // status.
    if (o == 0x58 || o == 0x5A) return 0;
    if (o >= 0x53 && o <= 0x5F) return status(at);
    if (o >= 0x60 && o <= 0x7F) return vector[o & 31];
    const int64_t g = o & 63;
    // Sixteen registers of three bytes each, visible at 0x80 and again at 0xC0. Offset 0x85 gives
    // g = 5: register 1, byte 2, its top byte.
    if ((o >= 0x80 && o <= 0xAF) || (o >= 0xC0 && o <= 0xEF)) return static_cast<uint8_t>(gpr[g / 3] >> (8 * (g % 3)));
    return 0;
}

// Takes writes from the CPU and from the chip itself. Several registers also start work, but the
// work happens in the next pass of run(), not here.
void Cx4::writeIO(int64_t address, uint8_t v) {
    const int64_t reg = 0x7C00 | (address & 0x3FF);
    if (reg < 0x7F40) return;
    // Any of these writes may change the page, its base or pb, so run() must look the page up
    // again. This is cheap when the tag still matches.
    cacheValid = false;
    const int64_t o = reg & 0xFF;
    // Replaces one byte and keeps the others: writing 0xAB as byte 1 of 0x123456 gives 0x12AB56.
    auto setByte = [&](int64_t& field, int64_t byte, int64_t mask) {
        field = ((field & ~(int64_t{0xFF} << (8 * byte))) | (int64_t{v} << (8 * byte))) & mask;
    };
    if (o >= 0x40 && o <= 0x42) setByte(dmaSource, o - 0x40, 0xFFFFFF);
    else if (o >= 0x43 && o <= 0x44) setByte(dmaLength, o - 0x43, 0xFFFF);
    else if (o >= 0x45 && o <= 0x47) {
        setByte(dmaTarget, o - 0x45, 0xFFFFFF);
        // The top byte of the target is the trigger, so source, length and the rest of the target
        // must be written before it. While a program runs, the write only stores the byte.
        if (o == 0x47 && halted) dmaEnable = true;
    } else if (o == 0x48) {
        cachePage = v & 1;
        // While halted, selecting a page also loads it, from the program page in cachePB.
        if (halted) {
            pb = cachePB;
            cachePreload = true;
            cacheEnable = true;
        }
    } else if (o >= 0x49 && o <= 0x4B) setByte(cacheBase, o - 0x49, 0xFFFFFF);
    else if (o == 0x4C) {
        cacheLock0 = v & 1;
        cacheLock1 = v & 2;
    } else if (o == 0x4D) cachePB = (cachePB & 0x7F00) | v;
    else if (o == 0x4E) cachePB = (cachePB & 0xFF) | ((v & 0x7F) << 8);
    else if (o == 0x4F) {
        cachePC = v;
        // Starts the program at cachePB:v. cachePB must be set first, and a write while a program
        // runs leaves pb and pc alone.
        if (halted) {
            halted = false;
            pb = cachePB;
            pc = v;
        }
    } else if (o == 0x50) {
        waitROM = (v >> 4) & 7;
        waitRAM = v & 7;
    } else if (o == 0x51) {
        irqDisabled = v & 1;
        // Turning interrupts off also withdraws one already raised.
        if (irqDisabled) flagI = irqLine = false;
    } else if (o == 0x52) romCount = v & 1;
    else if (o == 0x53) {
        lock = false;
        halted = true;
    } else if (o >= 0x55 && o <= 0x5C) {
        suspendEnable = true;
        // 0x55 gives 0, which run() treats as no time limit; 0x56 gives 32 chip clocks and 0x5C
        // gives 224.
        suspendDuration = (o - 0x55) * 32;
    } else if (o == 0x5D) suspendEnable = false;
    else if (o == 0x5E) flagI = false;
    else if (o >= 0x60 && o <= 0x7F) vector[o & 31] = v;
    else if ((o >= 0x80 && o <= 0xAF) || (o >= 0xC0 && o <= 0xEF)) {
        const int64_t g = o & 63;
        setByte(gpr[g / 3], g % 3, 0xFFFFFF);
    }
}

// An empty result means the chip does not answer at this address. `clock` is in machine clocks and
// is scaled by 65,536 wherever it meets the chip's times.
std::optional<uint8_t> Cx4::cpuRead(uint32_t address, int64_t clock, uint8_t openBus) {
    const uint32_t bank = address >> 16, offset = address & 0xFFFF;
    if (bank & 0x40) {
        if (bank >= 0x70 && bank <= 0x77 && offset < 0x8000) {
            if (ramSize <= 0) return uint8_t{0};
            return ram[Cartridge::mirror(((bank & 7) << 15) | (offset & 0x7FFF), ramSize)];
        }
        return std::nullopt;
    }
    if (offset >= 0x8000) {
        run(clock);
        // run() may have completed a load or DMA that, by the CPU's clock, is still going on;
        // until then the CPU does not get ROM data.
        if (cacheEnable || dmaEnable || busPending != 0 || clock * 65536 < busyUntil) {
            // With ROM taken, the top 64 bytes of bank 00 or 80 come from the registers, so the
            // CPU still finds its interrupt vectors: 0xFFEE maps to 0x7F6E, which is vector[14].
            if ((bank == 0x00 || bank == 0x80) && offset >= 0xFFC0) return readIO(0x7F40 + (offset & 0x3F), clock * 65536);
            return openBus;
        }
        if (romSize <= 0) return uint8_t{0};
        return rom[Cartridge::mirror(((bank & 0x3F) << 15) | (offset & 0x7FFF), romSize)];
    }
    if (offset >= 0x6000) {
        run(clock);
        if ((offset & 0xC00) != 0xC00) return dataRAM[offset & 0xFFF & 0xBFF];
        return readIO(offset & 0x3FF, clock * 65536);
    }
    return std::nullopt;
}

// Returns whether the chip claims the address. A write to ROM is claimed and has no effect beyond
// the catch-up.
bool Cx4::cpuWrite(uint32_t address, uint8_t value, int64_t clock) {
    const uint32_t bank = address >> 16, offset = address & 0xFFFF;
    if (bank & 0x40) {
        if (bank >= 0x70 && bank <= 0x77 && offset < 0x8000) {
            if (ramSize > 0) ram[Cartridge::mirror(((bank & 7) << 15) | (offset & 0x7FFF), ramSize)] = value;
            return true;
        }
        return false;
    }
    if (offset >= 0x8000) {
        run(clock);
        return true;
    }
    if (offset >= 0x6000) {
        // The chip must first run up to this moment with the old contents, or it would see the new
        // value too early.
        run(clock);
        if ((offset & 0xC00) != 0xC00) dataRAM[offset & 0xFFF & 0xBFF] = value;
        else writeIO(offset & 0x3FF, value);
        return true;
    }
    return false;
}

// Reading 0x2E or 0x2F has a side effect: it starts a bus read and returns 0 at once, while the
// byte arrives in mdr later. Unassigned numbers read 0.
int64_t Cx4::readRegister(int64_t r) {
    r &= 0x7F;
    switch (r) {
    case 0x01: return (mul >> 24) & 0xFFFFFF;
    case 0x02: return mul & 0xFFFFFF;
    case 0x03: return mdr;
    case 0x08: return romData;
    case 0x0C: return ramData;
    case 0x13: return mar;
    case 0x1C: return dpr;
    case 0x20: return pc;
    case 0x28: return p;
    case 0x2E:
    case 0x2F:
        busEnable = busReading = true;
        busPending = r == 0x2E ? waitROM : waitRAM;
        // The address is latched here, so the program may change mar while the transfer is under
        // way. 0x2E and 0x2F choose only the wait time; the address decides what is accessed.
        busAddress = mar;
        return 0;
    default: break;
    }
    if (r >= 0x50 && r <= 0x5F) return constants[r & 15];
    if (r >= 0x60) return gpr[r & 15];
    return 0;
}

// Counterpart of readRegister(), cutting values to 24 bits. mul is 48 bits wide and written in
// halves, each leaving the other intact. Writes to the constants are ignored.
void Cx4::writeRegister(int64_t r, int64_t v) {
    r &= 0x7F;
    v &= 0xFFFFFF;
    switch (r) {
    case 0x01: mul = (mul & 0xFFFFFF) | (v << 24); return;
    case 0x02: mul = (mul & 0xFFFFFF000000) | v; return;
    case 0x03: mdr = v; return;
    case 0x08: romData = v; return;
    case 0x0C: ramData = v; return;
    case 0x13: mar = v; return;
    case 0x1C: dpr = v; return;
    // Acts as a jump within the current page, without the two extra clocks that jump() charges.
    case 0x20: pc = v & 0xFF; return;
    case 0x28: p = v & 0x7FFF; return;
    case 0x2E:
    case 0x2F:
        busEnable = busWriting = true;
        busPending = r == 0x2E ? waitROM : waitRAM;
        busAddress = mar;
        return;
    default: break;
    }
    if (r >= 0x60) gpr[r & 15] = v;
}

// Looks at 24 bits only, so callers can pass a raw sum or difference: 0x1000000 counts as zero.
void Cx4::setNZ(int64_t v) {
    flagN = v & 0x800000;
    flagZ = (v & 0xFFFFFF) == 0;
}

int64_t Cx4::add(int64_t x, int64_t y) {
    const int64_t sum = x + y;
    setNZ(sum);
    flagC = sum > 0xFFFFFF;
    // Overflow is set when both operands share a sign that the sum does not: 0x7FFFFF + 1 =
    // 0x800000 sets V and N, with carry clear.
    flagV = ((sum ^ x) & ~(x ^ y)) & 0x800000;
    return sum & 0xFFFFFF;
}

int64_t Cx4::subtract(int64_t x, int64_t y) {
    const int64_t d = x - y;
    setNZ(d);
    // Carry means "no borrow": 5 - 7 clears it and returns 0xFFFFFE, while equal values set it.
    flagC = d >= 0;
    flagV = ((d ^ x) & ~(x ^ y)) & 0x800000;
    return d & 0xFFFFFF;
}

// Folds 0xC00-0xFFF back onto 0x800-0xBFF, which keeps the index below 0xC00.
int64_t Cx4::dataRAMIndex(int64_t address) const {
    address &= 0xFFF;
    if (address >= 0xC00) address -= 0x400;
    return address;
}

// A near jump stays within the current 256-word page. A far one takes its page from p, and
// clearing cacheValid makes run() fetch that page before the next instruction. Only a taken jump
// costs the two extra clocks.
void Cx4::jump(bool taken, bool far, int64_t imm) {
    if (!taken) return;
    if (far) {
        pb = p;
        cacheValid = false;
    }
    pc = imm;
    step(2);
}

// The stack holds eight return addresses; a ninth nested call silently drops the oldest.
[[gnu::noinline]] void Cx4::call(bool taken, bool far, int64_t imm) {
    if (!taken) return;
    for (int i = 7; i > 0; --i) stack[i] = stack[i - 1];
    // Must be stacked before jump() replaces pb and pc. Page 0x12 with pc 0x34 is stored as
    // 0x1234.
    stack[0] = (pb << 8) | pc;
    jump(true, far, imm);
}

// Restores page and pc, filling the stack with zero from the bottom, so a return without a call
// goes to page 0, word 0. The page is looked up again even after a near call.
[[gnu::noinline]] void Cx4::returnFromCall() {
    const int64_t entry = stack[0];
    for (int i = 0; i < 7; ++i) stack[i] = stack[i + 1];
    stack[7] = 0;
    pb = (entry >> 8) & 0x7FFF;
    pc = entry & 0xFF;
    cacheValid = false;
    step(2);
}

void Cx4::dispatch(uint16_t word) { execute(word); }

// The top six bits select the operation; the low ten hold its operands. Arithmetic and logic here
// run on 24-bit values, and each result is masked so that a stays in that range.
[[gnu::always_inline]] inline void Cx4::execute(uint16_t word) {
    const int op = word >> 10;
    // Fields decoded where a case uses them, so the common cases decode nothing else.
    const auto s = [word] { return (word >> 8) & 3; };
    const auto imm = [word] { return int64_t{word & 0xFF}; };
    const auto r = [word] { return int64_t{word & 0x7F}; };
    const auto n = [word] { return word & 15; };
    const auto far = [word] { return (word & 0x200) != 0; };
    const auto aShifted = [this, word] { return (a << shifts[(word >> 8) & 3]) & 0xFFFFFF; };
    // Shift counts use five bits, and 25 to 31 count as 0, leaving a unchanged.
    auto amount = [](int64_t v) {
        v &= 31;
        return v > 24 ? 0 : v;
    };
    switch (op) {
    case 0x02: jump(true, far(), imm()); break;
    case 0x03: jump(flagZ, far(), imm()); break;
    case 0x04: jump(flagC, far(), imm()); break;
    case 0x05: jump(flagN, far(), imm()); break;
    case 0x06: jump(flagV, far(), imm()); break;
    case 0x07:
        // Waits for the bus: stepping exactly the clocks left makes stepBus() complete the
        // transfer.
        if (busEnable) step(busPending);
        break;
    case 0x09: {
        // Skips the next instruction when the chosen flag equals bit 0 of the word. The skipped
        // one still costs a clock.
        const bool flags[4] = {flagV, flagC, flagZ, flagN};
        if (flags[s()] == static_cast<bool>(word & 1)) {
            advance();
            step(1);
        }
        break;
    }
    case 0x0A: call(true, far(), imm()); break;
    case 0x0B: call(flagZ, far(), imm()); break;
    case 0x0C: call(flagC, far(), imm()); break;
    case 0x0D: call(flagN, far(), imm()); break;
    case 0x0E: call(flagV, far(), imm()); break;
    case 0x0F: returnFromCall(); break;
    case 0x10: mar = (mar + 1) & 0xFFFFFF; break;
    // These four are compares: the difference is dropped and only the flags stay. The first two
    // take the shifted a away from the operand, the other two do the reverse.
    case 0x12: subtract(readRegister(r()), aShifted()); break;
    case 0x13: subtract(imm(), aShifted()); break;
    case 0x14: subtract(aShifted(), readRegister(r())); break;
    case 0x15: subtract(aShifted(), imm()); break;
    case 0x16:
        // Widens a signed byte (1) or 16-bit value (2) to 24 bits: 0x80 becomes 0xFFFF80. Other
        // selectors leave a and the flags alone.
        if (s() == 1) a = sext24(static_cast<int8_t>(a & 0xFF)) & 0xFFFFFF;
        if (s() == 2) a = sext24(static_cast<int16_t>(a & 0xFFFF)) & 0xFFFFFF;
        if (s() == 1 || s() == 2) setNZ(a);
        break;
    case 0x18:
        if (s() == 0) a = readRegister(r()) & 0xFFFFFF;
        else if (s() == 1) mdr = readRegister(r()) & 0xFFFFFF;
        else if (s() == 2) mar = readRegister(r()) & 0xFFFFFF;
        else p = gpr[n()] & 0x7FFF;
        break;
    case 0x19:
        if (s() == 0) a = imm();
        else if (s() == 1) mdr = imm();
        else if (s() == 2) mar = imm();
        else p = imm();
        break;
    case 0x1A:
    case 0x1B:
        if (s() < 3) {
            const int64_t at = dataRAMIndex(op == 0x1A ? a : dpr + imm());
            // Loads one byte of ramData and keeps the other two, so a 24-bit value takes three
            // loads. The address is a, or dpr plus the immediate. Data RAM is reached directly,
            // without a bus transfer.
            ramData = (ramData & ~(int64_t{0xFF} << (8 * s()))) | (int64_t{dataRAM[static_cast<size_t>(at)]} << (8 * s()));
        }
        break;
    case 0x1C: romData = dataROM(static_cast<int>(a & 0x3FF)); break;
    // The index takes all ten low bits, including the two that other instructions use as a
    // selector.
    case 0x1D: romData = dataROM(word & 0x3FF); break;
    case 0x1F:
        if (s() == 0) p = (p & 0x7F00) | imm();
        else if (s() == 1) p = (p & 0xFF) | ((imm() & 0x7F) << 8);
        break;
    case 0x20: a = add(aShifted(), readRegister(r())); break;
    case 0x21: a = add(aShifted(), imm()); break;
    case 0x22: a = subtract(readRegister(r()), aShifted()); break;
    case 0x23: a = subtract(imm(), aShifted()); break;
    case 0x24: a = subtract(aShifted(), readRegister(r())); break;
    case 0x25: a = subtract(aShifted(), imm()); break;
    // Both factors are signed here; in the immediate form below, the immediate is unsigned (0 to
    // 255).
    case 0x26: mul = (sext24(readRegister(r())) * sext24(a)) & 0xFFFFFFFFFFFF; break;
    case 0x27: mul = (imm() * sext24(a)) & 0xFFFFFFFFFFFF; break;
    case 0x28: a = ~(aShifted() ^ readRegister(r())) & 0xFFFFFF; setNZ(a); break;
    case 0x29: a = ~(aShifted() ^ imm()) & 0xFFFFFF; setNZ(a); break;
    case 0x2A: a = (aShifted() ^ readRegister(r())) & 0xFFFFFF; setNZ(a); break;
    case 0x2B: a = (aShifted() ^ imm()) & 0xFFFFFF; setNZ(a); break;
    case 0x2C: a = (aShifted() & readRegister(r())) & 0xFFFFFF; setNZ(a); break;
    case 0x2D: a = (aShifted() & imm()) & 0xFFFFFF; setNZ(a); break;
    case 0x2E: a = (aShifted() | readRegister(r())) & 0xFFFFFF; setNZ(a); break;
    case 0x2F: a = (aShifted() | imm()) & 0xFFFFFF; setNZ(a); break;
    case 0x30:
    case 0x31: {
        const int64_t k = amount(op == 0x30 ? readRegister(r()) : imm());
        a = (a & 0xFFFFFF) >> k;
        setNZ(a);
        break;
    }
    case 0x32:
    case 0x33: {
        const int64_t k = amount(op == 0x32 ? readRegister(r()) : imm());
        // Arithmetic shift, which copies the sign down: 0x800000 by 4 gives 0xF80000.
        a = (sext24(a) >> k) & 0xFFFFFF;
        setNZ(a);
        break;
    }
    case 0x34:
    case 0x35: {
        const int64_t k = amount(op == 0x34 ? readRegister(r()) : imm());
        // Rotates right within 24 bits: 0x000001 by 4 gives 0x100000.
        if (k) a = ((a >> k) | (a << (24 - k))) & 0xFFFFFF;
        setNZ(a);
        break;
    }
    case 0x36:
    case 0x37: {
        const int64_t k = amount(op == 0x36 ? readRegister(r()) : imm());
        a = (a << k) & 0xFFFFFF;
        setNZ(a);
        break;
    }
    case 0x38:
        if (s() == 0) writeRegister(r(), a);
        else if (s() == 1) writeRegister(r(), mdr);
        break;
    case 0x3A:
    case 0x3B:
        if (s() < 3) {
            const int64_t at = dataRAMIndex(op == 0x3A ? a : dpr + imm());
            dataRAM[static_cast<size_t>(at)] = static_cast<uint8_t>(ramData >> (8 * s()));
        }
        break;
    case 0x3C: std::swap(a, gpr[n()]); break;
    case 0x3E: a = p = ramData = dpr = 0; break;
    case 0x3F: halt(); break;
    default: break;
    }
}

// The order and types of the fields are the format and must match loadState() step for step.
// cacheValid is not stored, since it can be worked out again from the saved page tags.
void Cx4::saveState(StateWriter& w) const {
    for (uint16_t v : programRAM) w.u16(v);
    w.raw(dataRAM.data(), dataRAM.size());
    w.integer(time);
    w.integer(busyUntil);
    w.boolean(irqLine);
    w.integer(pb);
    w.integer(pc);
    for (bool b : {flagN, flagZ, flagC, flagV, flagI}) w.boolean(b);
    for (int64_t v : {a, p, mul, mdr, romData, ramData, mar, dpr}) w.integer(v);
    for (int64_t v : gpr) w.integer(v);
    for (int64_t v : stack) w.integer(v);
    for (bool b : {lock, halted, irqDisabled}) w.boolean(b);
    w.integer(romCount);
    w.array(std::span<const uint8_t>(vector));
    w.integer(waitROM);
    w.integer(waitRAM);
    w.boolean(suspendEnable);
    w.integer(suspendDuration);
    w.boolean(cacheEnable);
    w.integer(cachePage);
    for (bool b : {cachePreload, cacheLock0, cacheLock1}) w.boolean(b);
    for (int64_t v : {cacheAddress0, cacheAddress1, cacheBase, cachePB, cachePC}) w.integer(v);
    w.boolean(dmaEnable);
    for (int64_t v : {dmaSource, dmaTarget, dmaLength}) w.integer(v);
    for (bool b : {busEnable, busReading, busWriting}) w.boolean(b);
    w.integer(busPending);
    w.integer(busAddress);
}

// Masks each value to the range the running code relies on, so that indexes such as cachePage *
// 256 + pc stay inside their arrays. The fields are overwritten as they are read, even if the load
// then fails.
void Cx4::loadState(StateReader& r, int64_t machineClock) {
    for (uint16_t& v : programRAM) v = r.u16();
    r.raw(dataRAM.data(), static_cast<int64_t>(dataRAM.size()));
    time = r.integer();
    busyUntil = r.integer();
    irqLine = r.boolean();
    pb = r.integer() & 0x7FFF;
    // Makes run() look the page up again; if a saved tag matches, nothing is reloaded and no time
    // is charged.
    cacheValid = false;
    pc = r.integer() & 0xFF;
    for (bool* b : {&flagN, &flagZ, &flagC, &flagV, &flagI}) *b = r.boolean();
    a = r.integer() & 0xFFFFFF;
    p = r.integer() & 0x7FFF;
    mul = r.integer() & 0xFFFFFFFFFFFF;
    for (int64_t* v : {&mdr, &romData, &ramData, &mar, &dpr}) *v = r.integer() & 0xFFFFFF;
    for (int64_t& v : gpr) v = r.integer() & 0xFFFFFF;
    for (int64_t& v : stack) v = r.integer() & 0x7FFFFF;
    for (bool* b : {&lock, &halted, &irqDisabled}) *b = r.boolean();
    romCount = r.integer() & 1;
    auto vec = r.array<uint8_t>();
    if (vec.size() == 32) std::copy(vec.begin(), vec.end(), vector.begin());
    else r.fail();
    waitROM = r.integer() & 7;
    waitRAM = r.integer() & 7;
    suspendEnable = r.boolean();
    suspendDuration = r.integer() & 0xFF;
    cacheEnable = r.boolean();
    cachePage = r.integer() & 1;
    for (bool* b : {&cachePreload, &cacheLock0, &cacheLock1}) *b = r.boolean();
    cacheAddress0 = r.integer() & 0xFFFFFF;
    cacheAddress1 = r.integer() & 0xFFFFFF;
    cacheBase = r.integer() & 0xFFFFFF;
    cachePB = r.integer() & 0x7FFF;
    cachePC = r.integer() & 0xFF;
    dmaEnable = r.boolean();
    dmaSource = r.integer() & 0xFFFFFF;
    dmaTarget = r.integer() & 0xFFFFFF;
    dmaLength = r.integer() & 0xFFFF;
    for (bool* b : {&busEnable, &busReading, &busWriting}) *b = r.boolean();
    busPending = r.integer() & 15;
    busAddress = r.integer() & 0xFFFFFF;
    // The chip catches up at every instruction end: a saved time far from the machine's
    // would run for hours on the next catch-up.
    // The machine's clock is checked once all its parts have read: a hostile one must not
    // overflow the chip's times here (65,536 to a clock).
    if (machineClock < 0 || machineClock > maxStateClock) r.fail();
    // Must come before the multiplication below: a clock at the 2^46 limit gives 2^62, which still
    // fits a signed 64-bit value, while a larger one might not.
    if (r.failed()) return;
    // 1368 * 313 = 428,184 machine clocks, the furthest the chip's time may lie from the machine's
    // in either direction.
    const int64_t frame = int64_t{1368} * 313 * 65536;
    const int64_t now = machineClock * 65536;
    // A busy time long past only means "not busy", so only the future is bounded.
    if (time < now - frame || time > now + frame || busyUntil > now + frame) r.fail();
}

}  // namespace vantile::snes
