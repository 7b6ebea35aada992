/*
 * Checks the command engine of the chip against a slow model that works one dot at a time. The
 * main test draws random parameters, copies the memory, runs the command through the registers and
 * then compares all of the memory, the end registers and the status bits with what the model
 * predicts from the copy. The model and the runner must consume the colour list in the same order,
 * starting with the entry that goes into R#44 before the command. The later tests pin down single
 * behaviours with values worked out by hand: transfers, speed, row wrapping, and when a command is
 * refused or stopped.
 */
#include "V9938Fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace {

using namespace v9938test;

// A plain model of the drawing memory: one dot at a time, by the pixel address and
// logical operation tables.
struct Model {
    int mode;  // 5 to 8: Graphic 4 to 7
    std::vector<uint8_t> vram;

    int64_t width() const { return mode == 5 || mode == 8 ? 256 : 512; }
    // Dots held by one byte, which is also the horizontal step of the byte commands.
    int64_t perByte() const { return std::array<int64_t, 4>{2, 4, 2, 1}[static_cast<size_t>(mode - 5)]; }
    uint8_t mask() const { return std::array<uint8_t, 4>{0x0F, 0x03, 0x0F, 0xFF}[static_cast<size_t>(mode - 5)]; }

    // Every row takes 128 bytes. In modes 7 and 8 the main memory spreads a row over two banks
    // 0x10000 apart, while expansion memory has a single bank, so there the bank bit of x is
    // dropped and different x can share a byte. In mode 8, x = 5, y = 2 is 0x10102 in main memory
    // and 0x20102 in expansion.
    size_t byte(int64_t x, int64_t y, bool e) const {
        int64_t yPart = e ? 0x20000 | (y & 0x1FF) << 7 : (y & (mode <= 6 ? 0x3FF : 0x1FF)) << 7;
        switch (mode) {
        case 5: return static_cast<size_t>(yPart | ((x >> 1) & 0x7F));
        case 6: return static_cast<size_t>(yPart | ((x >> 2) & 0x7F));
        case 7: return static_cast<size_t>((yPart | ((x >> 2) & 0x7F)) + (e ? 0 : ((x >> 1) & 1) << 16));
        default: return static_cast<size_t>((yPart | ((x >> 1) & 0x7F)) + (e ? 0 : (x & 1) << 16));
        }
    }
    // The leftmost dot sits in the highest bits. In mode 6 the shifts for x = 0 to 3 are 6, 4, 2
    // and 0.
    int shift(int64_t x) const {
        if (mode == 6) return 6 - 2 * static_cast<int>(x & 3);
        if (mode == 8) return 0;
        return (x & 1) ? 0 : 4;
    }
    uint8_t get(int64_t x, int64_t y, bool e) const { return (vram[byte(x, y, e)] >> shift(x)) & mask(); }
    // The low three bits of op choose the operation and bit 3 makes colour 0 transparent. Only the
    // bits under dot may change, so the neighbours in the same byte have to survive each case.
    void set(int64_t x, int64_t y, bool e, uint8_t colour, int op) {
        uint8_t s = colour & mask();
        uint8_t& d = vram[byte(x, y, e)];
        uint8_t dot = static_cast<uint8_t>(mask() << shift(x));
        uint8_t c = static_cast<uint8_t>(s << shift(x));
        // Judged on the masked colour: 0xF0 counts as colour 0 in a mode with 4-bit dots.
        bool transparent = (op & 8) && s == 0;
        uint8_t result = d;
        switch (op & 7) {
        case 0: result = static_cast<uint8_t>((d & ~dot) | c); break;
        // The ones outside dot keep the AND from clearing the neighbouring dots.
        case 1: result = static_cast<uint8_t>(d & (c | ~dot)); break;
        case 2: result = static_cast<uint8_t>(d | c); break;
        case 3: result = static_cast<uint8_t>(d ^ c); break;
        case 4: result = static_cast<uint8_t>((d & ~dot) | (~c & dot)); break;
        // Operations 5 to 7 leave the byte as it is.
        default: break;
        }
        if (!transparent) d = result;
    }
    bool outside(int64_t x) const { return x < 0 || x >= width(); }
};

