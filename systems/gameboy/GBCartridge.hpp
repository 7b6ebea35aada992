#pragma once
// A Game Boy cartridge: header, memory bank controller, cartridge RAM and the MBC3
// real-time clock, and the battery-save image.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emukit/BuiltInSystem.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::gb {

struct CartridgeHeader {
    std::string title;
    uint8_t cgbFlag = 0;
    uint8_t type = 0;
    uint8_t romSizeCode = 0;
    uint8_t ramSizeCode = 0;
    uint8_t headerChecksum = 0;
    bool headerChecksumValid = false;
    uint8_t licensee = 0;
    uint8_t sgbFlag = 0;
};

enum class MBCType : uint8_t { none, mbc1, mbc1m, mbc2, mbc3, mbc5, huc1 };

class GBCartridge {
public:
    // Throws EmulatorError::unsupportedROM with a user-facing sentence.
    // `system` names the console the game was chosen for in refusals.
    GBCartridge(const std::vector<uint8_t>& file, const std::string& name,
                BuiltInSystem system = BuiltInSystem::gameboy);

    CartridgeHeader header;
    std::vector<uint8_t> rom;
    int64_t romSize = 0;
    int64_t romBankMask = 0;
    std::vector<uint8_t> ram;
    int64_t ramSize = 0;
    MBCType mbc = MBCType::none;
    bool hasBattery = false;
    bool hasRTC = false;
    uint32_t crc = 0;
    bool isNintendoLicensed = false;
    uint8_t titleChecksum = 0;

    bool ramEnabled = false;
    int64_t rom0Offset = 0;
    int64_t romXOffset = 0x4000;
    int64_t ramBank = 0;
    uint8_t bankLow = 1, bankHigh = 0, mode = 0;
    bool mbc3RTCMapped = false;
    bool huc1IRMode = false;
    std::array<uint8_t, 5> rtcReal{};
    std::array<uint8_t, 5> rtcLatched{};
    int64_t rtcSubsecond = 0;

    void reset();
    void writeControl(uint16_t address, uint8_t value);
    uint8_t readRAM(uint16_t address) const;
    void writeRAM(uint16_t address, uint8_t value);
    uint8_t readROM(uint16_t address) const {
        return address < 0x4000 ? rom[static_cast<size_t>(rom0Offset + address)]
                                : rom[static_cast<size_t>(romXOffset + (address & 0x3FFF))];
    }
    // Byte offset of a RAM address in `ram`, or -1 when it reaches no RAM.
    int64_t ramOffset(uint16_t address) const;

    void rtcAdvance(uint64_t seconds);
    // Units are 1/8,388,608 s; the clock counts whole seconds from them.
    // A halted clock (bit 6 of the day-high register) holds its fraction of a second too.
    void rtcRun(int64_t units) {
        if (!hasRTC || (rtcReal[4] & 0x40)) return;
        rtcSubsecond += units;
        if (rtcSubsecond >= 8388608) {
            uint64_t seconds = static_cast<uint64_t>(rtcSubsecond / 8388608);
            rtcSubsecond %= 8388608;
            rtcAdvance(seconds);
        }
    }

    std::optional<std::vector<uint8_t>> batteryData() const;
    // `now` is seconds since 1970; the clock advances by the time since the file was written.
    void setBatteryData(const std::optional<std::vector<uint8_t>>& data, int64_t now);
    void setBatteryData(const std::optional<std::vector<uint8_t>>& data);

    void save(StateWriter& w) const;
    // Reads into this cartridge; the caller refuses the whole state when the reader failed.
    void load(StateReader& r);

    void updateMapping();

private:
    void addDay();
};

}  // namespace vantile::gb
