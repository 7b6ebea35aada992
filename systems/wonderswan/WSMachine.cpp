#include "systems/wonderswan/WSMachine.hpp"

#include "systems/wonderswan/v30mz/V30MZExecute.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace vantile::ws {

static_assert(V30MZBusType<WSMachine>);
template class BasicV30MZ<WSMachine>;

namespace {

using CPU = BasicV30MZ<WSMachine>;

std::optional<int64_t> decimalSwitch(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0') return std::nullopt;
    return static_cast<int64_t>(v);
}

struct TrapRange {
    uint32_t first = 0, last = 0;
};

// WS_TRAP=first-last (hexadecimal physical addresses).
const std::optional<TrapRange>& trapRange() {
    static const std::optional<TrapRange> range = []() -> std::optional<TrapRange> {
        const char* text = std::getenv("WS_TRAP");
        if (!text) return std::nullopt;
        const std::string s(text);
        const size_t dash = s.find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 >= s.size()) return std::nullopt;
        auto hex = [](const std::string& part, uint32_t& out) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(part.c_str(), &end, 16);
            if (end == part.c_str() || *end != '\0') return false;
            out = static_cast<uint32_t>(v);
            return true;
        };
        TrapRange r;
        if (!hex(s.substr(0, dash), r.first) || !hex(s.substr(dash + 1), r.last)) return std::nullopt;
        return r;
    }();
    return range;
}

const std::optional<int64_t>& traceEvery() {
    static const std::optional<int64_t> v = decimalSwitch("WS_TRACE");
    return v;
}
const std::optional<int64_t>& dumpPortsAt() {
    static const std::optional<int64_t> v = decimalSwitch("WS_PORTS");
    return v;
}

// The bits of each port that read back what was written; the others read 0 (unused, or
// write-only). The colour console has two tables, by its mode (port 0x60 bit 7): in
// monochrome mode its colour-only registers (the DMA units, the sound DMA, 0x6C-0x7F)
// read 0 and the display bases are as narrow as the monochrome console has them. On the
// monochrome console the ports it lacks read 0x90 (`monoFixed`).
struct ReadBack {
    std::array<uint8_t, 256> colour{}, colourInMono{}, mono{}, monoFixed{};
    constexpr ReadBack() {
        for (auto& m : colour) m = 0xFF;
        colour[0x00] = 0x3F;  // display control
        colour[0x04] = 0x3F;
        colour[0x05] = 0x7F;  // first sprite
        colour[0x15] = 0x3F;  // LCD icons
        colour[0x19] = colour[0x1B] = 0x00;
        // Three-bit shades; the first entry of every odd-numbered pair of palettes from
        // 4 on is transparent and not kept.
        for (int port = 0x20; port < 0x40; ++port) colour[port] = 0x77;
        for (int port : {0x28, 0x2A, 0x2C, 0x2E, 0x38, 0x3A, 0x3C, 0x3E}) colour[port] = 0x70;
        colour[0x40] = colour[0x44] = colour[0x46] = 0xFE;  // general DMA moves words
        colour[0x42] = 0x0F;                                  // 20-bit source
        colour[0x43] = colour[0x49] = 0x00;
        colour[0x48] = 0x40;  // the start bit clears as the transfer ends
        colour[0x4C] = colour[0x50] = 0x0F;  // sound DMA: 20-bit source, 20-bit length
        colour[0x4D] = colour[0x51] = 0x00;
        colour[0x52] = 0xDF;  // bit 5 is not kept; bit 7 reads while a transfer runs
        for (int port = 0x53; port <= 0x5F; ++port) colour[port] = 0x00;
        colour[0x61] = 0x00;
        for (int port = 0x63; port <= 0x69; ++port) colour[port] = 0x00;
        colour[0x6B] = 0x6F;
        for (int port = 0x6C; port <= 0x7F; ++port) colour[port] = 0x00;
        colour[0x81] = colour[0x83] = colour[0x85] = colour[0x87] = 0x07;  // 11-bit frequencies
        colour[0x8D] = 0x1F;
        colour[0x8E] = 0x17;  // the reset bit is not kept
        colour[0x90] = 0xEF;
        colour[0x91] = 0x0F;  // bit 7 tells headphones are plugged in: none are
        colour[0x94] = 0x0F;
        colour[0x9E] = 0x03;
        colour[0x9F] = colour[0xA1] = 0x00;
        colour[0xA2] = colour[0xA3] = 0x0F;
        colour[0xAD] = colour[0xAE] = colour[0xAF] = 0x00;
        colour[0xB6] = 0x00;
        colour[0xB7] = 0x10;
        colourInMono = colour;
        colourInMono[0x01] = 0x07;
        colourInMono[0x04] = 0x1F;
        colourInMono[0x07] = 0x77;
        for (int port = 0x40; port <= 0x5F; ++port) colourInMono[port] = 0x00;
        mono = colourInMono;
        mono[0x14] = 0xF1;
        for (int port : {0x19}) mono[port] = monoFixed[port] = 0x90;
        for (int port = 0x40; port <= 0x7F; ++port) mono[port] = monoFixed[port] = 0x90;
        for (int port : {0x9E, 0x9F, 0xA1, 0xAC, 0xAD, 0xAE, 0xAF}) mono[port] = monoFixed[port] = 0x90;
    }
};
constexpr ReadBack readBack{};