// Coordinates and sizes are in dots, also for the byte commands. In arg, bit 0 makes y the long
// axis of a line, bit 1 searches for a different colour, bits 2 and 3 turn the x and y directions,
// and bits 4 and 5 select expansion memory for source and destination.
struct Params {
    int64_t sx, sy, dx, dy, nx, ny;
    int arg;
    uint8_t colour;
};

// What the chip should hold afterwards. lastColour is kept unmasked and is set by LMMC alone;
// reads lists the dots handed back, in order.
struct Expected {
    std::vector<uint8_t> vram;
    std::optional<int64_t> sy, dy, ny;  // end registers; none: left as written
    uint8_t lastColour = 0;
    bool srchFound = false;
    int64_t srchX = 0;
    std::vector<uint8_t> reads;
};

// Leaves out R#44 and R#46. runCommand writes those last, because the write to R#46 starts the
// command and needs everything else in place.
void writeParams(V9938& vdp, const Params& p) {
    setRegs(vdp, {{32, int(p.sx & 0xFF)}, {33, int(p.sx >> 8)}, {34, int(p.sy & 0xFF)}, {35, int(p.sy >> 8)},
                  {36, int(p.dx & 0xFF)}, {37, int(p.dx >> 8)}, {38, int(p.dy & 0xFF)}, {39, int(p.dy >> 8)},
                  {40, int(p.nx & 0xFF)}, {41, int(p.nx >> 8)}, {42, int(p.ny & 0xFF)}, {43, int(p.ny >> 8)},
                  {45, p.arg}});
}

// The block commands' walk over their rectangle: calls `unit(sx, sy, dx, dy)` per dot
// or byte and fills the end registers.
template <class Unit>
void walkBlock(const Model& m, const Params& p, int64_t step, int64_t count, bool copy, bool copyEnd, Expected& e,
               Unit unit) {
    const int64_t tx = (p.arg & 4) ? -step : step, ty = (p.arg & 8) ? -1 : 1;
    int64_t ny = p.ny, sy = p.sy, dy = p.dy;
    for (;;) {
        // Every row starts again from the original x, so leaving the screen early in one row
        // doesn't shift the next.
        int64_t sx = p.sx, dx = p.dx, left = count;
        for (;;) {
            unit(sx, sy, dx, dy);
            // Compared before the decrement, so a count of 0 drops to -1 and never matches. Such a
            // row ends at the screen edge instead.
            if (left-- == 1) break;
            sx += tx;
            dx += tx;
            // A copy ends its row as soon as either side leaves the screen. Fills and transfers
            // have no source, so theirs isn't checked.
            if ((copy && m.outside(sx)) || m.outside(dx)) break;
        }
        // Rows are counted in ten bits. NY = 0 becomes -1, which is 1023 after the mask, and so
        // runs 1024 rows.
        if ((--ny & 0x3FF) == 0) {
            e.ny = ny;
            if (copyEnd) e.sy = sy + ty;
            e.dy = dy + ty;
            return;
        }
        if (copy) {
            sy += ty;
            // Moving up past row 0 ends the command with rows left over. The source is tested
            // first, and dy is still stepped for the end register although that row isn't drawn.
            if (sy == -1) {
                e.ny = ny, e.sy = sy, e.dy = dy + ty;
                return;
            }
        }
        dy += ty;
        if (dy == -1) {
            e.ny = ny, e.dy = dy;
            if (copyEnd) e.sy = sy;
            return;
        }
    }
}

// The values are the upper half of R#46. Their order matters: model treats those below 12 as dot
// commands and the rest as byte commands.
enum Command { POINT = 4, PSET = 5, LINE = 7, SRCH = 6, LMMV = 8, LMMM = 9, LMCM = 10, LMMC = 11, HMMV = 12, HMMM = 13, YMMM = 14, HMMC = 15 };

