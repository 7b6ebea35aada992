#pragma once
// Texas Instruments SN76489 square-wave sound generator and its relatives: three tone
// channels and a noise channel, each behind a 4-bit attenuator. The host writes bytes
// with clock stamps counted from the start of its video frame, ends each frame at its
// length in clocks and then reads every finished sample (mono, or stereo for the Game
// Gear's panning byte). Level changes become steps of band-limited buffers.

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::chips {

class SN76489 {
public:
    // The three parts differ only in the noise shift register and their power-on values.
    enum class Variant : uint8_t { texasInstruments = 0, sega = 1, sn76489a = 2 };

    static constexpr bool isImplemented = true;

    struct Registers {
        std::array<int64_t, 3> periods;
        int64_t noise;
        std::array<int64_t, 4> volumes;
    };

    SN76489(Variant variant, double clockRate, int64_t clocksPerTick, bool stereo, int64_t maxFrameClocks,
            int64_t sampleRate);
    SN76489(const SN76489&) = delete;
    SN76489& operator=(const SN76489&) = delete;

    void reset();
    void write(uint8_t value, int64_t clock);
    // The Game Gear's stereo byte: bits 0-3 send channels 0-3 right, bits 4-7 left.
    void writeStereo(uint8_t value, int64_t clock);
    void run(int64_t to);
    void endFrame(int64_t clock);

    int64_t samplesAvailable() const { return left_.samplesAvailable(); }
    // Both sides; a mono chip gives the same samples on both.
    int64_t read(float* left, float* right, int64_t count);
    // One side; a stereo chip gives the average of its two sides.
    int64_t read(float* mono, int64_t count);

    void saveState(StateWriter& writer) const;
    // A state that does not fit leaves the chip reset and the reader failed.
    void loadState(StateReader& reader);

    float amplitude() const { return amplitude_; }
    void setAmplitude(float value);

    Variant variant() const { return variant_; }
    bool stereo() const { return stereo_; }
    double clockRate() const { return clockRate_; }
    int64_t clocksPerTick() const { return clocksPerTick_; }
    int64_t ultrasonicPeriod() const { return ultrasonicPeriod_; }
    Registers registers() const { return {tonePeriod_, noiseControl_, volume_}; }
    int64_t shiftRegister() const { return lfsr_; }
    uint8_t stereoMask() const { return stereoMask_; }
    float volumeLevel(int attenuation) const { return volumeTable_[attenuation & 15]; }

private:
    int64_t effectivePeriod(int64_t period) const {
        return period != 0 ? period : (variant_ == Variant::sega ? 1 : 1024);
    }
    int64_t noiseReload() const;
    void writeNoise(int64_t value);
    void buildVolumeTable();
    void computeChannelLevels();
    void refreshLevels(int64_t clock);

    Variant variant_;
    bool stereo_;
    int64_t clocksPerTick_;
    double clockRate_;
    int64_t maxFrameClocks_;
    float amplitude_ = 0.4f;
    BlipBuffer left_;
    std::unique_ptr<BlipBuffer> right_;

    std::array<int64_t, 3> tonePeriod_{};
    std::array<int64_t, 4> volume_{};
    int64_t noiseControl_ = 0;
    int64_t latchChannel_ = 0;
    bool latchVolume_ = false;
    uint8_t stereoMask_ = 0xFF;
    std::array<int64_t, 3> toneCounter_{};
    int64_t noiseCounter_ = 16;
    std::array<int64_t, 3> toneOutput_{};
    int64_t noiseFlip_ = 0;
    int64_t lfsr_ = 0;
    int64_t noiseOutput_ = 0;
    int64_t nextTick_ = 0;
    int64_t lastClock_ = 0;
    std::array<float, 4> channelLevel_{};
    float levelLeft_ = 0;
    float levelRight_ = 0;
    std::array<float, 16> volumeTable_{};
    int64_t ultrasonicPeriod_ = 0;
    int64_t lfsrReset_;
    int64_t lfsrTopShift_;
    int64_t whiteTaps_;
    int64_t periodicTapShift_;
    std::vector<float> scratch_;
};

}  // namespace vantile::chips