int highestBit(uint8_t v) {
    int k = 7;
    while (k > 0 && !(v & (1 << k))) --k;
    return k;
}

}  // namespace

const std::array<uint8_t, 256>& WSMachine::afterBoot() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        const uint8_t low[64] = {
            0x00, 0x00, 0x00, 0xBB, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xDE, 0xF9, 0xFB, 0xDB, 0xD7, 0x7F, 0xF5,
            0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x9E, 0x9B, 0x00, 0x00, 0x00, 0x00, 0x99, 0xFD, 0xB7, 0xDF,
            0x30, 0x57, 0x75, 0x76, 0x15, 0x73, 0x77, 0x77, 0x20, 0x75, 0x50, 0x36, 0x70, 0x67, 0x50, 0x77,
            0x57, 0x54, 0x75, 0x77, 0x75, 0x17, 0x37, 0x73, 0x50, 0x57, 0x60, 0x77, 0x70, 0x77, 0x10, 0x73,
        };
        std::copy(std::begin(low), std::end(low), t.begin());
        t[0x6B] = 0x0F;
        t[0x8D] = 0x1F;
        t[0x9E] = 0x03;
        t[0xA6] = 0x4F;
        t[0xA7] = 0xFF;
        return t;
    }();
    return table;
}

WSMachine::WSMachine(const std::vector<uint8_t>& file, bool color) : isColor(color) {
    const size_t n = file.size();
    size_t size = 65536;
    while (size < n) size *= 2;
    rom.reserve(size);  // one allocation: the insert grew a second, twice the size
    rom.assign(size - n, 0xFF);
    rom.insert(rom.end(), file.begin(), file.end());
    romMask = static_cast<uint32_t>(size - 1);
    const uint8_t* header = &rom[size - 16];
    switch (header[11]) {
    case 0x01:
    case 0x02: sram.assign(32 * 1024, 0); break;
    case 0x03: sram.assign(128 * 1024, 0); break;
    case 0x04: sram.assign(256 * 1024, 0); break;
    case 0x05: sram.assign(512 * 1024, 0); break;
    case 0x10: cartridgeEEPROM.emplace(64); break;
    case 0x50: cartridgeEEPROM.emplace(512); break;
    case 0x20: cartridgeEEPROM.emplace(1024); break;
    default: break;
    }
    hasClock = header[13] == 1;
    internalEEPROM = WSEEPROM(color ? 1024 : 64);
    internalEEPROM.loadOwner(color);
    tracing = trapRange().has_value();
    if (tracing) {
        traceRing.assign(400, {});
        traceUsed.assign(400, false);
    }
    powerOn();
}

void WSMachine::powerOn() {
    ram.fill(0);
    cpu.reset();
    cpu.multiplySetsZero = isColor;  // the mono model's chip leaves ZF clear after MUL
    using C = CPU;
    cpu.r[C::AX] = isColor ? 0xFF87 : 0xFF85;
    cpu.r[C::BX] = isColor ? 0x0043 : 0x0040;
    cpu.r[C::SP] = 0x2000;
    cpu.r[C::SI] = isColor ? 0x0457 : 0x023D;
    cpu.r[C::DI] = isColor ? 0x040B : 0x040D;
    cpu.s[C::CS] = 0xFFFF;
    cpu.s[C::DS] = isColor ? 0xFE00 : 0xFF00;
    cpu.ip = 0;
    cpu.flags = 0xF082;
    cpu.forgetPriorStep();  // the boot code's last instructions held nothing up
    io = afterBoot();
    io[0x07] = 0;
    io[0x10] = io[0x11] = io[0x12] = io[0x13] = 0;
    io[0x14] = 0x01;
    io[0x16] = 0x9E;
    io[0x60] = 0x0A;
    io[0xA0] = isColor ? 0x87 : 0x85;
    io[0xB5] = 0x40;
    bankLinear = bankRAM = bank0 = bank1 = 0xFF;
    line = 0;
    irqStatus = 0;
    hblankCounter = vblankCounter = 0;
    cycleBudget = 0;
    soundDMASource = soundDMALength = soundDMACycles = 0;
    sound.reset();
    display.renderFirstLine();  // the first frame's line 0 shows the registers as they start
}

