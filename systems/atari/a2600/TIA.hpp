#pragma once
// The 2600's television interface: 228 colour clocks per line (68 of horizontal blank,
// then 160 picture columns), a playfield, five movable objects, collision latches,
// input ports, and the sound half. Some register writes act a fixed number of colour
// clocks later through an eight-slot write queue.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "systems/atari/a2600/Paddles.hpp"
#include "systems/atari/a2600/TIAObjects.hpp"
#include "systems/atari/common/TIAAudio.hpp"

namespace vantile::atari2600 {

struct TIAQuirks {
    bool latePulses, missileV1, resmpRelease, resmpContinuous, debug;
    static const TIAQuirks& get();
};

// Which register writes the TIA traces: those of frame `frame` on lines first..last.
struct TIATrace {
    int64_t frame = 0, first = 0, last = 999;
    // "F,A-B" as the trace variable takes it; nothing when the value is not of that form.
    static std::optional<TIATrace> parse(const char* value);
};

class TIA {
public:
    TIA(const uint32_t* palette, int frameRows, atari::TIAAudio& audio, Paddles& paddles);

    void clock();
    // Brings the sound up to the picture's clock; the sound runs behind between
    // sound register writes.
    void settleAudio() {
        if (audioOwed) audio.advance(audioOwed);
        audioOwed = 0;
    }
    // n colour clocks. Stretches without queued writes or motion pulses go a line
    // segment at a time; the rest clock by clock. Same results as n calls of clock().
    VANTILE_HOT_FLATTEN void run(int64_t n);
    // Colour clocks until the line end that cuts an over-long frame (at least 1).
    int64_t clocksUntilFrameCut() const {
        int64_t lines = maxFrameLines - linesThisFrame;
        return (228 - hctr) + 228 * (lines > 1 ? lines - 1 : 0);
    }
    uint8_t read(int address, uint8_t dataBus);
    void write(int address, uint8_t value);
    // Registers whose writes only enter the write queue, so they can be taken ahead of
    // the picture and entered into the queue when the picture reaches their clock.
    static bool deferrable(int address) {
        return (address >= 0x0B && address <= 0x0F) || (address >= 0x1B && address <= 0x1F);
    }
    // A write of a deferrable register at colour clock `at` (not before the last one
    // taken); false when it must be written at once instead.
    bool defer(uint64_t at, int address, uint8_t value) {
        if (deferredHead + deferredCount == static_cast<int>(deferred.size()) || trace) return false;
        if (deferredCount == 0) deferredHead = 0;
        deferred[deferredHead + deferredCount++] = {at, static_cast<uint8_t>(address), value};
        return true;
    }
    void reset();
    void saveState(StateWriter& w) const;
    // Refuses record sizes, counters, rows and queue indices outside their ranges.
    void loadState(StateReader& r);

    atari::TIAAudio& audio;
    const uint32_t* palette;
    std::vector<uint32_t> frame;
    int64_t frameCapacityRows;
    int64_t windowStart = 0, windowHeight;
    int64_t maxFrameLines = 16384;
    int64_t hctr = 0;
    bool hblank = true, extendedHblank = false;
    int64_t xDelta = 0;
    bool rdyLow = false, movementInProgress = false;
    int64_t movementClock = 0;
    TIAPlayer p0, p1;
    TIAMissile m0, m1;
    TIABall bl;
    uint32_t pfBits = 0;
    // The last playfield bits mirrored, kept for the spans (not state).
    uint32_t pfMirrorOf = 0, pfMirror = 0;
    bool pfReflect = false, pfReflectActive = false, pfOutput = false;
    int64_t pfX = 0;
    int64_t colP0 = 0, colP1 = 0, colPF = 0, colBK = 0;
    bool scoreMode = false, pfPriority = false;
    int64_t collisions = 0;
    bool collisionUpdateRequired = false;
    bool vsync = false, vblank = false;
    int64_t frameLine = 0, row = -1;
    uint32_t* rowBase = nullptr;
    int64_t nextRow = 0, linesThisFrame = 0;
    bool frameReady = false;
    int64_t lastFrameLines = 0;
    uint64_t clocks = 0;
    std::array<uint8_t, 48> queueAddress{}, queueValue{};
    std::array<int64_t, 8> queueCount{};
    std::array<uint8_t, 256> queuePending{};
    int64_t queueIndex = 0, queueBusy = 0;
    int64_t potReads = 0;
    std::array<bool, 2> fire{};
    bool inputLatchEnabled = false;
    std::array<bool, 2> inputLatch{true, true};
    bool paddleDump = false;
    Paddles& paddles;
    bool lineUnblanked = false;
    int64_t activeFirst = -1, activeLast = -1, lastActiveFirst = -1, lastActiveLast = -1;
    bool inFrame = false;
    int64_t framesSeen = 0;
    std::optional<TIATrace> trace;
    static const char* registerName(int address);

private:
    struct DeferredWrite {
        uint64_t at;
        uint8_t reg, value;
    };
    std::array<DeferredWrite, 64> deferred{};
    std::vector<uint32_t> pictureScratch;
    // Rows of the picture from here to the window's end known black (not state).
    int64_t blackFrom = INT64_MAX;
    int deferredHead = 0, deferredCount = 0;
    // Queues the deferred writes due at the current clock.
    void takeDeferred() {
        while (deferredCount && deferred[deferredHead].at == clocks) {
            const DeferredWrite& d = deferred[deferredHead++];
            --deferredCount;
            enqueueWrite(d.reg, d.value);
        }
    }
    void enqueueWrite(int address, uint8_t value);
    // A delayed write acting inside a span, at clock `at` of the span.
    struct SpanWrite {
        int64_t at;
        uint8_t reg, value;
    };
    // While a span is laid out, delayed writes that act at once are collected here.
    SpanWrite* spanOverflow = nullptr;
    int* spanOverflowCount = nullptr;
    int64_t spanOffset = 0;
    int collectSpanWrites(int64_t m, SpanWrite* objectWrites, int& objectCount, SpanWrite* pfWrites);
    void applyDelayed(int reg, uint8_t value);
    void writeAudio(int address, uint8_t value);
    int64_t audioOwed = 0;
    // Which objects show at each clock of the line, filled by spans; cleared each line.
    std::array<uint8_t, 228> lineOn{};
    void applySlot(int s);
    void enqueue(int reg, uint8_t value, int delay);
    void updatePlayfield(int64_t x) {
        pfX = x;
        if (x == 0 || x == 80) pfReflectActive = pfReflect;
        if ((x & 3) == 0) {
            int64_t i = x / 4;
            if (i >= 20) i = pfReflectActive ? 39 - i : i - 20;
            pfOutput = i >= 0 && i < 20 && ((pfBits >> i) & 1);
        }
    }
    void visibleClock();
    void hblankClock();
    int64_t hblankSpan(int64_t m);
    void visibleSpan(int64_t m, const SpanWrite* objectWrites, int objectCount, const SpanWrite* pfWrites,
                     int pfCount);
    bool actsInSpan(int s) const;
    void movementStep();
    void endLine();
    void endFrame();
    void selectRow();
    void placeMissile(TIAMissile& m, const TIAPlayer& p);
    int64_t resetCounterValue() const { return !hblank ? 157 : hctr <= 72 ? 159 : 158; }
    const TIAQuirks& quirks;
};

}  // namespace vantile::atari2600
