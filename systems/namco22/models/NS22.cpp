// The flat interface to the System 22 chip models.
#include "systems/namco22/models/NS22.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/StateSerializer.hpp"

#include "emukit/Coverage.hpp"
#include "systems/namco22/NS22Fatal.hpp"
#include "systems/namco22/models/Namco22Driver.hpp"
#include "systems/namco22/models/Sys22MCU.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantile::namco22 {

// Puts one machine and its optional sound board behind a handle that owns both, and forwards each
// call to the driver or the board. A caller creates the handle, sets the regions, starts the
// machine and may then start a board. Until there is a board, its calls do nothing or return 0 or
// null, and the Super-only registers do the same when sstate is null. DSP runs and rendering pass
// through guarded, which turns a fatal fault into text in the handle. A saved block is the
// machine's items followed by the board's, and loading splits it at that same point.
struct NS22 {
    std::unique_ptr<Namco22Driver> state;
    Namco22SDriver* sstate = nullptr;
    std::unique_ptr<sys22_mcu> mcu;
    int32_t gametype = 0;
    bool super = false;
    std::string error;
    std::string state_error;
    int rows_first = 0, rows_end = Namco22Driver::kHeight;  // the rows ns22_render draws
};

namespace {

// Only ns22_fatal is caught; any other exception goes on to the caller. The message is not cleared
// by a later call that succeeds, so ns22_error keeps giving the latest fault until the handle is
// destroyed.
template <class Fn>
void guarded(NS22* h, Fn&& fn) {
    try {
        fn();
    } catch (const ns22_fatal& e) {
        h->error = e.what();
    }
}

// Every pixel's top byte set: a pass over the whole picture, eight pixels a step (the
// vector's iterators were calls of their own in the sanitizers' build, and each access
// is checked there).
VANTILE_NO_COVERAGE void make_opaque(uint32_t* p, size_t n) {
    uint32_t* const end = p + n;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Rounds the count down to a multiple of eight and leaves the rest to the scalar loop: of 21
    // pixels, 16 are done here and 5 below. Without SSE2 the scalar loop does them all.
    for (uint32_t* const end8 = p + (n & ~size_t{7}); p != end8; p += 8) {
        auto* q = reinterpret_cast<__m128i*>(p);
        _mm_storeu_si128(q, _mm_or_si128(_mm_loadu_si128(q), top));
        _mm_storeu_si128(q + 1, _mm_or_si128(_mm_loadu_si128(q + 1), top));
    }
#endif
    for (; p != end; ++p) *p |= 0xFF000000u;
}

}  // namespace

