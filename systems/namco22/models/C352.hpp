#pragma once
// Namco C352: 32 PCM voices playing 8-bit linear or mu-law samples from a 24-bit byte
// space, with pitch, forward/reverse/ping-pong loops, noise, linear interpolation and
// four ramped output channels (front-left, front-right, rear-left, rear-right).

#include "systems/namco22/Namco22Device.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vantile::namco22 {

class C352 : public Namco22Device {
public:
    struct c352_voice_t {
        uint32_t position;
        uint32_t phase;
        int16_t sample;
        int16_t previous_sample;
        uint16_t volume_front;
        uint16_t volume_rear;
        uint8_t ramp[4];
        uint16_t pitch;
        uint16_t flags;
        uint16_t bank;
        uint16_t start;
        uint16_t end;
        uint16_t loop;
    };
    static_assert(sizeof(c352_voice_t) == 32);

    enum Flag : uint16_t {
        kBusy = 0x8000, kKeyOn = 0x4000, kKeyOff = 0x2000, kLooped = 0x0800, kInvertRearLeft = 0x0200,
        kInvertFrontLeft = 0x0100, kInvertRight = 0x0080, kDirection = 0x0040, kLink = 0x0020, kNoise = 0x0010,
        kMulaw = 0x0008, kNoInterpolation = 0x0004, kLoop = 0x0002, kReverse = 0x0001,
    };
    static constexpr unsigned kControl = 0x200, kKey = 0x202;
    static constexpr size_t kStateSize = 32 * sizeof(c352_voice_t) + 2 + 2;

    std::function<void()> catch_up;
    const uint8_t* sample_memory = nullptr;
    size_t sample_size = 0;

    std::array<c352_voice_t, 32> voices{};
    std::array<int16_t, 256> mulaw{};
    uint16_t noise = 0x1234;
    uint16_t control = 0;

    void deviceStart() override;
    void deviceReset() override;

    uint16_t read(unsigned offset);
    void write(unsigned offset, uint16_t data, uint16_t mask = 0xFFFF);
    // Four interleaved samples per frame: front-left, front-right, rear-left, rear-right.
    void sound_stream_update(int frames, int16_t* out);
    void fetch_sample(c352_voice_t& v);

    // The saved items: the voice records, noise, control.
    void state_data(std::vector<Namco22Processor::saved_item>& list);
    // Empty when saved bytes (the three items in order) may be restored, else why not.
    static std::string check_state(std::span<const uint8_t> bytes);

private:
    void key_pass();
    void set_sample(c352_voice_t& v, uint8_t byte) const;
};

}  // namespace vantile::namco22
