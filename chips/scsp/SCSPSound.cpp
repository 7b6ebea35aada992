/*
 * Runs the sound chip one 44.1 kHz sample at a time, together with the 68000 that programs it.
 * runLine() turns a video line into a number of samples, and renderSample() runs the CPU for 256
 * cycles, lets due timers fire, mixes the slots, feeds CD audio to the DSP and produces output.
 * The CPU, the host and the DMA share one register pair, r16() and w16(), and writes there take
 * effect at once. Interrupt sources collect in common[16], are masked by common[15], and reach the
 * CPU through checkPendingIRQ(), except for the DMA, which sets the line itself.
 */
#include "chips/scsp/SCSPSound.hpp"

#include "chips/scsp/SCSPTables.hpp"
#include "cpu/m68000/M68000Execute.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::chips {

namespace {

// Developer switches, read once: two numbers separated by a comma, or off.
struct Range {
    bool on = false;
    int64_t low = 0, high = 0;
};

// Empty fields and fields that are not wholly a number are dropped, and the range is on only if
// exactly two numbers remain. In base 10, "100,,200" gives 100 to 200, while "100,abc" leaves it
// off.
Range parseRange(const char* name, int base) {
    Range r;
    const char* value = std::getenv(name);
    if (!value) return r;
    std::vector<int64_t> numbers;
    std::string text(value);
    size_t start = 0;
    // The test includes equality because a trailing comma leaves start at the very end, where
    // substr() still yields an empty field.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!field.empty()) {
            char* end = nullptr;
            long long v = std::strtoll(field.c_str(), &end, base);
            // The first half rejects text without digits, the second rejects text with something
            // after them.
            if (end != field.c_str() && *end == '\0') numbers.push_back(v);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (numbers.size() == 2) {
        r.on = true;
        r.low = numbers[0];
        r.high = numbers[1];
    }
    return r;
}

struct Diagnostics {
    Range trace = parseRange("SAT_68KTRACE", 10);
    // Being set is enough here, even to an empty value.
    bool resetLog = std::getenv("SAT_SNDRESETLOG") != nullptr;
    Range ramWatch = parseRange("SAT_SWATCH", 16);
    Range writeLog = parseRange("SAT_SCSPWLOG", 10);
};

const Diagnostics& diagnostics() {
    // Initialised on the first call, so changing the environment after that has no effect.
    static const Diagnostics d;
    return d;
}

}  // namespace

SCSPSound::SCSPSound(SCSPHost& h) : host(h), ram(ramSize, 0), cdFIFO(cdFIFOSize, 0) {
    waits = host.soundCPUWaits();
    scspTables();
    const Diagnostics& d = diagnostics();
    // Copied into a member so that a RAM write with the watch off costs one test.
    watching_ = d.ramWatch.on;
    if (d.trace.on) {
        // The hook holds this, so the object has to stay at its address while the hook is
        // installed.
        cpu.traceHook = [this](SoundCPU& c) {
            const Range& t = diagnostics().trace;
            int64_t frame = host.debugFrame();
            if (frame >= t.low && frame <= t.high)
                std::fprintf(stderr, "68K %06X %.2f\n", (c.pc - 2) & 0xFFFFFF, static_cast<double>(c.cycles) / 256.0);
        };
    }
}

// Leaves the CPU held: it runs nothing until setReset(false). Samples already queued and the
// running sample fraction are not touched.
void SCSPSound::reset() {
    std::fill(ram.begin(), ram.end(), 0);
    slots.fill(Slot{});
    common.fill(0);
    ringBuffer.fill(0);
    bufPtr = 0;
    // 0xFFFF is the mark of an expired timer, which interruptReset() looks for.
    timerCount = {0xFFFF, 0xFFFF, 0xFFFF};
    // An expiry of -1 means the timer is not running, and the maximum below means that none is
    // due.
    timerExpiry = {-1, -1, -1};
    nextTimerExpiry = std::numeric_limits<int64_t>::max();
    irqTimA = irqTimBC = irqMidi = irqCPU = irqDMA = 0;
    midiW = midiR = 0;
    midiInOverflow = false;
    midiOutW = midiOutR = 0;
    midiOutLeft = 0;
    mcieb = mcipd = 0;
    dsp = DSP{};
    programDecoded_ = false;
    isHeld = true;
    cpuCycles = 0;
    cpu.cycles = 0;
    cpuIRQLevel = 0;
    cdRead = cdWrite = cdCount = 0;
}