void WSMachine::runFrame() {
    do {
        runLine();
    } while (line != 0);
    ++frameNumber;
    diagnosticsAfterFrame();
}

void WSMachine::runLine() {
    if (line == 0) display.showFirstLine();
    sliceEnd = lineCounterCycle;
    execute(lineCounterCycle);
    // Horizontal blank: the line counter moves on, and the line match, the line timer and,
    // entering line 144, vertical blank and its timer all act at that moment.
    line = (line + 1) % linesPerFrame;
    if (line == io[0x03] && (io[0xB2] & 0x10)) irqStatus |= 0x10;
    if (line == visibleLines) {
        if (io[0xB2] & 0x40) irqStatus |= 0x40;
        timerTick(vblankCounter, io[0xA2] >> 2, static_cast<uint16_t>(io[0xA6] | io[0xA7] << 8), 0x20);
    }
    timerTick(hblankCounter, io[0xA2], static_cast<uint16_t>(io[0xA4] | io[0xA5] << 8), 0x80);
    // A line takes its registers as the counter reaches it: what a program writes once it
    // reads line n shows from line n + 1.
    if (line == spriteLatchLine + 1) display.latchSprites();
    if (line == 0)
        display.renderFirstLine();
    else if (line < visibleLines)
        display.renderLine(line);
    sliceEnd = cyclesPerLine;
    execute(cyclesPerLine - lineCounterCycle);
    soundCycles(cyclesPerLine);
}

// A counter at 1 runs out even with its timer off; the on bit only stops it counting from
// higher values and, off, skips the reload.
void WSMachine::timerTick(uint16_t& counter, int control, uint16_t reload, uint8_t request) {
    const bool on = control & 1;
    if (counter == 0 || (!on && counter != 1)) return;
    if (--counter != 0) return;
    if (on && (control & 2)) counter = reload;
    if (io[0xB2] & request) irqStatus |= request;
}

void WSMachine::execute(int cycles) {
    cycleBudget += cycles;
    if (cycleBudget < 1) return;
    for (;;) {
        const uint8_t pending = irqStatus;  // a latched request is taken even once its enable bit is cleared
        if (pending) {
            cpu.halted = false;
            if (cpu.acceptsInterrupt()) {
                cpu.interrupt((io[0xB0] & 0xF8) + highestBit(pending));
                cycleBudget -= interruptCycles;
                if (cycleBudget < 1) return;
                continue;
            }
        }
        if (cpu.halted) {
            cycleBudget = 0;
            return;
        }
        if (tracing) trace();
        cycleBudget -= cpu.step();
        if (cpu.runHint) [[unlikely]] {
            // Into a cartridge's padding or zeroed RAM: no interrupt can come between the
            // instructions of the run (they raise none), so when none is due at the next
            // boundary the run goes at once, up to the budget.
            const int run = cpu.runHint;
            cpu.runHint = 0;
            if (cycleBudget >= 1 && !tracing && !singleSteps && !(irqStatus && cpu.interruptsEnabled())) {
                const int64_t budget = std::min<int64_t>(cycleBudget, 1 << 20);
                if (run == 1)
                    cycleBudget -= cpu.skipPadding(static_cast<int>(budget));
                else
                    cycleBudget -= CPU::addZeroCycles *
                                   cpu.addZeros(static_cast<int>((budget + CPU::addZeroCycles - 1) / CPU::addZeroCycles));  // the last may overrun
            }
        }
        if (cycleBudget < 1) return;
    }
}

void WSMachine::soundCycles(int cycles) {
    if (isColor && (io[0x60] & 0x80) && (io[0x52] & 0x80)) runSoundDMA(cycles);
    sound.run(cycles);
}

