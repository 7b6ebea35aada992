#pragma once
// Test cartridges shared by the tests, the fuzz targets and the benchmark.

#include "systems/odyssey2/tests/O2Asm.hpp"

namespace vantile::odyssey2::testing {

// Cartridge code starts at 0x400 with the vectors at 0x403 (8244) and 0x407 (timer).
// The 8244 handler (register bank 1) reads the status, counts frames in R7 and keeps the
// collision flags in R6.
inline O2Asm cartridge() {
    O2Asm a(0x400, 2048);
    a.jmp("main");
    a.org(0x403);
    a.jmp("irq");
    a.org(0x407);
    a.retr();
    a.org(0x410);
    a.label("irq");
    a.db({0xD5});  // SEL RB1
    a.movR(0, 0xA1);
    a.movxR(0);  // status read: clears the interrupt
    a.incR(7);
    a.movR(0, 0xA2);
    a.movxR(0);
    a.db({0x4E});  // ORL A,R6
    a.movRA(6);
    a.retr();
    a.label("main");
    return a;
}

// A picture with every kind of object: grid with dots, characters, a quad and two minor
// objects, one of them double size over a vertical segment.
inline std::vector<uint8_t> pictureCartridge() {
    O2Asm a = cartridge();
    a.vdc(0xA3, 0x4E);  // blue background, yellow grid
    for (int j = 0; j < 9; ++j) a.vdc(0xC0 + j, (j & 1) ? 0x81 : 0x11);
    a.vdc(0xD4, 1);
    a.vdc(0xE0, 0xFF);
    a.vdc(0xE9, 0xFF);
    a.vdc(0xE4, 0x3C);
    for (int i = 0; i < 6; ++i) {  // single characters 0-5 across the top
        a.vdc(0x10 + 4 * i, 30 + 4 * i);
        a.vdc(0x11 + 4 * i, 20 + 14 * i);
        a.vdc(0x12 + 4 * i, 8 * (i + 1));
        a.vdc(0x13 + 4 * i, 2 * (i + 1));
    }
    for (int n = 0; n < 4; ++n) {  // quad 0
        a.vdc(0x40 + 4 * n, 120);
        a.vdc(0x41 + 4 * n, 40);
        a.vdc(0x42 + 4 * n, 8 * (n + 10));
        a.vdc(0x43 + 4 * n, 0x0E);
    }
    a.vdc(0x00, 60);  // minor object 0
    a.vdc(0x01, 110);
    a.vdc(0x02, 0x28);
    a.vdc(0x04, 150);  // minor object 1: double size across the vertical segment of column 0
    a.vdc(0x05, 4);
    a.vdc(0x06, 0x14);
    for (int r = 0; r < 8; ++r) {
        a.vdc(0x80 + r, (0x18 << (r & 3)) & 0xFF);
        a.vdc(0x88 + r, r & 1 ? 0xAA : 0x55);
    }
    a.vdc(0xA2, 0x30);  // collide with the grid
    a.vdc(0xA0, 0x68);  // grid, dots, objects
    a.enI();
    a.label("loop");
    a.jmp("loop");
    return a.build();
}

}  // namespace vantile::odyssey2::testing
