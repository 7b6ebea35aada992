/*
 * Emulates the 32X beside a Mega Drive: two SH-2 processors and the memory, registers, sound and
 * frame buffers they share with the 68000. When the 68000 touches the register window, run first
 * brings the SH-2s up to its time, so each side sees the other's writes in order. Register
 * accesses carry a cpu number, -1 for the 68000 and 0 or 1 for an SH-2. beginLine times the
 * interrupts and buffer swaps, and mixLine lays the shown buffer over a picture line. A load
 * checks its fields before setting them and leaves the large memories for take.
 */
#include "systems/megadrive/32x/Mars32X.hpp"

#include "systems/megadrive/MegaDriveMachine.hpp"
#include "systems/megadrive/MegaDriveMachineCPUs.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace vantile::md {

namespace {

// Accepts a whole decimal number with an optional sign and nothing else: "+12" passes, while
// "12x", " 12" and "-" are refused. `out` is written only on success, so callers keep their
// default.
bool parseInt(const char* s, int64_t& out) {
    if (!s || !*s) return false;
    std::string t(s);
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size()) return false;
    for (size_t j = i; j < t.size(); ++j)
        if (t[j] < '0' || t[j] > '9') return false;
    // strtoll reports overflow through errno, and a value left from an earlier call would refuse a
    // good number.
    errno = 0;
    long long v = std::strtoll(t.c_str(), nullptr, 10);
    if (errno) return false;
    out = v;
    return true;
}

// A count-prefixed array of 16-bit words (StateWriter::array) of at most `out`'s size,
// read into it; a longer count fails the read before any word is read (a fuzzed count
// of a megabyte had been read, allocated and copied on every such load). The count.
template <size_t N>
size_t wordsUpTo(StateReader& r, std::array<uint16_t, N>& out) {
    const uint32_t n = r.u32();
    if (n > N) r.fail();
    const uint8_t* p = r.view(int64_t(n) * 2);
    // Checked before p is read. On failure `out` stays as the caller filled it and the count is 0.
    if (r.failed()) return 0;
    // Words are stored low byte first: 0x34, 0x12 gives 0x1234.
    for (uint32_t i = 0; i < n; ++i) out[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
    return n;
}
// The same of exactly `out`'s size.
template <size_t N>
void words(StateReader& r, std::array<uint16_t, N>& out) {
    if (wordsUpTo(r, out) != N) r.fail();
}
// A count-prefixed pair of booleans (StateWriter::array of a vector<bool>), without one.
void writePair(StateWriter& w, const std::array<bool, 2>& v) {
    w.u32(2);
    w.boolean(v[0]);
    w.boolean(v[1]);
}
void readPair(StateReader& r, std::array<bool, 2>& out) {
    if (r.u32() != 2) r.fail();
    out[0] = r.boolean();
    out[1] = r.boolean();
}
// A PWM channel's FIFO as a count-prefixed array of words, without a copy of it.
void writeQueue(StateWriter& w, const std::deque<uint16_t>& q) {
    w.u32(uint32_t(q.size()));
    for (uint16_t v : q) w.u16(v);
}

// Developer switches, read once per process.
struct MarsSwitches {
    // Frame 0 and layer 0 are real choices, so -1 means not set. For debug, 0 means no printing.
    int64_t debug = 0, dumpFrame = -1, layer = -1;
    bool fbLog = false;
    float pwmFactor = 1.0f;
    MarsSwitches() {
        int64_t v;
        if (parseInt(std::getenv("MARS_DEBUG"), v)) debug = v;
        if (parseInt(std::getenv("MARS_DUMPFB"), v)) dumpFrame = v;
        if (parseInt(std::getenv("MARS_LAYER"), v)) layer = v;
        fbLog = std::getenv("MARS_FBLOG") != nullptr;
        if (const char* k = std::getenv("MARS_PWM")) {
            char* end = nullptr;
            double d = std::strtod(k, &end);
            // The text must be a finite number to its last character; "0.5x" or "inf" leaves the
            // factor at 1. The factor also scales the range that readFields accepts for the sound
            // levels.
            if (end != k && *end == 0 && std::isfinite(d)) pwmFactor = float(d);
        }
    }
};

const MarsSwitches& marsSwitches() {
    // Built at the first call, so later changes to the environment have no effect.
    static const MarsSwitches s;
    return s;
}

// Fills `size` bytes with copies of the image: 0x800 bytes appear eight times in 0x4000. A longer
// image is cut off, and an empty one gives zeros, which also avoids the modulo by zero.
std::vector<uint8_t> repeated(const std::vector<uint8_t>& image, size_t size) {
    std::vector<uint8_t> out(size, 0);
    if (image.empty()) return out;
    for (size_t i = 0; i < size; ++i) out[i] = image[i % image.size()];
    return out;
}

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Replaces just the bits in the mask: 0x1234 with value 0xABCD and mask 0xFF00 becomes 0xAB34.
// Byte writes reach the 16-bit registers this way.
void mergeInto(uint16_t& reg, uint16_t v, uint16_t mask) { reg = uint16_t((reg & ~mask) | (v & mask)); }

}  // namespace

Mars32X::Mars32X(MegaDriveMachine& m, const std::vector<uint8_t>& gBIOS, const std::vector<uint8_t>& masterBIOS,
                 const std::vector<uint8_t>& slaveBIOS)
    : machine(m) {
    // A short image leaves the rest of biosG as it was, and a long one is cut off.
    for (size_t i = 0; i < biosG.size() && i < gBIOS.size(); ++i) biosG[i] = gBIOS[i];
    biosSH[0] = repeated(masterBIOS, 0x4000);
    biosSH[1] = repeated(slaveBIOS, 0x4000);
    sdram.assign(0x40000, 0);
    for (auto& c : cacheRAM) c.assign(0x1000, 0);
    for (auto& d : dram) d.assign(0x10000, 0);
    for (int c = 0; c < 2; ++c) {
        // The buses point back to this object and the SH-2s point into its `buses`, so a plain
        // copy of the object would still refer to the old one.
        buses[c].cpu = c;
        buses[c].mars = this;
        sh2[c].bus = &buses[c];
    }
}

int64_t Mars32X::mainCycles() const { return machine.cpus->cpu.cycles; }

