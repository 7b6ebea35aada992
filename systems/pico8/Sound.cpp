// The four-channel synthesiser at 22,050 samples a second and the music player.
#include "systems/pico8/Pico8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantile::p8 {

// Fills a buffer with mixed 16-bit samples at 22,050 Hz. For each sample, vm::get_audio advances
// the music clock on channel 0, starts queued music effects, lets update_sfx_state turn each
// channel's effect into a note, and has get_synth_sample and synth::waveform sound it before
// crossfade, echo, filters and clipping. api_sfx and api_music just change the channel and music
// state in st, which the loop picks up on its next sample. In that state, -1 stands for no effect,
// nothing queued or no pattern.
filter::filter(int type, float frequency, float slope_or_q, float gain_db) {
    double w = 2 * M_PI * frequency / 22050.0;
    double A = std::pow(10.0, gain_db / 40.0);
    double sn = std::sin(w), cs = std::cos(w);
    double B0, B1, B2, A0, A1, A2;
    if (type == low_pass || type == high_pass) {
        double alpha = sn / (2 * slope_or_q);
        if (type == low_pass) { B0 = (1 - cs) / 2; B1 = 1 - cs; B2 = (1 - cs) / 2; }
        else { B0 = (1 + cs) / 2; B1 = -(1 + cs); B2 = (1 + cs) / 2; }
        A0 = 1 + alpha; A1 = -2 * cs; A2 = 1 - alpha;
    } else {
        // For the shelves, slope_or_q is a slope and A the gain; the pass types above read it as a
        // Q and ignore the gain.
        double alpha = sn / 2 * std::sqrt((A + 1 / A) * (1 / slope_or_q - 1) + 2);
        double sq = 2 * std::sqrt(A) * alpha;
        if (type == low_shelf) {
            B0 = A * ((A + 1) - (A - 1) * cs + sq);
            B1 = 2 * A * ((A - 1) - (A + 1) * cs);
            B2 = A * ((A + 1) - (A - 1) * cs - sq);
            A0 = (A + 1) + (A - 1) * cs + sq;
            A1 = -2 * ((A - 1) + (A + 1) * cs);
            A2 = (A + 1) + (A - 1) * cs - sq;
        } else {
            B0 = A * ((A + 1) + (A - 1) * cs + sq);
            B1 = -2 * A * ((A - 1) + (A + 1) * cs);
            B2 = A * ((A + 1) + (A - 1) * cs - sq);
            A0 = (A + 1) - (A - 1) * cs + sq;
            A1 = 2 * ((A - 1) - (A + 1) * cs);
            A2 = (A + 1) - (A - 1) * cs - sq;
        }
    }
    b0 = float(B0 / A0); b1 = float(B1 / A0); b2 = float(B2 / A0); a1 = float(A1 / A0); a2 = float(A2 / A0);
}

