// The machine's life (construction, loading, frames), its memory functions, input,
// random numbers, time, stat and the picture it shows.
#include "systems/pico8/Pico8.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vantile::p8 {

namespace p8log {
namespace {
// The environment is looked at once, on first use, and the variable's mere presence turns logging
// on. After that only set_enabled changes it.
int& enabled_flag() {
    static int on = std::getenv("PICO8_LOG") ? 1 : 0;
    return on;
}
}  // namespace
void set_enabled(bool on) { enabled_flag() = on; }
void info(const char* format, ...) {
    if (!enabled_flag()) return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fflush(stderr);
}
}  // namespace p8log

namespace pico8 {

// The order matters: api_stat returns entry n - 200 for 200 to 211, so stat 208 is "reset cart".
const std::array<std::string, 12> menu_strings = {"pause",  "options", "music", "sfx",        "screen", "filter",
                                                  "back",   "continue", "reset cart", "quit", "windowed", "full"};

extern const char* const bios_text;
extern const size_t bios_size;

namespace {
// Needs n from 1 to 31, since a shift by 32 is undefined. With 16 it swaps the two halves of the
// word.
uint32_t rotr(uint32_t v, int n) { return v >> n | v << (32 - n); }
// Built byte by byte, so the value does not depend on the host's byte order or on alignment.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
}  // namespace

vm::vm() {
    // The BIOS is the same text for every machine: read once, copied into each.
    struct parsed_bios {
        cart image;
        bool loaded = false;
    };
    static const parsed_bios parsed = [] {
        parsed_bios p;
        p.loaded = p.image.load_p8(std::string(bios_text, bios_size));
        return p;
    }();
    bios = parsed.image;
    if (!parsed.loaded) p8log::info("unable to load the BIOS\n");
    init_machine();
}

vm::~vm() = default;

// The power-on state: memory, random numbers, clock and buttons. api_init_ram repeats the memory
// part but leaves the buttons alone.
void vm::init_machine() {
    ram.fill(0);
    // Any non-zero value here puts the screen at 0x6000; zero puts it at 0x0000.
    ram[0x5f55] = 0x60;
    ram[0x5f56] = 0x20;
    ram[0x5f57] = 128;
    // Has to follow the fill, because the generator keeps its state in memory at 0x5f44 to 0x5f4b.
    api_srand(int32_t(seed));
    frames = 0;
    st.button_frames.fill(0);
    st.button_input.fill(0);
    st.button_armed.fill(0);
}

// Only takes the cartridge in; run() starts it. A refused image leaves the cartdata id as it was.
bool vm::load(const uint8_t* bytes, size_t size) {
    if (!game.load(bytes, size)) return false;
    cartdata_id.clear();
    return true;
}

// Starts the cartridge, and starts it again for extcmd("reset"). With a runner, memory is not
// cleared here.
void vm::run() {
    st.button_frames.fill(0);
    st.button_input.fill(0);
    // Unarmed buttons are ignored until seen released, so one held down across the start does not
    // count as a press.
    st.button_armed.fill(0);
    st.mouse_x = st.mouse_y = st.mouse_buttons = st.mouse_prev_buttons = 0;
    st.mouse_rel_x = st.mouse_rel_y = st.mouse_pressed = 0;
    st.wheel_total = st.wheel_prev = st.wheel_delta = 0;
    if (!runner) {
        // Without an interpreter the cartridge's memory is still set up as a start would.
        api_init_ram();
        // With no length this copies the first 0x4300 bytes of the cartridge to address 0. It must
        // come after api_init_ram, whose fill would wipe it.
        api_reload(0, 0, std::nullopt, false);
        return;
    }
    if (!runner->run_cart(game.code)) p8log::info("error %d running cartridge: %s\n", 1, "start failed");
}

// Runs one frame and returns 1 while the main loop lives. It returns 0 when the runner reports a
// negative result, when the frame fails, or when there is no runner.
int vm::step() {
    // The clock stands still during a pause, although the runner is still ticked.
    if (!paused) ++frames;
    int result = 0;
    if (runner) {
        auto r = runner->tick();
        if (!r) p8log::info("error %d in main loop: %s\n", 2, "frame failed");
        else result = *r >= 0 ? 1 : 0;
    }
    // Each frame starts with the whole budget; a frame that yielded at its budget would otherwise
    // yield again at the first count.
    instructions = 0;
    // However many writes a frame makes to 0x5e00-0x5eff, they end in one copy here. Without a
    // cartdata id they stay in memory and are not reported.
    if (cartdata_dirty) {
        if (!cartdata_id.empty()) {
            cartdata.assign(ram.begin() + 0x5e00, ram.begin() + 0x5f00);
            cartdata_changed = true;
        }
        cartdata_dirty = false;
    }
    return result;
}

// Called by the interpreter's hook, once per 1,000 instructions. The main coroutine gives up its
// frame at the budget; other code, or the main coroutine where it cannot yield, runs on to the
// hard ceiling and then gets an error.
vm::budget_action vm::count_instructions(bool in_main_coroutine, bool can_yield, bool inside_main_loop) {
    instructions += 1000;
    if (instructions < instruction_budget) return budget_action::run_on;
    if (in_main_coroutine && can_yield) {
        // A cartridge looping outside its frame functions still sees its buttons move.
        if (!inside_main_loop) api_buttons();
        return budget_action::yield_frame;
    }
    // Widened to 64 bits so that the product cannot overflow an int.
    if (int64_t(instructions) >= int64_t(instruction_budget) * hard_ceiling_budgets) return budget_action::raise_error;
    return budget_action::run_on;
}

// ---- memory ----

uint16_t vm::map_address(uint16_t a) const {
    // Two registers move the screen: 0x5f55 chooses where the 0x6000 window lands, and 0x60 in
    // 0x5f54 sends addresses below 0x2000 to that same place. With both at 0x60, 0x0010 becomes
    // 0x6010; with 0x5f55 at 0, 0x6010 becomes 0x0010.
    uint16_t s = ram[0x5f55] ? 0x6000 : 0x0000;
    if (a < 0x2000) return ram[0x5f54] == 0x60 ? uint16_t(s + a) : a;
    if (a >= 0x6000 && a < 0x8000) return uint16_t(s + (a - 0x6000));
    return a;
}

// The single-byte write behind poke, memcpy and memset. The mapping is read afresh for each byte,
// so a run that changes 0x5f54 or 0x5f55 affects its own later bytes. Callers run
// clear_button_bits once they are done.
void vm::raw_poke(uint16_t a, uint8_t v) {
    if (a >= 0x5e00 && a < 0x5f00) {
        ram[a] = v;
        cartdata_dirty = true;
        return;
    }
    ram[map_address(a)] = v;
}

// Keeps the low six bits of each player's button byte, whatever a write has just put there.
void vm::clear_button_bits() {
    for (int i = 0; i < 8; ++i) ram[0x5f4c + i] &= 0x3f;
}

std::vector<int32_t> vm::api_peek(int width, int address, std::optional<int> count) const {
    // A missing count means one value, a count below 1 gives an empty result, and large counts are
    // cut to 8192.
    int n = count ? std::min(*count, 8192) : 1;
    std::vector<int32_t> out;
    if (n < 1) return out;
    out.reserve(n);
    for (int k = 0; k < n; ++k) {
        // The cast wraps addresses at 64 KiB, so a read past 0xffff goes on at 0.
        uint16_t a = uint16_t(address + k * width);
        // Widths 1 and 2 read whole numbers, and width 2 is signed: bytes 00 80 give -32768. Width
        // 4 is the raw 16.16 value: bytes 00 80 01 00 give 1.5.
        if (width == 1) out.push_back(fix_from_int(read8(a)));
        else if (width == 2) out.push_back(fix_from_int(int16_t(read8(a) | read8(uint16_t(a + 1)) << 8)));
        else {
            uint32_t v = 0;
            for (int b = 0; b < 4; ++b) v |= uint32_t(read8(uint16_t(a + b))) << (8 * b);
            out.push_back(int32_t(v));
        }
    }
    return out;
}

void vm::api_poke(int width, int address, const std::vector<int32_t>& values) {
    // A poke without values writes a single zero.
    std::vector<int32_t> v = values.empty() ? std::vector<int32_t>{0} : values;
    for (size_t k = 0; k < v.size(); ++k) {
        uint16_t a = uint16_t(address + int(k) * width);
        // Width 4 stores all 32 bits, fraction included; the narrower widths store the whole part,
        // so 258 at width 2 is written as 02 01.
        uint32_t word = width == 4 ? uint32_t(v[k]) : uint32_t(fix_int(v[k]));
        for (int b = 0; b < width; ++b) raw_poke(uint16_t(a + b), uint8_t(word >> (8 * b)));
    }
    clear_button_bits();
}

void vm::api_memcpy(int dest, int src, int len) {
    if (len < 1) return;
    uint16_t d = uint16_t(dest), s = uint16_t(src);
    // The direction keeps overlapping copies right. Copying 0x20 bytes from 0x8000 to 0x8010
    // upwards would overwrite 0x8010 before it was read, so a higher destination is filled from
    // its end.
    if (s >= d) {
        for (int k = 0; k < len; ++k) raw_poke(uint16_t(d + k), read8(uint16_t(s + k)));
    } else {
        for (int k = len - 1; k >= 0; --k) raw_poke(uint16_t(d + k), read8(uint16_t(s + k)));
    }
    clear_button_bits();
}

// The length is 16.16, unlike the address: 0x10000 is one byte, and 0x28000 (2.5) fills two.
// Lengths under one, negatives included, do nothing.
void vm::api_memset(int address, uint8_t v, int32_t len) {
    int n = fix_int(len);
    if (len < 0x10000 || n < 1) return;
    for (int k = 0; k < n; ++k) raw_poke(uint16_t(address + k), v);
    clear_button_bits();
}

// Copies cartridge bytes back into memory. No length means the whole 0x4300 bytes from 0 to 0, and
// with file set it reports success without copying.
bool vm::api_reload(int dest, int src, std::optional<int> len, bool file) {
    // Addresses are unsigned 16-bit: a negative destination is the top of memory, and
    // the end check then keeps every write inside the 64 KiB.
    uint32_t d = uint32_t(dest) & 0xffff, s = uint32_t(src) & 0xffff;
    uint32_t n = 0x4300;
    if (!len) d = s = 0;
    else {
        if (*len < 1) return true;
        n = uint32_t(*len);
        // Checked before the first write, so a refused reload changes nothing: destination 0xfff0
        // with length 0x20 ends at 0x10010 and fails.
        if (d + n > 0x10000) return false;
    }
    if (file) return true;
    for (uint32_t k = 0; k < n; ++k) {
        // The source wraps at 64 KiB, and addresses from 0x4300 up read as zero. The write goes
        // straight to memory, without the screen mapping and without marking cartdata as changed.
        uint32_t a = (s + k) & 0xffff;
        ram[d + k] = a < 0x4300 ? game.rom[a] : 0;
    }
    clear_button_bits();
    return true;
}

// The opposite direction to api_reload: src is an address in memory and dest one in the cartridge
// image.
void vm::api_cstore(int dest, int src, std::optional<int> len, bool file) {
    int n = 0x4300;
    if (!len) dest = src = 0;
    else {
        if (*len < 1) return;
        n = *len;
    }
    if (!file) game.set_from_ram(ram, dest, src, n);
    clear_button_bits();
}

int32_t vm::api_dget(int32_t index) const {
    // The 64 slots of four bytes fill 0x5e00 to 0x5eff; slot 3 is at 0x5e0c. Other indices read as
    // 0.
    int i = fix_int(index);
    if (i < 0 || i >= 64) return 0;
    return int32_t(le32(&ram[0x5e00 + 4 * i]));
}

void vm::api_dset(int32_t index, int32_t v) {
    int i = fix_int(index);
    if (i < 0 || i >= 64) return;
    // Going through api_poke marks cartdata as changed, which is how the value gets from memory to
    // the battery at the end of the step.
    api_poke(4, 0x5e00 + 4 * i, {v});
}

// Does three jobs: without an argument it tells whether an id is set, with nil or an empty string
// it drops the id, and with a name it selects that id and returns whether saved data was found.
std::optional<bool> vm::api_cartdata(std::optional<std::string> id, bool given) {
    if (!given) return !cartdata_id.empty();
    if (!id || id->empty()) {
        cartdata_id.clear();
        return std::nullopt;
    }
    cartdata_id = *id;
    if (cartdata.size() == 256) {
        // Copied directly rather than poked, so loading the saved data does not itself count as a
        // change.
        std::copy(cartdata.begin(), cartdata.end(), ram.begin() + 0x5e00);
        return true;
    }
    return false;
}

// ---- input ----

void vm::button(int player, int index, int n) {
    if (player < 0 || player > 7 || index < 0 || index > 7) return;
    // Counts add up until api_buttons samples them, so the pad and the mouse can press the same
    // button in one frame.
    st.button_input[player * 8 + index] += n;
}

void vm::mouse(int x, int y, int b) {
    st.mouse_x = fix_from_int(x);
    st.mouse_y = fix_from_int(y);
    st.mouse_buttons = fix_from_int(b);
    // Set to 4.0 only when the button value is non-zero and differs from the one at the last
    // sampling; holding it steady gives 0.
    st.mouse_pressed = b >= 1 && st.mouse_buttons != st.mouse_prev_buttons ? fix_from_int(4) : 0;
    // Bit 1 of this register lets the mouse act as player 0's buttons: mouse bits 0, 1 and 2 press
    // buttons 5, 4 and 6.
    if (ram[0x5f2d] & 2) {
        if (b & 1) button(0, 5, 1);
        if (b & 2) button(0, 4, 1);
        if (b & 4) button(0, 6, 1);
    }
}

// Turns the counts gathered since the last call into held times and memory bits, then clears them.
// A button must be seen released before it can count: held from the start it stays at 0, and after
// a release the next press counts 1, 2, 3 for as long as it is held.
void vm::api_buttons() {
    for (int i = 0; i < 64; ++i) {
        uint8_t& bits = ram[0x5f4c + i / 8];
        uint8_t bit = uint8_t(1 << (i % 8));
        if (st.button_input[i] == 0) {
            st.button_armed[i] = 1;
            st.button_frames[i] = 0;
            bits &= uint8_t(~bit);
        } else if (st.button_armed[i]) {
            bits |= bit;
            ++st.button_frames[i];
        } else {
            bits &= uint8_t(~bit);
            st.button_frames[i] = 0;
        }
        st.button_input[i] = 0;
    }
    st.mouse_prev_buttons = st.mouse_buttons;
    // The sign is turned round: a total going from 3 to 5 gives -2.
    st.wheel_delta = st.wheel_prev - st.wheel_total;
    st.wheel_prev = st.wheel_total;
}

// Whatever is held now is ignored from the next sampling until it has been released.
void vm::api_mask_buttons() { st.button_armed.fill(0); }

value vm::api_btn(std::optional<int> b, int p, bool repeat) const {
    // Zero in either register means the default: a delay of 15 samplings, then a repeat every 4.
    int d = ram[0x5f5c] ? ram[0x5f5c] : 15, r = ram[0x5f5d] ? ram[0x5f5d] : 4;
    auto pressed = [&](int i) {
        int c = st.button_frames[i];
        if (!repeat) return c != 0;
        // With the defaults this is true at held times 1, 16, 20, 24 and so on. A delay of 255
        // turns repeating off and leaves only the first press.
        return c == 1 || (d != 255 && c > d && (c - d - 1) % r == 0);
    };
    if (!b) {
        // Without a button number the result covers players 0 and 1, eight bits each: button 3 of
        // player 1 is bit 11.
        int mask = 0;
        for (int i = 0; i < 16; ++i)
            if (pressed(i)) mask |= 1 << i;
        return value::of_int(mask);
    }
    if (*b < 0 || *b > 7 || p < 0 || p > 7) return value::of_bool(false);
    return value::of_bool(pressed(p * 8 + *b));
}

// ---- random numbers and time ----

void vm::api_srand(int32_t x) {
    // The top bit is dropped, so two seeds that differ only there give the same sequence. Zero is
    // replaced by a fixed non-zero start.
    uint32_t a = uint32_t(x) & 0x7fffffff;
    if (!a) a = 0xdeadbeef;
    uint32_t b = rotr(a ^ 0xbead29ba, 16) + a;
    for (int i = 0; i < 31; ++i) {
        a = a + b;
        b = rotr(b, 16) + a;
    }
    put32(&ram[0x5f44], b);
    put32(&ram[0x5f48], b + a);
}

int32_t vm::api_rnd(std::optional<int32_t> limit) {
    // Returns before the generator moves, and keeps the modulo below from dividing by zero.
    if (limit && *limit == 0) return 0;
    // The limit is used as raw 16.16 bits: 6.0 is 0x60000, so results run from 0 to just under 6.
    // No limit means 1.0, and a negative one counts as a large unsigned number.
    uint32_t m = limit ? uint32_t(*limit) : 0x10000;
    uint32_t hi = le32(&ram[0x5f44]), lo = le32(&ram[0x5f48]);
    hi = rotr(hi, 16) + lo;
    lo = hi + lo;
    put32(&ram[0x5f44], hi);
    put32(&ram[0x5f48], lo);
    return int32_t(hi % m);
}

// Seconds in 16.16 at 60 frames each: 90 frames give 98304, which is 1.5.
int32_t vm::api_time() const { return int32_t(uint32_t(frames * 65536 / 60)); }

void vm::api_init_ram() {
    ram.fill(0);
    ram[0x5f55] = 0x60;
    ram[0x5f56] = 0x20;
    ram[0x5f57] = 128;
    api_srand(int32_t(seed));
    frames = 0;
}

void vm::api_extcmd(const std::string& cmd) {
    // Only the first word counts. Without a space find returns npos and substr keeps the whole
    // string.
    std::string word = cmd.substr(0, cmd.find(' '));
    if (word == "reset") run();
    else if (word == "pause") {
        if (runner) runner->enter_pause();
    } else p8log::info("p8:stub:%s\n", ("extcmd(" + cmd + ")").c_str());
}

value vm::api_stat(int n) {
    auto I = [](int v) { return value::of_int(v); };
    auto S = [](const char* s) { return value::of_str(s); };
    // Bit 0 of this register opens the keyboard, mouse and wheel values below; while it is clear
    // they read as 0, false or an empty string.
    bool dev = ram[0x5f2d] & 1;
    if (n == 0) return value::of_num(runner ? runner->memory_used() : 0);
    // The share of the budget used, in 16.16: half of it gives 0x8000, or 0.5.
    if (n == 1 || n == 2) return value::of_num(int32_t(int64_t(instructions) * 65536 / instruction_budget));
    if (n == 4 || n == 6 || (n >= 58 && n <= 63)) return S("");
    if (n == 5) return I(25);
    if (n == 11) return I(1);
    if ((n >= 16 && n <= 19) || (n >= 46 && n <= 49)) return I(st.channels[n % 4].main.sfx);
    if ((n >= 20 && n <= 23) || (n >= 50 && n <= 53)) {
        auto& m = st.channels[n % 4].main;
        return m.sfx < 0 ? I(-1) : I(int(m.offset));
    }
    if (n == 24 || n == 54) return I(st.music.pattern);
    if (n == 25 || n == 55) return I(st.music.count);
    if (n == 26 || n == 56) return I(st.music.pattern < 0 ? 0 : int(st.music.offset));
    if (n == 30) return value::of_bool(dev && st.key_start != st.key_end);
    if (n == 31) {
        if (!(dev && st.key_start != st.key_end)) return S("");
        std::string s;
        for (int i = std::clamp(st.key_start, 0, 255); i < std::clamp(st.key_end, 0, 256); ++i) s.push_back(char(st.key_buffer[i]));
        // Reading empties the queue, so the same keys are not returned twice.
        st.key_start = st.key_end = 0;
        return value::of_str(s);
    }
    if (n >= 32 && n <= 34) return value::of_num(dev ? (n == 32 ? st.mouse_x : n == 33 ? st.mouse_y : st.mouse_buttons) : 0);
    if (n == 36) return value::of_num(dev ? st.wheel_delta : 0);
    if (n == 37) return value::of_num(dev ? st.mouse_pressed : 0);
    if (n == 38 || n == 39) return value::of_num(dev && (ram[0x5f2d] & 4) ? (n == 38 ? st.mouse_rel_x : st.mouse_rel_y) : 0);
    if (n == 57) return value::of_bool(st.music.pattern >= 0);
    if ((n >= 64 && n <= 71) || n == 100 || n == 101) return value::of_nil();
    if ((n >= 80 && n <= 85) || (n >= 90 && n <= 95)) {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        if (n < 90) gmtime_r(&now, &t);
        else localtime_r(&now, &t);
        int f[6] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
        // The tens choose the clock, UTC for 80 to 85 and local time for 90 to 95, and the last
        // digit chooses the field: 83 is the UTC hour.
        return I(f[n % 10]);
    }
    if (n == 120 || n == 121 || n == 149) return value::of_bool(false);
    if (n == 124) return S("/");
    if (n == 130) return value::of_str(game.title);
    if (n == 131) return value::of_str(game.author);
    if (n == 140) return value::of_num(int32_t(st.music.music_volume * 65536));
    if (n == 141) return value::of_num(int32_t(st.music.sfx_volume * 65536));
    if (n == 142) return S("none");
    if (n == 160) return S("0 0 0");
    if (n >= 200 && n <= 211) return value::of_str(menu_strings[n - 200]);
    return I(0);
}

// ---- picture ----

const uint8_t* vm::current_screen() const {
    // A paused machine shows the last finished frame. draw_target makes the same choice, so what
    // is drawn during a pause leaves the cartridge's own screen memory unchanged.
    if (paused) return front_screen.data();
    return &ram[ram[0x5f55] ? 0x6000 : 0x0000];
}

uint8_t* vm::draw_target() {
    if (paused) return front_screen.data();
    return &ram[ram[0x5f55] ? 0x6000 : 0x0000];
}

void vm::private_end_render() {
    // While paused, front_screen is itself being drawn on, and a copy from memory would wipe that
    // drawing.
    if (paused) return;
    const uint8_t* screen = &ram[ram[0x5f55] ? 0x6000 : 0x0000];
    std::copy_n(screen, 0x2000, front_screen.begin());
    // The display registers are kept with the picture, so render uses the palette and modes of
    // that frame even if the program has changed them since.
    std::copy_n(ram.begin() + 0x5f00, 128, front_registers.begin());
}

void vm::render(uint32_t* out) const {
    uint32_t table[256];
    // Bit 7 picks the second set of 16 colours and bits 4 to 6 are ignored: 0x05 is entry 5 and
    // 0x85 is entry 21.
    for (int i = 0; i < 256; ++i) table[i] = palette::argb[(i & 15) + 16 * (i >> 7)];
    const uint8_t* reg = front_registers.data();
    auto r = [&](int a) { return reg[a - 0x5f00]; };
    const int m = r(0x5f2c), mode2 = r(0x5f5f);
    const bool rotated = (m & 0xbc) == 0x84;
    // Outside the rotations a column depends on x alone and a row on y alone.
    int xs[128], ys[128];
    for (int i = 0; i < 128; ++i) {
        // Each axis masks out the other's bit, so one value can set both: 3 stretches both ways, 7
        // mirrors both and 0x83 flips both. Mirrored, column 100 shows column 27.
        int mx = m & 0xbd, my = m & 0xbe;
        xs[i] = mx == 5 ? std::min(127 - i, i) : mx == 1 ? i / 2 : mx == 0x81 ? 127 - i : i;
        ys[i] = my == 2 ? i / 2 : my == 6 ? std::min(127 - i, i) : my == 0x82 ? 127 - i : i;
    }
    // The colour each screen value shows on screen row sy.
    auto row_colours = [&](int sy, uint32_t shown[16]) {
        // One bit per screen row across 16 bytes: row 10 is bit 2 of 0x5f71.
        bool row = (r(0x5f70 + sy / 8) >> (sy % 8)) & 1;
        for (int c = 0; c < 16; ++c) {
            int v;
            if (mode2 == 16 && row) v = r(0x5f60 + c);
            else if ((mode2 & 0x30) == 0x30 && (mode2 & 15) == c) v = r(0x5f60 + ((sy / 8 + row) % 16));
            else v = r(0x5f10 + c);
            shown[c] = table[v];
        }
    };
    uint32_t shown[16];
    if (!rotated) {
        for (int y = 0; y < 128; ++y) {
            const int sy = ys[y];
            row_colours(sy, shown);
            const uint8_t* line = &front_screen[sy * 64];
            for (int x = 0; x < 128; ++x) {
                const int sx = xs[x];
                const uint8_t byte = line[sx >> 1];
                // Two pixels share a byte, the even column in the low four bits and the odd one in
                // the high four.
                out[y * 128 + x] = shown[sx & 1 ? byte >> 4 : byte & 15];
            }
        }
        return;
    }
    const int b0 = m & 1, b1 = m & 2;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // For 0x85 the top left output pixel comes from column 0 of row 127, a quarter turn
            // clockwise. 0x86 is a half turn, 0x87 the other quarter turn, and 0x84 leaves the
            // picture upright.
            int sx = b1 ? 127 - (b0 ? y : x) : (b0 ? y : x);
            int sy = ((m + 1) & 2) ? 127 - (b0 ? x : y) : (b0 ? x : y);
            // In a quarter turn the source row changes with every output pixel, so the colours
            // cannot be worked out once per line as above.
            row_colours(sy, shown);
            uint8_t byte = front_screen[sy * 64 + sx / 2];
            out[y * 128 + x] = shown[sx & 1 ? byte >> 4 : byte & 15];
        }
}

}  // namespace pico8
}  // namespace vantile::p8
