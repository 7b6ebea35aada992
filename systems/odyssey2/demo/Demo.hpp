#pragma once
// The bundled Odyssey 2 demo: it drives the 8244 itself (no BIOS routines): a grid with
// dots, a row of characters, a quad, a ball the joystick moves, and a four-note tune on
// the sound shifter, a note every 30 frames.

#include "systems/odyssey2/tests/O2Asm.hpp"

namespace vantile::odyssey2::demo {

// Tune patterns, shifted every 4 lines (fast clock): periods of 4, 6, 8 and 12 bits.
inline constexpr uint32_t tunePatterns[4] = {0xCCCCCC, 0xE38E38, 0xF0F0F0, 0xFC0FC0};

inline std::vector<uint8_t> demoCartridge() {
    using testing::O2Asm;
    O2Asm a(0x400, 2048);
    a.jmp("main");
    a.org(0x403);
    a.jmp("irq");
    a.org(0x407);
    a.retr();

    a.org(0x410);
    a.label("irq");  // bank 1: R7 counts frames
    a.db({0xD5});    // SEL RB1
    a.movR(0, 0xA1);
    a.movxR(0);
    a.incR(7);
    a.retr();

    a.label("main");
    a.vdc(0xA3, 0x0E | 0x40);  // blue background, bright yellow grid
    for (int j = 0; j < 9; ++j) a.vdc(0xC0 + j, 0x81);
    a.vdc(0xE0, 0xFF);
    a.vdc(0xE9, 0xFF);
    for (int i = 0; i < 8; ++i) {  // a row of characters
        a.vdc(0x10 + 4 * i, 40);
        a.vdc(0x11 + 4 * i, 16 + 9 * i);
        a.vdc(0x12 + 4 * i, 8 * i + 40);
        a.vdc(0x13 + 4 * i, 2 + 2 * (i % 7));
    }
    for (int n = 0; n < 4; ++n) {  // a quad near the bottom
        a.vdc(0x40 + 4 * n, 180);
        a.vdc(0x41 + 4 * n, 60);
        a.vdc(0x42 + 4 * n, 8 * (n + 20));
        a.vdc(0x43 + 4 * n, 0x0C);
    }
    const int ball[8] = {0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x3C};
    for (int r = 0; r < 8; ++r) a.vdc(0x80 + r, ball[r]);
    a.vdc(0x02, 0x38);  // ball colour
    a.movR(2, 80);      // R2 = X, R3 = Y
    a.movR(3, 100);
    a.movR(6, 1);       // frames to the next note
    a.movR(1, 0);       // note index
    a.movR(4, 0);       // last frame count seen
    a.vdc(0xA0, 0x68);  // grid, dots, objects
    a.enI();

    a.label("frame");  // wait for the next vertical blank
    a.movR(0, 24 + 7);
    a.db({0xF0});  // MOV A,@R0
    a.db({0xDC});  // XRL A,R4
    a.jz("frame");
    a.db({0xF0});  // MOV A,@R0
    a.movRA(4);

    a.db({0x9A, 0xF8});  // ANL P2,#F8: joystick 0
    a.insBus();          // active low
    a.movRA(5);
    a.jb(0, "noUp");
    a.db({0xCB});  // DEC R3
    a.label("noUp");
    a.movAR(5);
    a.jb(2, "noDown");
    a.incR(3);
    a.label("noDown");
    a.movAR(5);
    a.jb(3, "noLeft");
    a.db({0xCA});  // DEC R2
    a.label("noLeft");
    a.movAR(5);
    a.jb(1, "noRight");
    a.incR(2);
    a.label("noRight");

    a.vdc(0xA0, 0x48);  // objects off while their registers change
    a.movR(0, 0x00);
    a.movAR(3);
    a.movxW(0);
    a.incR(0);
    a.movAR(2);
    a.movxW(0);
    a.vdc(0xA0, 0x68);

    a.djnz(6, "frame");
    a.movR(6, 30);
    a.call("note");
    a.jmp("frame");

    // The note table and its player share page 6 (MOVP reads the current page).
    a.org(0x600);
    for (uint32_t p : tunePatterns) a.db({int(p >> 16) & 0xFF, int(p >> 8) & 0xFF, int(p) & 0xFF, 0});
    a.label("note");
    a.incR(1);
    a.movAR(1);
    a.anlA(3);
    a.db({0xE7, 0xE7});  // RL A twice: four bytes a note
    a.movRA(5);
    a.db({0xA3});  // MOVP A,@A
    a.movR(0, 0xA7);
    a.movxW(0);
    a.movAR(5);
    a.db({0x17, 0xA3});  // INC A; MOVP A,@A
    a.movR(0, 0xA8);
    a.movxW(0);
    a.movAR(5);
    a.addA(2);
    a.db({0xA3});
    a.movR(0, 0xA9);
    a.movxW(0);
    a.vdc(0xAA, 0xAC);  // on, fast clock, volume 12
    a.ret();
    return a.build();
}

}  // namespace vantile::odyssey2::demo
