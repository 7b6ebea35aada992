/*
 * Emulates the Suzy register window through peek() and poke() and paints a whole sprite chain in
 * one paintSprites() call. Math has no separate start command: poking the top byte of an operand
 * runs doMathMultiply() or doMathDivide(), so the other bytes must be in place first. Painting
 * reads each control block through TMPADR, which ramByte() advances, and sends its three control
 * bytes through poke() so that they decode as a CPU write would. For each screen line, lineInit()
 * rewinds the sprite data, lineGetPixel() turns it into pens and processPixel() applies the sprite
 * type's rules to the video and collision buffers.
 */
#include "systems/lynx/SuzyChip.hpp"

#include "systems/lynx/LynxSystem.hpp"

#include <algorithm>

namespace vantile::lynx {

namespace {
// A hostile chain can walk data lines around RAM without end, or make every line decode
// thousands of pixels: a paint stops after this many data lines or decoded pixels (far more
// than a frame of the real chip's time).
constexpr uint32_t maxDataLines = 1u << 20;
// Both limits count over one paintSprites() call, not per sprite. Once either is reached, later
// sprites in the chain end at their first data line, while the walk along the chain itself goes
// on.
constexpr uint32_t maxPixels = 1u << 24;
// Lies outside the pen range 0-15, so lineGetPixel() can return it in place of a pen.
constexpr uint32_t endOfLine = 0x80;
// The values go on from the last LineType (3), because both sets are stored in lineType_.
enum : uint32_t { packedRepeat = 4, packedLiteral = 5 };
}  // namespace

SuzyChip::SuzyChip(LynxSystem& system) : system_(system), ram_(system.ramPointer()) { reset(); }

void SuzyChip::reset() {
    ram_ = system_.ramPointer();
    regs_.fill(0);
    // These seed the size accumulators just under half a unit. With a size of 0x0080 the first
    // pixel gives 0x7F + 0x80 = 0xFF, width 0, and the second 0xFF + 0x80 = 0x17F, width 1.
    regs_[HSIZOFF] = regs_[VSIZOFF] = 0x007F;
    factors_ = product_ = accumulator_ = 0xFFFFFFFF;
    divisor_ = 0xFFFF;
    signF1_ = signF2_ = signSum_ = 1;
    type_ = vflip_ = hflip_ = 0;
    bpp_ = 1;  // the field holds bits 6-7 plus 1: never 0, which a snapshot may not hold either
    startLeft_ = startUp_ = skip_ = reusePalette_ = reloadDepth_ = bit6_ = literal_ = 0;
    collNumber_ = dontCollide_ = 0;
    sysBit1_ = unswapped_ = vstretch_ = sysDontCollide_ = accumulate_ = signedMath_ = 0;
    busy_ = flag2_ = flag5_ = divFault_ = flag7_ = paintEnable_ = 0;
    reg83_ = 0;
    spriteGo_ = offscreenMark_ = 0;
    // The identity map: until a control block loads a palette, a pixel index is its own pen.
    for (uint8_t i = 0; i < 16; ++i) pens_[i] = i;
    joystick_ = switches_ = 0;
}

// ---- Math --------------------------------------------------------------------------

void SuzyChip::signRule(uint32_t& factor, int32_t& sign) {
    // Subtracting 1 before the sign test shifts both edge cases: 0 counts as negative (and stays
    // 0), while 0x8000 counts as positive and stays 0x8000. An ordinary negative such as 0xFFFE
    // becomes 2 with sign -1.
    if (int16_t(uint16_t(factor - 1)) < 0) {
        sign = -1;
        factor = uint16_t(-factor);
    } else {
        sign = 1;
    }
}

// Works on magnitudes, since signRule() has already made the factors positive in signed mode. The
// signs sum to 0 only when they differ: for -2 x 3 the factors are 2 and 3, the sum is 0, and the
// product 6 becomes 0xFFFFFFFA.
void SuzyChip::doMathMultiply() {
    divFault_ = 0;
    product_ = (factors_ & 0xFFFF) * (factors_ >> 16);
    if (signedMath_) {
        signSum_ = signF1_ + signF2_;
        if (signSum_ == 0) product_ = uint32_t(-int64_t(product_));
    }
    // The sum wraps at 32 bits, and no flag records the overflow.
    if (accumulate_) accumulator_ += product_;
}

// Always unsigned: the quotient goes to factors_ and the remainder to accumulator_, replacing what
// was there. 0x10000 / 3 leaves 0x5555 and 1. A zero divisor sets the fault bit seen at 0x92 and
// gives fixed results instead of dividing.
void SuzyChip::doMathDivide() {
    divFault_ = 0;
    if (!divisor_) {
        divFault_ = 1;
        factors_ = 0xFFFFFFFF;
        accumulator_ = 0;
        return;
    }
    factors_ = product_ / divisor_;
    accumulator_ = product_ % divisor_;
}

// ---- Registers ---------------------------------------------------------------------

uint8_t SuzyChip::cartRead(int bank) {
    LynxCart& cart = *system_.cart;
    // The alternate banks need both a cartridge that has them and bit 4 of Mikey's I/O data.
    const bool alt = cart.alternateBanks() && (system_.mikey->ioData() & 0x10);
    const uint8_t v = bank ? (alt ? cart.peek1A() : cart.peek1()) : (alt ? cart.peek0A() : cart.peek0());
    // Must follow the access, so that the EEPROM sees the address counter as the cartridge left
    // it. Reads do this as well as writes.
    system_.eepromCounter(cart.counter());
    return v;
}

// The bank choice must stay the same as in cartRead(), or a write and a read of one port would
// reach different banks.
void SuzyChip::cartWrite(int bank, uint8_t d) {
    LynxCart& cart = *system_.cart;
    const bool alt = cart.alternateBanks() && (system_.mikey->ioData() & 0x10);
    if (bank) alt ? cart.poke1A(d) : cart.poke1(d);
    else alt ? cart.poke0A(d) : cart.poke0(d);
    system_.eepromCounter(cart.counter());
}

uint8_t SuzyChip::peek(uint32_t address) {
    const uint32_t off = address & 0xFF;
    if (off < 0x30) {
        // Index 20, HSIZACUM, has no address, so offsets from 0x28 up move one slot on: 0x28 / 2 =
        // 20 reads index 21, HSIZOFF.
        const uint16_t r = regs_[off / 2 < 20 ? off / 2 : off / 2 + 1];
        return uint8_t(off & 1 ? r >> 8 : r);
    }
    switch (off) {
    case 0x52: return uint8_t(factors_);
    case 0x53: return uint8_t(factors_ >> 8);
    case 0x54: return uint8_t(factors_ >> 16);
    case 0x55: return uint8_t(factors_ >> 24);
    case 0x56: return uint8_t(divisor_);
    case 0x57: return uint8_t(divisor_ >> 8);
    case 0x60: case 0x61: case 0x62: case 0x63: return uint8_t(product_ >> (8 * (off - 0x60)));
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: return uint8_t(accumulator_ >> (8 * (off - 0x6C)));
    case 0x88: return 1;
    case 0x92:
        return uint8_t((flag7_ ? 0x80 : 0) | (divFault_ ? 0x40 : 0) | (flag5_ ? 0x20 : 0) | (vstretch_ ? 0x10 : 0) |
                       (unswapped_ ? 8 : 0) | (flag2_ ? 4 : 0) | (sysBit1_ ? 2 : 0) | (system_.gSystemCPUSleep ? 1 : 0));
    case 0xB0: {
        // By default each pair in the upper four bits trades places, 4 with 5 and 6 with 7: 0x50
        // reads as 0xA0. The lower four bits stay put.
        if (unswapped_) return joystick_;
        const uint8_t j = joystick_;
        return uint8_t((j & 0x0F) | (j & 0x10) << 1 | (j & 0x20) >> 1 | (j & 0x40) << 1 | (j & 0x80) >> 1);
    }
    case 0xB1: return switches_;
    case 0xB2: return cartRead(0);
    case 0xB3: return cartRead(1);
    default: return 0xFF;
    }
}

void SuzyChip::poke(uint32_t address, uint8_t data) {
    const uint32_t off = address & 0xFF;
    if (off < 0x30) {
        uint16_t& r = regs_[off / 2 < 20 ? off / 2 : off / 2 + 1];
        // A low byte write clears the high byte, so a word must be written low byte first: 0x34 to
        // 0x08, then 0x12 to 0x09, gives VIDBAS = 0x1234. The other way round would leave 0x0034.
        r = off & 1 ? uint16_t((r & 0x00FF) | data << 8) : data;
        return;
    }
    auto setByte = [](uint32_t& word, int byte, uint8_t v) {
        word = (word & ~(0xFFu << (8 * byte))) | uint32_t(v) << (8 * byte);
    };
    switch (off) {
    case 0x52:
        setByte(factors_, 0, data);
        [[fallthrough]];
    case 0x53: {
        // A write to 0x52 comes through here too and clears the high byte. In signed mode the sign
        // is then judged on the low byte alone, and judged again if 0x53 follows.
        setByte(factors_, 1, off == 0x52 ? 0 : data);
        if (signedMath_) {
            uint32_t f = factors_ & 0xFFFF;
            signRule(f, signF1_);
            factors_ = (factors_ & 0xFFFF0000) | f;
        }
        break;
    }
    case 0x54:
        // Unlike 0x52, this leaves the sign alone: signF2_ changes only with the write to 0x55.
        setByte(factors_, 2, data);
        setByte(factors_, 3, 0);
        break;
    case 0x55: {
        setByte(factors_, 3, data);
        if (signedMath_) {
            uint32_t f = factors_ >> 16;
            signRule(f, signF2_);
            factors_ = (factors_ & 0xFFFF) | f << 16;
        }
        // The write to 0x55 starts the multiply, so the first factor must be complete by now. It
        // runs after signRule(), as it needs the magnitude and signF2_.
        doMathMultiply();
        break;
    }
    // Clears the high byte, so 0x57 has to be written second.
    case 0x56: divisor_ = data; break;
    case 0x57: divisor_ = (divisor_ & 0xFF) | uint32_t(data) << 8; break;
    case 0x60: case 0x61: case 0x62: case 0x63:
        setByte(product_, int(off - 0x60), data);
        // The low byte of each half clears the byte above it, as with the 16-bit registers.
        if (off == 0x60 || off == 0x62) setByte(product_, int(off - 0x60 + 1), 0);
        // The top byte starts the divide, so the divisor and the other three product bytes must be
        // written before it.
        if (off == 0x63) doMathDivide();
        break;
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:
        setByte(accumulator_, int(off - 0x6C), data);
        if (off == 0x6C || off == 0x6E) setByte(accumulator_, int(off - 0x6C + 1), 0);
        // Starting a new accumulator value also drops an old divide fault.
        if (off == 0x6C) divFault_ = 0;
        break;
    case 0x80:
        // The flips keep their masked bit, not 1, so test them only for nonzero. 0xC5 decodes to
        // type 5, no flips and 4 bits per pixel.
        type_ = data & 7, vflip_ = data & 0x10, hflip_ = data & 0x20, bpp_ = (data >> 6) + 1;
        break;
    case 0x81:
        startLeft_ = data & 1, startUp_ = data & 2, skip_ = data & 4, reusePalette_ = data & 8;
        reloadDepth_ = (data >> 4) & 3, bit6_ = data & 0x40, literal_ = data & 0x80;
        break;
    case 0x82: collNumber_ = data & 15, dontCollide_ = data & 0x20; break;
    case 0x83: reg83_ = data; break;
    case 0x90: paintEnable_ = data & 1; break;
    case 0x91: spriteGo_ = data & 1, offscreenMark_ = data & 4; break;
    case 0x92:
        sysBit1_ = data & 2;
        // Writing a 1 clears this flag, and a 0 leaves it as it is.
        if (data & 4) flag2_ = 0;
        unswapped_ = data & 8, vstretch_ = data & 0x10, sysDontCollide_ = data & 0x20;
        accumulate_ = data & 0x40, signedMath_ = data & 0x80;
        break;
    case 0xB2: cartWrite(0, data); break;
    case 0xB3: cartWrite(1, data); break;
    default: break;
    }
}

// ---- Sprite data -------------------------------------------------------------------

inline uint32_t SuzyChip::lineGetBits(uint32_t bits) {
    // Refills three bytes at a time. At most 4 bits are asked for, so at most 3 are left over and
    // survive the shift by 24. With 1 bit left and 4 wanted, the count goes to 25, then 21, and
    // the result is the four bits from bit 21 up.
    if (shiftCount_ < bits) {
        shifter_ = (shifter_ << 24) | uint32_t(ramByte()) << 16;
        shifter_ |= uint32_t(ramByte()) << 8;
        shifter_ |= ramByte();
        shiftCount_ += 24;
        cyclesUsed_ += 9;
    }
    shiftCount_ -= bits;
    bitsLeft_ -= bits;
    return (shifter_ >> shiftCount_) & ((1u << bits) - 1);
}

// Rewinds to the start of the data line at SPRDLINE. The painter calls it once per data line to
// learn the offset, and again for each screen line, since a tall data line is decoded afresh every
// time.
void SuzyChip::lineInit(uint32_t) {
    regs_[TMPADR] = regs_[SPRDLINE];
    const uint32_t offset = ramByte();
    shifter_ = offset << 16;
    shifter_ |= uint32_t(ramByte()) << 8;
    shifter_ |= ramByte();
    shiftCount_ = 16;
    // The bits that follow the offset byte. An offset of 0 wraps to -8 when read as signed, which
    // is why lineGetPixel() casts before comparing.
    bitsLeft_ = offset * 8 - 8;
    runCount_ = 0;
    pixel_ = 0;
    cyclesUsed_ += 9;
    regs_[SPRDOFF] = uint16_t(offset);
    if (literal_) {
        lineType_ = lineAbsLiteral;
        // Offset 5 at 4 bits per pixel gives 32 / 4 = 8 pixels. The test for 0 keeps the wrapped
        // bit count from becoming a huge run.
        runCount_ = offset ? bitsLeft_ / bpp_ : 0;
    } else {
        lineType_ = lineStart;
    }
}

uint32_t SuzyChip::lineGetPixel() {
    // The comparison is strict: when exactly one index's worth of bits is left, the result is 0
    // and nothing is consumed. In the 8 pixel literal line above, the eighth index is therefore 0,
    // which ends the line after seven pens.
    auto index = [&]() -> uint32_t { return int32_t(bitsLeft_) > int32_t(bpp_) ? lineGetBits(bpp_) : 0; };
    if (!runCount_) {
        if (lineType_ == lineAbsLiteral) return pixel_ = endOfLine;
        if (int32_t(bitsLeft_) < 2) return pixel_ = endOfLine;
        // A packet opens with a type bit and a 4-bit count. 1 0011 announces four separate
        // indices, while 0 0011 announces one index drawn four times. A repeat packet with count 0
        // ends the line.
        if (lineGetBits(1)) {
            lineType_ = packedLiteral;
            runCount_ = int32_t(bitsLeft_) >= 5 ? lineGetBits(4) + 1 : 1;
        } else {
            lineType_ = packedRepeat;
            if (int32_t(bitsLeft_) < 5) return pixel_ = endOfLine;
            const uint32_t n = lineGetBits(4);
            if (!n) return pixel_ = endOfLine;
            pixel_ = pens_[index()];
            runCount_ = n + 1;
        }
    }
    if (pixel_ == endOfLine) return pixel_;
    --runCount_;
    switch (lineType_) {
    case packedRepeat: return pixel_;
    case packedLiteral: return pixel_ = pens_[index()];
    default: {
        const uint32_t i = index();
        // In a literal line a zero index in the last place is an end mark, not a pixel.
        if (!runCount_ && !i) return pixel_ = endOfLine;
        return pixel_ = pens_[i];
    }
    }
}

inline void SuzyChip::writePixel(uint32_t hoff, uint32_t pen) {
    // Two pixels share a byte, with the even column in the high half: column 5 is the low half of
    // byte 2. The pen must not exceed 15, or it would spill into its neighbour.
    uint8_t& b = ram_[(videoLine_ + hoff / 2) & 0xFFFF];
    b = hoff & 1 ? uint8_t((b & 0xF0) | pen) : uint8_t((b & 0x0F) | pen << 4);
    cyclesUsed_ += 6;
}
inline uint32_t SuzyChip::readPixel(uint32_t hoff) {
    const uint8_t b = ram_[(videoLine_ + hoff / 2) & 0xFFFF];
    cyclesUsed_ += 3;
    return hoff & 1 ? b & 15 : b >> 4;
}
inline void SuzyChip::writeCollision(uint32_t hoff, uint32_t pen) {
    uint8_t& b = ram_[(collLine_ + hoff / 2) & 0xFFFF];
    b = hoff & 1 ? uint8_t((b & 0xF0) | pen) : uint8_t((b & 0x0F) | pen << 4);
    cyclesUsed_ += 6;
}
inline uint32_t SuzyChip::readCollision(uint32_t hoff) {
    const uint8_t b = ram_[(collLine_ + hoff / 2) & 0xFFFF];
    cyclesUsed_ += 3;
    return hoff & 1 ? b & 15 : b >> 4;
}

inline void SuzyChip::processPixel(uint32_t hoff, uint32_t pen) {
    // Leaves its number in the collision buffer without looking at what was there, so it never
    // changes collResult_.
    auto mark = [&] {
        if (collides()) writeCollision(hoff, collNumber_);
    };
    auto collide = [&] {
        if (!collides()) return;
        // The old number must be read before it is overwritten. The highest one met over the whole
        // sprite is what paintSprites() stores for it.
        collResult_ = std::max(collResult_, readCollision(hoff));
        writeCollision(hoff, collNumber_);
    };
    auto exclusive = [&] { writePixel(hoff, readPixel(hoff) ^ pen); };
    // Pen 0 is transparent except in types 0 and 1. Pen 15 in types 2 and 3 collides without being
    // drawn. Pen 14 takes no part in collisions in types 0, 2, 6 and 7, and in type 2 it isn't
    // drawn either.
    switch (type_) {
    case 0:
        writePixel(hoff, pen);
        if (pen != 14) mark();
        break;
    case 1: writePixel(hoff, pen); break;
    case 2:
        if (pen == 0 || pen == 14) break;
        if (pen != 15) writePixel(hoff, pen);
        collide();
        break;
    case 3:
        if (pen == 0) break;
        if (pen != 15) writePixel(hoff, pen);
        collide();
        break;
    case 4:
        if (pen == 0) break;
        writePixel(hoff, pen);
        collide();
        break;
    case 5:
        if (pen) writePixel(hoff, pen);
        break;
    case 6:
        if (pen == 0) break;
        exclusive();
        if (pen != 14) collide();
        break;
    default:
        if (pen == 0) break;
        writePixel(hoff, pen);
        if (pen != 14) collide();
        break;
    }
}

// ---- Painting ----------------------------------------------------------------------

uint32_t SuzyChip::paintSprites() {
    // Returns the cycles used, or 0 if painting is not both enabled and started.
    if (!paintEnable_ || !spriteGo_) return 0;
    cyclesUsed_ = 0;
    uint32_t sprites = 0, dataLines = 0, pixels = 0;
    for (;;) {
        // A link into page zero ends the chain. Only this exit clears the busy and go flags.
        if (regs_[SCBNEXT] < 0x100) {
            busy_ = 0;
            spriteGo_ = 0;
            return cyclesUsed_;
        }
        busy_ = 1;
        regs_[SCBADR] = regs_[TMPADR] = regs_[SCBNEXT];
        poke(0xFC80, ramByte());
        poke(0xFC81, ramByte());
        poke(0xFC82, ramByte());
        // Read before the skip test, so that a skipped sprite still leads on to the next one.
        // TMPADR now stands at the rest of the block, whose words must be read in the order below.
        regs_[SCBNEXT] = ramWord();
        // Each byte read costs 3 cycles: 5 bytes here, and 6 for the three words that follow.
        cyclesUsed_ += 15;
        collResult_ = 0;

        if (!skip_) {
            regs_[SPRDLINE] = ramWord();
            regs_[HPOSSTRT] = ramWord();
            regs_[VPOSSTRT] = ramWord();
            cyclesUsed_ += 18;
            const bool stretch = reloadDepth_ >= 2, tilt = reloadDepth_ == 3;
            // Registers that the block doesn't reload keep their values from earlier sprites,
            // including what stretching did to them. The pens carry over in the same way.
            if (reloadDepth_ >= 1) {
                regs_[SPRHSIZ] = ramWord();
                regs_[SPRVSIZ] = ramWord();
                cyclesUsed_ += 12;
            }
            if (stretch) regs_[STRETCH] = ramWord(), cyclesUsed_ += 6;
            if (tilt) regs_[TILT] = ramWord(), cyclesUsed_ += 6;
            if (!reusePalette_) {
                for (int i = 0; i < 8; ++i) {
                    const uint8_t b = ramByte();
                    pens_[size_t(2 * i)] = b >> 4;
                    pens_[size_t(2 * i + 1)] = b & 15;
                }
                cyclesUsed_ += 24;
            }

            // The quadrants, from the start one onwards.
            static const int startQuadrant[4] = {0, 3, 1, 2};
            // Quadrant 0 runs right and down, 1 right and up, 2 left and up, 3 left and down.
            // Starting left and up gives index 3, so the order is 2, 3, 0, 1.
            int quadrant = startQuadrant[(startLeft_ ? 1 : 0) | (startUp_ ? 2 : 0)];
            int firstVs = 0, firstHs = 0;
            bool drawn = false, spriteEnded = false;
            for (int q = 0; q < 4 && !spriteEnded; ++q, quadrant = (quadrant + 1) & 3) {
                int hs = (quadrant == 0 || quadrant == 1) ? 1 : -1;
                int vs = (quadrant == 0 || quadrant == 3) ? 1 : -1;
                if (hflip_) hs = -hs;
                if (vflip_) vs = -vs;
                int32_t voff = int16_t(regs_[VPOSSTRT]) - int16_t(regs_[VOFF]);
                regs_[TILTACUM] = 0;
                regs_[VSIZACUM] = vs == 1 ? regs_[VSIZOFF] : 0;
                if (q == 0) firstVs = vs, firstHs = hs;
                else if (vs != firstVs) voff += vs;

                for (;;) {
                    if (++dataLines > maxDataLines) {
                        dataLines = maxDataLines;
                        spriteEnded = true;
                        break;
                    }
                    const uint32_t acc = uint32_t(regs_[VSIZACUM]) + regs_[SPRVSIZ];
                    const uint32_t height = (acc >> 8) & 0xFF;
                    regs_[VSIZACUM] = uint16_t(acc & 0xFF);
                    lineInit(0);
                    const uint32_t offset = regs_[SPRDOFF];
                    // Offset 0 ends the sprite and offset 1 only this quadrant, whose successor
                    // starts at the next byte. Other values are the distance to the next data
                    // line.
                    if (offset == 0) {
                        spriteEnded = true;
                        break;
                    }
                    if (offset == 1) {
                        regs_[SPRDLINE] = uint16_t(regs_[SPRDLINE] + 1);
                        break;
                    }
                    for (uint32_t h = 0; h < height; ++h) {
                        // Leaves only when moving away from the screen. Lines still on their way
                        // in are stepped through, because tilt and stretch must build up. The data
                        // lines are walked on regardless, to find where the next quadrant begins.
                        if ((vs < 0 && voff < 0) || (vs > 0 && voff > 101)) break;
                        if (voff >= 0 && voff <= 101) {
                            // One screen line of this data line.
                            regs_[HPOSSTRT] = uint16_t(regs_[HPOSSTRT] + int8_t(regs_[TILTACUM] >> 8));
                            regs_[TILTACUM] &= 0x00FF;
                            int32_t hoff = int16_t(regs_[HPOSSTRT]) - int16_t(regs_[HOFF]);
                            if (hs != firstHs) hoff += hs;
                            regs_[HSIZACUM] = regs_[HSIZOFF];
                            lineInit(0);
                            videoLine_ = (regs_[VIDBAS] + uint32_t(voff) * 80) & 0xFFFF;
                            collLine_ = (regs_[COLLBAS] + uint32_t(voff) * 80) & 0xFFFF;
                            bool onScreen = false;
                            for (;;) {
                                const uint32_t pen = lineGetPixel();
                                if (pen == endOfLine) break;
                                if (++pixels > maxPixels) {
                                    // Makes the data line check above end the sprite on its next
                                    // pass.
                                    dataLines = maxDataLines;
                                    break;
                                }
                                const uint32_t hacc = uint32_t(regs_[HSIZACUM]) + regs_[SPRHSIZ];
                                const uint32_t width = (hacc >> 8) & 0xFF;
                                regs_[HSIZACUM] = uint16_t(hacc & 0xFF);
                                uint32_t w = 0;
                                // Columns left of the screen going right (or right of it going
                                // left) are skipped at once.
                                if (hs > 0 && hoff < 0) {
                                    const uint32_t skip = std::min<uint32_t>(width, uint32_t(-hoff));
                                    w = skip, hoff += int32_t(skip);
                                } else if (hs < 0 && hoff > 159) {
                                    const uint32_t skip = std::min<uint32_t>(width, uint32_t(hoff - 159));
                                    w = skip, hoff -= int32_t(skip);
                                }
                                for (; w < width; ++w) {
                                    if (hoff >= 0 && hoff <= 159) {
                                        processPixel(uint32_t(hoff), pen);
                                        onScreen = drawn = true;
                                    } else if (onScreen) {
                                        // The line has crossed the screen and left it, so the rest
                                        // of this pen can't show. hoff stays just past the edge,
                                        // and later pens stop here at once.
                                        break;
                                    }
                                    hoff += hs;
                                }
                            }
                        }
                        voff += vs;
                        if (stretch) regs_[SPRHSIZ] = uint16_t(regs_[SPRHSIZ] + regs_[STRETCH]);
                        if (tilt) regs_[TILTACUM] = uint16_t(regs_[TILTACUM] + regs_[TILT]);
                    }
                    // Grows by STRETCH once per screen line of height, after the height has been
                    // used, so it affects the next data line first.
                    if (vstretch_) regs_[SPRVSIZ] = uint16_t(regs_[SPRVSIZ] + regs_[STRETCH] * height);
                    regs_[SPRDLINE] = uint16_t(regs_[SPRDLINE] + offset);
                }
            }

            const uint32_t depository = (regs_[COLLOFF] + regs_[SCBADR]) & 0xFFFF;
            // These are the types whose pixels go through collide(). For the others collResult_ is
            // still 0, and the byte in RAM is left alone.
            if (collides() && (type_ == 2 || type_ == 3 || type_ == 4 || type_ == 6 || type_ == 7))
                ram_[depository] = uint8_t(collResult_);
            // Must come after the collision result, as it changes bit 7 of the same byte.
            // Transparent pens within the screen count as drawn too.
            if (offscreenMark_) ram_[depository] = uint8_t((ram_[depository] & 0x7F) | (drawn ? 0 : 0x80));
        }

        // Skipped sprites count as well, so a loop made only of those also ends. This exit halts
        // the system and reports no cycles.
        if (++sprites >= 4097) {
            system_.gSystemHalt = 1;
            system_.reportError(
                "SuzyChip:PaintSprites(): Single draw sprite limit exceeded (>4096). The SCB is most likely looped back "
                "on itself. Reset/Exit is recommended");
            return 0;
        }
    }
}

// ---- Snapshot ----------------------------------------------------------------------

bool SuzyChip::saveState(StateWriter& w) {
    // The order and width of the fields are the format, so any change here needs the same change
    // in loadState(). A failed write doesn't stop the later ones; it only turns the result false.
    bool ok = putTag(w, "SuzyChip::ContextSave");
    for (uint16_t r : regs_) {
        const uint8_t b[2] = {uint8_t(r), uint8_t(r >> 8)};
        ok &= putBytes(w, b, 2);
    }
    for (uint32_t v : {factors_, product_, accumulator_, divisor_, type_, vflip_, hflip_, bpp_, startLeft_, startUp_, skip_,
                       reusePalette_, reloadDepth_, bit6_, literal_, collNumber_, dontCollide_, sysBit1_, unswapped_,
                       vstretch_, sysDontCollide_, accumulate_, signedMath_, busy_, flag2_, flag5_, divFault_, flag7_,
                       paintEnable_})
        ok &= putWord(w, v);
    ok &= putBytes(w, &reg83_, 1);
    ok &= putWord(w, spriteGo_);
    ok &= putWord(w, offscreenMark_);
    ok &= putBytes(w, pens_.data(), 16);
    for (uint32_t v : {lineType_, shiftCount_, shifter_, runCount_, pixel_, bitsLeft_, collResult_, videoLine_, collLine_})
        ok &= putWord(w, v);
    const uint8_t buttons[2] = {joystick_, switches_};
    ok &= putBytes(w, buttons, 2);
    return ok;
}

bool SuzyChip::loadState(StateReader& r) {
    // Reads straight into the members, so after a false return the chip holds a mixture of old and
    // new values.
    if (!getTag(r, "SuzyChip::ContextSave")) return false;
    for (uint16_t& reg : regs_) {
        uint8_t b[2];
        if (!getBytes(r, b, 2)) return false;
        reg = uint16_t(b[0] | b[1] << 8);
    }
    uint32_t* words[] = {&factors_, &product_, &accumulator_, &divisor_, &type_, &vflip_, &hflip_, &bpp_, &startLeft_,
                         &startUp_, &skip_, &reusePalette_, &reloadDepth_, &bit6_, &literal_, &collNumber_,
                         &dontCollide_, &sysBit1_, &unswapped_, &vstretch_, &sysDontCollide_, &accumulate_,
                         &signedMath_, &busy_, &flag2_, &flag5_, &divFault_, &flag7_, &paintEnable_};
    for (uint32_t* w : words)
        if (!getWord(r, *w)) return false;
    if (!getBytes(r, &reg83_, 1) || !getWord(r, spriteGo_) || !getWord(r, offscreenMark_) ||
        !getBytes(r, pens_.data(), 16))
        return false;
    uint32_t* decoder[] = {&lineType_, &shiftCount_, &shifter_, &runCount_, &pixel_, &bitsLeft_, &collResult_,
                           &videoLine_, &collLine_};
    for (uint32_t* w : decoder)
        if (!getWord(r, *w)) return false;
    uint8_t buttons[2];
    if (!getBytes(r, buttons, 2)) return false;
    joystick_ = buttons[0];
    switches_ = buttons[1];
    // Fields the registers can only hold in these ranges.
    if (type_ > 7 || bpp_ < 1 || bpp_ > 4 || reloadDepth_ > 3 || collNumber_ > 15 || divisor_ > 0xFFFF ||
        shiftCount_ > 32)
        return false;
    // A pen above 15 would overwrite the neighbouring pixel in writePixel(), just as a bpp_ of 0
    // would divide by zero in lineInit().
    for (uint8_t p : pens_)
        if (p > 15) return false;
    return true;
}

}  // namespace vantile::lynx