void SCSPSound::setReset(bool hold) {
    if (diagnostics().resetLog && hold != isHeld)
        std::fprintf(stderr, "68K %s frame %lld line %lld (pc %06X)\n", hold ? "held in reset" : "released",
                     static_cast<long long>(host.debugFrame()), static_cast<long long>(host.debugLine()), cpu.pc);
    // Acts only on the change from held to released, so releasing a running CPU does not restart
    // it. The cycle count is set after cpu.reset() so that the CPU resumes on the sample clock.
    if (isHeld && !hold) {
        cpu.reset();
        cpu.cycles = cpuCycles;
    }
    isHeld = hold;
}

// ---------------------------------------------------------------------------
// Sound RAM

uint16_t SCSPSound::ramRead16(int64_t address) const {
    // The mask wraps at 512 KB and drops the low bit, so 0x80001 reads the word at 0. The high
    // byte comes first.
    size_t a = static_cast<size_t>(address & 0x7FFFE);
    return static_cast<uint16_t>((ram[a] << 8) | ram[a + 1]);
}

void SCSPSound::ramWrite8(int64_t address, uint8_t value) {
    ram[static_cast<size_t>(address & 0x7FFFF)] = value;
    watch(address & 0x7FFFF, 8, value, "main");
}

// DMA transfers into RAM pass through here too, so the watch log shows them as "main".
void SCSPSound::ramWrite16(int64_t address, uint16_t value) {
    size_t a = static_cast<size_t>(address & 0x7FFFE);
    ram[a] = static_cast<uint8_t>(value >> 8);
    ram[a + 1] = static_cast<uint8_t>(value);
    watch(static_cast<int64_t>(a), 16, value, "main");
}

// Prints a write that touches the watched range, and stops for good after 200 lines, because
// reset() does not clear the count.
void SCSPSound::watch(int64_t address, int width, uint32_t value, const char* writer) {
    if (!watching_ || ramWatchCount >= 200) return;
    const Range& w = diagnostics().ramWatch;
    // A word covers two bytes: one written at 0x100 is reported for a range that begins at 0x101.
    int64_t last = address + (width == 16 ? 1 : 0);
    if (last < w.low || address > w.high) return;
    ++ramWatchCount;
    std::fprintf(stderr, "sound RAM %05llX <- %0*X (%d) by %s (68K pc %06X) frame %lld line %lld\n",
                 static_cast<long long>(address), width / 4, value, width, writer, cpu.pc,
                 static_cast<long long>(host.debugFrame()), static_cast<long long>(host.debugLine()));
}

// ---------------------------------------------------------------------------
// The sound CPU's bus

void SCSPSound::setHostROMWindow(uint32_t base, const uint8_t* bytes, size_t size) {
    // Cleared first, so a refused window leaves none in place rather than the previous one.
    hostROM_ = nullptr;
    hostROMBase_ = hostROMSpan_ = 0;
    // The window has to start on an even address above the chip's registers and inside the 24-bit
    // space.
    if (!bytes || (base & 1) || base < 0x101000 || base > 0xFFFFFF) return;
    // Cut off at the end of the address space and rounded down to whole words: base 0xFFFF00 with
    // size 0x300 gives 0x100 bytes.
    const size_t span = std::min<size_t>(size, 0x1000000 - base) & ~size_t(1);
    // Keeps the pointer without copying, so the caller's bytes must outlive the window.
    hostROM_ = bytes;
    hostROMBase_ = base;
    hostROMSpan_ = static_cast<uint32_t>(span);
}

// Addresses from 0x101000 up are offered to the host first. If it declines, bit 21 and above are
// ignored, so 0x300400 lands on register 0x400. Space that belongs to nobody reads as 0, and only
// RAM and register accesses add a wait state.
uint16_t SCSPSound::read16Bus(uint32_t address) {
    address &= 0xFFFFFF;
    if ((address & 0xFFF000) >= 0x101000) {
        if (auto v = host.soundBusRead16(address & 0xFFFFFE)) return *v;
    }
    uint32_t a = address & 0x1FFFFE;
    if (a < 0x101000 && waits) cpu.addWaitStates(1);
    if (a < 0x100000) return ramRead16(a);
    if (a < 0x101000) return r16(address & 0xFFE, true, true);
    return 0;
}

