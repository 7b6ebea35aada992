// The machine's save state: console memory, the fixed-layout state block, the picture
// on show, the cartridge image, cartdata and the interpreter's string. Loading reads
// everything into scratch copies first and checks every index the sound code uses.
#include "emukit/StateSerializer.hpp"
#include "systems/pico8/Pico8.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace vantile::p8::pico8 {

namespace {

// Where each floating-point field of a running machine stays: a load refuses any other
// value (finite is not enough: the sound code converts several to integers).
struct reach {
    double lo, hi;
};
constexpr reach unit{0, 1};                    // volumes and fades
constexpr reach position{0, 1e9};              // notes and seconds played: years
constexpr reach frequency{0, 1e5};             // an instrument's note over its base one
constexpr reach phase{0, 1e12};                // cycles of a note held for years
constexpr reach swing{-1, 1};                  // noise levels, a crossfade's weight
// Echoes feed back at up to full gain, so the signal may build up over hours of one
// loop; far past that it is no running machine's.
constexpr reach signal{-1e7, 1e7};

// out_io and in_io offer the same calls, so one set of visit functions defines the layout for both
// saving and loading. Ranges are ignored when writing.
struct out_io {
    StateWriter& w;
    void f(const uint8_t& v) { w.u8(v); }
    void f(const int16_t& v) { w.i16(v); }
    void f(const int32_t& v) { w.i32(v); }
    void f(const uint32_t& v) { w.u32(v); }
    void f(const float& v) { w.f32(v); }
    void f(const double& v) { w.f64(v); }
    void f(const float& v, reach) { w.f32(v); }
    void f(const double& v, reach) { w.f64(v); }
    void pad(size_t n) { for (size_t i = 0; i < n; ++i) w.u8(0); }
};

// There is no overload for a float or double without a reach, so a new floating-point field listed
// without its range does not compile for loading.
struct in_io {
    StateReader& r;
    void f(uint8_t& v) { v = r.u8(); }
    void f(int16_t& v) { v = r.i16(); }
    void f(int32_t& v) { v = r.i32(); }
    void f(uint32_t& v) { v = r.u32(); }
    bool wild = false;  // a value outside its reach (not the block cut short)
    void f(float& v, reach w) {
        // Whether the bytes are there is noted before the read: if they were and the reader fails
        // afterwards, the value itself was refused. That keeps a wild value apart from a block cut
        // short.
        const bool there = r.remaining() >= 4 && r.ok();
        v = r.f32Within(float(w.lo), float(w.hi));
        wild |= there && r.failed();
    }
    void f(double& v, reach w) {
        const bool there = r.remaining() >= 8 && r.ok();
        v = r.f64Within(w.lo, w.hi);
        wild |= there && r.failed();
    }
    // Padding is skipped without being checked, though saving writes it as zeros.
    void pad(size_t n) { for (size_t i = 0; i < n; ++i) r.u8(); }
};

template <class IO, class S>
void visit_sfx(IO& io, S& s) {
    io.f(s.sfx); io.pad(6); io.f(s.offset, position); io.f(s.time, position); io.f(s.prev_pitch); io.pad(3);
    io.f(s.prev_volume, unit);
}
template <class IO, class P>
void visit_param(IO& io, P& p) {
    io.f(p.waveform); io.f(p.custom); io.f(p.flags); io.f(p.pitch);
    io.f(p.frequency, frequency); io.f(p.volume, unit); io.f(p.phase, phase); io.f(p.noise_phase, phase);
    io.f(p.noise_value, swing);
    io.f(p.is_music); io.pad(3); io.f(p.noise_seed);
}
template <class IO, class F>
void visit_filter(IO& io, F& f) {
    // The coefficients are the console's own (checked against a fresh filter after).
    constexpr reach coefficient{-4, 4};
    io.f(f.b0, coefficient); io.f(f.b1, coefficient); io.f(f.b2, coefficient); io.f(f.a1, coefficient);
    io.f(f.a2, coefficient);
    // The filter's history may differ from state to state within the signal range, unlike the
    // coefficients above.
    io.f(f.x1, signal); io.f(f.x2, signal); io.f(f.y1, signal); io.f(f.y2, signal);
}
// The order of these calls and the pads is the saved layout. Array lengths are not stored; they
// come from the types. Moving, adding or resizing a field shifts what follows it, and states saved
// before would be misread or refused.
template <class IO, class St>
void visit_state(IO& io, St& s) {
    for (auto& v : s.button_frames) io.f(v);
    for (auto& v : s.button_input) io.f(v);
    for (auto& v : s.button_armed) io.f(v);
    io.pad(64);
    io.f(s.mouse_x); io.f(s.mouse_y); io.f(s.mouse_buttons); io.f(s.mouse_prev_buttons);
    io.f(s.mouse_rel_x); io.f(s.mouse_rel_y); io.f(s.mouse_pressed);
    io.f(s.wheel_total); io.f(s.wheel_prev); io.f(s.wheel_delta);
    io.f(s.key_start); io.f(s.key_end);
    for (auto& v : s.key_buffer) io.f(v);
    io.pad(16);
    auto& m = s.music;
    io.f(m.count); io.f(m.pattern); io.f(m.mask); io.pad(3);
    io.f(m.music_volume, unit); io.f(m.sfx_volume, unit); io.f(m.fade_volume, unit);
    // A fade of n ms steps by up to 1,000/n a second; a stop at once by the lowest float.
    io.f(m.fade_step, reach{-std::numeric_limits<float>::max(), 1000});
    // The lower bound is -1 here, where the other positions start at 0; deserialise accepts the
    // same -1.
    io.f(m.offset, reach{-1, position.hi}); io.f(m.length, position); io.pad(4);
    for (auto& c : s.channels) {
        visit_sfx(io, c.main);
        visit_sfx(io, c.instrument);
        io.f(c.queued); io.pad(2); io.f(c.length, position); io.f(c.can_loop); io.f(c.is_music); io.pad(2);
        visit_param(io, c.current);
        visit_param(io, c.previous);
        io.f(c.crossfade, swing); io.f(c.last_waveform); io.f(c.last_pitch); io.pad(2); io.f(c.delay_index);
        for (auto& v : c.short_delay) io.f(v, signal);
        for (auto& v : c.long_delay) io.f(v, signal);
        visit_filter(io, c.damp1);
        visit_filter(io, c.damp2);
    }
}

// The length goes first and no terminator is written, so strings holding zero bytes, such as
// cartdata, come back whole.
void put_string(StateWriter& w, const std::string& s) {
    w.u32(uint32_t(s.size()));
    w.raw(s.data(), s.size());
}

bool take_string(StateReader& r, std::string& s) {
    uint32_t n = r.u32();
    // The length is compared with the bytes left before the resize, so a damaged length such as
    // 0xffffffff is refused instead of allocating 4 GiB.
    if (r.failed() || int64_t(n) > r.remaining()) return false;
    s.resize(n);
    r.raw(s.data(), n);
    return !r.failed();
}

}  // namespace

