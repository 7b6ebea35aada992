#pragma once
// The rotation backgrounds RBG0 and RBG1. Each dot of a line goes through a rotation
// parameter set (a 3-D matrix, viewpoint, centre, shift and scale, read from VRAM) to a
// place in a map of 4 x 4 planes of characters, or in RBG0's bitmap; a coefficient table
// can replace the scale (or the x shift) per line or per dot. Two parameter sets, A and
// B, are chosen by mode, by the rotation parameter window or by a coefficient's
// transparent bit. Characters, names and colours are those of the normal backgrounds.
// The sprite layer borrows `readParams` for VDP1 frame buffer rotation.
//
// Every product is taken in 64 bits: the matrix terms, the 8.16 scales and the
// coefficients are wide enough that legal values overflow 32-bit products.

#include <array>
#include <cstdint>

namespace vantile::saturn {

class VDP2;

namespace RotationBG {

// One parameter set as read from VRAM; each value in its own fixed-point form (fraction
// bits: 10 for positions, steps, matrix, shift and coefficient address; 16 for scale).
struct Params {
    int64_t xst, yst, zst;        // screen start
    int64_t dxst, dyst;           // start step per line
    int64_t dx, dy;               // step per dot
    int64_t a, b, c, d, e, f;     // matrix
    int64_t px, py, pz;           // viewpoint (whole dots)
    int64_t cx, cy, cz;           // centre (whole dots)
    int64_t mx, my;               // shift
    int64_t kx, ky;               // scale
    int64_t kast, dkast, dkax;    // coefficient table start, step per line, step per dot
};

// A parameter set's values for one line.
struct Line {
    int64_t xsp, ysp, xp, yp, dx, dy, ka;
};

// The map of one parameter set.
struct Layout {
    uint32_t planeW, planeH;      // 512 or 1024 dots
    uint32_t over;                // screen-over mode 0-3
    uint32_t mapOffset;           // 3 bits
    std::array<uint8_t, 16> maps; // plane numbers, 6 bits each
    uint16_t overPattern;         // pattern name shown outside the map in mode 1
};

// The table address of parameter set A (set B is this | 0x80).
uint32_t tableAddress(const VDP2& v);
Params readParams(const VDP2& v, uint32_t at);
Line line(const Params& p, int64_t r);
Layout layout(const VDP2& v, int set);

// Draws RBG0 (or RBG1) for output row y into a slot's colour, priority and colour
// calculation rows, over `width` dots.
void draw(VDP2& v, int y, int width, uint32_t* colour, uint8_t* priority, uint8_t* cc, bool rbg1);

}  // namespace RotationBG

}  // namespace vantile::saturn
