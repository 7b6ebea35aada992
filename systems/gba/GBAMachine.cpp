#include "systems/gba/GBAMachine.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantile::gba {

int GBAMachine::parseBootValue(const char* text, int fallback, int highest) {
    // A decimal number with an optional sign and nothing around it: strtol alone would
    // also take leading blanks.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return fallback;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end) return fallback;
    // A line outside the frame would keep the counter from ever reaching line 160.
    return static_cast<int>(std::clamp<long>(n, 0, highest));
}

int GBAMachine::bootLine() {
    static const int v = parseBootValue(std::getenv("GBA_BOOT_LINE"), 9, 227);
    return v;
}

int GBAMachine::irqDelayValue() {
    static const int v = parseBootValue(std::getenv("GBA_IRQ_DELAY"), 3, 16);
    return v;
}

int GBAMachine::bootCycle() {
    static const int v = parseBootValue(std::getenv("GBA_BOOT_CYCLE"), 827, 1231);
    return v;
}

static_assert(GBAPPU::lineCycles == GBAMachine::cyclesPerLine, "the picture unit keeps the machine's lines");

GBAMachine::GBAMachine(const std::vector<uint8_t>& romImage) : bus(*this, romImage), cpu(bus), cartSave(romImage) {
    build();
}

GBAMachine::GBAMachine(const std::vector<uint8_t>& romImage, GBAMachine&& storage)
    : bus(*this, romImage, std::move(storage.bus)),
      cpu(bus),
      ppu(std::move(storage.ppu.vram), std::move(storage.ppu.screen)),
      cartSave(romImage) {
    build();
}

void GBAMachine::build() {
    apu.machine = this;
    ppu.latching = true;
    setDiagnostics(diagnostics);
    installBIOS();
    powerOn();
}

void GBAMachine::powerOn() {
    bus.power();
    std::fill(io.begin(), io.end(), 0);
    interruptEnable = interruptFlags = interruptMaster = 0;
    irqLine = irqSeen = irqUnmaskedBefore = handBackOwed = false;
    irqLineFrom = irqChangedAt = irqSeenFrom = 0;
    postFlag = 1;
    keys = 0x3FF;
    keyControl = 0;
    biosJobs.clear();
    line = startLine;
    lineStart = -startCycle;
    hblankDone = frameDone = false;
    displayRequests = startCycle < hblankFlagCycle + requestDelay ? 2 : 0;
    frameCount = 0;
    timers.power();
    dma.power();
    sioCompleteAt = never;
    nextEvent = lineStart + hblankCycle;
    rtc.power();
    ppu.power();
    ppu.place(line, lineStart);
    apu.power(0);
    cpu.powerOnAsBIOS();
    ppu.setDispcnt(0x0080);
    ppu.enableLatch.fill(0x0080);
}

// ---- I/O page -------------------------------------------------------------------