uint8_t SCSPSound::read8(uint32_t address) {
    address &= 0xFFFFFF;
    if ((address & 0xFFF000) >= 0x101000) {
        if (auto v = host.soundBusRead16(address & 0xFFFFFE)) return static_cast<uint8_t>((address & 1) ? *v : *v >> 8);
    }
    uint32_t a = address & 0x1FFFFF;
    if (a < 0x101000 && waits) cpu.addWaitStates(1);
    // The megabyte below the registers holds the 512 KB of RAM twice.
    if (a < 0x100000) return ram[a & 0x7FFFF];
    if (a < 0x101000) {
        // The MIDI status is in the high byte and the received byte in the low one. Reading 0x404
        // therefore just looks, while 0x405 takes the byte out of the FIFO.
        uint16_t w = r16(address & 0xFFE, true, (address & 1) != 0);
        return static_cast<uint8_t>((address & 1) ? w : w >> 8);
    }
    return 0;
}

void SCSPSound::write16(uint32_t address, uint16_t value) {
    address &= 0xFFFFFF;
    if ((address & 0xFFF000) >= 0x101000 && host.soundBusWrite16(address & 0xFFFFFE, value, 0xFFFF)) return;
    uint32_t a = address & 0x1FFFFE;
    if (a < 0x101000 && waits) cpu.addWaitStates(1);
    if (a < 0x100000) {
        size_t r = a & 0x7FFFE;
        ram[r] = static_cast<uint8_t>(value >> 8);
        ram[r + 1] = static_cast<uint8_t>(value);
        watch(static_cast<int64_t>(r), 16, value, "68K");
    } else if (a < 0x101000) {
        w16(address & 0xFFE, value);
    }
}

void SCSPSound::write8(uint32_t address, uint8_t value) {
    address &= 0xFFFFFF;
    if ((address & 0xFFF000) >= 0x101000) {
        bool odd = (address & 1) != 0;
        // The byte goes to its own half of the word, and the mask tells the host which half is
        // meant.
        uint16_t word = odd ? value : static_cast<uint16_t>(value << 8);
        if (host.soundBusWrite16(address & 0xFFFFFE, word, odd ? 0x00FF : 0xFF00)) return;
    }
    uint32_t a = address & 0x1FFFFF;
    if (a < 0x101000 && waits) cpu.addWaitStates(1);
    if (a < 0x100000) {
        ram[a & 0x7FFFF] = value;
        watch(a & 0x7FFFF, 8, value, "68K");
    } else if (a < 0x101000) {
        // Registers are written as words, so the other half is read back first. Side effects are
        // off, or a byte write could remove a MIDI byte. Writing 0x12 to the odd byte of 0xAB00
        // stores 0xAB12.
        uint16_t w = r16(address & 0xFFE, false, false);
        w = (address & 1) ? static_cast<uint16_t>((w & 0xFF00) | value) : static_cast<uint16_t>((w & 0x00FF) | (value << 8));
        w16(address & 0xFFE, w);
    }
}

// Sets bit 7 and returns the value from before. It makes two ordinary accesses, so with waits on
// it pays for both.
uint8_t SCSPSound::tas(uint32_t address) {
    uint8_t v = read8(address);
    write8(address, static_cast<uint8_t>(v | 0x80));
    return v;
}

// The 68000's calls, forwarded without a virtual hop.
uint8_t SCSPSoundBus::read8(uint32_t a) { return chip_->read8(a); }
uint16_t SCSPSoundBus::read16(uint32_t a) { return chip_->read16(a); }
void SCSPSoundBus::write8(uint32_t a, uint8_t v) { chip_->write8(a, v); }
void SCSPSoundBus::write16(uint32_t a, uint16_t v) { chip_->write16(a, v); }
uint8_t SCSPSoundBus::tas(uint32_t a) { return chip_->tas(a); }
int SCSPSoundBus::interruptAcknowledge(int level) { return chip_->interruptAcknowledge(level); }
void SCSPSoundBus::resetInstruction() { chip_->resetInstruction(); }
// Instruction fetches use the data path, wait states and register side effects included.
uint16_t SCSPSoundBus::readProgram16(uint32_t a) { return chip_->read16(a); }
uint16_t SCSPSoundBus::fetchProgram16(uint32_t a) { return chip_->read16(a); }

