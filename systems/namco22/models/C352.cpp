// Namco C352 PCM voices.
#include "systems/namco22/models/C352.hpp"

#include <cstring>

namespace vantile::namco22 {

// Mixes 32 sample-playback voices into four-channel 16-bit sound. Register writes only store
// values; a full-width write to kKey runs key_pass, which starts or stops voices from their flag
// bits. For each output frame, sound_stream_update advances the busy voices, calls fetch_sample
// when a phase overflows, then scales and sums the results. The voices share one noise register,
// so the order in which they are processed affects their output. deviceStart must run before
// mu-law samples are played, since deviceReset leaves that table alone.
void C352::deviceStart() {
    int j = 0;
    for (int i = 0; i < 128; ++i) {
        mulaw[i] = static_cast<int16_t>(j * 32);
        if (i < 16)
            j += 1;
        else if (i < 24)
            j += 2;
        else if (i < 48)
            j += 4;
        else if (i < 100)
            j += 8;
        else
            j += 16;
    }
    // The upper half maps x to -x - 32: entry 128 is -32, and entry 255 is -31264 against 31232 at
    // entry 127.
    for (int i = 0; i < 128; ++i) mulaw[i + 128] = static_cast<int16_t>(~static_cast<uint16_t>(mulaw[i]) & 0xFFE0);
}

void C352::deviceReset() {
    std::memset(voices.data(), 0, sizeof(c352_voice_t) * voices.size());
    noise = 0x1234;
    control = 0;
}

uint16_t C352::read(unsigned offset) {
    // Rendering changes flags such as kBusy and kLooped, so the callback runs before a register is
    // sampled.
    if (catch_up) catch_up();
    if (offset < 0x100) {
        const c352_voice_t& v = voices[offset / 8];
        switch (offset % 8) {
            case 0: return v.volume_front;
            case 1: return v.volume_rear;
            case 2: return v.pitch;
            case 3: return v.flags;
            case 4: return v.bank;
            case 5: return v.start;
            case 6: return v.end;
            default: return v.loop;
        }
    }
    return offset == kControl ? control : 0;
}

void C352::write(unsigned offset, uint16_t data, uint16_t mask) {
    if (catch_up) catch_up();
    // Only bits set in mask change: 0x1234 written with 0xABCD under mask 0xFF00 becomes 0xAB34.
    auto merge = [&](uint16_t& reg) { reg = static_cast<uint16_t>((reg & ~mask) | (data & mask)); };
    if (offset < 0x100) {
        c352_voice_t& v = voices[offset / 8];
        // This order must match the switch in read.
        uint16_t* regs[8] = {&v.volume_front, &v.volume_rear, &v.pitch, &v.flags,
                             &v.bank,         &v.start,       &v.end,   &v.loop};
        merge(*regs[offset % 8]);
    } else if (offset == kControl) {
        merge(control);
    } else if (offset == kKey && mask == 0xFFFF) {
        key_pass();
    }
}

void C352::key_pass() {
    for (auto& v : voices) {
        if (v.flags & kKeyOn) {
            v.position = (static_cast<uint32_t>(v.bank) << 16) | v.start;
            // With phase at its maximum, any nonzero pitch carries on the next frame and fetches
            // the first sample at once.
            v.phase = 0xFFFF;
            v.sample = v.previous_sample = 0;
            v.flags = static_cast<uint16_t>((v.flags | kBusy) & ~(kKeyOn | kLooped));
            std::memset(v.ramp, 0, sizeof v.ramp);
        }
        // Tested after key-on, so a voice with both bits set ends up stopped.
        if (v.flags & kKeyOff) {
            v.flags = static_cast<uint16_t>(v.flags & ~(kBusy | kKeyOff));
            v.phase = 0xFFFF;
        }
    }
}

void C352::set_sample(c352_voice_t& v, uint8_t byte) const {
    v.sample = (v.flags & kMulaw) ? mulaw[byte] : static_cast<int16_t>(static_cast<int8_t>(byte) * 256);
}

void C352::fetch_sample(c352_voice_t& v) {
    v.previous_sample = v.sample;
    // Noise returns before the position moves, so such a voice never reaches its end address here.
    if (v.flags & kNoise) {
        const bool bit = noise & 1;
        noise = static_cast<uint16_t>((noise >> 1) ^ (bit ? 0xFFF6 : 0));
        v.sample = static_cast<int16_t>(noise);
        return;
    }
    size_t a = v.position & 0xFFFFFF;
    if (a >= sample_size) a = sample_size ? a % sample_size : 0;
    set_sample(v, sample_size ? sample_memory[a] : 0);
    // End and loop are compared with the low 16 bits only; the bank bits play no part.
    const uint16_t p = static_cast<uint16_t>(v.position);

    // Loop plus reverse plays back and forth, with kDirection set while moving backwards. Adding
    // 0xFFFFFFFF steps back by one.
    if ((v.flags & (kLoop | kReverse)) == (kLoop | kReverse)) {
        if ((v.flags & kDirection) && p == v.loop)
            v.flags &= ~kDirection;
        else if (!(v.flags & kDirection) && p == v.end)
            v.flags |= kDirection;
        v.position += (v.flags & kDirection) ? 0xFFFFFFFFu : 1u;
    } else if (p == v.end) {
        if ((v.flags & kLoop) && (v.flags & kLink)) {
            // A linked loop takes its new bank from the start register.
            v.position = (static_cast<uint32_t>(v.start) << 16) | v.loop;
            v.flags |= kLooped;
        } else if (v.flags & kLoop) {
            // Keeps the bank from the position, not v.bank, so an earlier link persists: 0x021FFF
            // with loop 0x1000 goes to 0x021000.
            v.position = (v.position & 0xFF0000) | v.loop;
            v.flags |= kLooped;
        } else {
            v.flags = static_cast<uint16_t>((v.flags | kKeyOff) & ~kBusy);
            v.sample = 0;
        }
    } else {
        v.position += (v.flags & kReverse) ? 0xFFFFFFFFu : 1u;
    }
}

void C352::sound_stream_update(int frames, int16_t* out) {
    for (int f = 0; f < frames; ++f) {
        int32_t acc[4] = {0, 0, 0, 0};
        for (auto& v : voices) {
            if (!(v.flags & kBusy)) continue;
            const uint32_t next = v.phase + v.pitch;
            // Phase and pitch each fit 16 bits, so there is at most one carry, hence one fetch,
            // per frame.
            if (next & 0x10000) fetch_sample(v);
            // Ramps move one unit towards their target when bit 15 flips or the phase carries, so
            // volume changes are gradual and their speed follows pitch.
            if ((next ^ v.phase) & 0x18000) {
                const uint8_t target[4] = {static_cast<uint8_t>(v.volume_front >> 8),
                                           static_cast<uint8_t>(v.volume_front),
                                           static_cast<uint8_t>(v.volume_rear >> 8),
                                           static_cast<uint8_t>(v.volume_rear)};
                for (int k = 0; k < 4; ++k) {
                    if (v.ramp[k] < target[k])
                        ++v.ramp[k];
                    else if (v.ramp[k] > target[k])
                        --v.ramp[k];
                }
            }
            v.phase = next & 0xFFFF;
            int32_t s = v.sample;
            // Interpolates by phase / 65536: from 0 to 1000 at phase 0x8000 gives 500.
            if (!(v.flags & kNoInterpolation)) {
                // 64-bit product: a full-scale step times the phase does not fit 32 bits.
                const int64_t step = (static_cast<int64_t>(v.sample) - v.previous_sample) * v.phase;
                s = static_cast<int16_t>(v.previous_sample + static_cast<int32_t>(step >> 16));
            }
            // Same channel order as target; both right channels share one flag.
            static constexpr uint16_t kInvert[4] = {kInvertFrontLeft, kInvertRight, kInvertRearLeft, kInvertRight};
            for (int k = 0; k < 4; ++k) {
                const int32_t sv = (v.flags & kInvert[k]) ? -s : s;
                acc[k] += (sv * v.ramp[k]) >> 8;
            }
        }
        // Writes four interleaved values per frame, so out needs room for frames * 4.
        for (int k = 0; k < 4; ++k) *out++ = static_cast<int16_t>(static_cast<uint16_t>(acc[k] >> 3));
    }
}

void C352::state_data(std::vector<Namco22Processor::saved_item>& list) {
    // check_state relies on the voices coming first.
    list.push_back({voices.data(), sizeof(c352_voice_t) * voices.size()});
    list.push_back({&noise, sizeof noise});
    list.push_back({&control, sizeof control});
}

std::string C352::check_state(std::span<const uint8_t> bytes) {
    if (bytes.size() != kStateSize)
        return "C352 state is " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(kStateSize);
    for (unsigned i = 0; i < 32; ++i) {
        const uint8_t* p = bytes.data() + i * sizeof(c352_voice_t) + 4;  // phase
        const uint32_t phase = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        // A larger phase would already have bit 16 set, which the mixer reads as a carry.
        if (phase > 0xFFFF) return "C352 voice " + std::to_string(i) + " phase out of range";
    }
    return {};
}

}  // namespace vantile::namco22
