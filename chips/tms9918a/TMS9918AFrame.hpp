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

// A frame of a machine with one sound chip: runs it as runUntilPicture does, ends the sound
// chip's frame at the cycle reached, and starts the count of the next.
template <class Processor, class Display, class Sound>
inline void runFrameWithSound(Processor& processor, Display& display, Sound& sound, int64_t& frameCycle,
                              int64_t frameCycles) {
    runUntilPicture(processor, display, frameCycle, frameCycles);
    sound.endFrame(frameCycle);
    frameCycle = 0;
}

// A write to the Sega consoles' ports as their address lines 7, 6 and 0 decode it
// (`port & 0xC1`): 0x40 and 0x41 the sound chip, 0x80 the display's data, 0x81 its control,
// whose interrupt output may change; the rest reach neither.
template <class Processor, class Display, class Sound>
inline void writeSoundOrDisplay(uint8_t decoded, uint8_t value, Processor& processor, Display& display,
                                Sound& sound, int64_t frameCycle) {
    switch (decoded) {
    case 0x40:
    case 0x41:
        sound.write(value, frameCycle);
        break;
    case 0x80:
        display.writeData(value);
        break;
    case 0x81:
        display.writeControl(value);
        processor.irqLine = display.interruptLine();
        break;
    default:
        break;
    }
}

// Reads a saved frame position into `frameCycle`; a negative one, or one past `limit`,
// fails the read and leaves `frameCycle` as it was.
inline void readFrameCycle(StateReader& r, int64_t limit, int64_t& frameCycle) {
    const int64_t cycle = r.integer();
    if (cycle < 0 || cycle > limit) r.fail();
    else frameCycle = cycle;
}

// The frame position, then the display and the sound chip: how these machines' states
// end (or go on with chips of their own).
template <class Display, class Sound>
inline void saveDisplayAndSound(StateWriter& w, int64_t frameCycle, const Display& display, const Sound& sound) {
    w.integer(frameCycle);
    display.save(w);
    sound.saveState(w);
}

// Reads what saveDisplayAndSound wrote, the frame position as readFrameCycle does; each chip
// only once all before it read well, for a chip's load trusts its reader.
template <class Display, class Sound>
inline void loadDisplayAndSound(StateReader& r, int64_t limit, int64_t& frameCycle, Display& display, Sound& sound) {
    readFrameCycle(r, limit, frameCycle);
    if (r.ok()) display.load(r);
    if (r.ok()) sound.loadState(r);
}

}  // namespace vantile::chips