// Returns the 68000 autovector number, 26 for level 2. With waits on, the cycle is aligned to the
// E clock, a tenth of the CPU clock: at phase 3 it adds 8 and at phase 8 it adds 13, both ending
// one past a multiple of ten.
int SCSPSound::interruptAcknowledge(int level) {
    if (waits) {
        int64_t r = cpu.cycles % 10;
        cpu.addWaitStates(static_cast<int>((r < 7 ? 10 : 20) - r + 1));
    }
    return 24 + level;
}

// ---------------------------------------------------------------------------
// Registers

void SCSPSound::registerWrite8(int64_t offset, uint8_t value) {
    int64_t o = offset & 0xFFF;
    uint16_t w = r16(o & 0xFFE, false, false);
    w = (o & 1) ? static_cast<uint16_t>((w & 0xFF00) | value) : static_cast<uint16_t>((w & 0x00FF) | (value << 8));
    w16(o & 0xFFE, w);
}

// With sideEffects false nothing moves in the MIDI FIFO; takesMIDIByte says whether the read
// covers the low byte of 0x404.
uint16_t SCSPSound::r16(int64_t offset, bool sideEffects, bool takesMIDIByte) {
    uint32_t o = static_cast<uint32_t>(offset) & 0xFFE;
    // 32 bytes per slot: offset 0x046 is word 3 of slot 2.
    if (o < 0x400) return slots[o >> 5].data[(o & 0x1E) >> 1];
    if (o < 0x430) {
        size_t i = (o - 0x400) >> 1;
        switch (o) {
        case 0x404:
            if (!sideEffects) return common[i];
            return midiStatus(sideEffects, takesMIDIByte);
        case 0x408: common[i] = latchedMSLCData; break;
        case 0x42A: common[i] = mcieb; break;
        case 0x42C: common[i] = mcipd; break;
        default: break;
        }
        return common[i];
    }
    if (o < 0x600) return 0;
    // The range holds 128 words but the buffer 64, so it appears twice.
    if (o < 0x700) return static_cast<uint16_t>(ringBuffer[(o >> 1) & 63]);
    if (o < 0x780) return static_cast<uint16_t>(dsp.coef[(o - 0x700) >> 1]);
    if (o < 0x7C0) return dsp.madrs[(o - 0x780) >> 1];
    // A second view of madrs for reading; w16() ignores writes to it.
    if (o < 0x800) return dsp.madrs[(o - 0x7C0) >> 1];
    if (o < 0xC00) return dsp.mpro[(o - 0x800) >> 1];
    // Splits a 32-bit value over two words, high half first: 0x00123456 reads as 0x0012, then
    // 0x3456.
    auto half = [o](int32_t v) { return static_cast<uint16_t>((o & 2) ? v : static_cast<uint32_t>(v) >> 16); };
    if (o < 0xE00) return half(dsp.temp[(o & 0x1FC) >> 2]);
    if (o < 0xE80) return half(dsp.mems[(o & 0x7C) >> 2]);
    if (o < 0xEC0) return half(dsp.mixs[(o & 0x3C) >> 2]);
    if (o < 0xEE0) return static_cast<uint16_t>(dsp.efreg[(o & 0x1E) >> 1]);
    if (o < 0xEE4) return static_cast<uint16_t>(dsp.exts[(o & 2) >> 1]);
    return 0;
}