uint32_t GBAMachine::readIO16Raw(uint32_t o) {
    o &= 0x3FE;
    if (ioTracing) [[unlikely]] {
        ioTracing = false;  // the value is read through this same function
        uint32_t v = readIO16Raw(o);
        ioTracing = true;
        traceIO("read", o, v);
        return v;
    }
    if (o <= 0x056) {
        switch (o) {
        case 0x000: return ppu.dispcnt();
        case 0x004: {
            uint32_t s = ppu.dispstat() & 0xFFB8;
            const auto [now, into] = displayAt(bus.cycles - 1);
            if (now >= 160 && now <= 226) s |= 1;
            if (into >= hblankFlagCycle) s |= 2;
            if (displayAt(bus.cycles - 1 - vcountMatchDelay).first == static_cast<int>(ppu.dispstat() >> 8)) s |= 4;
            return s;
        }
        case 0x006: return static_cast<uint32_t>(displayAt(bus.cycles - 1).first);
        case 0x002: return ppu.greenSwap;
        case 0x008: case 0x00A: return ppu.storedRegister(o) & 0xDFFF;  // no wrap-around bit on text-only BG0 and BG1
        case 0x00C: case 0x00E:
        case 0x048: case 0x04A: case 0x050: case 0x052: return ppu.storedRegister(o);
        default: return openBusHalf(o);  // scroll, affine, window, mosaic and BLDY registers are write-only
        }
    }
    // The sound FIFOs are write-only, and nothing answers at 0x08C-0x08F and 0x0A8-0x0AF.
    if (o >= 0x060 && o < 0x0A0 && (o < 0x08C || o >= 0x090)) return apu.readByte(o) | apu.readByte(o + 1) << 8;
    if (o >= 0x0B0 && o < 0x0E0) {
        const uint32_t k = (o - 0x0B0) % 12;
        if (k == 10) return dma[(o - 0x0B0) / 12].control;
        return k == 8 ? 0 : openBusHalf(o);  // the count reads 0, the addresses are write-only
    }
    if (o >= 0x100 && o < 0x110) return timers.read16(o);
    if (o >= 0x120 && o < 0x160 && o != 0x130 && o != 0x132) return readSerial(o);
    switch (o) {
    case 0x130: return keys;
    case 0x132: return keyControl;
    case 0x200: return interruptEnable;
    case 0x202:
        timers.seeRequests();
        applyDisplayRequests();
        return interruptFlags;
    case 0x204: return bus.waitControl;
    case 0x208: return interruptMaster;
    case 0x300: return postFlag;
    case 0x206: case 0x20A: case 0x302: return 0;  // the unused half of a register's word
    default: return openBusHalf(o);
    }
}

uint32_t GBAMachine::readIO8(uint32_t o) { return readIO16Raw(o & ~1u) >> (8 * (o & 1)) & 0xFF; }

void GBAMachine::writeIO16(uint32_t o, uint16_t v) {
    o &= 0x3FE;
    if (ioTracing) [[unlikely]]
        traceIO("write", o, v);
    if (o == 0x002) {
        ppu.runTo(bus.cycles);
        const auto [l, into] = displayAt(bus.cycles - 1);
        return ppu.writeGreenSwap(l, static_cast<int>(into), static_cast<uint8_t>(v & 1));
    }
    if (o <= 0x056) {
        if (o != 0x004) ppu.runTo(bus.cycles);  // the picture unit draws up to the write first
        return ppu.writeRegister16(o, v);
    }
    if (o >= 0x060 && o < 0x0B0) {
        apu.writeRegister8(o, static_cast<uint8_t>(v));
        apu.writeRegister8(o + 1, static_cast<uint8_t>(v >> 8));
        return;
    }
    if (o >= 0x0B0 && o < 0x0E0) return dma.write16(o, v);
    if (o >= 0x100 && o < 0x110) return timers.write16(o, v);
    switch (o) {
    case 0x128: writeSIOControl(v); return;
    case 0x130: return;
    case 0x132: keyControl = v; return;
    case 0x200:
        timers.seeRequests();
        applyDisplayRequests();
        latchSeenRequest();
        interruptEnable = v & 0x3FFF;
        irqChangedAt = bus.cycles;
        return;
    case 0x202:
        timers.update();
        applyDisplayRequests();
        latchSeenRequest();
        interruptFlags = static_cast<uint16_t>(interruptFlags & ~v);
        irqChangedAt = bus.cycles;
        return;
    case 0x204:
        bus.waitControl = v & 0x7FFF;
        bus.applyWaitControl(true);
        return;
    case 0x208:
        timers.update();
        applyDisplayRequests();
        latchSeenRequest();
        interruptMaster = v & 1;
        irqChangedAt = bus.cycles;
        return;
    case 0x300:
        // POSTFLG and HALTCNT together: the byte to HALTCNT halts (Stop, bit 7, halts too).
        if (!systemWrite()) return;
        postFlag |= static_cast<uint8_t>(v & 1);
        haltWrite();
        return;
    default:
        io[o] = static_cast<uint8_t>(v);
        io[o + 1] = static_cast<uint8_t>(v >> 8);
        return;
    }
}

