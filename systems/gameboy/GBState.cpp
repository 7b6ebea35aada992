// The machine's save-state block: processor, memories, timers and DMA, then the
// display, then its pixel pipeline, each group in a fixed order.
#include "systems/gameboy/GBMachine.hpp"

namespace vantile::gb {

// Nothing written here names its field, so a value is known only by its place, and load has to
// make the same reads in the same order and widths. A new value belongs at the very end, with load
// reading it only from the version that first carries it, as it does for versions 3 and 4.
// Inserting one in the middle would shift every later field of states already stored.
void GBMachine::save(StateWriter& w) const {
    w.u8(cpu.a), w.u8(cpu.f), w.u8(cpu.b), w.u8(cpu.c), w.u8(cpu.d), w.u8(cpu.e), w.u8(cpu.h), w.u8(cpu.l);
    w.u16(cpu.sp), w.u16(cpu.pc);
    w.boolean(cpu.ime), w.boolean(cpu.imeToggle), w.boolean(cpu.halted), w.boolean(cpu.justHalted);
    w.boolean(cpu.haltBug), w.boolean(cpu.stopped), w.boolean(cpu.locked);
    w.integer(pendingCycles);
    w.boolean(cgbMode);
    w.raw(wram.data(), wram.size());
    w.raw(vram.data(), vram.size());
    w.raw(oam.data(), oam.size());
    w.raw(hram.data(), hram.size());
    w.raw(io.data(), io.size());
    w.u8(ie);
    w.integer(wramBank), w.integer(vramBank);
    w.u16(divCounter);
    w.integer(timaReloadDelay);
    w.integer(dividerDelay);
    w.integer(serialBits);
    w.u8(keys);
    // While this is below 160 a transfer is still running, which is the test writeOAM makes. 160
    // itself is the resting value, so load accepts 0 to 160 inclusive.
    w.integer(dmaIndex);
    w.u16(dmaSource);
    w.integer(dmaCycles), w.integer(dmaDelay);
    w.boolean(dmaPPUVramConflict);
    w.u16(dmaPPUVramConflictAddr);
    // The general-purpose transfer is written as a plain flag taken from a method. Load turns it
    // back into the hdmaGeneralDue bit of hdmaDue, and the other bit of that mask comes near the
    // end of the block.
    w.boolean(hdmaGeneral()), w.boolean(hdmaHBlank), w.boolean(hdmaInProgress);
    w.integer(hdmaStepsLeft);
    w.u16(hdmaSource), w.u16(hdmaDest), w.u16(addrForHdmaConflict);
    w.boolean(doubleSpeed);
    w.integer(speedSwitchCountdown), w.integer(speedSwitchFreeze);
    w.integer(speedSwitchHaltCountdown);
    // The alignment is written as the method reports it at this moment, and load puts that byte
    // into doubleSpeedAlignment.
    w.u8(displayAlignment());
    w.raw(bgPaletteData.data(), bgPaletteData.size());
    w.raw(objPaletteData.data(), objPaletteData.size());
    // Display.
    w.integer(displayUnits), w.integer(phase), w.integer(dotsLeft), w.integer(lineDot), w.integer(hblankStartDot);
    w.integer(line), w.integer(mode);
    w.boolean(statLine), w.boolean(oamPPUBlocked), w.boolean(vramPPUBlocked), w.boolean(cgbPalettesPPUBlocked);
    w.u8(static_cast<uint8_t>(windowY));
    w.boolean(wyTriggered), w.boolean(wxTriggered);
    w.u8(windowTileX);
    w.boolean(windowIsBeingFetched);
    w.boolean(wxJustChanged), w.boolean(cgbWXGlitch), w.boolean(wx166InterruptGlitch);
    w.boolean(disableWindowPixelInsertionGlitch);
    // Only the low eight bits are kept, and load takes them back unsigned: a position stored as
    // 240 returns as 240, not as -16. That is why load accepts two ranges here, 0 to 160 and 240
    // to 255.
    w.u8(static_cast<uint8_t>(positionInLine));
    w.integer(lcdX);
    w.boolean(lineHasFractionalScrolling), w.boolean(insertBGPixel), w.boolean(delayedGlitchHblankInterrupt);
    // The pixel pipeline, mid-line when the state is taken during mode 3.
    w.raw(bgFIFO.data(), bgFIFO.size());
    w.integer(bgFIFORead), w.integer(bgFIFOSize);
    w.raw(objFIFO.data(), objFIFO.size());
    w.raw(objFIFOPriority.data(), objFIFOPriority.size());
    w.integer(objFIFORead), w.integer(objFIFOSize), w.integer(fetcherState);
    w.integer(pipeState), w.integer(pipeWait);
    w.u8(currentTile), w.u8(currentTileAttributes), w.u8(currentTileData0), w.u8(currentTileData1);
    w.u16(lastTileIndexAddress), w.u16(lastTileDataAddress);
    w.boolean(lastTileset);
    // Just the first of the four latches sits here. The other three close the block, because this
    // place holds a single byte in states of every version.
    w.u8(fetcherY), w.u8(vramHalfLatch[0]);
    w.boolean(tileSelGlitch);
    w.raw(visibleObjs.data(), visibleObjs.size());
    w.raw(objectsX.data(), objectsX.size());
    w.raw(objectsY.data(), objectsY.size());
    w.integer(nVisibleObjs), w.integer(origNVisibleObjs);
    w.u8(mode2YBus), w.u8(mode2XBus);
    w.integer(dmaScanFrom), w.integer(dmaScanTo);
    w.u64(dmaScanHalted);
    w.raw(dmaScanHaltedBytes.data(), dmaScanHaltedBytes.size());
    w.boolean(duringObjectFetch), w.boolean(objectFetchAborted), w.boolean(firstFrameAfterOn);
    w.integer(offDots);
    w.integer(frameRepeatUnits);
    w.u8(cpuVRAMBus);
    w.integer(frameUnits), w.integer(totalUnits);
    // The vector of pixels is counted in elements but raw takes bytes, hence the factor of four
    // bytes per pixel. Load must use the same product or everything after the picture is misread.
    w.raw(screen.data(), screen.size() * sizeof(uint32_t));
    // From here on the values belong by subject to groups further up (timers, DMA, serial,
    // joypad). Their place is part of the format all the same, so they can't be moved up to join
    // them.
    w.integer(dmaTail), w.boolean(dmaRestarted), w.integer(timaReloadCycle);
    w.integer(serialClockBit), w.boolean(serialPhase);
    w.boolean(lyAhead), w.boolean(blankSourceLate);
    w.u8(joypLines), w.u8(joypPending), w.integer(joypDelay);
    // The mask leaves one bit of hdmaDue, and any nonzero result becomes true. The general bit is
    // left out because it was already written through hdmaGeneral().
    w.boolean(hdmaDue & hdmaBlockDue), w.boolean(allowHdmaOnWake);
    w.u8(objectDataLow), w.u8(objectDataHigh);
    w.u8(vramHalfLatch[1]), w.u8(vramHalfLatch[2]), w.u8(vramHalfLatch[3]);
}

// Reading comes first, checking second, storing last. Values that could be out of range wait in
// locals until the whole block has been read and tested, while plain bytes, flags and memories go
// straight into the machine. A refused state has therefore already replaced those, though the
// counters and indexes held in locals are untouched.
void GBMachine::load(StateReader& r, int version) {
    // The comma operator runs its operands from left to right, so the reads keep the order of
    // save; passing them as arguments of one call would not guarantee that. The low four bits of F
    // don't exist on this processor and read as zero, so a stored 0xBF becomes 0xB0.
    cpu.a = r.u8(), cpu.f = r.u8() & 0xF0, cpu.b = r.u8(), cpu.c = r.u8(), cpu.d = r.u8(), cpu.e = r.u8();
    cpu.h = r.u8(), cpu.l = r.u8();
    cpu.sp = r.u16(), cpu.pc = r.u16();
    cpu.ime = r.boolean(), cpu.imeToggle = r.boolean(), cpu.halted = r.boolean(), cpu.justHalted = r.boolean();
    cpu.haltBug = r.boolean(), cpu.stopped = r.boolean(), cpu.locked = r.boolean();
    // Integers stay 64 bits wide until they are checked. Narrowed first, a value such as
    // 0x100000001 could turn into 1 and pass the range test.
    const int64_t pending = r.integer();
    const bool colourMode = r.boolean();
    // Colour mode holds only on a Color model; a state that asks for it on a monochrome machine
    // gets false.
    cgbMode = isCGB && colourMode;
    r.raw(wram.data(), static_cast<int64_t>(wram.size()));
    r.raw(vram.data(), static_cast<int64_t>(vram.size()));
    r.raw(oam.data(), static_cast<int64_t>(oam.size()));
    r.raw(hram.data(), static_cast<int64_t>(hram.size()));
    r.raw(io.data(), static_cast<int64_t>(io.size()));
    ie = r.u8();
    const int64_t wb = r.integer(), vb = r.integer();
    divCounter = r.u16();
    const int64_t reload = r.integer();
    const int64_t divHold = r.integer();
    const int64_t serial = r.integer();
    keys = r.u8();
    const int64_t di = r.integer();
    dmaSource = r.u16();
    const int64_t dc = r.integer(), dd = r.integer();
    dmaPPUVramConflict = r.boolean();
    dmaPPUVramConflictAddr = r.u16();
    const bool general = r.boolean();
    hdmaHBlank = r.boolean(), hdmaInProgress = r.boolean();
    const int64_t steps = r.integer();
    hdmaSource = r.u16(), hdmaDest = r.u16(), addrForHdmaConflict = r.u16();
    doubleSpeed = r.boolean();
    const int64_t switchCountdown = r.integer(), switchFreeze = r.integer();
    const int64_t switchHalt = r.integer();
    const uint8_t alignment = r.u8();
    r.raw(bgPaletteData.data(), static_cast<int64_t>(bgPaletteData.size()));
    r.raw(objPaletteData.data(), static_cast<int64_t>(objPaletteData.size()));
    const int64_t du = r.integer(), ph = r.integer(), dl = r.integer(), ld = r.integer(), hs = r.integer();
    const int64_t ln = r.integer(), md = r.integer();
    statLine = r.boolean(), oamPPUBlocked = r.boolean(), vramPPUBlocked = r.boolean();
    cgbPalettesPPUBlocked = r.boolean();
    // A byte can only give 0 to 255, and any of these is accepted for the window's line, so it has
    // no range test below.
    const int wy = r.u8();
    wyTriggered = r.boolean(), wxTriggered = r.boolean();
    windowTileX = r.u8();
    windowIsBeingFetched = r.boolean();
    wxJustChanged = r.boolean(), cgbWXGlitch = r.boolean(), wx166InterruptGlitch = r.boolean();
    disableWindowPixelInsertionGlitch = r.boolean();
    const int pos = r.u8();
    const int64_t x = r.integer();
    lineHasFractionalScrolling = r.boolean(), insertBGPixel = r.boolean(), delayedGlitchHblankInterrupt = r.boolean();
    r.raw(bgFIFO.data(), static_cast<int64_t>(bgFIFO.size()));
    const int64_t bgRead = r.integer(), bgSize = r.integer();
    r.raw(objFIFO.data(), static_cast<int64_t>(objFIFO.size()));
    r.raw(objFIFOPriority.data(), static_cast<int64_t>(objFIFOPriority.size()));
    const int64_t objRead = r.integer(), objSize = r.integer(), fetcher = r.integer();
    const int64_t ps = r.integer(), pw = r.integer();
    currentTile = r.u8(), currentTileAttributes = r.u8(), currentTileData0 = r.u8(), currentTileData1 = r.u8();
    const uint16_t tileIndexAddress = r.u16(), tileDataAddress = r.u16();
    lastTileset = r.boolean();
    fetcherY = r.u8();
    const uint8_t lowHalfLatch = r.u8();
    tileSelGlitch = r.boolean();
    r.raw(visibleObjs.data(), static_cast<int64_t>(visibleObjs.size()));
    r.raw(objectsX.data(), static_cast<int64_t>(objectsX.size()));
    r.raw(objectsY.data(), static_cast<int64_t>(objectsY.size()));
    const int64_t nObjs = r.integer(), origObjs = r.integer();
    mode2YBus = r.u8(), mode2XBus = r.u8();
    const int64_t scanFrom = r.integer(), scanTo = r.integer();
    const uint64_t scanHalted = r.u64();
    r.raw(dmaScanHaltedBytes.data(), static_cast<int64_t>(dmaScanHaltedBytes.size()));
    duringObjectFetch = r.boolean(), objectFetchAborted = r.boolean(), firstFrameAfterOn = r.boolean();
    const int64_t od = r.integer();
    const int64_t repeat = r.integer();
    cpuVRAMBus = r.u8();
    const int64_t fu = r.integer(), tu = r.integer();
    r.raw(screen.data(), static_cast<int64_t>(screen.size() * sizeof(uint32_t)));
    const int64_t tail = r.integer();
    const bool restarted = r.boolean();
    const int64_t reloadCycle = r.integer();
    const int64_t clockBit = r.integer();
    const bool phaseBit = r.boolean();
    const bool ahead = r.boolean();
    const bool blankLate = r.boolean();
    const uint8_t jLines = r.u8(), jPending = r.u8();
    const int64_t jDelay = r.integer();
    // Version 2 states predate these marks and bytes: no block due, no wake rule, no row
    // bytes read yet.
    const bool blockDue = version >= 3 && r.boolean();
    // The version test stands first so that the read is skipped altogether for a version 2 state.
    // Reading and then dropping the value would take bytes that such a state doesn't have.
    const bool wakeStarts = version >= 3 && r.boolean();
    // The two declarations are evaluated in order, so the low byte is read before the high one, as
    // save writes them.
    const uint8_t objectLow = version >= 3 ? r.u8() : 0, objectHigh = version >= 3 ? r.u8() : 0;
    // Before version 4 one data latch stood for all four halves' (it held the last
    // object or high tile byte, mostly a low-half read).
    std::array<uint8_t, 4> halfLatches{lowHalfLatch, lowHalfLatch, lowHalfLatch, lowHalfLatch};
    // A version 3 state skips this and keeps its single byte in all four places; from version 4
    // only the first comes from the earlier read.
    if (version >= 4) halfLatches[1] = r.u8(), halfLatches[2] = r.u8(), halfLatches[3] = r.u8();
    bool objectsSound = true;
    // Entries number the 40 objects of OAM, four bytes each, so 39 is the last valid one. The
    // whole array is tested, including entries past the count of visible objects.
    for (uint8_t i : visibleObjs) objectsSound = objectsSound && i < 40;
    // Every counter and index must be one the machine can reach, or the state is refused.
    auto within = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    const bool sound = within(pending, 0, 8) && within(wb, 0, 7) && within(vb, 0, 1) && within(reload, 0, 4) && within(divHold, 0, 4) &&
                       within(reloadCycle, 0, 4) && within(tail, 0, 4) && within(jDelay, 0, 48) &&
                       within(serial, 0, 7) && (clockBit == 3 || clockBit == 8) && within(di, 0, 160) && within(dd, 0, 8) && within(dc, 0, 3) &&
                       within(steps, 0, 128) && within(switchHalt, 0, 0x20008) && within(switchCountdown, 0, 6) &&
                       within(switchFreeze, 0, 5) && (within(ph, 0, 5) || ((ph == 7 || ph == 8) && ln == 153)) && within(dl, 0, 456) && within(ld, 0, 455) && within(hs, -1, 455) &&
                       within(ln, 0, 153) && within(md, 0, 3) && (ph != 2 || md == 3 || md == 0) && (within(pos, 0, 160) || within(pos, 240, 255)) &&
                       windowTileX < 32 && within(du, 0, 2 * 70224) && within(od, 0, 70223) &&
                       within(fu, 0, 4 * frameUnitsLength + 1) && tu >= 0 && within(ps, 0, pipeStates - 1) &&
                       within(pw, 0, 8) && within(bgRead, 0, 7) && within(bgSize, 0, 8) && within(objRead, 0, 7) &&
                       within(objSize, 0, 8) && within(fetcher, 0, 6) && tileIndexAddress < 0x2000 &&
                       tileDataAddress < 0x4000 && within(x, 0, 160) && within(nObjs, 0, 10) &&
                       within(origObjs, 0, 10) && within(scanFrom, -1, 80) && within(scanTo, -1, 84) && (scanHalted >> 40) == 0 && objectsSound && within(repeat, 0, 134968) &&
                       // Set only inside a single register write or HDMA byte, never between steps.
                       !tileSelGlitch && !hdmaInProgress && !delayedGlitchHblankInterrupt;
    if (!sound) {
        r.fail();
        return;
    }
    // The narrowing casts from here on lose nothing, since each value has passed its range test.
    pendingCycles = static_cast<int>(pending);
    // Bank 0 can't be selected in the switchable area and means bank 1, so a stored 0 gives 1
    // while 5 stays 5.
    wramBank = static_cast<int>(wb & 7) ? static_cast<int>(wb & 7) : 1;
    vramBank = static_cast<int>(vb & 1);
    timaReloadDelay = static_cast<int>(reload);
    timaReloadCycle = static_cast<int>(reloadCycle);
    dmaTail = static_cast<int>(tail);
    dmaRestarted = restarted;
    dividerDelay = static_cast<int>(divHold);
    serialBits = static_cast<int>(serial);
    serialClockBit = static_cast<int>(clockBit);
    serialPhase = phaseBit;
    lyAhead = ahead && (lyAheadDots() > 0 ? (ph == 3 || ph == 5) : (ph == 3 && ln == 143));
    // This tests the lyAhead just settled above, so it must follow it. If a state carries both
    // marks and lyAhead is kept, this one is cleared.
    blankSourceLate = blankLate && (ph == 2 || ph == 3) && !lyAhead;
    // Not saved: a Color line whose next event is its LY = LYC comparison.
    lyCompareLate = isCGB && within(ln, 1, 152) && ((ph == 1 && md == 2 && ld + dl == 1 + cgbCompareLagDots) ||
                                                    (ph == 5 && ld + dl == cgbCompareLagDots));
    // Bits 4 and 5 are the joypad register's two select lines; a stored 0xFF is cut to 0x30.
    joypLines = jLines & 0x30, joypPending = jPending & 0x30;
    joypDelay = static_cast<int>(jDelay);
    objectDataLow = objectLow, objectDataHigh = objectHigh;
    vramHalfLatch = halfLatches;
    dmaIndex = static_cast<int>(di), dmaDelay = static_cast<int>(dd), dmaCycles = static_cast<int>(dc);
    hdmaStepsLeft = static_cast<int>(steps);
    // The mask is put together again from its two flags. The block bit also needs hdmaHBlank,
    // already loaded above: a due block without an HBlank transfer gives 0.
    hdmaDue = static_cast<uint8_t>((general ? hdmaGeneralDue : 0) | (blockDue && hdmaHBlank ? hdmaBlockDue : 0));
    allowHdmaOnWake = wakeStarts;
    // This flag is not in the block, so it starts cleared instead of keeping what the machine held
    // before the load.
    hdmaStallBlock = false;
    speedSwitchHaltCountdown = static_cast<int>(switchHalt);
    speedSwitchCountdown = static_cast<int>(switchCountdown), speedSwitchFreeze = static_cast<int>(switchFreeze);
    doubleSpeedAlignment = alignment;
    phase = static_cast<int>(ph), dotsLeft = static_cast<int>(dl);
    lineDot = static_cast<int>(ld), line = static_cast<int>(ln), mode = static_cast<int>(md);
    hblankStartDot = static_cast<int>(hs);
    positionInLine = pos, windowY = wy;
    pipeState = static_cast<int>(ps), pipeWait = static_cast<int>(pw);
    bgFIFORead = static_cast<int>(bgRead), bgFIFOSize = static_cast<int>(bgSize);
    objFIFORead = static_cast<int>(objRead), objFIFOSize = static_cast<int>(objSize);
    fetcherState = static_cast<int>(fetcher);
    lastTileIndexAddress = tileIndexAddress, lastTileDataAddress = tileDataAddress;
    lcdX = static_cast<int>(x), nVisibleObjs = static_cast<int>(nObjs), origNVisibleObjs = static_cast<int>(origObjs);
    dmaScanFrom = static_cast<int>(scanFrom), dmaScanTo = static_cast<int>(scanTo);
    dmaScanHalted = scanHalted;
    frameRepeatUnits = repeat;
    displayUnits = du, offDots = static_cast<int>(od);
    frameUnits = fu, totalUnits = tu;
    // The moment the display came on isn't saved either. Setting it to the loaded total makes the
    // time since then start again from 0.
    displayOnSince = tu;
    // These calls take no arguments and work from the machine's own fields, so they stay behind
    // the last assignment; run earlier they would mix loaded values with those from before.
    recomputePalettes();
    updateDisplayDue();
    updateDividerWatch();
}

}  // namespace vantile::gb
