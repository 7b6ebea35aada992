/*
 * Folds the interrupt requests into one level for the processor and answers its acknowledge
 * cycles. Changes of a line go through updateIPL(), some by way of updateIN4(), and from there
 * only a changed level reaches setIRQ and levelChanged. acknowledge() picks the vector and
 * withdraws a latched or on-chip request, but leaves the external lines up for their devices to
 * lower. The dma entries are copies the owner refreshes before updateIPL(), and save() leaves them
 * out.
 */
#include "systems/cdi/CDiInterrupts.hpp"

#include <algorithm>

namespace vantile::cdi {

void CDiInterrupts::reset() {
    resetOnChip();
    in2 = in4 = in5 = nmi = false;
    int1Line = int2Line = false;
    cdicInterrupt = dvcInterrupt = false;
    in4Owner = IN4Owner::idle;
    ipl = 0;
    dma[0] = dma[1] = DMARequest{};
    setIRQ(0);
}

// Leaves ipl as it was, so a caller other than reset() has to run updateIPL() afterwards before
// the processor sees these requests gone.
void CDiInterrupts::resetOnChip() {
    lir = picr1 = picr2 = 0;
    timerInt = i2cInt = uartRXInt = uartTXInt = false;
}

// The external inputs are ranked first, then each other request can only raise the result. With
// in2 up and the timer pending at picr1 = 0x05, level goes from 2 to max(2, 5) = 5. A request
// programmed to level 0 adds nothing.
void CDiInterrupts::updateIPL() {
    int level = nmi ? 7 : in5 ? 5 : in4 ? 4 : in2 ? 2 : 0;
    if (lir & 0x80) level = std::max(level, (lir >> 4) & 7);
    if (lir & 0x08) level = std::max(level, lir & 7);
    if (timerInt) level = std::max(level, picr1 & 7);
    if (uartRXInt) level = std::max(level, (picr2 >> 4) & 7);
    if (uartTXInt) level = std::max(level, picr2 & 7);
    if (i2cInt) level = std::max(level, (picr1 >> 4) & 7);
    for (const auto& d : dma)
        if (d.request && (d.channelControl & 0x08)) level = std::max(level, d.channelControl & 7);
    if (level != ipl) {
        ipl = level;
        setIRQ(level);
        levelChanged();
    }
}

// The owner keeps IN4 while its line stays up, so the vector cannot change between the interrupt
// and its acknowledge. If dvc rises first and cdic second, dvc stays owner; when dvc falls, cdic
// takes over and in4 never drops. From idle, cdic wins.
void CDiInterrupts::updateIN4() {
    if (in4Owner == IN4Owner::cdic) {
        if (cdicInterrupt) {
            in4 = true;
            updateIPL();
            return;
        }
        in4Owner = IN4Owner::idle;
    }
    if (in4Owner == IN4Owner::dvc) {
        if (dvcInterrupt) {
            in4 = true;
            updateIPL();
            return;
        }
        in4Owner = IN4Owner::idle;
    }
    if (cdicInterrupt) {
        in4Owner = IN4Owner::cdic;
        in4 = true;
    } else if (dvcInterrupt) {
        in4Owner = IN4Owner::dvc;
        in4 = true;
    } else {
        in4 = false;
    }
    updateIPL();
}

// A falling edge leaves the latch alone: only acknowledge() or a register change clears bit 7 of
// lir.
void CDiInterrupts::setINT1(bool level) {
    if (level == int1Line) return;
    if (level && !(lir & 0x80)) {
        lir |= 0x80;
        updateIPL();
    }
    int1Line = level;
}

int CDiInterrupts::acknowledge(int level) {
    if (level == 2 && in2) return 26;
    if (level == 4 && in4) return in4Owner == IN4Owner::dvc ? dvcVector() : cdicVector();
    if (level == 5 && in5) return 29;
    if (level == 7 && nmi) return 31;
    // One acknowledge withdraws one request, so a second at the same level stays pending and
    // interrupts again. DMA requests are not withdrawn here. Level 3 gives vector 56 + 3 = 59,
    // even when nothing matched.
    if ((lir & 0x80) && ((lir >> 4) & 7) == level) lir &= 0x7F;
    else if ((lir & 0x08) && (lir & 7) == level) lir &= ~0x08;
    else if (timerInt && (picr1 & 7) == level) timerInt = false;
    else if (uartRXInt && ((picr2 >> 4) & 7) == level) uartRXInt = false;
    else if (uartTXInt && (picr2 & 7) == level) uartTXInt = false;
    else if (i2cInt && ((picr1 >> 4) & 7) == level) i2cInt = false;
    updateIPL();
    return 56 + level;
}

void CDiInterrupts::save(StateWriter& w) const {
    w.u8(lir);
    w.u8(picr1);
    w.u8(picr2);
    for (bool b : {timerInt, i2cInt, uartRXInt, uartTXInt, in2, in4, in5, nmi, int1Line, int2Line, cdicInterrupt, dvcInterrupt})
        w.boolean(b);
    w.u8(static_cast<uint8_t>(in4Owner));
    w.integer(ipl);
}

bool CDiInterrupts::load(StateReader& r) {
    const uint8_t newLIR = r.u8(), newPICR1 = r.u8(), newPICR2 = r.u8();
    bool flags[12];
    for (bool& b : flags) b = r.boolean();
    const uint8_t owner = r.u8();
    const int64_t level = r.integer();
    if (!r.ok() || owner > 2 || level < 0 || level > 7) {
        r.fail();
        return false;
    }
    lir = newLIR;
    picr1 = newPICR1;
    picr2 = newPICR2;
    // The order has to match the list in save(), or the flags land in each other's places.
    bool* targets[12] = {&timerInt, &i2cInt, &uartRXInt, &uartTXInt, &in2, &in4, &in5, &nmi, &int1Line, &int2Line,
                         &cdicInterrupt, &dvcInterrupt};
    for (int i = 0; i < 12; ++i) *targets[i] = flags[i];
    in4Owner = static_cast<IN4Owner>(owner);
    ipl = static_cast<int>(level);
    setIRQ(ipl);
    return true;
}

}  // namespace vantile::cdi
