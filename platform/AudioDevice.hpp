#pragma once
// The platform audio engine: one SDL output device pulling float stereo frames from a
// render callback on SDL's audio thread. Runs headless with SDL's dummy driver.

#include <functional>
#include <string>
#include <vector>

namespace vantile::platform {

class AudioDevice {
public:
    // Fills `frames` frames of each channel. Runs on the audio thread: no allocation,
    // no long locks.
    using Render = std::function<void(float* left, float* right, int frames)>;

    AudioDevice() = default;
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Opens the default output at `sampleRate` with about 5 ms buffers and starts it.
    // Returns false and sets `lastError()` when no device can be opened.
    bool start(int sampleRate, Render render);
    void stop();
    bool isRunning() const;
    // After the output device went away or changed (SDL reports it as a device
    // event), reopens the default device with the same rate and callback.
    bool restart();

    const std::string& lastError() const { return error_; }
    int deviceRate() const { return obtainedRate_; }

private:
    static void callback(void* self, unsigned char* stream, int length);

    unsigned device_ = 0;
    int sampleRate_ = 0;
    int obtainedRate_ = 0;
    Render render_;
    std::vector<float> left_, right_;
    std::string error_;
};

}  // namespace vantile::platform
