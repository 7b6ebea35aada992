#pragma once
// One disc segment's soundtrack, an Ogg Vorbis file. The core adds a run of frames per
// field from a position it works out from the disc frame; runs that follow on from the
// last one read straight through a 4,096-frame buffer, any other position seeks.

#include "systems/laserdisc/CVorbis.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vantile::laserdisc {

class LaserdiscAudio {
public:
    static constexpr int bufferFrames = 4096;

    // None when the file is not Ogg Vorbis, or has no rate or no known length.
    static std::unique_ptr<LaserdiscAudio> open(const std::string& oggPath);
    ~LaserdiscAudio();
    LaserdiscAudio(const LaserdiscAudio&) = delete;
    LaserdiscAudio& operator=(const LaserdiscAudio&) = delete;

    double sampleRate() const { return sampleRate_; }
    int64_t length() const { return length_; }
    // Adds `count` frames from `position` into left[0..count) and right[0..count), each
    // sample times its channel's gain; frames before 0 or past the end stay as they are.
    void mix(int64_t position, int count, float* left, float* right, float leftGain, float rightGain);
    int64_t seeks() const { return seeks_; }  // for tests

private:
    LaserdiscAudio() = default;
    double sampleRate_ = 0;
    CVorbisFile* file_ = nullptr;
    int64_t length_ = 0;
    std::array<int16_t, 2 * bufferFrames> buffer_{};
    int64_t bufferStart_ = 0;
    int bufferCount_ = 0;
    int bufferUsed_ = 0;
    int64_t nextPosition_ = -1;
    int64_t seeks_ = 0;
};

}  // namespace vantile::laserdisc
