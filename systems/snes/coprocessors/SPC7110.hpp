/*
 * Holds the registers, borrowed ROM and RAM pointers, the decompression state and the optional
 * clock. Reads can have effects: readRegister may step the data port, move the pointer or consume
 * a decompressed byte, which is why it is not const. The pointer and adjust values live in their
 * byte registers and are put together on demand, so there is no second copy to keep in step.
 */
#pragma once
// The SPC7110: data-ROM bank windows, a decompression unit, a stepping data port, a
// multiplier/divider, the cartridge RAM enable and (on some boards) the Epson clock.

#include <array>
#include <cstdint>
#include <memory>

#include "emukit/StateSerializer.hpp"
#include "systems/snes/coprocessors/EpsonRTC.hpp"
#include "systems/snes/coprocessors/SPC7110Decompressor.hpp"

namespace vantile::snes {

class SNESMachine;

class SPC7110 {
public:
    SPC7110(SNESMachine* machine, const uint8_t* rom, int64_t romSize, uint8_t* ram, int64_t ramSize, bool hasRTC,
            bool pal);

    SNESMachine* machine;
    const uint8_t* rom;
    int64_t promSize;
    const uint8_t* drom;
    int64_t dromSize;
    const uint8_t* expansion;
    uint8_t* ram;
    int64_t ramSize;
    // Null on boards without the clock, so each use tests it first.
    std::unique_ptr<EpsonRTC> rtc;
    uint8_t r4801 = 0, r4802 = 0, r4803 = 0, r4804 = 0, r4805 = 0, r4806 = 0, r4807 = 0, r4809 = 0, r480A = 0,
            r480B = 0, r480C = 0;
    int64_t dcuMode = 0, dcuAddress = 0, dcuOffset = 0;
    std::array<uint8_t, 32> dcuTile{};
    SPC7110Decompressor decompressor;
    uint8_t r4810 = 0, r4811 = 0, r4812 = 0, r4813 = 0, r4814 = 0, r4815 = 0, r4816 = 0, r4817 = 0, r4818 = 0,
            r481A = 0;
    // Bytes 0-3 hold the first operand, 4-5 the multiplier, 6-7 the divisor, 8-11 the result,
    // 12-13 the remainder, 14 the signed flag and 15 the status.
    std::array<uint8_t, 16> alu{};
    uint8_t r4830 = 0, r4831 = 0, r4832 = 1, r4833 = 2, r4834 = 0;

    void power(int64_t clock);
    uint8_t readRegister(uint32_t address, uint8_t mdr);
    void writeRegister(uint32_t address, uint8_t value);
    uint8_t dataROMRead(int64_t address) const;
    void saveState(StateWriter& w) const;
    void loadState(StateReader& r, int64_t machineClock);

private:
    uint8_t decompressedByte();
    int64_t pointer() const { return r4811 | (r4812 << 8) | (r4813 << 16); }
    void setPointer(int64_t p);
    int64_t adjust() const { return r4814 | (r4815 << 8); }
    void rereadPort();
    void applyAdjust();
    void buildMap();
};

}  // namespace vantile::snes
