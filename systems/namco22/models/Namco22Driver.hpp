#pragma once
// The System 22 machine object, board side: ROM regions, the video and geometry boards'
// memories, the two TMS320C25 geometry DSPs with their page maps, pins and the master's
// I/O ports, point memory and the point-data processor, DSP budgets, DSP control and the
// interrupts sent to the DSPs. Namco22SDriver is the Super System 22 board.

#include "systems/namco22/Namco22Device.hpp"
#include "systems/namco22/models/Namco22GPUFrame.hpp"
#include "systems/namco22/models/Sys22Renderer.hpp"
#include "systems/namco22/tms320c25/TMS320C25.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vantile::namco22 {

class Namco22Driver {
public:
    static constexpr unsigned kDirectWords = 28;
    // Finished direct polygons kept (as words) until the next picture draws them, so a
    // saved state carries them; more in one frame are drawn but not saved.
    static constexpr unsigned kPendingDirectPolys = 256;
    static constexpr uint32_t kPointRamWords = 0x20000;
    // Longest point-data run of one call: a list that leads back into itself stops here.
    static constexpr unsigned kMaxPointCommands = 0x8000;
    // And the most words one call moves: a loop of long copies ends here too. Far more
    // than an honest list moves (point RAM and DSP RAM hold 160K words together).
    static constexpr uint32_t kMaxPointWork = 1u << 22;
    // After a run a DSP's balance is at most 0 and at least minus the longest overshoot
    // (a repeated block move); a saved balance beyond this bound is refused so budgets
    // never overflow and a load never hands a DSP a huge run.
    static constexpr int32_t kMaxCycleBalance = 0x10000;

    Namco22Driver(int gametype, bool is_super);
    virtual ~Namco22Driver();
    Namco22Driver(const Namco22Driver&) = delete;
    Namco22Driver& operator=(const Namco22Driver&) = delete;

    // Regions: 0 "pointrom", 1 "textilemap", 2 "textile", 3 "sprite", 4 "gamma_proms".
    std::array<std::vector<uint8_t>, 5> regions;
    std::vector<uint8_t>& memregion(const char* name);

    // Point memory share of the video start: point ROM words, point RAM, DSP RAM fill.
    virtual void init_tables();
    void start() { init_tables(); }
    // The 8192-byte DSP internal ROM image (big-endian words); builds and wires both DSPs.
    void setup_dsps(const uint8_t* rom);
    void machine_reset();
    void post_load();
    void run_dsps(int cycles);
    void syscon_dspcontrol(uint8_t value);
    void dsp_vblank_irq();
    void dsp_serial_pulse();

    // The 68020's view of DSP RAM.
    uint32_t sys22_dspram_r(uint32_t offset) const;
    void sys22_dspram_w(uint32_t offset, uint32_t data, uint32_t mem_mask);

    uint32_t pointram_read(uint32_t address) const;
    uint32_t point_read(uint32_t address) const;
    void point_write(uint32_t address, uint32_t value);
    // Where set, point_write() adds to it the index of each word it writes: the scene
    // fuzz program puts back only those after a drawing.
    std::vector<uint32_t>* point_writes = nullptr;
    void pdp_handle_commands(uint16_t offset);

    static uint16_t master_space_read(void* ctx, int space, uint16_t address);
    static void master_space_write(void* ctx, int space, uint16_t address, uint16_t data);
    static uint16_t slave_space_read(void* ctx, int space, uint16_t address);
    static void slave_space_write(void* ctx, int space, uint16_t address, uint16_t data);

    // The screen's beam as the board last set it (frame number and line).
    void set_beam(uint64_t frame, int line) {
        screen_frame = frame;
        screen_line = line;
    }

    // Finished direct polygons (28 words each) go here; the renderer connects it.
    std::function<void(std::span<const uint16_t, kDirectWords>)> draw_direct_poly;