void Mars32X::powerOn() {
    std::fill(sdram.begin(), sdram.end(), 0);
    for (auto& d : dram) std::fill(d.begin(), d.end(), 0);
    palette.fill(0);
    // Until a program sets the enable bit, mainRead16 and mainWrite claim no more than the
    // register window and the ID words.
    adapterEnabled = resetReleased = false;
    a15100 = 0;
    accessAuth = 0;
    cmdInt = romBank = dreqControl = 0;
    dreqSource = dreqDestination = {0, 0};
    dreqSize = segaTV = 0;
    hintVector = {0, 0};
    comm.fill(0);
    fifo[0].clear();
    fifo[1].clear();
    fifoWriteBlock = fifoReadBlock = 0;
    fifoReady = {false, false};
    vintEnable = hintEnable = cmdEnable = pwmEnable = vintPending = {false, false};
    hintInVBlank = 0;
    hcountRegister = 0;
    // beginLine adds one before it compares, so -1 makes the first line count as 0.
    hcountCompare = -1;
    pwmControl = pwmCycleRegister = 0;
    pwmCycle = pwmTM = pwmTick = 0;
    lch.clear();
    rch.clear();
    lchState = rchState = 0x4000;
    // run compares the clocks with nextPWM without asking whether the timer is on, so pwmStopped
    // has to lie above every time the clocks reach.
    nextPWM = pwmStopped;
    pwmLeft = pwmRight = 0;
    videoPriority = mode240 = displayMode = screenShift = autofillLength = 0;
    autofillAddress = autofillData = 0;
    fbSwap = fbShown = 0;
    vblank = false;
    masterReached = 0;
    for (SH2& s : sh2) {
        s.icount = 0;
        s.totalCycles = 0;
        s.runStart = 0;
    }
}

// ---- Scheduling

void Mars32X::run(int64_t untilMaster) {
    // A time already reached is no work. This happens after fifoWrite has let the SH-2s run ahead
    // of the 68000.
    if (masterReached >= untilMaster) return;
    masterReached = untilMaster;
    // The SH-2s run at 3/7 of the master clock: a line of 3420 master clocks is 1465 whole cycles.
    int64_t target = untilMaster * 3 / 7;
    if (!resetReleased) {
        // Held in reset, the processors execute nothing, but their clocks move on so that no
        // backlog builds up.
        for (SH2& s : sh2) s.totalCycles = target;
        return;
    }
    bool ran;
    // Each round gives both processors one slice and then runs the PWM ticks that both have
    // passed. The slower clock decides, so a tick is not handled while one of them is still before
    // it.
    do {
        ran = false;
        for (SH2& s : sh2) {
            int64_t t = s.totalCycles;
            if (t >= target) continue;
            // Slices of at most 128 cycles keep the two close enough to talk through shared
            // memory. A timer event that comes sooner ends the slice, so serviceTimers sees it on
            // time.
            int64_t end = std::min({t + 128, target, s.p.frtEvent, s.p.wdtEvent});
            // The slice also stops at the next PWM tick. If that tick is already due and waits for
            // the other processor, t + 1 still lets this one move on.
            if (nextPWM != pwmStopped) end = std::min(end, std::max(t + 1, nextPWM));
            // A timer event at or before t would otherwise give an empty slice, and the loop would
            // not end.
            if (end < t + 1) end = t + 1;
            s.run(int(end - t));
            s.serviceTimers();
            ran = true;
        }
        while (std::min(sh2[0].totalCycles, sh2[1].totalCycles) >= nextPWM) pwmTimerTick();
    } while (ran);
}

void Mars32X::beginLine(int line, int active) {
    currentLine = line;
    if (line == 0) {
        vblank = false;
        ++debugFrames;
        lineDebug();
    }
    // `active` is the number of picture lines, so this is the first line of the vertical blank.
    if (line == active) {
        vblank = true;
        // Both processors get the pending mark even with the interrupt disabled; enabling it later
        // then raises it at once through checkVInt.
        vintPending = {true, true};
        checkVInt();
        // A swap requested during the picture takes effect here, so the shown buffer does not
        // change halfway down.
        fbShown = fbSwap;
    }
    hcountCompare += 1;
    // With the register at 0 this fires on each line, with 3 on each fourth: the count goes 0, 1,
    // 2, 3 and returns to -1.
    if (hcountCompare >= hcountRegister) {
        hcountCompare = -1;
        // The count restarts in the blank too, even when no interrupt is raised there.
        if (line < active || hintInVBlank) raise(10, hintEnable);
    }
}

void Mars32X::lineDebug() {
    const MarsSwitches& s = marsSwitches();
    // A value of N prints on each Nth frame. Testing debug >= 1 first keeps the modulo from
    // dividing by zero.
    if (s.debug >= 1 && debugFrames % s.debug == 0) {
        std::printf("32X frame %d 68k pc %06X aden %d res %d fm %d | master pc %08X sr %03X | slave pc %08X sr %03X | "
                    "comm %04X %04X %04X %04X %04X %04X %04X %04X | mode %d fb %d\n",
                    int(debugFrames), machine.cpus->cpu.pc & 0xFFFFFF, int(adapterEnabled), int(resetReleased),
                    accessAuth, sh2[0].pc, sh2[0].sr, sh2[1].pc, sh2[1].sr, comm[0], comm[1], comm[2], comm[3],
                    comm[4], comm[5], comm[6], comm[7], displayMode, fbShown);
    }
    if (s.dumpFrame >= 0 && debugFrames == s.dumpFrame) {
        std::error_code ec;
        auto dir = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        for (int b = 0; b < 2; ++b) {
            std::ofstream out(dir / ("mars_fb" + std::to_string(b) + ".bin"), std::ios::binary);
            // Each buffer is 0x10000 words, hence 0x20000 bytes, written in the host's byte order.
            if (out) out.write(reinterpret_cast<const char*>(dram[b].data()), 0x20000);
        }
        std::printf("framebuffers dumped to %s (shown %d, mode %d)\n", dir.string().c_str(), fbShown, displayMode);
    }
}

// The enables are looked at now and nothing is remembered: a disabled processor misses this
// interrupt. The V interrupt differs, as vintPending keeps it.
void Mars32X::raise(int level, const std::array<bool, 2>& enables) {
    for (int c = 0; c < 2; ++c)
        if (enables[c]) sh2[c].setIRQ(level, true);
}

// Sets or drops level 12 from the enable and pending flags, so it has to be called after a change
// to either.
void Mars32X::checkVInt() {
    for (int c = 0; c < 2; ++c) sh2[c].setIRQ(12, vintEnable[c] && vintPending[c]);
}