extern "C" {

NS22* ns22_create(int32_t gametype, bool super) {
    auto* h = new NS22;
    h->gametype = gametype;
    h->super = super;
    if (super) {
        auto s = std::make_unique<Namco22SDriver>(gametype);
        // A second, non-owning pointer to the object that state owns. It is taken before the move
        // empties s and stays good because the driver itself does not move. On a plain System 22
        // handle it stays null, which is what the Super register calls test.
        h->sstate = s.get();
        h->state = std::move(s);
    } else {
        h->state = std::make_unique<Namco22Driver>(gametype, false);
    }
    return h;
}

void ns22_set_region(NS22* h, int index, const uint8_t* bytes, size_t length) {
    if (index < 0 || index > 4) return;
    auto& r = h->state->regions[static_cast<size_t>(index)];
    if (bytes && length) {
        // A buffer is taken from the shared spares only when the present capacity differs, so
        // reloading a region at the same length keeps its storage. The resize then fixes the size
        // at length, which the memcpy relies on.
        if (r.capacity() != length) r = SpareBuffers<uint8_t>::shared().take(length);
        r.resize(length);
        std::memcpy(r.data(), bytes, length);
    } else
        r.clear();
}

void ns22_start(NS22* h, const uint8_t* dsp_rom) {
    h->state->video_start();
    h->state->setup_dsps(dsp_rom);
}

void ns22_mcu_start(NS22* h, uint16_t* shared, const uint8_t* internal_rom, const uint8_t* program,
                    size_t program_length, const uint8_t* samples, size_t samples_length, const float* speakers) {
    // The old board is destroyed before the new one is built, so the two never exist at once.
    h->mcu.reset();
    h->mcu = std::make_unique<sys22_mcu>(h->gametype, h->super, shared, internal_rom, program, program_length, samples,
                                         samples_length, speakers);
}

void ns22_reset(NS22* h) {
    h->state->machine_reset();
    if (h->mcu) h->mcu->reset();
}

void ns22_destroy(NS22* h) {
    if (!h) return;
    h->error.clear();
    // The board goes before the machine, as the members' own reverse destruction order would have
    // it.
    h->mcu.reset();
    h->state.reset();
    delete h;
}

// --- Sound and I/O board ---------------------------------------------------------------

void ns22_mcu_enable(NS22* h, int flag) {
    if (h->mcu) h->mcu->enable(flag != 0);
}
int ns22_mcu_run(NS22* h, int cycles) { return h->mcu ? h->mcu->run(cycles) : 0; }
void ns22_mcu_scanline(NS22* h, int line) {
    if (h->mcu) h->mcu->scanline(line);
}
void ns22_mcu_inputs(NS22* h, uint16_t word) {
    if (h->mcu) h->mcu->inputs = word;
}
void ns22_mcu_adc(NS22* h, int channel, uint16_t value) {
    // The channel wraps instead of being refused: 9 writes channel 1. The mask keeps the index
    // inside eight entries.
    if (h->mcu) h->mcu->adc[static_cast<size_t>(channel & 7)] = value;
}
void ns22_mcu_opt(NS22* h, int index, uint16_t value) {
    if (h->mcu) h->mcu->opt[static_cast<size_t>(index & 1)] = value;
}
const float* ns22_audio(NS22* h, int* frames) {
    if (!h->mcu) {
        if (frames) *frames = 0;
        return nullptr;
    }
    return h->mcu->audio(frames);
}
// PB is ORed in without a shift, so it has to carry the bank already in its place above PC.
uint32_t ns22_mcu_pc(NS22* h) { return h->mcu ? (h->mcu->cpu.PB | h->mcu->cpu.PC) : 0; }
uint16_t ns22_mcu_read16(NS22* h, uint32_t address) {
    if (!h->mcu) return 0;
    address &= 0xFFFFFF;
    const uint8_t* p = h->mcu->read_page[address >> 12];
    const uint32_t off = address & 0xFFF;
    // Reads low byte first straight from a 4096-byte page: address 0x012345 is offset 0x345 of
    // page 0x12, and bytes 34 12 give 0x1234. At offset 0xFFF the second byte belongs to the next
    // page, so that case takes the slow path, as does a page with no pointer.
    if (p && off < 0xFFF) return static_cast<uint16_t>(p[off] | p[off + 1] << 8);
    return h->mcu->slow_r16(address);
}

// --- DSPs, screen and rendering ------------------------------------------------------------

void ns22_dsp_control(NS22* h, uint8_t value) { h->state->syscon_dspcontrol(value); }
void ns22_run_dsps(NS22* h, int cycles) {
    guarded(h, [&] { h->state->run_dsps(cycles); });
}
void ns22_vblank_irq(NS22* h) { h->state->dsp_vblank_irq(); }
void ns22_serial_pulse(NS22* h) { h->state->dsp_serial_pulse(); }
void ns22_set_beam(NS22* h, int line, uint64_t frame) { h->state->set_beam(frame, line); }

const uint32_t* ns22_render(NS22* h) {
    // Set as the last step of the guarded work, so a caught fault leaves it false and the picture
    // still gets its opaque pass.
    bool finished = false;
    guarded(h, [&] {
        if (h->rows_first == 0 && h->rows_end == Namco22Driver::kHeight) h->state->screen_update();
        else h->state->screen_update_rows(h->rows_first, h->rows_end);
        finished = true;
    });
    // A finished update ends in the gamma pass, whose blue table sets every pixel's top
    // byte; only a picture a fault cut short needs the pass here.
    if (!finished) make_opaque(h->state->picture.data(), h->state->picture.size());
    return h->state->picture.data();
}

void ns22_picture_rows(NS22* h, int first, int end) {
    h->rows_first = std::clamp(first, 0, Namco22Driver::kHeight);
    // The end is clamped against the already clamped first row, so a reversed pair gives an empty
    // band: 300 and 100 become 300 and 300. The band stays in force until the next call.
    h->rows_end = std::clamp(end, h->rows_first, Namco22Driver::kHeight);
}

void ns22_render_gpu(NS22* h, Namco22GPUFrame* frame) {
    if (!frame) return;
    guarded(h, [&] { h->state->screen_update_gpu(*frame); });
}

void ns22_gpu_textures(NS22* h, const uint8_t** textilemap, const uint8_t** tile_attr, const uint8_t** textile,
                       size_t* textile_size, const uint8_t** sprite, size_t* sprite_size) {
    Namco22Driver& d = *h->state;
    // The unpacked map (1,048,576 host-order tile numbers, rewritten where the game type
    // asks): the region itself may be shorter and is not rewritten.
    if (textilemap) *textilemap = reinterpret_cast<const uint8_t*>(d.textures.tile_map.data());
    if (tile_attr) *tile_attr = d.textures.tile_attr.data();
    // The region pointers are borrowed, and a later ns22_set_region can replace the storage behind
    // them, so fetch them again after one. Sizes are in bytes.
    if (textile) *textile = d.regions[2].data();
    if (textile_size) *textile_size = d.regions[2].size();
    if (sprite) *sprite = d.regions[3].data();
    if (sprite_size) *sprite_size = d.regions[3].size();
}

// Fetch this again after each captured frame: on System 22 screen_update_gpu swaps the picture's
// storage with a kept copy, and an older pointer then refers to that copy.
const uint32_t* ns22_native_picture(NS22* h) { return h->state->picture.data(); }

// Hands out the driver's live storage, not a copy, so a write here reaches the memory without
// passing through the masked register calls.
uint32_t* ns22_memory(NS22* h, int index) {
    Namco22Driver& d = *h->state;
    switch (index) {
    case 0: return d.dsp_ram.data();
    case 1: return d.palette_ram.data();
    case 2: return d.text_ram.data();
    case 3: return d.mixer_ram.data();
    case 4: return d.cz_ram.data();
    case 5: return d.sprite_ram.data();
    case 6: return d.vics_data.data();
    case 7: return d.vics_control.data();
    default: return nullptr;
    }
}

// --- Registers of the 68020 map ------------------------------------------------------------

uint32_t ns22_dspram_r(NS22* h, uint32_t index) { return h->state->sys22_dspram_r(index); }
void ns22_dspram_w(NS22* h, uint32_t index, uint32_t value, uint32_t mask) {
    h->state->sys22_dspram_w(index, value, mask);
}
uint16_t ns22_tilemapattr_r(NS22* h, int index) { return h->state->sys22_tilemapattr_r(index); }
void ns22_tilemapattr_w(NS22* h, int index, uint16_t value, uint16_t mask) {
    h->state->sys22_tilemapattr_w(index, value, mask);
}
// Reads the stored word directly, where ns22_tilemapattr_r goes through the driver's register
// read. The index wraps at eight.
uint16_t ns22_tilemapattr_raw(NS22* h, int index) { return h->state->tilemap_attr[static_cast<size_t>(index & 7)]; }
uint16_t ns22_czattr_r(NS22* h, int index) { return h->sstate ? h->sstate->sys22s_czattr_r(index) : 0; }
void ns22_czattr_w(NS22* h, int index, uint16_t value, uint16_t mask) {
    if (h->sstate) h->sstate->sys22s_czattr_w(index, value, mask);
}
uint32_t ns22_czram_r(NS22* h, uint32_t index) { return h->sstate ? h->sstate->sys22s_czram_r(index) : 0; }
void ns22_czram_w(NS22* h, uint32_t index, uint32_t value, uint32_t mask) {
    if (h->sstate) h->sstate->sys22s_czram_w(index, value, mask);
}
uint32_t ns22_vics_control_r(NS22* h, uint32_t index) {
    return h->sstate ? h->sstate->sys22s_vics_control_r(index) : 0;
}
void ns22_vics_control_w(NS22* h, uint32_t index, uint32_t value, uint32_t mask) {
    if (h->sstate) h->sstate->sys22s_vics_control_w(index, value, mask);
}
uint16_t ns22_spotram_r(NS22* h, int index) { return h->sstate ? h->sstate->spotram_r(index) : 0; }
void ns22_spotram_w(NS22* h, int index, uint16_t value, uint16_t mask) {
    if (h->sstate) h->sstate->spotram_w(index, value, mask);
}
void ns22_chipselect_w(NS22* h, uint32_t value, uint32_t mask) {
    if (h->sstate) h->sstate->sys22s_chipselect_w(0, value, mask);
}

// --- Diagnostics ---------------------------------------------------------------------------

uint16_t ns22_master_pc(NS22* h) { return h->state->master ? h->state->master->PC : 0; }
uint16_t ns22_slave_pc(NS22* h) { return h->state->slave ? h->state->slave->PC : 0; }
bool ns22_master_running(NS22* h) { return h->state->master_running != 0; }
bool ns22_slave_running(NS22* h) { return h->state->slave_running != 0; }
// The text belongs to the handle, so the pointer lasts only until the next fault or ns22_destroy.
const char* ns22_error(NS22* h) { return h->error.empty() ? nullptr : h->error.c_str(); }

// --- State ---------------------------------------------------------------------------------

static_assert(ns22_state_layout == Namco22Driver::kStateLayout);
// The public header repeats these two constants so that its users need not include the driver; the
// build stops if the copies drift apart.
static_assert(ns22_state_over_whole_below == Namco22Driver::kOverWholeBelow);

size_t ns22_state_size_of_layout(NS22* h, int layout) {
    if (!Namco22Driver::known_layout(layout)) return 0;
    const auto& items = h->state->listed_items(layout);
    // The size depends on whether a board has been started, so a block saved with one is refused
    // by a handle without one, and the other way round.
    size_t n = h->mcu ? sys22_mcu::kStateSize : 0;
    for (const auto& i : items) n += i.size;
    return n;
}

size_t ns22_state_size(NS22* h) { return ns22_state_size_of_layout(h, Namco22Driver::kStateLayout); }

void ns22_state_save(NS22* h, uint8_t* buffer) { ns22_state_save_over(h, buffer, nullptr, nullptr); }

bool ns22_state_load(NS22* h, const uint8_t* buffer, size_t size) {
    return ns22_state_load_layout(h, buffer, size, Namco22Driver::kStateLayout);
}

bool ns22_state_load_layout(NS22* h, const uint8_t* buffer, size_t size, int layout) {
    // The range 0 to size marks every byte as possibly different, which makes this a full load.
    return ns22_state_load_over(h, buffer, size, layout, 0, size);
}

const char* ns22_state_error(NS22* h) { return h->state_error.c_str(); }

}  // extern "C"