void WSMachine::raise(int n) {
    if (n < 0 || n > 7) return;
    if (io[0xB2] & (1 << n)) irqStatus |= static_cast<uint8_t>(1 << n);
}

// The serial port sends at once, so an enabled port's send buffer is always empty: its
// request is a level, latched again as soon as it is acknowledged.
void WSMachine::sendReady() {
    if ((io[0xB3] & 0x80) && (io[0xB2] & 0x01)) irqStatus |= 0x01;
}

void WSMachine::setKeys(uint16_t newKeys) {
    if (newKeys & ~keys) raise(1);
    keys = newKeys;
}

// ---- ports ----

uint8_t WSMachine::portIn8(uint16_t port) {
    const int p = port & 0xFF;
    if ((port & 0x100) && p < 0xB8) return 0x90;
    if (p >= 0x40 && p <= 0x7F && !isColor) return 0x90;
    switch (p) {
    case 0x02: return static_cast<uint8_t>(line);
    case 0x84: case 0x85: sound.sweepTo(cycleInLine() + cpu.codeWaitSoFar()); break;
    case 0x92: return static_cast<uint8_t>(sound.lfsr);
    case 0x93: return static_cast<uint8_t>((sound.lfsr >> 8) & 0x7F);
    case 0xA8: return static_cast<uint8_t>(hblankCounter);
    case 0xA9: return static_cast<uint8_t>(hblankCounter >> 8);
    case 0xAA: return static_cast<uint8_t>(vblankCounter);
    case 0xAB: return static_cast<uint8_t>(vblankCounter >> 8);
    case 0xB0: return static_cast<uint8_t>((io[0xB0] & 0xF8) | (irqStatus ? highestBit(irqStatus) : 0));
    case 0xB1: return 0x00;  // what the serial port received: nothing (a write is what it sends)
    case 0xB3: return static_cast<uint8_t>((io[0xB3] & 0xC0) | ((io[0xB3] & 0x80) ? 0x04 : 0));  // enabled: the send buffer is empty
    case 0xB4: return irqStatus;
    case 0xB5: {
        const uint8_t select = io[0xB5];
        uint8_t v = select & 0x70;
        if (select & 0x10) v |= keys & 0x0F;
        if (select & 0x20) v |= (keys >> 4) & 0x0F;
        if (select & 0x40) v |= (keys >> 8) & 0x0F;
        return v;
    }
    case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: return internalEEPROM.read(p - 0xBA);
    case 0xC0: return static_cast<uint8_t>(bankLinear);
    case 0xC1: return static_cast<uint8_t>(bankRAM);
    case 0xC2: return static_cast<uint8_t>(bank0);
    case 0xC3: return static_cast<uint8_t>(bank1);
    case 0xC4: case 0xC5: case 0xC6: case 0xC7: case 0xC8: case 0xC9:
        return cartridgeEEPROMPorts().read(p - 0xC4);
    case 0xCA: return hasClock ? clock.status : 0x80;
    case 0xCB: return hasClock ? clock.readData() : 0xFF;
    case 0xCF: return hasClock ? static_cast<uint8_t>(bankLinear & 0x3F) : io[p];
    case 0xD0: return hasClock ? static_cast<uint8_t>(bankRAM) : 0xFF;
    case 0xD1: return hasClock ? static_cast<uint8_t>((bankRAM >> 8) & 3) : 0xFF;
    case 0xD2: return hasClock ? static_cast<uint8_t>(bank0) : 0xFF;
    case 0xD3: return hasClock ? static_cast<uint8_t>((bank0 >> 8) & 3) : 0xFF;
    case 0xD4: return hasClock ? static_cast<uint8_t>(bank1) : 0xFF;
    case 0xD5: return hasClock ? static_cast<uint8_t>((bank1 >> 8) & 3) : 0xFF;
    default:
        if (p >= 0xD6) return 0xFF;
        break;
    }
    if (!isColor) return static_cast<uint8_t>((io[p] & readBack.mono[static_cast<size_t>(p)]) | readBack.monoFixed[static_cast<size_t>(p)]);
    return io[p] & ((io[0x60] & 0x80) ? readBack.colour : readBack.colourInMono)[static_cast<size_t>(p)];
}

// Code already fetched past the OUT keeps coming from the old mapping.
void WSMachine::bankWrite(int& bank, int value) {
    if (bank == value) return;
    cpu.holdPrefetchedCode();
    bank = value;
}

