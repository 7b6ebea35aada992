#pragma once
// The picture, sprite and sound layer under a game's scripts: one RGB565 background,
// run-length pictures with four levels of opacity, a sorted sprite list drawn over the
// background (saving what each covers), eight sound voices mixed per tick, and the
// games' random number generator. All memory comes from the host's tracked allocator.

#include "systems/gameandwatch/tracked.hpp"

#include <cstddef>
#include <cstdint>

namespace vantile::gw {

// A picture in memory: checked and converted when made.
struct rl_image {
    uint32_t width;
    uint32_t height;
    uint32_t used;        // pixels drawn by runs of codes 1-4 (checked, not the file's word)
    const uint32_t* rows; // per row, the word index of its run count in `data`
    const uint16_t* data; // run data, native order
};

enum : uint16_t { RL_SPRITE_EMPTY = 1, RL_SPRITE_INVISIBLE = 2, RL_SPRITE_UNUSED = 4 };

struct rl_sprite {
    uint16_t layer;
    uint16_t flags;
    int32_t x, y;
    const rl_image* image;
};

struct rl_sound {
    int32_t user;  // the script channel it was last played on
    uint32_t samples;
    int16_t pcm[1];
};

using rl_soundstop_t = void (*)(void* context, rl_sound* sound);

struct rl_voice {
    rl_sound* sound;
    rl_soundstop_t stop;
    void* context;
    uint32_t position;
    int repeat;
};

inline constexpr int RL_MAX_SPRITES = 1024;
inline constexpr size_t RL_SAVED_PIXELS = 393216;
inline constexpr int RL_VOICES = 8;
inline constexpr int RL_FRAMES_PER_TICK = 735;

struct rl_layer {
    explicit rl_layer(TrackedAllocator& a) : alloc(a) {}
    TrackedAllocator& alloc;
    // background
    uint16_t* backgrnd = nullptr;
    int width = 0, height = 0;
    // sprites
    struct Item {
        rl_sprite* sprite;
        uint16_t* bg;
    };
    Item sprites[RL_MAX_SPRITES + 1]{};
    rl_sprite marker{0, RL_SPRITE_UNUSED, 0, 0, nullptr};
    int num_sprites = 0, num_visible = 0;
    int x0 = 0, y0 = 0;
    uint16_t saved_backgrnd[RL_SAVED_PIXELS]{};
    // sound
    rl_voice voices[RL_VOICES]{};
    uint32_t active = 1;
    int16_t audio_buffer[RL_FRAMES_PER_TICK * 2]{};
    // random numbers
    uint64_t seed = 0;
};

int rl_backgrnd_create(rl_layer& rl, int width, int height);
void rl_backgrnd_destroy(rl_layer& rl);
void rl_backgrnd_clear(rl_layer& rl, uint16_t colour);
uint16_t* rl_backgrnd_fb(rl_layer& rl, int* width, int* height);

// None for a picture that cannot be allocated or whose data does not hold together:
// row offsets, run counts and runs must stay inside it, runs may not exceed the width,
// and codes 5-7 (which restoring cannot undo) are refused.
rl_image* rl_image_create(rl_layer& rl, const void* bytes, size_t size);
// The same check without making a picture (for the tools and tests).
bool rl_image_valid(const void* bytes, size_t size);
void rl_image_blit_nobg(rl_layer& rl, const rl_image* image, int x, int y);
uint16_t* rl_image_blit(rl_layer& rl, const rl_image* image, int x, int y, uint16_t* save);
void rl_image_unblit(rl_layer& rl, const rl_image* image, int x, int y, const uint16_t* save);

void rl_sprite_init(rl_layer& rl);
rl_sprite* rl_sprite_create(rl_layer& rl);
void rl_sprites_translate(rl_layer& rl, int x0, int y0);
void rl_sprites_blit(rl_layer& rl);
void rl_sprites_unblit(rl_layer& rl);

void rl_sound_init(rl_layer& rl);
rl_sound* rl_sound_create(rl_layer& rl, const void* bytes, size_t size);
// Stops the voices that play the sound, then releases it.
void rl_sound_destroy(rl_layer& rl, rl_sound* sound);
int rl_sound_play(rl_layer& rl, rl_sound* sound, int repeat, rl_soundstop_t stop, void* context);
void rl_sound_stop(rl_layer& rl, int voice);
void rl_sound_stop_all(rl_layer& rl);
void rl_sound_pause(rl_layer& rl);
void rl_sound_resume(rl_layer& rl);
int rl_sound_is_active(const rl_layer& rl);
const int16_t* rl_sound_mix(rl_layer& rl);

void rl_srand(rl_layer& rl, uint64_t seed);
uint32_t rl_rand(rl_layer& rl);
int32_t rl_random(rl_layer& rl, int32_t min, int32_t max);

}  // namespace vantile::gw
