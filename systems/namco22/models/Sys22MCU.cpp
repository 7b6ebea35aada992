// The System 22 sound and I/O board.
#include "systems/namco22/models/Sys22MCU.hpp"

#include "emukit/SpareBuffers.hpp"
#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vantile::namco22 {

namespace {

// The processor's count inputs and up/down pins of timers A2 and A3.
constexpr int kA2Input = 27, kA3Input = 28, kA2UpDown = 35, kA3UpDown = 36;
constexpr int kINT0 = 19, kINT2 = 17;

// The environment is read once, on first use. A later change to SN22_PEDAL has no effect, while
// set_pedal_scale writes through this reference and so changes the scale for every board in the
// process.
double& pedal_scale_slot() {
    static double scale = sys22_mcu::parse_pedal_scale(std::getenv("SN22_PEDAL"));
    return scale;
}

}  // namespace

// Anything unusable falls back to 1.0: null or empty text, text that does not begin with a number,
// zero, negatives, infinities and NaN. Trailing characters are ignored, so "1.5x" gives 1.5. The
// result can therefore be used as a divisor.
double sys22_mcu::parse_pedal_scale(const char* text) {
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v) || !(v > 0)) return 1.0;
    return v;
}

double sys22_mcu::pedal_scale() { return pedal_scale_slot(); }

void sys22_mcu::set_pedal_scale(double scale) { pedal_scale_slot() = std::isfinite(scale) && scale > 0 ? scale : 1.0; }

// Attenuation in half-decibel steps: index 2 is -1 dB, about 0.891, and index 63 is -31.5 dB. The
// table is built once and check_state compares saved gains with it bit for bit, so a change to how
// an entry is computed can make existing states fail.
const std::array<float, 66>& sys22_mcu::gain_table() {
    static const std::array<float, 66> table = [] {
        std::array<float, 66> t{};
        for (int i = 0; i < 64; ++i) t[static_cast<size_t>(i)] = static_cast<float>(std::pow(10.0, -0.5 * i / 20.0));
        t[64] = 0.025118863f;  // -32 dB
        t[65] = 0.0f;          // muted
        return t;
    }();
    return table;
}

// Turns a nine-bit setting into a gain_table index; the order of the tests is the priority. A
// clear bit 6 mutes whatever else is set, then bit 8 picks -32 dB, then bit 7 picks full level.
// Otherwise the low six bits count upwards in loudness: 0x7F gives index 0 and 0x40 gives index
// 63.
uint8_t sys22_mcu::volume_index_of(uint16_t word) {
    if (!(word & 0x40)) return 65;
    if (word & 0x100) return 64;
    if (word & 0x80) return 0;
    return static_cast<uint8_t>(63 - (word & 0x3F));
}

// The program and the samples go to the next board built: fresh ones fault in page by page.
sys22_mcu::~sys22_mcu() {
    SpareBuffers<uint8_t>::shared().give(std::move(program));
    SpareBuffers<uint8_t>::shared().give(std::move(sample_rom));
}