void WSMachine::portOut8(uint16_t port, uint8_t v) {
    const int p = port & 0xFF;
    if (p >= 0x40 && p <= 0x6A && !isColor) return;
    switch (p) {
    case 0x02: return;
    case 0x48:
        io[p] = v;
        if (v & 0x80) generalDMA();
        return;
    case 0x4A: case 0x4B: case 0x4C:
        io[p] = v;
        soundDMASource = io[0x4A] | io[0x4B] << 8 | (io[0x4C] & 0x0F) << 16;
        return;
    case 0x4E: case 0x4F: case 0x50:
        io[p] = v;
        soundDMALength = io[0x4E] | io[0x4F] << 8 | (io[0x50] & 0x0F) << 16;
        return;
    case 0x52:
        io[p] = v;
        startSoundDMA(v);
        return;
    // The sweep runs up to the write, which lands a cycle into the OUT (the console's
    // sweep test counts 16 steps of a cycle from an OUT of the frequency over a DAA to
    // the IN that reads it back).
    case 0x84: case 0x85: case 0x8C: case 0x90: case 0x95:
        sound.sweepTo(cycleInLine() + 1 + cpu.codeWaitSoFar());
        io[p] = v;
        return;
    case 0x8D:
        sound.sweepTo(cycleInLine() + 1 + cpu.codeWaitSoFar());
        io[p] = v;
        sound.sweepCycles = 0;
        return;
    case 0x8E:
        io[p] = v;
        if (v & 0x08) sound.lfsr = 0;
        return;
    case 0xA0: io[p] = static_cast<uint8_t>((io[p] & 0x87) | (v & 0x08) | (v & 1)); return;  // bit 0 stays set; bit 3 follows
    case 0xA4: case 0xA5:
        io[p] = v;
        hblankCounter = static_cast<uint16_t>(io[0xA4] | io[0xA5] << 8);
        return;
    case 0xA6: case 0xA7:
        io[p] = v;
        vblankCounter = static_cast<uint16_t>(io[0xA6] | io[0xA7] << 8);
        return;
    case 0xB2: case 0xB3:
        io[p] = v;
        sendReady();
        return;
    case 0xB6:
        irqStatus &= static_cast<uint8_t>(~v);
        sendReady();
        return;
    case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: internalEEPROM.write(p - 0xBA, v); return;
    case 0xC0: bankWrite(bankLinear, v); return;
    case 0xC1: bankWrite(bankRAM, v); return;
    case 0xC2: bankWrite(bank0, v); return;
    case 0xC3: bankWrite(bank1, v); return;
    case 0xC4: case 0xC5: case 0xC6: case 0xC7: case 0xC8: case 0xC9: cartridgeEEPROMPorts().write(p - 0xC4, v); return;
    case 0xCA:
        if (hasClock) clock.writeCommand(v);
        else io[p] = v;
        return;
    case 0xCB:
        if (hasClock) clock.writeData(v);
        else io[p] = v;
        return;
    default: break;
    }
    if (hasClock && p >= 0xCF && p <= 0xD5) {
        switch (p) {
        case 0xCF: bankWrite(bankLinear, v & 0x3F); break;
        case 0xD0: bankWrite(bankRAM, (bankRAM & 0x300) | v); break;
        case 0xD1: bankWrite(bankRAM, (bankRAM & 0xFF) | (v & 3) << 8); break;
        case 0xD2: bankWrite(bank0, (bank0 & 0x300) | v); break;
        case 0xD3: bankWrite(bank0, (bank0 & 0xFF) | (v & 3) << 8); break;
        case 0xD4: bankWrite(bank1, (bank1 & 0x300) | v); break;
        default: bankWrite(bank1, (bank1 & 0xFF) | (v & 3) << 8); break;
        }
        return;
    }
    io[p] = v;
}

void WSMachine::generalDMA() {
    uint32_t source = (io[0x42] << 16 | io[0x41] << 8 | io[0x40]) & 0xFFFFE;
    uint32_t destination = (io[0x45] << 8 | io[0x44]) & 0xFFFE;
    const uint32_t length = (io[0x47] << 8 | io[0x46]) & 0xFFFE;
    if (length != 0) {
        cycleBudget -= dmaStartCycles;
        const int step = (io[0x48] & 0x40) ? -2 : 2;
        for (uint32_t i = 0; i < length / 2; ++i) {
            const uint32_t d = destination & 0xFFFE;
            ram[d] = read8(source & 0xFFFFE);
            ram[d + 1] = read8((source & 0xFFFFE) | 1);
            source = static_cast<uint32_t>(source + step) & 0xFFFFF;
            destination = static_cast<uint32_t>(destination + step) & 0xFFFF;
            cycleBudget -= dmaWordCycles;
        }
    }
    io[0x40] = static_cast<uint8_t>(source);
    io[0x41] = static_cast<uint8_t>(source >> 8);
    io[0x42] = static_cast<uint8_t>((source >> 16) & 0x0F);
    io[0x44] = static_cast<uint8_t>(destination);
    io[0x45] = static_cast<uint8_t>(destination >> 8);
    io[0x46] = io[0x47] = 0;
    io[0x48] &= 0x7F;
}