namespace synth {
namespace {
float frac(float v) { return v - std::trunc(v); }
}
// Makes one sample, with phase counted in cycles. n is not const because noise rewrites its seed,
// value and phase. Whole cycles in the phase matter, since some shapes repeat over more than one:
// buzz on waveform 2 alternates over two.
float waveform(pico8::state::synth_param& n) {
    float p = n.phase, t = p - std::trunc(p);
    bool buzz = n.flags & 4;
    switch (n.waveform & 7) {
    case 0: {
        float a = 1 - std::fabs(4 * t - 2);
        if (buzz) {
            float e = t < 0.875f ? 2 * t / 0.875f : 16 * (1 - t);
            a = 0.75f * a + 0.25f * (e - 1);
        }
        return 0.5f * a;
    }
    case 1: {
        float c = buzz ? 0.975f : 0.875f;
        float a = t < c ? 2 * t / c : 2 * (1 - t) / (1 - c);
        return 0.5f * (a - 1);
    }
    case 2: {
        float a = t < 0.5f ? t : t - 1;
        if (buzz) a = 0.83f * a + (std::fabs(p - 2 * std::trunc(p / 2) - 1) < 0.5f ? -0.085f : 0.0f);
        return 0.653f * a;
    }
    case 3: return t < (buzz ? 0.4f : 0.5f) ? 0.25f : -0.25f;
    case 4: return t < (buzz ? 0.255f : 0.316f) ? 0.25f : -0.25f;
    case 5: {
        float x = t < 0.5f ? 24 * t - 6 : 16 * t - 12;
        float a = (t < 0.5f ? 3.0f : 1.0f) - std::fabs(x);
        if (buzz) {
            float w = t < 0.5f ? 2 * a + 3 : a;
            a = (t < 0.5f && w > -1.875f) ? 0.2f * w - 1 : w + 0.5f;
        }
        return a / 9;
    }
    case 6: {
        // k grows with the phase covered since the last sample, so high notes let more of the new
        // random value through and low notes smooth it. The xorshift seed must not be 0, or it
        // would stay 0.
        float k = (p - n.noise_phase) * 8.858923f;
        uint32_t x = n.noise_seed;
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        n.noise_seed = x;
        float w = float(x >> 8) * 1.1920929e-7f - 1;
        float y = (n.noise_value + k * w) / (k + 1);
        float q = 1 - n.pitch / 63.0f;
        float a = (1 + q * q) * 1.5f * y;
        if (n.flags & 2) a = 2 * (t < 0.5f ? t : t - 1) * a;
        n.noise_phase = p;
        n.noise_value = y;
        return a;
    }
    default: {
        // The second triangle runs at 109/110 of the pitch, so the two drift apart and meet again
        // after 110 cycles.
        float a = (2 - std::fabs(8 * t - 4)) + (1 - std::fabs(4 * frac(109 * p / 110) - 2));
        if (buzz) a += (0.125f - std::fabs(0.5f * frac(4 * p) - 0.25f)) + (0.25f - std::fabs(frac(2 * p + 0.5f) - 0.5f));
        return a / 6;
    }
    }
}
}  // namespace synth

