#pragma once
// NEC uPD765 floppy disc controller and its successor the uPD72065, one class with the
// model as an option. Both models share the command decoding, the main status
// register's phases and the result bytes; they differ in how the execution phase runs:
//
// - `Model::upd765` (the CPC's): at the level disc firmware sees it, seek and
//   recalibrate with step timing, sector reads, writes, track reads and formats timed
//   by where the sectors pass under the head. It has no clock: every register access
//   carries the host's time, and the controller catches up on the spot. Two drives,
//   chosen by the command's unit number. Times are host units; the rotation is a
//   parameter (the CPC's 4 MHz gives 128 units a byte cell and 800,000 a revolution).
// - `Model::upd72065` (the X68000's): a clock of its own (`advance` runs timed events:
//   seek steps, head load and unload, ID and data fields passing the head, the ready
//   poll); four drives chosen by the machine's drive-select register (`driveSelect`)
//   rather than by the command's unit number, which only picks the logical unit whose
//   status changes; motor readiness after one revolution (1,666,667 clocks, 360 rpm at
//   10 MHz); a DMA request per byte (`onDRQ`, `dmaRead`, `dmaWrite`), terminal count,
//   SCAN and multi-track. Times are machine clocks; `never` (INT64_MAX) means no event.
//
// Discs come through the small `FloppyDisc` interface, which a system's disc image
// implements. Each model keeps its own saved-state layout.

#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vantile::chips {

// One disc as the controller sees it: tracks of sectors with ID fields, stored status
// bytes and positions around the track in byte cells.
class FloppyDisc {
public:
    struct SectorID {
        uint8_t c = 0, h = 0, r = 0, n = 0, st1 = 0, st2 = 0;
    };
    virtual ~FloppyDisc() = default;
    virtual int sides() const = 0;
    // Sectors on that track, or -1 when the track does not exist.
    virtual int sectorCount(int cylinder, int side) const = 0;
    virtual SectorID sectorID(int cylinder, int side, int index) const = 0;
    virtual int idPosition(int cylinder, int side, int index) const = 0;
    virtual int dataPosition(int cylinder, int side, int index) const = 0;
    virtual std::vector<uint8_t> readSector(int cylinder, int side, int index) = 0;
    // False when that sector no longer exists (nothing is written then).
    virtual bool writeSector(int cylinder, int side, int index, const std::vector<uint8_t>& data, bool deleted) = 0;
    // One sector per ID (c, h, r, n); false when the disc cannot take the track.
    virtual bool formatTrack(int cylinder, int side, const std::vector<std::array<uint8_t, 4>>& ids, uint8_t filler,
                             int gap) = 0;
};

class UPD765 {
public:
    enum class Model : uint8_t { upd765, upd72065 };
    enum class Phase : uint8_t { idle, command, execution, result };
    // The uPD765 model's execution under way.
    enum class Operation : uint8_t { none, readData, writeData, readTrack, format, waitResult };
    // The uPD72065 model's next timed step of a command.
    enum class Stage : uint8_t {
        idle, headLoad, findID, readData, writeData, sectorEnd, readIDFound, formatWait, formatSector, formatEnd,
        scanData
    };

    static constexpr int64_t never = INT64_MAX;
    static constexpr int64_t upd72065Revolution = 1666667;  // 360 rpm at 10 MHz
    // FORMAT TRACK takes a sector count byte: the most IDs a track can be given, and so
    // the most a loaded state may hold.
    static constexpr int maxFormatIDs = 255;

    struct Drive {
        FloppyDisc* disc = nullptr;
        int64_t cylinder = 0;
        int side = 0;            // uPD765: the side the CPC's drive reads
        bool connected = false;  // uPD765: a drive on that unit
        int64_t readyAt = never; // uPD72065: when the spinning disc becomes ready
    };
    // One logical unit's present cylinder number and seek status.
    struct Unit {
        int64_t pcn = 0;
        uint8_t st0 = 0;  // uPD765: the seek's ST0 for SENSE INTERRUPT
        // uPD765: a seek under way (status bit) and its pending interrupt
        bool busy = false, pending = false;
        int64_t seekEnd = 0, seekTarget = 0;
        // uPD72065: the seek state machine
        bool st0Filled = false, ready = false;
        int64_t seek = 0, target = 0, stepsLeft = 0, nextStep = never;
        bool arriving = false;
    };

    // The uPD765 model; `cellTime`: host units per byte cell; `revolution`: units per turn.
    UPD765(int64_t cellTime = 128, int64_t revolution = 800000);
    explicit UPD765(Model model);

    void reset(int64_t at = 0);
    uint8_t status(int64_t at);
    uint8_t readData(int64_t at);
    void writeData(uint8_t value, int64_t at);

    void save(StateWriter& w) const;
    // Values that index past their lists, and times a running controller cannot hold,
    // fail the reader and leave the controller as it was.
    void load(StateReader& r);

    // ---- uPD765 model
    // Whether a sector transfer under way names a sector of the track under the head;
    // a loaded state is checked once its discs are back in the drives.
    bool fitsDiscs();

    // ---- uPD72065 model
    void advance(int64_t to);
    int64_t nextEvent() const;
    void driveSelect(uint8_t value, int64_t at);
    void insert(FloppyDisc* disc, int drive, int64_t at);
    void softReset(int64_t time);
    // Channel 0 of the DMA controller. `dmaRead` returns false when no byte waits.
    bool dmaRead(uint8_t& byte);
    void dmaWrite(uint8_t byte);
    void terminalCount();
    bool dmaMode() const { return (spec & 1) == 0; }
    bool interruptLine() const { return line; }

