#pragma once
// HD63450 four-channel DMA controller, one transfer unit at a time: its registers,
// units on a device's request or at a fixed pace, array and link-array chains,
// continue mode, errors and the rotating interrupt. Channel 0 moves floppy bytes
// through a port of its own; channel 3 feeds the ADPCM decoder through the bus.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantile::x68k {

class HD63450 {
public:
    struct Channel {
        uint8_t csr = 0, cer = 0, dcr = 0, ocr = 0, scr = 0, ccr = 0;
        uint16_t mtc = 0;
        uint32_t mar = 0, dar = 0;
        uint16_t btc = 0;
        uint32_t bar = 0;
        uint8_t niv = 0x0F, eiv = 0x0F, mfc = 0, cpr = 0, dfc = 0, bfc = 0, gcr = 0;
        bool halted = false;
        int64_t wait = 0;  // sixteenths of a machine clock to the next timed unit
    };
    // Units in sixteenths of a machine clock, per channel.
    static constexpr std::array<int64_t, 4> burstClocks16{320, 72, 72, 8};
    static constexpr std::array<int64_t, 4> cycleStealClocks16{320, 72, 640, 20480};
    static constexpr int64_t startWait = 80000;
    static constexpr int64_t maxBurstUnits = 16777216;

    std::array<Channel, 4> channels{};
    int64_t irqChannel = -1;
    std::function<uint8_t(uint32_t)> read8;
    std::function<uint16_t(uint32_t)> read16;
    std::function<void(uint32_t, uint8_t)> write8;
    std::function<void(uint32_t, uint16_t)> write16;
    std::function<std::optional<uint8_t>(int)> deviceRead;
    std::function<void(int, uint8_t)> deviceWrite;
    std::function<void(bool)> onIRQ;
    std::function<void(int)> onEnd;
    bool busError = false;
    int64_t busHeld = 0;

    uint16_t read(int index) const;
    void write(int index, uint16_t value, uint16_t mask);
    void reset();
    void advance(int64_t clocks);
    int64_t clocksToNextEvent() const;
    // One unit at once, for a device's request. False when the unit moved nothing (a
    // channel-0 read whose device had no byte).
    bool transferUnit(int channel);
    // Whether a device request on this channel performs a unit.
    bool takesRequests(int channel) const {
        const Channel& c = channels[static_cast<size_t>(channel & 3)];
        return (c.csr & 0x08) && !c.halted && (c.ocr & 0x02);
    }
    uint8_t vector() const;

    void saveState(StateWriter& w) const;
    // Refuses (fails the reader, keeps the controller) a wait or interrupt channel no
    // running controller holds.
    void loadState(StateReader& r);

private:
    bool timed(const Channel& c) const { return (c.csr & 0x08) && !c.halted && !(c.ocr & 0x02); }
    void start(int ch);
    void loadLink(Channel& c);
    void loadArray(Channel& c);
    void blockEnd(int ch);
    void error(int ch, uint8_t code);
    void raise(int ch);
    void withdraw(int ch);
    int64_t continued = 0;  // continue-mode reloads, for the burst's stop
    bool pending(const Channel& c) const { return (c.ccr & 0x08) && (c.csr & 0xF2); }
};

}  // namespace vantile::x68k
