#pragma once
// Intel 8271 floppy controller at the level of whole sectors of a BBCDisc: commands
// address a track and sector, and bytes pass the data register one at a time at the
// pace of a disc turning at 300 rpm (one byte every 128 cycles of 2 MHz). The DFS runs
// it in non-DMA mode, so every data request raises the interrupt output (the NMI).

#include "emukit/StateSerializer.hpp"
#include "systems/bbcmicro/BBCDisc.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::bbc {

class I8271 {
public:
    enum class Phase : uint8_t { idle, command, exec, result };
    enum class Op : uint8_t { none, seek, read, write, verify, readID, format };
    enum class Stage : uint8_t { stepping, findSector, transfer, finishing };

    static constexpr int64_t byteCycles = 128, revolution = 400000, unitCycles = 4000;

    std::array<BBCDisc*, 2> drives{};  // not owned
    bool writeProtected = false;
    std::function<void(bool)> interruptChanged = [](bool) {};

    void reset();
    uint8_t read(int reg);
    void write(int reg, uint8_t value);
    // One 2 MHz cycle.
    void cycle() {
        ++time;
        if (op != Op::none && --countdown < 1) step();
    }
    uint8_t driveStatus(int drive) const;

    void save(StateWriter& w) const;
    void load(StateReader& r);

    Phase phase = Phase::idle;
    std::array<uint8_t, 8> command{};
    int commandPos = 0;
    uint8_t result = 0;
    bool irq = false, drq = false;
    uint8_t dataByte = 0;
    bool interrupt = false;
    uint8_t mode = 0xC0;
    uint8_t outputPort = 0;
    std::array<std::array<uint8_t, 2>, 2> badTracks{{{0xFF, 0xFF}, {0xFF, 0xFF}}};
    std::array<int, 2> pcn{};
    int stepRate = 12, settle = 10, indexCount = 0, headLoad = 0;
    Op op = Op::none;
    int opDrive = 0, opTrack = 0, opSector = 0, opCount = 0, byteIndex = 0;
    int64_t countdown = 0;
    int64_t time = 0;
    Stage stage = Stage::stepping;
    std::vector<uint8_t> idBytes;

private:
    void updateInterrupt();
    void start();
    void end(uint8_t code);
    void overrun();
    void step();
    void transferByte();
    void advance();
    void position(int distance);
    void delayTo(int64_t bytePosition);
    BBCDisc* disc(int d) const;
    int side() const { return (outputPort >> 5) & 1; }
    bool sectorExists(int track, int sector) const;
    int parameterCount(int code) const;
    int countOf(uint8_t p) const { return (p & 0x1E) ? (p & 31) : 1; }
};

}  // namespace vantile::bbc
