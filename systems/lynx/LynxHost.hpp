#pragma once
// The flat interface between LynxCore and its machine: each core holds one LynxHost
// handle, which owns the machine, the two pictures it draws into and the frame's list of
// sound changes. The machine calls back here for its boot ROM stream, its pictures and
// its sound changes.

#include <cstdint>
#include <memory>
#include <vector>

namespace vantile {
class StateWriter;
class StateReader;
}  // namespace vantile

namespace vantile::lynx {

class LynxSystem;

struct SoundChange {
    uint32_t time;  // sound clocks (four machine clocks) since the frame began
    int32_t delta;
    uint8_t side;   // 0 left, 1 right
};

struct LynxFile {
    const uint8_t* data;
    int64_t size;
    int64_t position;
};

struct LynxHost {
    static constexpr size_t maxSoundChanges = 65536;
    static constexpr size_t pictureWords = 25600;

    LynxHost();
    ~LynxHost();

    std::unique_ptr<LynxSystem> lynx;
    std::vector<uint8_t> bootROM;
    std::vector<SoundChange> sound;
    uint32_t soundLength = 0;
    int32_t rotation = 0;
    std::vector<uint32_t> pictures[2];
    uint32_t drawing = 0, shown = 1;
};

// 0 when built, -1 when the boot ROM is refused (then no machine).
int32_t lynxhost_open(LynxHost* h, const uint8_t* game, uint32_t size, const uint8_t* boot, uint32_t bootSize,
                      int32_t rotation);
void lynxhost_close(LynxHost* h);
void lynxhost_reset(LynxHost* h);
void lynxhost_set_buttons(LynxHost* h, uint32_t buttons);
void lynxhost_run(LynxHost* h, uint32_t clocks);
const uint32_t* lynxhost_frame(LynxHost* h, int32_t* width, int32_t* height);
int32_t lynxhost_sound(LynxHost* h, uint32_t* times, int32_t* deltas, uint8_t* sides, int32_t capacity,
                       uint32_t* frameLength);
// The machine's record written at the writer's end, or read from the reader's position;
// false without a machine or when the record is refused (a refused one may be part read).
bool lynxhost_save_state(LynxHost* h, StateWriter& w);
bool lynxhost_load_state(LynxHost* h, StateReader& r);
// The cartridge EEPROM's battery image, empty without one; setting it takes the image's
// first bytes and leaves the rest of the storage as it was.
std::vector<uint8_t> lynxhost_eeprom(const LynxHost* h);
void lynxhost_set_eeprom(LynxHost* h, const uint8_t* bytes, uint32_t size);

// Services the machine calls.
void vtsound_change(LynxHost* h, uint64_t time, int32_t delta, int side);
void vtsound_end_frame(LynxHost* h, uint64_t length);
uint8_t* display_callback(void* host, uint32_t objref);
LynxFile* lynxfile_open(LynxHost* h, const char* path);
int lynxfile_seek(LynxFile* f, int64_t offset, int32_t origin);
int64_t lynxfile_tell(LynxFile* f);
int64_t lynxfile_read(LynxFile* f, void* buffer, int64_t count);
int lynxfile_close(LynxFile* f);

}  // namespace vantile::lynx
