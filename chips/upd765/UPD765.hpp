#pragma once
// NEC uPD765 floppy disc controller at the level disc firmware sees it: the main
// status and data registers with command, execution and result phases, seek and
// recalibrate with step timing, and sector reads, writes, track reads and formats
// timed by where the sectors pass under the head. It has no clock: every register
// access carries the host's time, and the controller catches up on the spot.
//
// Times are in the host's clock units; the rotation is a parameter (the CPC's 4 MHz
// gives 128 units a byte cell and 800,000 a revolution). Discs come through the small
// `FloppyDisc` interface, which a system's disc image implements.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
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
    enum class Phase : uint8_t { idle, command, execution, result };
    enum class Operation : uint8_t { none, readData, writeData, readTrack, format, waitResult };

    struct Drive {
        FloppyDisc* disc = nullptr;
        int cylinder = 0;
        int side = 0;
        bool connected = false;
    };

    // `cellTime`: host units per byte cell; `revolution`: units per turn.
    UPD765(int64_t cellTime = 128, int64_t revolution = 800000);

    void reset();
    uint8_t status(int64_t at);
    uint8_t readData(int64_t at);
    void writeData(uint8_t value, int64_t at);

    void save(StateWriter& w) const;
    // Values that index past their lists fail the reader.
    void load(StateReader& r);
    // Whether a sector transfer under way names a sector of the track under the head;
    // a loaded state is checked once its discs are back in the drives.
    bool fitsDiscs();

    int64_t cellTime, revolution;
    int64_t unitsPerMicrosecond = 4;  // for the trace's times (the CPC's 4 MHz)
    std::array<Drive, 2> drives{};
    bool motorOn = false;
    Phase phase = Phase::idle;
    Operation operation = Operation::none;
    std::vector<uint8_t> command;
    int commandLength = 0;
    std::vector<uint8_t> results;
    int resultIndex = 0;
    int unit = 0, head = 0;
    uint8_t idC = 0, idH = 0, idR = 0, idN = 0, eot = 0, dtl = 0;
    bool multiTrack = false, skipDeleted = false, deletedCommand = false;
    uint8_t st0 = 0, st1 = 0, st2 = 0;
    std::vector<uint8_t> buffer;
    int64_t bufferIndex = 0, transferLength = 0, dueTime = 0, sectorIndex = 0, count = 0;
    std::vector<uint8_t> formatIDs;
    uint8_t formatFiller = 0xE5;
    int64_t formatGap = 78, formatSectors = 0;
    uint8_t formatN = 2;
    bool stopAfterSector = false;
    uint8_t lastData = 0xFF;
    int64_t sectorsRead = 0;
    static constexpr int64_t never = -(int64_t(1) << 62);
    int64_t lastAccess = never;
    std::array<int64_t, 4> pcn{}, seekEnd{}, seekTarget{};
    std::array<bool, 4> seekBusy{}, seekPending{};
    std::array<uint8_t, 4> seekStatus{};
    std::vector<std::pair<uint8_t, uint8_t>> interrupts;
    int64_t stepTime = 48000;

private:
    struct Passing {
        int index;
        int64_t time;
    };
    bool ready(int u) const;
    Drive* driveOf(int u) { return &drives[static_cast<size_t>(u & 1)]; }
    int discSide(const Drive& d) const;
    // Sectors on the track under the head, or -1 without a track.
    int trackSectors();
    std::vector<Passing> sectorsPassing(int64_t time);
    uint8_t unitHead() const { return static_cast<uint8_t>(unit | head << 2); }
    void update(int64_t time);
    void execute(int64_t time);
    void result(std::vector<uint8_t> bytes);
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
};

}  // namespace vantile::chips