void GBAMachine::writeIO8(uint32_t o, uint8_t v) {
    o &= 0x3FF;
    if (o == 0x300) {
        if (systemWrite()) postFlag |= static_cast<uint8_t>(v & 1);
        return;
    }
    if (o == 0x301) {
        if (systemWrite()) haltWrite();
        return;
    }
    if (o >= 0x060 && o < 0x0B0) return apu.writeRegister8(o, v);
    if (o == 0x202) {
        applyDisplayRequests();
        interruptFlags = static_cast<uint16_t>(interruptFlags & ~v);
        return;
    }
    if (o == 0x203) {
        interruptFlags = static_cast<uint16_t>(interruptFlags & ~(v << 8));
        return;
    }
    uint32_t even = o & ~1u;
    uint16_t old;
    if (o >= 0x0B0 && o < 0x0E0) {
        int c = static_cast<int>((even - 0x0B0) / 12), k = static_cast<int>((even - 0x0B0) % 12);
        const GBADMA::Channel& d = dma[c];
        switch (k) {
        case 0: old = static_cast<uint16_t>(d.source); break;
        case 2: old = static_cast<uint16_t>(d.source >> 16); break;
        case 4: old = static_cast<uint16_t>(d.target); break;
        case 6: old = static_cast<uint16_t>(d.target >> 16); break;
        case 8: old = static_cast<uint16_t>(d.length); break;
        default: old = d.control; break;
        }
    } else if (o >= 0x100 && o < 0x110) {
        old = timers.stored(even);
    } else if (o <= 0x057) {
        old = ppu.storedRegister(even);
    } else {
        old = static_cast<uint16_t>(readIO16Raw(even));
    }
    uint16_t merged = (o & 1) ? static_cast<uint16_t>((old & 0x00FF) | v << 8) : static_cast<uint16_t>((old & 0xFF00) | v);
    writeIO16(even, merged);
}

void GBAMachine::writeIO32(uint32_t o, uint32_t v) {
    o &= 0x3FC;
    if (o == 0x0A0 || o == 0x0A4) {
        apu.writeFIFO(o == 0x0A4 ? 1 : 0, v);
        return;
    }
    if (o >= 0x0B0 && o < 0x0E0) {
        int c = static_cast<int>((o - 0x0B0) / 12), k = static_cast<int>((o - 0x0B0) % 12);
        switch (k) {
        case 0: dma[c].source = v & 0x0FFFFFFF; return;
        case 4: dma[c].target = v & 0x0FFFFFFF; return;
        default:
            dma[c].length = v & 0xFFFF;
            dma.writeControl(c, static_cast<uint16_t>(v >> 16));
            return;
        }
    }
    writeIO16(o, static_cast<uint16_t>(v));
    if (o + 2 < 0x400) writeIO16(o + 2, static_cast<uint16_t>(v >> 16));
}

void GBAMachine::setKeys(uint16_t pressed) {
    uint16_t now = static_cast<uint16_t>(~pressed & 0x3FF);
    if (now == keys) return;
    keys = now;
    if (keyControl & 0x4000) {
        uint16_t want = keyControl & 0x3FF, sel = want & pressed;
        bool fire = (keyControl & 0x8000) ? (sel == want && sel != 0) : sel != 0;
        if (fire) raise(12);
    }
}

// ---- serial ---------------------------------------------------------------------

GBAMachine::SerialMode GBAMachine::serialMode() const {
    const unsigned rcnt = io[0x135];
    if (rcnt & 0x80) return (rcnt & 0x40) ? SerialMode::joyBus : SerialMode::generalPurpose;
    switch (io[0x129] >> 4 & 3) {
    case 0: return SerialMode::normal8;
    case 1: return SerialMode::normal32;
    case 2: return SerialMode::multiPlayer;
    default: return SerialMode::uart;
    }
}

