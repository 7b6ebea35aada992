#pragma once
// The sound output of one play session: 16-bit stereo from the core is resampled by a
// variable playback ratio (windowed sinc) into a float ring that the audio device's
// render thread drains.

#include "platform/AudioDevice.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantile::session {

namespace Resampler {
constexpr int kPhases = 257;
constexpr int kTaps = 32;
// 257 phases x 32 taps, each phase normalised to a gain of 1; built once.
const float* table();
}  // namespace Resampler

class GameAudioOutput {
public:
    static constexpr int kCapacity = 32768;

    explicit GameAudioOutput(int sampleRate);
    ~GameAudioOutput();
    GameAudioOutput(const GameAudioOutput&) = delete;
    GameAudioOutput& operator=(const GameAudioOutput&) = delete;

    void start();
    void stop();
    bool started() const { return started_; }
    // Why the last start failed ("Couldn't start game audio: REASON"); empty after a
    // start that worked.
    std::string startProblem() const;

    // Emulation thread: appends interleaved stereo frames and resamples what it can.
    void push(const int16_t* samples, int frames);
    // Any thread: empties the ring; the next push restarts the resampler.
    void flush();

    // The render callback: fills both channels, silence where the ring runs dry.
    void render(float* left, float* right, int frames);

    // Frames waiting in the ring, and the same as seconds at the core's rate.
    int storedFrames() const;
    double queuedSeconds() const;
    int sampleRate() const { return sampleRate_; }

    // After an audio interruption ends or the output device changes: restart the
    // device if this output should be playing and it is not.
    void handleDeviceChange();

    // Written once before start (the system's output gain); read by the render thread.
    std::atomic<float> volume{1.0f};
    // Input frames consumed per output frame; written by the session's pacing on the
    // emulation thread, read by the next push.
    double playbackRatio = 1.0;

private:
    int sampleRate_;
    // start/stop run on the emulation thread, device changes arrive on the UI thread.
    mutable std::mutex deviceLock_;
    std::atomic<bool> started_{false};
    std::string startProblem_;  // under deviceLock_
    std::unique_ptr<platform::AudioDevice> device_;

    mutable std::mutex lock_;  // ring, counters and the flush flag
    std::vector<float> left_, right_;
    int readIndex_ = 0;
    int writeIndex_ = 0;
    int stored_ = 0;
    bool resamplerFlushed_ = false;

    // Resampler queue: emulation thread only.
    std::vector<float> inLeft_, inRight_;
    double inPosition_ = 15.0;
    std::vector<float> outLeft_, outRight_;  // produced outside the lock, copied under it
};

}  // namespace vantile::session
