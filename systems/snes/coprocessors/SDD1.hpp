/*
 * Keeps the bank registers, a latched copy of each DMA channel's source and size, and one decoder
 * shared by the eight channels, so one stream is open at a time. readHigh moves the decoder and
 * the latched sizes forward; readRegister and mappedByte leave everything unchanged.
 */
#pragma once
// The S-DD1: four 1 MiB bank registers for banks $C0-$FF, two system-bank remap bits,
// and a decompressor that answers a watched DMA channel's reads of its source address.

#include <array>
#include <cstdint>

#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class SNESMachine;

class SDD1 {
public:
    SDD1(SNESMachine* machine, const uint8_t* rom, int64_t romSize) : machine(machine), rom(rom), romSize(romSize) {}

    SNESMachine* machine;
    // Borrowed: the caller keeps the image alive for as long as this object reads it. With a null
    // pointer and a romSize of 0, reads of it give 0.
    const uint8_t* rom;
    int64_t romSize;
    uint8_t r4800 = 0, r4801 = 0, r4804 = 0, r4805 = 1, r4806 = 2, r4807 = 3;
    std::array<int64_t, 8> dmaAddress{}, dmaSize{};
    bool dmaReady = false;

    // Decompressor.
    int64_t imOffset = 0, imBitCount = 0;
    // Indexed by Golomb order, 0 to 7. A pending run is this many MPS bits, plus an LPS if
    // bgLpsIndex is set.
    std::array<int64_t, 8> bgMpsCount{};
    std::array<bool, 8> bgLpsIndex{};
    std::array<int64_t, 32> contextStatus{}, contextMps{};
    int64_t cmBitplanesInfo = 0, cmContextBitsInfo = 0, cmBitNumber = 0, cmCurrentBitplane = 0;
    std::array<int64_t, 8> cmPreviousBits{};
    int64_t olBitplanesInfo = 0;
    uint8_t olR0 = 0, olR1 = 0, olR2 = 0;

    void power();
    uint8_t readRegister(uint32_t address) const;
    void writeRegister(uint32_t address, uint8_t value);
    void dmaRegisterWritten(uint32_t address, uint8_t value);
    uint8_t readHigh(uint32_t address);
    void saveState(StateWriter& w) const;
    void loadState(StateReader& r);

    static uint8_t runCount(int x);
    uint8_t mappedByte(int64_t address) const;
    void startStream(int64_t address);
    uint8_t nextByte();

private:
    uint8_t codeWord(int64_t length);
    bool golombBit(int64_t order, bool& endOfRun);
    int64_t probabilityBit(int64_t context);
    int64_t contextBit();
};

}  // namespace vantile::snes