void Mars32X::releaseReset() {
    resetReleased = true;
    for (SH2& s : sh2) {
        s.icount = 0;
        // The 68000 runs at 1/7 of the master clock, so one of its cycles is three SH-2 cycles.
        // Starting from its present time keeps the SH-2s from making up for the time spent in
        // reset.
        s.totalCycles = mainCycles() * 3;
        s.runStart = 0;
        s.reset();
    }
}

// ---- 68000 side

namespace {
// The register window 0xA15100-0xA153FF as offsets 0x000-0x07F, 0x100-0x17F, 0x200-0x3FF.
uint32_t windowOffset(uint32_t a) {
    // The address must lie in the window, or the subtraction wraps around. 0xA15180 is 0x80 in and
    // becomes 0x100, the VDP registers; 0xA15200 becomes 0x200, the palette.
    uint32_t o = (a & 0xA153FE) - 0xA15100;
    if (o < 0x80) return o;
    if (o < 0x100) return o - 0x80 + 0x100;
    return o + 0x100;
}
}  // namespace

// No value means that the address is not the 32X's and the caller has to answer it otherwise.
std::optional<uint16_t> Mars32X::mainRead16(uint32_t address) {
    uint32_t a = address & 0xFFFFFF;
    if (a >= 0xA15100 && a <= 0xA153FF) {
        // The SH-2s catch up first, so the 68000 reads what they have written by now.
        run(machine.now());
        return registerRead16(windowOffset(a), -1);
    }
    // The ID reads as the letters MARS, 0x4D41 then 0x5253. It stands before the enable test
    // because programs look for the adapter before they switch it on.
    if (a >= 0xA130EC && a <= 0xA130EF) return (a & 2) ? 0x5253 : 0x4D41;
    if (!adapterEnabled) return std::nullopt;
    if (a < 0x100) {
        // The H interrupt vector comes from writable registers instead of the BIOS: 0x70 picks
        // word 0 and 0x72 word 1.
        if (a >= 0x70 && a <= 0x73) return hintVector[(a >> 1) & 1];
        return be16(&biosG[a & 0xFE]);
    }
    // 0x840000 and 0x860000 reach the same 0x10000 words; the two halves differ in how writes
    // treat zero bytes.
    if (a >= 0x840000 && a <= 0x87FFFF) return backBuffer()[(a >> 1) & 0xFFFF];
    // A fixed view of the cartridge's first 512 KiB: 0x880000 is ROM address 0.
    if (a >= 0x880000 && a <= 0x8FFFFF) return be16(&machine.rom[a & machine.romMask & 0x7FFFE]);
    if (a >= 0x900000 && a <= 0x9FFFFF) {
        // The bank selects one of four 1 MiB parts: bank 2 turns 0x900010 into ROM address
        // 0x200010, before romMask is applied.
        uint32_t b = ((a - 0x900000) | uint32_t(romBank & 3) << 20) & machine.romMask & ~1u;
        return be16(&machine.rom[b]);
    }
    return std::nullopt;
}

// True means that the 32X claims the address, even where the write has no effect, as in the ID
// words, the BIOS area and the ROM windows.
bool Mars32X::mainWrite(uint32_t address, uint16_t value, uint16_t mask) {
    uint32_t a = address & 0xFFFFFF;
    if (a >= 0xA15100 && a <= 0xA153FF) {
        run(machine.now());
        registerWrite(windowOffset(a), value, mask, -1);
        return true;
    }
    if (a >= 0xA130EC && a <= 0xA130EF) return true;
    if (!adapterEnabled) return false;
    if (a < 0x100) {
        if (a >= 0x70 && a <= 0x73) mergeInto(hintVector[(a >> 1) & 1], value, mask);
        return true;
    }
    if (a >= 0x840000 && a <= 0x87FFFF) {
        frameBufferWrite((a >> 1) & 0xFFFF, value, mask, a >= 0x860000);
        return true;
    }
    if (a >= 0x880000 && a <= 0x9FFFFF) return true;
    return false;
}

// Limits DMA to the frame buffer and the two ROM windows; the registers and the BIOS area give no
// value.
std::optional<uint16_t> Mars32X::dmaRead(uint32_t address) {
    uint32_t a = address & 0xFFFFFF;
    if (!adapterEnabled) return std::nullopt;
    if ((a >= 0x840000 && a <= 0x87FFFF) || (a >= 0x880000 && a <= 0x9FFFFF)) return mainRead16(a & ~1u);
    return std::nullopt;
}

// ---- Registers

inline uint16_t Mars32X::pwmRead(uint32_t o) {
    switch (o) {
    case 0x30: return pwmControl;
    case 0x32: return pwmCycleRegister;
    case 0x34: return lchState;
    case 0x36: return rchState;
    // The mono port ANDs both states, so it reads full or empty only when both channels are.
    case 0x38: return lchState & rchState;
    default: return 0;
    }
}

uint16_t Mars32X::registerRead16(uint32_t offset, int cpu) {
    offset &= 0x3FE;
    // The comm ports and the PWM status are what programs poll.
    if (offset >= 0x20 && offset < 0x40) return offset < 0x30 ? comm[(offset - 0x20) >> 1] : pwmRead(offset);
    return registerReadOther(offset, cpu);
}

uint16_t Mars32X::registerReadOther(uint32_t offset, int cpu) {
    if (offset < 0x30) return systemRead(offset, cpu);
    if (offset < 0x40) return pwmRead(offset);
    if (offset >= 0x100 && offset <= 0x10A) return vdpRead(offset - 0x100);
    if (offset >= 0x200) return palette[(offset - 0x200) >> 1];
    return 0;
}

void Mars32X::registerWrite(uint32_t offset, uint16_t value, uint16_t mask, int cpu) {
    offset &= 0x3FE;
    if (offset < 0x30) return systemWrite(offset, value, mask, cpu);
    if (offset < 0x40) return pwmRegisterWrite(offset, value, mask, cpu);
    if (offset >= 0x100 && offset <= 0x10A) {
        // The VDP registers belong to one side at a time: the 68000 while accessAuth is 0, the
        // SH-2s while it is 1. A write from the other side is dropped.
        if ((cpu < 0) == (accessAuth == 0)) vdpWrite(offset - 0x100, value, mask);
        return;
    }
    if (offset >= 0x200) mergeInto(palette[(offset - 0x200) >> 1], value, mask);
}