    // The layouts of the saved items: 1 lacks the geometry registers (camera, light,
    // view window, object registers, normal shades), which a game may set once and keep.
    static constexpr int kStateLayout = 2;
    static constexpr bool known_layout(int layout) { return layout == 1 || layout == 2; }
    // The board's saved items in order, then the master's and the slave's.
    virtual void state_items(std::vector<Namco22Processor::saved_item>& list, int layout = kStateLayout);
    // The same list, built into storage the driver keeps (every load, save and check
    // lists them); valid until the next call.
    const std::vector<Namco22Processor::saved_item>& listed_items(int layout = kStateLayout) {
        listed_.clear();
        state_items(listed_, layout);
        return listed_;
    }
    std::vector<uint8_t> save_state();
    // Empty when the bytes may be restored, else why not. Nothing is changed.
    std::string check_state(std::span<const uint8_t> bytes, int layout = kStateLayout);
    // Checks, copies and runs post_load; a refused block keeps the previous state. An
    // older layout leaves the registers it lacks as they are.
    bool load_state(std::span<const uint8_t> bytes, std::string* error = nullptr, int layout = kStateLayout);
    // The copy and post_load of a block check_state passed, copying of its items of
    // kOverWholeBelow bytes or more only their bytes in [from, to), the smaller ones
    // whole: the caller knows the rest of the large ones equals what the board holds (a
    // whole block's span gives load_state's result).
    static constexpr size_t kOverWholeBelow = 2048;
    void apply_state(std::span<const uint8_t> bytes, int layout, size_t from, size_t to);

    const bool is_super;
    const int gametype;

    // --- Video (Namco22Video.cpp) ----------------------------------------------------
    static constexpr int kWidth = 640, kHeight = 480;
    // Video start: the tables above, the texture tables, the text bitmap and a new
    // renderer; connects the direct-polygon sink.
    void video_start();
    void add_direct_poly(std::span<const uint16_t, kDirectWords> w);
    // The scene node of one direct polygon (add_direct_poly after its checks).
    void make_direct_node(std::span<const uint16_t, kDirectWords> w);
    void simulate_slavedsp();
    void slavesim_handle_bb0003(uint32_t data);
    void slavesim_handle_200002(uint32_t data, uint32_t code);
    using Matrix = std::array<std::array<float, 4>, 4>;
    void blit_polyobject(uint32_t code, const Matrix& m);
    void blit_quads(uint32_t address, uint32_t count, const Matrix& m);
    void blit_single_quad(uint32_t color, uint32_t address, const Matrix& m, uint32_t shift, uint32_t flags, uint32_t format);
    // The same with the quad's 20 point words (texel coordinates, then vertices) read.
    // `ram_words`: they are point RAM's words as stored, whose vertex words are taken as
    // 24-bit signed values (the texel words and the other arguments are read below bit
    // 24 only).
    void blit_single_quad_words(uint32_t color, const uint32_t* words, const Matrix& m, uint32_t shift, uint32_t flags, uint32_t format,
                                bool ram_words = false);
    void register_normals(uint32_t address, const Matrix& m);
    // `count` point words from `address` as point_read gives them, in one go where they
    // lie in one memory.
    void read_point_words(uint32_t address, uint32_t* out, size_t count) const;
    void matrix3d_apply_reflection(Matrix& m) const;
    void render_scene();
    // What the quads of one screen update share: the mixer's and the depth-cue registers'
    // part of a Super System 22 quad's record (cue by fog select), worked out once.
    struct QuadFrame {
        std::array<int, 4> fade_color{}, poly_color{}, fog_color{};
        int fade_factor = 0, alpha = 0, translucent_palette = 0;
        bool poly_color_enable = false;
        struct Cue {
            bool on = false;
            int bank = 0, delta = 0;
            const uint8_t* table = nullptr;
        };
        std::array<Cue, 4> cue{};
    };
    QuadFrame quad_frame() const;
    void poly3d_drawquad(const sys22_quad& q, const QuadFrame& f);
    // The clip rectangle and screen centre of the last quad drawn, with the view and
    // clip words (as in sys22_quad) they were worked out from (none before the first).
    struct QuadView {
        bool known = false;
        std::array<int32_t, 6> words{};
        PolyRect clip;
        double cx = 0, cy = 0;
    } quad_view;
    // A quad's projected vertices (n of them, a fan) with its render parameters.
    void draw_quad_vertices(const sys22_quad& q, int n, const PolyVertex* v, const PolyRect& clip, const QuadFrame& f);
    // Scene housekeeping at the start of a screen update; true when the simulation is due.
    bool frame_housekeeping();
    bool simulation_due() const;
    void update_mixer();
    void update_pens();
    // Screen updates into `picture`; 0 as the board expects.
    int screen_update();
    int screen_update_sys22();
    int screen_update_sys22s();
    // For the fuzz programs: a screen update drawing only rows [first, end) of the
    // picture, each as screen_update() draws it; the other rows are left as they were.
    int screen_update_rows(int first, int end);
    // The captured variant: fills `frame` instead of rasterising the primitives.
    void screen_update_gpu(Namco22GPUFrame& frame);
    // For the fuzz programs: the captured update whose picture, text planes and priority
    // map are made only for rows [first, end), each as screen_update_gpu() makes it (the
    // primitives all captured); the other rows are left as they were.
    void screen_update_gpu_rows(Namco22GPUFrame& frame, int first, int end);
    void draw_text_layer();
    // The text bitmap and priority map only, without the mix.
    void draw_text_layer_only();
    void sys22_mix_text_layer();
    void sys22s_mix_text_layer(int value);
    void draw_sprites();
    void draw_sprite_group(bool vics, uint32_t list, uint32_t attrs, int count, int xoffs, int yoffs, int doubling);
    void render_sprite(const sys22_sprite& s);
    void poly3d_drawsprite(int code, int color, int x, int y, int scale_x, int scale_y, int flip_x, int flip_y, int cz,
                           int above_text, bool fade_enable, int alpha, const PolyRect& clip);
    void update_depth_cue_tables();