// Stores the word, then updates whatever is derived from it, so the sample loop can use ready
// values such as the slot step and the DMA addresses. Offsets from 0xC00 up store nothing.
void SCSPSound::w16(int64_t offset, uint16_t value) {
    uint32_t o = static_cast<uint32_t>(offset) & 0xFFE;
    const Range& log = diagnostics().writeLog;
    if (log.on) {
        int64_t frame = host.debugFrame();
        if (frame >= log.low && frame <= log.high)
            std::fprintf(stderr, "SCSPW %lld %03X %04X FFFF %.2f\n", static_cast<long long>(frame), o, value,
                         static_cast<double>(cpu.cycles) / 256.0);
    }
    if (o < 0x400) {
        Slot& slot = slots[o >> 5];
        int word = static_cast<int>((o & 0x1E) >> 1);
        slot.data[word] = value;
        const SCSPTables& t = scspTables();
        switch (word) {
        case 0:
            if (value & 0x1000) {
                // Runs with the new word already stored. The trigger bit is then cleared, so it
                // reads back as 0 and a later byte write to this word does not repeat it.
                keyScan();
                slot.data[0] &= ~0x1000;
            }
            break;
        case 5:
            slot.eg.rr = t.dr[2 * (value & 0x1F)];
            // The field counts the other way round: 0 gives 31 and 31 gives 0.
            slot.eg.dl = 31 - ((value >> 5) & 0x1F);
            break;
        case 8: slot.step = step(slot); break;
        case 9: computeLFO(slot); break;
        default: break;
        }
        return;
    }
    if (o < 0x430) {
        size_t i = (o - 0x400) >> 1;
        switch (o) {
        case 0x402:
            common[i] = value;
            // Two bits choose 8192, 16384, 32768 or 65536.
            dsp.rbl = 8192u << ((value >> 7) & 3);
            dsp.rbp = value & 0x3F;
            break;
        case 0x406:
            common[i] = value;
            midiOutWrite(static_cast<uint8_t>(value));
            break;
        case 0x408:
            common[i] = value;
            latchedMSLC = value >> 11;
            break;
        case 0x412:
            common[i] = value;
            dmaMEA = (dmaMEA & 0xF0000) | (value & 0xFFFE);
            break;
        case 0x414:
            common[i] = value;
            // The top four bits extend the memory address and the rest is the register address:
            // 0x2ABC sets address bits 16 to 19 to 2 and the register offset to 0xABC.
            dmaMEA = (dmaMEA & 0xFFFE) | (static_cast<uint32_t>(value >> 12) << 16);
            dmaRGA = value & 0xFFE;
            break;
        case 0x416:
            common[i] = value;
            dmaTLG = value & 0xFFE;
            dmaDir = (value & 0x2000) != 0;
            dmaGate = (value & 0x4000) != 0;
            // A transfer that writes its own start bit does not start another inside it.
            if ((value & 0x1000) && !dmaRunning_) execDMA();
            break;
        case 0x418:
        case 0x41A:
        case 0x41C:
            common[i] = value;
            setTimer(static_cast<int>((o - 0x418) >> 1));
            break;
        case 0x41E:
            common[i] = value;
            checkPendingIRQ();
            break;
        case 0x420:
            // Software can raise just this one bit; the others are left to the hardware sources.
            common[i] |= value & 0x20;
            if (common[15] & common[16] & 0x20) checkPendingIRQ();
            break;
        case 0x422:
            common[i] = value;
            // The pending bits go first, because interruptReset() works out the new level from
            // what is left.
            common[16] &= static_cast<uint16_t>(~value);
            interruptReset(value);
            break;
        case 0x424:
        case 0x426:
        case 0x428:
            common[i] = value;
            // Changes the stored levels alone. The CPU line follows at the next checkPendingIRQ().
            recomputeLevels();
            break;
        case 0x42A:
            mcieb = value;
            common[i] = value;
            hostCheck();
            break;
        case 0x42C:
            if (value & 0x20) {
                mcipd |= 0x20;
                hostCheck();
            }
            break;
        case 0x42E:
            common[i] = value;
            // Writing ones clears the matching pending bits.
            mcipd &= static_cast<uint16_t>(~value);
            hostCheck();
            break;
        default: common[i] = value; break;
        }
        return;
    }
    if (o < 0x600) return;
    if (o < 0x700) {
        ringBuffer[(o >> 1) & 63] = static_cast<int16_t>(value);
        return;
    }
    if (o < 0x780) {
        dsp.coef[(o - 0x700) >> 1] = static_cast<int16_t>(value);
        return;
    }
    if (o < 0x7C0) {
        dsp.madrs[(o - 0x780) >> 1] = value;
        return;
    }
    if (o < 0x800) return;
    if (o < 0xC00) {
        dsp.mpro[(o - 0x800) >> 1] = value;
        // The decoded copy no longer matches the program. Starting the DSP is left to the write at
        // 0xBF0.
        programDecoded_ = false;
        if (o == 0xBF0) dspStart();
    }
}

