#pragma once
// The System 22 sound and I/O board: the M37710 with its memory map, the C352 PCM
// voices, the MB87078 volume chip of Super System 22, the processor's ports and analog
// inputs wired to the cabinet, and the Alpine ski motor, the Prop Cycle pedal and the
// Armadillo Racing trackball. The C352 is kept in step with the processor lazily and
// hands out stereo frames at 85,333 1/3 per second (one per 96 processor cycles).

#include "systems/namco22/m37710/M37710.hpp"
#include "systems/namco22/models/C352.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantile::namco22 {

class sys22_mcu : public ns22_mcu_bus {
public:
    // Processor cycles per output frame; the processor counts 8,192,000 cycles a second.
    static constexpr int64_t kCyclesPerFrame = 96;
    static constexpr int kBatchFrames = 4096;
    static constexpr size_t kOutputFloats = 0x20000;
    static constexpr size_t kInternalRAM = 0x880;
    static constexpr size_t kProgramSize = 0x80000;
    static constexpr size_t kInternalROMSize = 0x4000;
    static constexpr int64_t kBallPeriod = 0x28000;   // 20 ms
    static constexpr int64_t kMotorTravel = 4096000;  // 0.5 s
    // The longest period a timer is armed with (about 134 s); a saved one beyond is refused.
    static constexpr int64_t kMaxPeriod = int64_t{1} << 40;
    // How far the sample clock may trail the processor in a saved state (about 3 s).
    static constexpr int64_t kMaxFramesBehind = int64_t{1} << 18;
    static constexpr size_t kStateSize = 3768;
    // Game types with their own wiring.
    static constexpr int kPropCycle = 4, kArmadillo = 16;

    struct timer_rec {
        int64_t countdown = -1;  // negative: stopped
        int64_t period = -1;     // -1: none
        int32_t parameter = 0;
        int32_t unused = 0;
    };
    static_assert(sizeof(timer_rec) == 24);
    enum Timer { kTimerA, kTimerB, kTimerC, kTimerD };

    sys22_mcu(int32_t gametype, bool is_super, uint16_t* shared, const uint8_t* internal_rom, const uint8_t* program,
              size_t program_length, const uint8_t* samples, size_t samples_length, const float* speakers);
    sys22_mcu(const sys22_mcu&) = delete;
    sys22_mcu& operator=(const sys22_mcu&) = delete;
    ~sys22_mcu();

    uint8_t slow_r(uint32_t address) override;
    void slow_w(uint32_t address, uint8_t value) override;
    uint16_t slow_r16(uint32_t address) override;
    void slow_w16(uint32_t address, uint16_t value) override;

    void reset();
    void enable(bool on);
    // Runs the processor (or only time, while it is stopped) and the board's timers;
    // returns the cycles used.
    int run(int cycles);
    // Super System 22: INT0 at line 480, INT2 at line 240.
    void scanline(int line);
    // The frames made since the last call (left, right), after catching up.
    const float* audio(int* frames);
    void catch_up();
    void mb87078_recalc();
    void pedal_update();
    void trackball_update();

    std::vector<Namco22Processor::saved_item> state_items();
    std::vector<uint8_t> save_state();
    // Empty when a saved block may be loaded into this board, else why not.
    std::string check_state(std::span<const uint8_t> block) const;
    // Checks, then copies; a refused block changes nothing.
    bool load_state(std::span<const uint8_t> block, std::string* error = nullptr);
    // The copy of a block check_state passed.
    void apply_state(std::span<const uint8_t> block);

    // The pedal scale, SN22_PEDAL, read once on first use: 1.0 unless the text is a
    // finite positive number. set_pedal_scale replaces it, with the same rule.
    static double pedal_scale();
    static void set_pedal_scale(double scale);
    static double parse_pedal_scale(const char* text);
    // The gain table index an MB87078 setting selects.
    static uint8_t volume_index_of(uint16_t word);
    static const std::array<float, 66>& gain_table();

    // Fed by the board every frame.
    uint16_t inputs = 0xFFFF;
    std::array<uint16_t, 8> adc{};
    std::array<uint16_t, 2> opt{};
    uint8_t rotated_ball = 1;

    uint8_t p5_on_bit5 = 0, p5_on_bit6 = 0;
    int32_t gametype;
    uint8_t is_super;
    uint8_t alpine_motor_game;
    uint8_t enabled = 0;
    std::array<uint8_t, kInternalRAM> internal_ram{};
    uint32_t ram_end;
    std::vector<uint8_t> program;
    std::vector<uint8_t> internal_rom;
    std::vector<uint8_t> sample_rom;
    uint8_t port4 = 0, port5 = 0;
    std::array<float, 8> speaker_mix{};
    std::array<float, 4> channel_gain{1.0f, 1.0f, 1.0f, 1.0f};
    int64_t frames_made = 0;
    std::vector<float> output;
    int32_t frames_ready = 0;
    std::vector<int16_t> scratch;
    std::array<uint8_t, 4> volume_index{0x42, 0x42, 0x42, 0x42};
    std::array<uint16_t, 4> volume_word{0x7F, 0x7F, 0x7F, 0x7F};
    uint8_t volume_data = 0, volume_control = 0;
    int32_t motor_state = 2;
    std::array<timer_rec, 4> timers{};
    std::array<uint16_t, 2> ball_last{};
    std::array<int32_t, 2> ball_rest{};

    C352 c352;
    M37710CPU cpu;

private:
    void port4_w(uint8_t v);
    uint8_t port5_r() const;
    void pulse(int32_t parameter);
    void step_repeating(timer_rec& t, int64_t used, bool ball);
    void arm(timer_rec& t, int64_t period, int32_t parameter);
    uint8_t byte_r(uint32_t address);
    void byte_w(uint32_t address, uint8_t value);
};

}  // namespace vantile::namco22
