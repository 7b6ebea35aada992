#pragma once
// The Digital Video Cartridge's MPEG audio chip. It takes the system stream a byte at a
// time, keeps the selected audio stream's payload in a 64 KiB buffer, starts playing
// when the stream's first presentation stamp comes due on its 45 kHz clock, decodes
// whole layer I and II frames ahead into two sample queues and hands out attenuated
// stereo frames at 44.1 kHz to the cartridge's sound path.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "systems/cdi/AttoTime.hpp"
#include "systems/cdi/CDiScheduler.hpp"
#include "systems/cdi/mpeg/MPEGDemux.hpp"
#include "systems/cdi/mpeg/mpeg_audio.hpp"

namespace vantile::cdi {

class GSC38GG307 {
public:
    static constexpr int esBytes = 65'536;
    static constexpr int aheadSamples = 11'025;  // a quarter second decoded ahead
    static constexpr size_t maxQueuedSamples = 65'536;

    std::function<void(bool)> interrupt = [](bool) {};
    std::function<void()> transferRequest = [] {};
    std::function<AttoTime()> now = [] { return AttoTime::zero(); };
    std::function<void(Timer, std::optional<AttoTime>, AttoTime)> schedule = [](Timer, std::optional<AttoTime>, AttoTime) {};
    std::function<void()> soundUpdate = [] {};

    GSC38GG307();
    ~GSC38GG307();
    GSC38GG307(const GSC38GG307&) = delete;
    GSC38GG307& operator=(const GSC38GG307&) = delete;

    void reset();
    uint16_t readRegister(int index);
    void writeRegister(int index, uint16_t value);
    void writeData(uint8_t value);
    void decodePending();
    void audioTick();
    // Appends 2 × frames floats, left then right.
    void render(int64_t frames, std::vector<float>& into);
    uint32_t dclk() const;
    // Sets interrupt status bits from outside (the cartridge passes the video chip's
    // timer tick on as 0x100) and updates the line.
    void raiseStatus(uint16_t bits);

    void save(StateWriter& w) const;
    // Refuses queues longer than 65,536 samples or of different lengths, more buffered
    // bytes than the buffer holds, a stream past 15 and a damaged decoder state; a
    // refused load leaves the chip as it was.
    bool load(StateReader& r);

    size_t queued() const { return samplesL.size() - head; }
    int buffered() const { return esTail - esHead; }

    uint16_t cmd = 0;
    uint8_t status = 0;
    uint16_t isr = 0, ier = 0, ivec = 0;
    uint8_t stream = 0, dspA = 0, dspCVR = 0, attenIndex = 4;
    std::array<uint8_t, 4> atten{0x00, 0x80, 0x80, 0x00};
    bool dspEnable = false;
    uint16_t dclkLowLatch = 0;
    uint32_t audioHeader = 0;
    bool pendingStreamChange = false;
    AttoTime dclkOrigin{};
    bool scrStartValid = false;
    int64_t scrStartTime = 0;
    MPEGDemux demux;
    uint32_t headerShift = 0;
    std::vector<int16_t> samplesL, samplesR;
    size_t head = 0;
    int sampleRate = 44'100;
    std::vector<uint8_t> es;
    int esHead = 0, esTail = 0;
    bool irqState = false;

private:
    void updateInterrupt();
    void esWrite(uint8_t b);
    void dspWrite(uint8_t b);
    void decoderReset();
    void clearSamples();

    cmpeg_audio_t* audio_ = nullptr;
    // A load's reads, kept from load to load: fresh ones would be new mappings on every
    // load under the sanitizers.
    std::vector<int16_t> loadLeft_, loadRight_;
    std::vector<uint8_t> loadBytes_, loadDecoder_;
};

}  // namespace vantile::cdi