// ---------------------------------------------------------------------------
// Timers and interrupts

void SCSPSound::setTimer(int n) {
    uint16_t value = common[12 + n];
    uint32_t c = value & 0xFF, p = (value >> 8) & 7;
    timerCount[n] = c << 8;
    if (c == 0xFF) return;
    // The timer has 255 - c steps of 2^p samples, and a sample is 256 cycles. For 0x02FD, c is 253
    // and p is 2, so it expires after 8 samples, or 2048 cycles.
    timerExpiry[n] = cpu.cycles + ((static_cast<int64_t>(255 - c) << p) << 8);
    recomputeNextTimer();
}

void SCSPSound::recomputeNextTimer() {
    nextTimerExpiry = std::numeric_limits<int64_t>::max();
    for (int64_t e : timerExpiry)
        if (e >= 0 && e < nextTimerExpiry) nextTimerExpiry = e;
}

// Timers do not reload: one that is due is switched off, and its count reads 0xFF until the
// register is written again. Timer A also raises a host interrupt bit.
void SCSPSound::timersExpired(int64_t t) {
    if (t < nextTimerExpiry) return;
    static constexpr uint16_t bits[3] = {0x40, 0x80, 0x100};
    for (int n = 0; n < 3; ++n) {
        if (timerExpiry[n] < 0 || timerExpiry[n] > t) continue;
        timerExpiry[n] = -1;
        timerCount[n] = 0xFFFF;
        common[16] |= bits[n];
        common[12 + n] |= 0xFF;
        checkPendingIRQ();
        if (n == 0) {
            mcipd |= 0x40;
            hostCheck();
        }
    }
    recomputeNextTimer();
}

void SCSPSound::checkPendingIRQ() {
    // The MIDI bit is derived from the FIFO, so it returns for as long as unread bytes wait.
    if (host.midiConnected() && midiW != midiR) common[16] |= 0x08;
    uint16_t pending = common[16];
    // With nothing pending the CPU line is left as it was. Pending sources that are all masked go
    // on and set level 0.
    if (pending == 0) return;
    uint16_t both = pending & common[15];
    int64_t level = 0;
    // The first match in this order wins, whatever its level: timer A at level 2 goes ahead of
    // MIDI at level 5.
    if (both & 0x20)
        level = irqCPU;
    else if (both & 0x40)
        level = irqTimA;
    else if (both & 0x180)
        level = irqTimBC;
    else if (both & 0x08)
        level = irqMidi;
    cpuIRQLevel = level;
    cpu.setIRQ(static_cast<int>(level));
}

void SCSPSound::recomputeLevels() {
    auto level = [this](int k) {
        // Builds a level from bit k of three registers, lowest first. Set in the first and third,
        // it gives 1 + 4 = 5.
        return static_cast<int64_t>(((common[18] >> k) & 1) | (((common[19] >> k) & 1) << 1) | (((common[20] >> k) & 1) << 2));
    };
    irqTimA = level(6);
    irqTimBC = level(7);
    irqMidi = level(3);
    irqCPU = level(5);
    irqDMA = level(4);
}

void SCSPSound::interruptReset(uint16_t scire) {
    if (scire & 0x1E8) {
        cpuIRQLevel = 0;
        cpu.setIRQ(0);
    }
    // The remaining sources get their level back here, after the line was dropped. Expired timers
    // have their bits set again after this check, so they count from the next one.
    checkPendingIRQ();
    static constexpr uint16_t bits[3] = {0x40, 0x80, 0x100};
    for (int n = 0; n < 3; ++n)
        if (timerCount[n] == 0xFFFF) common[16] |= bits[n];
}

void SCSPSound::hostCheck() {
    // There is no memory of earlier calls, so the host can be told again while the same bit stays
    // pending.
    if (mcieb & mcipd) host.soundInterrupt();
}

// ---------------------------------------------------------------------------
// MIDI

