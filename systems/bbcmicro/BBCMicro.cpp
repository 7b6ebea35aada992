#include "systems/bbcmicro/BBCMicro.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/mos6502/CPU6502Opcodes.hpp"

// The opcode functions are compiled in BBCOpcodes*.cpp, a quarter each.
VANTILE_6502_OPCODES_ELSEWHERE(vantile::bbc::BBCMicro)

namespace vantile::mos6502 {
template class BasicCPU6502<bbc::BBCMicro>;
}

namespace vantile::bbc {

namespace {
// A paged ROM in its 16 KB socket: 8 KB parts appear twice, short images pad with 0xFF.
std::array<uint8_t, 0x4000> socket(const std::vector<uint8_t>& image) {
    std::array<uint8_t, 0x4000> out;
    out.fill(0xFF);
    if (image.empty()) return out;
    if (image.size() <= 0x2000) {
        std::copy(image.begin(), image.end(), out.begin());
        std::copy(out.begin(), out.begin() + 0x2000, out.begin() + 0x2000);
    } else {
        std::copy_n(image.begin(), std::min<size_t>(image.size(), 0x4000), out.begin());
    }
    return out;
}
}  // namespace

BBCMicro::BBCMicro(const std::vector<uint8_t>& mosImage, const std::vector<uint8_t>& basic,
                   const std::vector<uint8_t>& dfs, const std::vector<uint8_t>& teletextROM)
    : saa(teletextROM) {
    mos.fill(0xFF);
    std::copy_n(mosImage.begin(), std::min<size_t>(mosImage.size(), 0x4000), mos.begin());
    roms[0] = socket(dfs);
    roms[3] = socket(basic);
    psg.setAmplitude(0.25f);
    soundLog_ = std::getenv("BBC_SOUNDLOG") != nullptr;
    cpu = std::make_unique<CPU>(*this, mos6502::CPU6502Variant::nmos6502);
    wire();
    powerOn();
}

void BBCMicro::wire() {
    sysVIA.readPortA = [this](uint8_t out, uint8_t dir) {
        sdbOut = static_cast<uint8_t>(out | ~dir);
        return slowDataBus();
    };
    sysVIA.portAChanged = [this](uint8_t v) {
        sdbOut = v;
        updateSDB();
    };
    sysVIA.readPortB = [this](uint8_t out, uint8_t dir) {
        uint8_t pins = 0xFF;
        if (fire[0]) pins &= ~0x10;
        if (fire[1]) pins &= ~0x20;
        return static_cast<uint8_t>((pins & ~dir) | (out & dir));
    };
    sysVIA.portBChanged = [this](uint8_t v) {
        uint8_t bit = static_cast<uint8_t>(1u << (v & 7));
        latch = (v & 8) ? (latch | bit) : (latch & ~bit);
        updateSDB();
    };
    sysVIA.irqChanged = [this](bool) { updateIRQ(); };
    userVIA.irqChanged = [this](bool) { updateIRQ(); };
    fdc.interruptChanged = [this](bool level) { cpu->setNMILine(level); };
    adc.channel = [this](int c) { return joystick[static_cast<size_t>(c & 3)]; };
    adc.eocChanged = [this](bool running) {
        syncVIAs();
        sysVIA.setCB1(!running);
        planVIADeadline();
    };
}

uint8_t BBCMicro::slowDataBus() {
    if (latch & 8) return sdbOut;
    int column = sdbOut & 15;
    keyColumn = column;
    sysVIA.setCA2(keyColumns[static_cast<size_t>(column)] >= 2);
    int row = (sdbOut >> 4) & 7;
    bool pressed = (keyColumns[static_cast<size_t>(column)] >> row) & 1;
    // Row 0 of columns 2-9 holds the start-up links, read open.
    if (pressed && (row != 0 || column < 2)) return static_cast<uint8_t>(sdbOut | 0x80);
    return static_cast<uint8_t>(sdbOut & 0x7F);
}

void BBCMicro::updateSDB() {
    if (!(latch & 1)) {
        psg.write(sdbOut, static_cast<int64_t>(cycles - frameStart));
        if (soundLog_) std::printf("SND %10llu %02X\n", static_cast<unsigned long long>(cycles), sdbOut);
    }
    if (!(latch & 8)) {
        keyColumn = sdbOut & 15;
        sysVIA.setCA2(keyColumns[static_cast<size_t>(keyColumn)] >= 2);
    }
}

void BBCMicro::powerOn() {
    ram.fill(0);
    roms[1].fill(0);
    roms[2].fill(0);
    romsel = 0;
    latch = 0;
    sdbOut = 0xFF;
    keyColumn = 0;
    sysVIA.powerOn();
    userVIA.powerOn();
    crtc.reset();
    ula.reset();
    fdc.reset();
    adc.powerOn();
    psg.reset();
    sysVIA.setCA1(false);
    sysVIA.setCB1(true);
    sysVIA.setCB2(true);
    vsyncWas = false;
    videoCycle = cycles;
    planVideoDeadline();
    viaCycle_ = cycles;
    planVIADeadline();
    peripheralCycle_ = cycles;
    planPeripheralDeadline();
    loop_.length = 0;
    cpu->a = cpu->x = cpu->y = cpu->s = 0;
    cpu->p = 0x24;
    cpu->pc = 0;
    cpu->reset();
}

uint8_t BBCMicro::peek(uint16_t address) {
    if (address < 0x8000) return ram[address];
    if (address < 0xC000) return roms[static_cast<size_t>(romsel)][address - 0x8000];
    if (address < 0xFC00 || address >= 0xFF00) return mos[address - 0xC000];
    if (address < 0xFE00) return 0xFF;
    return sheila(address);
}

uint8_t BBCMicro::sheila(uint16_t address) {
    // Only the 6845 could show video state; the system VIA's vertical sync input is
    // already exact, as it is driven at its deadline.
    const int block = (address >> 5) & 7;
    switch (block) {
    case 0:
        catchUpVideo();
        if ((address & 0x18) == 0) {
            if (!(address & 1)) return 0xFE;
            return crtc.selected >= 12 && crtc.selected <= 17 ? crtc.registers[static_cast<size_t>(crtc.selected)]
                                                              : 0;
        }
        if ((address & 0x18) == 0x08) return (address & 1) ? 0 : 2;
        return 0xFE;
    case 2:
    case 3: {
        syncVIAs();
        const int reg = address & 15;
        const uint8_t v = (address & 0x20 ? userVIA : sysVIA).read(reg);
        // Reading a port, timer low byte or the shift register may clear a flag, pulse CA2
        // or start a shift; the other registers read without a change, the plan holds.
        if (reg <= 1 || reg == 4 || reg == 8 || reg == 10 || reg == 15) planVIADeadline();
        return v;
    }
    case 4:
    case 6: {
        syncPeripherals();
        const uint8_t v = block == 4 ? fdc.read(address & 7) : adc.read(address & 3);
        planPeripheralDeadline();
        return v;
    }
    default: return 0xFE;
    }
}

void BBCMicro::poke(uint16_t address, uint8_t value) {
    if (address < 0x8000) {
        ram[address] = value;
        return;
    }
    if (address < 0xC000) {
        if (romsel == 1 || romsel == 2) roms[static_cast<size_t>(romsel)][address - 0x8000] = value;
        return;
    }
    if ((address >> 8) != 0xFE) return;
    // The 6845, the ULA and the system VIA (its port B drives the addressable latch
    // with the screen size) change video state; the owed characters run first.
    const int block = (address >> 5) & 7;
    const bool video = block <= 2;
    if (video) catchUpVideo();
    switch (block) {
    case 0:
        if ((address & 0x18) == 0) {
            if (address & 1) crtc.write(value);
            else crtc.select(value);
        }
        break;
    case 1:
        if (address & 0x10) romsel = value & 3;
        else ula.write(address & 15, value);
        break;
    case 2:
    case 3:
        syncVIAs();
        (block == 3 ? userVIA : sysVIA).write(address & 15, value);
        planVIADeadline();
        break;
    case 4:
    case 6:
        syncPeripherals();
        if (block == 4) fdc.write(address & 7, value);
        else adc.write(address & 3, value);
        planPeripheralDeadline();
        break;
    default: break;
    }
    // The write may have moved the line end, the clock rate or the screen's place.
    if (video) planVideoDeadline();
}

void BBCMicro::runOwedVideo() {
    ula.pictureMayChange();
    const bool fast = (ula.control & 0x10) != 0;
    const uint64_t first = fast ? videoCycle : (videoCycle | 1);  // slow clock: odd cycles only
    int64_t owed = 0;
    if (first < cycles) owed = static_cast<int64_t>(fast ? cycles - first : (cycles - first + 1) / 2);
    while (owed > 0) {
        owed -= plainRun(owed);
        if (owed > 0) {
            videoCharacter();
            --owed;
        }
    }
    videoCycle = cycles;
    planVideoDeadline();
}

// Up to `owed` characters in one loop while the 6845 only counts: no line end, sync,
// display-enable change or cursor, the skew histories settled. The ULA gets the same
// arguments the character-by-character path would give it. Returns how many it ran.
int64_t BBCMicro::plainRun(int64_t owed) {
    auto& c = crtc;
    const int hcc = c.hcc;
    const int r0 = c.registers[0], r1 = c.registers[1], r2 = c.registers[2];
    if (c.hsync) return hsyncRun(owed);
    if (hcc >= r0 || c.vsyncAt >= 0 || c.cursorHistory != 0) return 0;
    const bool de = c.hDisplay && c.vDisplay;
    // A history still moving is fine without skew (the ULA sees each character's own
    // enable) or with the enable off; a skewed one must have settled.
    const bool settled = c.deHistory == (de ? 7 : 0);
    if (!settled && c.deMask > 1) return 0;
    int64_t m = std::min<int64_t>(owed, r0 - hcc);
    if (r1 > hcc) m = std::min<int64_t>(m, r1 - hcc - 1);
    if (r2 > hcc && c.hsyncWidth() != 0) m = std::min<int64_t>(m, r2 - hcc - 1);
    const int ra = c.vlc & 31;
    if (de && c.cursorOn) {
        const int line = c.interlaceVideo() ? (c.vlc & ~1) : c.vlc;
        if ((c.registers[10] & 31) <= line && line <= (c.registers[11] & 31)) {
            const int toCursor = (c.cursorAddress() - c.ma) & 0x3FFF;
            if (toCursor >= 1) m = std::min<int64_t>(m, toCursor - 1);
        }
    }
    if (m <= 0) return 0;
    const bool ulaDe = c.deMask == 1 ? de : c.displayEnable();
    const bool vsync = c.vsync, interlaced = c.interlaceVideo();
    const int field = c.field;
    // Within a block of 256 addresses the screen byte steps by 8 (by 1 in teletext
    // addressing), so each block is one strided copy.
    uint8_t bytes[256];
    int ma = c.ma;
    for (int i = 0; i < m;) {
        const int next = (ma + 1) & 0x3FFF;
        const int span = static_cast<int>(std::min<int64_t>(m - i, 256 - (next & 0xFF)));
        const uint8_t* from = ram.data() + screenAddress(next, ra);
        if (next & 0x2000) std::copy_n(from, span, bytes + i);
        else
            for (int j = 0; j < span; ++j) bytes[i + j] = from[8 * j];
        i += span;
        ma = (next + span - 1) & 0x3FFF;
    }
    ula.plainRun(bytes, static_cast<int>(m), ulaDe, ra, vsync, interlaced, field);
    c.ma = ma;
    c.hcc = hcc + static_cast<int>(m);
    if (!settled) c.deHistory = m >= 3 ? (de ? 7 : 0) : ((c.deHistory << m) | (de ? (1 << m) - 1 : 0)) & 7;
    return m;
}

// The deadlines met on this cycle, in the order the chips ran on it one by one.
void BBCMicro::events() {
    ++eventCount_;
    if (cycles == viaDeadline_) runOwedVIAs();
    if (cycles == videoDeadline) runOwedVideo();
    if (cycles == peripheralDeadline_) runOwedPeripherals();
    planNextEvent();
}

int64_t BBCMicro::quietPeripheralCycles() const {
    constexpr int64_t never = int64_t(1) << 40;
    const int64_t disc = fdc.op == I8271::Op::none ? never : std::max<int64_t>(fdc.countdown - 1, 0);
    const int64_t converter = adc.countdown < 1 ? never : adc.countdown - 1;
    return std::min(disc, converter);
}

void BBCMicro::runOwedPeripherals() {
    int64_t owed = static_cast<int64_t>(cycles - peripheralCycle_);
    peripheralCycle_ = cycles;
    while (owed > 0) {
        if (const int64_t quiet = std::min(quietPeripheralCycles(), owed); quiet > 0) {
            fdc.time += quiet;
            if (fdc.op != I8271::Op::none) fdc.countdown -= quiet;
            if (adc.countdown >= 1) adc.countdown -= quiet;
            owed -= quiet;
            if (owed == 0) break;
        }
        fdc.cycle();
        adc.cycle();
        --owed;
    }
    planPeripheralDeadline();
}

void BBCMicro::planPeripheralDeadline() {
    peripheralDeadline_ = cycles + 1 + static_cast<uint64_t>(quietPeripheralCycles());
    planNextEvent();
}

void BBCMicro::runOwedVIAs() {
    // The ticks are those of the cycles after viaCycle up to now that end on an even count.
    int64_t owed = static_cast<int64_t>(cycles / 2 - viaCycle_ / 2);
    viaCycle_ = cycles;
    // Mostly the deadline is still ahead: every owed tick is quiet (nothing has moved
    // the plan, or it would have been made again) and the plan holds.
    if (cycles < viaDeadline_) {
        if (owed > 0) {
            sysVIA.skipQuietTicks(static_cast<int>(owed));
            userVIA.skipQuietTicks(static_cast<int>(owed));
            if (latch & 8) keyColumn = static_cast<int>((keyColumn + owed) & 15);
        }
        return;
    }
    while (owed > 0) {
        if (const int64_t quiet = std::min<int64_t>(quietVIATicks(), owed); quiet > 0) {
            sysVIA.skipQuietTicks(static_cast<int>(quiet));
            userVIA.skipQuietTicks(static_cast<int>(quiet));
            if (latch & 8) keyColumn = static_cast<int>((keyColumn + quiet) & 15);
            owed -= quiet;
            if (owed == 0) break;
        }
        slowTick();
        --owed;
    }
    planVIADeadline();
}

void BBCMicro::planVIADeadline() {
    // The first tick to come ends on the next even count; the quiet ones follow it.
    viaDeadline_ = (cycles | 1) + 1 + 2 * static_cast<uint64_t>(quietVIATicks());
    planNextEvent();
}

// Up to `owed` characters inside the horizontal sync, the ULA already in it: the 6845
// counts, the enable and cursor stay off, and the sync does not end within the run.
int64_t BBCMicro::hsyncRun(int64_t owed) {
    auto& c = crtc;
    const int hcc = c.hcc, r0 = c.registers[0], r1 = c.registers[1];
    if (!ula.hsyncWas || hcc >= r0 || c.vsyncAt >= 0 || c.cursorHistory != 0 || c.deHistory != 0 ||
        (c.hDisplay && c.vDisplay))
        return 0;
    int64_t m = std::min<int64_t>(owed, r0 - hcc);
    if (r1 > hcc) m = std::min<int64_t>(m, r1 - hcc - 1);
    m = std::min<int64_t>(m, (c.hsyncWidth() - c.hsyncCount - 1) & 15);
    if (m <= 0) return 0;
    const int ra = c.vlc & 31;
    const bool vsync = c.vsync, interlaced = c.interlaceVideo();
    const int field = c.field;
    for (int64_t i = 0; i < m; ++i) {
        ++c.hcc;
        c.ma = (c.ma + 1) & 0x3FFF;
        c.hsyncCount = (c.hsyncCount + 1) & 15;
        ula.character(ram[static_cast<size_t>(screenAddress(c.ma, ra))], false, false, ra, true, vsync, interlaced,
                      field);
    }
    return m;
}

void BBCMicro::planVideoDeadline() {
    // Characters until the one that ends the line, or meets a delayed vertical sync.
    int k = ((crtc.registers[0] - crtc.hcc) & 255) + 1;
    if (crtc.vsyncAt >= 0) {
        int toSync = (crtc.vsyncAt - crtc.hcc) & 255;
        if (toSync != 0 && toSync < k) k = toSync;
    }
    if (ula.control & 0x10) videoDeadline = videoCycle + static_cast<uint64_t>(k);
    else videoDeadline = (videoCycle | 1) + 2 * static_cast<uint64_t>(k - 1) + 1;
    // Until then the row line stays and the address counts up by one a character; the
    // screen address rises within each block of 256, so a block's ends bound it.
    const int ra = crtc.vlc & 31;
    const int first = crtc.ma + 1, last = crtc.ma + k;
    videoLow = 0x7FFF;
    videoHigh = 0;
    auto take = [&](int from, int to) {
        videoLow = std::min(videoLow, screenAddress(from & 0x3FFF, ra));
        videoHigh = std::max(videoHigh, screenAddress(to & 0x3FFF, ra));
    };
    for (int from = first; from <= last;) {
        int to = std::min(last, from | 0xFF);
        take(from, to);
        from = to + 1;
    }
    planNextEvent();
}

void BBCMicro::runFrame(int64_t mostCycles) {
    // Catch up with anything changed from outside since the last frame (keys, the
    // disc controller too).
    runOwedVideo();
    syncVIAs();
    planVIADeadline();
    syncPeripherals();
    planPeripheralDeadline();
    frameDone = false;
    // Anything changed from outside may have met a pass half run.
    loop_.length = 0;
    int64_t elapsed = 0;
    for (;;) {
        const uint16_t from = cpu->pc;
        cpu->step();
        ++steps_;
        elapsed = static_cast<int64_t>(cycles - frameStart);
        if (frameDone && elapsed >= minFrameCycles) break;
        frameDone = false;
        if (elapsed >= mostCycles) break;
        if (cpu->pc <= from && skipWaitingLoops) backwardJump(from);
    }
    catchUpVideo();
    syncVIAs();
    syncPeripherals();
    psg.endFrame(std::max<int64_t>(elapsed, 1));
    frameStart = cycles;
}

namespace {
// Instruction length of an opcode a waiting loop may hold (reads into registers, flag
// and register operations); 0 for any other.
int waitingOpcodeLength(uint8_t op) {
    switch (op) {
    case 0x18: case 0x38: case 0xB8: case 0xD8: case 0xF8: case 0xEA: case 0xAA: case 0xA8: case 0x8A:
    case 0x98: case 0xBA: case 0x9A: case 0xE8: case 0xC8: case 0xCA: case 0x88: case 0x0A: case 0x4A:
    case 0x2A: case 0x6A:
        return 1;
    case 0xA9: case 0xA2: case 0xA0: case 0x29: case 0x09: case 0x49: case 0x69: case 0xE9: case 0xC9:
    case 0xE0: case 0xC0:                                                                   // immediate
    case 0xA5: case 0xA6: case 0xA4: case 0x25: case 0x05: case 0x45: case 0x65: case 0xE5: case 0xC5:
    case 0xE4: case 0xC4: case 0x24:                                                        // zero page
        return 2;
    case 0xAD: case 0xAE: case 0xAC: case 0x2D: case 0x0D: case 0x4D: case 0x6D: case 0xED: case 0xCD:
    case 0xEC: case 0xCC: case 0x2C:                                                        // absolute
        return 3;
    default: return 0;
    }
}
}  // namespace

// Instructions in a pass of a waiting loop from target to the branch or JMP at branch,
// noting the VIA registers it reads; 0 when it is no such loop.
int BBCMicro::waitingLoopLength(uint16_t target, uint16_t branch) {
    // Code, and the branch's extra reads, in RAM or ROM.
    if (branch < target || branch > 0xFFFD || (target < 0xFF00 && branch > 0xFBFD)) return 0;
    auto& w = loop_;
    w.inputs = 0;
    int length = 0;
    uint16_t at = target;
    while (at < branch) {
        const uint8_t op = peek(at);
        const int size = waitingOpcodeLength(op);
        if (size == 0 || ++length > 32) return 0;
        if (size == 3) {
            const uint16_t address = static_cast<uint16_t>(peek(static_cast<uint16_t>(at + 1)) |
                                                           peek(static_cast<uint16_t>(at + 2)) << 8);
            if ((address >> 8) == 0xFE) {
                // Only VIA registers that read without effect and change only on an event.
                const int block = (address >> 5) & 7, reg = address & 15;
                const bool still = reg == 2 || reg == 3 || reg == 6 || reg == 7 || reg >= 11;
                if ((block != 2 && block != 3) || !still || reg == 15 || w.inputs == 4) return 0;
                w.input[static_cast<size_t>(w.inputs++)] = address;
            }
        }
        at = static_cast<uint16_t>(at + size);
    }
    if (at != branch) return 0;
    const uint8_t op = peek(branch);
    if ((op & 0x1F) == 0x10) {
        if (static_cast<uint16_t>(branch + 2 + static_cast<int8_t>(peek(static_cast<uint16_t>(branch + 1)))) != target)
            return 0;
    } else if (op != 0x4C || (peek(static_cast<uint16_t>(branch + 1)) | peek(static_cast<uint16_t>(branch + 2)) << 8) !=
                                 target) {
        return 0;
    }
    return length + 1;
}

// After a step that went back: a pass of a waiting loop that would repeat is counted off
// up to the pass that holds the next event or the frame's last cycle.
void BBCMicro::backwardJump(uint16_t from) {
    auto& w = loop_;
    const uint16_t target = cpu->pc;
    auto remember = [&] {
        w.a = cpu->a, w.x = cpu->x, w.y = cpu->y, w.s = cpu->s, w.p = cpu->p;
        w.steps = steps_, w.cycles = cycles, w.cpuCycles = cpu->cycles(), w.events = eventCount_;
    };
    const bool pass = w.length != 0 && target == w.target && from == w.branch &&
                      steps_ - w.steps == static_cast<uint64_t>(w.length);
    if (!pass) {
        w.target = target, w.branch = from;
        w.length = waitingLoopLength(target, from);
        w.verified = false;
        remember();
        return;
    }
    if (cpu->a != w.a || cpu->x != w.x || cpu->y != w.y || cpu->s != w.s || cpu->p != w.p) {
        w.verified = false;
        remember();
        return;
    }
    if (!w.verified) {
        // A pass that met an event may have read what the next one will not.
        if (eventCount_ != w.events) {
            remember();
            return;
        }
        w.passCycles = cycles - w.cycles;
        w.passCPUCycles = cpu->cycles() - w.cpuCycles;
        for (size_t i = 0; i < static_cast<size_t>(w.inputs); ++i) w.inputValue[i] = sheila(w.input[i]);
        w.verified = true;
    } else {
        for (size_t i = 0; i < static_cast<size_t>(w.inputs); ++i)
            if (sheila(w.input[i]) != w.inputValue[i]) {
                w.verified = false;
                remember();
                return;
            }
    }
    // An interrupt about to be taken ends the waiting.
    if (cpu->interruptPending() || cpu->nmiEdge() || (cpu->irqLine && !(cpu->p & 0x04))) {
        remember();
        return;
    }
    const uint64_t limit = std::min(nextEvent_ - 1, frameStart + static_cast<uint64_t>(maxFrameCycles) - 1);
    if (limit > cycles && w.passCycles > 0) {
        const uint64_t passes = (limit - cycles) / w.passCycles;
        cycles += passes * w.passCycles;
        cpu->restoreInternalState(cpu->nmiEdge(), cpu->interruptPending(), cpu->isJammed(),
                                  cpu->cycles() + passes * w.passCPUCycles);
        steps_ += passes * static_cast<uint64_t>(w.length);
        passesCountedOff += passes;
    }
    remember();
}

void BBCMicro::save(StateWriter& w) const {
    w.raw(ram.data(), ram.size());
    for (size_t slot : {1, 2}) w.array(std::span<const uint8_t>(roms[slot]));
    w.integer(romsel);
    w.u8(latch);
    w.u8(sdbOut);
    w.array(std::span<const uint8_t>(keyColumns));
    w.integer(keyColumn);
    w.u64(cycles);
    w.u64(frameStart);
    w.boolean(vsyncWas);
    cpu->saveState(w);
    sysVIA.save(w);
    userVIA.save(w);
    crtc.save(w);
    ula.save(w);
    fdc.save(w);
    adc.save(w);
    psg.saveState(w);
}

void BBCMicro::load(StateReader& r) {
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    for (size_t slot : {1, 2}) {
        auto bytes = r.array<uint8_t>();
        if (bytes.size() != roms[slot].size()) r.fail();
        if (r.failed()) return;
        std::copy(bytes.begin(), bytes.end(), roms[slot].begin());
    }
    romsel = static_cast<int>(r.integer() & 3);
    latch = r.u8();
    sdbOut = r.u8();
    auto keys = r.array<uint8_t>();
    if (keys.size() != keyColumns.size()) r.fail();
    if (r.failed()) return;
    std::copy(keys.begin(), keys.end(), keyColumns.begin());
    keyColumn = static_cast<int>(r.integer() & 15);
    cycles = r.u64();
    videoCycle = videoDeadline = cycles;  // nothing owed, whatever the rest holds
    frameStart = r.u64();
    // A frame start after the clock would hold the frame loop past its bound.
    if (frameStart > cycles || cycles - frameStart > static_cast<uint64_t>(maxFrameCycles)) r.fail();
    vsyncWas = r.boolean();
    if (r.failed()) return;
    cpu->loadState(r);
    sysVIA.load(r);
    userVIA.load(r);
    crtc.load(r);
    ula.load(r);
    fdc.load(r);
    adc.load(r);
    psg.loadState(r);
    videoCycle = cycles;
    planVideoDeadline();
    viaCycle_ = cycles;
    planVIADeadline();
    peripheralCycle_ = cycles;
    planPeripheralDeadline();
}

}  // namespace vantile::bbc
