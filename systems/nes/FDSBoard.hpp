#pragma once
// The Disk System's RAM adapter and drive: 32 KB program RAM, 8 KB character RAM, the
// BIOS, the interval timer, the drive head moving through the inserted side's stream,
// the expansion sound, and the side changes (from the player, from the BIOS's
// disk-header check, and the eject-and-flip a waiting game gets).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "systems/nes/FDSAudio.hpp"
#include "systems/nes/FDSDisk.hpp"
#include "systems/nes/Mapper.hpp"

namespace vantile::nes {

class FDSBoard final : public Mapper {
public:
    static constexpr int64_t kByteCycles = 149;
    static constexpr int64_t kInsertDelay = 1789773;
    static constexpr int kDiskHeaderCheck = 0xE445;

    FDSBoard(Cartridge& cart, CPUMap& cpuMap, PPUMap& ppuMap, FDSDisk disk);

    void powerOn() override;
    uint8_t cpuReadHook(int address, uint8_t value) override;
    void cpuWrite(int address, uint8_t value) override;
    uint8_t cpuReadLow(int address, uint8_t openBus) override;
    void cpuCycle() override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(const std::optional<std::vector<uint8_t>>& data) override;
    void saveBoard(StateWriter& w) const override;
    void loadBoard(StateReader& r) override;

    // The player's side change: the side goes in after about a second.
    void selectSide(int index);
    int sideCount() const { return static_cast<int>(disk.sides.size()); }
    // The side in the drive, else the one about to go in, else the one last taken out.
    int currentSide() const;

    // A side-effect-free peek at the CPU space (work RAM), set by the machine.
    std::function<uint8_t(uint16_t)> peek;

    FDSDisk disk;
    uint8_t ioEnable = 0;
    int64_t timerReload = 0, timerCounter = 0;
    bool timerEnabled = false, timerRepeat = false, timerIRQ = false;
    uint8_t control = 0x2E;
    uint8_t writeData = 0, readData = 0;
    bool transferFlag = false, diskIRQ = false;
    std::optional<int> insertedSide = 0;
    std::optional<int> pendingSide;
    int64_t insertDelay = 0;
    int64_t head = 0;
    int64_t byteCycles = kByteCycles;
    bool endOfHead = false, gapEnded = false;
    uint16_t crc = 0;
    int64_t crcBytesWritten = 0;
    bool diskWritten = false;
    int64_t lastLogged4032 = -1;
    int64_t pollCount = 0;
    int64_t idlePollStart = -1, lastPollCycle = 0, idlePolls = 0;
    std::optional<int> ejectedSide;
    FDSAudio audio;

private:
    void writeControl(uint8_t v);
    void transferByte();
    void pollDriveStatus();
    void chooseRequestedSide();
    void updateIRQ() { irqLine = timerIRQ || diskIRQ; }
    void log(const char* format, ...) const;

    // Write-back records of other disk images that shared this save file; carried on
    // unchanged so that switching images never discards their progress.
    std::vector<uint8_t> otherRecords;
};

// The RAM adapter as a cartridge: the BIOS (its first 8 KB) as program ROM, 32 KB of
// program RAM and 8 KB of character RAM, no battery.
Cartridge makeDiskCartridge(std::span<const uint8_t> bios, const std::string& name);

}  // namespace vantile::nes
