/*
 * Ties the processor, memory and devices of the machine together on one clock, the processor's
 * cycle count. run lets the processor go up to the next event that nextEvent finds, then brings
 * the devices up to the clock it reached. Processor accesses beyond RAM and, for reads, ROM are
 * decoded by address in readIO16 and writeIO16, which the DMA controller shares; many branches
 * bring a device up to date before touching it. Devices report back through callbacks set in
 * connect, and updateIRQ folds their requests into one interrupt level.
 */
#include "systems/x68000/X68kMachine.hpp"

#include "cpu/m68000/M68000Execute.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

template class vantile::m68000::BasicM68000<vantile::x68k::X68kMachine>;

namespace vantile::x68k {

namespace {
uint16_t merge(uint16_t old, uint16_t value, uint16_t mask) {
    return static_cast<uint16_t>((old & ~mask) | (value & mask));
}
// Windows of low-lane devices whose even bytes read 0xFF without touching the device.
bool lowLaneOnly(uint32_t a) {
    return (a >= 0xE88000 && a <= 0xE8BFFF) || (a >= 0xE90000 && a <= 0xE92003) || (a >= 0xE94000 && a <= 0xE94003) ||
           (a >= 0xE98000 && a <= 0xE99FFF) || (a >= 0xE9C000 && a <= 0xE9DFFF);
}
bool busErrorWindow(uint32_t a) {
    return (a >= 0xE9E000 && a <= 0xE9E3FF) || (a >= 0xEA0000 && a <= 0xEA1FFF) || (a >= 0xEAFA00 && a <= 0xEAFA1F) ||
           (a >= 0xECE000 && a <= 0xECE3FF) || (a >= 0xFC0000 && a <= 0xFDFFFF);
}
}  // namespace

X68kMachine::X68kMachine(std::vector<uint8_t> iplImage, std::vector<uint8_t> cgromImage) : cpus(std::make_unique<CPUs>(*this)) {
    irqLog = std::getenv("X68K_IRQLOG") != nullptr;
    trapLog = std::getenv("X68K_TRAPLOG") != nullptr;
    ioLog = std::getenv("X68K_IOLOG") != nullptr;
    ipl = std::move(iplImage);
    cgrom = std::move(cgromImage);
    // Padded or cut to a fixed size, so reads of the ROM can index it without a check. The
    // character ROM keeps the size it came with and is checked in readIO16.
    ipl.resize(iplSize, 0xFF);
    connect();
    if (const char* trace = std::getenv("X68K_TRACE")) {
        long long start = 0, end = 0;
        if (std::sscanf(trace, "%lld:%lld", &start, &end) == 2)
            cpu().traceHook = [start, end](X68kCPU& c) {
                if (c.cycles >= start && c.cycles < end)
                    std::fprintf(stderr, "T %06X %lld\n", (c.pc - 2) & 0xFFFFFF, static_cast<long long>(c.cycles));
            };
    }
}

X68kMachine::~X68kMachine() = default;

// The callbacks hold `this`, so the machine must stay at one address. Those that change an MFP
// input call syncMFP first: the MFP then counts its elapsed ticks with the old level before it
// sees the new one.
void X68kMachine::connect() {
    mfp.onIRQ = [this](bool) { updateIRQ(); };
    scc.onIRQ = [this](bool) { updateIRQ(); };
    video.onVDisp = [this](bool level) {
        syncMFP();
        mfp.setInput(4, level);
        mfp.timerInput(0, level);
    };
    video.onRaster = [this](bool level) {
        syncMFP();
        mfp.setInput(6, level);
    };
    video.onHSync = [this](bool level) {
        syncMFP();
        mfp.setInput(7, level);
    };
    rtc.onAlarm = [this](bool level) {
        syncMFP();
        mfp.setInput(0, level);
    };
    keyboard.send = [this](uint8_t b) { mfp.queueByte(b); };
    connectDMA();
}

// The floppy controller and the DMA controller: channel 0 moves the controller's bytes
// through its own port, the rest through the same decoding as the processor's.
void X68kMachine::connectDMA() {
    dmac.onIRQ = [this](bool) { updateIRQ(); };
    sound.onIRQ = [this](bool level) {
        syncMFP();
        mfp.setInput(3, !level);  // the FM chip's interrupt output is active low
    };
    sound.onCT = [this](uint8_t ct) {
        // Bit 0 holds the floppy drive ready and bit 1 picks the ADPCM clock; the rate set through
        // port C is passed back unchanged.
        fdc.readyHeld = ct & 1;
        sound.setADPCM(sound.rate, ct & 2, cpu().cycles);
    };
    sound.onADPCMRequest = [this] {
        if (dmac.takesRequests(3)) dmac.transferUnit(3);
    };
    fdc.onInterrupt = [this](bool level) {
        // Bit 7 is the floppy request that updateIRQ and acknowledge pair with enable bit 0x04.
        iocStatus = static_cast<uint8_t>(level ? iocStatus | 0x80 : iocStatus & ~0x80);
        updateIRQ();
    };
    fdc.onDRQ = [this] {
        if (dmac.takesRequests(0)) dmac.transferUnit(0);
    };
    dmac.deviceRead = [this](int) -> std::optional<uint8_t> {
        uint8_t b = 0;
        if (!fdc.dmaRead(b)) return std::nullopt;
        return b;
    };
    dmac.deviceWrite = [this](int, uint8_t b) { fdc.dmaWrite(b); };
    dmac.onEnd = [this](int channel) {
        // Channel 3 feeds the sound chip, so its end must not stop a floppy command.
        if (channel == 0) fdc.terminalCount();
    };
    dmac.read8 = [this](uint32_t a) -> uint8_t {
        a &= 0xFFFFFF;
        if (a < ramSize) return ram[a];
        if (!(a & 1) && lowLaneOnly(a)) return 0xFF;
        // Marks the decoder's work as the DMA controller's, so busError reports a fault to it and
        // not to the processor. Cleared straight after, or later processor faults would go astray.
        dmaAccess = true;
        const uint16_t w = readIO16(a & ~1u, false);
        dmaAccess = false;
        return (a & 1) ? static_cast<uint8_t>(w) : static_cast<uint8_t>(w >> 8);
    };
    dmac.read16 = [this](uint32_t a) -> uint16_t {
        a &= 0xFFFFFE;
        if (a < ramSize) return static_cast<uint16_t>(ram[a] << 8 | ram[a + 1]);
        dmaAccess = true;
        const uint16_t w = readIO16(a, false);
        dmaAccess = false;
        return w;
    };
    dmac.write8 = [this](uint32_t a, uint8_t v) {
        a &= 0xFFFFFF;
        if (a < ramSize) {
            ram[a] = v;
            return;
        }
        dmaAccess = true;
        // The byte is put in its lane of the word: 0x41 goes out as 0x0041 with mask 0x00FF at an
        // odd address, as 0x4100 with 0xFF00 at an even one.
        if (a & 1)
            writeIO16(a & ~1u, v, 0x00FF, false);
        else
            writeIO16(a, static_cast<uint16_t>(v << 8), 0xFF00, false);
        dmaAccess = false;
    };
    dmac.write16 = [this](uint32_t a, uint16_t v) {
        a &= 0xFFFFFE;
        if (a < ramSize) {
            ram[a] = static_cast<uint8_t>(v >> 8);
            ram[a + 1] = static_cast<uint8_t>(v);
            return;
        }
        dmaAccess = true;
        writeIO16(a, v, 0xFFFF, false);
        dmaAccess = false;
    };
}

void X68kMachine::insert(int drive, std::shared_ptr<X68kDisk> disk) {
    const auto d = static_cast<size_t>(drive & 3);
    // `drives` shares ownership of the disk while the floppy controller gets a plain pointer, so
    // the entry must stay as long as the disk is inserted.
    drives[d] = std::move(disk);
    fdc.insert(drives[d].get(), drive & 3, now());
}

void X68kMachine::reset() {
    const int64_t t = cpu().cycles;
    std::fill(ram.begin(), ram.end(), uint8_t{0});
    // The 68000 fetches its first stack pointer and program counter from addresses 0 to 7, so the
    // ROM's eight bytes must be there before the processor's reset below.
    std::memcpy(ram.data(), ipl.data() + 0x10000, 8);
    mfpTime = t;
    mfp.reset();
    rtc.mode = 0;
    rtc.resetRegister = 0;
    rtc.updateAlarmLine();
    scc.resetChannel(0);
    scc.resetChannel(1);
    scc.pointer = 0;
    scc.vector = 0;
    scc.ius = 0;
    scc.mouseQueue.clear();
    scc.nextMouseByte = Z8530::never;
    scc.update();
    keyboard.reset();
    video.reset(t);
    video.contrast = 0;
    dmac.reset();
    fdc.reset(t);
    sound.reset(t);
    driveControl = 0;
    sasiPhase = 0;
    sasiStatusPort = sasiStatus = 0;
    sramWriteEnable = 0;
    keyControl = monitor = iocStatus = iocVector = portC = 0;
    sasiReqAt = never;
    // Starting levels of the eight MFP inputs; -1 leaves input 4, the display signal, to what the
    // video side has set.
    static constexpr int levels[8] = {1, 1, 0, 1, -1, 1, 1, 1};
    for (int bit = 0; bit < 8; ++bit)
        if (levels[bit] >= 0) mfp.setInput(bit, levels[bit] == 1);
    cpu().reset();
    updateIRQ();
}

// ---- Timing

void X68kMachine::run(int64_t until) {
    while (cpu().cycles < until) {
        const int64_t next = nextEvent();
        const int64_t limit = std::min(next, until);
        if (cpu().cycles < limit) cpu().run(limit);
        // An instruction can run past the limit, so the devices follow the clock actually reached.
        advanceDevices(cpu().cycles);
    }
}

int64_t X68kMachine::nextEvent() const {
    int64_t next = video.nextEventClock();
    next = std::min({next, rtc.nextTick, scc.nextMouseByte, keyboard.nextRepeat, sasiReqAt});
    const int64_t m = mfp.clocksToNextEvent();
    // The MFP runs 2 ticks per 5 processor clocks. The result is rounded up to the first clock at
    // which the tick has passed: 3 ticks from clock 0 give (15 + 1) / 2 = 8, where 2 * 8 / 5 is 3;
    // clock 7 would give only 2.
    if (m != MC68901::never) next = std::min(next, (((2 * mfpTime) / 5 + m) * 5 + 1) / 2);
    next = std::min({next, fdc.nextEvent(), sound.nextEvent()});
    const int64_t d = dmac.clocksToNextEvent();
    if (d != INT64_MAX) next = std::min(next, cpu().cycles + d);
    // At least one clock ahead, so an overdue event cannot leave run without progress.
    return std::max(next, cpu().cycles + 1);
}

void X68kMachine::advanceDevices(int64_t t) {
    video.catchUp(t);
    syncMFP();
    fdc.advance(t);
    sound.advance(t);
    rtc.advance(t);
    scc.advance(t);
    keyboard.advance(t);
    if (t >= sasiReqAt) {
        sasiReqAt = never;
        sasiStatusPort |= 1;
    }
    if (t > dmaTime) {
        dmac.advance(t - dmaTime);
        dmaTime = t;
    }
    if (dmac.busHeld >= 1) {
        cpu().addWaitStates(dmac.busHeld);
        dmac.busHeld = 0;
    }
}

void X68kMachine::syncMFP() {
    const int64_t t = cpu().cycles;
    if (mfpTime >= t) return;
    // The difference of two rounded totals, so no fraction is lost: steps 0 to 3 and 3 to 5 give 1
    // + 1 ticks. Scaling each step by itself would give 1 + 0.
    const int64_t ticks = (2 * t) / 5 - (2 * mfpTime) / 5;
    mfpTime = t;
    if (ticks >= 1) mfp.advance(ticks);
    forwardTransmitted();
}

void X68kMachine::forwardTransmitted() {
    if (mfp.transmitted.empty()) return;
    // Bytes the program sent on the MFP's serial line are keyboard commands.
    for (uint8_t b : mfp.transmitted) keyboard.command(b);
    mfp.transmitted.clear();
}

// Just the highest request reaches the processor. At level 1, bits 4 to 7 of iocStatus are
// requests and bits 0 to 3 their enables, in a crossed order: 0x80 goes with 0x04, 0x10 with 0x08.
void X68kMachine::updateIRQ() {
    int level = 0;
    if (mfp.irqLine) level = 6;
    else if (scc.irq) level = 5;
    else if (dmac.irqChannel >= 0) level = 3;
    else if (((iocStatus & 0x80) && (iocStatus & 0x04)) || ((iocStatus & 0x40) && (iocStatus & 0x02)) ||
             ((iocStatus & 0x20) && (iocStatus & 0x01)) || ((iocStatus & 0x10) && (iocStatus & 0x08)))
        level = 1;
    cpu().setIRQ(level);
}

int X68kMachine::acknowledge(int level) {
    switch (level) {
    case 1: {
        // The first match wins, in this order. With iocVector 0x60 the four sources give 0x60,
        // 0x61, 0x63 and 0x62; OR works as addition because writeIO16 clears the vector's two low
        // bits.
        static constexpr struct {
            uint8_t request, enable, add;
            bool orIn;
        } pairs[4] = {{0x80, 0x04, 0, false}, {0x40, 0x02, 1, true}, {0x20, 0x01, 3, true}, {0x10, 0x08, 2, true}};
        for (const auto& p : pairs)
            if ((iocStatus & p.request) && (iocStatus & p.enable)) {
                // One request is taken down and the level worked out again, so a second pending
                // source keeps its interrupt.
                iocStatus = static_cast<uint8_t>(iocStatus & ~p.request);
                const int v = p.orIn ? (iocVector | p.add) : iocVector + p.add;
                updateIRQ();
                return v;
            }
        updateIRQ();
        // 24 is the 68000's spurious interrupt vector, used when the request has gone by the time
        // it is acknowledged.
        return 24;
    }
    case 3: return dmac.vector();
    case 5: {
        const int v = scc.acknowledge();
        updateIRQ();
        return v;
    }
    case 6: {
        // Timers due by now get their say in which vector is given.
        syncMFP();
        const auto v = mfp.acknowledge();
        updateIRQ();
        return v ? *v : 24;
    }
    case 7: return 31;
    default: return 24;
    }
}

int X68kMachine::interruptAcknowledge(int level) {
    const int v = acknowledge(level);
    if (irqLog)
        std::fprintf(stderr, "IACK %d vector %02X pc %06X t %lld\n", level, v, (cpu().pc - 2) & 0xFFFFFF,
                     static_cast<long long>(cpu().cycles));
    return v;
}

// ---- Bus

void X68kMachine::busError(bool cpuAccess) {
    if (cpuAccess && !dmaAccess)
        cpu().busErrorPending = true;
    else
        dmac.busError = true;
}

uint8_t X68kMachine::read8(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    if (a < ramSize) return ram[a];
    if (a >= 0xFE0000) return ipl[a - 0xFE0000];  // the IPL ROM: no device to bring up to date
    return readIOByte(a);
}

uint8_t X68kMachine::readIOByte(uint32_t a) {
    if (!(a & 1) && lowLaneOnly(a)) return 0xFF;
    const uint16_t w = readIO16(a & ~1u, true);
    return (a & 1) ? static_cast<uint8_t>(w) : static_cast<uint8_t>(w >> 8);
}

uint16_t X68kMachine::read16(uint32_t address) {
    const uint32_t a = address & 0xFFFFFE;
    if (a < ramSize) {
        // 0xBC is the vector of TRAP #15, (32 + 15) * 4, so reading it marks a call.
        if (a == 0xBC && trapLog) [[unlikely]]
            std::fprintf(stderr, "trap15 d0 %08X t %lld\n", cpu().regs[0], static_cast<long long>(cpu().cycles));
        return static_cast<uint16_t>(ram[a] << 8 | ram[a + 1]);
    }
    if (a >= 0xFE0000) return static_cast<uint16_t>(ipl[a - 0xFE0000] << 8 | ipl[a - 0xFE0000 + 1]);
    return readIO16(a, true);
}

void X68kMachine::write8(uint32_t address, uint8_t value) {
    const uint32_t a = address & 0xFFFFFF;
    if (a < ramSize) {
        ram[a] = value;
        return;
    }
    writeIOByte(a, value);
}

void X68kMachine::writeIOByte(uint32_t a, uint8_t value) {
    if (a & 1) writeIO16(a & ~1u, value, 0x00FF, true);
    else writeIO16(a, static_cast<uint16_t>(value << 8), 0xFF00, true);
    // A device write can bring an event nearer than the limit run worked out, so the slice ends
    // and nextEvent is asked again. The range 0xEB8000 to 0xEBFFFF is plain memory here and does
    // not need it.
    if (a >= 0xE80000 && !(a >= 0xEB8000 && a <= 0xEBFFFF)) cpu().endSlice();
}

void X68kMachine::write16(uint32_t address, uint16_t value) {
    const uint32_t a = address & 0xFFFFFE;
    if (a < ramSize) {
        ram[a] = static_cast<uint8_t>(value >> 8);
        ram[a + 1] = static_cast<uint8_t>(value);
        return;
    }
    writeIO16(a, value, 0xFFFF, true);
    if (a >= 0xE80000 && !(a >= 0xEB8000 && a <= 0xEBFFFF)) cpu().endSlice();
}

uint8_t X68kMachine::tas(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    if (a < ramSize) {
        const uint8_t v = ram[a];
        // The old value is returned for the processor's flags; bit 7 is set in memory whatever it
        // was.
        ram[a] = v | 0x80;
        return v;
    }
    const uint8_t v = readIOByte(a);
    writeIOByte(a, v | 0x80);
    return v;
}

uint16_t X68kMachine::readIO16(uint32_t a, bool cpuAccess) {
    const int64_t t = cpu().cycles;
    // Reads that no branch claims, and those that end in a bus error, give 0xFFFF.
    uint16_t v = 0xFFFF;
    if (a < 0xC00000) {
        busError(cpuAccess);
    } else if (a < 0xE00000) {
        v = video.readGVRAM((a - 0xC00000) >> 1);
    } else if (a < 0xE80000) {
        v = video.tvram[(a - 0xE00000) >> 1];
    } else if (a < 0xE82000) {
        video.catchUp(t);
        v = video.readCRTC(static_cast<int>((a - 0xE80000) >> 1));
    } else if (a < 0xE82200) {
        v = video.gfxPalette[(a - 0xE82000) >> 1];
    } else if (a < 0xE82400) {
        v = video.textPalette[(a - 0xE82200) >> 1];
    } else if (a < 0xE84000) {
        v = video.readVC(static_cast<int>((a - 0xE82400) >> 1));
    } else if (a < 0xE86000) {
        advanceDevices(t);
        v = dmac.read(static_cast<int>((a - 0xE84000) >> 1));
    } else if (a < 0xE88000) {
        v = 0xFFFF;
    } else if (a < 0xE8A000) {
        const int reg = static_cast<int>((a >> 1) & 31);
        // Register 0 shows the input lines, which the video, sound and clock callbacks drive;
        // these three are advanced first or the program would see old levels.
        if (reg == 0) {
            video.catchUp(t);
            sound.advance(t);
            rtc.advance(t);
        }
        syncMFP();
        v = static_cast<uint16_t>(0xFF00 | mfp.read(reg));
    } else if (a < 0xE8C000) {
        rtc.advance(t);
        v = static_cast<uint16_t>(0xFF00 | rtc.read(static_cast<int>((a - 0xE8A000) >> 1)));
    } else if (a < 0xE8E000) {
        v = 0xFFFF;
    } else if (a < 0xE90000) {
        switch ((a >> 1) & 7) {
        case 0: v = static_cast<uint16_t>(0xFF00 | video.contrast); break;
        case 1: v = static_cast<uint16_t>(0xFF00 | monitor); break;
        case 3: v = 0xFF08; break;
        default: v = 0xFFFF; break;
        }
    } else if (a < 0xE92000) {
        sound.advance(t);
        v = static_cast<uint16_t>(0xFF00 | sound.status());
    } else if (a == 0xE92000 || a == 0xE92002) {
        sound.advance(t);
        v = sound.playing ? 0xFF00 : 0xFF80;
    } else if (a == 0xE94000) {
        v = static_cast<uint16_t>(0xFF00 | fdc.status(t));
    } else if (a == 0xE94002) {
        v = static_cast<uint16_t>(0xFF00 | fdc.readData(t));
    } else if (a == 0xE94004) {
        // The highest selected drive answers: with bits 0 and 2 set it is drive 2. Bit 7 tells
        // whether it holds a disk.
        int chosen = -1;
        for (int d = 3; d >= 0 && chosen < 0; --d)
            if (driveControl & (1 << d)) chosen = d;
        v = static_cast<uint16_t>(0xFF00 | ((chosen >= 0 && drives[static_cast<size_t>(chosen)]) ? 0x80 : 0));
    } else if (a == 0xE94006) {
        v = 0x00FF;
    } else if (a >= 0xE96000 && a <= 0xE9601F) {
        v = static_cast<uint16_t>(0xFF00 | sasiRead(static_cast<int>((a - 0xE96000) >> 1)));
    } else if (a >= 0xE98000 && a <= 0xE99FFF) {
        v = static_cast<uint16_t>(0xFF00 | scc.read(static_cast<int>((a >> 1) & 3), t));
    } else if (a >= 0xE9A000 && a <= 0xE9BFFF) {
        v = static_cast<uint16_t>(0xFF00 | ppiRead(static_cast<int>((a >> 1) & 3)));
    } else if (a >= 0xE9C000 && a <= 0xE9DFFF) {
        v = a == 0xE9C000 ? static_cast<uint16_t>(0xFF20 | iocStatus) : 0xFF00;
    } else if (busErrorWindow(a) || (a >= 0xEAFA80 && a <= 0xEAFA89)) {
        busError(cpuAccess);
    } else if (a >= 0xEB0000 && a <= 0xEB7FFF) {
        const uint32_t i = (a - 0xEB0000) >> 1;
        v = video.spriteReg[i];
        if (a >= 0xEB0800 && a <= 0xEB0807) v &= 0x3FF;
    } else if (a >= 0xEB8000 && a <= 0xEBFFFF) {
        v = video.pcg[(a - 0xEB8000) >> 1];
    } else if (a >= 0xED0000 && a <= 0xED3FFF) {
        v = a == 0xED0008 ? 0x0040 : static_cast<uint16_t>(sram[a - 0xED0000] << 8 | sram[a - 0xED0000 + 1]);
    } else if (a >= 0xED4000 && a <= 0xEFFFFF) {
        v = 0x0000;
    } else if (a >= 0xF00000 && a <= 0xFBFFFF) {
        const size_t o = a - 0xF00000;
        // An image shorter than the window reads as 0xFFFF past its end; o + 1 is tested because
        // two bytes are taken.
        v = o + 1 < cgrom.size() ? static_cast<uint16_t>(cgrom[o] << 8 | cgrom[o + 1]) : 0xFFFF;
    } else if (a >= 0xFE0000) {
        const size_t o = a - 0xFE0000;
        v = static_cast<uint16_t>(ipl[o] << 8 | ipl[o + 1]);
    }
    if (ioLog && a >= 0xE80000 && a <= 0xEAFFFF)
        std::fprintf(stderr, "R %06X = %04X pc %06X t %lld\n", a, v, (cpu().pc - 2) & 0xFFFFFF, static_cast<long long>(t));
    return v;
}

void X68kMachine::writeIO16(uint32_t a, uint16_t value, uint16_t mask, bool cpuAccess) {
    const int64_t t = cpu().cycles;
    // Devices wired to the low byte ignore a write that carries just the high one.
    const bool low = mask & 0x00FF;
    const uint8_t byte = static_cast<uint8_t>(value);
    if (ioLog && a >= 0xE80000 && !(a >= 0xEB8000 && a <= 0xEBFFFF))
        std::fprintf(stderr, "W %06X %04X/%04X pc %06X t %lld\n", a, value, mask, (cpu().pc - 2) & 0xFFFFFF,
                     static_cast<long long>(t));
    if (a < 0xC00000) {
        busError(cpuAccess);
    } else if (a < 0xE00000) {
        video.writeGVRAM((a - 0xC00000) >> 1, value, mask);
    } else if (a < 0xE80000) {
        video.writeTVRAM((a - 0xE00000) >> 1, value, mask);
    } else if (a < 0xE82000) {
        video.catchUp(t);
        video.writeCRTC(static_cast<int>((a - 0xE80000) >> 1), value, mask);
    } else if (a < 0xE82200) {
        // The picture is brought up to this clock with the old colours first, or the change would
        // reach lines already shown.
        video.catchUp(t);
        auto& w = video.gfxPalette[(a - 0xE82000) >> 1];
        w = merge(w, value, mask);
    } else if (a < 0xE82400) {
        video.catchUp(t);
        auto& w = video.textPalette[(a - 0xE82200) >> 1];
        w = merge(w, value, mask);
    } else if (a < 0xE84000) {
        video.catchUp(t);
        video.writeVC(static_cast<int>((a - 0xE82400) >> 1), value, mask);
    } else if (a < 0xE86000) {
        advanceDevices(t);
        dmac.write(static_cast<int>((a - 0xE84000) >> 1), value, mask);
        // A write can start a transfer that holds the bus at once; the processor pays here. A
        // write by the DMA controller itself leaves that to advanceDevices.
        if (cpuAccess && dmac.busHeld >= 1) {
            cpu().addWaitStates(dmac.busHeld);
            dmac.busHeld = 0;
        }
    } else if (a < 0xE88000) {
    } else if (a < 0xE8A000) {
        if (!low) return;
        syncMFP();
        mfp.write(static_cast<int>((a >> 1) & 31), byte);
        // The write may have sent a byte, which the keyboard gets now and not at the next sync.
        forwardTransmitted();
    } else if (a < 0xE8C000) {
        if (!low) return;
        rtc.advance(t);
        rtc.write(static_cast<int>((a - 0xE8A000) >> 1), byte);
    } else if (a < 0xE8E000) {
    } else if (a < 0xE90000) {
        writeSysport(static_cast<int>((a >> 1) & 7), value, mask);
    } else if (a < 0xE92000) {
        if (!low) return;
        if ((a >> 1) & 1)
            sound.writeData(byte, t);
        else
            sound.writeAddress(byte);
    } else if (a < 0xE94000) {
        if (!low) return;
        if (a == 0xE92000) sound.adpcmControl(byte, t);
        if (a == 0xE92002) sound.adpcmData(byte, t);
    } else if (a < 0xE96000) {
        if (!low) return;
        if (a == 0xE94000) {
            fdc.advance(t);
            if (byte == 0x36) fdc.softReset(t);
        } else if (a == 0xE94002) {
            fdc.writeData(byte, t);
        } else if (a == 0xE94004) {
            writeDriveControl(byte);
        } else if (a == 0xE94006) {
            fdc.driveSelect(byte, t);
        }
    } else if (a <= 0xE9601F) {
        if (low) sasiWrite(static_cast<int>((a - 0xE96000) >> 1), byte);
    } else if (a >= 0xE98000 && a <= 0xE99FFF) {
        if (low) scc.write(static_cast<int>((a >> 1) & 3), byte, t);
    } else if (a >= 0xE9A000 && a <= 0xE9BFFF) {
        if (low) ppiWrite(static_cast<int>((a >> 1) & 3), byte);
    } else if (a >= 0xE9C000 && a <= 0xE9DFFF) {
        if (!low) return;
        if (a == 0xE9C000) {
            // The program can change just the four enables; the requests stay. One already waiting
            // takes effect at once: 0x80 becomes 0x84 on writing 0x04, and updateIRQ raises level
            // 1.
            iocStatus = static_cast<uint8_t>((iocStatus & 0xF0) | (byte & 0x0F));
            updateIRQ();
        } else if (a == 0xE9C002) {
            // The low two bits are left for acknowledge to fill with the source.
            iocVector = byte & 0xFC;
        }
    } else if (busErrorWindow(a)) {
        busError(cpuAccess);
    } else if (a >= 0xEB0000 && a <= 0xEB7FFF) {
        video.catchUp(t);
        video.writeSpriteReg((a - 0xEB0000) >> 1, value, mask);
    } else if (a >= 0xEB8000 && a <= 0xEBFFFF) {
        video.catchUp(t);
        auto& w = video.pcg[(a - 0xEB8000) >> 1];
        w = merge(w, value, mask);
    } else if (a >= 0xED0000 && a <= 0xED3FFF) {
        // Battery memory takes writes only while system port register 6 holds 0x31; others are
        // dropped silently.
        if (sramWriteEnable != 0x31) return;
        const size_t o = a - 0xED0000;
        if (mask & 0xFF00) sram[o] = static_cast<uint8_t>(value >> 8);
        if (mask & 0x00FF) sram[o + 1] = byte;
    }
}

// ---- System port, 8255 and drive control

void X68kMachine::writeSysport(int reg, uint16_t value, uint16_t mask) {
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (reg) {
    case 0:
        video.catchUp(cpu().cycles);
        video.contrast = byte & 0x0F;
        break;
    case 1: monitor = byte & 0x08; break;
    case 3: keyControl = byte & 0x08; break;
    case 6: sramWriteEnable = merge(sramWriteEnable, value, mask); break;
    default: break;
    }
}

uint8_t X68kMachine::ppiRead(int port) const {
    switch (port) {
    case 0: {
        // Bits 0x90 read as 1, and port C bits 6 and 7 pull bits 5 and 6 down.
        uint8_t v = joystick[0] | 0x90;
        if (portC & 0x40) v &= static_cast<uint8_t>(~0x20);
        if (portC & 0x80) v &= static_cast<uint8_t>(~0x40);
        return v;
    }
    case 1: return joystick[1] | 0x90;
    case 2: return portC;
    default: return 0xFF;
    }
}

void X68kMachine::ppiWrite(int port, uint8_t value) {
    if (port == 2) {
        setPortC(value);
    } else if (port == 3) {
        if (value & 0x80) {
            setPortC(0);
        } else {
            // Without bit 7 the value sets or clears one bit of port C, chosen by bits 1 to 3:
            // 0x0F sets bit 7, 0x0E clears it.
            const int bit = (value >> 1) & 7;
            setPortC((value & 1) ? static_cast<uint8_t>(portC | (1 << bit)) : static_cast<uint8_t>(portC & ~(1 << bit)));
        }
    }
}

void X68kMachine::setPortC(uint8_t value) {
    const uint8_t old = portC;
    portC = value;
    const int64_t t = cpu().cycles;
    // The sound side is told just of bits that changed: 0 and 1 are the pan, 2 and 3 the ADPCM
    // rate, whose clock stays as onCT set it.
    if ((old ^ value) & 0x03) sound.setPan(value & 3, t);
    if ((old ^ value) & 0x0C) sound.setADPCM((value >> 2) & 3, sound.clockHalf, t);
}

void X68kMachine::writeDriveControl(uint8_t value) {
    for (int d = 0; d < 2; ++d) {
        const uint8_t bit = static_cast<uint8_t>(1 << d);
        // A drive ejects when its select bit falls while bit 5 is set and bit 6 clear: after 0x01,
        // writing 0x20 ejects drive 0, but 0x21 or 0x60 does not.
        if ((driveControl & bit) && (value & (0x60 | bit)) == 0x20 && drives[static_cast<size_t>(d)]) {
            drives[static_cast<size_t>(d)].reset();
            // The controller's plain pointer must go with the disk, or it could outlive it.
            fdc.drives[static_cast<size_t>(d)].disc = nullptr;
            fdc.drives[static_cast<size_t>(d)].readyAt = chips::UPD765::never;
            ejected |= bit;
            iocStatus |= 0x40;
            updateIRQ();
        }
    }
    driveControl = value & 0x0F;
}

}  // namespace vantile::x68k

