#pragma once
// The CD interface controller: reads the disc at single speed, descrambles and checks
// each sector, filters XA sectors by file and channel, writes them with header and Q
// subchannel into its 16 KiB RAM in two alternating buffers, interrupts, and moves RAM
// to and from system memory through DMA channel 0. It also plays XA ADPCM (from the
// disc or from an audio map the processor fills) and CD-DA.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "emukit/cdimage/CDImage.hpp"

namespace vantile::cdi {

class CDIC {
public:
    struct DMAChannel {
        uint32_t address = 0;
        uint16_t count = 0;
        uint8_t operation = 0;
    };
    static constexpr int ramWords = 8192;
    static constexpr int maxSamples = 8080;

    explicit CDIC(std::shared_ptr<CDImage> disc = nullptr);
    void reset();

    uint16_t readRegister(uint32_t index);
    void writeRegister(uint32_t index, uint16_t value, uint16_t mask);
    void writeRAM(uint32_t index, uint16_t value, uint16_t mask) {
        auto& w = ram[index & (ramWords - 1)];
        w = static_cast<uint16_t>((w & ~mask) | (value & mask));
    }
    uint16_t readRAM(uint32_t index) const { return ram[index & (ramWords - 1)]; }
    void sectorTick();
    // One `cdicAudio` period: counts the current sound sector down and steps the map.
    void audioTick();

    // Audio.
    void attenuation(uint32_t value);
    void processAudioMap();
    void playAudioSector(uint8_t coding, const uint8_t* data);
    void playCDDA(const uint8_t* sector);
    static uint8_t sectorCount(uint8_t coding);

    void save(StateWriter& w) const;
    // Validates before applying; a refused input leaves the controller as it was.
    bool load(StateReader& r);

    // Start position in BCD minutes/seconds and frames, as a block address.
    uint32_t lbaFromTime() const;
    // The table of contents the drive reports, 5 bytes an entry.
    std::vector<uint8_t> tableOfContents() const;
    static uint16_t crc16(const uint8_t* bytes, size_t count);
    static const std::array<uint8_t, 2340>& scrambler();

    std::array<uint16_t, ramWords> ram{};
    uint16_t command = 0;
    uint32_t time = 0;
    uint16_t file = 0;
    uint32_t channel = 0xFFFFFFFF;
    uint16_t audioChannel = 0xFFFF;
    uint16_t audioBuffer = 0, xBuffer = 0, dmaControl = 0, zBuffer = 0;
    uint16_t interruptVector = 0x000F;
    uint16_t dataBuffer = 0;
    bool byteswap = false;
    uint8_t discCommand = 0, discMode = 0, spinup = 0;
    uint32_t currentLBA = 0;
    uint8_t audioSectorCounter = 0, audioFormatSectors = 0;
    bool decodingAudioMap = false;
    uint16_t decodeAddress = 0;
    std::array<uint8_t, 4> atten{};
    std::array<int16_t, 4> xaLast{};

    std::shared_ptr<CDImage> disc;
    std::function<void(bool)> interrupt = [](bool) {};
    std::function<uint16_t(uint32_t)> readMemory = [](uint32_t) -> uint16_t { return 0; };
    std::function<void(uint32_t, uint16_t)> writeMemory = [](uint32_t, uint16_t) {};
    std::function<DMAChannel()> dmaChannel = [] { return DMAChannel{}; };
    std::function<void(uint32_t)> dmaAdvance = [](uint32_t) {};
    std::function<void(const int16_t*, const int16_t*, int, int)> playSamples = [](const int16_t*, const int16_t*, int, int) {};

private:
    void handleCommand();
    void processSector(uint32_t minute, uint32_t second, uint32_t frame);
    void processSectorData(const std::array<uint8_t, 12>& q);
    bool valid(const uint8_t* s, uint32_t minute, uint32_t second, uint32_t frame) const;
    bool isPlayableAudio() const;
    void stopDrive();

    // Whether this disc's image stores its 16-bit words swapped, decided once from the
    // sync of its first data sector.
    bool discSwapped = false;

    std::array<uint8_t, 2560> sector{};
    std::array<std::array<int16_t, maxSamples>, 2> samples{};
    std::array<std::array<int16_t, maxSamples>, 2> mixed{};
};

}  // namespace vantile::cdi