void WSMachine::startSoundDMA(uint8_t v) {
    soundDMACycles = 0;
    if ((v & 0x80) && soundDMALength == 0) io[0x52] &= 0x7F;
}

void WSMachine::runSoundDMA(int cycles) {
    // 4, 6, 12 and 24 kHz of the 3.072 MHz clock.
    static constexpr int periods[4] = {768, 512, 256, 128};
    const int period = periods[io[0x52] & 3];
    soundDMACycles += cycles;
    while (soundDMACycles >= period) {
        soundDMACycles -= period;
        const uint8_t c = io[0x52];
        const uint8_t sample = (c & 0x04) ? 0 : read8(static_cast<uint32_t>(soundDMASource) & 0xFFFFF);
        if (!(c & 0x10)) io[0x89] = sample;
        if (c & 0x04) continue;
        soundDMASource = (c & 0x40) ? soundDMASource - 1 : soundDMASource + 1;
        soundDMASource &= 0xFFFFF;
        if (--soundDMALength <= 0) {
            if (io[0x52] & 0x08) {
                soundDMASource = io[0x4A] | io[0x4B] << 8 | (io[0x4C] & 0x0F) << 16;
                soundDMALength = io[0x4E] | io[0x4F] << 8 | (io[0x50] & 0x0F) << 16;
            } else {
                io[0x52] &= 0x7F;
                soundDMALength = 0;
                return;
            }
        }
    }
}

// ---- states ----

void WSMachine::save(StateWriter& w) const {
    w.array(std::span<const uint8_t>(ram));
    w.array(std::span<const uint8_t>(io));
    w.array(sram);
    w.array(std::span<const uint16_t>(cpu.r));
    w.array(std::span<const uint16_t>(cpu.s));
    w.u16(cpu.ip);
    w.u16(cpu.flags);
    w.boolean(cpu.halted);
    w.integer(line);
    w.u8(irqStatus);
    w.u16(hblankCounter);
    w.u16(vblankCounter);
    w.integer(cycleBudget);
    w.u16(keys);
    w.integer(bankLinear);
    w.integer(bankRAM);
    w.integer(bank0);
    w.integer(bank1);
    w.integer(soundDMASource);
    w.integer(soundDMALength);
    w.integer(soundDMACycles);
    internalEEPROM.save(w);
    cartridgeEEPROMPorts().save(w);
    w.array(std::span<const uint8_t>(display.sprites));
    w.integer(display.spriteCount);
    w.array(std::span<const uint32_t>(display.picture));
    sound.save(w);
    clock.save(w);
    w.array(std::span<const uint32_t>(display.firstLine));
    // What the processor carries from one instruction to the next, so that a loaded state
    // runs on cycle for cycle as the run it was saved from.
    w.array(std::span<const uint16_t>(cpu.priorRegs));
    w.u8(cpu.priorOp);
    w.u16(cpu.lateCodeFrom);
    w.integer(cpu.lateCodeWait);
    w.boolean(cpu.lateCodeFresh);
    w.boolean(cpu.interruptShadow);
    w.boolean(cpu.repeating);
    w.boolean(cpu.multiplyCarry);
    w.array(std::span<const uint8_t>(cpu.queue));
    w.integer(cpu.queueStart);
    w.integer(cpu.queuedCount);
    w.u16(cpu.queuedCS);
    w.u16(cpu.queuedIP);
}