namespace vantile::x68k {

// ---- Hard-disk interface: no disk is attached, and the firmware's probes get a fixed
// script (not ready, sense data, reads and writes failing) so that it boots the floppy.

void X68kMachine::sasiNextByte(int64_t delay) {
    // Takes the request bit down; advanceDevices puts it up again once `delay` clocks have passed.
    sasiStatusPort &= static_cast<uint8_t>(~1);
    sasiReqAt = cpu().cycles + delay;
}

void X68kMachine::sasiToStatus(uint8_t bits, uint8_t status) {
    sasiPhase = 3;
    sasiStatusPort |= bits;
    sasiStatus = status;
}

// Register 0 is the data port, and its meaning follows sasiPhase: 3 is the status, 4 the closing
// zero that returns to idle, 5 data towards the program. Other phases read 0.
uint8_t X68kMachine::sasiRead(int reg) {
    if (reg == 1) return sasiStatusPort;
    if (reg != 0) return 0xFF;
    switch (sasiPhase) {
    case 3:
        sasiPhase = 4;
        sasiStatusPort |= 0x10;
        sasiNextByte();
        return sasiStatus;
    case 4:
        sasiPhase = 0;
        sasiStatusPort = 0;
        sasiStatus = 0;
        return 0;
    case 5: {
        const uint8_t command = sasiCommand[0];
        if (sasiCount == 0) {
            if (command == 0x08) sasiTotal = int64_t{sasiCommand[4]} * 256;
            else if (command == 0x03) sasiTotal = sasiCommand[3] ? sasiCommand[3] : 4;
            else sasiTotal = 0;
        }
        uint8_t value = 0;
        if (command == 0x08) {
            sasiToStatus(0x04, 2);
        } else if (command == 0x03 && sasiCount == 0) {
            // The sense data is a 1 followed by zeros, four bytes in all when the command asks for
            // 0.
            value = 1;
        }
        sasiNextByte();
        ++sasiCount;
        if (command != 0x08 && sasiCount >= sasiTotal) sasiToStatus(0x0C, sasiStatus);
        return value;
    }
    default: return 0;
    }
}

void X68kMachine::sasiWrite(int reg, uint8_t value) {
    // Phases go in step: selecting (register 3) counts just when idle, and ending the selection
    // (register 1) opens the command phase. Writes out of turn change nothing.
    if (reg == 3 && value != 0 && sasiPhase == 0) {
        sasiPhase = 1;
        sasiStatusPort |= 0x02;
    } else if (reg == 1 && value == 0 && sasiPhase == 1) {
        sasiPhase = 2;
        sasiStatusPort |= 0x08;
        sasiCount = sasiTotal = 0;
        sasiNextByte(1);
    } else if (reg == 0 && sasiPhase == 2) {
        if (sasiCount == 0) {
            const int group = value >> 5;
            // The top three bits of the first byte set the command's length: 0x03 is group 0 and
            // takes 6 bytes, 0x28 is group 1 and takes 10.
            sasiTotal = group == 1 ? 10 : group == 2 ? 8 : 6;
        }
        if (sasiCount < 10) sasiCommand[static_cast<size_t>(sasiCount)] = value;
        sasiNextByte();
        ++sasiCount;
        if (sasiCount < sasiTotal) return;
        switch (sasiCommand[0]) {
        case 0x01: case 0x04: case 0x06: case 0x0B: sasiToStatus(0x0C, 0); break;
        case 0x03:
            sasiPhase = 5;
            // Swaps the status bits from command to data towards the program. The request bit
            // drops too, but sasiNextByte has already scheduled its return.
            sasiStatusPort = static_cast<uint8_t>((sasiStatusPort & ~0x0D) | 0x04);
            sasiCount = sasiTotal = 0;
            break;
        case 0xC2:
            sasiPhase = 6;
            sasiStatusPort &= static_cast<uint8_t>(~0x0D);
            sasiCount = sasiTotal = 0;
            break;
        // Commands not listed, reads and writes among them, end at once with status 2.
        default: sasiToStatus(0x0C, 2); break;
        }
    } else if (reg == 0 && sasiPhase == 6) {
        const uint8_t command = sasiCommand[0];
        if (sasiCount == 0) {
            sasiTotal = command == 0xC2 ? 10 : command == 0x0A ? int64_t{sasiCommand[4]} * 256 : 256;
            if (command == 0x0A) sasiToStatus(0x04, 2);
        }
        // After 0xC2 the program sends ten bytes, which are counted and not stored.
        sasiNextByte();
        ++sasiCount;
        if (sasiCount >= sasiTotal) sasiToStatus(0x0C, sasiStatus);
    }
}

}  // namespace vantile::x68k
