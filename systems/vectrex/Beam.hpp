#pragma once
// The analogue side of the Vectrex: two integrators that move the beam while the ramp
// runs, the sample-and-hold values the converter loads through the multiplexer, the
// zeroing and the blanking line. Changes are scheduled slightly after the adapter
// access that causes them and applied when the machine catches the beam up, so the
// position is integrated in straight pieces from change to change. Times are processor
// cycles since the start of the frame; positions are 1/65,536 of a screen unit.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <vector>

namespace vantile::vectrex {

struct BeamPoint {
    int32_t x = 0, y = 0;
    uint8_t intensity = 0;  // 0 dark, else brightness × 2
    float cycles = 0;       // the segment's duration; 0 for a jump
    bool operator==(const BeamPoint&) const = default;
};

class Beam {
public:
    static constexpr int64_t centreX = 150 * 65536, centreY = 200 * 65536;
    static constexpr double delay = 12.75;  // cycles from an adapter access to the analogue change
    static constexpr int64_t unitsPerCycle = 550;
    static constexpr int64_t maxPending = 10000;

    enum class Code : uint8_t { dac = 0, channel = 1, ramp = 2, zero = 3, touch = 4, cancelled = 5 };
    struct Change {
        double time = 0;
        Code code = Code::cancelled;
        uint8_t a = 0;
        int8_t b = 0;
    };

    int8_t horizontal = 0, vertical = 0, zeroReference = 0, brightness = 0;
    bool ramp = false, blank = false;
    int64_t x = centreX, y = centreY;
    double lastUpdate = 0;
    std::vector<BeamPoint> points;
    std::vector<Change> pending;
    size_t pendingHead = 0;
    uint8_t portA = 0;

    void schedule(double time, Code code, uint8_t a = 0, int8_t b = 0) { pending.push_back({time, code, a, b}); }
    void apply(double upTo);
    void update(double to);
    void zero(double at);
    void addPoint(uint8_t intensity, float cycles);
    void rebase(double by);
    void reset();

    void save(StateWriter& w) const;
    // Refuses (reader failed, beam untouched) 10,000 or more pending changes, a position
    // off the beam plane's reach or a time outside the frame.
    void load(StateReader& r);

private:
    void integrate(double to);
};

}  // namespace vantile::vectrex
