#pragma once
// The Game & Watch core: a package of Lua scripts, pictures and sounds run by its own
// host, one tick per frame; the LCD picture copied from the host's RGB565 view, the
// sound resampled from 44,100 to 48,000 Hz, touches turned into device buttons through
// the touch zones, and the registry of kept values as battery memory. No save states.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/PCMResampler.hpp"
#include "systems/gameandwatch/gwhost.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantile::gw {

struct ButtonZone {
    int64_t button, x0, y0, x1, y1, arrows;
};

class GameAndWatchZones {
public:
    virtual ~GameAndWatchZones() = default;
    virtual std::vector<ButtonZone> buttonZones() const = 0;
};

class GameAndWatchCore final : public PointerCore, public GameAndWatchZones {
public:
    // Throws EmulatorError::unsupportedROM with the host's sentence.
    GameAndWatchCore(const std::vector<uint8_t>& file, const std::string& name);
    ~GameAndWatchCore() override;

    BuiltInSystem system() const override { return BuiltInSystem::gameandwatch; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 60.0; }
    int videoWidth() const override { return width_; }
    int videoHeight() const override { return height_; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;

    // PointerCore
    void pointerEvent(double x, double y, bool isDown) override;
    bool isClickable(double x, double y) override;

    // GameAndWatchZones
    std::vector<ButtonZone> buttonZones() const override;

    bool isOwner() const;
    GameAndWatchHost& host() { return *host_; }

private:
    void copyPicture();
    static int64_t clock();

    std::string title_;
    std::unique_ptr<GameAndWatchHost> host_;
    int width_ = 480, height_ = 320;
    std::vector<uint32_t> output_;
    uint32_t pads_[2] = {0, 0};
    PCMResampler resampler_{44100.0, 48000.0, 1470};
    AudioAccumulator audio_{32768};
    bool firstFrameReady_ = false;
    uint64_t token_ = 0;
};

std::unique_ptr<EmulatorCore> makeGameAndWatchCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                   const CoreContext& context);

}  // namespace vantile::gw