void WSMachine::load(StateReader& r) {
    // The memories read where they lie in the state: a copy of each was a fresh
    // allocation per load (SRAM up to half a megabyte) under the sanitizers.
    auto block = [&r] {
        const uint32_t n = r.u32();
        const uint8_t* p = r.view(n);
        return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
    };
    const auto newRAM = block();
    const auto newIO = block();
    const auto newSRAM = block();
    auto regs = r.array<uint16_t>();
    auto segs = r.array<uint16_t>();
    if (r.failed() || newRAM.size() != ram.size() || newIO.size() != io.size() || newSRAM.size() != sram.size() ||
        regs.size() != 8 || segs.size() != 4) {
        r.fail();
        return;
    }
    std::copy(newRAM.begin(), newRAM.end(), ram.begin());
    std::copy(newIO.begin(), newIO.end(), io.begin());
    std::copy(newSRAM.begin(), newSRAM.end(), sram.begin());
    std::copy(regs.begin(), regs.end(), cpu.r.begin());
    std::copy(segs.begin(), segs.end(), cpu.s.begin());
    cpu.ip = r.u16();
    cpu.flags = r.u16();
    cpu.halted = r.boolean();
    const int64_t newLine = r.integer();
    irqStatus = r.u8();
    hblankCounter = r.u16();
    vblankCounter = r.u16();
    const int64_t budget = r.integer();
    keys = r.u16();
    const int64_t banks[4] = {r.integer(), r.integer(), r.integer(), r.integer()};
    const int64_t dmaSource = r.integer(), dmaLength = r.integer(), dmaCycles = r.integer();
    // What the processor carries between instructions starts afresh, as after a reset,
    // unless the state holds it (at its end).
    cpu.dropPrefetchedCode();
    cpu.interruptShadow = cpu.repeating = cpu.multiplyCarry = false;
    // What a running machine can hold: a line of the frame, a budget within a line (a long
    // general DMA may leave it well below zero), 10-bit banks, 20-bit sound DMA values.
    if (newLine < 0 || newLine >= linesPerFrame || budget > cyclesPerLine || budget < -(1 << 20) || dmaSource < 0 ||
        dmaSource > 0xFFFFF || dmaLength < 0 || dmaLength > 0xFFFFF || dmaCycles < 0 || dmaCycles >= 768)
        r.fail();
    for (int64_t b : banks)
        if (b < 0 || b > 0x3FF) r.fail();
    if (r.failed()) return;
    line = static_cast<int>(newLine);
    cycleBudget = budget;
    bankLinear = static_cast<int>(banks[0]);
    bankRAM = static_cast<int>(banks[1]);
    bank0 = static_cast<int>(banks[2]);
    bank1 = static_cast<int>(banks[3]);
    soundDMASource = dmaSource;
    soundDMALength = dmaLength;
    soundDMACycles = dmaCycles;
    internalEEPROM.load(r);
    cartridgeEEPROMPorts().load(r);
    auto sprites = r.array<uint8_t>();
    if (sprites.size() == display.sprites.size()) std::copy(sprites.begin(), sprites.end(), display.sprites.begin());
    const int64_t count = r.integer();
    if (count < 0 || count > 128) {
        r.fail();
        return;
    }
    display.spriteCount = static_cast<int>(count);
    // The picture read straight into place (through a temporary it was a fresh mapping
    // per load under the sanitizers); a count of another size is read past, as any array.
    const uint32_t words = r.u32();
    if (r.ok() && words > static_cast<uint64_t>(r.remaining()) / 4) r.fail();
    if (r.failed()) {
    } else if (words == display.picture.size()) {
        if constexpr (std::endian::native == std::endian::little) {
            r.raw(display.picture.data(), static_cast<int64_t>(words) * 4);
        } else {
            for (auto& p : display.picture) p = r.u32();
        }
    } else {
        std::vector<uint8_t> ignored(static_cast<size_t>(words) * 4);
        r.raw(ignored.data(), static_cast<int64_t>(ignored.size()));
    }
    sound.load(r);
    if (r.failed()) return;
    clock.load(r);
    if (r.ok() && r.remaining() == 0) {
        // A state saved before line 0 was kept aside ends here: the picture's own line 0
        // stands in for it, so the user's older states still load.
        std::copy_n(display.picture.begin(), display.firstLine.size(), display.firstLine.begin());
        return;
    }
    const auto firstLine = r.array<uint32_t>();
    if (firstLine.size() != display.firstLine.size()) {
        r.fail();
        return;
    }
    std::copy(firstLine.begin(), firstLine.end(), display.firstLine.begin());
    if (r.remaining() == 0) return;  // saved before the processor's carried state was kept
    loadCarriedState(r);
}