// The shared memory is used in place, not copied, so it must hold 0x8000 bytes and outlive the
// board. The page tables point into this object's buffers and the callbacks capture this, so a
// constructed board has to stay at its address.
sys22_mcu::sys22_mcu(int32_t gametype_, bool is_super_, uint16_t* shared, const uint8_t* internal_rom_,
                     const uint8_t* program_, size_t program_length, const uint8_t* samples, size_t samples_length,
                     const float* speakers)
    : gametype(gametype_),
      is_super(is_super_ ? 1 : 0),
      alpine_motor_game(gametype_ == 1 || gametype_ == 11 || gametype_ == 12 ? 1 : 0),
      ram_end(is_super_ ? 0x880 : 0x280),
      cpu(16384000, *this, is_super_) {
    // Both in the storage of a board gone where there is one (emukit/SpareBuffers.hpp).
    SpareBuffers<uint8_t>::fill(program, kProgramSize, 0);
    // A longer image is cut at kProgramSize, and a shorter one leaves the zeros of the fill above
    // in the remainder.
    if (program_) std::memcpy(program.data(), program_, std::min(program_length, kProgramSize));
    if (!is_super) {
        internal_rom.assign(kInternalROMSize, 0);
        // Copies a fixed kInternalROMSize bytes with no length to check against, so the caller's
        // image must be at least that long. Without an image the ROM reads as zeros.
        if (internal_rom_) std::copy_n(internal_rom_, kInternalROMSize, internal_rom.begin());
    }
    if (samples && samples_length) {
        sample_rom = SpareBuffers<uint8_t>::shared().take(samples_length);
        sample_rom.resize(samples_length);
        std::memcpy(sample_rom.data(), samples, samples_length);
    }
    // One silent byte stands in for an absent sample ROM, so the C352 is given a real pointer and
    // a size that is not zero.
    if (sample_rom.empty()) sample_rom.assign(1, 0);
    if (speakers)
        std::copy_n(speakers, 8, speaker_mix.begin());
    else
        speaker_mix = {1, 0, 0, 1, 1, 0, 0, 1};

    // Plain memory goes straight through the page tables; the rest takes the slow calls.
    read_page.fill(nullptr);
    write_page.fill(nullptr);
    // Bytes are seen in host order: on a little-endian host the even address is the low half of
    // each word. With a null pointer pages 0x4 to 0xB stay unmapped, so reads there fall through
    // to slow_r and give 0.
    auto* shared_bytes = reinterpret_cast<uint8_t*>(shared);
    if (shared_bytes)
        for (uint32_t p = 0x4; p < 0xC; ++p) read_page[p] = write_page[p] = shared_bytes + (p - 0x4) * 0x1000;
    // These pages get a read pointer but no write pointer, which is how byte_w recognises ROM and
    // drops the write. On the super board they show the program image at its own offset, page 0xC
    // being offset 0xC000; on the other they show the internal ROM from its start.
    for (uint32_t p = 0xC; p < 0x10; ++p)
        read_page[p] = is_super ? program.data() + p * 0x1000 : internal_rom.data() + (p - 0xC) * 0x1000;
    for (uint32_t p = 0x200; p < 0x280; ++p) read_page[p] = program.data() + (p - 0x200) * 0x1000;

    c352.sample_memory = sample_rom.data();
    c352.sample_size = sample_rom.size();
    c352.catch_up = [this] { catch_up(); };
    c352.deviceStart();
    cpu.deviceStart();
    cpu.save_extra();

    if (is_super) {
        cpu.port_in[4] = [this] { return port4; };
        cpu.port_out[4] = [this](uint8_t v) { port4_w(v); };
        cpu.port_in[5] = [this] { return port5_r(); };
        cpu.port_out[5] = [this](uint8_t v) { port5 = v; };
        cpu.port_in[6] = [] { return uint8_t{0}; };
        for (size_t k = 0; k < 4; ++k) cpu.analog_in[4 + k] = [this, k] { return adc[k]; };
    } else {
        cpu.port_in[4] = [] { return uint8_t{0x10}; };
    }

    output.assign(kOutputFloats, 0.0f);
    scratch.assign(static_cast<size_t>(kBatchFrames) * 4, 0);
    reset();
}

// --- Memory map ---------------------------------------------------------------------

uint8_t sys22_mcu::slow_r(uint32_t a) {
    a &= 0xFFFFFF;
    // The first 0x80 addresses are the processor's own registers. internal_ram is indexed by the
    // full address, so its first 0x80 bytes are never reached through the memory map.
    if (a < 0x80) return cpu.internal_r(a);
    if (a < ram_end) return internal_ram[a];
    if (a >= 0x2000 && a <= 0x2FFF) {
        // C352 registers are 16 bits wide and sit at even addresses, low byte first: 0x2003 is the
        // high byte of register 1.
        const uint16_t reg = c352.read((a - 0x2000) >> 1);
        return static_cast<uint8_t>((a & 1) ? reg >> 8 : reg);
    }
    return 0;
}