// Takes the memory by value and changes its own copy, so the caller's snapshot stays as it was.
Expected model(Model m, int command, int op, const Params& p, const std::vector<uint8_t>& colours) {
    Expected e;
    const bool es = p.arg & 0x10, ed = p.arg & 0x20;
    // Dot commands see just the bits that fit a dot; byte commands store the full byte.
    const uint8_t colour = command < 12 ? (p.colour & m.mask()) : p.colour;
    size_t next = 0;
    switch (command) {
    case LMMV:
        walkBlock(m, p, 1, p.nx, false, false, e,
                  [&](int64_t, int64_t, int64_t dx, int64_t dy) { m.set(dx, dy, ed, colour, op); });
        break;
    case HMMV:
        // The division drops a partial byte: NX = 47 at four dots a byte is 11 bytes. NX = 3 gives
        // 0, which walkBlock takes as a row running to the edge.
        walkBlock(m, p, m.perByte(), p.nx / m.perByte(), false, false, e,
                  [&](int64_t, int64_t, int64_t dx, int64_t dy) { m.vram[m.byte(dx, dy, ed)] = colour; });
        break;
    case LMMM:
        walkBlock(m, p, 1, p.nx, true, true, e, [&](int64_t sx, int64_t sy, int64_t dx, int64_t dy) {
            m.set(dx, dy, ed, m.get(sx, sy, es), op);
        });
        break;
    case HMMM:
        walkBlock(m, p, m.perByte(), p.nx / m.perByte(), true, true, e,
                  [&](int64_t sx, int64_t sy, int64_t dx, int64_t dy) {
                      m.vram[m.byte(dx, dy, ed)] = m.vram[m.byte(sx, sy, es)];
                  });
        break;
    case LMMC:
        walkBlock(m, p, 1, p.nx, false, false, e, [&](int64_t, int64_t, int64_t dx, int64_t dy) {
            e.lastColour = colours[next++ % colours.size()];
            m.set(dx, dy, ed, e.lastColour, op);
        });
        break;
    case HMMC:
        walkBlock(m, p, m.perByte(), p.nx / m.perByte(), false, false, e,
                  [&](int64_t, int64_t, int64_t dx, int64_t dy) {
                      m.vram[m.byte(dx, dy, ed)] = colours[next++ % colours.size()];
                  });
        break;
    case LMCM: {
        // LMCM reads from its source and has no destination. Passing the source as the destination
        // lets walkBlock do the walk, after which the end row is moved from dy to sy.
        Params source = p;
        source.dx = p.sx;
        source.dy = p.sy;
        walkBlock(m, source, 1, p.nx, false, false, e,
                  [&](int64_t, int64_t, int64_t x, int64_t y) { e.reads.push_back(m.get(x, y, es)); });
        e.sy = e.dy;
        e.dy.reset();
        break;
    }
    case YMMM: {
        const int64_t tx = (p.arg & 4) ? -m.perByte() : m.perByte(), ty = (p.arg & 8) ? -1 : 1;
        int64_t ny = p.ny, sy = p.sy, dy = p.dy;
        for (;;) {
            // NX plays no part here. Both rows use the same x, from DX to the edge in the chosen
            // direction, and both lie in the memory picked by the destination bit.
            for (int64_t x = p.dx; !m.outside(x); x += tx) m.vram[m.byte(x, dy, ed)] = m.vram[m.byte(x, sy, ed)];
            if ((--ny & 0x3FF) == 0) {
                e.ny = ny, e.sy = sy + ty, e.dy = dy + ty;
                break;
            }
            sy += ty;
            if (sy == -1) {
                e.ny = ny, e.sy = sy, e.dy = dy + ty;
                break;
            }
            dy += ty;
            if (dy == -1) {
                e.ny = ny, e.sy = sy, e.dy = dy;
                break;
            }
        }
        break;
    }
    case LINE: {
        const int64_t tx = (p.arg & 4) ? -1 : 1, ty = (p.arg & 8) ? -1 : 1;
        // The error term starts at half the long side, so the short-axis steps are centred. With
        // NX = 4 and NY = 2 it starts at 1, and the line steps sideways after dots 0, 2 and 4.
        int64_t x = p.dx, y = p.dy, err = (p.nx - 1) >> 1;
        for (int64_t dots = 0;; ++dots) {
            m.set(x, y, ed, colour, op);
            err -= p.ny;
            int64_t& major = (p.arg & 1) ? y : x;
            int64_t& minor = (p.arg & 1) ? x : y;
            major += (p.arg & 1) ? ty : tx;
            if (err < 0) {
                err += p.nx;
                minor += (p.arg & 1) ? tx : ty;
            }
            // Tested after drawing, so a line has NX + 1 dots and NX = 0 still draws one. Only x
            // can leave the screen; y wraps through the address mask.
            if (dots == p.nx || m.outside(x)) break;
            err &= 0x3FF;
        }
        // Includes the step taken after the last dot, so this is one position past the line when y
        // is the long axis.
        e.dy = y;
        break;
    }
    case PSET: m.set(p.dx, p.dy, ed, colour, op); break;
    case POINT: e.reads.push_back(m.get(p.sx, p.sy, es)); break;
    case SRCH: {
        const int64_t tx = (p.arg & 4) ? -1 : 1;
        int64_t x = p.sx;
        for (;;) {
            // Arg bit 1 reverses the test: clear stops at the first dot of the colour, set at the
            // first dot of another colour.
            if ((m.get(x, p.sy, ed) == colour) != static_cast<bool>(p.arg & 2)) {
                e.srchFound = true;
                break;
            }
            x += tx;
            if (m.outside(x)) break;
        }
        // After a failed search this is the first position outside, -1 or the width, and the
        // status registers are expected to show it.
        e.srchX = x;
        break;
    }
    default: break;
    }
    e.vram = m.vram;
    return e;
}

