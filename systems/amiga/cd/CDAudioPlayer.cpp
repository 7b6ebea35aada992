/*
 * Turns CD audio sectors into stereo samples at the caller's output rate. play() sets the range
 * and clears the buffer tag; sample() then loads a sector whenever the tag differs from the
 * current one, returns the frame under the phase and steps on until the range or the disc ends.
 */
#include "systems/amiga/cd/CDAudioPlayer.hpp"

#include <algorithm>

namespace vantile::amiga {

std::pair<int, int> CDAudioPlayer::frameAt(const uint8_t* sector, double phase) {
    int i = std::clamp(static_cast<int>(phase), 0, 587);
    const uint8_t* p = sector + 4 * i;
    auto s16 = [](uint8_t lo, uint8_t hi) { return static_cast<int>(static_cast<int16_t>(uint16_t(lo | hi << 8))); };
    return {s16(p[0], p[1]), s16(p[2], p[3])};
}

bool CDAudioPlayer::advance(double& phase, int outputRate) {
    phase += 44100.0 / double(std::max(outputRate, 1));
    if (phase < 588) return false;
    // Subtracting keeps the fraction, so no time is lost between sectors: 588.4 becomes 0.4.
    phase -= 588;
    return true;
}

void CDAudioPlayer::play(int first, int end) {
    active = true;
    paused = ended = false;
    lba = first;
    endLBA = end;
    bufferLBA = -1;
    phase = 0;
}

std::optional<std::pair<int, int>> CDAudioPlayer::sample(int outputRate) {
    if (!active || paused) return std::nullopt;
    if (bufferLBA != lba) {
        // A sector outside every track reads as zeros and plays as silence.
        if (!disc || !disc->readSector(lba, buffer.data())) buffer.fill(0);
        bufferLBA = lba;
    }
    auto out = frameAt(buffer.data(), phase);
    if (advance(phase, outputRate)) {
        ++lba;
        if (lba >= endLBA || !disc || lba >= disc->leadOut()) {
            active = false;
            ended = true;
            // The flags are set first, so a play() made inside the callback stays active.
            if (onEnd) onEnd();
        }
    }
    return out;
}

}  // namespace vantile::amiga