void sys22_mcu::slow_w(uint32_t a, uint8_t v) {
    a &= 0xFFFFFF;
    if (a < 0x80) {
        cpu.internal_w(a, v);
    } else if (a < ram_end) {
        internal_ram[a] = v;
    } else if (a >= 0x2000 && a <= 0x2FFF) {
        const bool high = a & 1;
        // The mask limits a byte write to its own half of the register. The value is already
        // shifted into that half.
        c352.write((a - 0x2000) >> 1, static_cast<uint16_t>(high ? v << 8 : v), high ? 0xFF00 : 0x00FF);
    } else if (is_super && a == 0x308002) {
        volume_control = v & 0x1F;
    } else if (is_super && a == 0x308000) {
        volume_data = v & 0x3F;
        // The data write is what commits a setting, so the control latch must be written first.
        // Control bits 0 and 1 choose the channel and bits 2 to 4 become bits 6 to 8 of the word.
        // Control 0x07 followed by data 0x3F stores 0x7F for channel 3, which is full level.
        volume_word[volume_control & 3] = static_cast<uint16_t>((v & 0x3F) | ((volume_control >> 2) & 7) << 6);
        mb87078_recalc();
    }
}

uint8_t sys22_mcu::byte_r(uint32_t a) {
    a &= 0xFFFFFF;
    const uint8_t* p = read_page[a >> 12];
    return p ? p[a & 0xFFF] : slow_r(a);
}

void sys22_mcu::byte_w(uint32_t a, uint8_t v) {
    a &= 0xFFFFFF;
    uint8_t* p = write_page[a >> 12];
    if (p)
        p[a & 0xFFF] = v;
    else if (!read_page[a >> 12])  // a ROM page
        slow_w(a, v);
}

uint16_t sys22_mcu::slow_r16(uint32_t a) {
    a &= 0xFFFFFF;
    // An aligned word is a single register access; two byte reads would access the C352 twice.
    // Other addresses are split into bytes, each looked up on its own, so a word may straddle two
    // pages or wrap at the top of the 24-bit space.
    if (!(a & 1) && a >= 0x2000 && a <= 0x2FFE) return c352.read((a - 0x2000) >> 1);
    const uint8_t lo = byte_r(a);
    return static_cast<uint16_t>(lo | byte_r(a + 1) << 8);
}

void sys22_mcu::slow_w16(uint32_t a, uint16_t v) {
    a &= 0xFFFFFF;
    if (!(a & 1) && a >= 0x2000 && a <= 0x2FFE) {
        c352.write((a - 0x2000) >> 1, v, 0xFFFF);
        return;
    }
    byte_w(a, static_cast<uint8_t>(v));
    byte_w(a + 1, static_cast<uint8_t>(v >> 8));
}

// --- Control ------------------------------------------------------------------------

void sys22_mcu::reset() {
    // The processor itself is not reset here. Clearing the run flag makes the next enable(true) do
    // that. The cycle count and frames_made also carry on, so the sound clock stays level with the
    // processor.
    internal_ram.fill(0);
    enabled = 0;
    c352.deviceReset();
    port4 = port5 = p5_on_bit5 = p5_on_bit6 = 0;
    motor_state = 2;
    timers.fill(timer_rec{});
    if (gametype == kPropCycle || gametype == kArmadillo) timers[kTimerB] = {kBallPeriod, kBallPeriod, 0, 0};
    // Taking the present position as the last one makes the first trackball_update see no movement
    // instead of a jump.
    ball_last = opt;
    ball_rest = {0, 0};
    volume_data = volume_control = 0;
    volume_word.fill(0x7F);
    mb87078_recalc();
}

void sys22_mcu::enable(bool on) {
    // Only the step from stopped to running resets the processor; enabling a board that already
    // runs changes nothing.
    if (on && !enabled) cpu.deviceReset();
    enabled = on ? 1 : 0;
}

void sys22_mcu::scanline(int line) {
    if (line == 480) cpu.execute_set_input(kINT0, 1);
    if (line == 240) cpu.execute_set_input(kINT2, 1);
}

// Bit 0 of the parameter selects the timer on kArmadillo, set for A2 and clear for A3, and bit 1
// gives the up/down level. Other games use A3 alone and any nonzero value means level 1. The level
// is set before the count input, so the pulse is counted in the new direction.
void sys22_mcu::pulse(int32_t p) {
    if (gametype == kArmadillo) {
        const bool a2 = p & 1;
        cpu.execute_set_input(a2 ? kA2UpDown : kA3UpDown, (p & 2) ? 1 : 0);
        cpu.execute_set_input(a2 ? kA2Input : kA3Input, 1);
    } else {
        cpu.execute_set_input(kA3UpDown, p != 0 ? 1 : 0);
        cpu.execute_set_input(kA3Input, 1);
    }
}

