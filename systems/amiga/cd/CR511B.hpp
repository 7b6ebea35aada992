#pragma once
// The CDTV's CD drive as the DMA board sees it: one byte-wide channel carrying 7-byte
// commands in and status replies out, or sector data out (port B of the TPI picks the
// channel and selects the drive), and four handshake lines pulsing TPI interrupt
// inputs 1-4. Time is the machine's colour clocks, with three due times the CDTV
// hardware hands to the machine's scheduler.

#include "systems/amiga/cd/CDAudioPlayer.hpp"
#include "emukit/cdimage/CDImage.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace vantile::amiga {

class CDTVHardware;

class CR511B {
public:
    CR511B(CDTVHardware& hw, std::shared_ptr<const CDImage> disc);

    void reset();
    void write(uint8_t value);
    uint8_t read();
    void event(int64_t now);
    // The earliest of the three due times, INT64_MAX when none is set.
    int64_t nextDue() const;

    CDTVHardware& hw;
    std::shared_ptr<const CDImage> disc;
    std::unique_ptr<CDAudioPlayer> audio;  // exactly when there is a disc
    std::array<uint8_t, 8> inputFifo{};
    int inputPos = 0;
    std::array<uint8_t, 16> outputFifo{};
    int outputPos = 0, outputLength = 0;
    uint8_t status = 0;
    int sectorSize = 2048;
    int transferLBA = 0, transferSectors = 0;
    std::array<uint8_t, CDImage::sectorBytes> transferBuffer{};
    int transferPos = 0;
    bool enabled = false, command = false;
    bool statusReady = false, dataReady = false;
    std::optional<int64_t> frameAt, stchAt, stenAt;

private:
    int64_t now() const;
    void statusChange(uint8_t s);
    void statusEnable(int n);
    void clearFifos() { inputPos = outputPos = outputLength = 0; }
    void pulse(int pin, bool firstLevel);
    void frameStep(int64_t t);
    void runCommand();
    void playByTime();
    void playByTracks();
    void subchannelQ();
    void discInfo();
    void tocEntry();
    int trackCount() const { return disc ? int(disc->tracks().size()) : 0; }
    void putPosition(int at, int64_t lba, bool msfForm);
};

}  // namespace vantile::amiga
