#pragma once
// The Atari Lynx machine: owns the devices and the 65C02, routes the top kilobyte of the
// address space through its handler table, keeps the machine's clock and interrupt words
// and writes and reads the "LYS3" snapshot.

#include "chips/eeprom93c46/EEPROM93C46.hpp"
#include "systems/lynx/LynxCPU.hpp"
#include "systems/lynx/LynxDevices.hpp"
#include "systems/lynx/MikeyChip.hpp"
#include "systems/lynx/SuzyChip.hpp"

#include <array>
#include <cstdarg>
#include <memory>
#include <string>

namespace vantile::lynx {

struct LynxHost;

// Diagnostics to standard error while LYNX_LOG is set.
void lynx_log(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

class LynxSystem final {
public:
    enum ImageType : uint32_t { cartridge = 0, ramProgram = 1, oldSnapshot = 2, nothing = 3, rawImage = 4 };

    // `host` serves the boot ROM stream, the pictures and the sound changes.
    LynxSystem(LynxHost* host, const uint8_t* bytes, uint32_t size, const std::string& romfile, bool useEmu);
    LynxSystem(const LynxSystem&) = delete;
    LynxSystem& operator=(const LynxSystem&) = delete;

    // The storage of machines gone is kept for the next ones: the handler table alone is
    // half a megabyte, a fresh mapping whose every page faulted in as the memory map
    // filled it (most of building a machine under the sanitizers).
    static void* operator new(size_t size);
    static void operator delete(void* storage, size_t size) noexcept;

    void reset();

    uint8_t peek(uint32_t a) { return handlers[a & 0xFFFF]->peek(a & 0xFFFF); }
    void poke(uint32_t a, uint8_t d) { handlers[a & 0xFFFF]->poke(a & 0xFFFF, d); }
    uint16_t peekWord(uint32_t a) { return uint16_t(peek(a) | peek((a + 1) & 0xFFFF) << 8); }
    void pokeWord(uint32_t a, uint16_t w) {
        poke(a, uint8_t(w));
        poke((a + 1) & 0xFFFF, uint8_t(w >> 8));
    }
    uint8_t* ramPointer() { return ram->ram; }

    // The machine's error sink: diagnostics only, the machine goes on.
    void reportError(const char* text) { lynx_log(3, "%s\n", text); }

    // The machine's record ("LYS3", the cartridge's CRC-32, then each device's section),
    // written at the writer's end; the reader also takes the older "LYS2" form. A refused
    // record may leave the machine part loaded: the core restores it.
    void saveState(StateWriter& w);
    bool loadState(StateReader& r);

    // The words the devices, the processor and the host loop share.
    uint32_t gSystemCycleCount = 0, gLastRunCycleCount = 0, gNextTimerEvent = 0, gCPUWakeupTime = 0,
             gIRQEntryCycle = 0, gCPUBootAddress = 0, gBreakpointHit = 0, gSingleStepMode = 0,
             gSingleStepModeSprites = 0, gSystemIRQ = 0, gSystemNMI = 0, gSystemCPUSleep = 0,
             gSystemCPUSleep_Saved = 0, gSystemHalt = 0, gThrottleMaxPercentage = 100, gThrottleLastTimerCount = 0,
             gThrottleNextCycleCheckpoint = 0, gTimerCount = 0, gAudioEnabled = 0, gAudioBufferPointer = 0,
             gAudioLastUpdateCycle = 0;
    // The cartridge's last strobe level (a rising edge shifts an address bit in).
    uint32_t previousStrobe = 0;
    // Times Mikey has folded the clock back by 2^31 (the host loop keeps its frame whole).
    uint32_t clockFolds = 0;

    LynxHost* host;
    uint32_t carriedWord = 0xFFFFFFFF;
    // Filled whole by the memory map as it is made (LynxMemMap), before any access: not
    // zeroed first (half a megabyte written twice per machine).
    std::array<LynxDevice*, 65536> handlers;
    std::unique_ptr<LynxCart> cart;
    std::unique_ptr<LynxBootROM> rom;
    std::unique_ptr<LynxMemMap> memMap;
    std::unique_ptr<LynxRAM> ram;
    std::unique_ptr<LynxCPU> cpu;
    std::unique_ptr<MikeyChip> mikey;
    std::unique_ptr<SuzyChip> suzy;
    // The cartridge's serial EEPROM, none where its header names no size.
    std::unique_ptr<chips::EEPROM93C46> eeprom;
    // Its data-in pin: Mikey's I/O bit 4 as last driven out.
    uint8_t eepromDataIn = 0;
    // Chip select and clock are bits 7 and 1 of the cartridge's address counter, sampled
    // after each cartridge port access and each strobe write.
    void eepromCounter(uint32_t counter) {
        if (eeprom) eeprom->write((counter >> 7) & 1, (counter >> 1) & 1, eepromDataIn);
    }
    void eepromIO(uint32_t direction, uint32_t data) {
        if (direction & 0x10) eepromDataIn = (data >> 4) & 1;
    }
    // The EEPROM of a cartridge header's EEPROM byte (bits 0-2 the size, bit 7 bytes for
    // words), or none.
    static std::unique_ptr<chips::EEPROM93C46> eepromOfType(uint8_t headerByte);
    uint32_t imageType = nothing;
    // The game a snapshot is of: the cartridge's CRC-32, or a RAM program's, which has no
    // cartridge (whose CRC-32 would be 0 for every program alike).
    uint32_t snapshotCRC() const { return imageType == ramProgram ? ram->programCRC() : cart->crc32(); }

private:
    bool clockWordsSane() const;
    bool saveEeprom(StateWriter& w) const;
    bool loadEeprom(StateReader& r);
};

}  // namespace vantile::lynx
