#pragma once
// The PICO-8 console machine: 64 KiB of console memory, the state that lives outside
// it (buttons, pointer, music player, sound channels), drawing, text, sound and the
// cartridge it runs. Numbers that cross the cartridge interface are 16.16 fixed-point
// words held in int32_t ("raw" values: 1.0 is 0x10000).
//
// The cartridge program itself runs in an interpreter that reaches the machine through
// the `script` interface below; the machine builds and runs without one, which is how
// the tests drive it.

#include "systems/pico8/Cart.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::p8 {

// Biquad filter (the Audio EQ Cookbook shapes the console's dampening uses).
struct filter {
    enum type { low_pass = 0, high_pass = 1, low_shelf = 2, high_shelf = 3 };
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    filter() = default;
    filter(int type, float frequency, float slope_or_q, float gain_db);
    float run(float x) {
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

inline int16_t fix_int(int32_t raw) { return int16_t(raw >> 16); }
inline int32_t fix_from_int(int v) { return int32_t(uint32_t(v) << 16); }

namespace pico8 {

inline constexpr char state_magic[9] = "VTPICO81";
inline constexpr int instruction_budget_default = 300000;

struct state {
    struct sfx_state {
        int16_t sfx = -1;
        double offset = 0, time = 0;
        uint8_t prev_pitch = 0;
        float prev_volume = 0;
    };
    struct synth_param {
        uint8_t waveform = 0, custom = 0, flags = 0, pitch = 0;
        float frequency = 0, volume = 0, phase = 0, noise_phase = 0, noise_value = 0;
        uint8_t is_music = 0;
        uint32_t noise_seed = 0x2545f491;
    };
    struct music_player {
        int16_t count = -1, pattern = -1;
        uint8_t mask = 0;
        float music_volume = 0.5f, sfx_volume = 0.5f, fade_volume = 0, fade_step = 0;
        double offset = -1.0;
        float length = 0;
    };
    struct channel {
        sfx_state main, instrument;
        int16_t queued = -1;
        float length = 0;
        uint8_t can_loop = 1, is_music = 0;
        synth_param current, previous;
        float crossfade = 0;
        uint8_t last_waveform = 0, last_pitch = 0;
        int32_t delay_index = 0;
        std::array<float, 366> short_delay{};
        std::array<float, 732> long_delay{};
        filter damp1{filter::high_shelf, 2400, 1, -6};
        filter damp2{filter::high_shelf, 1000, 1, -12};
    };

    std::array<int32_t, 64> button_frames{}, button_input{}, button_armed{};
    int32_t mouse_x = 0, mouse_y = 0, mouse_buttons = 0, mouse_prev_buttons = 0;
    int32_t mouse_rel_x = 0, mouse_rel_y = 0, mouse_pressed = 0;
    int32_t wheel_total = 0, wheel_prev = 0, wheel_delta = 0;
    int32_t key_start = 0, key_end = 0;
    std::array<uint8_t, 256> key_buffer{};
    music_player music;
    std::array<channel, 4> channels;

    static constexpr size_t block_size = 19656;
    // The fixed little-endian layout of the save state.
    std::vector<uint8_t> serialise() const;
    // Reads a block, refusing indices the sound code would use out of range.
    static std::optional<state> deserialise(const uint8_t* bytes, size_t size, std::string* error);
};

// What runs the cartridge's program: the interpreter with the boot cartridge in it.
// The machine calls these at the points a frame needs them.
class script {
public:
    virtual ~script() = default;
    // Starts the program text (replacing any running one); false when it cannot start.
    virtual bool run_cart(const std::string& code) = 0;
    // One frame of the cartridge's main loop: >= 0 while it lives, < 0 once ended,
    // nullopt when the frame itself failed.
    virtual std::optional<int> tick() = 0;
    // Opens the pause menu (extcmd "pause").
    virtual void enter_pause() {}
    // Diagnostics the host switches on: a traceback of the main coroutine, and a trace
    // of the built-in functions called during one frame.
    virtual void debug_trace() {}
    // Memory the interpreter uses after a full collection, KiB as a 16.16 number (stat 0).
    virtual int32_t memory_used() { return 0; }
    virtual void debug_calls(bool on) { (void)on; }
    // The interpreter's side of a save state, or nullopt when it cannot be written.
    virtual std::optional<std::string> persist() { return std::string(); }
    // Restores what persist() wrote; false leaves the interpreter as it was.
    virtual bool unpersist(const std::string& s) { return s.empty(); }
};

// One value crossing the cartridge interface (arguments and results).
struct value {
    enum kind : uint8_t { none, nil, boolean, number, string, table, function, thread };
    kind k = none;
    bool b = false;
    int32_t n = 0;
    std::string s;
    static value of_num(int32_t raw) { value v; v.k = number; v.n = raw; return v; }
    static value of_int(int i) { return of_num(fix_from_int(i)); }
    static value of_bool(bool x) { value v; v.k = boolean; v.b = x; return v; }
    static value of_str(std::string t) { value v; v.k = string; v.s = std::move(t); return v; }
    static value of_nil() { value v; v.k = nil; return v; }
};

class vm {
public:
    vm();
    ~vm();
    vm(const vm&) = delete;
    vm& operator=(const vm&) = delete;

    // Console memory and machine state (see the memory map in NOTES.md).
    memory ram{};
    state st;
    std::array<uint8_t, 0x2000> front_screen{};
    std::array<uint8_t, 128> front_registers{};
    cart game;
    cart bios;
    bool paused = false;
    std::string cartdata_id;
    std::vector<uint8_t> cartdata;
    bool cartdata_dirty = false;
    bool cartdata_changed = false;
    uint32_t seed = 0;
    uint64_t frames = 0;
    int32_t instructions = 0;
    int32_t instruction_budget = instruction_budget_default;
    std::unique_ptr<script> runner;

    // Lifecycle.
    bool load(const uint8_t* bytes, size_t size);
    void run();
    int step();

    // Host side.
    void button(int player, int index, int n);
    void mouse(int x, int y, int buttons);
    void render(uint32_t* argb) const;
    void get_audio(int16_t* out, int n);
    std::optional<std::vector<uint8_t>> save_state();
    bool load_state(const uint8_t* bytes, size_t size, std::string* error = nullptr);

    // Address redirection of the memory functions.
    uint16_t map_address(uint16_t a) const;
    uint8_t read8(uint16_t a) const { return ram[map_address(a)]; }
    void raw_poke(uint16_t a, uint8_t v);
    void clear_button_bits();

    // Memory, input and system functions.
    std::vector<int32_t> api_peek(int width, int address, std::optional<int> count) const;
    void api_poke(int width, int address, const std::vector<int32_t>& values);
    void api_memcpy(int dest, int src, int len);
    void api_memset(int address, uint8_t v, int32_t len);
    // false: the destination passes the end of memory ("bad memory access").
    bool api_reload(int dest, int src, std::optional<int> len, bool file);
    void api_cstore(int dest, int src, std::optional<int> len, bool file);
    int32_t api_dget(int32_t index) const;
    void api_dset(int32_t index, int32_t v);
    std::optional<bool> api_cartdata(std::optional<std::string> id, bool given);
    void api_buttons();
    void api_mask_buttons();
    value api_btn(std::optional<int> b, int p, bool repeat) const;
    void api_srand(int32_t x);
    int32_t api_rnd(std::optional<int32_t> limit);
    int32_t api_time() const;
    value api_stat(int n);
    void api_init_ram();
    void api_extcmd(const std::string& cmd);
    void private_end_render();
    const uint8_t* current_screen() const;
    uint8_t* draw_target();

    // Drawing primitives.
    void set_pixel(int x, int y, uint32_t colour);
    void hline(int x0, int x1, int y, uint32_t colour);
    void vline(int x, int y0, int y1, uint32_t colour);
    uint32_t colour_word(uint8_t pen) const;
    void apply_colour(int32_t c);
    void api_cls(uint8_t c);
    std::pair<int, int> api_camera(int x, int y);
    std::array<uint8_t, 4> api_clip(int x, int y, int w, std::optional<int> h, bool intersect);
    uint8_t api_color(std::optional<uint8_t> c);
    int32_t api_fillp(int32_t p);
    std::optional<uint8_t> api_private_pal(std::optional<uint8_t> c0, std::optional<uint8_t> c1, uint8_t mode);
    value api_palt(std::optional<int> c, std::optional<bool> t);
    int api_pget(int x, int y);
    void api_pset(int x, int y, std::optional<int32_t> c);
    void api_line(std::optional<int32_t> x0, std::optional<int32_t> y0, std::optional<int32_t> x1,
                  std::optional<int32_t> y1, std::optional<int32_t> c);
    void api_rect(int x0, int y0, int x1, int y1, std::optional<int32_t> c, bool fill);
    void api_circ(int x, int y, int r, std::optional<int32_t> c, bool fill);
    void api_oval(int x0, int y0, int x1, int y1, std::optional<int32_t> c, bool fill);

    // Sprites, map and textured lines.
    int api_sget(int x, int y) const;
    void api_sset(int x, int y, std::optional<int> c);
    value api_fget(std::optional<int> n, std::optional<int> f) const;
    void api_fset(std::optional<int> n, std::optional<int> f, std::optional<bool> v);
    int api_mget(int x, int y) const;
    void api_mset(int x, int y, uint8_t v);
    void api_spr(int n, int x, int y, std::optional<int32_t> w, std::optional<int32_t> h, bool fx, bool fy);
    void api_sspr(int sx, int sy, int sw, int sh, int dx, int dy, std::optional<int> dw, std::optional<int> dh,
                  bool fx, bool fy);
    void api_map(int cx, int cy, int sx, int sy, std::optional<int> cw, std::optional<int> ch, int layers);
    void api_tline(int x0, int y0, int x1, int y1, int32_t mx, int32_t my, std::optional<int32_t> mdx,
                   std::optional<int32_t> mdy, int layers);

    // Text.
    std::optional<std::pair<int32_t, int32_t>> api_print(std::optional<std::string> s, std::optional<int32_t> x,
                                                         std::optional<int32_t> y, std::optional<int32_t> c);
    std::array<uint8_t, 3> api_cursor(uint8_t x, uint8_t y, std::optional<uint8_t> c);

    // Sound.
    void api_sfx(int n, int channel, int offset, int length);
    void api_music(int n, int fade, int mask);

    // The instruction budget, called by the interpreter's count hook every 1,000
    // instructions. The cartridge's main coroutine yields its frame at the budget; code
    // that cannot yield (finalisers, metamethods under native calls, menu callbacks) is
    // stopped with an error at ten budgets so it can never hang the host.
    enum class budget_action { run_on, yield_frame, raise_error };
    budget_action count_instructions(bool in_main_coroutine, bool can_yield, bool inside_main_loop);
    static constexpr int hard_ceiling_budgets = 10;

    std::vector<uint8_t> code_dump() const { return {game.code.begin(), game.code.end()}; }

private:
    friend struct print_context;
    bool span_mode = false;
    std::array<int16_t, 128> span_left{}, span_right{};
    void fill_inverted();
    int sheet_texel(int x, int y) const;
    int map_cell(int x, int y) const;
    int map_width() const;
    int map_height() const;
    void set_music_pattern(int p);
    void stop_music();
    void update_sfx_state(state::channel& ch, state::sfx_state& s, state::synth_param& n, float m, float len,
                          bool is_music, bool can_loop, bool half, float dt);
    float get_synth_sample(state::synth_param& n);
    void play_print_sound(const std::string& s, size_t& i);
    void init_machine();
};

extern const std::array<std::string, 12> menu_strings;

}  // namespace pico8

namespace p8log {
// Writes to standard error only when PICO8_LOG is set (read once).
void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_enabled(bool on);  // tests switch the log on without the environment
}  // namespace p8log

}  // namespace vantile::p8
