#pragma once
// The board's time line: one due time per event kind on the attosecond scale, fired in
// due-time order (ties in arming order), and the raster arithmetic that places events
// at a row and dot of the 624-row frame. The machine runs the processor in slices up to
// the next due event; an event armed earlier than the slice end cuts the slice.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "emukit/StateSerializer.hpp"
#include "systems/cdi/AttoTime.hpp"

namespace vantile::cdi {

enum class Timer : int {
    timekeeper, vblank, sccTimer0, videoDCA, videoICA, scanline, cdicAudio, cdicSector, slaveInterrupt, slavePoll,
    uartRX, uartTX, i2c, lcd, dvcTim, dvcStartVideo, dvcPauseVideo, dvcFrame, dvcAudio, vblankEnd,
};
inline constexpr int timerCount = 20;
const char* timerName(Timer kind);
std::optional<Timer> timerFromRaw(int64_t raw);

class CDiScheduler {
public:
    static constexpr int64_t dotAS = 33'386'752'136;
    static constexpr int64_t halfDotAS = 16'693'376'068;
    static constexpr int64_t rowAS = 32'051'282'050'560;  // 960 dots
    static constexpr int64_t frameAS = 19'999'999'999'549'440;  // 624 rows
    static constexpr int64_t rows = 624;
    static constexpr AttoTime frame{0, frameAS};
    static constexpr AttoTime sectorPeriod{0, 13'333'333'333'333'333};  // 1/75 s
    static constexpr AttoTime pollPeriod{0, 16'666'666'666'666'666};    // 1/60 s
    static constexpr AttoTime lcdPeriod{0, 20'000'000'000'000'000};
    static constexpr AttoTime second{1, 0};
    // How far ahead a saved state may place anything.
    static constexpr AttoTime horizon{16, 0};

    CDiScheduler() { reset(); }
    // Every kind disarmed, the arming count and the frame start at zero.
    void reset();

    void arm(Timer kind, AttoTime at, AttoTime period = AttoTime::zero());
    void disarm(Timer kind);
    Timer nextTimer() const;
    // The event being fired, else the processor's time.
    AttoTime now() const { return eventTime ? *eventTime : processorTime(); }
    // The absolute time at which the raster next reaches (row, dot); a position reached
    // now or less than half a dot ago is taken in the next frame.
    AttoTime timeUntilPos(int64_t row, int64_t dot) const;
    // The row at which the next line program runs, for a line-program event at `at`.
    int64_t nextDCARow(AttoTime at, int64_t icaHeight, int64_t totalHeight) const;
    // Processor cycles to run from `from` up to `to`; 0 means fire now.
    static int64_t sliceCycles(AttoTime from, AttoTime to);
    // Re-arms or disarms `kind` by its period, runs `action` with the event's time as
    // now, then leaves event time.
    template <typename Action>
    void fire(Timer kind, AttoTime at, Action&& action) {
        eventTime = at;
        const size_t k = static_cast<size_t>(kind);
        if (period[k] == AttoTime::zero()) due[k] = AttoTime::never();
        else arm(kind, at + period[k], period[k]);
        action(kind, at);
        eventTime.reset();
    }

    void save(StateWriter& w) const;
    // Refuses times out of range, a frame end missing or more than a frame away, due
    // times beyond the horizon and periods below one cycle or beyond it; `current` is the
    // machine's time. A refused input changes nothing.
    bool load(StateReader& r, AttoTime current);

    std::array<AttoTime, timerCount> due{};
    std::array<int64_t, timerCount> sequence{};
    std::array<AttoTime, timerCount> period{};
    int64_t armings = 0;
    std::optional<AttoTime> eventTime;
    bool cpuRunning = false;
    AttoTime vblankStart{};
    int64_t scanlineVpos = 0;

    // The processor's time (the current instruction's start plus its wait states).
    std::function<AttoTime()> processorTime = [] { return AttoTime::zero(); };
    // Asked to end the running slice after the current instruction.
    std::function<void()> cutSlice = [] {};
    // Diagnostics: told of each arming before the slice is cut; empty when off.
    std::function<void(Timer)> traceArm;
};

}  // namespace vantile::cdi