namespace pico8 {

namespace {
float note_freq(int pitch) { return 440.0f * std::pow(2.0f, (pitch - 33) / 12.0f); }
uint16_t note_at(const memory& ram, int sfx, int k) {
    int a = 0x3200 + 68 * sfx + 2 * k;
    return uint16_t(ram[a] | ram[a + 1] << 8);
}
// Leaves current and the crossfade alone, so get_audio can blend from the old sound to the new.
// 255 matches no real waveform or pitch, so the first note counts as changed.
void start_channel(state::channel& ch, int n, bool music, double offset) {
    ch.main.sfx = int16_t(n);
    ch.main.offset = offset;
    ch.main.time = 0;
    ch.length = 0;
    ch.can_loop = 1;
    ch.is_music = music ? 1 : 0;
    ch.last_waveform = ch.last_pitch = 255;
    ch.main.prev_pitch = 24;
    ch.main.prev_volume = 0;
}
}  // namespace

// n from 0 to 63 plays, -1 stops, and -2 lets a looping effect run on past its loop; both leave
// music channels alone. A negative offset or length becomes 0, and length 0 means no limit.
void vm::api_sfx(int n, int channel, int offset, int length) {
    if (offset > 31 || n < -2 || n > 63 || channel < -1 || channel > 3) return;
    auto& chs = st.channels;
    if (n < 0) {
        for (int c = 0; c < 4; ++c) {
            if (channel != -1 && c != channel) continue;
            if (chs[c].is_music) continue;
            if (n == -2) chs[c].can_loop = 0;
            else chs[c].main.sfx = -1;
        }
        return;
    }
    int chosen = channel;
    if (chosen == -1) {
        // The automatic choice skips channels reserved by the music mask; a named channel does
        // not. It prefers one that is idle or already plays n, then one playing music, then the
        // lowest speed value, with ties going to the later channel.
        auto free_for = [&](int c) { return !((st.music.mask >> c) & 1); };
        for (int c = 0; c < 4 && chosen < 0; ++c)
            if (free_for(c) && (chs[c].main.sfx == -1 || chs[c].main.sfx == n)) chosen = c;
        for (int c = 0; c < 4 && chosen < 0; ++c)
            if (free_for(c) && chs[c].is_music) chosen = c;
        if (chosen < 0) {
            int best_speed = 1 << 30;
            for (int c = 0; c < 4; ++c) {
                if (!free_for(c)) continue;
                int sp = ram[0x3200 + 68 * std::clamp<int>(chs[c].main.sfx, 0, 63) + 65];
                if (sp <= best_speed) { best_speed = sp; chosen = c; }
            }
        }
        if (chosen < 0) return;
    }
    // An effect plays on one channel at a time. This runs before the queueing below, so a music
    // effect that is n itself is not queued to play again.
    for (auto& ch : chs)
        if (ch.main.sfx == n) ch.main.sfx = -1;
    auto& ch = chs[chosen];
    // The displaced music effect waits here; get_audio resumes it once the channel falls idle.
    if (ch.is_music && ch.main.sfx >= 0) ch.queued = ch.main.sfx;
    start_channel(ch, n, false, std::max(offset, 0));
    ch.length = float(std::max(length, 0));
}

void vm::stop_music() {
    for (auto& ch : st.channels)
        if (ch.is_music) { ch.main.sfx = -1; ch.queued = -1; }
    st.music.count = st.music.pattern = -1;
    st.music.offset = -1.0;
    st.music.mask = 0;
    st.music.length = 0;
}

// fade is in milliseconds, fade_step in volume per second. Stopping goes through the fade: from
// volume 0.5, a fade of 500 gives -1 and reaches 0 in half a second. Without a fade, the huge step
// gets there at once and get_audio then calls stop_music.
void vm::api_music(int n, int fade, int mask) {
    if (n < -1 || n > 63) return;
    if (n == -1) {
        st.music.fade_step = fade >= 1 ? -1000.0f / fade * st.music.fade_volume : -std::numeric_limits<float>::max();
        return;
    }
    st.music.count = 0;
    st.music.mask = uint8_t(mask & 15);
    st.music.fade_volume = 1;
    st.music.fade_step = 0;
    if (fade >= 1) {
        st.music.fade_volume = 0;
        st.music.fade_step = 1000.0f / fade;
    }
    set_music_pattern(n);
}

// Starts pattern p after ending the old one's music effects. A p outside 0-63, or a pattern with
// no length, stops the music.
void vm::set_music_pattern(int p) {
    for (auto& ch : st.channels)
        if (ch.is_music) { ch.main.sfx = -1; ch.queued = -1; }
    auto stop = [&] {
        st.music.count = st.music.pattern = -1;
        st.music.offset = -1.0;
        st.music.mask = 0;
        st.music.length = 0;
    };
    if (p < 0 || p > 63) { stop(); return; }
    const uint8_t* pat = &ram[0x3100 + 4 * p];
    int L = -1, M = -1;
    bool ended = false;
    // The first effect that does not loop sets the length; if there is none, the longest looping
    // one does. Length is speed times notes: speed 16 gives 512, or 128 when a = 8 and b = 0.
    for (int c = 0; c < 4 && !ended; ++c) {
        int n = pat[c] & 0x7f;
        if (n >= 64) continue;
        const uint8_t* rec = &ram[0x3200 + 68 * n];
        int speed = rec[65], a = rec[66], b = rec[67];
        if (a < b) { M = std::max(M, speed * 32); continue; }
        if (b == 0) L = speed * (a >= 1 && a <= 31 ? a : 32);
        else L = speed * 32;
        ended = true;
    }
    if (!ended || L == 0) L = M;
    if (L <= 0) { stop(); return; }
    st.music.pattern = int16_t(p);
    st.music.offset = 0;
    st.music.length = float(L);
    for (int c = 0; c < 4; ++c) {
        int n = pat[c] & 0x7f;
        if (n >= 64) continue;
        auto& ch = st.channels[c];
        if (ch.main.sfx == -1) start_channel(ch, n, true, 0);
        else ch.queued = int16_t(n);
    }
}

// Advances s by one sample and writes its current note into N. It serves both a channel's effect
// and the custom instrument under it; m scales the frequency, and len, if above 0, limits the time
// in notes. A finished effect gets sfx -1.
void vm::update_sfx_state(state::channel&, state::sfx_state& s, state::synth_param& N, float m, float len,
                          bool is_music, bool can_loop, bool half, float dt) {
    if (s.sfx < 0 || s.sfx > 63) { s.sfx = -1; return; }
    const uint8_t* R = &ram[0x3200 + 68 * s.sfx];
    int v = std::max<int>(R[65], 1), a = R[66], b = R[67];
    float q = 22050.0f / (v * 183);
    double o = s.offset;
    double o2 = o + dt * q;
    // With a = 4 and b = 8, position 8.25 goes back to 4.25.
    if (b - a > 0 && can_loop && o2 >= b) o2 = a + std::fmod(o2 - a, double(b - a));
    float E = len > 0 ? len : 32;
    bool ending;
    if (!is_music) {
        if (b == 0 && a != 0 && E > a) E = float(a);
        ending = (b - a < 1) || (b == 0 && a != 0) || len > 0;
        // Outside music, trailing silent notes of an effect without a loop are cut, which frees
        // the channel early; an entirely silent one ends on its first sample.
        if (b - a < 1) {
            int j = -1;
            for (int k = 0; k < 32; ++k)
                if ((note_at(ram, s.sfx, k) >> 9) & 7) j = k;
            E = std::min(E, float(j + 1));
        }
    } else {
        ending = len > 0 || b - a < 1;
    }
    // time keeps growing when offset loops, so a length limit also ends a looping effect.
    s.time += dt * q;
    if (o >= 0 && o < 32) {
        int k = int(std::floor(o));
        uint16_t note = note_at(ram, s.sfx, k);
        int P = note & 63, W = (note >> 6) & 7, V = (note >> 9) & 7, X = (note >> 12) & 7, I = note >> 15;
        float f = m * note_freq(P), u = V / 7.0f;
        float x = float(o - std::trunc(o));
        if (u > 0) {
            switch (X) {
            case 1: {
                float g = note_freq(s.prev_pitch);
                f = g + x * (f - g);
                if (s.prev_volume > 0) u = s.prev_volume + x * (u - s.prev_volume);
                break;
            }
            case 2: {
                // o / q is in seconds, so the pitch swings 7.5 times a second, a quarter of a
                // semitone each way.
                float y = float(o * 7.5 / q);
                f = f + (f * 1.0594631f - f) * (std::fabs(y - std::trunc(y) - 0.5f) - 0.25f);
                break;
            }
            case 3: f = (1 - x) * f; break;
            case 4: u = x * u; break;
            case 5: u = (1 - x) * u; break;
            case 6:
            case 7: {
                // Arpeggio over the four-note group that holds k. At speed 16, effect 6 changes
                // note 30 times a second and effect 7 15 times; speeds below 9 double that.
                int c = (v < 9 ? 32 : 16) >> (X == 6 ? 2 : 3);
                int h = int(std::trunc(o * c * 7.5 / q));
                int kk = (k & ~3) | (h & 3);
                f = note_freq(note_at(ram, s.sfx, kk) & 63);
                break;
            }
            default: break;
            }
            N.pitch = uint8_t(P);
            N.frequency = half ? f / 2 : f;
            N.waveform = uint8_t(W);
            N.custom = uint8_t(I);
            N.flags = R[64];
            N.is_music = is_music;
            N.volume = u;
            N.phase += N.frequency * dt;
        }
        if (std::floor(o2) != double(k)) {
            s.prev_pitch = uint8_t(P);
            s.prev_volume = V / 7.0f;
        }
    }
    s.offset = o2;
    if (ending && s.time >= E) s.sfx = -1;
}

// The note's noise generator advances in `n` itself (it becomes the channel's current
// or previous note); only the detuned copy's noise changes are dropped.
float vm::get_synth_sample(state::synth_param& n) {
    const state::synth_param n0 = n;
    float S = synth::waveform(n);
    // A base-3 digit of the flags: 0 is off, 1 and 2 pick a column of ratio for a second voice at
    // half strength. Flags 16 give 2, and 24 give 0 again.
    int t = (n.flags / 8) % 3;
    if (t != 0 && n.waveform != 6) {
        static const float ratio[8][2] = {{0.75f, 1.5f},           {1.0050251f, 2.0100503f}, {1.0050251f, 2.0100503f},
                                          {1.0050251f, 2.0100503f}, {1.0050251f, 2.0100503f}, {1.0050251f, 4.0201006f},
                                          {1, 1},                   {0.98f, 2.0100503f}};
        state::synth_param c = n0;
        c.phase = ratio[n.waveform & 7][t - 1] * n0.phase;
        if (n.waveform == 5 && t == 2) c.waveform = 0;
        S += 0.5f * synth::waveform(c);
    }
    float G = n.is_music ? st.music.fade_volume * st.music.music_volume : st.music.sfx_volume;
    return std::clamp(S * n.volume * G, -1.0f, 1.0f);
}

void vm::get_audio(int16_t* out, int count) {
    // In 0x5f2f, 1 mutes, 2 keeps sound on during a pause, and other values follow paused. Muting
    // freezes the music clock and the effects.
    bool muted = ram[0x5f2f] == 1 || (ram[0x5f2f] != 2 && paused);
    for (int i = 0; i < count; ++i) {
        float sum = 0;
        for (int c = 0; c < 4; ++c) {
            auto& ch = st.channels[c];
            // The half step plays the channel at half speed and an octave down; on channel 0 it
            // slows the music clock too.
            float dt = (ram[0x5f40] >> c) & 1 ? 1.0f / 44100 : 1.0f / 22050;
            if (c == 0 && st.music.pattern != -1 && !muted) {
                st.music.offset += dt * 120.49180327868852;
                st.music.fade_volume = std::clamp(st.music.fade_volume + dt * st.music.fade_step, 0.0f, 1.0f);
                if (st.music.fade_step < 0 && st.music.fade_volume <= 0) {
                    stop_music();
                } else if (st.music.offset >= st.music.length) {
                    const uint8_t* pat = &ram[0x3100 + 4 * st.music.pattern];
                    // The top bits of the pattern's bytes are flags. Byte 2 stops the music here;
                    // byte 1 goes back to the nearest pattern, this one included, whose byte 0 is
                    // marked, or else to 0. Running past 63 stops the music in set_music_pattern.
                    uint32_t F = pat[0] | pat[1] << 8 | pat[2] << 16 | uint32_t(pat[3]) << 24;
                    int next;
                    if (F & (1u << 23)) {
                        next = -1;
                        st.music.count = -1;
                    } else {
                        ++st.music.count;
                        if (F & (1u << 15)) {
                            next = 0;
                            for (int q = st.music.pattern; q >= 1; --q)
                                if (ram[0x3100 + 4 * q] & 0x80) { next = q; break; }
                        } else {
                            next = st.music.pattern + 1;
                        }
                    }
                    set_music_pattern(next);
                }
            }
            if (ch.main.sfx == -1 && ch.queued != -1 && !muted) {
                int qn = std::clamp<int>(ch.queued, 0, 63);
                const uint8_t* R = &ram[0x3200 + 68 * qn];
                int s = std::max<int>(R[65], 1), a = R[66], b = R[67];
                // The music clock ran on meanwhile, so the effect joins where it would have been:
                // with a = 4, b = 8 and t = 21, it starts at 5. One that does not loop is dropped
                // past note 32.
                double t = st.music.offset / s;
                bool start = true;
                if (b - a < 1 || !ch.can_loop) start = t <= 32;
                else if (t > a) t = a + std::fmod(t - a, double(b - a));
                if (start) start_channel(ch, qn, true, double(float(std::max(t, 0.0))));
                ch.queued = -1;
            }
            state::synth_param N;
            N.waveform = N.custom = N.flags = N.pitch = 0;
            // Phase and noise carry over from the last sample, so a held note continues without a
            // jump.
            N.phase = ch.current.phase;
            N.noise_phase = ch.current.noise_phase;
            N.noise_value = ch.current.noise_value;
            N.noise_seed = ch.current.noise_seed;
            float S = 0;
            if (!muted) {
                double o = ch.main.offset;
                bool half = (ram[0x5f40] >> (4 + c)) & 1;
                update_sfx_state(ch, ch.main, N, 1.0f, ch.length, ch.is_music, ch.can_loop, half, dt);
                bool changed = N.waveform != ch.last_waveform || N.pitch != ch.last_pitch;
                ch.last_waveform = N.waveform;
                ch.last_pitch = N.pitch;
                if (N.volume > 0) {
                    if (N.custom) {
                        // Repeating the same pitch and waveform keeps a running instrument going;
                        // a change or a loop back restarts it. One that has ended restarts at each
                        // new note.
                        bool retrigger = ch.main.offset < o || changed;
                        bool restart = ch.instrument.sfx == -1 ? (std::floor(o) != std::floor(ch.main.offset) || retrigger)
                                                              : retrigger;
                        if (restart) {
                            ch.instrument.sfx = N.waveform;
                            ch.instrument.offset = 0;
                            ch.instrument.time = 0;
                        }
                        // The first pass advanced the phase at the note's own frequency; taking
                        // that back lets the instrument pass advance it instead. 261.62555 Hz is
                        // pitch 24, at which an instrument sounds as written.
                        N.phase = ch.current.phase;
                        float v = N.volume;
                        update_sfx_state(ch, ch.instrument, N, N.frequency / 261.62555f, 0, false, true, half, dt);
                        N.volume = v * N.volume;
                    }
                    S = get_synth_sample(N);
                }
            }
            // Jumps of more than 0.1 in volume or 1% in frequency, or a new waveform, would click,
            // so the old note fades out over 1/130 second, about 170 samples. A change during a
            // fade restarts it but keeps the same outgoing note.
            bool fresh = std::fabs(N.volume - ch.current.volume) > 0.1f ||
                         std::min(N.frequency, ch.current.frequency) * 0.01f < std::fabs(N.frequency - ch.current.frequency) ||
                         N.waveform != ch.current.waveform;
            if (fresh) {
                if (ch.crossfade <= 0) ch.previous = ch.current;
                ch.crossfade = 1;
                N.phase = N.phase - std::trunc(N.phase);
            }
            bool fading = fresh || ch.crossfade > 0;
            ch.current = N;
            auto weights = [](int f, float w[4]) {
                // Base-3 digits of the flags: 48 gives r = 2, the long echo, and 72 gives d = 1,
                // the first filter.
                int r = (f / 24) % 3, d = (f / 72) % 3;
                w[0] = r == 1; w[1] = r == 2; w[2] = d == 1; w[3] = d == 2;
            };
            float w[4], wp[4];
            weights(ch.current.flags, w);
            if (fading) {
                ch.previous.phase += dt * ch.previous.frequency;
                float P = get_synth_sample(ch.previous);
                // The previous note's noise keeps its own generator running.
                float k = ch.crossfade;
                S = S + k * (P - S);
                weights(ch.previous.flags, wp);
                for (int j = 0; j < 4; ++j) w[j] = w[j] + k * (wp[j] - w[j]);
                ch.crossfade -= 130 * dt;
            }
            if ((ram[0x5f41] >> (4 + c)) & 1) w[0] = 1;
            if ((ram[0x5f41] >> c) & 1) w[1] = 1;
            if ((ram[0x5f43] >> (4 + c)) & 1) w[2] = 1;
            if ((ram[0x5f43] >> c) & 1) w[3] = 1;
            // 732 is twice 366, so one index serves both echo lines. Each slot is read before S
            // overwrites it, and S already contains the echo, so repeats fade by half each time.
            int di = ch.delay_index;
            if (w[0] > 0) S += w[0] * ch.short_delay[di % 366] * 0.5f;
            if (w[1] > 0) S += w[1] * ch.long_delay[di % 732] * 0.5f;
            ch.short_delay[di % 366] = S;
            ch.long_delay[di % 732] = S;
            ch.delay_index = (di + 1) % 732;
            // Both filters run on each sample, even at weight 0, so their state is current when a
            // note turns them on.
            float A = ch.damp1.run(S);
            if (w[2] > 0) S = S + w[2] * (A - S);
            float B = ch.damp2.run(S);
            if (w[3] > 0) S = S + w[3] * (B - S);
            float v = S < -0.99f ? -32440.31f : std::min(S, 0.99f) * 32767.99f;
            if (!(v == v)) v = 0;  // a non-number never reaches the integer conversion
            int iv = int(v);
            // Cuts the sample to steps of 4096 and spreads them back over the range: 10000 gives
            // 2, then 9362.
            if (((ram[0x5f42] >> c) & 1) || ((ram[0x5f42] >> (4 + c)) & 1)) iv = (iv / 4096) * 4681;
            sum += float(iv);
        }
        // Four channels can add up to about 129,760, far beyond 16 bits.
        sum = std::clamp(sum, -32767.9f, 32767.9f);
        out[i] = int16_t(sum);
    }
}

}  // namespace pico8
}  // namespace vantile::p8