uint16_t SCSPSound::midiStatus(bool sideEffects, bool takesMIDIByte) {
    if (!host.midiConnected()) {
        // Reports both FIFOs as empty when no MIDI is connected.
        common[2] = 0x0900;
        return common[2];
    }
    // One place stays free so that full and empty can be told apart, which leaves room for 31
    // bytes.
    auto full = [](int64_t w, int64_t r) { return ((w + 1) & 31) == r; };
    // The word is put together before the read position moves, so the reader gets the very byte it
    // takes. With the FIFO empty the byte is an old one, marked by 0x0100.
    uint16_t word = midiIn[static_cast<size_t>(midiR & 31)];
    if (full(midiOutW, midiOutR)) word |= 0x1000;
    if (midiOutW == midiOutR) word |= 0x0800;
    if (midiInOverflow) word |= 0x0400;
    if (full(midiW, midiR)) word |= 0x0200;
    if (midiW == midiR) word |= 0x0100;
    common[2] = word;
    if (sideEffects && takesMIDIByte) {
        midiInOverflow = false;
        if (midiW != midiR) midiR = (midiR + 1) & 31;
        if (midiW == midiR) {
            common[16] &= static_cast<uint16_t>(~0x08);
            // Drops the line only if its level is the MIDI one; checkPendingIRQ() below then
            // brings back whatever still waits.
            if (cpuIRQLevel == irqMidi) {
                cpuIRQLevel = 0;
                cpu.setIRQ(0);
            }
        }
        checkPendingIRQ();
    }
    return word;
}

void SCSPSound::midiInput(uint8_t byte) {
    if (((midiW + 1) & 31) != midiR) {
        midiIn[static_cast<size_t>(midiW)] = byte;
        midiW = (midiW + 1) & 31;
    } else {
        // The new byte is lost, and the mark stays until a read takes a byte.
        midiInOverflow = true;
    }
    checkPendingIRQ();
}

void SCSPSound::midiOutWrite(uint8_t byte) {
    if (!host.midiConnected()) return;
    if (((midiOutW + 1) & 31) == midiOutR) return;
    // The delay starts with the first byte into an empty FIFO. Later bytes queue behind it.
    if (midiOutW == midiOutR) midiOutLeft = midiByteSamples;
    midiOutFIFO[static_cast<size_t>(midiOutW)] = byte;
    midiOutW = (midiOutW + 1) & 31;
}

void SCSPSound::midiOutPace() {
    if (midiOutW == midiOutR) return;
    midiOutLeft -= 1;
    if (midiOutLeft <= 0) {
        host.midiOut(midiOutFIFO[static_cast<size_t>(midiOutR)]);
        midiOutR = (midiOutR + 1) & 31;
        // Adding instead of assigning carries over what the count went below zero, so long runs
        // keep their rate.
        if (midiOutW != midiOutR) midiOutLeft += midiByteSamples;
    }
}

// ---------------------------------------------------------------------------
// DMA

void SCSPSound::execDMA() {
    dmaRunning_ = true;
    // Worked on as copies, because the transfer can overwrite the DMA registers through w16().
    uint32_t mea = dmaMEA, rga = dmaRGA, n = dmaTLG;
    uint16_t saved[3] = {common[9], common[10], common[11]};
    bool gate = dmaGate;
    if (!dmaDir) {
        // The length is in bytes and moves as words, so a length of 0 moves nothing. With the gate
        // on, zeros are written and the source address stands still.
        for (uint32_t k = 0; k < n / 2; ++k) {
            uint16_t value = gate ? 0 : ramRead16(mea & 0x7FFFE);
            // Offsets past the register area are skipped instead of wrapping to the slots.
            if (rga <= 0xFFF) w16(rga, value);
            rga += 2;
            if (!gate) mea += 2;
        }
        // Puts back the three DMA registers in case the transfer ran over them.
        common[9] = saved[0];
        common[10] = saved[1];
        common[11] = saved[2];
    } else {
        for (uint32_t k = 0; k < n / 2; ++k) {
            uint16_t value = gate ? 0 : (rga <= 0xFFF ? r16(rga, true, true) : 0);
            ramWrite16(mea & 0x7FFFE, value);
            mea += 2;
            if (!gate) rga += 2;
        }
    }
    common[11] &= static_cast<uint16_t>(~0x1000);
    // The DMA has no pending bit: its level goes straight to the CPU line.
    if (common[15] & 0x10) {
        cpuIRQLevel = irqDMA;
        cpu.setIRQ(static_cast<int>(irqDMA));
    }
    dmaRunning_ = false;
}

