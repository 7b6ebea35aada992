#pragma once
// The Virtual Boy: V810, VIP, VSU, cartridge ROM and save RAM, 64 KiB work RAM and the hardware
// control registers (link port, pad serial interface, timer, wait control). Time is the
// processor's clock at 20 MHz; a frame is 400,000 cycles.
//
// VB_IOLOG (any value): every store to the hardware or VIP registers printed to standard output.

#include "emukit/StateSerializer.hpp"
#include "systems/virtualboy/VIP.hpp"
#include "systems/virtualboy/VSU.hpp"
#include "systems/virtualboy/v810/V810.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace vantile::vb {

class VirtualBoyMachine final {
public:
    static constexpr int64_t none = std::numeric_limits<int64_t>::max();
    static constexpr int64_t tickCycles = 400;     // 20 µs
    static constexpr int64_t slowTimerTicks = 5;   // the slow timer counts every 100 µs
    static constexpr int64_t padReadCycles = 10240;  // 512 µs

    explicit VirtualBoyMachine(const std::vector<uint8_t>& rom);
    ~VirtualBoyMachine();
    VirtualBoyMachine(const VirtualBoyMachine&) = delete;
    VirtualBoyMachine& operator=(const VirtualBoyMachine&) = delete;

    void powerOn();
    void runFrame();
    // Runs to `cycle` (or a little past, at an instruction boundary), handling every event.
    void runUntil(int64_t cycle);
    uint8_t readHardware(uint32_t address);
    void writeHardware(uint32_t address, uint8_t value);
    void logIO(uint32_t address, uint32_t value, int width) const;
    // VB_IOLOG: read once, before the first access; inline, as every store asks.
    static bool ioLog() { return ioLogOn_; }
    // Read as the program starts rather than at the first store: a guard on every store
    // would cost the processor's hot path, and the switch is set before the program runs.
    static inline const bool ioLogOn_ = std::getenv("VB_IOLOG") != nullptr;

    // `memories` false leaves out the work RAM and the VIP's memories (VIP::save).
    void save(StateWriter& w, bool memories = true) const;
    // Refuses times more than a frame away from the processor's clock, and bad VIP values.
    // The work RAM and the VIP's memories are noted in `later`, copied by the caller once
    // the whole record has read well (StateMemories::take, VIP::takeShown).
    void load(StateReader& r, StateMemories& later);
    // The same with the memories copied once the record has read well.
    void load(StateReader& r);

    VIP vip;
    VSU vsu;
    std::vector<uint8_t> rom;
    uint32_t romMask = 0;
    std::vector<uint8_t> wram;  // 64 KiB
    std::vector<uint8_t> sram = std::vector<uint8_t>(8192, 0);
    bool sramUsed = false;
    uint8_t wcr = 0;
    uint16_t timerCounter = 0xFFFF, timerReload = 0;
    bool timerEnabled = false, timerFast = false, timerInterrupt = false, timerZero = false, timerRequest = false;
    int64_t tick = 0, nextTick = tickCycles;
    uint16_t buttons = 0, padData = 0;
    bool padInterruptOff = false, padLatch = false, padClock = false, padAbort = false;
    int64_t padReadEnd = none;
    bool linkInterruptOff = false, linkExternalClock = false, linkDone = false;
    uint8_t linkTransmit = 0, signalControl = 0xFF, irqLines = 0;
    V810 cpu{*this};

    void setLine(int bit, bool on);

private:
    bool runSlice(int64_t limit);  // true when a frame started
    void timerTick();
    void timerCount();
    void setTimerReload(uint16_t v);
    void writeTimerControl(uint8_t value);
    void writeSerialControl(uint8_t value);
    void writeLinkControl(uint8_t value);
};

}  // namespace vantile::vb
