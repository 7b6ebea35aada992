#pragma once
// The Mega-CD's drive and its CD-ROM data controller in one class: the drive takes
// ten-nibble commands, answers with ten-nibble reports 75 times a second and reads one
// sector a tick while playing; every sector passes the controller's decoder, which
// stores it in its 16 KB buffer and hands blocks of it to the sub board's transfers.

#include "emukit/StateSerializer.hpp"
#include "emukit/cdimage/CDImage.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::md {

class SegaCDDrive {
public:
    enum class Status : uint8_t {
        stopped = 0x0,
        playing = 0x1,
        seeking = 0x2,
        scanning = 0x3,
        paused = 0x4,
        trayOpen = 0x5,
        noDisc = 0xB,
        end = 0xC,
    };
    static std::optional<Status> statusFrom(uint8_t raw);
    static constexpr int bufferBytes = 18736;

    explicit SegaCDDrive(std::shared_ptr<cdimage::CDImage> disc);

    // ---- drive
    void resetCDD();
    void tick();
    static uint8_t checksum(const uint8_t* nibbles);  // over n0-n8

    // ---- data controller
    void resetCDC();
    void writeRegister(uint8_t v);
    uint8_t readRegisterValue();
    uint8_t readRegister();
    void decode();
    // One transfer step: the next big-endian word of the buffer.
    uint16_t transferStep();
    void endTransfer();

    void save(StateWriter& w) const;
    void load(StateReader& r);

    static bool logging();
    template <class F>
    void log(F&& message) const {
        if (logging()) writeLog(message());
    }

    std::shared_ptr<cdimage::CDImage> disc;
    std::function<void()> raiseCDD, raiseCDC;
    std::function<std::string()> debugTime;

    bool spunUp = false;
    bool hock = false;
    std::array<uint8_t, 10> tx{}, rx{};
    bool commandPending = false;
    Status status = Status::stopped;
    uint8_t reportType = 0;
    int64_t reportTrack = 1;
    int64_t lba = 0;
    int64_t seekTicks = 0;
    Status afterSeek = Status::paused;
    int64_t scanStep = 0;
    bool dataMode = true;
    std::vector<uint8_t> sector;
    bool audioPlaying = false;
    int64_t audioIndex = 588;

    std::vector<uint8_t> buffer;
    int registerAddress = 0;
    uint8_t ifctrl = 0, ctrl0 = 0, ctrl1 = 0, ctrl2 = 0, sbout = 0, ifstat = 0xFF;
    int64_t dbc = 0, dac = 0, wa = 0x1260, pt = 0;
    std::array<uint8_t, 4> head{}, stat{};
    int destination = 0;
    bool dsr = false, edt = false, transferring = false;
    std::vector<uint8_t> previous;
    bool havePrevious = false;

private:
    void execute();
    void seek(int64_t target, Status then);
    void advance();
    void readSector();
    void report();
    void modeAt(int64_t position);
    void writeLog(const std::string& message) const;
    std::string nibbles(const std::array<uint8_t, 10>& n) const;
};

}  // namespace vantile::md
