#include "platform/AudioDevice.hpp"

#include <SDL2/SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vantile::platform {

namespace {
void ignoreALSA(const char*, int, const char*, int, const char*, ...) {}

// SDL tries ALSA when no sound server answers, and the ALSA library writes every step
// of a failed look for a sound card to the terminal (nine lines at each game start on a
// machine without one). Its messages go nowhere instead: whether there is sound is said
// in the window. The library is SDL's own copy (the loader shares it), kept loaded.
void quietenALSA() {
    static const bool done = [] {
        void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (!library) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(library, "snd_lib_error_set_handler"));
        if (setHandler) setHandler(&ignoreALSA);
        return true;
    }();
    (void)done;
}
}  // namespace

AudioDevice::~AudioDevice() { stop(); }

bool AudioDevice::start(int sampleRate, Render render) {
    if (device_ != 0) return true;
    // A user who asked for no sound gets none, in those words rather than SDL's.
    if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver && std::strcmp(driver, "none") == 0) {
        error_ = "sound is off (SDL_AUDIODRIVER=none)";
        return false;
    }
    quietenALSA();
    if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 256;  // about 5 ms at 48 kHz
    want.callback = &AudioDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The device resamples for us when the hardware runs at another rate.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id == 0) {
        error_ = SDL_GetError();
        return false;
    }
    sampleRate_ = sampleRate;
    obtainedRate_ = have.freq;
    render_ = std::move(render);
    size_t frames = std::max<size_t>(have.samples, 256) * 4;
    left_.assign(frames, 0.0f);
    right_.assign(frames, 0.0f);
    device_ = id;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void AudioDevice::stop() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a running callback to return
    device_ = 0;
}

bool AudioDevice::isRunning() const {
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

bool AudioDevice::restart() {
    if (sampleRate_ == 0 || !render_) return false;
    Render render = render_;
    stop();
    return start(sampleRate_, std::move(render));
}

void AudioDevice::callback(void* userdata, unsigned char* stream, int length) {
    auto* self = static_cast<AudioDevice*>(userdata);
    auto* out = reinterpret_cast<float*>(stream);
    int frames = length / static_cast<int>(2 * sizeof(float));
    int done = 0;
    while (done < frames) {
        int chunk = std::min<int>(frames - done, static_cast<int>(self->left_.size()));
        self->render_(self->left_.data(), self->right_.data(), chunk);
        for (int i = 0; i < chunk; ++i) {
            out[2 * (done + i)] = self->left_[i];
            out[2 * (done + i) + 1] = self->right_[i];
        }
        done += chunk;
    }
}

}  // namespace vantile::platform
