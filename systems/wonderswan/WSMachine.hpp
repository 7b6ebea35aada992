#pragma once
// The WonderSwan and WonderSwan Color: cartridge ROM laid at the top of the address space,
// RAM, cartridge SRAM, the 256 I/O port bytes, both EEPROMs and the cartridge clock, run
// line by line (256 cycles of 3.072 MHz, 159 lines a frame). It is the V30MZ's bus. The
// boot program is not run: power-on sets what it leaves behind.
//
// Diagnostic switches (environment, read once, printed to standard output):
//   WS_TRACE=n      a line of processor and interrupt state after every n-th frame
//   WS_PORTS=n      the 256 port bytes after frame n
//   WS_TRAP=a-b     records the last 400 instructions; when one starts at a physical
//                   address in a-b (hexadecimal) prints them and ends the process with
//                   status 3, so a script does not take the trap for success
//   WS_FIXED_TIME, WS_CLOCKLOG: the cartridge clock (WSClock.hpp)

#include "emukit/StateSerializer.hpp"
#include "systems/wonderswan/WSClock.hpp"
#include "systems/wonderswan/WSDisplay.hpp"
#include "systems/wonderswan/WSEEPROM.hpp"
#include "systems/wonderswan/WSSound.hpp"
#include "systems/wonderswan/v30mz/V30MZ.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantile::ws {

class WSMachine final {
public:
    static constexpr int cyclesPerLine = 256;
    static constexpr int linesPerFrame = 159;
    // Within a line and a frame (NOTES.md has the reasons).
    static constexpr int visibleLines = 144;
    static constexpr int spriteLatchLine = 142;   // the sprite table is copied for the next frame
    static constexpr int lineCounterCycle = 224;  // the line counter advances; horizontal blank follows
    static constexpr int interruptCycles = 40;    // taking an interrupt
    static constexpr int dmaStartCycles = 5;      // a general DMA's start, then
    static constexpr int dmaWordCycles = 2;       // each word it moves

    // `rom` is the whole file; colour selects WonderSwan Color hardware.
    WSMachine(const std::vector<uint8_t>& rom, bool color);
    WSMachine(const WSMachine&) = delete;
    WSMachine& operator=(const WSMachine&) = delete;

    bool isColor;
    std::vector<uint8_t> rom;  // a power of two, at least 64 KiB, the file at its end
    uint32_t romMask;
    std::array<uint8_t, 65536> ram{};
    std::vector<uint8_t> sram;
    std::array<uint8_t, 256> io{};
    BasicV30MZ<WSMachine> cpu{*this};
    WSDisplay display{*this};
    WSSound sound{*this};
    WSEEPROM internalEEPROM;
    std::optional<WSEEPROM> cartridgeEEPROM;
    WSEEPROM deadEEPROM;  // behind the cartridge EEPROM ports when there is none
    bool hasClock = false;
    WSClock clock;
    int line = 0;
    uint8_t irqStatus = 0;
    uint16_t hblankCounter = 0;
    uint16_t vblankCounter = 0;
    int64_t cycleBudget = 0;  // may go negative: the overrun is carried into the next slice
    int sliceEnd = 0;         // the cycle of the line the running slice ends at
    uint16_t keys = 0;        // Y1-Y4 bits 0-3, X1-X4 bits 4-7, Start 9, A 10, B 11
    int bankLinear = 0xFF;
    int bankRAM = 0xFF;
    int bank0 = 0xFF;
    int bank1 = 0xFF;
    int64_t soundDMASource = 0;
    int64_t soundDMALength = 0;
    int64_t soundDMACycles = 0;
    int64_t frameNumber = 0;
    // Tests: every instruction through the processor's step, the reference its runs of
    // padding and of zeros are checked against.
    bool singleSteps = false;

    WSEEPROM& cartridgeEEPROMPorts() { return cartridgeEEPROM ? *cartridgeEEPROM : deadEEPROM; }
    const WSEEPROM& cartridgeEEPROMPorts() const { return cartridgeEEPROM ? *cartridgeEEPROM : deadEEPROM; }
    bool isVertical() const { return rom[romMask - 15 + 12] & 1; }

    void powerOn();
    void runFrame();
    void runLine();
    void execute(int cycles);
    // The cycle of the line the running instruction started at.
    int cycleInLine() const { return static_cast<int>(std::clamp<int64_t>(sliceEnd - cycleBudget, 0, cyclesPerLine)); }
    void soundCycles(int cycles);
    // Latches request n when its enable bit is set.
    void sendReady();
    void raise(int n);
    // A key going down latches the key request when it is enabled.
    void setKeys(uint16_t newKeys);

    // The bus.
    uint8_t read8(uint32_t address) const {
        switch (address >> 16) {
        case 0x0:
            if (address < 0x4000 || isColor) return ram[address & 0xFFFF];
            return 0x90;
        case 0x1:
            if (sram.empty()) return 0xFF;
            return sram[(static_cast<uint32_t>(address & 0xFFFF) | static_cast<uint32_t>(bankRAM) << 16) & (sram.size() - 1)];
        case 0x2: return rom[((address & 0xFFFF) | static_cast<uint32_t>(bank0) << 16) & romMask];
        case 0x3: return rom[((address & 0xFFFF) | static_cast<uint32_t>(bank1) << 16) & romMask];
        default: return rom[(address | static_cast<uint32_t>(bankLinear) << 20) & romMask];
        }
    }
    void write8(uint32_t address, uint8_t value) {
        if (address < 0x10000) {
            if (address < 0x4000 || isColor) ram[address] = value;
        } else if (address < 0x20000 && !sram.empty()) {
            sram[(static_cast<uint32_t>(address & 0xFFFF) | static_cast<uint32_t>(bankRAM) << 16) & (sram.size() - 1)] = value;
        }
    }
    uint8_t portIn8(uint16_t port);
    void portOut8(uint16_t port, uint8_t value);
    uint16_t portIn16(uint16_t port) {
        const uint8_t lo = portIn8(port);
        return static_cast<uint16_t>(lo | portIn8(static_cast<uint16_t>(port + 1)) << 8);
    }
    void portOut16(uint16_t port, uint16_t value) {
        portOut8(port, static_cast<uint8_t>(value));
        portOut8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    }

    void generalDMA();
    void startSoundDMA(uint8_t value);
    void runSoundDMA(int cycles);

    void save(StateWriter& w) const;
    // Fails the reader for sizes that do not fit this cartridge and for values the
    // machine could never hold (line, budget, banks, sound DMA, sprite count, ...).
    void load(StateReader& r);

    // The I/O bytes the boot program leaves.
    static const std::array<uint8_t, 256>& afterBoot();

private:
    // The processor's state between instructions (held code, the late code word, ...).
    void loadCarriedState(StateReader& r);
    void bankWrite(int& bank, int value);
    // One step of a timer: `control` holds its on bit (bit 0) and reload bit (bit 1).
    void timerTick(uint16_t& counter, int control, uint16_t reload, uint8_t request);
    void trace();
    void diagnosticsAfterFrame();

    bool tracing = false;
    std::vector<std::array<uint16_t, 16>> traceRing;  // CS IP AX CX DX BX SP BP SI DI DS ES SS F line frame
    std::vector<bool> traceUsed;
    int traceNext = 0;
};

}  // namespace vantile::ws
