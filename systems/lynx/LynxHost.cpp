#include "systems/lynx/LynxHost.hpp"

#include "systems/lynx/LynxSystem.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::lynx {

namespace {
constexpr const char* bootPath = "vantile:lynxboot.img";
}

LynxHost::LynxHost() {
    // Copies of a blank picture made once: a fill word by word is much of building a
    // machine under the sanitizers.
    static const std::vector<uint32_t> blank(pictureWords, 0);
    pictures[0] = blank;
    pictures[1] = blank;
    sound.reserve(4096);
}

LynxHost::~LynxHost() = default;

int32_t lynxhost_open(LynxHost* h, const uint8_t* game, uint32_t size, const uint8_t* boot, uint32_t bootSize,
                      int32_t rotation) {
    h->lynx.reset();
    h->bootROM.assign(boot, boot + bootSize);
    h->rotation = rotation;
    std::memset(h->pictures[0].data(), 0, h->pictures[0].size() * sizeof(uint32_t));
    std::memset(h->pictures[1].data(), 0, h->pictures[1].size() * sizeof(uint32_t));
    h->drawing = 0;
    h->shown = 1;
    h->sound.clear();
    h->lynx = std::make_unique<LynxSystem>(h, game, size, bootPath, false);
    if (!h->lynx->rom->valid()) {
        h->lynx.reset();
        return -1;
    }
    const uint32_t mode = rotation == 0 ? 1 : rotation == 1 ? 2 : 4;
    h->lynx->mikey->displaySetAttributes(mode, 5, rotation == 0 ? 640 : 408, display_callback, h, 0);
    h->lynx->gAudioEnabled = 1;
    return 0;
}

void lynxhost_close(LynxHost* h) { h->lynx.reset(); }

void lynxhost_reset(LynxHost* h) {
    if (!h->lynx) return;
    h->lynx->reset();
    h->sound.clear();
}

void lynxhost_set_buttons(LynxHost* h, uint32_t buttons) {
    if (h->lynx) h->lynx->suzy->setButtons(buttons & 0xFFFF);
}

void lynxhost_run(LynxHost* h, uint32_t clocks) {
    if (!h->lynx) return;
    LynxSystem& s = *h->lynx;
    uint32_t start = s.gSystemCycleCount, now = start, folds = s.clockFolds;
    // Mikey folds the clock back by 2^31 now and then; the frame's start moves with it.
    auto followFold = [&] {
        if (s.clockFolds == folds) return;
        folds = s.clockFolds;
        start -= 0x80000000u;
        now -= 0x80000000u;
    };
    // A halted machine (powered down by its program, or stopped by a sprite chain that
    // loops) runs nothing until it is reset: a program powering down again after each
    // restart would otherwise restart it over and over, a reset a few clocks.
    while (!s.gSystemHalt && now - start < clocks) {
        if (now >= s.gNextTimerEvent) {
            s.mikey->update();
            followFold();
        }
        s.cpu->update();
        followFold();  // a timer read updates Mikey too
        // A sleeping processor skips to the next timer event, but not past the frame's end:
        // with every timer stopped that event is a whole clock fold away.
        if (s.gSystemCPUSleep) {
            uint32_t end = start + clocks;
            if (end < now) end = 0xFFFFFFFF;  // the next update folds the clock first
            s.gSystemCycleCount = s.gNextTimerEvent - now <= end - now ? s.gNextTimerEvent : end;
        }
        now = s.gSystemCycleCount;
    }
    s.mikey->audioEndOfFrame();
}

const uint32_t* lynxhost_frame(LynxHost* h, int32_t* width, int32_t* height) {
    *width = h->rotation == 0 ? 160 : 102;
    *height = h->rotation == 0 ? 102 : 160;
    return h->pictures[h->shown].data();
}

int32_t lynxhost_sound(LynxHost* h, uint32_t* times, int32_t* deltas, uint8_t* sides, int32_t capacity,
                       uint32_t* frameLength) {
    const int32_t n = int32_t(std::min<size_t>(size_t(std::max(capacity, 0)), h->sound.size()));
    for (int32_t i = 0; i < n; ++i) {
        times[i] = h->sound[size_t(i)].time;
        deltas[i] = h->sound[size_t(i)].delta;
        sides[i] = h->sound[size_t(i)].side;
    }
    h->sound.clear();
    *frameLength = h->soundLength;
    return n;
}

bool lynxhost_save_state(LynxHost* h, StateWriter& w) {
    if (!h->lynx) return false;
    h->lynx->saveState(w);
    return true;
}

bool lynxhost_load_state(LynxHost* h, StateReader& r) {
    if (!h->lynx) return false;
    const bool ok = h->lynx->loadState(r);
    h->sound.clear();
    return ok;
}

std::vector<uint8_t> lynxhost_eeprom(const LynxHost* h) {
    if (!h->lynx || !h->lynx->eeprom) return {};
    return h->lynx->eeprom->image();
}

void lynxhost_set_eeprom(LynxHost* h, const uint8_t* bytes, uint32_t size) {
    if (!h->lynx || !h->lynx->eeprom || !bytes) return;
    std::vector<uint8_t> image = h->lynx->eeprom->image();
    std::memcpy(image.data(), bytes, std::min<size_t>(size, image.size()));
    h->lynx->eeprom->setContents(image);
}

void vtsound_change(LynxHost* h, uint64_t time, int32_t delta, int side) {
    if (h && h->sound.size() < LynxHost::maxSoundChanges) h->sound.push_back({uint32_t(time), delta, uint8_t(side)});
}

void vtsound_end_frame(LynxHost* h, uint64_t length) {
    if (h) h->soundLength = uint32_t(length);
}

uint8_t* display_callback(void* host, uint32_t) {
    auto* h = static_cast<LynxHost*>(host);
    h->shown = h->drawing;
    h->drawing ^= 1;
    return reinterpret_cast<uint8_t*>(h->pictures[h->drawing].data());
}

LynxFile* lynxfile_open(LynxHost* h, const char* path) {
    if (!path || std::strcmp(path, bootPath) != 0 || h->bootROM.empty()) return nullptr;
    return new LynxFile{h->bootROM.data(), int64_t(h->bootROM.size()), 0};
}

int lynxfile_seek(LynxFile* f, int64_t offset, int32_t origin) {
    const int64_t base = origin == 2 ? f->size : origin == 1 ? f->position : 0;
    f->position = std::clamp<int64_t>(base + offset, 0, f->size);
    return 0;
}

int64_t lynxfile_tell(LynxFile* f) { return f->position; }

int64_t lynxfile_read(LynxFile* f, void* buffer, int64_t count) {
    const int64_t n = std::max<int64_t>(0, std::min(count, f->size - f->position));
    if (n) std::memcpy(buffer, f->data + f->position, size_t(n));
    f->position += n;
    return n;
}

int lynxfile_close(LynxFile* f) {
    delete f;
    return 0;
}

}  // namespace vantile::lynx
