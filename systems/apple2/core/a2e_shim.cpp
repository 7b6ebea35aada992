#include "systems/apple2/core/a2e_shim.hpp"

#include <cstring>
#include <new>

#include "systems/apple2/a2e/a2e.hpp"

namespace vantile::apple2 {

namespace {
// The front end's drives are the first Disk II card's, in its own slot.
bool diskII(const a2e_t* h, int slot, int drive) { return h->disk2 && h->disk2->slot == slot && drive >= 0 && drive <= 1; }
}  // namespace

a2e_t* a2e_shim_create(const uint8_t* rom, const uint8_t* video_rom, const uint8_t* p5) {
    a2e_t* h = new (std::nothrow) a2e_t;
    if (h) a2e_init(h, rom, video_rom, p5);
    return h;
}

void a2e_shim_destroy(a2e_t* h) { delete h; }

int a2e_shim_load_disk(a2e_t* h, int slot, int drive, const char* path) {
    if (!diskII(h, slot, drive) || !path) return -1;
    return a2e_disk2_load(h, drive, path);
}

void a2e_shim_reset(a2e_t* h, int cold) { a2e_reset(h, cold != 0); }
void a2e_shim_keypress(a2e_t* h, uint8_t key) { a2e_keypress(h, key); }
void a2e_shim_set_key_down(a2e_t* h, int down) { h->keydown = down ? 1 : 0; }

void a2e_shim_set_analog(a2e_t* h, int paddle, uint8_t value) {
    if (paddle >= 0 && paddle <= 3) h->paddle[paddle] = value;
}

void a2e_shim_set_button(a2e_t* h, int button, int pressed) {
    if (button >= 0 && button <= 2) h->sw[0x61 + button] = pressed ? 0x80 : 0x00;
}

uint32_t a2e_shim_run_frame(a2e_t* h) {
    const uint64_t c0 = a2e_cycles(h);
    const uint32_t frame = h->frame_count;
    for (int i = 0; i < 4 && h->frame_count == frame; ++i) {
        h->state = 1;  // a machine stopped by a trap runs again
        a2e_run(h);
    }
    return uint32_t(a2e_cycles(h) - c0);
}

uint64_t a2e_shim_cycles(a2e_t* h) { return a2e_cycles(h); }

uint32_t a2e_shim_speaker_clicks(a2e_t* h, const uint64_t** clicks) {
    *clicks = h->clicks;
    return h->click_count;
}

void a2e_shim_speaker_clear(a2e_t* h) { h->click_count = h->click_dropped = 0; }
int a2e_shim_speaker_side(a2e_t* h) { return h->level > 0 ? 1 : -1; }

void a2e_shim_video_frame(a2e_t* h, uint32_t* dest) { std::memcpy(dest, h->pixels, sizeof h->pixels); }

uint8_t* a2e_shim_state_save(a2e_t* h, uint64_t* size) {
    const auto bytes = a2e_state_save(h);
    auto* out = new (std::nothrow) uint8_t[bytes.size()];
    if (!out) return nullptr;
    std::memcpy(out, bytes.data(), bytes.size());
    *size = bytes.size();
    return out;
}

int a2e_shim_state_load(a2e_t* h, const uint8_t* data, uint64_t size) {
    return a2e_state_load(h, data, size_t(size)) ? 0 : -1;
}

void a2e_shim_state_free(uint8_t* buffer) { delete[] buffer; }

int a2e_shim_disk_flush(a2e_t* h, int slot, int drive, int force) {
    if (!diskII(h, slot, drive)) return -1;
    return a2e_disk2_flush(h, drive, force != 0);
}

int a2e_shim_disk_dirty(a2e_t* h, int slot, int drive) {
    if (!diskII(h, slot, drive)) return 0;
    const a2e_floppy_t& f = h->disk2->floppy[drive];
    return f.seed_dirty != f.seed_saved ? 1 : 0;
}

uint32_t a2e_shim_disk_seed(a2e_t* h, int slot, int drive) {
    return diskII(h, slot, drive) ? h->disk2->floppy[drive].seed_dirty : 0;
}

uint16_t a2e_shim_pc(a2e_t* h) { return h->cpu.pc; }
uint8_t a2e_shim_peek(a2e_t* h, uint16_t address) { return a2e_read_one(h, address); }

}  // namespace vantile::apple2