// Runs a command on the chip to its end; transfers are fed or drained through the ports.
void runCommand(V9938& vdp, int command, int op, const std::vector<uint8_t>& colours, std::vector<uint8_t>& reads) {
    // R#44 must be loaded before R#46, since a transfer takes its first colour from it at the
    // start. That is why the feeding loop below begins with entry 1.
    vdp.writeRegister(44, colours[0]);
    vdp.writeRegister(46, static_cast<uint8_t>(command << 4 | op));
    // Makes readStatus return S#7, the register through which LMCM hands over its dots.
    setReg(vdp, 15, 7);
    size_t next = 1;
    for (int lines = 0; vdp.engine() != V9938::Engine::none; ++lines) {
        ASSERT_LT(lines, 200000);
        if (command == LMMC || command == HMMC) {
            // Writes when S#2 bit 7 asks for data, at most once a line. A write without the
            // request would advance the list and put it out of step with the model.
            if (vdp.status()[2] & 0x80) vdp.writeRegister(44, colours[next++ % colours.size()]);
        } else if (command == LMCM) {
            if (vdp.status()[2] & 0x80) reads.push_back(vdp.readStatus());
        }
        vdp.run(V9938::cyclesPerLine);
    }
    // The engine can stop with its last dot still waiting in S#7, so one more read may be needed
    // after the loop.
    if (command == LMCM && (vdp.status()[2] & 0x80)) reads.push_back(vdp.readStatus());
}

int64_t pair(const V9938& vdp, int reg) { return vdp.regs()[static_cast<size_t>(reg)] | (vdp.regs()[static_cast<size_t>(reg + 1)] & 3) << 8; }