// What the serial block's registers read back. The data registers keep what was written
// (or received); SIOCNT shows the mode's status bits as a console with nothing on its
// link port sees them; the bits no mode has read 0. Words of the block without a readable
// register are not answered (open bus); the other half of a register's word reads 0.
uint32_t GBAMachine::readSerial(uint32_t o) {
    if (bus.cycles >= sioCompleteAt) completeSIO();
    const uint32_t stored = io[o] | io[o + 1] << 8;
    switch (o) {
    case 0x120: case 0x122: case 0x124: case 0x126: case 0x12A:
    case 0x150: case 0x152: case 0x154: case 0x156: return stored;
    case 0x128:
        switch (serialMode()) {
        case SerialMode::normal8:
        case SerialMode::normal32: return (stored & 0x7F8B) | 0x0004;  // SI high: no partner drives it
        case SerialMode::multiPlayer: return (stored & 0x7F83) | 0x0008;  // the parent, SD high (ready), no error
        case SerialMode::uart: return (stored & 0x7F8F) | 0x0020;        // send FIFO not full, receive FIFO empty
        default: return stored & 0x7FFF;
        }
    case 0x134: return stored & 0xC1FF;  // RCNT has no bits 9-13
    case 0x140: return stored & 0x0040;  // JOYCNT: the IRQ enable; no JOY bus command ever came
    case 0x158: return stored & 0x0030;  // JOYSTAT: the two general flags; nothing sent or received
    case 0x136: case 0x142: case 0x15A: return 0;
    default: return openBusHalf(o);
    }
}

void GBAMachine::writeSIOControl(uint16_t v) {
    bool running = io[0x128] & 0x80;
    if (!((v & 0x80) && running)) {
        if (v & 0x80) {
            if ((v & 0x3000) == 0x2000)
                sioCompleteAt = bus.cycles + multiPlayerCycles[v & 3];
            else if (v & 1)
                sioCompleteAt = bus.cycles + sioStartDelay + int64_t((v & 2) ? 8 : 64) * ((v & 0x1000) ? 32 : 8);
            else
                sioCompleteAt = never;
        } else {
            sioCompleteAt = never;
        }
        timers.recompute();
    }
    io[0x128] = static_cast<uint8_t>(v);
    io[0x129] = static_cast<uint8_t>((v >> 8) & 0x7F);
}

void GBAMachine::completeSIO() {
    const int64_t at = sioCompleteAt;
    sioCompleteAt = never;
    io[0x128] &= 0x7F;
    uint8_t h = io[0x129];
    if ((h & 0x30) == 0x20) {
        // The parent receives its own halfword (SIOMLT_SEND) with the others; the children's
        // slots keep the all-ones the transfer starts them with.
        std::fill(io.begin() + 0x122, io.begin() + 0x128, 0xFF);
        io[0x120] = io[0x12A];
        io[0x121] = io[0x12B];
    }
    else if (h & 0x10)
        std::fill(io.begin() + 0x120, io.begin() + 0x124, 0xFF);
    else
        io[0x12A] = 0xFF;
    if (h & 0x40) raise(7, at);
}

// ---- events and stepping --------------------------------------------------------