std::vector<uint8_t> state::serialise() const {
    StateWriter w(block_size);
    out_io io{w};
    visit_state(io, *this);
    return std::move(w.data);
}

// Fields are read into a local state that is returned once all checks have passed, so a failure
// hands back nothing half filled. `error` may be null.
std::optional<state> state::deserialise(const uint8_t* bytes, size_t size, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<state> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (size < block_size) return fail("The state's machine block is truncated.");
    // The reader ends at block_size even when more bytes follow, so a block that asks for too much
    // fails instead of reading into the picture data.
    StateReader r(bytes, block_size);
    in_io io{r};
    state s;
    visit_state(io, s);
    // This must come before the failed() test: a wild value also fails the reader and would
    // otherwise be reported as a truncated block.
    if (io.wild) return fail("The state holds a sound value no running console reaches.");
    if (r.failed()) return fail("The state's machine block is truncated.");
    // Equal positions pass, and so does 256 for either one.
    if (s.key_start < 0 || s.key_start > 256 || s.key_end < 0 || s.key_end > 256 || s.key_start > s.key_end)
        return fail("The state's key buffer positions are out of range.");
    if (s.music.pattern < -1 || s.music.pattern > 63) return fail("The state's music pattern is out of range.");
    if (s.music.offset < -1 || s.music.offset > 1e9 || s.music.length < 0 || s.music.length > 1e9)
        return fail("The state's music position is out of range.");
    for (auto& c : s.channels) {
        if (c.delay_index < 0 || c.delay_index >= 732) return fail("The state's echo position is out of range.");
        if (c.main.sfx < -1 || c.main.sfx > 63 || c.queued < -1 || c.queued > 63)
            return fail("The state's sound effect number is out of range.");
        if (c.instrument.sfx < -1 || c.instrument.sfx > 7) return fail("The state's instrument number is out of range.");
        if (c.current.waveform > 7 || c.previous.waveform > 7) return fail("The state's waveform is out of range.");
        // Positions grow by notes per second: a billion is years of play.
        for (const auto* p : {&c.main, &c.instrument})
            if (p->offset < 0 || p->offset > 1e9 || p->time < 0 || p->time > 1e9)
                return fail("The state's note position is out of range.");
        if (c.length < 0 || c.length > 1e9) return fail("The state's note count is out of range.");
        // A default-built channel supplies the reference coefficients, and the comparison is
        // exact. Changing the default coefficients therefore makes states saved earlier fail to
        // load.
        static const state::channel fresh;
        for (const auto& [f, kept] : {std::pair{&c.damp1, &fresh.damp1}, std::pair{&c.damp2, &fresh.damp2}})
            if (f->b0 != kept->b0 || f->b1 != kept->b1 || f->b2 != kept->b2 || f->a1 != kept->a1 || f->a2 != kept->a2)
                return fail("The state's dampening filter is not the console's.");
    }
    return s;
}