    // ---- shared by both models
    Model model = Model::upd765;
    int64_t cellTime, revolution;
    std::array<Drive, 4> drives{};
    std::array<Unit, 4> units{};
    bool motorOn = false;
    Phase phase = Phase::idle;
    std::array<uint8_t, 16> command{};
    int commandCount = 0, commandLength = 0;
    std::array<uint8_t, 16> results{};
    int resultCount = 0, resultIndex = 0;
    int unit = 0;
    uint8_t st1 = 0, st2 = 0;
    std::vector<uint8_t> buffer;
    int64_t sectorIndex = 0;

    // ---- uPD765 model
    int64_t unitsPerMicrosecond = 4;  // for the trace's times (the CPC's 4 MHz)
    Operation operation = Operation::none;
    int head = 0;
    uint8_t idC = 0, idH = 0, idR = 0, idN = 0, eot = 0, dtl = 0;
    bool multiTrack = false, skipDeleted = false, deletedCommand = false;
    uint8_t st0 = 0;
    int64_t bufferIndex = 0, transferLength = 0, dueTime = 0, count = 0;
    std::vector<uint8_t> formatBytes;
    uint8_t formatFiller = 0xE5;
    int64_t formatGap = 78, formatSectors = 0;
    uint8_t formatN = 2;
    bool stopAfterSector = false;
    uint8_t lastData = 0xFF;
    int64_t sectorsRead = 0;
    static constexpr int64_t noAccess = -(int64_t(1) << 62);
    int64_t lastAccess = noAccess;
    std::vector<std::pair<uint8_t, uint8_t>> interrupts;
    int64_t stepTime = 48000;

    // ---- uPD72065 model
    int64_t spinStart = 0;
    int64_t selected = 0;
    bool readyHeld = false;
    int64_t byteClocks = 160, rate = 500000;
    std::function<void(bool)> onInterrupt;
    std::function<void()> onDRQ;
    uint16_t spec = 0;
    bool irq = false, line = false;
    int64_t nextPoll = 0, headLoadedUntil = INT64_MIN;
    uint8_t driveBusy = 0;
    Stage stage = Stage::idle;
    int64_t stageTime = never, kind = 0;
    int64_t searchEnds = 0, bytePos = 0, byteCount = 0;
    bool dataPending = false;
    uint8_t dataByte = 0;
    bool wantByte = false, gotByte = false, tcDone = false;
    std::vector<std::array<uint8_t, 4>> formatIDs;
    int64_t formatPart = 0;
    bool scanFailed = false, scanEqual = true, scanMet = false;
    int64_t now = 0;

private:
    struct Passing {
        int index;
        int64_t time;
    };
    bool timed() const { return model == Model::upd72065; }
    // Bytes of the command starting with `first`; 0 for one the model refuses.
    int lengthOf(uint8_t first) const;
    void commandByte(uint8_t value, int64_t at);
    void putResults(std::initializer_list<uint8_t> bytes);
    uint8_t nextResult();

    // uPD765 model
    void resetCatchUp();
    bool ready(int u) const;
    Drive* driveOf(int u) { return &drives[static_cast<size_t>(u & 1)]; }
    int discSide(const Drive& d) const;
    // Sectors on the track under the head, or -1 without a track.
    int trackSectors();
    std::vector<Passing> sectorsPassing(int64_t time);
    uint8_t unitHead() const { return static_cast<uint8_t>(unit | head << 2); }
    uint8_t executionStatus(int64_t at) const;
    uint8_t executionRead(int64_t at);
    void executionWrite(uint8_t value, int64_t at);
    void update(int64_t time);
    void execute(int64_t time);
    void result(std::initializer_list<uint8_t> bytes);
    void finish(uint8_t c, uint8_t h, uint8_t r, uint8_t n, int64_t time);
    void resultNow() { result({st0, st1, st2, idC, idH, idR, idN}); }
    void startSeek(int ncn, bool recalibrate, int64_t time);
    void findSector(int64_t time);
    void startSector(int index, int64_t idTime);
    void sectorRead(int64_t time);
    void sectorWritten(int64_t time);
    void nextSector(int64_t time);
    void readID(int64_t time);
    void startReadTrack(int64_t time);
    void startTrackSector(int index, int64_t idTime);
    void trackSectorRead(int64_t time);
    void formatDone(int64_t time);
    int64_t sectorLength() const { return idN == 0 ? (dtl ? dtl : 1) : int64_t(128) << std::min<int>(idN, 7); }
    int64_t cells() const { return revolution / cellTime; }
    void saveCatchUp(StateWriter& w) const;
    void loadCatchUp(StateReader& r);

    // uPD72065 model
    void resetTimed(int64_t at);
    bool isReady(int64_t at) const;
    int commandHead() const { return (command[1] >> 2) & 1; }
    int64_t rotation(int64_t at) const;
    uint8_t timedExecutionStatus() const;
    uint8_t timedExecutionRead();
    void timedExecutionWrite(uint8_t value);
    void setIRQ(bool x);
    void raise();
    void startResult(std::initializer_list<uint8_t> bytes);
    void timedExecute(int64_t at);
    void endSeek(int n);
    void timedFinish(int64_t at);
    void runStage(int64_t at);
    void step(int n, int64_t at);
    void poll(int64_t at);
    void searchNextID(int64_t at);
    void offer(uint8_t byte);
    void request(bool zeroOnTC);
    bool takeByte();  // false: overrun (the command has finished)
    void sectorEnd(int64_t at);
    void formatSector(int64_t at);
    void saveTimed(StateWriter& w) const;
    bool readTimed(StateReader& r);
};

}  // namespace vantile::chips
