// The V9938 command engine: POINT, PSET, SRCH, LINE, the block fills and copies and
// the processor transfers, with the logical operations and a work budget per line.
#include "chips/v9938/V9938.hpp"

#include <bit>

namespace vantile::chips {

namespace {

// Work units per pixel or byte, by (R#9 bit 1) × 4 + (R#8 bit 1) × 2 + (R#1 bit 6).
constexpr int64_t srchTiming[8] = {818, 1025, 818, 830, 696, 854, 696, 684};
constexpr int64_t lineTiming[8] = {1063, 1259, 1063, 1161, 904, 1026, 904, 953};
constexpr int64_t lmmvTiming[8] = {873, 1135, 873, 1056, 732, 909, 732, 854};
// The 1599 is the highest cost in these tables and sets the lowest budget load() accepts; a dearer
// unit would need that limit changed too.
constexpr int64_t lmmmTiming[8] = {1160, 1599, 1160, 1172, 964, 1257, 964, 977};
constexpr int64_t hmmvTiming[8] = {439, 549, 439, 531, 366, 439, 366, 427};
constexpr int64_t hmmmTiming[8] = {818, 1111, 818, 854, 684, 879, 684, 708};
constexpr int64_t ymmmTiming[8] = {586, 952, 586, 610, 488, 720, 488, 500};

// Largest colour value in modes 5 to 8, for pixels of 4, 2, 4 and 8 bits.
constexpr uint8_t colourMasks[4] = {0x0F, 0x03, 0x0F, 0xFF};

// Combines one pixel inside a byte: c is the source already shifted into place, keep marks the
// bits of neighbouring pixels, and source is the unshifted colour. For d = 0xA5, c = 0x30 and keep
// = 0x0F, operation 0 gives 0x35, operation 1 gives 0x25 and operation 4 gives 0xC5; the low
// nibble stays 5 in each.
uint8_t logicalOperation(uint8_t d, uint8_t c, uint8_t keep, uint8_t source, uint8_t op) {
    switch (op & 15) {
    case 0: return static_cast<uint8_t>((d & keep) | c);
    case 1: return static_cast<uint8_t>(d & (c | keep));
    case 2:
    // A zero source changes nothing under OR or XOR, so the variants that skip colour 0 share
    // these cases. The others from 8 up must test source themselves.
    case 10: return static_cast<uint8_t>(d | c);
    case 3:
    case 11: return static_cast<uint8_t>(d ^ c);
    case 4: return static_cast<uint8_t>((d & keep) | ~(c | keep));
    case 8: return source ? static_cast<uint8_t>((d & keep) | c) : d;
    case 9: return source ? static_cast<uint8_t>(d & (c | keep)) : d;
    case 12: return source ? static_cast<uint8_t>((d & keep) | ~(c | keep)) : d;
    default: return d;
    }
}

}  // namespace

int64_t V9938::costIndex() const {
    // Read afresh on each call, so a change to these registers alters the cost when a command next
    // resumes. Bits set in registers 9 and 1 but not 8 give 4 + 0 + 1 = 5.
    return ((regs_[9] >> 1) & 1) * 4 + ((regs_[8] >> 1) & 1) * 2 + ((regs_[1] >> 6) & 1);
}

uint8_t V9938::colourMask() const { return (mode_ >= 5 && mode_ <= 8) ? colourMasks[mode_ - 5] : 0xFF; }

size_t V9938::byteAddress(int64_t x, int64_t y, bool expansion) const {
    int64_t rows = (mode_ == 5 || mode_ == 6) ? 0x3FF : 0x1FF;
    // Each row takes 128 bytes. Main memory holds 1024 rows in modes 5 and 6, and 512 in each of
    // two 64 KB halves in the others.
    int64_t ypart = expansion ? (0x20000 | (y & 0x1FF) << 7) : (y & rows) << 7;
    switch (mode_) {
    case 5: return static_cast<size_t>(ypart | ((x >> 1) & 0x7F));
    case 6: return static_cast<size_t>(ypart | ((x >> 2) & 0x7F));
    case 7: return static_cast<size_t>((ypart | ((x >> 2) & 0x7F)) + (expansion ? 0 : ((x >> 1) & 1) << 16));
    // The lowest bit of x picks the half: x = 5, y = 2 gives 0x102 + 0x10000 = 0x10102.
    default: return static_cast<size_t>((ypart | ((x >> 1) & 0x7F)) + (expansion ? 0 : (x & 1) << 16));
    }
}

size_t V9938::pixelAddress(int64_t x, int64_t y, bool expansion, int& shift, uint8_t& keep) const {
    switch (mode_) {
    case 6:
        // Pixels run from the high bits down. For x = 5, x & 3 is 1, so shift is 4 and keep is
        // 0xCF.
        shift = 6 - 2 * static_cast<int>(x & 3);
        keep = static_cast<uint8_t>(~(3 << shift));
        break;
    case 8:
        shift = 0;
        keep = 0;
        break;
    default:
        shift = (x & 1) ? 0 : 4;
        keep = (x & 1) ? 0xF0 : 0x0F;
        break;
    }
    return byteAddress(x, y, expansion);
}

uint8_t V9938::readPixel(int64_t x, int64_t y, bool expansion) const {
    int shift;
    uint8_t keep;
    size_t a = pixelAddress(x, y, expansion, shift, keep);
    return static_cast<uint8_t>((vram_[a] >> shift) & colourMask());
}

void V9938::writePixel(int64_t x, int64_t y, bool expansion, uint8_t colour, uint8_t op) {
    int shift;
    uint8_t keep;
    size_t a = pixelAddress(x, y, expansion, shift, keep);
    // Cutting the colour to the pixel's width before shifting stops extra bits from spilling into
    // neighbouring pixels.
    uint8_t source = colour & colourMask();
    vram_[a] = logicalOperation(vram_[a], static_cast<uint8_t>(source << shift), keep, source, op);
}

void V9938::setRegisterPair(int reg, int64_t value) {
    regs_[static_cast<size_t>(reg)] = static_cast<uint8_t>(value & 0xFF);
    // Ten bits are kept, so a coordinate of -1 is stored as 1023.
    regs_[static_cast<size_t>(reg + 1)] = static_cast<uint8_t>((value >> 8) & 3);
}

void V9938::writeColour(uint8_t value) {
    // Clearing the transfer flag tells runLMMC() and runHMMC() that a new byte is waiting. If the
    // budget is spent, endOfLine() resumes the command later.
    status_[2] &= 0x7F;
    status_[7] = regs_[44] = value;
    if (engine_ != Engine::none && opsCount_ >= 1) runEngine();
}

void V9938::writeCommand(uint8_t value) {
    if (mode_ < 5 || mode_ > 8) {
        regs_[46] = value;
        return;
    }
    const int command = value >> 4;
    cCM_ = static_cast<uint8_t>(command);
    // Stops at once, without writing the position back.
    if (command == 0) {
        status_[2] &= 0xFE;
        engine_ = Engine::none;
        regs_[46] = value;
        return;
    }
    // Commands below 0xC0 work on pixels and need a colour of pixel width; those from 0xC0 up move
    // whole bytes and keep all eight bits.
    if (value < 0xC0) {
        regs_[44] &= colourMask();
        status_[7] = regs_[44];
    }
    const int64_t sx = regs_[32] | (regs_[33] & 1) << 8, sy = regs_[34] | (regs_[35] & 3) << 8;
    const int64_t dx = regs_[36] | (regs_[37] & 1) << 8, dy = regs_[38] | (regs_[39] & 3) << 8;
    const uint8_t arg = regs_[45];
    if (command == 4) {  // POINT
        status_[2] &= 0xFE;
        engine_ = Engine::none;
        status_[7] = regs_[44] = readPixel(sx, sy, arg & 0x10);
    } else if (command == 5) {  // PSET
        status_[2] &= 0xFE;
        engine_ = Engine::none;
        writePixel(dx, dy, arg & 0x20, regs_[44], value & 15);
    } else if (command >= 6) {
        // Command codes 6 to 15 map onto the enumerators in declared order, 12 becoming 7, hmmv.
        // Reordering Engine would break this and the saved states.
        engine_ = static_cast<Engine>(command - 5);
        cSX_ = sx;
        cSY_ = sy;
        cDX_ = dx;
        cDY_ = dy;
        cNY_ = regs_[42] | (regs_[43] & 3) << 8;
        cTY_ = (arg & 0x08) ? -1 : 1;
        // The width is a power of two, so x & cMX_ catches both edges: stepping right from 255
        // gives 256, and stepping left from 0 gives a negative number with that bit set.
        cMX_ = dotsPerLine[static_cast<size_t>(mode_ - 5)];
        cCL_ = regs_[44];
        cLO_ = value & 15;
        cMXS_ = (arg & 0x10) ? 1 : 0;
        cMXD_ = (arg & 0x20) ? 1 : 0;
        const int64_t nx = regs_[40] | (regs_[41] & 3) << 8;
        if (command >= 12) {
            // Byte commands count bytes but still step x in dots. In mode 5 a width of 100 becomes
            // 50 units of two dots.
            const int64_t perByte = dotsPerByte[static_cast<size_t>(mode_ - 5)];
            cTX_ = (arg & 0x04) ? -perByte : perByte;
            cNX_ = nx / perByte;
        } else {
            cTX_ = (arg & 0x04) ? -1 : 1;
            cNX_ = nx;
        }
        if (engine_ == Engine::line) {
            // For a line, cASX_ is the error term, starting near half the long side, and cADX_
            // counts dots.
            cASX_ = (cNX_ - 1) >> 1;
            cADX_ = 0;
            cANX_ = cNX_;
        } else if (engine_ == Engine::srch) {
            cASX_ = cSX_;
            cADX_ = cDX_;
            // A search has no width; this field holds its stop condition for runSearch().
            cANX_ = (arg & 0x02) ? 1 : 0;
        } else {
            cASX_ = cSX_;
            cADX_ = cDX_;
            cANX_ = cNX_;
        }
        // The busy bit must go up before the engine runs, because a short command may finish in
        // this very call and endCommand() clears it.
        status_[2] |= 0x01;
        regs_[46] = value;
        if (opsCount_ >= 1) runEngine();
        return;
    }
    // Also reached by codes 1 to 3, which are stored and leave a running command alone.
    regs_[46] = value;
}

void V9938::runEngine() {
    switch (engine_) {
    case Engine::srch: runSearch(); break;
    case Engine::line: runLine(); break;
    case Engine::lmmv: fillEngine(true); break;
    case Engine::hmmv: fillEngine(false); break;
    case Engine::lmmm: copyEngine(true); break;
    case Engine::hmmm: copyEngine(false); break;
    case Engine::ymmm: runYMMM(); break;
    case Engine::lmcm: runLMCM(); break;
    case Engine::lmmc: runLMMC(); break;
    case Engine::hmmc: runHMMC(); break;
    case Engine::none: break;
    }
}

// Writes where the command stopped into its registers, then goes idle.
void V9938::endCommand() {
    // Tells a finished row count from a stop at the top edge. When the count runs out the row has
    // not been stepped yet, so the step is added here: three rows down from 10 end with cDY_ at 12
    // and store 13.
    const bool rowsDone = (cNY_ & 0x3FF) == 0;
    switch (engine_) {
    case Engine::lmmv:
    case Engine::hmmv:
    case Engine::lmmc:
    case Engine::hmmc:
        setRegisterPair(42, cNY_);
        setRegisterPair(38, rowsDone ? cDY_ + cTY_ : cDY_);
        break;
    case Engine::lmmm:
    case Engine::hmmm:
    case Engine::ymmm:
        setRegisterPair(42, cNY_);
        if (rowsDone) {
            setRegisterPair(34, cSY_ + cTY_);
            setRegisterPair(38, cDY_ + cTY_);
        } else {
            setRegisterPair(34, cSY_);
            // The source row is stepped first. If it left the top, the destination is still one
            // row behind and gets its step here.
            setRegisterPair(38, cSY_ != -1 ? cDY_ : cDY_ + cTY_);
        }
        break;
    case Engine::lmcm:
        setRegisterPair(42, cNY_);
        setRegisterPair(34, rowsDone ? cSY_ + cTY_ : cSY_);
        break;
    case Engine::line: setRegisterPair(38, cDY_); break;
    default: break;
    }
    status_[2] &= 0xFE;
    engine_ = Engine::none;
}

// Advances a block command past one unit; true when the command is done. The source
// row advances (and is tested) before the destination row.
bool V9938::nextBlockDot(bool copy) {
    // The count is 1 on the last unit of a row. A width of 0 starts below that, so the row runs on
    // to the edge of the screen.
    if (cANX_-- != 1) {
        if (copy) cASX_ += cTX_;
        cADX_ += cTX_;
        if (!(((copy ? cASX_ : 0) | cADX_) & cMX_)) return false;
    }
    --cNY_;
    // Tested after the decrement, so a height of 0 stands for 1024 rows.
    if ((cNY_ & 0x3FF) == 0) return true;
    if (copy) {
        cSY_ += cTY_;
        if (cSY_ == -1) return true;
    }
    cDY_ += cTY_;
    if (cDY_ == -1) return true;
    cASX_ = cSX_;
    cADX_ = cDX_;
    cANX_ = cNX_;
    return false;
}

bool V9938::stepTransfer(bool source) {
    // Same walk as nextBlockDot(), but on one side alone, as the processor is the other end of the
    // transfer.
    int64_t& x = source ? cASX_ : cADX_;
    int64_t& y = source ? cSY_ : cDY_;
    if (cANX_-- != 1) {
        x += cTX_;
        if (!(x & cMX_)) return false;
    }
    --cNY_;
    if ((cNY_ & 0x3FF) == 0) return true;
    y += cTY_;
    if (y == -1) return true;
    x = source ? cSX_ : cDX_;
    cANX_ = cNX_;
    return false;
}

// The self-running commands share one budget rule: each unit costs `cost`; a step
// stops as soon as the budget left would fall below 1.
#define BUDGET_BEGIN(table)                    \
    const int64_t cost = table[costIndex()];   \
    int64_t b = opsCount_ - cost;              \
    if (b < 1) {                               \
        opsCount_ = b;                         \
        return;                                \
    }
// Uses cost and b from BUDGET_BEGIN and returns from the calling method, so all progress must be
// in members by then. At a cost of 439, a budget of 13662 covers 31 units and leaves -386, and the
// next line begins with 13276.
#define BUDGET_NEXT()     \
    b -= cost;            \
    if (b < 1) {          \
        opsCount_ = b;    \
        return;           \
    }

void V9938::runSearch() {
    BUDGET_BEGIN(srchTiming)
    for (;;) {
        // With cANX_ at 0 the search stops on the first pixel equal to the colour; with 1 it stops
        // on the first that differs.
        bool found = (readPixel(cSX_, cSY_, cMXD_) == cCL_) != (cANX_ != 0);
        if (found) {
            status_[2] |= 0x10;
            break;
        }
        cSX_ += cTX_;
        if (cSX_ & cMX_) {
            status_[2] &= 0xEF;
            break;
        }
        BUDGET_NEXT()
    }
    opsCount_ = b;
    status_[8] = static_cast<uint8_t>(cSX_ & 0xFF);
    // Bit 8 of x is the one bit that varies here: x = 300 is reported as 0x2C and 0xFF.
    status_[9] = static_cast<uint8_t>((cSX_ >> 8) | 0xFE);
    endCommand();
}

void V9938::runLine() {
    BUDGET_BEGIN(lineTiming)
    for (;;) {
        writePixel(cDX_, cDY_, cMXD_, cCL_, cLO_);
        // The long axis steps on every dot and the short one when the error falls below 0. A long
        // side of 4 and a short side of 2, drawn right and down, give (0,0), (1,1), (2,1), (3,2),
        // (4,2).
        cASX_ -= cNY_;
        if (!(regs_[45] & 0x01)) {
            cDX_ += cTX_;
            if (cASX_ < 0) {
                cASX_ += cNX_;
                cDY_ += cTY_;
            }
        } else {
            cDY_ += cTY_;
            if (cASX_ < 0) {
                cASX_ += cNX_;
                cDX_ += cTX_;
            }
        }
        // Tested after drawing, so a long side of n gives n + 1 dots unless x leaves the screen
        // first.
        if (cADX_ == cNX_ || (cDX_ & cMX_)) break;
        ++cADX_;
        cASX_ &= 0x3FF;
        BUDGET_NEXT()
    }
    opsCount_ = b;
    endCommand();
}

void V9938::fillEngine(bool logical) {
    BUDGET_BEGIN((logical ? lmmvTiming : hmmvTiming))
    for (;;) {
        if (logical) writePixel(cADX_, cDY_, cMXD_, cCL_, cLO_);
        else vram_[byteAddress(cADX_, cDY_, cMXD_)] = cCL_;
        if (nextBlockDot(false)) break;
        BUDGET_NEXT()
    }
    opsCount_ = b;
    endCommand();
}

void V9938::copyEngine(bool logical) {
    BUDGET_BEGIN((logical ? lmmmTiming : hmmmTiming))
    for (;;) {
        // Each unit is read and written before the next, so with overlapping areas the direction
        // decides whether the source is overwritten before it is read.
        if (logical) writePixel(cADX_, cDY_, cMXD_, readPixel(cASX_, cSY_, cMXS_), cLO_);
        else vram_[byteAddress(cADX_, cDY_, cMXD_)] = vram_[byteAddress(cASX_, cSY_, cMXS_)];
        if (nextBlockDot(true)) break;
        BUDGET_NEXT()
    }
    opsCount_ = b;
    endCommand();
}

void V9938::runYMMM() {
    BUDGET_BEGIN(ymmmTiming)
    for (;;) {
        // Source and destination share x and the memory choice. Rows run from the start column to
        // the screen edge, and the width register plays no part.
        vram_[byteAddress(cADX_, cDY_, cMXD_)] = vram_[byteAddress(cADX_, cSY_, cMXD_)];
        cADX_ += cTX_;
        if (cADX_ & cMX_) {
            --cNY_;
            if ((cNY_ & 0x3FF) == 0) break;
            cSY_ += cTY_;
            if (cSY_ == -1) break;
            cDY_ += cTY_;
            if (cDY_ == -1) break;
            cADX_ = cDX_;
        }
        BUDGET_NEXT()
    }
    opsCount_ = b;
    endCommand();
}

#undef BUDGET_BEGIN
#undef BUDGET_NEXT

void V9938::runLMCM() {
    // The flag is still up while the host has not taken the last pixel; reading status 7 lowers it
    // and calls back here.
    if (status_[2] & 0x80) return;
    status_[7] = regs_[44] = readPixel(cASX_, cSY_, cMXS_);
    opsCount_ -= lmmvTiming[costIndex()];
    status_[2] |= 0x80;
    // Ending clears the busy bit but not the transfer flag, so the last pixel can still be
    // collected.
    if (stepTransfer(true)) endCommand();
}

void V9938::runLMMC() {
    // The flag is up once the current byte has been used, so this waits for writeColour() to bring
    // another. Each call handles one pixel.
    if (status_[2] & 0x80) return;
    regs_[44] &= colourMask();
    status_[7] = regs_[44];
    writePixel(cADX_, cDY_, cMXD_, regs_[44], cLO_);
    opsCount_ -= lmmvTiming[costIndex()];
    status_[2] |= 0x80;
    if (stepTransfer(false)) endCommand();
}

void V9938::runHMMC() {
    if (status_[2] & 0x80) return;
    // Stores the byte unmasked, with no logical operation; stepTransfer() then moves x by a whole
    // byte's dots.
    vram_[byteAddress(cADX_, cDY_, cMXD_)] = regs_[44];
    opsCount_ -= hmmvTiming[costIndex()];
    status_[2] |= 0x80;
    if (stepTransfer(false)) endCommand();
}

}  // namespace vantile::chips
