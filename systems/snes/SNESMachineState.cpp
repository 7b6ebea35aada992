// The SNES machine's saved state: the CPU, memory, the chips and each coprocessor.
#include "systems/snes/SNESMachine.hpp"

#include <algorithm>
#include <span>

#include "systems/snes/PPU.hpp"
#include "systems/snes/SNESAPU.hpp"
#include "systems/snes/coprocessors/Cx4.hpp"
#include "systems/snes/coprocessors/DSP1.hpp"
#include "systems/snes/coprocessors/DSP2.hpp"
#include "systems/snes/coprocessors/OBC1.hpp"
#include "systems/snes/coprocessors/SDD1.hpp"
#include "systems/snes/coprocessors/SA1.hpp"
#include "systems/snes/coprocessors/SPC7110.hpp"
#include "systems/snes/coprocessors/ST010.hpp"
#include "systems/snes/coprocessors/SuperFX.hpp"
#include "systems/snes/coprocessors/SharpRTC.hpp"

namespace vantile::snes {

// Saves and restores the console as one run of values in a fixed order. saveState and loadState
// have to list the same fields with the same widths at the same places, so a field added to one
// belongs at the matching spot in the other. The CPU comes first, then memory, timing, registers
// and DMA channels, then picture, sound and the coprocessors that exist. The page tables are not
// stored, since buildMemoryMap derives them again from the cartridge and the restored chips.
// Limits on the restored timing values are checked last, once everything has been read.
void SNESMachine::saveState(StateWriter& w, bool memories) {
    cpu().saveState(w);
    if (memories) w.raw(wram.data(), wram.size());
    // Written even when the memories are left out, because loadState compares it with the inserted
    // cartridge before going on.
    w.integer(cart.sramSize);
    if (memories && cart.sramSize >= 1) w.raw(cart.sram.data(), static_cast<size_t>(cart.sramSize));
    for (int64_t v : {clock, hcounter, vcounter, lineLength, previousLineLength}) w.integer(v);
    w.boolean(field);
    w.boolean(interlaceLatched);
    w.integer(linesInFrame);
    w.integer(nextEventH);
    w.boolean(frameDone);
    w.integer(refreshPosition);
    w.boolean(refreshDone);
    w.integer(hdmaSetupPosition);
    for (bool b : {hdmaSetupDone, hdmaRunDone, nmiFlagDone, nmiHoldDone, nmiClearDone}) w.boolean(b);
    for (int64_t v : {irqTriggerH, irqValidLine, joypadStart, joypadNextEdge, joypadCounter}) w.integer(v);
    w.u8(mdr);
    for (bool b : {nmiEnable, hirqEnable, virqEnable, autoJoypad, nmiLine, nmiHold, nmiTransition, irqLine}) w.boolean(b);
    w.integer(irqHoldUntil);
    w.boolean(irqLock);
    for (int64_t v : {htime, vtime, romSpeed}) w.integer(v);
    w.u8(wrio);
    w.u8(wrmpya);
    w.u8(wrmpyb);
    w.u16(wrdiva);
    w.u8(wrdivb);
    w.u16(rddiv);
    w.u16(rdmpy);
    w.integer(mpyCounter);
    w.integer(divCounter);
    w.u32(aluShift);
    w.integer(wramAddress);
    w.array(std::span<const uint16_t>(padButtons));
    w.array(std::span<const uint16_t>(padShift));
    w.boolean(cpuLatch);
    w.boolean(autoLatch);
    w.array(std::span<const uint16_t>(joy));
    for (const auto& c : channels) {
        w.u8(c.control);
        w.u8(c.bAddress);
        w.u16(c.aAddress);
        w.u8(c.aBank);
        w.u16(c.count);
        w.u8(c.indirectBank);
        w.u16(c.tableAddress);
        w.u8(c.lineCounter);
        w.u8(c.unused);
        w.boolean(c.dmaEnabled);
        w.boolean(c.hdmaEnabled);
        w.boolean(c.hdmaCompleted);
        w.boolean(c.hdmaDoTransfer);
    }
    w.boolean(dmaPending);
    w.boolean(hdmaPending);
    w.integer(hdmaMode);
    w.boolean(dmaActive);
    w.integer(dmaCounter);
    w.integer(apuClock);
    ppu->saveState(w, memories);
    apu->saveState(w, memories);
    // Nothing in the state records which coprocessors follow. Both directions go by the pointers
    // the cartridge gave this machine, so the order of these lines has to match the one in
    // loadState.
    if (gsu) gsu->saveState(w);
    if (sa1) sa1->saveState(w);
    if (sdd1) sdd1->saveState(w);
    if (obc1) obc1->saveState(w);
    if (sharpRTC) sharpRTC->saveState(w);
    if (spc7110) spc7110->saveState(w);
    if (dsp) dsp->saveState(w);
    if (cx4) cx4->saveState(w);
    if (st010) w.boolean(st010->started);
}

// A bad value is reported through r.fail(), not a return value. Except for a wrong cartridge RAM
// size, reading carries on to the end, so the checks there look at values already stored in the
// machine.
void SNESMachine::loadState(StateReader& r, StateMemories& later) {
    cpu().loadState(r);
    later.read(r, wram.data(), wram.size());
    // The next read takes cart.sramSize bytes, so with any other saved size every later field
    // would come from the wrong place. Returning here leaves the timing and registers below
    // untouched, though the CPU is already loaded.
    if (r.integer() != cart.sramSize) {
        r.fail();
        return;
    }
    if (cart.sramSize >= 1) later.read(r, cart.sram.data(), static_cast<size_t>(cart.sramSize));
    for (int64_t* v : {&clock, &hcounter, &vcounter, &lineLength, &previousLineLength}) *v = r.integer();
    field = r.boolean();
    interlaceLatched = r.boolean();
    linesInFrame = r.integer();
    nextEventH = r.integer();
    frameDone = r.boolean();
    refreshPosition = r.integer();
    refreshDone = r.boolean();
    hdmaSetupPosition = r.integer();
    for (bool* b : {&hdmaSetupDone, &hdmaRunDone, &nmiFlagDone, &nmiHoldDone, &nmiClearDone}) *b = r.boolean();
    for (int64_t* v : {&irqTriggerH, &irqValidLine, &joypadStart, &joypadNextEdge, &joypadCounter}) *v = r.integer();
    mdr = r.u8();
    for (bool* b : {&nmiEnable, &hirqEnable, &virqEnable, &autoJoypad, &nmiLine, &nmiHold, &nmiTransition, &irqLine})
        *b = r.boolean();
    irqHoldUntil = r.integer();
    irqLock = r.boolean();
    // The H and V timer targets are nine bits wide: a saved 511 stays 511, while 512 comes back as
    // 0.
    htime = r.integer() & 0x1FF;
    vtime = r.integer() & 0x1FF;
    // accessSpeedFor returns this as the cost of an access in the upper banks, so anything other
    // than 6 is taken as 8 and no odd number reaches the clock.
    romSpeed = r.integer() == 6 ? 6 : 8;
    wrio = r.u8();
    wrmpya = r.u8();
    wrmpyb = r.u8();
    wrdiva = r.u16();
    wrdivb = r.u8();
    rddiv = r.u16();
    rdmpy = r.u16();
    mpyCounter = r.integer();
    divCounter = r.integer();
    aluShift = r.u32();
    // Seventeen bits cover the 128 KiB of work RAM, so 0x20000 wraps to 0.
    wramAddress = r.integer() & 0x1FFFF;
    // Lists come back with whatever length the state gives, so they are held in temporaries until
    // all three sizes are known to fit the fixed arrays. The two latch flags lie between them in
    // the state and have to be read in that place.
    auto buttons = r.array<uint16_t>();
    auto shift = r.array<uint16_t>();
    cpuLatch = r.boolean();
    autoLatch = r.boolean();
    auto joyWords = r.array<uint16_t>();
    if (buttons.size() == 2 && shift.size() == 2 && joyWords.size() == 4) {
        std::copy(buttons.begin(), buttons.end(), padButtons.begin());
        std::copy(shift.begin(), shift.end(), padShift.begin());
        std::copy(joyWords.begin(), joyWords.end(), joy.begin());
    } else {
        r.fail();
    }
    for (auto& c : channels) {
        c.control = r.u8();
        c.bAddress = r.u8();
        c.aAddress = r.u16();
        c.aBank = r.u8();
        c.count = r.u16();
        c.indirectBank = r.u8();
        c.tableAddress = r.u16();
        c.lineCounter = r.u8();
        c.unused = r.u8();
        c.dmaEnabled = r.boolean();
        c.hdmaEnabled = r.boolean();
        c.hdmaCompleted = r.boolean();
        c.hdmaDoTransfer = r.boolean();
    }
    dmaPending = r.boolean();
    hdmaPending = r.boolean();
    hdmaMode = r.integer();
    dmaActive = r.boolean();
    dmaCounter = r.integer();
    apuClock = r.integer();
    ppu->loadState(r, later);
    apu->loadStateUnguarded(r, later);  // the core's snapshot puts it back on a bad state
    // The loaders that take `clock` get the restored time, so they have to stay below the line
    // that reads it.
    if (gsu) gsu->loadState(r, clock);
    if (sa1) sa1->loadState(r, clock);
    if (sdd1) sdd1->loadState(r);
    if (obc1) obc1->loadState(r);
    if (sharpRTC) sharpRTC->loadState(r, clock);
    if (spc7110) spc7110->loadState(r, clock);
    if (dsp) dsp->loadState(r);
    if (cx4) cx4->loadState(r, clock);
    if (st010) st010->started = r.boolean();
    // The limits leave four clocks either side of the usual 1364 for a line, and let hcounter run
    // a little past the longest one.
    if (hcounter < 0 || hcounter > 1400 || vcounter < 0 || vcounter > 313 || lineLength < 1360 || lineLength > 1368)
        r.fail();
    // Values that would stall the frame loop: an event position past any line, a
    // joypad read that never ends, a frame that never wraps, a runaway multiplier, or
    // a sound unit that is behind by more than a frame.
    const bool framesOK = linesInFrame == 262 || linesInFrame == 263 || linesInFrame == 312 || linesInFrame == 313;
    // The cap of 2^52 on the clock keeps sums of times far from overflowing 64 bits. Sound may lag
    // by at most 313 * 1368 = 428184 clocks and may not be ahead of the machine.
    if (nextEventH < 0 || nextEventH > 1400 || joypadCounter < 0 || joypadCounter > 33 || !framesOK ||
        mpyCounter < 0 || mpyCounter > 8 || divCounter < 0 || divCounter > 16 || clock < 0 ||
        clock > (int64_t{1} << 52) || apuClock < 0 || apuClock > clock || clock - apuClock > 313 * 1368)
        r.fail();
    // Positions the event arithmetic subtracts from: within a line, or none.
    if ((irqTriggerH != none && (irqTriggerH < 0 || irqTriggerH > 1400)) || previousLineLength < 1360 ||
        previousLineLength > 1368 || dmaCounter < -(int64_t{1} << 40) || dmaCounter > (int64_t{1} << 40) ||
        refreshPosition < -1400 || refreshPosition > 1400 || hdmaSetupPosition < -1400 || hdmaSetupPosition > 1400 ||
        (joypadStart != none && (joypadStart < -(int64_t{1} << 53) || joypadStart > (int64_t{1} << 53))) ||
        (joypadNextEdge != none && (joypadNextEdge < -(int64_t{1} << 53) || joypadNextEdge > (int64_t{1} << 53))))
        r.fail();
}

}  // namespace vantile::snes
