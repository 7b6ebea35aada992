/*
 * Runs the console's parts on one clock, `cpu.cycles`, and holds its timer, pad and link
 * registers. The run calls repeat `runSlice`: the processor runs up to the nearest due event, then
 * timer ticks, a finished pad read and display events are handled in that order. Sound is not an
 * event; it is caught up when a run ends. Interrupt sources meet in `setLine`, which turns the
 * `irqLines` mask into the one level the processor sees. `save` and `load` must walk the same
 * fields in the same order.
 */
#include "systems/virtualboy/VirtualBoyMachine.hpp"

#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::vb {

VirtualBoyMachine::VirtualBoyMachine(const std::vector<uint8_t>& file) {
    // The image is a power of two so that `romMask` can wrap addresses: a 3,000-byte file gets p =
    // 4096 and a mask of 0xFFF.
    size_t p = 1024;
    while (p < file.size()) p <<= 1;
    // The image and work RAM in a machine gone's storage where there is some
    // (emukit/SpareBuffers.hpp): fresh ones are new memory under the sanitizers.
    SpareBuffers<uint8_t>::fill(rom, p, 0xFF);
    SpareBuffers<uint8_t>::fill(wram, 65536, 0);
    size_t filled = std::min(file.size(), p);
    std::copy_n(file.begin(), filled, rom.begin());
    // For 3,000 bytes one pass copies the first 1,096 to the end. Only files under 512 bytes take
    // more passes, and an empty one stays all 0xFF.
    while (filled > 0 && filled < p) {  // the rest of the image repeats the ROM
        const size_t n = std::min(p - filled, filled);
        std::copy_n(rom.begin(), n, rom.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += n;
    }
    romMask = static_cast<uint32_t>(p - 1);
    // The callback holds this object's address, so the machine must stay where it was built.
    vip.irqChanged = [this](bool on) { setLine(4, on); };
    powerOn();
}

VirtualBoyMachine::~VirtualBoyMachine() {
    SpareBuffers<uint8_t>::shared().give(std::move(rom));
    SpareBuffers<uint8_t>::shared().give(std::move(wram));
}

// Lines are levels, not edges: one stays up until its source lowers it. The highest line set wins,
// so with 1 and 4 up (0x12) the level is 4, and lowering 4 uncovers 1. With none up it is -1.
void VirtualBoyMachine::setLine(int bit, bool on) {
    irqLines = static_cast<uint8_t>(on ? (irqLines | 1u << bit) : (irqLines & ~(1u << bit)));
    int level = -1;
    for (int b = 7; b >= 0; --b)
        if (irqLines & (1u << b)) {
            level = b;
            break;
        }
    cpu.irqLevel = level;
}

// Cartridge RAM, `sramUsed` and `buttons` are left as they are, so a reset keeps the battery save.
void VirtualBoyMachine::powerOn() {
    // memset: a fill word by word is much of a reset under the sanitizers.
    std::memset(wram.data(), 0, wram.size());
    std::memset(vip.vram.data(), 0, vip.vram.size() * sizeof(uint16_t));
    vip.reset();
    vsu.reset();
    wcr = 0;
    timerCounter = 0xFFFF;
    timerReload = 0;
    timerEnabled = timerFast = timerInterrupt = timerZero = timerRequest = false;
    tick = 0;
    padData = 0;
    padInterruptOff = padLatch = padClock = padAbort = false;
    padReadEnd = none;
    linkInterruptOff = linkExternalClock = linkDone = false;
    linkTransmit = 0;
    signalControl = 0xFF;
    irqLines = 0;
    cpu.cycles = 0;
    nextTick = tickCycles;
    cpu.reset();
    // Set by hand to agree with the cleared `irqLines`, as `setLine` is not called here.
    cpu.irqLevel = -1;
}

// Runs to the next event or `limit` and handles what is due. True means the display has finished a
// frame, which is what `runFrame` waits for.
bool VirtualBoyMachine::runSlice(int64_t limit) {
    // A stopped timer's ticks change nothing the processor reads: a waiting loop may run
    // on past them to the next other event (the ticks are counted when the slice ends).
    const int64_t events = std::min({vip.nextEvent(), padReadEnd, limit});
    cpu.resume(std::min(events, nextTick), timerEnabled ? std::min(events, nextTick) : events);
    const int64_t now = cpu.cycles;
    // A stopped timer's ticks only count the slow timer's phase, which the processor
    // cannot read; everything else an event does may change what it reads.
    if (now >= nextTick && timerEnabled) cpu.touched();
    // The processor may have run past several ticks of a stopped timer. Adding to `nextTick`, not
    // restarting from `now`, keeps the ticks evenly spaced.
    while (now >= nextTick) {
        timerTick();
        nextTick += tickCycles;
    }
    if (now >= padReadEnd) {
        padReadEnd = none;
        padData = buttons | 0x0002;
        cpu.touched();
    }
    if (now < vip.nextEvent()) return false;  // the display has nothing due
    cpu.touched();
    return vip.handleEvents(now);
}

void VirtualBoyMachine::runFrame() {
    cpu.touched();  // the caller may have changed anything since the last run
    while (!runSlice(none)) {
    }
    vsu.catchUp(cpu.cycles);
}

// Frame ends are passed over. The clock may stop somewhat beyond `cycle`, so callers should read
// `cpu.cycles`.
void VirtualBoyMachine::runUntil(int64_t cycle) {
    cpu.touched();
    while (cpu.cycles < cycle) runSlice(cycle);
    vsu.catchUp(cpu.cycles);
}

// Reaching zero sets the flag and reloads in the same count: a reload of 3 goes 3, 2, 1, 3,
// flagging every third count. With a reload of 0 the counter rests at 0 and later counts raise no
// new flag.
void VirtualBoyMachine::timerCount() {
    if (timerCounter == 0) {
        timerCounter = timerReload;
        return;
    }
    if (--timerCounter == 0) {
        timerZero = true;
        if (timerInterrupt) timerRequest = true;
        timerCounter = timerReload;
    }
}

// The slow timer's phase advances even while the timer is stopped. The fast timer counts on each
// tick, the slow one only when `tick` wraps.
void VirtualBoyMachine::timerTick() {
    bool wrapped = false;
    if (tick == slowTimerTicks - 1) {
        tick = 0;
        wrapped = true;
    } else {
        ++tick;
    }
    if (timerEnabled && (timerFast || wrapped)) timerCount();
    setLine(1, timerRequest);
}

// A write of either byte restarts the counter and the tick phase. Going from nonzero to 0 while
// enabled flags zero, as counting down would: with 0x0005 set, writing 0 to the low byte already
// does it, before the high byte arrives.
void VirtualBoyMachine::setTimerReload(uint16_t v) {
    const uint16_t old = timerCounter;
    timerReload = timerCounter = v;
    tick = 0;
    nextTick = cpu.cycles + tickCycles;
    if (old != 0 && v == 0 && timerEnabled) {
        timerZero = true;
        if (timerInterrupt) timerRequest = true;
    }
    setLine(1, timerRequest);
}

void VirtualBoyMachine::writeTimerControl(uint8_t value) {
    const bool wasEnabled = timerEnabled, wasFast = timerFast;
    timerFast = value & 0x10;
    timerInterrupt = value & 0x08;
    timerEnabled = value & 0x01;
    if (!(value & 0x08)) timerRequest = false;
    // The clear is ignored while an already running timer sits at 0.
    if ((value & 0x04) && !(timerCounter == 0 && wasEnabled)) timerZero = timerRequest = false;
    // Changing from slow to fast partway through a slow period counts once at once. This comes
    // after the clear, so a zero reached here keeps its flag.
    if ((value & 0x10) && !wasFast && (value & 0x01) && tick != 0) timerCount();
    setLine(1, timerRequest);
}

void VirtualBoyMachine::writeSerialControl(uint8_t value) {
    padInterruptOff = value & 0x80;
    padAbort = value & 0x01;
    if (value & 0x01) padReadEnd = none;
    // Only the latch bit's rising edge samples the buttons, so this must come before `padLatch` is
    // updated.
    if ((value & 0x20) && !padLatch) padData = buttons | 0x0002;
    padLatch = value & 0x20;
    padClock = value & 0x10;
    // `padReadEnd` is also the busy flag, so a second start does not extend a read under way. 0x04
    // starts one; 0x05 cancels and starts nothing.
    if ((value & 0x04) && !(value & 0x01) && padReadEnd == none) padReadEnd = cpu.cycles + padReadCycles;
}

void VirtualBoyMachine::writeLinkControl(uint8_t value) {
    linkInterruptOff = value & 0x80;
    linkExternalClock = value & 0x10;
    if (value & 0x80) linkDone = false;
    if ((value & 0x04) && !(value & 0x10)) linkDone = true;
    setLine(3, linkDone && !linkInterruptOff);
}

uint8_t VirtualBoyMachine::readHardware(uint32_t address) {
    // Registers lie four bytes apart, so offset 0x18 is case 6; the bytes between read 0.
    if (address & 3) return 0;
    switch ((address >> 2) & 15) {
    case 0: return static_cast<uint8_t>(0x6D | (linkInterruptOff ? 0x80 : 0) | (linkExternalClock ? 0x10 : 0));
    case 1: return static_cast<uint8_t>((signalControl & ~0x05) | ((signalControl >> 1) & 1) | 0x60);
    case 2: return linkTransmit;
    case 3: return 0xFF;
    case 4: return static_cast<uint8_t>(padData);
    case 5: return static_cast<uint8_t>(padData >> 8);
    case 6: return static_cast<uint8_t>(timerCounter);
    case 7: return static_cast<uint8_t>(timerCounter >> 8);
    case 8:
        return static_cast<uint8_t>(0xE4 | (timerFast ? 0x10 : 0) | (timerInterrupt ? 0x08 : 0) | (timerZero ? 0x02 : 0) |
                                    (timerEnabled ? 0x01 : 0));
    case 9: return wcr | 0xFC;
    case 10:
        return static_cast<uint8_t>(0x4C | (padInterruptOff ? 0x80 : 0) | (padLatch ? 0x20 : 0) | (padClock ? 0x10 : 0) |
                                    (padReadEnd != none ? 0x02 : 0) | (padAbort ? 0x01 : 0));
    default: return 0;
    }
}

void VirtualBoyMachine::writeHardware(uint32_t address, uint8_t value) {
    if (address & 3) return;
    switch ((address >> 2) & 15) {
    case 0: writeLinkControl(value); break;
    case 1: signalControl = value | 0x60; break;
    case 2: linkTransmit = value; break;
    // The other byte comes from `timerReload`, not from the counter, which may have moved on.
    case 6: setTimerReload(static_cast<uint16_t>((timerReload & 0xFF00) | value)); break;
    case 7: setTimerReload(static_cast<uint16_t>((timerReload & 0x00FF) | value << 8)); break;
    case 8: writeTimerControl(value); break;
    case 9: wcr = value & 3; break;
    case 10: writeSerialControl(value); break;
    default: break;
    }
}

void VirtualBoyMachine::logIO(uint32_t address, uint32_t value, int width) const {
    const bool hardware = ((address >> 24) & 7) == 2;
    // Matches offsets 0x5F800 to 0x5F87F and their repeats every 0x80000 bytes.
    const bool vipRegister = ((address >> 24) & 7) == 0 && (address & 0x7FF80) == 0x5F800;
    if (!hardware && !vipRegister) return;
    std::printf("io w%d %08X = %04X  pc %08X cycle %" PRId64 " frame %" PRId64 "\n", width, address, value, cpu.pc,
                cpu.cycles, vip.frameStart / VIP::frameCycles);
}

// Without `memories` work RAM is left out, but cartridge RAM stays in, because `load` overwrites
// it before the state has been fully checked.
void VirtualBoyMachine::save(StateWriter& w, bool memories) const {
    cpu.save(w);
    vip.save(w, memories);
    vsu.save(w);
    if (memories) w.raw(wram.data(), wram.size());
    w.raw(sram.data(), sram.size());
    w.boolean(sramUsed);
    w.u8(wcr);
    w.u16(timerCounter);
    w.u16(timerReload);
    for (bool b : {timerEnabled, timerFast, timerInterrupt, timerZero, timerRequest}) w.boolean(b);
    w.integer(tick);
    w.integer(nextTick);
    w.u16(buttons);
    w.u16(padData);
    for (bool b : {padInterruptOff, padLatch, padClock, padAbort}) w.boolean(b);
    w.integer(padReadEnd == none ? -1 : padReadEnd);
    for (bool b : {linkInterruptOff, linkExternalClock, linkDone}) w.boolean(b);
    w.u8(linkTransmit);
    w.u8(signalControl);
    w.u8(irqLines);
}

void VirtualBoyMachine::load(StateReader& r) {
    StateMemories later;
    load(r, later);
    if (!r.ok()) return;
    later.take();
    vip.takeShown();
}

// Fields are overwritten as they are read, so a refusal leaves a mixture and the caller must
// restore a snapshot. The processor comes first because its clock is what the other times are
// checked against.
void VirtualBoyMachine::load(StateReader& r, StateMemories& later) {
    cpu.load(r);
    if (!r.ok()) return;
    const int64_t now = cpu.cycles;
    vip.load(r, now, later);
    if (!r.ok()) return;
    vsu.load(r, now);
    if (!r.ok()) return;
    later.read(r, wram.data(), wram.size());
    r.raw(sram.data(), static_cast<int64_t>(sram.size()));
    sramUsed = r.boolean();
    wcr = r.u8() & 3;
    timerCounter = r.u16();
    timerReload = r.u16();
    for (bool* b : {&timerEnabled, &timerFast, &timerInterrupt, &timerZero, &timerRequest}) *b = r.boolean();
    tick = r.integer();
    nextTick = r.integer();
    buttons = r.u16();
    padData = r.u16();
    for (bool* b : {&padInterruptOff, &padLatch, &padClock, &padAbort}) *b = r.boolean();
    const uint64_t end = r.u64();
    // `save` writes -1 for no read; as unsigned that exceeds `none` and maps back to it, as does
    // any other negative value.
    padReadEnd = end > static_cast<uint64_t>(none) ? none : static_cast<int64_t>(end);
    for (bool* b : {&linkInterruptOff, &linkExternalClock, &linkDone}) *b = r.boolean();
    linkTransmit = r.u8();
    signalControl = r.u8();
    irqLines = r.u8();
    // Time fields far from the clock would make the next frame run for hours.
    auto near = [&](int64_t t) { return t >= now - VIP::frameCycles && t <= now + VIP::frameCycles; };
    if (tick < 0 || tick > 4 || !near(nextTick) || (padReadEnd != none && !near(padReadEnd)) || (irqLines & 0xE0)) {
        r.fail();
        return;
    }
    setLine(0, irqLines & 1);
}

}  // namespace vantile::vb
