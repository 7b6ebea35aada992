#pragma once
// The Western Digital WD177x floppy controller, as the WD1773 of a disk cartridge: the
// four host registers, the command sequencer (types I to IV) with its waits on the disk
// clock, the INTRQ and DRQ outputs, and the data separator: a digital PLL that turns
// the drive's flux transitions into bits and bits being written back into transitions,
// under a bit engine that finds address marks, reads and writes ID and data fields with
// their CRC and paces DRQ. The engine runs ahead of time up to a limit and keeps a
// checkpoint at every byte, so an earlier event rolls it back and replays to that moment.
//
// Time is read and the controller's four timers armed through a DiskClock; the disk
// itself is a FluxDrive. A machine calls timerFired when one of the timers is due.

#include "chips/wd177x/DiskTime.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::chips {

// A drive as the controller sees it: flux in and out, the head's step line and the
// sense lines. The controller installs the two callbacks on the drive it selects.
class FluxDrive {
public:
    virtual ~FluxDrive() = default;
    // The first flux transition strictly after `after`; never without a disk or motor.
    virtual DiskTime nextTransition(DiskTime after) = 0;
    virtual void writeFlux(DiskTime start, DiskTime end, const std::vector<DiskTime>& transitions, size_t count) = 0;
    virtual DiskTime timeNextIndex() const = 0;
    virtual bool indexLine() const = 0;
    virtual bool atTrackZero() const = 0;
    virtual bool writeProtected() const = 0;
    virtual bool notReady() const = 0;  // the ready line, active low
    virtual void stepPulse(bool outward) = 0;

    std::function<void(int)> indexPulse;
    std::function<void(bool)> readyChanged;
};

class WD177x {
public:
    enum Timer : int { genTimer = 0, cmdTimer = 1, trackTimer = 2, sectorTimer = 3 };
    // Status bits.
    static constexpr uint8_t notReadyBit = 0x80, protectBit = 0x40, headLoadedBit = 0x20, deletedBit = 0x20,
                             seekErrorBit = 0x10, notFoundBit = 0x10, crcBit = 0x08, trackZeroBit = 0x04,
                             lostDataBit = 0x04, indexBit = 0x02, drqBit = 0x02, busyBit = 0x01;

    struct LiveInfo {
        DiskTime tm = DiskTime::never();
        int64_t state = 0, nextState = -1;
        uint32_t shiftReg = 0;
        uint16_t crc = 0;
        int64_t bitCounter = 0, byteCounter = 0, previousType = 0;
        bool dataSeparatorPhase = false, dataBitContext = false;
        uint8_t dataReg = 0;
        std::array<uint8_t, 6> idbuf{};
    };

    struct DigitalPLL {
        uint16_t counter = 0, increment = 128, transitionTime = 0xFFFF;
        uint8_t history = 0x80;
        int64_t slot = 0;
        uint8_t phaseAdd = 0, phaseSub = 0, freqAdd = 0, freqSub = 0;
        DiskTime ctime, writeStartTime = DiskTime::never();
        std::vector<DiskTime> writeBuffer;
        int64_t writePosition = 0;
    };

    explicit WD177x(DiskClock& clock);

    // Registers.
    uint8_t statusR();
    void cmdW(uint8_t value);
    void trackW(uint8_t value);
    void sectorW(uint8_t value);
    void dataW(uint8_t value);
    uint8_t dataR();

    void masterReset(bool level);
    void setFloppy(FluxDrive* drive);
    // After a state load: selects without running the ready handler.
    void restoreFloppy(FluxDrive* drive);
    void timerFired(int timer);

    void save(StateWriter& w) const;
    // Every field is checked against its range and every time against the clock's
    // present; a bad value fails the reader and leaves the controller as it was.
    void load(StateReader& r);

    std::function<void(bool)> intrqChanged, drqChanged;
    bool forceReady = true;
    FluxDrive* floppy = nullptr;
    bool dden = false;  // true: single density (FM)
    bool statusType1 = true, intrq = false, drq = false, mr = true;
    int64_t mainState = 0, subState = 0;
    uint8_t command = 0, track = 0, sector = 0, data = 0, status = 0, intrqCond = 0;
    int64_t lastDir = 0, counter = 0, motorTimeout = 0, sectorSize = 0;
    int64_t cmdBuffer = -1, trackBuffer = -1, sectorBuffer = -1;
    LiveInfo curLive, checkpointLive;
    uint8_t formatLastByte = 0;
    int64_t formatLastByteCount = 0;
    bool delayInt = false;
    DigitalPLL curPLL, checkpointPLL;
    std::array<DiskTime, 42> delays{};

    // The CRC-16 of the format (polynomial 0x1021, from 0xFFFF) over whole bytes.
    static uint16_t crc16(const uint8_t* bytes, size_t count, uint16_t crc = 0xFFFF);

private:
    DiskTime now() const { return clock_.diskNow(); }
    void arm(Timer t, DiskTime after) { clock_.diskAdjust(t, after, 0); }
    DiskTime cellDelay(int64_t us) const { return microseconds(dden ? 2 * us : us); }
    bool ready() const { return forceReady || (floppy && !floppy->notReady()); }

    void doCmdW();
    void doGeneric();
    void afterEvent();
    void generalContinue();
    void seekContinue();
    void verifyTest();
    void readSectorContinue();
    void writeSectorContinue();
    void readTrackContinue();
    void readIDContinue();
    void writeTrackContinue();
    void interruptStart();
    void commandEnd();
    void setDRQ();
    void dropDRQ();
    void raiseINTRQ();
    void indexCallback(int state);
    void readyCallback(bool state);
    bool sectorMatches() const;
    bool settleHead();
    void installCallbacks(FluxDrive* drive);

    // The data separator and bit engine.
    void liveStart(int64_t state);
    void liveRun(DiskTime limit);
    void liveDelay(int64_t state);
    void liveSync();
    void liveAbort();
    void checkpoint();
    void rollback();
    void pllReset(bool fm, DiskTime time);
    int pllGetNextBit(DiskTime& tm, DiskTime limit);
    bool pllWriteNextBit(bool bit, DiskTime& tm, DiskTime limit);
    void pllCommit(DiskTime tm);
    bool readOneBit(DiskTime limit);
    bool writeOneBit(DiskTime limit);
    void liveWriteMFM(uint8_t byte);
    void liveWriteRaw(uint16_t raw, bool context);
    void liveWriteFM(uint8_t byte);
    void deliver();
    void writeTrackByte();
    void writeSectorByte();
    uint8_t takeByte();
    uint8_t shiftRegData() const;

    static void saveLive(StateWriter& w, const LiveInfo& l);
    static void savePLL(StateWriter& w, const DigitalPLL& p);
    static LiveInfo loadLive(StateReader& r);
    static DigitalPLL loadPLL(StateReader& r);
    bool liveInRange(const LiveInfo& l, DiskTime present, bool active) const;
    bool pllInRange(const DigitalPLL& p, DiskTime present, bool active) const;

    DiskClock& clock_;
};

}  // namespace vantile::chips
