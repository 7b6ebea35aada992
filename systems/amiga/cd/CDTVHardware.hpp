#pragma once
// Everything the CDTV adds to an A500-class machine: the DMA controller board (a
// 64 KiB autoconfigured register window), the TPI 6525 carrying the drive's handshake,
// the CR511B drive, 2 KiB of battery-backed SRAM, the 256 KiB memory card and the
// extended ROM. The machine maps the memories and the window and calls event() on
// the drive when its colour-clock counter reaches the due time set through the bus.

#include "systems/amiga/cd/CDBus.hpp"
#include "systems/amiga/cd/CR511B.hpp"
#include "systems/amiga/cd/TPI6525.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantile::amiga {

class CDTVHardware {
public:
    static constexpr size_t sramSize = 2048, memcardSize = 262144;
    static constexpr size_t batterySize = sramSize + memcardSize;

    CDTVHardware(CDBus& bus, std::shared_ptr<const CDImage> disc, const std::vector<uint8_t>& extendedROM);
    ~CDTVHardware();
    CDTVHardware(const CDTVHardware&) = delete;
    CDTVHardware& operator=(const CDTVHardware&) = delete;

    void reset();
    // One byte of the register window; offset = address - base.
    uint8_t read8(uint32_t offset);
    void write8(uint32_t offset, uint8_t value);
    // Runs the drive's due events and reschedules.
    void event();
    void schedule();
    void pump();
    void updateInterrupt();
    // The DMA controller or the TPI wants the level-2 interrupt.
    bool interruptPending() const { return dmacIRQ || tpiIRQ; }

    // The board's autoconfiguration description word at offset (address AND 0xFFFF).
    static uint16_t autoconfigWord(uint32_t offset);

    std::vector<uint8_t> batteryData() const;
    void loadBattery(const std::vector<uint8_t>& data);

    uint8_t sramByte(uint32_t a) const { return sram[a & 0x7FF]; }
    void setSramByte(uint32_t a, uint8_t v) { sram[a & 0x7FF] = v; }
    uint8_t memcardByte(uint32_t a) const { return memcard[a & 0x3FFFF]; }
    void setMemcardByte(uint32_t a, uint8_t v) { memcard[a & 0x3FFFF] = v; }
    uint8_t extendedByte(uint32_t a) const { return extended[(a - 0xF00000) & uint32_t(extendedSize - 1)]; }

    CDBus& bus;
    TPI6525 tpi;
    std::unique_ptr<CR511B> drive;
    std::optional<uint32_t> base;
    bool configuredShutUp = false;
    uint8_t istr = 0, cntr = 0;
    uint32_t wtc = 0, acr = 0;
    uint8_t dawr = 0;
    std::array<uint8_t, 256> other{};
    bool dmaRunning = false;
    uint32_t dmaStart = 0, dmaWords = 0;
    bool dmacIRQ = false, tpiIRQ = false, line = false;
    std::vector<uint8_t> sram, memcard;
    std::vector<uint8_t> extended;
    size_t extendedSize = 0;
    int64_t sectorClocks = 0, frameClocks = 0;
    std::shared_ptr<const CDImage> disc;
};

}  // namespace vantile::amiga
