#pragma once
// The CD-ROM unit of the PC Engine CD system: the interface registers at $1800-$180F,
// the drive behind them on a SCSI-style bus with its command set, seek and sector
// timing, reads from the disc image, CD-DA play, the ADPCM voice with its 64 KB RAM,
// the fader and the mixer, and 64 KB of work RAM. It keeps its own 9,216,900 Hz clock
// (209 x 44,100) converted from the master clock, and is run forward by catchUp().

#include "emukit/StateSerializer.hpp"
#include "emukit/StateMemories.hpp"
#include "emukit/cdimage/CDImage.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::pce {

class PCECD {
public:
    enum class DriveMode : int64_t { inactive = 0, seeking = 1, reading = 2, playing = 3, paused = 4, stopped = 5 };
    enum class PlayMode : int64_t { loop = 0, irq = 1, once = 2 };
    enum class FaderMode : int64_t { idle = 0, cdda = 1, adpcm = 2 };

    static constexpr int64_t cdRate = 9216900;
    static constexpr int64_t masterRate = 21477273;
    static constexpr int64_t sectorTicks = 122892;
    static constexpr int64_t cddaTicks = 209;
    static constexpr int64_t adpcmTicks = 288;
    static constexpr int64_t faderTicks = 9217;

    explicit PCECD(std::shared_ptr<cdimage::CDImage> disc);

    std::shared_ptr<cdimage::CDImage> disc;
    std::vector<uint8_t> wram = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> adpcmRAM = std::vector<uint8_t>(65536, 0);
    std::function<void(int64_t, float, float)> audioOut;

    void power(int64_t masterClock);
    void catchUp(int64_t masterClock);
    uint8_t readRegister(int address, bool& bramEnable);
    void write(int address, uint8_t value, bool& bramEnable);
    bool irqLine() const {
        return (readyEnable && readyLine) || (completedEnable && completedLine) || (halfEnable && halfLine) ||
               (endEnable && endLine);
    }
    // `memories` false leaves the large memories out (StateMemories); a load notes
    // where they lie in `memories`, which copies them later.
    void save(StateWriter& w, bool memories = true) const;
    void load(StateReader& r, StateMemories& memories);

    int64_t now = 0, origin = 0;
    int64_t driveClock = 0, cddaClock = 0, adpcmClock = 0, faderClock = 0;
    int64_t nextEventMaster = 0;
    DriveMode driveMode = DriveMode::inactive, seekTo = DriveMode::inactive;
    int64_t latency = 0, lba = 0, start = 0, end = 0, track = 0;
    std::vector<uint8_t> sector = std::vector<uint8_t>(2352, 0);
    int64_t sectorLBA = 0;
    bool pinReset = false, pinAck = false, pinSelect = false, pinInput = false, pinControl = false,
         pinMessage = false, pinRequest = false, pinBusy = false;
    bool busSelect = false;
    uint8_t busData = 0;
    int64_t acknowledging = 0;
    bool dataTransferCompleted = false, messageAfterStatus = false, messageSent = false, statusSent = false;
    bool readyEnable = false, readyLine = false, completedEnable = false, completedLine = false;
    bool statusHeld = false;
    std::vector<uint8_t> request = std::vector<uint8_t>(4096, 0);
    int64_t requestWrites = 0;
    std::vector<uint8_t> response = std::vector<uint8_t>(4096, 0);
    int64_t responseReads = 0, responseWrites = 0;
    int64_t freshReads = 0, staleReads = 0;

    // Diagnostics (set by the machine; not part of the state): the log of PCE_CD_LOG,
    // the register trace window of PCE_CD_TRACE in seconds of CD time, the processor
    // position, and the de-duplication of traced lines.
    bool logging = false;
    std::optional<std::pair<double, double>> traceWindow;
    std::function<std::string()> debugLocation;
    std::string lastTraced;
    int64_t tracedRepeats = 0, seekStartTick = 0;
    // One line prefixed with the CD time.
    void log(const std::string& text) const;
    // One register access of the trace window; repeats of the last line are counted.
    void trace(const std::string& access);
    PlayMode playMode = PlayMode::loop;
    int16_t sampleLeft = 0, sampleRight = 0;
    int64_t sampleOffset = 0;

    // ADPCM
    bool halfEnable = false, halfLine = false, endEnable = false, endLine = false;
    bool writeOffset = false, writeLatch = false, readLatch = false, readOffset = false, lengthLatch = false;
    bool playing = false, noRepeat = false, adpcmReset = false, nibbleSecond = false;
    uint16_t readAddress = 0;
    uint8_t readData = 0;
    int64_t readPending = 0;
    uint16_t writeAddress = 0;
    uint8_t writeData = 0;
    int64_t writePending = 0;
    uint8_t nibbleData = 0, dmaActive = 0;
    int64_t divider = 1, period = 0;
    uint16_t latch = 0, length = 0;
    int64_t msmSample = 0, msmStep = 0;
    FaderMode faderMode = FaderMode::idle;
    double faderStep = 0.0, faderVolume = 1.0;
    float cddaLevelLeft = 0, cddaLevelRight = 0, adpcmLevel = 0, lastLeft = 0, lastRight = 0;

    std::array<uint8_t, 16> mdr{};
    bool cddaSampleSelect = false;

    // The CD clock tick of a master clock.
    int64_t ticksAt(int64_t masterClock) const { return ticksOf(masterClock); }
    // The seek time in sector periods from the current position to `target`.
    int64_t seekLatency(int64_t target) const;

private:
    int64_t ticksOf(int64_t masterClock) const;
    int64_t masterOf(int64_t ticks) const;
    int64_t nextEventDistance() const;
    void updateNextEvent() { nextEventMaster = masterOf(now + nextEventDistance()); }
    void tick();
    void seek(int64_t target, DriveMode mode);
    bool driveRead();
    void scsiClockSector();
    void cddaClockSector();
    void scsiUpdate();
    void dataOutput();
    void dataInput();
    void statusPhase(uint8_t status);
    void dataInPhase();
    uint8_t scsiReadData();
    bool byteOffered() const { return pinRequest && !pinAck && !pinControl && pinInput; }
    void runCommand();
    std::optional<int64_t> audioPosition() const;

    void adpcmControl(uint8_t v);
    void finishWrite();
    void finishRead();
    void adpcmTick();
    void adpcmClockSample();
    void cddaClockSample();
    void msmClock(int nibble);
    void emitAudio();
};

}  // namespace vantile::pce
