#pragma once
// The SCC68070's timer unit: timer 0 counts up every 96 processor cycles from its start
// value, overflows into the reload value, sets status bit 7 and requests its interrupt.
// The count is not stored while it runs: it follows from the overflow event's due time.

#include <cstdint>

#include "emukit/StateSerializer.hpp"
#include "systems/cdi/CDiInterrupts.hpp"
#include "systems/cdi/CDiScheduler.hpp"

namespace vantile::cdi {

class SCCTimer {
public:
    static constexpr AttoTime tick{0, 6'399'999'999'936};  // 96 cycles

    SCCTimer(CDiScheduler& scheduler, CDiInterrupts& interrupts) : scheduler_(&scheduler), interrupts_(&interrupts) {}

    // Word access to register (address − 0x80002020) / 2.
    uint16_t read(uint32_t index) const;
    void write(uint32_t index, uint16_t value, uint16_t mask);
    void arm();
    // The `sccTimer0` event.
    void overflow();
    // The on-chip peripheral reset: status and control only.
    void reset() { status = control = 0; }

    void save(StateWriter& w) const;
    bool load(StateReader& r);

    uint8_t status = 0, control = 0;
    uint16_t reload = 0, timer0 = 0, timer1 = 0, timer2 = 0;

private:
    CDiScheduler* scheduler_;
    CDiInterrupts* interrupts_;
};

}  // namespace vantile::cdi
