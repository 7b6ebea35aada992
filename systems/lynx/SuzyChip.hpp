/*
 * Declares the chip as one register window whose 16-bit registers double as the sprite engine's
 * working storage: paintSprites() keeps its pointers, positions and size accumulators in regs_,
 * where the CPU can read most of them back. The remaining members hold decoded register bits, the
 * math operands and the state of the line decoder.
 */
#pragma once
// Suzy: the sprite engine that walks a chain of sprite control blocks into the 4-bit
// video and collision buffers, the 16 x 16 multiplier and 32 / 16 divider, the buttons and
// the two cartridge data ports.

#include "systems/lynx/LynxDevices.hpp"

#include <array>
#include <cstdint>

namespace vantile::lynx {

class LynxSystem;

class SuzyChip final : public LynxDevice {
public:
    explicit SuzyChip(LynxSystem& system);

    void reset() override;
    bool saveState(StateWriter& w) override;
    bool loadState(StateReader& r) override;
    void poke(uint32_t address, uint8_t data) override;
    uint8_t peek(uint32_t address) override;
    uint32_t objectSize() override { return 256; }

    uint32_t paintSprites();
    // Bits 0-7 are the joystick and bits 8-15 the switches; higher bits are dropped.
    void setButtons(uint32_t word) {
        joystick_ = uint8_t(word);
        switches_ = uint8_t(word >> 8);
    }
    uint32_t product() const { return product_; }
    uint32_t accumulator() const { return accumulator_; }
    uint32_t factors() const { return factors_; }

    // Register indices of the 16-bit block (offset / 2; the horizontal size accumulator is 20).
    enum Reg {
        TMPADR, TILTACUM, HOFF, VOFF, VIDBAS, COLLBAS, VIDADR, COLLADR, SCBNEXT, SPRDLINE, HPOSSTRT, VPOSSTRT,
        SPRHSIZ, SPRVSIZ, STRETCH, TILT, SPRDOFF, SPRVPOS, COLLOFF, VSIZACUM, HSIZACUM, HSIZOFF, VSIZOFF, SCBADR,
        PROCADR, kRegCount
    };

private:
    enum LineType { lineStart, lineLiteral, linePacked, lineAbsLiteral };

    // Advances TMPADR, which wraps from 0xFFFF to 0, so consecutive calls read consecutive bytes.
    uint8_t ramByte() { return ram_[regs_[TMPADR]++ & 0xFFFF]; }
    uint16_t ramWord() {
        // Read in its own statement, because the operands of | have no fixed order and the low
        // byte must come first.
        const uint16_t lo = ramByte();
        return uint16_t(lo | ramByte() << 8);
    }
    uint32_t lineGetBits(uint32_t bits);
    void lineInit(uint32_t voff);
    uint32_t lineGetPixel();
    void processPixel(uint32_t hoff, uint32_t pen);
    void writePixel(uint32_t hoff, uint32_t pen);
    uint32_t readPixel(uint32_t hoff);
    void writeCollision(uint32_t hoff, uint32_t pen);
    uint32_t readCollision(uint32_t hoff);
    void doMathMultiply();
    void doMathDivide();
    void signRule(uint32_t& factor, int32_t& sign);
    uint8_t cartRead(int bank);
    void cartWrite(int bank, uint8_t d);
    // Either the sprite's own bit or the system-wide one turns collisions off, for the buffer and
    // for the stored result.
    bool collides() const { return !dontCollide_ && !sysDontCollide_; }

    LynxSystem& system_;
    uint8_t* ram_;
    std::array<uint16_t, kRegCount> regs_{};  // offsets 0x00-0x2F in pairs; HSIZACUM is not addressable
    // factors_ packs the first factor in its low half and the second in its high half, and
    // receives the quotient of a divide.
    uint32_t factors_ = 0, product_ = 0, accumulator_ = 0, divisor_ = 0;
    int32_t signF2_ = 1, signF1_ = 1, signSum_ = 1;
    uint32_t type_ = 0, vflip_ = 0, hflip_ = 0, bpp_ = 1;
    uint32_t startLeft_ = 0, startUp_ = 0, skip_ = 0, reusePalette_ = 0, reloadDepth_ = 0, bit6_ = 0, literal_ = 0;
    uint32_t collNumber_ = 0, dontCollide_ = 0;
    uint32_t sysBit1_ = 0, unswapped_ = 0, vstretch_ = 0, sysDontCollide_ = 0, accumulate_ = 0, signedMath_ = 0;
    uint32_t busy_ = 0, flag2_ = 0, flag5_ = 0, divFault_ = 0, flag7_ = 0, paintEnable_ = 0;
    uint8_t reg83_ = 0;
    uint32_t spriteGo_ = 0, offscreenMark_ = 0;
    std::array<uint8_t, 16> pens_{};
    // The decoder's place within a data line, set up by lineInit(). bitsLeft_ can go below zero,
    // so compare it as signed.
    uint32_t lineType_ = 0, shiftCount_ = 0, shifter_ = 0, runCount_ = 0, pixel_ = 0, bitsLeft_ = 0;
    uint32_t collResult_ = 0, videoLine_ = 0, collLine_ = 0;
    uint8_t joystick_ = 0, switches_ = 0;
    // Counted from zero in each paintSprites() call and not part of the snapshot.
    uint32_t cyclesUsed_ = 0;
};

}  // namespace vantile::lynx
