/*
 * Gives Apple2Core a flat set of functions over an a2e_t handle, most of them forwarding to the
 * machine or reading its fields directly. The caller owns the handle from a2e_shim_create until
 * a2e_shim_destroy. The functions that look into a drive go through shimDisk2, which first makes
 * sure the slot really holds a Disk II.
 */
#include "systems/apple2/core/a2e_shim.hpp"

#include <cstring>
#include <new>

#include "systems/apple2/a2e/a2e.hpp"

namespace vantile::apple2 {

namespace {
// The Disk II card in slot 1-7, or null when the slot holds another card or none.
a2e_disk2_t* shimDisk2(a2e_t* h, int slot) {
    // Slots count from 1 and the array from 0, so slot 6 is slot[5].
    if (slot < 1 || slot > 7) return nullptr;
    const a2e_slot_t& s = h->slot[slot - 1];
    // The driver's name is what tells the card's type, so it must match before the cast below.
    if (!s.driver || std::strcmp(s.driver->name, "disk2") != 0) return nullptr;
    return static_cast<a2e_disk2_t*>(s.card.get());
}
}  // namespace

a2e_t* a2e_shim_create(const uint8_t* rom, const uint8_t* video_rom, const uint8_t* p5) {
    // Out of memory gives null here, which powerOn turns into an error.
    a2e_t* h = new (std::nothrow) a2e_t;
    if (h) a2e_init(h, rom, video_rom, p5, false);
    return h;
}

void a2e_shim_destroy(a2e_t* h) {
    if (!h) return;
    a2e_dispose(h);
    delete h;
}

int a2e_shim_slot_register(a2e_t* h, int slot, const char* driver) { return a2e_slot_drv_register(h, slot, driver); }
void a2e_shim_prepare(a2e_t* h, int flags) { a2e_prepare(h, uint32_t(flags)); }

int a2e_shim_load_disk(a2e_t* h, int slot, int drive, const char* path) {
    if (!path) return -1;
    // The drive number travels in the low byte of the command.
    return a2e_slot_command(h, slot, A2E_DISK2_CMD_LOAD + (drive & 0xFF), const_cast<char*>(path));
}

void a2e_shim_reset(a2e_t* h, int cold) { a2e_reset(h, cold != 0); }
void a2e_shim_keypress(a2e_t* h, uint8_t key) { a2e_keypress(h, key); }
void a2e_shim_set_key_down(a2e_t* h, int down) { h->keydown = down ? 1 : 0; }

void a2e_shim_set_analog(a2e_t* h, int paddle, uint8_t value) {
    if (paddle >= 0 && paddle <= 3) h->paddle[paddle] = value;
}

void a2e_shim_set_button(a2e_t* h, int button, int pressed) {
    // A pressed button shows as the high bit of its switch, at 0x61 to 0x63.
    if (button >= 0 && button <= 2) h->sw[0x61 + button] = pressed ? 0x80 : 0x00;
}

// a2e_run can return before the frame is over, so it is called until the frame count moves, at
// most four times so a machine that keeps stopping can't hang the host. The result is the cycles
// really run.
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

// Hands out the machine's own list, not a copy, so it must be used before a2e_shim_speaker_clear.
uint32_t a2e_shim_speaker_clicks(a2e_t* h, const uint64_t** clicks) {
    *clicks = h->clicks;
    return h->click_count;
}

void a2e_shim_speaker_clear(a2e_t* h) { h->click_count = h->click_dropped = 0; }
int a2e_shim_speaker_side(a2e_t* h) { return h->level > 0 ? 1 : -1; }

// dest must have room for the whole of h->pixels.
void a2e_shim_video_frame(a2e_t* h, uint32_t* dest) { std::memcpy(dest, h->pixels, sizeof h->pixels); }
uint32_t a2e_shim_video_lines(a2e_t* h) { return h->lines_drawn; }
float a2e_shim_audio_scale(a2e_t* h) { return a2e_audio_scale(h); }
int a2e_shim_audio_run(a2e_t* h, float* out, int count) { return a2e_audio_run(h, out, count); }

// The caller frees the buffer with a2e_shim_state_free. On null, size is left unset.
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
    a2e_disk2_t* card = shimDisk2(h, slot);
    return card ? a2e_disk2_card_flush(card, drive, force != 0) : -1;
}

int a2e_shim_disk_dirty(a2e_t* h, int slot, int drive) {
    const a2e_disk2_t* card = shimDisk2(h, slot);
    if (!card || drive < 0 || drive > 1) return 0;
    const a2e_floppy_t& f = card->floppy[drive];
    // The two seeds differ while the drive holds writes it hasn't saved to its file.
    return f.seed_dirty != f.seed_saved ? 1 : 0;
}

uint32_t a2e_shim_disk_seed(a2e_t* h, int slot, int drive) {
    const a2e_disk2_t* card = shimDisk2(h, slot);
    // Without a Disk II or a valid drive the seed reads as 0.
    return card && drive >= 0 && drive <= 1 ? card->floppy[drive].seed_dirty : 0;
}

uint16_t a2e_shim_pc(a2e_t* h) { return h->cpu.pc; }
uint8_t a2e_shim_peek(a2e_t* h, uint16_t address) { return a2e_read_one(h, address); }

}  // namespace vantile::apple2