// A repeating timer: each time it runs out it is reloaded with its period. A timer
// without a period stops instead of looping for ever.
void sys22_mcu::step_repeating(timer_rec& t, int64_t used, bool ball) {
    if (t.countdown < 0) return;
    t.countdown -= used;
    // A timer fires when its countdown drops below zero, not at zero. With a period of 100, using
    // exactly 100 cycles leaves 0 and no pulse; one more cycle gives -1, fires, and leaves 99. A
    // long slice fires once for each period it covers, and the overshoot is kept so the rate does
    // not drift.
    while (t.countdown < 0) {
        if (t.period < 1) {
            t.countdown = t.period = -1;
            return;
        }
        t.countdown += t.period;
        if (!ball)
            pulse(t.parameter);
        else if (gametype == kPropCycle)
            pedal_update();
        else
            trackball_update();
    }
}

int sys22_mcu::run(int cycles) {
    if (cycles < 1) return 0;
    int u;
    if (enabled) {
        u = cpu.run(cycles);
    } else {
        // A stopped processor still lets its cycles pass, so time goes on for the timers and their
        // elapsed count.
        cpu.total_cycles += cycles;
        u = cycles;
    }
    // The motor timer fires once: its countdown stays negative afterwards, which the test here
    // treats as stopped. Its parameter is the position the motor arrives at.
    timer_rec& a = timers[kTimerA];
    if (a.countdown >= 0) {
        a.countdown -= u;
        if (a.countdown < 0) motor_state = a.parameter;
    }
    // Timer B goes first because its update sets the speed of C and D. A timer armed there is
    // already charged with the cycles of this same slice.
    step_repeating(timers[kTimerB], u, true);
    step_repeating(timers[kTimerC], u, false);
    step_repeating(timers[kTimerD], u, false);
    return u;
}

// --- Sound --------------------------------------------------------------------------

void sys22_mcu::catch_up() {
    // The target is an absolute frame number taken from the processor's clock, so a second call at
    // the same moment makes nothing, and the rounding does not add up over many calls.
    const int64_t target = std::max<int64_t>(cpu.now(), 0) / kCyclesPerFrame;
    while (frames_made < target) {
        const int n = static_cast<int>(std::min<int64_t>(target - frames_made, kBatchFrames));
        c352.sound_stream_update(n, scratch.data());
        frames_made += n;
        // Frames nobody collected are overwritten from the start.
        if (static_cast<size_t>(frames_ready + n) * 2 > kOutputFloats) frames_ready = 0;
        // Each C352 output has two factors, one for each side: output k uses mix[2k] and mix[2k +
        // 1]. The default mix sends outputs 0 and 2 to the first side and 1 and 3 to the second.
        // The final factor scales 16-bit samples to about -1 to 1.
        const float* mix = speaker_mix.data();
        float* out = output.data() + static_cast<size_t>(frames_ready) * 2;
        for (int j = 0; j < n; ++j) {
            const int16_t* s = scratch.data() + static_cast<size_t>(j) * 4;
            const float s0 = s[0] * channel_gain[0], s1 = s[1] * channel_gain[1];
            const float s2 = s[2] * channel_gain[2], s3 = s[3] * channel_gain[3];
            *out++ = (s0 * mix[0] + s1 * mix[2] + s2 * mix[4] + s3 * mix[6]) * (1.0f / 32768.0f);
            *out++ = (s0 * mix[1] + s1 * mix[3] + s2 * mix[5] + s3 * mix[7]) * (1.0f / 32768.0f);
        }
        frames_ready += n;
    }
}

// Hands over the frames made since the last call. The pointer leads into the board's own buffer,
// which the next frames overwrite from the start, so the caller must use or copy them before the
// board runs on.
const float* sys22_mcu::audio(int* frames) {
    catch_up();
    if (frames) *frames = frames_ready;
    frames_ready = 0;
    return output.data();
}