void GBAMachine::processEvents() {
    for (;;) {
        if (!hblankDone && bus.cycles >= lineStart + hblankCycle) {
            hblankDone = true;
            if (dma.hblankFor != lineStart) dma.requestHBlank();
            if (line == 159) dma.armVBlank();
            continue;
        }
        if (bus.cycles >= lineStart + cyclesPerLine) {
            if (dma.hblank) dma.runHBlank(4);  // asked for in the line now ending
            // A request of the line now ending not yet taken (a transfer held the bus over
            // the line's end) is made before the line moves on: its cycle is the line's.
            applyDisplayRequests();
            // The line is drawn whole by its end, and the next one's first cycle begun (a
            // transfer may have held the bus over more lines: the picture unit goes no
            // further than the machine's frame here).
            ppu.runTo(lineStart + cyclesPerLine + 1);
            lineStart += cyclesPerLine;
            hblankDone = false;
            if (++line > 227) line = 0;
            dma.lineStarted(line);
            uint16_t stat = ppu.dispstat();
            displayRequests = 2;  // the H-blank request, if enabled then
            if ((stat & 0x20) && line == (stat >> 8)) displayRequests |= 4;
            if (line == 160) {
                if (stat & 8) displayRequests |= 1;
                frameDone = true;
                ++frameCount;
                // The frame ends here even where a transfer has held the bus past more
                // lines; the next frame catches them up.
                break;
            }
            continue;
        }
        break;
    }
    applyDisplayRequests();
    if (bus.cycles >= sioCompleteAt) completeSIO();
    timers.update();
}

int64_t GBAMachine::nextEventCycle() const {
    int64_t t = std::min({sioCompleteAt, lineStart + (hblankDone ? cyclesPerLine : hblankCycle), bus.dmaCheckAt,
                          nextDisplayRequest()});
    for (const GBATimers::Timer& tm : timers) {
        if (!tm.enabled || tm.cascade) continue;
        const int64_t at = GBATimers::overflowAt(tm);
        if (at > bus.cycles && at < t) t = at;
    }
    return std::max(t, bus.cycles + 1);
}

void GBAMachine::rescheduleEvents() {
    nextEvent = std::min({timers.nextOverflow, lineStart + (hblankDone ? cyclesPerLine : hblankCycle), sioCompleteAt,
                          nextDisplayRequest()});
    dma.updateCheck();
}

// A request up for a cycle while interrupts are enabled is latched: it is taken when due
// even if a write takes it back before then.
void GBAMachine::latchSeenRequest() {
    if (!(interruptEnable & interruptFlags) || !(interruptMaster & 1) || cpu.fI) return;
    const int64_t from = irqLine ? irqLineFrom : irqChangedAt;
    if (bus.cycles >= from + 1 && !irqSeen) {
        irqSeen = true;
        irqSeenFrom = from;
    }
}

void GBAMachine::step() {
    if (tracing) [[unlikely]]
        traceStep();
    bus.dmaDue();
    bool pending = (interruptEnable & interruptFlags) != 0;
    const bool line = pending && (interruptMaster & 1);
    if (line != irqLine) {
        irqLine = line;
        irqLineFrom = irqChangedAt;
    }
    if (cpu.halted) {
        if (!pending) {
            bus.cycles = nextEventCycle();
            processEvents();
            return;
        }
        // The request wakes the processor as late as it would be taken. With IME clear
        // nothing is on its way to the processor: the halt sees IE & IF through stages of
        // its own from the halt on (hw-test's haltcnt: a request pending before the halt
        // still halts it three cycles).
        int64_t wakeAt = irqChangedAt + irqDelay;
        if (!(interruptMaster & 1)) wakeAt = std::max(wakeAt, haltedAt + irqDelay);
        if (bus.cycles < wakeAt) {
            bus.cycles = std::min(wakeAt, nextEventCycle());
            if (bus.cycles >= nextEvent) processEvents();
            return;
        }
        // Halted by a transfer's write (hw-test's haltcnt: a CpuSet onto DMA0's control,
        // the transfer writing HALTCNT), the processor gets the bus back only now, a cycle
        // before its held-up fetch (4154 on the console).
        if (handBackOwed) {
            bus.cycles += GBADMA::tail;
            handBackOwed = false;
        }
        // Woken while a transfer held the bus, the processor waited for it from the wake on:
        // the rest of the request's way to it stalls there, so the instruction after the
        // HALTCNT write still runs first (Halt_DMA_IRQ: return address 0x174, not 0x1B8).
        bus.noteStall(std::max(wakeAt, haltedAt), bus.cycles);
        cpu.halted = false;
    }
    // A request latched while interrupts were enabled is taken even if they were
    // disabled in the cycles before it is due.
    if (line && !cpu.fI && !irqSeen && bus.cycles >= irqLineFrom + 1) {
        irqSeen = true;
        irqSeenFrom = irqLineFrom;
    }
    const int delay = irqDelay + (cpu.r[15] < 0x4008 ? biosIRQLateness : 0);
    // The I flag masks the request in the processor itself, as the instruction that just
    // ended found it: a request due at the end of an instruction that set the flag is still
    // taken (psr's TEQ with r15 copying an SPSR with I set), one due later is not (a nested
    // dispatcher's MSR into IRQ mode with I set, then its pops and return).
    const bool unmasked = !cpu.fI || irqUnmaskedBefore;
    bool seen = line && bus.irqArrived(irqLineFrom, delay) && unmasked;
    if (irqSeen && bus.irqArrived(irqSeenFrom, delay)) {
        seen = seen || unmasked;
        irqSeen = false;
    }
    if (seen) {
        cpu.raiseIRQ();
        cpu.halted = false;
        irqUnmaskedBefore = false;
    } else {
        irqUnmaskedBefore = !cpu.fI;
        cpu.step();
    }
    if (bus.cycles >= nextEvent) processEvents();
}

