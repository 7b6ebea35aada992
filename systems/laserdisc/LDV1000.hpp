#pragma once
// The Pioneer LD-V1000 laserdisc player as the game board sees it over its parallel
// port: command bytes in, a status byte and two strobe lines out, a disc position that
// moves once per field. Times are board CPU cycles; the model draws nothing itself.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::laserdisc {

class LDV1000 {
public:
    enum class Mode : uint8_t { park = 0, play = 1, scanForward = 2, scanReverse = 3, search = 4, stop = 5 };
    enum class Event : uint8_t { statusLow = 0, statusHigh = 1, commandLow = 2, commandHigh = 3, resumeFromStop = 4, parkTick = 5 };
    struct Pending {
        uint64_t cycle;
        Event kind;
    };
    static constexpr int margin = 200;  // frames the track may run past either end of the disc
    static constexpr int maxDigits = 5;
    static constexpr int maxQueued = 64;
    static constexpr double maxSpeed = 5.0;  // the fastest play command, in tracks a field

    LDV1000(int64_t lastFrame, double cyclesPerMicrosecond);

    void reset(uint64_t now);
    void write(uint8_t byte, uint64_t now);
    uint64_t nextEventCycles() const;
    void runEvents(uint64_t now);
    // The two per-field steps: the track moves, then the frame number is read.
    void fetchTrack(uint64_t now);
    void readVBI(uint64_t now);

    void save(StateWriter& w) const;
    // Fails the reader for malformed or implausible values; `cpuTime` is the board's
    // clock after its CPU has been read, against which event times are checked.
    void load(StateReader& r, uint64_t cpuTime);

    int64_t number() const;
    uint64_t cycles(double microseconds) const;

    uint8_t status = 0xFC;
    uint8_t preStopStatus = 0;
    Mode mode = Mode::park;
    int64_t currentFrame = 0;
    int64_t searchFrame = -1;
    int64_t stopFrame = -1;
    std::vector<int64_t> digits;
    std::array<int64_t, 1024> userRAM{};
    int64_t scanSpeed = 0;
    int64_t scanAccumulator = 0;
    double playSpeed = 0.0;
    std::array<bool, 2> audioEnable{true, true};
    int64_t track = 0;
    int64_t field = 0;
    double sliderSpeed = 0.0;
    double sliderAccumulator = 0.0;
    const int64_t lastFrame;
    bool videoEnabled = false;
    std::array<bool, 2> audioOn{false, false};
    bool statusStrobe = true;
    bool commandStrobe = true;
    std::vector<Pending> events;
    const double cyclesPerMicrosecond;
    std::vector<uint8_t> pendingBytes;
    uint64_t lastNow = 0;

private:
    void process(uint8_t byte, uint64_t now);
    void setMode(Mode m);
    void cancel(Event kind);
    void add(uint64_t cycle, Event kind) { events.push_back({cycle, kind}); }
    int64_t clamp(int64_t t) const;
    void clearTargets() { searchFrame = stopFrame = -1; }
};

}  // namespace vantile::laserdisc
