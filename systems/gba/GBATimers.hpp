#pragma once
// The Game Boy Advance's four timers: counted lazily from the cycle of their last update
// on the bus's timeline, cascading, raising their interrupts and feeding the sound's
// direct channels at overflow.

#include <array>
#include <cstdint>
#include <limits>

namespace vantile::gba {

class GBABus;
class GBAMachine;

class GBATimers final {
public:
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();
    // The prescaler runs freely from power-on: at the game's first cycle its count stands
    // where the BIOS's start-up leaves it (1024 - 9 cycles past a step here).
    static constexpr int64_t prescalerPhase = 9;

    struct Timer {
        uint16_t counter = 0, reload = 0, control = 0;
        int64_t lastUpdate = 0;
        bool enabled = false, cascade = false, irq = false;
        bool reloadPending = false;  // started: the reload replaces the count at `lastUpdate`
        int prescaleShift = 0;
        static constexpr int prescaleShifts[4] = {0, 6, 8, 10};  // the input clock / 1, 64, 256, 1024
    };

    GBATimers(GBAMachine& machine, GBABus& bus) : m(machine), bus(bus) {}
    GBATimers(const GBATimers&) = delete;
    GBATimers& operator=(const GBATimers&) = delete;

    Timer& operator[](int t) { return timers[static_cast<size_t>(t)]; }
    const Timer& operator[](int t) const { return timers[static_cast<size_t>(t)]; }
    auto begin() { return timers.begin(); }
    auto end() { return timers.end(); }
    auto begin() const { return timers.begin(); }
    auto end() const { return timers.end(); }

    // The first overflow of a timer counting on its own (`never` when none does), as of
    // the last `recompute`.
    int64_t nextOverflow = never;

    void power();
    // TMxCNT_L and TMxCNT_H, OFFSET from the I/O page's start (0x100..0x10E).
    uint16_t read16(uint32_t offset);
    void write16(uint32_t offset, uint16_t value);
    // The value a byte write merges with: the control, or the reload (not the count).
    uint16_t stored(uint32_t offset) const {
        const Timer& t = timers[(offset - 0x100) >> 2];
        return (offset & 2) ? t.control : t.reload;
    }

    // Brings timer T's count to cycle NOW.
    void advance(int t, int64_t now);
    // Every timer to the bus's cycle.
    void update();
    // A timer's request shows in IF from the cycle after it overflows.
    void seeRequests();
    // Finds `nextOverflow` and has the machine schedule its events again.
    void recompute();
    // The cycle a timer counting on its own overflows next.
    static int64_t overflowAt(const Timer& t) {
        if (t.reloadPending && t.counter == 0xFFFF) return t.lastUpdate;  // stepping into the reload
        const int count = t.reloadPending ? t.reload : t.counter;
        return ((((t.lastUpdate + prescalerPhase) >> t.prescaleShift) + 0x10000 - count) << t.prescaleShift) - prescalerPhase;
    }

private:
    GBAMachine& m;
    GBABus& bus;
    std::array<Timer, 4> timers{};

    void overflow(int t, int64_t at);
};

}  // namespace vantile::gba
