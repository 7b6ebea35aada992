#pragma once
// The host side behind the YM2610 and YM2612 handles: two sample-memory regions, two
// timers counted down in input clocks, and the IRQ byte.

#include "chips/fm/FMEngine.hpp"

namespace vantile::opfm {

class OPNBInterface : public FMInterface {
public:
    const uint8_t* region[2] = {nullptr, nullptr};
    uint64_t regionSize[2] = {0, 0};
    int64_t timer[2] = {-1, -1};
    uint8_t irq = 0;

    void setTimer(uint32_t t, int32_t duration) override { timer[t & 1] = duration < 0 ? -1 : duration; }
    void updateIrq(bool asserted) override { irq = asserted ? 1 : 0; }
    uint8_t externalRead(AccessClass type, uint32_t address) override {
        int r = type == AccessClass::adpcmA ? 0 : type == AccessClass::adpcmB ? 1 : -1;
        if (r < 0 || region[r] == nullptr || address >= regionSize[r]) return 0;
        return region[r][address];
    }

    void setRegion(uint32_t r, const uint8_t* data, size_t size) {
        if (r > 1) return;
        if (data == nullptr || size == 0) {
            region[r] = nullptr;
            regionSize[r] = 0;
        } else {
            region[r] = data;
            regionSize[r] = size;
        }
    }

    // Timer A, then B: an overshoot carries into the next period, and a long step
    // fires a timer several times.
    void clockTimers(uint32_t cycles) {
        for (uint32_t t = 0; t < 2; ++t) {
            if (timer[t] < 0) continue;
            timer[t] -= cycles;
            while (timer[t] <= 0) {
                int64_t remainder = timer[t];
                engine_->engineTimerExpired(t);
                if (timer[t] <= 0) {
                    // stopped from inside the expiry (or a period of nothing)
                    if (timer[t] == 0) timer[t] = -1;
                    break;
                }
                timer[t] += remainder;
            }
        }
    }

    uint32_t nextTimer() const {
        int64_t a = (timer[0] >= 0 && timer[0] <= 0x7FFFFFFF) ? timer[0] : 0x7FFFFFFF;
        return static_cast<uint32_t>((timer[1] >= 0 && timer[1] < a) ? timer[1] : a);
    }
};

}  // namespace vantile::opfm