void sys22_mcu::mb87078_recalc() {
    for (size_t c = 0; c < 4; ++c) {
        const uint8_t index = volume_index_of(volume_word[c]);
        if (index == volume_index[c]) continue;
        volume_index[c] = index;
        catch_up();  // what was made so far keeps the old gain
        // The volume channels are numbered opposite to the C352 outputs: setting 0 controls output
        // 3. check_state relies on the same reversal.
        channel_gain[3 - c] = gain_table()[index];
    }
}

// --- Ports and cabinet models -------------------------------------------------------

void sys22_mcu::port4_w(uint8_t v) {
    const uint8_t rising = static_cast<uint8_t>(v & ~port4);
    // The motor acts only when bit 5 goes from 0 to 1, and reads its command from the value last
    // written to port 5. State 0 means travelling and matches neither branch, so a strobe on the
    // way is ignored. From 2 it needs bits 1 and 2 and heads for 1; from 1, bit 2 is enough to
    // return it to 2.
    if (alpine_motor_game && (rising & 0x20)) {
        const uint8_t q = port5;
        if ((q & 0x06) == 0x06 && motor_state == 2) {
            motor_state = 0;
            timers[kTimerA] = {kMotorTravel, -1, 1, 0};
        } else if ((q & 0x04) && motor_state == 1) {
            motor_state = 0;
            timers[kTimerA] = {kMotorTravel, -1, 2, 0};
        }
    }
    if (rising & 0x20) p5_on_bit5 = port5;
    if (rising & 0x40) p5_on_bit6 = port5;
    port4 = v;
}

uint8_t sys22_mcu::port5_r() const {
    uint32_t w = inputs;
    // The two position bits straddle the byte boundary of the inputs. Position 1 shows as bit 7 of
    // the low byte, position 2 as bit 0 of the high byte, and a travelling motor shows neither.
    // Port 4 bit 3 selects which byte is read.
    if (alpine_motor_game) w = (w & ~0x180u) | static_cast<uint32_t>(motor_state & 3) << 7;
    return static_cast<uint8_t>((port4 & 0x08) ? w : w >> 8);
}

void sys22_mcu::arm(timer_rec& t, int64_t period, int32_t parameter) {
    period = std::clamp<int64_t>(period, 1, kMaxPeriod);
    // A running timer keeps its progress. A shorter period cuts the wait at once, while a longer
    // one counts only from the next reload. Restarting the countdown on every update could keep a
    // slow timer from ever firing.
    t.countdown = t.countdown < 0 ? period : std::min(t.countdown, period);
    t.period = period;
    t.parameter = parameter;
}

// Cycles from a period in seconds; never below one cycle, never beyond the longest.
static int64_t cycles_of(double cycles) {
    // Written as a negated test so that NaN also ends here; converting NaN or an oversized value
    // to an integer is undefined.
    if (!(cycles >= 1)) return 1;
    if (cycles >= static_cast<double>(sys22_mcu::kMaxPeriod)) return sys22_mcu::kMaxPeriod;
    return static_cast<int64_t>(cycles);
}

void sys22_mcu::pedal_update() {
    timer_rec& c = timers[kTimerC];
    const int d = static_cast<int>(opt[0]) - 128;
    if (d == 0) {
        c = {-1, -1, 0, c.unused};
        return;
    }
    // The further the pedal is from its centre at 128, the shorter the period. At opt[0] = 0 the
    // distance is 128, giving 1531.25 microseconds or about 12544 cycles before scaling. A pedal
    // scale of 2 halves that and so doubles the pulse rate.
    const double seconds = (100000.0 / std::abs(d) + 750) * 1e-6;
    arm(c, cycles_of(seconds * 8192000.0 / pedal_scale()), opt[0] < 128 ? 1 : 0);
}

