#pragma once
// The Commodore cassette deck: a tape file (TAP image, WAV recording or raw 8-bit audio)
// as a list of pulse lengths in processor cycles, played as a read level while the motor
// runs and PLAY is down. The machine clocks it once per processor cycle and receives
// every level change through `edge`.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::cbm {

class Datassette {
public:
    struct Header {
        int type = 0;
        int start = 0;
        int end = 0;
        std::string name;
    };

    // No deck when the file is none of the three kinds or yields no pulse.
    static std::unique_ptr<Datassette> make(std::span<const uint8_t> file, double wavClock);

    void startPulse();
    // The console's tape buttons just pressed: bit 0 toggles PLAY, bit 1 rewinds.
    void pressButtons(uint32_t pressed) {
        if (pressed & 1) playing = !playing;
        if (pressed & 2) {
            position = 0;
            startPulse();
        }
    }
    // One processor cycle.
    void clock() {
        if (!motor || !playing || position >= static_cast<int64_t>(pulses.size())) return;
        --remaining;
        if (remaining == half && !level) {
            level = true;
            edge(true);
        }
        if (remaining < 1) {
            ++position;
            startPulse();
        }
    }
    // `cycles` processor cycles, the same as that many calls of clock(): the cycles in
    // which nothing happens (no edge, no pulse ended) are counted at once, each event
    // taken by clock() itself.
    void clock(int64_t cycles) {
        while (cycles > 0 && motor && playing && position < static_cast<int64_t>(pulses.size())) {
            // The cycle (from 1) that ends the pulse, or before it the one that raises the level.
            int64_t event = remaining > 1 ? remaining : 1;
            if (!level && half < remaining && remaining - half < event) event = remaining - half;
            const int64_t quiet = std::min(event - 1, cycles);
            remaining -= quiet;
            cycles -= quiet;
            if (cycles > 0) {
                clock();
                --cycles;
            }
        }
    }
    std::optional<Header> firstHeader() const;

    void save(StateWriter& w) const;
    // Fails the reader on a field that does not fit this tape and then keeps the old state.
    void load(StateReader& r);

    std::vector<int32_t> pulses;
    bool halfWaves = false;
    int machine = 0;
    int videoStandard = 0;
    bool motor = false;
    bool playing = false;
    bool level = true;
    std::function<void(bool)> edge = [](bool) {};
    int64_t position = 0;
    int64_t remaining = 0;
    int64_t half = 0;

    // The pulses of a mono sample stream at the given rate (empty when none).
    static std::vector<int32_t> pulsesFromSamples(const std::vector<int32_t>& samples, double rate, double clock);
    static std::vector<int32_t> pulsesFromWAV(std::span<const uint8_t> file, double clock);
};

}  // namespace vantile::cbm
