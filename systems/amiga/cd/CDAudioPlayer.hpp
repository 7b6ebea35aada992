#pragma once
// Plays a range of CD-DA sectors into the Amiga's sound output. It has no clock of its
// own: the output stage asks for one stereo sample per output sample and the player
// steps through the sector by 44,100 / output rate frames, reading each sector once.
// The owner starts, pauses and stops a play by setting the fields.

#include "emukit/cdimage/CDImage.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vantile::amiga {

class CDAudioPlayer {
public:
    explicit CDAudioPlayer(std::shared_ptr<const CDImage> disc) : disc(std::move(disc)) {}

    // The next stereo sample, or none while idle or paused.
    std::optional<std::pair<int, int>> sample(int outputRate);
    // Starts a play of [first, end).
    void play(int first, int end);
    void stop() { active = paused = ended = false; }

    // The frame under `phase` in a 2,352-byte sector: little-endian left, then right.
    static std::pair<int, int> frameAt(const uint8_t* sector, double phase);
    // Steps `phase` by one output sample; true when it moved to the next sector.
    static bool advance(double& phase, int outputRate);

    std::shared_ptr<const CDImage> disc;
    bool active = false, paused = false, ended = false;
    int lba = 0, endLBA = 0;
    std::array<uint8_t, CDImage::sectorBytes> buffer{};
    int bufferLBA = -1;
    double phase = 0;
    std::function<void()> onEnd;
};

}  // namespace vantile::amiga