bool ns22_state_load_over(NS22* h, const uint8_t* buffer, size_t size, int layout, size_t from, size_t to) {
    h->state_error.clear();
    if (!Namco22Driver::known_layout(layout)) {
        h->state_error = "device block layout " + std::to_string(layout) + " is not known";
        return false;
    }
    const size_t total = ns22_state_size_of_layout(h, layout);
    // The length must match exactly, because the split below finds the board's part by counting
    // back from the end.
    if (!buffer || size != total) {
        h->state_error = "device block is " + std::to_string(size) + " bytes, expected " + std::to_string(total);
        return false;
    }
    const size_t board = h->mcu ? sys22_mcu::kStateSize : 0;
    const std::span<const uint8_t> machine(buffer, total - board), sound(buffer + total - board, board);
    // Both parts are checked before either is applied.
    std::string why = h->state->check_state(machine, layout);
    // The board's check runs only if the machine's part passed, so the message names the first
    // part that failed.
    if (why.empty() && h->mcu) why = h->mcu->check_state(sound);
    if (!why.empty()) {
        h->state_error = why;
        return false;
    }
    // The range counts from the start of the whole block and may reach into the board's part, so
    // it is cut to the machine's. With 1000 machine bytes and 200 board bytes, 950 to 1200 becomes
    // 950 to 1000.
    h->state->apply_state(machine, layout, std::min(from, machine.size()), std::min(to, machine.size()));
    if (h->mcu) h->mcu->apply_state(sound);  // checked above
    return true;
}