uint16_t Mars32X::systemRead(uint32_t o, int cpu) {
    bool main = cpu < 0;
    switch (o) {
    case 0x00:
        if (main) return uint16_t(accessAuth << 15 | 0x80 | (a15100 & 3));
        // hintInVBlank already holds 0x80 or 0, so it goes in unshifted; the enables are those of
        // the processor that reads.
        return uint16_t(accessAuth << 15 | 0x200 | hintInVBlank | vintEnable[cpu] << 3 | hintEnable[cpu] << 2 |
                        cmdEnable[cpu] << 1 | int(pwmEnable[cpu]));
    case 0x02: return main ? cmdInt : 0;
    case 0x04: return main ? romBank : uint16_t(hcountRegister);
    // The full bit needs four words in both blocks.
    case 0x06: return uint16_t(dreqControl | (fifo[0].size() == 4 && fifo[1].size() == 4 ? 0x80 : 0));
    case 0x08: return dreqSource[0];
    case 0x0A: return dreqSource[1];
    case 0x0C: return dreqDestination[0];
    case 0x0E: return dreqDestination[1];
    case 0x10: return dreqSize;
    // An SH-2 read takes a word out of the FIFO, so this read has a side effect.
    case 0x12: return main ? 0xFFFF : fifoRead();
    case 0x1A: return segaTV;
    default:
        if (o >= 0x20 && o <= 0x2E) return comm[(o - 0x20) >> 1];
        return 0;
    }
}

void Mars32X::systemWrite(uint32_t o, uint16_t v, uint16_t mask, int cpu) {
    // These tell which bytes the write touches, so a byte write leaves the fields in the other
    // half alone.
    bool lo = mask & 0x00FF, hi = mask >= 0x0100;
    // The comm ports are common to both sides, so they are handled before the two register maps
    // part.
    if (o >= 0x20 && o <= 0x2E) return mergeInto(comm[(o - 0x20) >> 1], v, mask);
    if (cpu < 0) {
        switch (o) {
        case 0x00:
            if (hi) accessAuth = (v >> 15) & 1;
            if (lo) {
                a15100 = v & 0xFF;
                adapterEnabled = v & 1;
                if (v & 2) {
                    // Writing the bit again while the SH-2s run must not restart them; clearing it
                    // stops them.
                    if (!resetReleased) releaseReset();
                } else {
                    resetReleased = false;
                }
            }
            return;
        case 0x02:
            if (!lo) return;
            cmdInt = v & 3;
            // The interrupt is raised only if the SH-2 has it enabled now. The bit in cmdInt stays
            // set until that SH-2 acknowledges, so the 68000 can poll it.
            if ((v & 1) && cmdEnable[0]) sh2[0].setIRQ(8, true);
            if ((v & 2) && cmdEnable[1]) sh2[1].setIRQ(8, true);
            return;
        case 0x04: return mergeInto(romBank, v, mask);
        case 0x06:
            if (!lo) return;
            dreqControl = v & 7;
            // Clearing bit 2 ends the transfer and empties the FIFO. Both block numbers return to
            // 0 together, so the reader and the writer agree on the next block.
            if (!(v & 4)) {
                fifo[0].clear();
                fifo[1].clear();
                fifoReady = {false, false};
                fifoWriteBlock = fifoReadBlock = 0;
            }
            return;
        case 0x08: mergeInto(dreqSource[0], v, mask); dreqSource[0] &= 0xFF; return;
        case 0x0A: mergeInto(dreqSource[1], v, mask); dreqSource[1] &= 0xFFFE; return;
        case 0x0C: mergeInto(dreqDestination[0], v, mask); dreqDestination[0] &= 0xFF; return;
        case 0x0E: mergeInto(dreqDestination[1], v, mask); return;
        // The length is rounded down to a multiple of four, the size of a FIFO block, so a
        // transfer does not end in a part-filled block.
        case 0x10: mergeInto(dreqSize, v, mask); dreqSize &= 0xFFFC; return;
        case 0x12: return fifoWrite(v & mask);
        case 0x1A: segaTV = v & 1; return;
        default: return;
        }
    }
    switch (o) {
    case 0x00:
        if (hi) accessAuth = (v >> 15) & 1;
        if (lo) {
            // Kept as the bit itself and shared by both SH-2s, while the four enables below belong
            // to the one that writes.
            hintInVBlank = v & 0x80;
            vintEnable[cpu] = v & 8;
            hintEnable[cpu] = v & 4;
            cmdEnable[cpu] = v & 2;
            pwmEnable[cpu] = v & 1;
            checkVInt();
        }
        return;
    case 0x04:
        if (lo) hcountRegister = v & 0xFF;
        return;
    // A write to 0x14-0x1C acknowledges one interrupt for the writing processor alone; the value
    // does not matter.
    case 0x14: return sh2[cpu].setIRQ(14, false);
    case 0x16:
        // The pending mark must go first, or checkVInt would raise level 12 again.
        vintPending[cpu] = false;
        return checkVInt();
    case 0x18: return sh2[cpu].setIRQ(10, false);
    case 0x1A:
        // Clears this processor's own bit: processor 1 clears bit 1 and leaves processor 0's
        // command pending.
        cmdInt &= uint16_t(~(1u << cpu));
        return sh2[cpu].setIRQ(8, false);
    case 0x1C: return sh2[cpu].setIRQ(6, false);
    default: return;
    }
}

void Mars32X::shWrite(uint32_t address, uint16_t value, uint16_t mask, int cpu) {
    uint8_t* p = nullptr;
    switch (address >> 24) {
    case 0x06: p = &sdram[address & 0x3FFFE]; break;
    // Each processor has its own cache RAM, so the other one does not see this write.
    case 0xC0: p = &cacheRAM[cpu][address & 0xFFE]; break;
    // Address bit 17 selects the overwrite area. Byte writes act the same way in both areas: a
    // zero byte changes nothing.
    case 0x04: return frameBufferWrite((address >> 1) & 0xFFFF, value, mask, (address & 0x20000) || mask != 0xFFFF);
    case 0x00: {
        uint32_t o = address & 0xFFFFFF;
        if (o >= 0x4000 && o < 0x4400) registerWrite(address & 0x3FE, value, mask, cpu);
        return;
    }
    default: return;
    }
    // SH-2 memory is held big-endian, with the high byte at the even address.
    if (mask & 0xFF00) p[0] = uint8_t(value >> 8);
    if (mask & 0x00FF) p[1] = uint8_t(value);
}

// ---- DREQ FIFO

