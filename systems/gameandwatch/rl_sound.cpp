/*
 * Converts big-endian 16-bit samples into sounds and mixes the playing ones into one stereo buffer
 * per tick. A voice is free exactly when its sound is null: playing takes the first free slot, and
 * both an explicit stop and the end of the samples go through the same stop routine, which clears
 * the slot and calls the callback. The returned buffer belongs to the layer and is overwritten by
 * the next mix.
 */
#include "systems/gameandwatch/rl.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::gw {

void rl_sound_init(rl_layer& rl) {
    for (auto& v : rl.voices) v = rl_voice{};
    rl.active = 1;
}

rl_sound* rl_sound_create(rl_layer& rl, const void* bytes, size_t size) {
    // An odd last byte is dropped, and an empty input gives a sound with no samples.
    const size_t count = size / 2;
    if (count > 0xFFFFFFFFu) return nullptr;
    auto* sound = static_cast<rl_sound*>(rl.alloc.gwhost_malloc(sizeof(rl_sound) + count * 2));
    if (!sound) return nullptr;
    sound->user = -1;
    sound->samples = static_cast<uint32_t>(count);
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) sound->pcm[i] = static_cast<int16_t>(p[2 * i] << 8 | p[2 * i + 1]);
    return sound;
}

void rl_sound_destroy(rl_layer& rl, rl_sound* sound) {
    if (!sound) return;
    // A voice must never play freed samples.
    for (int i = 0; i < RL_VOICES; ++i)
        if (rl.voices[i].sound == sound) rl_sound_stop(rl, i);
    rl.alloc.gwhost_free(sound);
}

int rl_sound_play(rl_layer& rl, rl_sound* sound, int repeat, rl_soundstop_t stop, void* context) {
    for (int i = 0; i < RL_VOICES; ++i) {
        rl_voice& v = rl.voices[i];
        if (!v.sound) {
            v = rl_voice{sound, stop, context, 0, repeat};
            return i;
        }
    }
    return -1;
}

void rl_sound_stop(rl_layer& rl, int voice) {
    if (voice < 0 || voice >= RL_VOICES) return;
    // The slot is cleared before the callback runs, so a callback that starts another sound can
    // reuse it and this voice is not reported twice.
    rl_voice v = rl.voices[voice];
    rl.voices[voice] = rl_voice{};
    if (v.stop && v.sound) v.stop(v.context, v.sound);
}

void rl_sound_stop_all(rl_layer& rl) {
    for (int i = 0; i < RL_VOICES; ++i) rl_sound_stop(rl, i);
}

// Pauses stop counting at zero, so one resume ends any number of them; a resume while active
// raises the count, and then it takes one more pause to silence the layer. Voices keep their
// positions meanwhile.
void rl_sound_pause(rl_layer& rl) {
    if (rl.active) --rl.active;
}

void rl_sound_resume(rl_layer& rl) { ++rl.active; }

int rl_sound_is_active(const rl_layer& rl) { return rl.active != 0; }

const int16_t* rl_sound_mix(rl_layer& rl) {
    if (!rl.active) {
        std::memset(rl.audio_buffer, 0, sizeof rl.audio_buffer);
        return rl.audio_buffer;
    }
    int32_t mix[RL_FRAMES_PER_TICK] = {};  // mono: every sample goes to both sides
    for (int i = 0; i < RL_VOICES; ++i) {
        rl_voice& v = rl.voices[i];
        if (!v.sound) continue;
        uint32_t frames = RL_FRAMES_PER_TICK, at = 0;
        for (;;) {
            const uint32_t n = v.sound->samples;
            // With 1000 samples and position 700, 300 frames are mixed; a repeating voice then
            // restarts at 0 for the other 435. A voice that ends exactly with the tick is stopped
            // on the next mix, when nothing remains.
            const uint32_t remaining = n > v.position ? n - v.position : 0;
            if (remaining >= frames) {
                for (uint32_t k = 0; k < frames; ++k) mix[at + k] += v.sound->pcm[v.position + k];
                v.position += frames;
                break;
            }
            for (uint32_t k = 0; k < remaining; ++k) mix[at + k] += v.sound->pcm[v.position + k];
            at += remaining;
            frames -= remaining;
            // A repeating sound without samples would never fill the tick: it ends.
            if (v.repeat && n > 0) {
                v.position = 0;
                continue;
            }
            rl_sound_stop(rl, i);
            break;
        }
    }
    for (int k = 0; k < RL_FRAMES_PER_TICK; ++k) {
        // Eight full-scale voices sum to at most 262144 in size, so only this step needs to limit
        // the range.
        const auto s = static_cast<int16_t>(std::clamp(mix[k], -32768, 32767));
        rl.audio_buffer[2 * k] = s;
        rl.audio_buffer[2 * k + 1] = s;
    }
    return rl.audio_buffer;
}

}  // namespace vantile::gw