// ---------------------------------------------------------------------------
// Line scheduling, CD-DA and samples

void SCSPSound::runLine(int64_t) {
    double lines = host.soundLinesPerSecond();
    // A rate that is not a positive finite number (or under one line a second, more
    // than a second of sound per line) renders nothing rather than rendering for ever.
    if (!(lines >= 1) || !std::isfinite(lines)) return;
    // Carries the fraction from line to line. At 15,750 lines a second a line is worth 2.8
    // samples, so the first renders 2 and the second 3.
    sampleFraction += 44100.0 / lines;
    while (sampleFraction >= 1) {
        sampleFraction -= 1;
        renderSample();
    }
}

void SCSPSound::renderSample() {
    int64_t target = cpuCycles + 256;
    if (!isHeld && !halted) {
        // The CPU stops at each expiry inside the sample, so a timer interrupt arrives at its own
        // time and not at the end. The limit is read afresh each round, since the program may
        // start a timer meanwhile.
        while (nextTimerExpiry <= target) {
            int64_t due = nextTimerExpiry;
            cpu.run(due);
            timersExpired(due);
        }
        cpu.run(target);
    } else {
        // A held CPU's clock moves on as well, and timers still expire below.
        cpu.cycles = target;
    }
    cpuCycles = target;
    timersExpired(target);

    int64_t left = 0, right = 0;
    slotPass(left, right);

    // Takes a whole stereo pair or none; with less than a pair the DSP inputs are silent. They are
    // filled before dspRun() so that they belong to this sample.
    if (cdCount < 2) {
        dsp.exts = {0, 0};
    } else {
        dsp.exts[0] = cdFIFO[static_cast<size_t>(cdRead)];
        cdRead = (cdRead + 1) % cdFIFOSize;
        dsp.exts[1] = cdFIFO[static_cast<size_t>(cdRead)];
        cdRead = (cdRead + 1) % cdFIFOSize;
        cdCount -= 2;
    }
    dspRun();
    outputStage(left, right);
    midiOutPace();
    updateMonitor();
}

// Expects 2352 bytes, that is 1176 little-endian values: 0x34, 0x12 becomes 0x1234. Once the FIFO
// is full the rest of the sector is dropped.
void SCSPSound::pushCDAudio(const uint8_t* sector) {
    for (int i = 0; i < 1176 && cdCount < cdFIFOSize; ++i) {
        cdFIFO[static_cast<size_t>(cdWrite)] = static_cast<int16_t>(sector[2 * i] | (sector[2 * i + 1] << 8));
        cdWrite = (cdWrite + 1) % cdFIFOSize;
        ++cdCount;
    }
}

void SCSPSound::takeSamples(const std::function<void(float, float)>& body) {
    // The body must not add to samples while this loop walks them.
    for (auto [l, r] : samples) body(l, r);
    samples.clear();
}

// Packs the chosen slot's position, envelope state and level into the word r16() returns at 0x408.
// Position 3, state 2 and level 9 give 0x180 + 0x40 + 0x09 = 0x1C9. It runs last, so a read sees
// the finished sample.
void SCSPSound::updateMonitor() {
    const Slot& s = slots[static_cast<size_t>(latchedMSLC & 31)];
    uint32_t addr = (s.curAddr >> 12) >> 12;
    uint32_t level = 31 - ((static_cast<uint32_t>(s.eg.volume) >> 21) & 31);
    latchedMSLCData = static_cast<uint16_t>(((addr & 0xF) << 7) | ((static_cast<uint32_t>(s.eg.state) & 3) << 5) | level);
}

}  // namespace vantile::chips

namespace vantile::m68000 {
// Generates the CPU core for this bus here, where the bodies of the bus calls are visible and can
// be inlined.
template class BasicM68000<chips::SCSPSoundBus>;
}  // namespace vantile::m68000