TEST(V9938Commands, EveryCommandMatchesTheDotModel) {
    const int modeRegs[4] = {0x06, 0x08, 0x0A, 0x0E};
    const int ops[10] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12};
    uint32_t seed = 2024;
    int cases = 0;
    for (int mode = 5; mode <= 8; ++mode) {
        for (int command : {LMMV, LMMM, LINE, LMMC, PSET, HMMV, HMMM, YMMM, HMMC, LMCM, SRCH, POINT}) {
            const bool logical =
                command == LMMV || command == LMMM || command == LINE || command == LMMC || command == PSET;
            // Dot commands with an operation run through all ten; the others get four cases, as
            // they are run with op 0.
            for (int k = 0; k < (logical ? 10 : 4); ++k) {
                const int op = logical ? ops[k] : 0;
                V9938 vdp;
                fillVram(vdp, seed + static_cast<uint32_t>(cases));
                setReg(vdp, 0, modeRegs[mode - 5]);
                // Copies the memory before the command runs. It has to be taken here, because the
                // model is evaluated only after the chip has changed its own.
                Model m{mode, vdp.vram()};
                const int64_t w = m.width();
                Params p;
                p.sx = nextRandom(seed) % w;
                p.dx = nextRandom(seed) % w;
                p.sy = nextRandom(seed) % 300;
                p.dy = nextRandom(seed) % 300;
                p.nx = (k % 5 == 4) ? 0 : nextRandom(seed) % 48;  // NX = 0 runs to the edge
                p.ny = 1 + nextRandom(seed) % 12;
                p.arg = static_cast<int>(nextRandom(seed) & 0x0F);
                if (k % 4 == 3) p.arg |= (nextRandom(seed) & 1) ? 0x10 : 0x20;  // expansion memory
                if (k == 1 && command == SRCH) p.sx = p.dx;
                p.colour = static_cast<uint8_t>(nextRandom(seed));
                // Takes the colour from a dot five to the right of the start, so that some
                // searches succeed. Past the edge, the address mask wraps x to a valid byte.
                if (command == SRCH && k % 2 == 0) p.colour = m.get(p.sx + 5, p.sy, p.arg & 0x20);
                // Keeps the short side no longer than the long one. For NX = 0 the remainder by 1
                // gives 0.
                if (command == LINE) p.ny = nextRandom(seed) % (p.nx + 1);
                std::vector<uint8_t> colours;
                for (int i = 0; i < 8; ++i) colours.push_back(static_cast<uint8_t>(nextRandom(seed)));
                // runCommand loads entry 0 into R#44, while the model uses p.colour for fills.
                // Making them equal lets both kinds of command share one list.
                colours[0] = p.colour;
                writeParams(vdp, p);
                std::vector<uint8_t> reads;
                runCommand(vdp, command, op, colours, reads);
                Expected e = model(m, command, op, p, colours);
                std::string what = "mode " + std::to_string(mode) + " command " + std::to_string(command) + " op " +
                                   std::to_string(op) + " case " + std::to_string(k);
                ++cases;
                size_t wrong = 0;
                // Counts all differing bytes but prints just the first three, so one wrong row
                // doesn't flood the log.
                for (size_t i = 0; i < 0x30000; ++i)
                    if (vdp.vram()[i] != e.vram[i] && wrong++ < 3) ADD_FAILURE() << what << " byte " << std::hex << i;
                EXPECT_EQ(wrong, 0u) << what;
                // An empty optional means the register must still hold what was written. Otherwise
                // the ten-bit value is compared, so a row of -1 is expected as 1023.
                EXPECT_EQ(pair(vdp, 42), e.ny ? *e.ny & 0x3FF : p.ny) << what;
                EXPECT_EQ(pair(vdp, 38), e.dy ? *e.dy & 0x3FF : p.dy) << what;
                EXPECT_EQ(pair(vdp, 34), e.sy ? *e.sy & 0x3FF : p.sy) << what;
                EXPECT_EQ(pair(vdp, 36), p.dx) << what;
                EXPECT_EQ(vdp.status()[2] & 0x01, 0) << what;
                if (command == SRCH) {
                    EXPECT_EQ(static_cast<bool>(vdp.status()[2] & 0x10), e.srchFound) << what;
                    EXPECT_EQ(vdp.status()[8], static_cast<uint8_t>(e.srchX & 0xFF)) << what;
                    // The upper seven bits of S#9 read as ones. A search ending at 256 gives S#8 =
                    // 0 and S#9 = 0xFF.
                    EXPECT_EQ(vdp.status()[9], static_cast<uint8_t>((e.srchX >> 8) | 0xFE)) << what;
                }
                if (command == LMCM) {
                    EXPECT_EQ(reads, e.reads) << what;
                }
                if (command == POINT) {
                    EXPECT_EQ(vdp.regs()[44], e.reads[0]) << what;
                    EXPECT_EQ(vdp.status()[7], e.reads[0]) << what;
                }
                bool transfer = command == LMMC || command == HMMC;  // the last LMCM read cleared it
                EXPECT_EQ(static_cast<bool>(vdp.status()[2] & 0x80), transfer) << what;
                if (logical || command == SRCH) {
                    uint8_t last = command == LMMC ? e.lastColour : p.colour;
                    // Dot commands leave the masked colour in S#7, while the byte commands further
                    // down leave the full byte.
                    EXPECT_EQ(vdp.status()[7], last & m.mask()) << what;
                } else if (command == LMCM || command == POINT) {
                    EXPECT_EQ(vdp.status()[7], e.reads.back()) << what;
                } else {
                    EXPECT_EQ(vdp.status()[7], command == HMMC ? vdp.regs()[44] : p.colour) << what;
                }
            }
        }
    }
    // Five commands with ten cases and seven with four, in four modes, make 312. This notices a
    // loop that silently skips some.
    EXPECT_EQ(cases, 4 * (5 * 10 + 7 * 4));
}