void Mars32X::fifoWrite(uint16_t w) {
    if (!(dreqControl & 4)) return;
    // A write after the whole length has passed switches the transfer off and is not stored.
    if (dreqSize == 0) {
        dreqControl &= ~4;
        return;
    }
    // With the block still full, the SH-2s run past the 68000's time to make room, for a limited
    // number of steps. Later calls of run do nothing until the 68000 has caught up.
    for (int i = 0; i < runAheadSteps && fifo[fifoWriteBlock].size() >= 4; ++i) run(masterReached + runAheadStep);
    // If they have not made room the word is dropped, and dreqSize stays as it was.
    if (fifo[fifoWriteBlock].size() >= 4) return;
    fifo[fifoWriteBlock].push_back(w);
    dreqSize = uint16_t(dreqSize - 1);
    if (fifo[fifoWriteBlock].size() == 4) {
        // A block can be read only once it holds four words; the writer then turns to the other
        // one.
        fifoReady[fifoWriteBlock] = true;
        fifoWriteBlock ^= 1;
    }
}

uint16_t Mars32X::fifoRead() {
    auto& block = fifo[fifoReadBlock];
    // Both tests are needed: a loaded state sets the flags and the blocks separately, and front()
    // needs a word to return.
    if (!fifoReady[fifoReadBlock] || block.empty()) return 0xFFFF;
    uint16_t w = block.front();
    block.erase(block.begin());
    // The reader changes blocks when this one is used up, in step with the writer's changes.
    if (block.empty()) {
        fifoReady[fifoReadBlock] = false;
        fifoReadBlock ^= 1;
    }
    return w;
}

bool Mars32X::dmaRequest(int, uint32_t source, uint32_t destination) {
    // The mask removes the top address bits, so 0x20004012 counts as 0x4012. The DMA waits here
    // until a whole block is ready.
    if ((source & 0x0FFFFFFF) == 0x4012) return fifoReady[fifoReadBlock] && !fifo[fifoReadBlock].empty();
    uint32_t d = destination & 0x0FFFFFFF;
    if (d >= 0x4034 && d <= 0x4039) {
        // A PWM channel asks for data while it holds fewer than three samples; the mono port needs
        // room in both.
        if (d <= 0x4035) return lch.size() < 3;
        if (d <= 0x4037) return rch.size() < 3;
        return lch.size() < 3 && rch.size() < 3;
    }
    return true;
}

// ---- PWM


void Mars32X::pwmPush(std::deque<uint16_t>& q, uint16_t& state, uint16_t v) {
    // A push into a full queue drops the oldest sample, so the queue stays at three.
    if (q.size() >= 3) q.pop_front();
    q.push_back(v);
    // 0x8000 is the full mark. 0 means neither full nor empty, as at least one sample is now
    // queued.
    state = q.size() == 3 ? 0x8000 : 0;
}

void Mars32X::pwmRegisterWrite(uint32_t o, uint16_t v, uint16_t mask, int cpu) {
    switch (o) {
    case 0x30:
        // The 68000 can change only the low seven bits, so the interrupt interval in bits 8-11 is
        // left to the SH-2s.
        mergeInto(pwmControl, v, cpu < 0 ? (mask & 0x7F) : mask);
        pwmTM = (pwmControl >> 8) & 15;
        return startPWMTimer();
    case 0x32:
        mergeInto(pwmCycleRegister, v, mask);
        pwmCycleRegister &= 0xFFF;
        // A working copy: startPWMTimer turns 0 into 4095 here, while the register goes on reading
        // 0.
        pwmCycle = pwmCycleRegister;
        return startPWMTimer();
    case 0x34: return pwmPush(lch, lchState, v & mask);
    case 0x36: return pwmPush(rch, rchState, v & mask);
    case 0x38:
        pwmPush(lch, lchState, v & mask);
        return pwmPush(rch, rchState, v & mask);
    default: return;
    }
}

void Mars32X::startPWMTimer() {
    // The interval is four bits wide, and 0 stands for 16 ticks between interrupts.
    if (pwmTM == 0) pwmTM = 16;
    if (pwmCycle == 1) {
        nextPWM = pwmStopped;
        return;
    }
    if (pwmCycle == 0) pwmCycle = 4095;
    // With neither channel routed to an output the timer stays off. Otherwise it starts afresh
    // with empty queues.
    if (pwmControl & 0xF) {
        lch.clear();
        rch.clear();
        lchState = rchState = 0x4000;
        pwmTick = 0;
        // Counted from the slower processor, the clock that run compares with nextPWM. A cycle of
        // 1000 puts the first tick 999 cycles on.
        nextPWM = std::min(sh2[0].totalCycles, sh2[1].totalCycles) + pwmCycle - 1;
    } else {
        nextPWM = pwmStopped;
    }
}

void Mars32X::pwmTimerTick() {
    float left = pwmLeft, right = pwmRight;
    float k = marsSwitches().pwmFactor;
    auto level = [&](uint16_t s) {
        // Half a cycle is silence: with a cycle of 1000, sample 750 gives 2 * (750 - 500) / 1000 =
        // 0.5 before the factor.
        return 2.0f * float(int(s & 0xFFF) - pwmCycle / 2) / float(std::max(pwmCycle, 1)) * k;
    };
    // An empty queue skips this, so the output holds its last level.
    if (!lch.empty()) {
        float l = level(lch.front());
        lch.pop_front();
        // Route 1 plays on the channel's own side and 2 on the other. With 0 or 3 the sample is
        // still taken, but not heard.
        int route = pwmControl & 3;
        if (route == 1) left = l;
        else if (route == 2) right = l;
    }
    lchState = lch.empty() ? 0x4000 : 0;
    if (!rch.empty()) {
        float l = level(rch.front());
        rch.pop_front();
        int route = (pwmControl >> 2) & 3;
        if (route == 1) right = l;
        else if (route == 2) left = l;
    }
    rchState = rch.empty() ? 0x4000 : 0;
    if (left != pwmLeft || right != pwmRight) {
        // Only changes are sent, as differences, and the tick's time is turned back into master
        // clocks with 7/3.
        machine.addSoundStep(nextPWM * 7 / 3, left - pwmLeft, right - pwmRight);
        pwmLeft = left;
        pwmRight = right;
    }
    if (++pwmTick >= pwmTM) {
        pwmTick = 0;
        raise(6, pwmEnable);
    }
    // At least 1, because the loop in run ends only if nextPWM moves forward.
    nextPWM += std::max(pwmCycle - 1, 1);
}

// ---- VDP and frame buffers