void ns22_state_save_over(NS22* h, uint8_t* buffer, ns22_item_copy copy, void* context) {
    // The machine's items (save_state's bytes) straight into the buffer: no copy of a few
    // hundred kilobytes in between.
    size_t at = 0;
    for (const auto& i : h->state->listed_items()) {
        if (!i.size) continue;
        // The limit is inclusive: an item of 2048 bytes goes to the callback and one of 2047 is
        // copied whole. With a null callback, as from ns22_state_save, each item is copied whole.
        if (copy && i.size >= ns22_state_over_whole_below)
            copy(context, buffer + at, static_cast<const uint8_t*>(i.data), i.size);
        else std::memcpy(buffer + at, i.data, i.size);
        at += i.size;
    }
    if (h->mcu) {
        // Done before the board's items are listed, here and in ns22_state_write; the two must
        // stay alike because they have to yield the same bytes.
        h->mcu->catch_up();
        for (const auto& i : h->mcu->state_items()) {
            if (i.size) std::memcpy(buffer + at, i.data, i.size);
            at += i.size;
        }
    }
}

void ns22_state_write(NS22* h, StateWriter& w) {
    // The order is part of the format: machine items first, board items last, as
    // ns22_state_load_over expects.
    for (const auto& i : h->state->listed_items()) w.raw(i.data, i.size);
    if (h->mcu) {
        // save_state's bytes where they lie: every block a save writes is the machine's
        // own storage (a fuzz program watches those of its memories).
        h->mcu->catch_up();
        for (const auto& i : h->mcu->state_items()) w.raw(i.data, i.size);
    }
}

}  // namespace vantile::namco22
