#pragma once
// The Commodore cassette deck: a tape file (TAP image, WAV recording or raw 8-bit audio)
// as a list of pulse lengths in processor cycles, played as a read level while the motor
// runs and PLAY is down. The machine clocks it once per processor cycle and receives
// every level change through `edge`.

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