uint16_t Mars32X::vdpRead(uint32_t reg) {
    switch (reg) {
    case 0x00: return uint16_t((machine.pal ? 0 : 0x8000) | videoPriority << 7 | mode240 << 6 | displayMode);
    case 0x02: return uint16_t(screenShift);
    case 0x04: return uint16_t(autofillLength);
    case 0x06: return autofillAddress;
    case 0x08: return autofillData;
    case 0x0A: {
        // Reports the buffer really shown, so a program that polls sees a swap only once it has
        // taken effect.
        uint16_t s = uint16_t(fbShown);
        if (vblank) s |= 0x8002;
        // Clamped to one line, as the 68000's time can lie outside the line the machine last
        // started.
        int64_t into = std::clamp<int64_t>(machine.now() - machine.currentLineStart, 0, 3419);
        double pos = double(into) / 3420.0 * 480.0;
        // The horizontal blank as a share of the line in 480 steps: 3000 clocks in is step 421 and
        // inside, 2850 is exactly 400 and not yet.
        if (pos > 400 && pos <= 460) s |= 0x6000;
        else if (vblank) s |= 0x2000;
        return s;
    }
    default: return 0;
    }
}

void Mars32X::vdpWrite(uint32_t reg, uint16_t v, uint16_t mask) {
    bool lo = mask & 0xFF;
    switch (reg) {
    case 0x00:
        if (!lo) return;
        videoPriority = (v >> 7) & 1;
        mode240 = (v >> 6) & 1;
        displayMode = v & 3;
        return;
    case 0x02:
        if (lo) screenShift = v & 1;
        return;
    case 0x04:
        if (lo) autofillLength = v & 0xFF;
        return;
    case 0x06: return mergeInto(autofillAddress, v, mask);
    case 0x08:
        mergeInto(autofillData, v, mask);
        // Writing the data word starts the fill, so the address and length must be set before it.
        return fill();
    case 0x0A:
        if (!lo) return;
        fbSwap = v & 1;
        // In the vertical blank or with the display off, the buffers swap at once; otherwise
        // beginLine does it at the next blank.
        if (vblank || displayMode == 0) fbShown = fbSwap;
        if (marsSwitches().fbLog)
            std::printf("FS %d frame %d line %d%s, shown %d, mode %d\n", fbSwap, int(debugFrames), currentLine,
                        vblank ? " (blank)" : "", fbShown, displayMode);
        return;
    default: return;
    }
}

void Mars32X::fill() {
    if (marsSwitches().fbLog)
        std::printf("fill frame %d line %d: buffer %d at %04X, %d words of %04X\n", int(debugFrames), currentLine,
                    fbShown ^ 1, autofillAddress, autofillLength + 1, autofillData);
    uint16_t* fb = backBuffer();
    uint16_t a = autofillAddress;
    // The register holds the length minus one, so 0 fills one word.
    for (int i = 0; i <= autofillLength; ++i) {
        fb[a] = autofillData;
        // Only the low byte counts, so a fill stays in its 256-word page: four words from 0x12FE
        // go to 12FE, 12FF, 1200 and 1201.
        a = uint16_t((a & 0xFF00) | ((a + 1) & 0xFF));
    }
    // The next fill goes on from here unless a new address is written.
    autofillAddress = a;
}

void Mars32X::frameBufferWrite(uint32_t word, uint16_t value, uint16_t mask, bool overwrite) {
    uint16_t& w = backBuffer()[word & 0xFFFF];
    if (!overwrite && mask == 0xFFFF) {
        w = value;
        return;
    }
    // A zero byte leaves the old one in place: 0x1200 over 0xABCD gives 0x12CD. Byte writes to the
    // plain area come this way too.
    if ((mask & 0xFF00) && (value & 0xFF00)) w = uint16_t((w & 0x00FF) | (value & 0xFF00));
    if ((mask & 0x00FF) && (value & 0x00FF)) w = uint16_t((w & 0xFF00) | (value & 0x00FF));
}

namespace {
// A 32X colour as the picture's ARGB: channels widen from 5 to 8 bits as (c << 3) | (c >> 2).
uint32_t argb(uint16_t s) {
    static constexpr auto widen = [] {
        std::array<uint32_t, 32> t{};
        // 31 becomes 255, so full white stays full white; 16 becomes 132.
        for (uint32_t c = 0; c < 32; ++c) t[c] = c << 3 | c >> 2;
        return t;
    }();
    // Red lies in the low five bits, so 0x001F gives 0xFFFF0000. Bit 15 is the priority and has no
    // part in the colour.
    return 0xFF000000u | widen[s & 31] << 16 | widen[(s >> 5) & 31] << 8 | widen[(s >> 10) & 31];
}
}  // namespace

void Mars32X::mixLine(int line, uint32_t* row, int width, const bool* backdrop) {
    int64_t layer = marsSwitches().layer;
    // Layer 0 leaves the Mega Drive's own picture, and layer 1 first covers it in magenta so that
    // only 32X pixels remain.
    if (layer == 0) return;
    if (layer == 1)
        for (int i = 0; i < width; ++i) row[i] = 0xFFFF00FF;
    if (displayMode == 0 || line > 239 || line < 0) return;
    const uint16_t* b = dram[fbShown].data();
    // The buffer's first 256 words are a table with the word address where each line starts.
    uint16_t a = b[line & 0xFF];
    // A shifted line starts one pixel to the left of the picture, so its first pixel is decoded
    // but not stored.
    int x = screenShift ? -1 : 0;
    switch (displayMode) {
    case 1:
        while (x < 320) {
            uint16_t v = b[a];
            a = uint16_t(a + 1);
            if (x >= 0) lineRender[x] = palette[v >> 8];
            // A shifted line reaches x = 319 with half a word left; its second pixel would land at
            // 320, past the line.
            if (x > 318) break;
            lineRender[x + 1] = palette[v & 0xFF];
            x += 2;
        }
        break;
    case 2:
        while (x < 320) {
            uint16_t v = b[a];
            a = uint16_t(a + 1);
            if (x >= 0) lineRender[x] = v;
            x += 1;
        }
        break;
    default:
        // One colour a run: widened once for the whole run.
        while (x < 320) {
            uint16_t v = b[a];
            a = uint16_t(a + 1);
            // The high byte is the run length minus one and the low byte the colour: 0x0305 is
            // four pixels of entry 5. The last run is cut at 320.
            int end = std::min(x + (v >> 8) + 1, 320);
            uint16_t s = palette[v & 0xFF];
            // A shifted line's first run can end at 0; with both ends held at 0 the fill is empty.
            std::fill(lineRender.begin() + std::max(x, 0), lineRender.begin() + std::max(end, 0), s);
            std::fill(lineColor.begin() + std::max(x, 0), lineColor.begin() + std::max(end, 0), argb(s));
            x = end;
        }
        break;
    }
    // A pixel shows when its priority bit differs from the register's, over backdrop, or
    // always in the 32X-only view.
    const uint16_t flip = videoPriority ? 0x8000 : 0;
    const bool all = layer == 1;
    const bool runs = displayMode == 3;
    auto put = [&](int i, int from) {
        // lineRender holds the raw 16-bit colour in all three modes, since the priority bit is
        // needed here; lineColor is filled in run-length mode only.
        uint16_t s = lineRender[from];
        if (((s ^ flip) & 0x8000) || backdrop[i] || all) row[i] = runs ? lineColor[from] : argb(s);
    };
    if (width == 320) {
        for (int i = 0; i < 320; ++i) put(i, i);
    } else if (width == 256) {
        // Leaves out each fifth source pixel: 3 comes from 3, 4 from 5, and 255 from 318.
        for (int i = 0; i < 256; ++i) put(i, i + (i >> 2));  // i * 320 / 256
    } else {
        for (int i = 0; i < width; ++i) put(i, i * 320 / width);
    }
}