    // Register accessors of the video board.
    uint16_t sys22_tilemapattr_r(int reg) const;
    void sys22_tilemapattr_w(int reg, uint16_t data, uint16_t mask = 0xFFFF);
    uint32_t sys22s_vics_control_r(uint32_t offset) const;
    void sys22s_vics_control_w(uint32_t offset, uint32_t data, uint32_t mask = 0xFFFFFFFF);
    uint16_t spotram_r(int reg);
    void spotram_w(int reg, uint16_t data, uint16_t mask = 0xFFFF);
    uint16_t sys22s_czattr_r(int word) const;
    void sys22s_czattr_w(int word, uint16_t data, uint16_t mask = 0xFFFF);
    uint32_t sys22s_czram_r(uint32_t offset) const;
    void sys22s_czram_w(uint32_t offset, uint32_t data, uint32_t mask = 0xFFFFFFFF);

    // 68020-order views of the word memories.
    static uint8_t byte_of(const std::vector<uint32_t>& m, size_t n) {
        return n / 4 < m.size() ? static_cast<uint8_t>(m[n / 4] >> (8 * (3 - (n & 3)))) : 0;
    }
    static uint16_t half_of(const std::vector<uint32_t>& m, size_t n) {
        return n / 2 < m.size() ? static_cast<uint16_t>(m[n / 2] >> ((n & 1) ? 0 : 16)) : 0;
    }
    uint8_t mixer(size_t n) const { return byte_of(mixer_ram, n); }

