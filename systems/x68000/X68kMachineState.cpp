// The machine's block of the save state: processor, memories, every chip, then the
// small I/O latches and the device times, each checked against the processor's clock.
#include "systems/x68000/X68kMachine.hpp"

namespace vantile::x68k {

void X68kMachine::saveState(StateWriter& w) const {
    cpu().saveState(w);
    w.raw(ram.data(), ram.size());
    w.bytes(sram);
    video.saveState(w);
    mfp.saveState(w);
    dmac.saveState(w);
    fdc.save(w);
    sound.saveState(w);
    rtc.saveState(w);
    scc.saveState(w);
    keyboard.saveState(w);
    w.u16(sramWriteEnable);
    for (uint8_t v : {keyControl, monitor, iocStatus, iocVector, portC}) w.u8(v);
    w.bytes(std::span<const uint8_t>(joystick));
    w.u8(driveControl);
    w.u8(ejected);
    w.integer(sasiPhase);
    w.u8(sasiStatusPort);
    w.u8(sasiStatus);
    w.bytes(std::span<const uint8_t>(sasiCommand));
    for (int64_t v : {sasiCount, sasiTotal, sasiReqAt, mfpTime}) w.integer(v);
    w.integer(dmaTime);
}

void X68kMachine::loadState(StateReader& r) {
    cpu().loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    auto s = r.bytes();
    if (s.size() == sram.size())
        sram = std::move(s);
    else
        r.fail();
    // The devices check their times against the processor's clock: it is put in range
    // before any of them adds to it.
    const int64_t t = cpu().cycles;
    if (t < 0 || t > maxClock) {
        r.fail();
        return;
    }
    video.loadState(r, t);
    mfp.loadState(r);
    dmac.loadState(r);
    fdc.load(r);
    sound.loadState(r, t);
    rtc.loadState(r, t);
    scc.loadState(r, t);
    keyboard.loadState(r, t);
    sramWriteEnable = r.u16();
    for (uint8_t* v : {&keyControl, &monitor, &iocStatus, &iocVector, &portC}) *v = r.u8();
    const auto joy = r.bytes();
    if (joy.size() == 2) {
        joystick = {joy[0], joy[1]};
    } else {
        joystick = {0xFF, 0xFF};
        r.fail();
    }
    driveControl = r.u8();
    ejected = r.u8();
    sasiPhase = r.integer();
    sasiStatusPort = r.u8();
    sasiStatus = r.u8();
    const auto command = r.bytes();
    if (command.size() == 10) {
        std::copy(command.begin(), command.end(), sasiCommand.begin());
    } else {
        sasiCommand.fill(0);
        r.fail();
    }
    sasiCount = r.integer();
    sasiTotal = r.integer();
    sasiReqAt = r.integer();
    mfpTime = r.integer();
    dmaTime = r.integer();
    // Device times trail the processor by at most a slice; one far behind would make
    // the next catch-up run for hours (a DMA channel in continue mode never stops), one
    // ahead would never come.
    constexpr int64_t behind = 10'000'000;
    auto trails = [&](int64_t v) { return v >= t - behind && v <= t; };
    const bool good = sasiPhase >= 0 && sasiPhase <= 6 && sasiCount >= 0 &&
                      sasiCount <= 65536 && sasiTotal >= 0 && sasiTotal <= 65536 &&
                      (sasiReqAt == never || (sasiReqAt >= t - behind && sasiReqAt <= t + 5)) && trails(mfpTime) &&
                      trails(dmaTime) && fdc.now >= t - behind && fdc.now <= t;
    if (!good) r.fail();
    updateIRQ();
}

}  // namespace vantile::x68k