void WSMachine::loadCarriedState(StateReader& r) {
    const auto prior = r.array<uint16_t>();
    const uint8_t op = r.u8();
    const uint16_t lateFrom = r.u16();
    const int64_t lateWait = r.integer();
    const uint8_t flagBytes[4] = {r.u8(), r.u8(), r.u8(), r.u8()};
    const auto held = r.array<uint8_t>();
    const int64_t start = r.integer(), count = r.integer();
    const uint16_t heldCS = r.u16(), heldIP = r.u16();
    // A late word is due within its fetch; held code is at most the 16 bytes captured,
    // what is left of them running to the end of the queue.
    if (r.failed() || prior.size() != cpu.priorRegs.size() || held.size() != cpu.queue.size() || lateWait < 0 ||
        lateWait > CPU::lateCodeCycles || start < 0 || count < 0 ||
        count > static_cast<int64_t>(cpu.queue.size()) - start) {
        r.fail();
        return;
    }
    for (uint8_t b : flagBytes)
        if (b > 1) {
            r.fail();
            return;
        }
    std::copy(prior.begin(), prior.end(), cpu.priorRegs.begin());
    cpu.priorOp = op;
    cpu.lateCodeFrom = lateFrom;
    cpu.lateCodeWait = static_cast<int>(lateWait);
    cpu.lateCodeFresh = flagBytes[0] != 0;
    cpu.interruptShadow = flagBytes[1] != 0;
    cpu.repeating = flagBytes[2] != 0;
    cpu.multiplyCarry = flagBytes[3] != 0;
    std::copy(held.begin(), held.end(), cpu.queue.begin());
    cpu.queueStart = static_cast<int>(start);
    cpu.queuedCount = static_cast<int>(count);
    cpu.queuedCS = heldCS;
    cpu.queuedIP = heldIP;
}

// ---- diagnostics ----

void WSMachine::trace() {
    const auto& range = trapRange();
    auto& rec = traceRing[static_cast<size_t>(traceNext)];
    rec = {cpu.s[CPU::CS], cpu.ip, cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[4], cpu.r[5], cpu.r[6], cpu.r[7],
           cpu.s[CPU::DS], cpu.s[CPU::ES], cpu.s[CPU::SS], cpu.flags, static_cast<uint16_t>(line),
           static_cast<uint16_t>(frameNumber)};
    traceUsed[static_cast<size_t>(traceNext)] = true;
    traceNext = (traceNext + 1) % 400;
    const uint32_t at = CPU::physical(cpu.s[CPU::CS], cpu.ip);
    if (!range || at < range->first || at > range->last) return;
    std::printf("trapped at %05X (frame %lld line %d)\n", at, static_cast<long long>(frameNumber), line);
    for (int i = 0; i < 400; ++i) {
        const size_t k = static_cast<size_t>((traceNext + i) % 400);
        if (!traceUsed[k]) continue;
        const auto& t = traceRing[k];
        std::printf("%04X:%04X  ", t[0], t[1]);
        for (int b = 0; b < 6; ++b)
            std::printf(b ? " %02X" : "%02X", read8(CPU::physical(t[0], static_cast<uint16_t>(t[1] + b))));
        std::printf("  AX %04X CX %04X DX %04X BX %04X SP %04X BP %04X SI %04X DI %04X  DS %04X ES %04X SS %04X  F %04X  L%d F%d\n",
                    t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15]);
    }
    std::fflush(stdout);
    // A non-zero status, so a script running the program does not take the trap for success.
    std::exit(3);
}

void WSMachine::diagnosticsAfterFrame() {
    if (const auto& every = traceEvery(); every && *every > 0 && frameNumber % *every == 0) {
        std::printf("frame %lld  %04X:%04X halted %d  IF %d  irq %02X enable %02X base %02X  disp %02X lcd %02X mode %02X  "
                    "A0 %02X timers %02X %d %d\n",
                    static_cast<long long>(frameNumber), cpu.s[CPU::CS], cpu.ip, cpu.halted ? 1 : 0,
                    cpu.interruptsEnabled() ? 1 : 0, irqStatus, io[0xB2], io[0xB0], io[0x00], io[0x14], io[0x60], io[0xA0],
                    io[0xA2], hblankCounter, vblankCounter);
    }
    if (const auto& at = dumpPortsAt(); at && *at == frameNumber) {
        for (int row = 0; row < 256; row += 16) {
            std::printf("%02X:", row);
            for (int i = 0; i < 16; ++i) std::printf(" %02X", io[static_cast<size_t>(row + i)]);
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

}  // namespace vantile::ws