    // Geometry registers.
    Matrix camera_matrix{};
    uint8_t mirror_flags = 0;
    bool cull_inverted = false;
    int32_t base_priority = 0;
    uint32_t object_depth_shift = 0, object_attributes = 0;
    int32_t object_pen_mode = 0;
    int32_t view_x = 0, view_y = 0, clip_top = 0, clip_bottom = 0, clip_left = 0, clip_right = 0;
    float focal_length = 0;
    std::array<float, 3> light_vector{};
    int32_t ambient_level = 0, diffuse_level = 0;
    static constexpr int kMaxShades = 128;
    std::array<uint8_t, kMaxShades> normal_shades{};
    int32_t shade_count = 0, shade_cursor = 0;
    // Work bound of one simulation: a hostile list cannot hold up the frame.
    static constexpr uint32_t kMaxSimulationWords = 1u << 21;
    uint32_t simulation_work = 0;

    // Mixer state copied by update_mixer.
    struct Mixer {
        uint16_t flags = 0;
        int bg_palbase = 0, text_palbase = 0;
        std::array<std::array<int, 3>, 3> shadow{};
        std::array<int, 3> gain{0x100, 0x100, 0x100};
        std::array<uint8_t, 4> fog_mask{};
        std::array<std::array<int, 3>, 4> fog_color{};
        // Super System 22.
        std::array<int, 3> poly_color{}, super_fog{}, bg_color{}, fade_color{};
        bool poly_color_enable = false;
        int spot_factor = 0, translucent_palette = 0, alpha_pen = 0, poly_alpha = 0;
        int text_alpha_lo = 0, text_alpha_hi = 0, text_alpha_nibble = 0, text_alpha = 0;
        int fade_factor = 0, super_flags = 0, layers = 0;
    } mix;

    Namco22Textures textures;
    std::unique_ptr<sys22_renderer> renderer;
    std::vector<uint32_t> pens = std::vector<uint32_t>(32768);
    // The palette words the pens were last made from: update_pens() remakes them only
    // when the palette differs.
    std::vector<uint32_t> pens_palette;
    std::vector<uint32_t> picture = std::vector<uint32_t>(kWidth * kHeight);
    std::vector<uint8_t> priority_map = std::vector<uint8_t>(kWidth * kHeight);
    std::vector<uint16_t> text_bitmap = std::vector<uint16_t>(kWidth * kHeight);
    // The rows a screen update draws (all but in screen_update_rows and
    // screen_update_gpu_rows).
    int rows_first = 0, rows_end = kHeight;
    // Sets them, and the renderer's with `renderer_too`, until the result is gone.
    struct RowsOnly {
        Namco22Driver& d;
        RowsOnly(Namco22Driver& driver, int first, int end, bool renderer_too);
        ~RowsOnly();
    };
    // Per picture row, the columns [from, to) the text layer drew in since the priority
    // map was cleared. Only the text sets its priority bit (the primitives keep it), so
    // the text mixes look for their pixels there alone.
    struct TextSpan {
        uint16_t from = kWidth, to = 0;
    };
    std::array<TextSpan, kHeight> text_spans{};
    void clear_text_spans() { text_spans.fill(TextSpan{}); }
    // The output gamma for red and green together, kept while what it is made from
    // stays the same: on Super System 22 the mixer's gamma bytes (their copy beside it).
    std::vector<uint32_t> gamma_red_green;
    std::array<uint8_t, 512> gamma_red_green_bytes{};
    // System 22: the same table from the red and green output words after the gains.
    std::array<uint32_t, 512> gamma_red_green_levels{};
    // The layer clear, the gamma pass, the quads' projection, the triangle and quad set-up,
    // the Super System 22 rows and the sprite rows run in AVX2 where the host has it;
    // false takes the SSE2 code (the tests compare the two).
    bool use_avx2 = true;
    std::array<uint16_t, 8> tilemap_attr{};
    std::array<uint16_t, 480> scroll_lines{};
    int scroll_filled = 0;
    uint64_t scroll_frame = 0;
    void fill_scroll();
    // Super System 22: depth cue, spot.
    std::array<uint16_t, 8> cz_attr{};
    std::array<std::array<uint16_t, 256>, 4> cz_banks{};
    std::array<std::array<uint8_t, 8192>, 4> cz_tables{};
    std::array<bool, 4> cz_dirty{};
    std::vector<uint16_t> spot_ram = std::vector<uint16_t>(2048);
    uint16_t spot_address = 0, spot_control = 0;