TEST(V9938Commands, PointAndPset) {
    V9938 vdp;
    setReg(vdp, 0, 0x08);  // Graphic 5: 2-bit dots
    // The byte holds colours 0, 1, 2 and 3 from left to right, so the read at x = 10 below must
    // return 2.
    vdp.vram()[5 * 128 + 2] = 0b00'01'10'11;  // dots 8 to 11 of row 5
    setRegs(vdp, {{32, 10}, {34, 5}});
    vdp.writeRegister(46, 0x40);  // POINT
    EXPECT_EQ(vdp.regs()[44], 2);
    EXPECT_EQ(vdp.status()[7], 2);
    // Switches to Graphic 4, where dot 3 of row 7 is the low half of byte 1. The high half, 0xA,
    // must survive both writes.
    setRegs(vdp, {{0, 0x06}, {36, 3}, {38, 7}});
    vdp.vram()[7 * 128 + 1] = 0xAB;
    vdp.writeRegister(44, 0x00);
    vdp.writeRegister(46, 0x58);  // PSET TIMP with colour 0: unchanged
    EXPECT_EQ(vdp.vram()[7 * 128 + 1], 0xAB);
    vdp.writeRegister(44, 0x05);
    vdp.writeRegister(46, 0x50);  // PSET IMP
    EXPECT_EQ(vdp.vram()[7 * 128 + 1], 0xA5);
    EXPECT_EQ(vdp.engine(), V9938::Engine::none);
}

TEST(V9938Commands, NothingOutsideTheBitmapModes) {
    V9938 vdp;  // Graphic 1
    fillVram(vdp, 9);
    // Holds a copy, so the comparison at the end isn't made between the memory and itself.
    auto before = vdp.vram();
    setRegs(vdp, {{40, 20}, {42, 20}, {44, 7}});
    vdp.writeRegister(46, 0x80);
    // The register takes the value although no command starts.
    EXPECT_EQ(vdp.regs()[46], 0x80);
    EXPECT_EQ(vdp.engine(), V9938::Engine::none);
    vdp.run(228 * 100);
    EXPECT_EQ(vdp.vram(), before);
}

TEST(V9938Commands, TransferHandshakes) {
    V9938 vdp;
    setRegs(vdp, {{0, 0x06}, {1, 0x40}, {36, 4}, {38, 2}, {40, 3}, {42, 2}});
    vdp.writeRegister(44, 0x01);
    vdp.writeRegister(46, 0xB0);  // LMMC, 3 × 2 dots
    EXPECT_TRUE(vdp.status()[2] & 0x80) << "first dot taken from R#44 at once";
    // Dot 4 is the high half of byte 2 in its row. Colours 1 to 6 then fill dots 4 to 6 of rows 2
    // and 3 in order.
    EXPECT_EQ(vdp.vram()[2 * 128 + 2] >> 4, 1);
    vdp.run(228 * 3);
    EXPECT_EQ(vdp.vram()[2 * 128 + 2] & 15, 0) << "no dot without a new R#44 write";
    for (int v = 2; v <= 6; ++v) {
        vdp.writeRegister(44, static_cast<uint8_t>(v));  // taken at once: the line's budget allows
        EXPECT_TRUE(vdp.status()[2] & 0x80);
    }
    EXPECT_EQ(vdp.engine(), V9938::Engine::none);
    EXPECT_EQ(vdp.vram()[2 * 128 + 2], 0x12);
    EXPECT_EQ(vdp.vram()[2 * 128 + 3] >> 4, 3);
    EXPECT_EQ(vdp.vram()[3 * 128 + 2], 0x45);
    EXPECT_EQ(vdp.vram()[3 * 128 + 3] >> 4, 6);
    // DY ends one past the last row, 2 + 2, and NY has counted down to 0.
    EXPECT_EQ(vdp.regs()[38], 4);
    EXPECT_EQ(vdp.regs()[42], 0);

    // LMCM: each S#7 read hands over the dot and lets the next one in.
    // The LMMC left the transfer bit set: the first dot waits for an S#7 read.
    setRegs(vdp, {{32, 4}, {34, 3}, {40, 2}, {42, 1}, {15, 7}});
    vdp.writeRegister(46, 0xA0);
    EXPECT_EQ(vdp.engine(), V9938::Engine::lmcm);
    // Reads are expected in the order 6, 4, 5: the colour left by the LMMC, then the dots at x = 4
    // and 5 of row 3.
    EXPECT_EQ(vdp.readStatus(), 6);  // the old S#7; clearing the bit lets the first dot in
    EXPECT_TRUE(vdp.status()[2] & 0x80);
    EXPECT_EQ(vdp.readStatus(), 4);
    EXPECT_TRUE(vdp.status()[2] & 0x80);
    EXPECT_EQ(vdp.readStatus(), 5);
    EXPECT_EQ(vdp.engine(), V9938::Engine::none);
}

