// The copper: MOVE, WAIT and SKIP in the even free slots the arbitration gives it.

#include "systems/amiga/machine/AmigaMachine.hpp"

#include <cstdio>

namespace vantile::amiga {

// Each call consumes one instruction word: state 0 takes the first, and any other state takes the
// second and executes. The caller must therefore hold back calls while the copper waits (2), is
// stopped (3) or is waking (6).
void AmigaMachine::copperCycle() {
    if (copState == 0) {
        copIR1 = chipWord(copPC);
        copPC += 2;
        copState = 1;
        return;
    }
    copIR2 = chipWord(copPC);
    copPC += 2;
    if (switches().traceCopper && (frameCounter == copTraceFrom || frameCounter == copTraceFrom + 1))
        std::printf("f%lld v%3d h%3d copper %06X: %04X %04X%s\n", static_cast<long long>(frameCounter), vpos, hpos,
                    copPC - 4, copIR1, copIR2, copSkipNext ? " (skipped)" : "");
    // A skipped instruction still has both its words fetched, so it uses the same slots as an
    // executed one.
    if (copSkipNext) {
        copSkipNext = false;
        copState = 0;
        return;
    }
    if (copIR1 & 1) {
        int vp = copIR1 >> 8, hp = (copIR1 >> 1) & 0x7F;
        // The top vertical mask bit is forced on, because its place in the second word holds the
        // blitter flag.
        int vm = ((copIR2 >> 8) & 0x7F) | 0x80, hm = (copIR2 >> 1) & 0x7F;
        bool bfd = copIR2 & 0x8000;
        if (!(copIR2 & 1)) {
            copWaitVP = vp;
            copWaitHP = hp;
            copWaitVM = vm;
            copWaitHM = hm;
            copWaitBFD = bfd;
            copWaitEvalAt = ccks + 2;
            copState = 2;
            return;
        }
        int v = vpos & vm, target = vp & vm;
        bool reached = v > target || (v == target && ((hpos >> 1) & hm) >= (hp & hm));
        if (reached && (bfd || !blitBusy)) copSkipNext = true;
        copState = 0;
        return;
    }
    int r = copIR1 & 0x1FE;
    if (r < 0x40 || (r < 0x80 && !copDanger)) {
        copState = 3;
        return;
    }
    // The state is set before the write, so a register write that redirects the copper is not
    // overwritten afterwards.
    copState = 0;
    customWrite(r, copIR2, true);
}

bool AmigaMachine::copperWakeNow() const {
    int v = (vpos & 0xFF) & copWaitVM, target = copWaitVP & copWaitVM;
    bool reached = v > target || (v == target && ((hpos >> 1) & copWaitHM) >= (copWaitHP & copWaitHM));
    return reached && (copWaitBFD || !blitBusy);
}

void AmigaMachine::copperWatch() {
    // Both bits of 0x280 must be set in dmacon, or the wait is not evaluated.
    if (ccks < copWaitEvalAt || (dmacon & 0x280) != 0x280) return;
    if (copperWakeNow()) {
        copState = 6;
        copWakeAt = ccks + 2;
    }
}

void AmigaMachine::copperFrameRestart() {
    bool on = (dmacon & 0x280) == 0x280;
    int mode = switches().copReload;
    if (mode == 1) {
        if (on) {
            copPC = cop1lc;
            copState = 0;
        }
    } else if (mode == 2) {
        if (on) {
            copPC = cop1lc;
            copState = 0;
            copRestartPending = false;
        } else {
            // The restart is remembered for when DMA is off at the start of the frame.
            copRestartPending = true;
        }
    } else {
        copPC = cop1lc;
        copState = 0;
    }
    int delay = switches().copStartDelay;
    // A copper ready to fetch is parked in state 6 until copWakeAt.
    if (delay >= 1 && copState == 0) {
        copState = 6;
        copWakeAt = ccks + delay;
    }
}

}  // namespace vantile::amiga
