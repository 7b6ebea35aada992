#pragma once
// A machine whose processor only loops, for display tests that set video memory and
// registers directly and run the display dot by dot.
#include <cstdint>

#include "systems/gameboy/GBCore.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb::testing {

constexpr uint32_t shades[4] = {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000};
// One tile row: shades 0 1 2 3 3 2 1 0 from the left.
constexpr uint8_t rowLow = 0x5A, rowHigh = 0x3C;
constexpr int rowShade[8] = {0, 1, 2, 3, 3, 2, 1, 0};

struct Display {
    // On the Color model a colour game, or a monochrome one (compatibility mode).
    explicit Display(GBModel model = GBModel::dmg, bool colourGame = true)
        : core(makeROM({.cgbFlag = static_cast<uint8_t>(model == GBModel::cgb && colourGame ? 0x80 : 0),
                        .program = {0x18, 0xFE}}),
               "pipe.gb", model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy, model),
          m(core.machine()) {
        // Tile 1: every row the pattern above; tiles 2 and 3 solid shades 1 and 2.
        for (int r = 0; r < 8; ++r) {
            m.vram[static_cast<size_t>(16 + 2 * r)] = rowLow, m.vram[static_cast<size_t>(17 + 2 * r)] = rowHigh;
            m.vram[static_cast<size_t>(32 + 2 * r)] = 0xFF;
            m.vram[static_cast<size_t>(49 + 2 * r)] = 0xFF;
        }
        for (int i = 0; i < 1024; ++i) m.vram[static_cast<size_t>(0x1800 + i)] = 1;
        m.oam.fill(0);
        m.io[0x40] = 0x93;  // display on, tile data at 0x8000, background and objects on
        m.io[0x47] = m.io[0x48] = 0xE4;
        m.io[0x49] = 0xE4;
        m.recomputePalettes();
    }
    void object(int index, int x, int y, int tile, int attributes = 0) {
        m.oam[static_cast<size_t>(4 * index)] = static_cast<uint8_t>(y);
        m.oam[static_cast<size_t>(4 * index + 1)] = static_cast<uint8_t>(x);
        m.oam[static_cast<size_t>(4 * index + 2)] = static_cast<uint8_t>(tile);
        m.oam[static_cast<size_t>(4 * index + 3)] = static_cast<uint8_t>(attributes);
    }
    // Runs dot by dot to the start of the object scan of `line`.
    void toLine(int line) {
        for (int dots = 0; dots < 2 * 70224 && !(m.line == line && m.mode == 2); ++dots) m.advance(1);
        for (int dots = 0; dots < 2 * 70224 && !(m.line == line && m.mode == 2 && m.phase == 1); ++dots) m.advance(1);
    }
    int mode3Dots(int line) {
        toLine(line);
        while (m.mode != 3) m.advance(1);
        int dots = 0;
        while (m.mode == 3) m.advance(1), ++dots;
        return dots;
    }
    // To line 0 of the next frame, so WY is compared on every line from here on.
    void nextFrame() {
        toLine(1);
        toLine(0);
    }
    // A whole frame, every line drawn with the settings made now.
    void frame() {
        nextFrame();
        while (m.line != 144) m.advance(1);
    }
    // One dot, the picture brought up to it (drawing otherwise runs lazily).
    void dot() {
        m.advance(1);
        m.catchUpDrawing();
    }
    uint32_t pixel(int x, int y) const { return m.screen[static_cast<size_t>(y * 160 + x)]; }

    GBCore core;
    GBMachine& m;
};

}  // namespace vantile::gb::testing