TEST(V9938Commands, BudgetGivesAboutTwelveLmmvDotsALine) {
    V9938 vdp;
    // NX = 0 from x = 0 means 256 dots a row, so the 51,200 dots of this fill far outlast the 100
    // lines measured.
    setRegs(vdp, {{0, 0x06}, {1, 0x40}, {36, 0}, {38, 0}, {40, 0}, {42, 200}});
    vdp.writeRegister(44, 0x0F);
    vdp.writeRegister(46, 0x80);
    runToLine(vdp, 10);
    auto dots = [&] {
        int n = 0;
        // Counts both halves of each byte. Only differences between two counts are used, so dots
        // that had the colour earlier don't matter.
        for (size_t i = 0; i < 0x8000; ++i) n += (vdp.vram()[i] >> 4 == 15) + ((vdp.vram()[i] & 15) == 15);
        return n;
    };
    int before = dots();
    int lines = 100;
    std::vector<int> perLine;
    for (int i = 0; i < lines; ++i) {
        int start = dots();
        vdp.run(228);
        perLine.push_back(dots() - start);
    }
    // 13,662 units at 1,135 a dot: 12 dots fit, but the dot left unhandled at the end
    // of a line was already charged and is charged again at the next step, so most
    // lines take 11 and the carried remainder adds a twelfth every 27 lines or so.
    for (int n : perLine) EXPECT_TRUE(n == 11 || n == 12) << n;
    double average = double(dots() - before) / lines;
    EXPECT_GT(average, 11.0);
    EXPECT_LT(average, 13662.0 / 1135.0);
}

TEST(V9938Commands, NyZeroFillsAllThousandTwentyFourRows) {
    V9938 vdp;
    // NX = 2 is one byte in Graphic 4, and DX = 10 places it in byte 5 of the row.
    setRegs(vdp, {{0, 0x06}, {36, 10}, {38, 0}, {39, 0}, {40, 2}, {42, 0}, {43, 0}});
    vdp.writeRegister(44, 0x07);
    vdp.writeRegister(46, 0xC0);  // HMMV: one byte per row
    for (int i = 0; i < 2000 && vdp.engine() != V9938::Engine::none; ++i) vdp.run(228);
    ASSERT_EQ(vdp.engine(), V9938::Engine::none);
    for (size_t row = 0; row < 1024; ++row) ASSERT_EQ(vdp.vram()[row * 128 + 5], 0x07) << row;
    // The byte next to the column must stay untouched, which shows that the fill was no wider than
    // one byte.
    EXPECT_EQ(vdp.vram()[6], 0);
}

TEST(V9938Commands, ModeChangeStopsACommand) {
    V9938 vdp;
    setRegs(vdp, {{0, 0x06}, {40, 0}, {42, 100}});
    vdp.writeRegister(46, 0x80);
    // Two lines are far too few for 100 rows of 256 dots, so the fill is still busy when the mode
    // changes.
    vdp.run(228 * 2);
    EXPECT_EQ(vdp.engine(), V9938::Engine::lmmv);
    EXPECT_TRUE(vdp.status()[2] & 1);
    // The new mode is also a bitmap mode, so the change itself stops the command, not the loss of
    // a drawable screen.
    setReg(vdp, 0, 0x0E);
    EXPECT_EQ(vdp.engine(), V9938::Engine::none);
    EXPECT_FALSE(vdp.status()[2] & 1);
}

}  // namespace
