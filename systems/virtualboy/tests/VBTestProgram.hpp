#pragma once
// A cartridge of our own for the core's tests and fuzz targets.
#include "systems/virtualboy/v810/tests/V810Encoder.hpp"

#include <cstdint>
#include <vector>

namespace vantile::vb::testing {

// Display on, drawing off, a fast timer whose interrupt counts in work RAM and starts pad
// reads, a square wave on sound channel 1, a save-RAM byte counted up once per power-on, and a main loop that paints frame
// buffer columns from the count and the pad data. With `idle` the loop waits on HALT for
// the next interrupt after each pass, so a frame costs the interrupts' work rather than a
// frame of painting (the fuzz programs: a whole frame under the sanitizers was mostly
// that loop).
inline std::vector<uint8_t> program(bool idle = false) {
    V810Encoder e;
    e.li(0x0005F800, 10);
    e.movea(0x0202, 0, 1);
    e.sth(1, 0x22, 10);  // DPCTRL: display and synchronisation on
    e.sth(0, 0x42, 10);  // XPCTRL: drawing off, the program paints the frame buffers itself
    e.movea(32, 0, 1);
    e.sth(1, 0x24, 10);
    e.movea(64, 0, 1);
    e.sth(1, 0x26, 10);
    e.movea(32, 0, 1);
    e.sth(1, 0x28, 10);
    // A 500.8 Hz square wave on channel 1: 5 MHz / (32 x (2048 - 1736)).
    e.li(0x01000000, 15);
    e.movea(63, 0, 1);
    for (int i = 0; i < 16; ++i) e.stb(1, 4 * i, 15);
    e.movea(0xFF, 0, 1);
    e.stb(1, 0x404, 15);
    e.movea(0xF0, 0, 1);
    e.stb(1, 0x410, 15);
    e.movea(1736 & 0xFF, 0, 1);
    e.stb(1, 0x408, 15);
    e.movi(1736 >> 8, 1);
    e.stb(1, 0x40C, 15);
    e.stb(0, 0x418, 15);
    e.movea(0x80, 0, 1);
    e.stb(1, 0x400, 15);
    e.li(0x02000000, 11);
    e.movea(10, 0, 1);
    e.stb(1, 0x18, 11);
    e.stb(0, 0x1C, 11);
    e.movea(0x19, 0, 1);
    e.stb(1, 0x20, 11);  // timer: fast, interrupt, enabled
    e.li(0x06000000, 12);
    e.ldb(0, 12, 1);
    e.addi5(1, 1);
    e.stb(1, 0, 12);
    e.li(0x05000000, 13);
    e.li(0x8000, 14);
    e.ldsr(0, 5);  // PSW 0: interrupts on
    e.label("loop");
    e.ldw(0, 13, 2);
    e.andi(0xFF, 2, 3);
    e.II(0x14, 6, 3);  // column * 64
    e.ldh(0x10, 11, 4);  // pad data
    e.mov(2, 5);
    e.I(0x0E, 4, 5);
    e.sth(5, 0x10, 3);   // left pair 0
    e.add(14, 3);
    e.sth(5, 0x10, 3);   // left pair 1
    e.movhi(1, 3, 3);
    e.sth(5, 0x14, 3);   // right pair 1
    e.sub(14, 3);
    e.sth(5, 0x14, 3);   // right pair 0
    if (idle) e.halt();
    e.b(T, "loop");
    e.org(0xFE10);  // timer, level 1
    e.ldw(0, 13, 20);
    e.addi5(1, 20);
    e.stw(20, 0, 13);
    e.movea(0x1D, 0, 21);
    e.stb(21, 0x20, 11);  // clear the zero status
    e.movi(4, 21);
    e.stb(21, 0x28, 11);  // start a pad read
    e.reti();
    return e.finish();
}

}  // namespace vantile::vb::testing