void sys22_mcu::trackball_update() {
    double f[2];
    for (size_t a = 0; a < 2; ++a) {
        // The position is a 16-bit counter that wraps, so a difference beyond half its range is
        // taken the short way round. Going from 65530 to 4 gives -65526, which becomes 10.
        int32_t delta = static_cast<int32_t>(opt[a]) - static_cast<int32_t>(ball_last[a]);
        if (delta > 32768)
            delta -= 65536;
        else if (delta < -32768)
            delta += 65536;
        ball_last[a] = opt[a];
        const int64_t r = int64_t{ball_rest[a]} + delta;
        // At most 127 counts are used in one update. A movement of 200 plays 127 now and leaves 73
        // in ball_rest for the next one, so fast movement is spread out rather than lost.
        const int64_t step = std::clamp<int64_t>(r, -127, 127);
        // What is left over is passed on later; bounded so a runaway ball cannot overflow.
        ball_rest[a] = static_cast<int32_t>(std::clamp<int64_t>(r - step, -(1 << 24), 1 << 24));
        f[a] = static_cast<double>(step) / 127.0;
    }
    constexpr double kHalfRoot2 = 0.7071067811865475;
    const double u = rotated_ball ? (f[0] + f[1]) * kHalfRoot2 : f[1];
    const double v = rotated_ball ? (f[0] - f[1]) * kHalfRoot2 : f[0];
    timer_rec& c = timers[kTimerC];
    timer_rec& d = timers[kTimerD];
    // Speed 1 gives 1270 pulses a second, about 6450 cycles apart. The smallest movement on one
    // axis gives 1/127, or 0.0056 after rotation, well above the limit, so the limit stops the
    // timer only when nothing moves along this direction.
    if (std::fabs(u) > 0.0008)
        arm(c, cycles_of(8192000.0 / (std::fabs(u) * 1250 + 20)), u >= 0 ? 2 : 0);
    else
        c = {-1, -1, 0, c.unused};
    if (std::fabs(v) > 0.0008)
        arm(d, cycles_of(8192000.0 / (std::fabs(v) * 1250 + 20)), v > 0 ? 1 : 3);
    else
        d = {-1, -1, 1, d.unused};
}

// --- State --------------------------------------------------------------------------

std::vector<Namco22Processor::saved_item> sys22_mcu::state_items() {
    std::vector<Namco22Processor::saved_item> list = cpu.saved_items();
    c352.state_data(list);
    auto add = [&list](void* p, size_t n) { list.push_back({p, n}); };
    add(internal_ram.data(), internal_ram.size());
    add(&enabled, 1);
    add(&port4, 1);
    add(&port5, 1);
    add(&p5_on_bit5, 1);  // the two captures make one two-byte item
    add(&p5_on_bit6, 1);
    add(channel_gain.data(), 16);
    add(&frames_made, 8);
    add(volume_index.data(), 4);
    add(volume_word.data(), 8);
    add(&volume_data, 1);
    add(&volume_control, 1);
    add(&motor_state, 4);
    add(&timers[kTimerA], 24);
    add(&timers[kTimerB], 24);
    // Covers timers C and D in one item, which relies on them being neighbours in the array.
    add(&timers[kTimerC], 48);
    add(ball_last.data(), 4);
    add(ball_rest.data(), 8);
    return list;
}

std::vector<uint8_t> sys22_mcu::save_state() {
    catch_up();  // a saved sample clock is always level with the processor
    std::vector<uint8_t> out;
    out.reserve(kStateSize);
    for (const auto& item : state_items()) {
        const auto* p = static_cast<const uint8_t*>(item.data);
        out.insert(out.end(), p, p + item.size);
    }
    return out;
}