// ---- Save state

void Mars32X::save(StateWriter& w, bool memories) const {
    // The order of these writes is the state's format: readState and readFields read in the same
    // order, so a change here needs the same change there.
    if (memories) {
        w.raw(sdram.data(), sdram.size());
        for (const auto& c : cacheRAM) w.raw(c.data(), c.size());
        for (const auto& d : dram) {
            if constexpr (std::endian::native == std::endian::little) {
                w.raw(d.data(), d.size() * 2);  // already little-endian: one block, not word by word
                continue;
            }
            std::vector<uint8_t> bytes(d.size() * 2);
            for (size_t i = 0; i < d.size(); ++i) {
                bytes[2 * i] = uint8_t(d[i]);
                bytes[2 * i + 1] = uint8_t(d[i] >> 8);
            }
            w.raw(bytes.data(), bytes.size());
        }
    }
    w.array(std::span<const uint16_t>(palette));
    w.boolean(adapterEnabled);
    w.boolean(resetReleased);
    w.u16(a15100);
    w.integer(accessAuth);
    w.u16(cmdInt);
    w.u16(romBank);
    w.u16(dreqControl);
    w.array(std::span<const uint16_t>(dreqSource));
    w.array(std::span<const uint16_t>(dreqDestination));
    w.u16(dreqSize);
    w.u16(segaTV);
    w.array(std::span<const uint16_t>(hintVector));
    w.array(std::span<const uint16_t>(comm));
    w.array(fifo[0]);
    w.array(fifo[1]);
    w.integer(fifoWriteBlock);
    w.integer(fifoReadBlock);
    // The same order as `targets` in readFields, which puts the pairs back by position.
    for (const auto* a : {&fifoReady, &vintEnable, &hintEnable, &cmdEnable, &pwmEnable, &vintPending}) writePair(w, *a);
    w.u16(hintInVBlank);
    w.integer(hcountRegister);
    w.integer(hcountCompare);
    w.u16(pwmControl);
    w.u16(pwmCycleRegister);
    w.integer(pwmCycle);
    w.integer(pwmTM);
    w.integer(pwmTick);
    writeQueue(w, lch);
    writeQueue(w, rch);
    w.u16(lchState);
    w.u16(rchState);
    // Stored as -1, so the value of pwmStopped does not become part of the format.
    w.integer(nextPWM == pwmStopped ? -1 : nextPWM);
    w.f32(pwmLeft);
    w.f32(pwmRight);
    for (int v : {videoPriority, mode240, displayMode, screenShift, autofillLength}) w.integer(v);
    w.u16(autofillAddress);
    w.u16(autofillData);
    w.integer(fbSwap);
    w.integer(fbShown);
    w.boolean(vblank);
    w.integer(masterReached);
    sh2[0].saveState(w);
    sh2[1].saveState(w);
}

// Second step of a load: copies the memories that readState noted. The pointers lead into the
// state's own bytes, which must still exist now; a null one means that nothing was noted for that
// block.
void Mars32X::take(const RecordSpan* within) {
    if (memoriesRead_[0]) takeBlock(sdram.data(), memoriesRead_[0], sdram.size(), within);
    for (int c = 0; c < 2; ++c)
        if (memoriesRead_[1 + c]) takeBlock(cacheRAM[c].data(), memoriesRead_[1 + c], cacheRAM[c].size(), within);
    for (int f = 0; f < 2; ++f) {
        const uint8_t* from = memoriesRead_[3 + f];
        if (!from) continue;
        auto& d = dram[f];
        if constexpr (std::endian::native == std::endian::little) {
            takeBlock(reinterpret_cast<uint8_t*>(d.data()), from, d.size() * 2, within);
        } else {
            // Puts each word together low byte first, which is the order save writes on either
            // kind of host.
            for (size_t i = 0; i < d.size(); ++i) d[i] = uint16_t(from[2 * i] | from[2 * i + 1] << 8);
        }
    }
    // Cleared so that a second call copies nothing.
    memoriesRead_.fill(nullptr);
}

bool Mars32X::readState(StateReader& r, bool memories) {
    // Noted where they lie, copied by takeMemories: a refused state then leaves them as
    // they were, so the core's snapshot need not hold them.
    memoriesRead_.fill(nullptr);
    if (memories) {
        memoriesRead_[0] = r.view(int64_t(sdram.size()));
        for (int c = 0; c < 2; ++c) memoriesRead_[1 + c] = r.view(int64_t(cacheRAM[c].size()));
        for (int f = 0; f < 2; ++f) memoriesRead_[3 + f] = r.view(int64_t(dram[f].size() * 2));
    }
    if (!readFields(r)) {
        // Forgotten, so that a later take does not copy the memories of a refused state.
        memoriesRead_.fill(nullptr);
        r.fail();
        return false;
    }
    return true;
}

