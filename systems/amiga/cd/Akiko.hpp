#pragma once
// The CD32's Akiko as far as the CD is concerned: a register file at 0xB80000 through
// which the firmware talks to the drive by command and response rings in memory, reads
// data sectors by DMA into 4 KiB slots, plays CD audio and reads the TOC; the same
// registers hold the chunky-to-planar converter (0x38) and the NVRAM port (0x30) over
// the 24C08 EEPROM. No thread: the machine calls event() at the due time handed over
// through the bus, and the sound output pulls one CD sample per output sample.

#include "systems/amiga/cd/CDBus.hpp"
#include "systems/amiga/cd/EEPROM24C08.hpp"
#include "emukit/cdimage/CDImage.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantile::amiga {

class Akiko {
public:
    Akiko(CDBus& bus, std::shared_ptr<const CDImage> disc);
    Akiko(const Akiko&) = delete;
    Akiko& operator=(const Akiko&) = delete;

    // reg is the longword index 0-15; mask marks the byte lanes written.
    uint32_t read(int reg);
    void write(int reg, uint32_t value, uint32_t mask);
    void event();
    void reset();
    std::optional<std::pair<int, int>> audioSample(int outputRate);

    // Bus adapters: byte and word accesses inside the 64-byte block.
    uint8_t read8(uint32_t address) { return static_cast<uint8_t>(read((address >> 2) & 15) >> (24 - 8 * (address & 3))); }
    uint16_t read16(uint32_t address) {
        uint32_t v = read((address >> 2) & 15);
        return static_cast<uint16_t>((address & 2) ? v : v >> 16);
    }
    void write8(uint32_t address, uint8_t value) {
        int s = 24 - 8 * int(address & 3);
        write((address >> 2) & 15, uint32_t(value) << s, 0xFFu << s);
    }
    void write16(uint32_t address, uint16_t value) {
        if (address & 2) write((address >> 2) & 15, value, 0x0000FFFF);
        else write((address >> 2) & 15, uint32_t(value) << 16, 0xFFFF0000);
    }

    // BCD time helpers.
    static std::array<uint8_t, 3> msf(int64_t v);
    static int lbaFrom(const uint8_t* bcd);

    CDBus& bus;
    std::shared_ptr<const CDImage> disc;
    // Chunky to planar
    std::array<uint32_t, 8> c2pIn{}, c2pOut{};
    int c2pInIndex = 0, c2pOutIndex = 0;
    // NVRAM port
    EEPROM24C08 eeprom;
    bool sclOut = false, sdaOut = false, sclDir = false, sdaDir = false;
    // CD controller
    uint32_t status0 = 0, status1 = 0, address0 = 0, address1 = 0;
    int trackIndex = 0;
    int lbaStart = 0, lbaEnd = 0, lbaCur = 0;
    uint16_t readMask = 0, readRequestMask = 0;
    uint32_t dmaControl = 0;
    int trackCount = 0;
    int speed = 0;
    int cmdStart = 0, cmdEnd = 0, cmdResp = 0;
    std::vector<uint8_t> toc;
    std::optional<int64_t> dmaAt, frameAt, tocAt, endAt;
    uint8_t tocCommand = 0;
    int64_t sectorClocks = -1;  // computed on first use
    int headLBA = 0;
    bool discSpinning = false;
    int64_t settleClocks = 0;
    bool audioActive = false, audioPaused = false, audioEnded = false;
    int audioLBA = 0, audioEnd = 0;
    std::array<uint8_t, CDImage::sectorBytes> audioBuffer{};
    int audioBufferLBA = -1;
    double audioPhase = 0;
    bool muted = false;
    // C2P statistics
    int64_t c2pCountFrame = -1;
    int c2pWrites = 0, c2pReads = 0;

private:
    int64_t now() const { return bus.ccks(); }
    void schedule();
    void buildTOC();
    uint8_t ringByte(int offset) const { return bus.dmaRead8((address1 + 0x200 + uint32_t(offset & 0xFF)) & 0xFFFFFF); }
    void raise(uint32_t bit);
    void updateCommands();
    void setupResponse(int n, const uint8_t* bytes);
    void seekReadPlay(uint8_t* reply, int& replyLength, bool& playMessage);
    void subcodeQ(uint8_t* reply);
    void delayedCommand(uint8_t cmd);
    int64_t cdSectorClocks();
    int64_t seekClocks(int target);
    void startDMA();
    void requestWrite(uint16_t m);
    void dmaStep();
    void audioPlay(int start, int blocks);
    void audioStop();
    void frameTick();
    bool isData(size_t trackIndex) const;
    uint32_t nvramRead() const;
    void nvramWrite(uint32_t value);
    uint32_t c2pRead();
    void c2pWrite(uint32_t value);
    void c2pCount(bool isWrite);
};

}  // namespace vantile::amiga