void GBAMachine::runFrame() {
    frameDone = false;
    while (!frameDone) step();
    apu.run(bus.cycles);
    int64_t d = bus.cycles - apu.frameOrigin;
    apu.left.endFrame(d);
    apu.right.endFrame(d);
    apu.frameOrigin = bus.cycles;
}

void GBAMachine::setDiagnostics(const GBADiagnostics& d) {
    diagnostics = d;
    watching = d.watch.has_value();
    ioTracing = d.ioTrace.has_value();
    tracing = d.steps.has_value();
    ioTraceCount = 0;
    stepsTraced = 0;
    ppu.layerMask = d.layers;
    ppu.traceLine = d.traceLine;
    rtc.trace = d.traceRTC;
}

void GBAMachine::watchWrite(int bits, uint32_t address, uint32_t value) {
    auto [lo, hi] = *diagnostics.watch;
    if (address < lo || address > hi) return;
    if (bits < 32) value &= (1u << bits) - 1;
    std::fprintf(stderr, "WRITE%d %X = %X at pc %X frame %lld line %d +%lld\n", bits, address, value,
                 executingAddress(), static_cast<long long>(frameCount), line,
                 static_cast<long long>(bus.cycles - lineStart));
}

void GBAMachine::traceIO(const char* kind, uint32_t offset, uint32_t value) {
    auto [lo, hi] = *diagnostics.ioTrace;
    if (offset < lo || offset > hi || ioTraceCount >= 400) return;
    ++ioTraceCount;
    std::fprintf(stderr, "IO %s %X = %X pc %X frame %lld line %d +%lld\n", kind, offset, value, executingAddress(),
                 static_cast<long long>(frameCount), line, static_cast<long long>(bus.cycles - lineStart));
}

void GBAMachine::traceStep() {
    auto [frame, count] = *diagnostics.steps;
    if (frameCount < frame) return;
    if (stepsTraced >= count) {
        tracing = false;
        return;
    }
    ++stepsTraced;
    const auto& r = cpu.r;
    std::fprintf(stderr, "%X %s cpsr %X r0=%X r1=%X r2=%X r3=%X sp=%X lr=%X IF=%X cycles=%lld\n", executingAddress(),
                 cpu.fT ? "T" : "A", cpu.cpsr(), r[0], r[1], r[2], r[3], r[13], r[14], interruptFlags,
                 static_cast<long long>(bus.cycles));
}

}  // namespace vantile::gba