// Judges a block from its bytes alone, without touching the board, and returns an empty string
// when it is acceptable. Derived values such as volume indexes and gains must agree with the
// settings they came from, because mb87078_recalc skips a channel whose index has not changed and
// would leave a wrong gain in place.
std::string sys22_mcu::check_state(std::span<const uint8_t> block) const {
    if (block.size() != kStateSize)
        return "sound board state is " + std::to_string(block.size()) + " bytes, expected " +
               std::to_string(kStateSize);
    const auto record = block.first(M37710CPU::kRecordSize);
    if (auto why = M37710CPU::check_record(record); !why.empty()) return why;
    const auto voices = block.subspan(M37710CPU::kRecordSize, C352::kStateSize);
    if (auto why = C352::check_state(voices); !why.empty()) return why;

    // The fields after the processor and the C352, read in item order.
    const auto rest_bytes = block.subspan(M37710CPU::kRecordSize + C352::kStateSize);
    size_t at = 0;
    auto take = [&](void* dst, size_t n) {
        std::memcpy(dst, rest_bytes.data() + at, n);
        at += n;
    };
    int64_t elapsed = 0;
    // The processor's elapsed cycles are the last eight bytes of its record; the sample clock is
    // checked against them below.
    std::memcpy(&elapsed, record.data() + record.size() - 8, 8);
    at += kInternalRAM;
    uint8_t on = 0;
    take(&on, 1);
    at += 4;  // ports and their captures: any value
    float gain[4];
    take(gain, sizeof gain);
    int64_t made = 0;
    take(&made, 8);
    uint8_t vindex[4];
    take(vindex, 4);
    uint16_t word[4];
    take(word, 8);
    uint8_t data = 0, control = 0;
    take(&data, 1);
    take(&control, 1);
    int32_t motor = 0;
    take(&motor, 4);
    timer_rec t[4];
    take(t, sizeof t);
    at += 4;  // ball_last: any value
    int32_t rest[2];
    take(rest, sizeof rest);
    if (at != rest_bytes.size()) return "sound board state: item sizes do not add up";

    if (on > 1) return "sound board state: the run flag is not 0 or 1";
    for (size_t c = 0; c < 4; ++c) {
        if (word[c] > 0x1FF) return "sound board state: a volume setting has bits above bit 8";
        if (vindex[c] >= gain_table().size()) return "sound board state: a volume index is beyond the gain table";
        if (vindex[c] != volume_index_of(word[c])) return "sound board state: a volume index does not match its setting";
        if (std::memcmp(&gain[3 - c], &gain_table()[vindex[c]], sizeof(float)) != 0)
            return "sound board state: a channel gain does not match its volume";
    }
    if (data > 0x3F || control > 0x1F) return "sound board state: volume chip latches out of range";
    // The sample clock may not be ahead of the processor, or no sound would be made until the
    // processor caught up. It may lag only a little, since catch_up would produce all the missing
    // frames in one go.
    if (made < 0 || made > elapsed / kCyclesPerFrame || elapsed / kCyclesPerFrame - made > kMaxFramesBehind)
        return "sound board state: the sample clock is far from the processor's";
    if (motor < 0 || motor > 2) return "sound board state: motor position out of range";
    const timer_rec& a = t[kTimerA];
    // The motor timer has no period, and once it has fired its countdown keeps falling below zero,
    // so negative values are valid here, unlike for the repeating timers. The parameter becomes
    // motor_state and needs the same range.
    if (a.period != -1 || a.countdown > kMaxPeriod || a.countdown < INT32_MIN || a.parameter < 0 || a.parameter > 2)
        return "sound board state: motor timer out of range";
    for (int k = kTimerB; k <= kTimerD; ++k) {
        const bool stopped = t[k].countdown == -1 && t[k].period == -1;
        const bool running = t[k].countdown >= 0 && t[k].countdown <= kMaxPeriod && t[k].period >= 1 &&
                             t[k].period <= kMaxPeriod;
        if (!stopped && !running) return "sound board state: a timer is neither stopped nor running with a period";
    }
    for (int32_t x : rest)
        if (x < -(1 << 24) || x > (1 << 24)) return "sound board state: trackball remainder out of range";
    return {};
}

bool sys22_mcu::load_state(std::span<const uint8_t> block, std::string* error) {
    // Everything is checked before the first byte is copied, so a refused block leaves the board
    // as it was.
    std::string why = check_state(block);
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    apply_state(block);
    return true;
}

// Copies without checking any length or value, so the block must have passed check_state.
void sys22_mcu::apply_state(std::span<const uint8_t> block) {
    size_t at = 0;
    for (const auto& item : state_items()) {
        std::memcpy(item.data, block.data() + at, item.size);
        at += item.size;
    }
    // Comes after the copy, since it works from the processor fields just loaded. Frames still
    // waiting belong to the time before the load and are dropped.
    cpu.m37710_restore_state();
    frames_ready = 0;
}

}  // namespace vantile::namco22
