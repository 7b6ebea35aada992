#pragma once
// NEC uPD72065, the uPD765's successor in the X68000: the same command, execution and
// result protocol, but with a clock of its own (`advance` runs timed events: seek
// steps, head load, ID and data fields passing the head, the ready poll), four
// physical drives chosen by the machine's drive-select register rather than by the
// command's unit number, motor readiness after one revolution, a DMA request per byte,
// terminal count, SCAN and multi-track. The unit number of a command only picks which
// logical unit's status is updated.
//
// It shares the uPD765's `FloppyDisc` interface with the first model. Times are machine
// clocks (10 MHz); `never` (INT64_MAX) means no event.

#include "chips/upd765/UPD765.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::chips {

class UPD72065 {
public:
    static constexpr int64_t never = INT64_MAX;
    static constexpr int64_t revolution = 1666667;  // 360 rpm at 10 MHz
    // FORMAT TRACK takes a sector count byte: the most IDs a track can be given, and so
    // the most a loaded state may hold.
    static constexpr int maxFormatIDs = 255;

    enum class Phase : uint8_t { command, execution, result };
    enum class Stage : uint8_t {
        idle, headLoad, findID, readData, writeData, sectorEnd, readIDFound, formatWait, formatSector, formatEnd,
        scanData
    };

    struct Drive {
        FloppyDisc* disk = nullptr;
        int64_t cylinder = 0;
        int64_t readyAt = never;
    };
    struct Unit {
        int64_t pcn = 0;
        uint8_t st0 = 0;
        bool st0Filled = false, ready = false;
        int64_t seek = 0, target = 0, stepsLeft = 0, nextStep = never;
        bool arriving = false;
    };

    void advance(int64_t to);
    int64_t nextEvent() const;
    uint8_t readStatus(int64_t at);
    uint8_t readData(int64_t at);
    void writeData(uint8_t value, int64_t at);
    void driveSelect(uint8_t value, int64_t at);
    void insert(FloppyDisc* disk, int drive, int64_t at);
    void reset(int64_t at);
    void softReset(int64_t time);

    // Channel 0 of the DMA controller. `dmaRead` returns false when no byte waits.
    bool dmaRead(uint8_t& byte);
    void dmaWrite(uint8_t byte);
    void terminalCount();

    void saveState(StateWriter& w) const;
    // Every field is checked against what the running controller can hold; a bad block
    // fails the reader and leaves the controller as it was.
    void loadState(StateReader& r);

    bool dmaMode() const { return (spec & 1) == 0; }
    bool interruptLine() const { return line; }

    int64_t spinStart = 0;
    std::array<Drive, 4> drives{};
    int64_t selected = 0;
    bool motorOn = false, readyHeld = false;
    int64_t byteClocks = 160, rate = 500000;
    std::function<void(bool)> onInterrupt;
    std::function<void()> onDRQ;
    std::array<Unit, 4> units{};
    Phase phase = Phase::command;
    std::array<uint8_t, 16> command{}, result{};
    int64_t commandPos = 0, resultPos = 0, resultCount = 0;
    uint16_t spec = 0;
    bool irq = false, line = false;
    int64_t nextPoll = 0, headLoadedUntil = INT64_MIN;
    uint8_t driveBusy = 0;
    Stage stage = Stage::idle;
    int64_t stageTime = never, kind = 0;
    uint8_t st1 = 0, st2 = 0;
    int64_t unit = 0, searchEnds = 0, sectorIndex = 0, bytePos = 0, byteCount = 0;
    std::vector<uint8_t> buffer;
    bool dataPending = false;
    uint8_t dataByte = 0;
    bool wantByte = false, gotByte = false, tcDone = false;
    std::vector<std::array<uint8_t, 4>> formatIDs;
    int64_t formatPart = 0;
    bool scanFailed = false, scanEqual = true, scanMet = false;
    int64_t now = 0;

private:
    bool isReady(int64_t at) const;
    int head() const { return (command[1] >> 2) & 1; }
    int64_t rotation(int64_t at) const;
    void setIRQ(bool x);
    void raise();
    void startResult(std::initializer_list<uint8_t> bytes);
    void execute(int64_t at);
    void endSeek(int n);
    void finish(int64_t at);
    void runStage(int64_t at);
    void step(int n, int64_t at);
    void poll(int64_t at);
    void searchNextID(int64_t at);
    void offer(uint8_t byte);
    void request(bool zeroOnTC);
    bool takeByte();  // false: overrun (the command has finished)
    void sectorEnd(int64_t at);
    void formatSector(int64_t at);
    static int commandLength(uint8_t first);
    bool readFrom(StateReader& r);
};

}  // namespace vantile::chips