    std::unique_ptr<ns22_gpu_capture> capture;
    bool capturing = false;
    void capture_quad(const sys22_object_data& o, int n, const PolyVertex* v, const PolyRect& clip);
    void capture_sprite(const sys22_object_data& o, const PolyVertex* v, const PolyRect& clip);

    // Memories (host-endian words).
    std::vector<uint32_t> dsp_ram, palette_ram, text_ram, mixer_ram, cz_ram, sprite_ram, vics_data, vics_control;
    std::vector<uint16_t> master_data_ram, master_ext_ram, slave_ext_ram, internal_rom;
    std::vector<uint32_t> point_ram, point_rom;

    std::unique_ptr<TMS320C25> master, slave;

    uint8_t master_running = 0, slave_running = 0;
    int32_t master_cycles = 0, slave_cycles = 0;
    uint8_t dsp_irq_on = 0;
    uint16_t master_bio = 0;
    uint32_t point_cursor = 0, point_value = 0;
    uint16_t serial_next = 0, serial_word = 0;
    int32_t direct_count = 0;
    std::array<uint16_t, kDirectWords> direct_words{};
    int32_t pending_direct_count = 0;
    std::array<uint16_t, kPendingDirectPolys * kDirectWords> pending_direct{};
    int32_t upload_state = 0;
    uint32_t upload_address = 0;
    uint16_t dspram_mode = 0, dspram_high = 0;
    uint8_t slave_enabled = 0, scene_ready = 0;
    uint64_t scene_ready_frame = 0;
    uint8_t list_end_seen = 0;
    uint16_t master_port2 = 0;

    uint64_t screen_frame = 0;
    int screen_line = 0;

private:
    std::vector<Namco22Processor::saved_item> listed_;  // listed_items' storage

protected:
    uint32_t point_ram_base() const { return is_super ? 0xF80000 : 0xF00000; }

private:
    std::unique_ptr<TMS320C25> make_dsp(bool is_master);
    uint16_t master_port_read(uint16_t port);
    void master_port_write(uint16_t port, uint16_t data);
    void slave_upload(uint16_t data);
    void direct_word(uint16_t data);
    uint32_t& dsp_word(uint32_t k) { return dsp_ram[k & 0x7FFF]; }
};

class Namco22SDriver : public Namco22Driver {
public:
    explicit Namco22SDriver(int gametype) : Namco22Driver(gametype, true) {}
    void init_tables() override;
    void sys22s_chipselect_w(uint32_t offset, uint32_t data, uint32_t mem_mask);
    void state_items(std::vector<Namco22Processor::saved_item>& list, int layout = kStateLayout) override;

    uint32_t chipselect = 0;
};

// The Super System 22 output gamma of n pixels in place: rg[(pixel >> 8) & 0xFFFF] gives
// red and green, blue[pixel & 0xFF] blue and the top byte. `avx2` allows the AVX2 pass.
void apply_gamma(uint32_t* px, size_t n, const uint32_t* rg, const uint32_t* blue, bool avx2 = false);
// n picture pixels set to `bg` and their priority bytes to 0; `avx2` allows the AVX2 pass.
void clear_layers(uint32_t* px, uint8_t* prio, size_t n, uint32_t bg, bool avx2);

// Inline: the display-list walk reads point memory word by word.
inline uint32_t Namco22Driver::pointram_read(uint32_t address) const {
    if ((address & 0xFFFE0000u) != point_ram_base() || point_ram.empty()) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<int32_t>(point_ram[address - point_ram_base()] << 8) >> 8);
}

inline uint32_t Namco22Driver::point_read(uint32_t address) const {
    const uint32_t a = address & 0xFFFFFF;
    if (a < point_rom.size()) return point_rom[a];
    return pointram_read(a);
}

}  // namespace vantile::namco22