// Returns nothing if the interpreter cannot be serialised. Without a runner the program string is
// saved empty, which load_state requires in that case.
std::optional<std::vector<uint8_t>> vm::save_state() {
    std::string lua;
    if (runner) {
        auto p = runner->persist();
        if (!p) {
            p8log::info("save state: %s\n", "the interpreter state did not serialise");
            return std::nullopt;
        }
        lua = std::move(*p);
    }
    StateWriter w(160000 + lua.size());
    // load_state reads these parts back in this order. The magic and the 65536 bytes of memory put
    // the state block at offset 65544, a number load_state uses directly, so nothing can go in
    // front of the block without changing it there.
    w.raw(state_magic, 8);
    w.raw(ram.data(), ram.size());
    auto block = st.serialise();
    w.raw(block.data(), block.size());
    w.raw(front_screen.data(), front_screen.size());
    w.raw(front_registers.data(), front_registers.size());
    w.raw(game.rom.data(), game.rom.size());
    w.u8(paused ? 1 : 0);
    w.u64(frames);
    put_string(w, cartdata_id);
    put_string(w, std::string(cartdata.begin(), cartdata.end()));
    put_string(w, lua);
    return std::move(w.data);
}

bool vm::load_state(const uint8_t* bytes, size_t size, std::string* error) {
    auto fail = [&](const char* why) {
        // The first message wins: a precise reason already set by deserialise is kept. The caller
        // has to pass an empty string to receive one.
        if (error && error->empty()) *error = why;
        return false;
    };
    if (size < 8 || std::memcmp(bytes, state_magic, 8) != 0) return fail("The state is not a PICO-8 state.");
    // This comes before the block is parsed, since `size - 65544` below is unsigned and would wrap
    // for a shorter input.
    if (size < 159065) return fail("The state is truncated.");
    StateReader r(bytes, size);
    std::vector<uint8_t> skip(8);
    r.raw(skip.data(), 8);
    auto new_ram = std::make_unique<memory>();
    r.raw(new_ram->data(), new_ram->size());
    auto new_state = state::deserialise(bytes + 65544, size - 65544, error);
    if (!new_state) return false;
    // The block was parsed straight from the input, so `r` still stands at its start. Reading it
    // again moves `r` on to the picture.
    std::vector<uint8_t> block(state::block_size);
    r.raw(block.data(), block.size());
    std::array<uint8_t, 0x2000> screen;
    std::array<uint8_t, 128> regs;
    auto rom = std::make_unique<memory>();
    r.raw(screen.data(), screen.size());
    r.raw(regs.data(), regs.size());
    r.raw(rom->data(), rom->size());
    bool new_paused = r.u8() != 0;
    uint64_t new_frames = r.u64();
    std::string id, data, lua;
    if (!take_string(r, id) || !take_string(r, data) || !take_string(r, lua)) return fail("The state is truncated.");
    // Cartdata is either absent or exactly 256 bytes; both are valid.
    if (data.size() != 0 && data.size() != 256) return fail("The state's cartdata is not 256 bytes.");
    if (id.size() > 64) return fail("The state's cartdata id is too long.");
    // The interpreter is restored after all other checks because this call acts on the live
    // runner, and nothing after it can refuse the state. Earlier refusals leave the machine as it
    // was.
    if (runner ? !runner->unpersist(lua) : !lua.empty())
        return fail("The state's program state was refused by the interpreter.");
    // From here on the scratch copies replace the live machine together.
    ram = *new_ram;
    st = *new_state;
    front_screen = screen;
    front_registers = regs;
    game.rom = *rom;
    paused = new_paused;
    frames = new_frames;
    cartdata_id = id;
    cartdata.assign(data.begin(), data.end());
    // The instruction count is not saved, so it restarts at 0 rather than keeping the count from
    // before the load.
    instructions = 0;
    return true;
}

}  // namespace vantile::p8::pico8