// Everything is read into locals and checked before the first member changes, so a refused state
// leaves the fields as they were.
bool Mars32X::readFields(StateReader& r) {
    bool ok = true;
    auto check = [&](bool c) { ok = ok && c; };
    auto ranged = [&](int64_t v, int64_t lo, int64_t hi) {
        check(v >= lo && v <= hi);
        // The value is clamped before it is narrowed, so a huge number cannot wrap around into a
        // valid int. The failure itself is kept in `ok`, and reading goes on.
        return int(std::clamp(v, lo, hi));
    };
    // Read into fixed arrays, each count checked before its values: no allocation per
    // field, and a count the hardware cannot hold fails the read at once.
    std::array<uint16_t, 256> pal{};
    words(r, pal);
    if (r.failed()) return false;
    bool aden = r.boolean(), released = r.boolean();
    uint16_t a100 = r.u16();
    int auth = ranged(r.integer(), 0, 1);
    uint16_t cmd = r.u16(), bank = r.u16(), dreq = r.u16();
    std::array<uint16_t, 2> src{}, dst{}, hv{};
    std::array<uint16_t, 8> cm{};
    words(r, src);
    words(r, dst);
    uint16_t size = r.u16(), tv = r.u16();
    words(r, hv);
    words(r, cm);
    // The DREQ FIFO is two blocks of four words: a longer block would let the reader run
    // past what the hardware can hold. The block numbers pick one of the two.
    std::array<uint16_t, 4> f0{}, f1{};
    const size_t n0 = wordsUpTo(r, f0), n1 = wordsUpTo(r, f1);
    int fwb = ranged(r.integer(), 0, 1), frb = ranged(r.integer(), 0, 1);
    std::array<std::array<bool, 2>, 6> flags{};
    for (auto& f : flags) readPair(r, f);
    uint16_t hvb = r.u16();
    // The H interrupt line register is 8 bits; the line count since the last H interrupt
    // starts again from -1 after each, so it never passes the register.
    int hreg = ranged(r.integer(), 0, 255), hcmp = ranged(r.integer(), -1, 255);
    uint16_t pctl = r.u16(), pcyc = r.u16();
    // PWM: the cycle register is 12 bits; the timer interval is 4 bits with 0 meaning 16,
    // and its tick count never passes it; each channel's FIFO holds three samples.
    int cycle = ranged(r.integer(), 0, 4095), tm = ranged(r.integer(), 0, 16), tick = ranged(r.integer(), 0, 16);
    std::array<uint16_t, 3> l{}, rr{};
    const size_t nl = wordsUpTo(r, l), nr = wordsUpTo(r, rr);
    uint16_t ls = r.u16(), rs = r.u16();
    int64_t next = r.integer();
    // A sample of 12 bits about half a cycle of at least 1, twice, times the factor.
    const float reach = 8192.0f * std::fabs(marsSwitches().pwmFactor);
    float pl = r.f32Within(-reach, reach), pr = r.f32Within(-reach, reach);
    int vp = ranged(r.integer(), 0, 1), m240 = ranged(r.integer(), 0, 1), mode = ranged(r.integer(), 0, 3);
    // The frame buffer's fill length register is 8 bits.
    int shift = ranged(r.integer(), 0, 1), fillLen = ranged(r.integer(), 0, 255);
    uint16_t fillAddr = r.u16(), fillData = r.u16();
    int swap = ranged(r.integer(), 0, 1), shown = ranged(r.integer(), 0, 1);
    bool vb = r.boolean();
    int64_t reached = r.integer();
    // The state is loaded into copies, so the running processors stay untouched if a later check
    // fails.
    std::array<SH2, 2> cpus = sh2;
    cpus[0].loadState(r);
    cpus[1].loadState(r);
    if (r.failed() || !ok) {
        r.fail();
        return false;
    }
    // Times must lie near the console's: a far one would make the slice and tick loops
    // run for hours.
    constexpr int64_t window = 4 * 313 * MegaDriveMachine::lineClocks;
    int64_t base = machine.frameStartMaster;
    auto nearMaster = [&](int64_t t) { return t >= base - window && t <= base + window; };
    // SH-2 times are compared with the same window scaled by 3/7, the ratio run uses.
    auto nearSH = [&](int64_t t) { return t >= (base - window) * 3 / 7 && t <= (base + window) * 3 / 7; };
    if (!nearMaster(reached) || !nearSH(cpus[0].totalCycles) || !nearSH(cpus[1].totalCycles) ||
        (next >= 0 && !nearSH(next))) {
        r.fail();
        return false;
    }
    // Nothing below can refuse the state any more.
    palette = pal;
    adapterEnabled = aden;
    resetReleased = released;
    a15100 = a100;
    accessAuth = auth;
    cmdInt = cmd;
    romBank = bank;
    dreqControl = dreq;
    dreqSource = src;
    dreqDestination = dst;
    dreqSize = size;
    segaTV = tv;
    hintVector = hv;
    comm = cm;
    // Only the n0 words that were read go in; the zeros after them in f0 are not data.
    fifo[0].assign(f0.begin(), f0.begin() + long(n0));
    fifo[1].assign(f1.begin(), f1.begin() + long(n1));
    fifoWriteBlock = fwb;
    fifoReadBlock = frb;
    std::array<std::array<bool, 2>*, 6> targets{&fifoReady, &vintEnable, &hintEnable, &cmdEnable, &pwmEnable, &vintPending};
    for (int i = 0; i < 6; ++i) *targets[i] = flags[i];
    hintInVBlank = hvb;
    hcountRegister = hreg;
    hcountCompare = hcmp;
    pwmControl = pctl;
    pwmCycleRegister = pcyc;
    pwmCycle = cycle;
    pwmTM = tm;
    pwmTick = tick;
    lch.assign(l.begin(), l.begin() + long(nl));
    rch.assign(rr.begin(), rr.begin() + long(nr));
    lchState = ls;
    rchState = rs;
    // save writes -1 for a stopped timer, so a negative time becomes pwmStopped again.
    nextPWM = next < 0 ? pwmStopped : next;
    pwmLeft = pl;
    pwmRight = pr;
    videoPriority = vp;
    mode240 = m240;
    displayMode = mode;
    screenShift = shift;
    autofillLength = fillLen;
    autofillAddress = fillAddr;
    autofillData = fillData;
    fbSwap = swap;
    fbShown = shown;
    vblank = vb;
    masterReached = reached;
    for (int c = 0; c < 2; ++c) {
        sh2[c] = cpus[c];
        // Set again after the copy, so each processor uses this object's bus with its own number.
        sh2[c].bus = &buses[c];
        // These count within one call of the processor's run, so a loaded processor starts with
        // both at zero.
        sh2[c].icount = 0;
        sh2[c].runStart = 0;
        // The data pages are the SDRAM's, whose storage a load keeps (MarsBus::dataPage).
        sh2[c].forgetFetchedCode();
    }
    return true;
}

}  // namespace vantile::md
