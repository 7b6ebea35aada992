#pragma once
// What the Z80 machines around a TMS9918A-family display share (SG-1000, ColecoVision,
// Master System, MSX): every bus cycle clocks the display, whose interrupt output reaches
// the processor when it changes; a frame runs the processor until the display has finished
// its picture, or for two frames' length when a program keeps the display from ever
// finishing one; and a saved frame position must lie inside that length. Templates, so
// each machine's bus clock and processor step stay inlined in its own code.

#include "emukit/StateSerializer.hpp"

#include <cstdint>

namespace vantile::chips {

// Counts `cycles` into `frameCycle` and runs `display` for them; true (and the change taken)
// when its interrupt output changed, for the machine to pass on to the processor.
template <class Display>
inline bool clockDisplay(Display& display, int cycles, int64_t& frameCycle) {
    frameCycle += cycles;
    display.run(cycles);
    if (!display.irqChanged) return false;
    display.irqChanged = false;
    return true;
}

// Steps `processor` until `display` has drawn its picture; the machine's bus advances
// `frameCycle` as the processor runs.
template <class Processor, class Display>
inline void runUntilPicture(Processor& processor, Display& display, const int64_t& frameCycle,
                            int64_t frameCycles) {
    display.pictureDone = false;
    const int64_t limit = 2 * frameCycles;
    while (!display.pictureDone && frameCycle < limit) processor.step();
}

// Reads a saved frame position into `frameCycle`; a negative one, or one past `limit`,
// fails the read and leaves `frameCycle` as it was.
inline void readFrameCycle(StateReader& r, int64_t limit, int64_t& frameCycle) {
    const int64_t cycle = r.integer();
    if (cycle < 0 || cycle > limit) r.fail();
    else frameCycle = cycle;
}

}  // namespace vantile::chips
