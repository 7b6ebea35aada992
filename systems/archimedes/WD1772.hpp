#pragma once
// The floppy controller at command level over ADFS discs of 1,024-byte sectors: a
// modelled head and a spinning disc timed in machine cycles (a revolution is 1,600,000
// cycles, five sector slots of 320,000, a byte every 256), with DRQ and INTRQ lines.

#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::arc {

// One 800 KiB ADFS floppy: 80 tracks, 2 sides, 5 sectors of 1,024 bytes, tracks
// interleaved by side.
struct ADFSDisc {
    static constexpr size_t size = 819200;
    explicit ADFSDisc(const std::vector<uint8_t>& image = {});
    static size_t offset(int track, int side, int sector) {
        return static_cast<size_t>(((track * 2 + side) * 5 + sector) * 1024);
    }
    std::vector<uint8_t> data;
    bool written = false;
};

class WD1772 {
public:
    enum class Phase : uint8_t { idle, spinUp, stepping, settle, verify, findSector, transfer, readAddress, revolution };
    static constexpr int64_t revolution = 1600000, slot = 320000, byteTime = 256;
    static constexpr std::array<int, 4> stepRates{6, 12, 20, 30};

    uint8_t read(int reg);
    void write(int reg, uint8_t value);
    void advance(int64_t cycles) {
        if (motorOn || phase != Phase::idle) run(cycles);
    }
    // Machine cycles until the next command step or revolution (the motor stops at one).
    int64_t cyclesToEvent() const {
        int64_t d = motorOn ? revolution - angle : revolution;
        if (phase != Phase::idle) d = std::min(d, countdown);
        return d;
    }
    void reset();
    void save(StateWriter& w) const;
    void load(StateReader& r);  // refuses positions and counters outside their ranges

    std::array<ADFSDisc*, 4> discs{};
    int64_t drive = 0, side = 0;
    std::function<void(bool intrq, bool drq)> linesChanged;
    uint8_t status = 0, command = 0, track = 0, sector = 0, dataRegister = 0;
    bool intrq = false, drq = false;
    std::array<int64_t, 4> head{};
    bool motorOn = false;
    int64_t angle = 0, idleRevolutions = 0;
    Phase phase = Phase::idle;
    int64_t countdown = 0, stepsLeft = 0, stepDirection = 1, byteIndex = 0;
    std::array<uint8_t, 6> addressBytes{};
    bool writing = false, multiple = false, restoring = false;

private:
    bool selected() const { return drive >= 0 && drive <= 3; }
    ADFSDisc* disc() const { return selected() ? discs[static_cast<size_t>(drive)] : nullptr; }
    void raiseINTRQ();
    void raiseDRQ();
    void finish(uint8_t code);
    void begin();
    void event();
    void lookForSector();
    void moveByte();
    void addressByte();
    void run(int64_t cycles);
    int stepCycles() const { return stepRates[command & 3] * 8000; }
};

}  // namespace vantile::arc
