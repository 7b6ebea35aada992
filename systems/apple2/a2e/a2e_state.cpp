// The machine snapshot "A2ES": processor, switches, memory, video, speaker, paddles
// and the Disk II with its floppies' bits. Loading reads and checks everything into a
// copy first, so a refused snapshot leaves the machine as it was.
#include <algorithm>
#include <cstring>
#include <memory>

#include "emukit/StateSerializer.hpp"
#include "systems/apple2/a2e/a2e.hpp"

namespace vantile::apple2 {

namespace {

// Version 2 keeps every cycle timer as the cycle it runs out at; version 1 kept the
// paddles' and the line's remaining cycles and still loads.
// Version 3 adds the processor speed, the clock and accelerator under the ROM, the
// mouse and each card's own block.
// Version 4 adds the video look and the character set in use.
constexpr int kVersion = 4;
constexpr uint64_t kPaddleMax = 2868;  // value 255 at the nominal speed
constexpr uint64_t kTimerMax = uint64_t(1) << 32;  // about 70 minutes ahead
constexpr uint64_t kLateMax = 16;  // a timer may be due during the last instruction's internal cycles

// Reads the snapshot's version: 1 to 4, else 0.
int snapshotVersion(const uint8_t* data, size_t size) {
    for (int v = kVersion; v >= 1; --v) {
        StateReader r(data, size);
        if (r.header("A2ES", v)) return v;
    }
    return 0;
}

void saveFloppy(StateWriter& w, const a2e_floppy_t& f) {
    w.u8(f.write_protect), w.u8(f.motor), w.u8(f.stepper), w.u8(f.qtrack);
    w.u32(f.bit_position), w.u32(f.seed), w.u32(f.seed_dirty), w.u32(f.seed_saved);
    w.raw(f.track_id, sizeof f.track_id);
    for (const auto& t : f.tracks) {
        w.u8(t.flags);
        w.u32(t.bit_count);
        w.raw(t.data, sizeof t.data);
    }
}

bool loadFloppy(StateReader& r, a2e_floppy_t& f, std::string& why) {
    f.write_protect = r.u8(), f.motor = r.u8(), f.stepper = r.u8(), f.qtrack = r.u8();
    f.bit_position = r.u32(), f.seed = r.u32(), f.seed_dirty = r.u32(), f.seed_saved = r.u32();
    r.raw(f.track_id, sizeof f.track_id);
    for (auto& t : f.tracks) {
        t.flags = r.u8();
        t.bit_count = r.u32();
        r.raw(t.data, sizeof t.data);
        if (t.bit_count > A2E_TRACK_BITS_MAX) why = "a track is longer than a floppy holds";
        if (t.bit_count == 0 && !(t.flags & A2E_TRACK_NOISE)) why = "a written track has no bits";
    }
    if (f.stepper > 3) why = "the stepper phase is out of range";
    if (f.qtrack >= A2E_QTRACKS) why = "the head is past the last quarter track";
    if (f.write_protect > 7 || f.motor > 1) why = "a floppy flag is out of range";
    for (uint8_t id : f.track_id)
        if (id > A2E_NOISE_TRACK) why = "a quarter track names a track that does not exist";
    const int t = a2e_floppy_track(&f);
    if (t != A2E_NOISE_TRACK && f.bit_position >= f.tracks[t].bit_count) why = "the head is past its track's end";
    if (t == A2E_NOISE_TRACK && f.bit_position > A2E_TRACK_BITS_MAX) why = "the head is past its track's end";
    return why.empty();
}

// A Disk II card's block: registers, the time to its motor stop, how far its
// sequencer is behind, and both floppies.
void writeDisk2(StateWriter& w, const a2e_t* m, const a2e_disk2_t& d, bool card) {
    const uint64_t now = a2e_cycles(m);
    w.u8(d.selected), w.u8(d.lss_state), w.u8(d.q6), w.u8(d.q7), w.u8(d.head), w.u8(d.clock);
    w.u8(d.data_register), w.u8(d.write_register), w.u8(d.iwm_mode);
    w.u32(uint32_t(card ? a2e_timer_get(m, d.timer_off_id) : 0));
    w.u32(uint32_t(now > d.lss_cycle ? now - d.lss_cycle : 0));
    for (const auto& f : d.floppy) saveFloppy(w, f);
}

// An object of a large type kept from load to load: a fresh one of its size is a new
// mapping under the sanitizers whose every page faults in (most of a load's time). It is
// made fresh again when given back, holding nothing of the load it served.
template <typename T>
class Kept {
public:
    Kept() : object_(spare() ? std::move(spare()) : std::make_unique<T>()) {}
    ~Kept() {
        std::destroy_at(object_.get());
        std::construct_at(object_.get());
        spare() = std::move(object_);
    }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    T& operator*() const { return *object_; }

private:
    static std::unique_ptr<T>& spare() {
        static thread_local std::unique_ptr<T> kept;
        return kept;
    }
    std::unique_ptr<T> object_;
};

// The card as read, before it is taken: it holds both floppies' tracks.
struct Disk2Block {
    Kept<a2e_disk2_t> d;
    uint32_t motorLeft = 0, lssBehind = 0;
};

// Reads a block; `why` names the first value out of range (the reader's own failure
// is the caller's to check).
void readDisk2(StateReader& r, Disk2Block& b, std::string& why) {
    a2e_disk2_t& d = *b.d;
    d.selected = r.u8(), d.lss_state = r.u8(), d.q6 = r.u8(), d.q7 = r.u8(), d.head = r.u8(), d.clock = r.u8();
    d.data_register = r.u8(), d.write_register = r.u8(), d.iwm_mode = r.u8();
    b.motorLeft = r.u32(), b.lssBehind = r.u32();
    for (auto& f : d.floppy) loadFloppy(r, f, why);
    if (!why.empty()) return;
    if (d.selected > 1 || d.q6 > 1 || d.q7 > 1 || d.lss_state > 15 || d.head > 15 || d.clock >= 32)
        why = "the Disk II's state is out of range";
    else if (b.motorLeft > (1u << 31) || b.lssBehind > A2E_FRAME_CYCLES * 4)
        why = "the Disk II's timers are out of range";
}

// The card takes a checked block; its drives' files stay as they were.
void takeDisk2(a2e_t* m, a2e_disk2_t& card, const Disk2Block& b) {
    const a2e_disk2_t& d = *b.d;
    card.selected = d.selected, card.lss_state = d.lss_state, card.q6 = d.q6, card.q7 = d.q7;
    card.head = d.head, card.clock = d.clock, card.data_register = d.data_register;
    card.write_register = d.write_register, card.iwm_mode = d.iwm_mode;
    card.lss_cycle = a2e_cycles(m) - b.lssBehind;
    for (int i = 0; i < 2; ++i) card.floppy[i] = d.floppy[i];
    a2e_disk2_restored(m, &card, b.motorLeft);
}

// The Disk II cards' own timers are left out of the snapshot's timer table (their
// state is the card's motor and the time left to its stop), and the other timers keep
// the ids they had on a machine without them, so snapshots of either kind load.
uint64_t diskTimers(const a2e_t* m) {
    uint64_t bits = 0;
    for (const auto& slot : m->slot)
        if (slot.driver == &a2e_disk2_driver && slot.card) {
            const auto* c = static_cast<const a2e_disk2_t*>(slot.card.get());
            for (uint8_t id : {c->timer_off_id, c->timer_lss_id})
                if (id < A2E_TIMERS) bits |= 1ull << id;
        }
    return bits;
}
uint8_t toSnapshotId(uint8_t id, uint64_t skip) {
    return id < A2E_TIMERS ? uint8_t(id - __builtin_popcountll(skip & ((1ull << id) - 1))) : id;
}
uint64_t toSnapshotMap(uint64_t map, uint64_t skip) {
    uint64_t out = 0;
    for (uint64_t b = map & ~skip; b; b &= b - 1) out |= 1ull << toSnapshotId(uint8_t(__builtin_ctzll(b)), skip);
    return out;
}
// The machine's id of a snapshot's timer id; 255 past the last.
uint8_t fromSnapshotId(uint8_t sid, uint64_t skip) {
    int k = 0;
    for (int id = 0; id < A2E_TIMERS; ++id)
        if (!(skip >> id & 1) && k++ == sid) return uint8_t(id);
    return A2E_NO_TIMER;
}

}  // namespace

// Any Disk II card but the first keeps its state in its slot's block (the first's is
// in the fixed part, where it has always been).
void a2e_disk2_state_save(const a2e_t* m, const a2e_disk2_t& card, StateWriter& w) {
    if (&card != m->disk2) writeDisk2(w, m, card, true);
}

bool a2e_disk2_state_load(a2e_t* m, a2e_disk2_t& card, StateReader& r, bool apply, std::string* why) {
    if (&card == m->disk2 || r.remaining() == 0) return true;  // none kept, or a snapshot from before cards had one
    Disk2Block b;
    std::string w;
    readDisk2(r, b, w);
    if (!w.empty() || !r.ok()) {
        if (why) *why = w;
        return false;
    }
    if (apply) takeDisk2(m, card, b);
    return true;
}

namespace {

// The machine a load fills before it replaces the running one.
using Scratch = Kept<a2e_t>;

}  // namespace

std::vector<uint8_t> a2e_state_save(const a2e_t* m) {
    std::vector<uint8_t> out;
    out.reserve(sizeof(a2e_t) + 4096);
    a2e_state_save_into(m, out);
    return out;
}

void a2e_state_save_into(const a2e_t* m, std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("A2ES", kVersion);
    const a2e_cpu_t& c = m->cpu;
    w.u16(c.pc), w.u8(c.a), w.u8(c.x), w.u8(c.y), w.u8(c.s), w.u8(c.p), w.u8(c.ir), w.u8(c.pending), w.u8(c.cycle);
    w.u32(c.history), w.u64(c.total), w.u32(m->cpu_state);
    const uint64_t now = a2e_cycles(m);
    w.u32(m->sw_state), w.u8(m->keydown), w.u8(m->state);
    w.raw(m->sw, sizeof m->sw);
    w.raw(m->main, sizeof m->main);
    w.raw(m->aux, sizeof m->aux);
    const uint64_t skip = diskTimers(m);
    w.u8(m->paddles_enabled);
    for (int i = 0; i < 4; ++i) w.u8(m->paddle[i]), w.u8(toSnapshotId(m->paddle_timer[i], skip));
    w.u64(toSnapshotMap(m->timer_map, skip));
    uint64_t due[A2E_TIMERS] = {};
    for (int id = 0; id < A2E_TIMERS; ++id)
        if (!(skip >> id & 1)) due[toSnapshotId(uint8_t(id), skip)] = m->timer[id].due;
    for (uint64_t d : due) w.u64(d);
    w.u16(m->line), w.u32(m->frame_count), w.u8(m->an3_mode);
    w.u32(uint32_t(now - m->frame_start));
    w.u8(m->level > 0 ? 1 : 0);
    for (const auto& slot : m->slot) {
        const char* name = slot.driver ? slot.driver->name : "";
        const size_t length = std::min<size_t>(std::strlen(name), 255);
        w.u8(uint8_t(length));
        w.raw(name, length);
    }
    // The first Disk II card's registers and floppies (their bits; the sector maps are
    // rebuilt from them on load). Its timers are not among the machine's above.
    static const a2e_disk2_t kNoCard = [] {
        a2e_disk2_t c;
        for (auto& f : c.floppy) a2e_floppy_init(&f);
        return c;
    }();
    writeDisk2(w, m, m->disk2 ? *m->disk2 : kNoCard, m->disk2 != nullptr);
    w.f32(m->speed), w.u8(m->titan);
    w.u8(m->nsc.installed), w.u8(m->nsc.state), w.u8(m->nsc.index), w.u8(m->nsc.mode), w.u64(m->nsc.shift);
    const a2e_mouse_t& mo = m->mouse;
    w.u8(mo.enabled), w.u16(mo.min_x), w.u16(mo.max_x), w.u16(mo.min_y), w.u16(mo.max_y);
    w.i16(mo.x), w.i16(mo.y), w.u8(mo.button);
    w.u8(m->color_mode), w.u8(m->rom_bank);
    for (const auto& slot : m->slot) {
        StateWriter card;
        if (slot.driver && slot.driver->save) slot.driver->save(m, &slot, card);
        w.bytes(card.data);
    }
    into = std::move(w.data);
}

bool a2e_state_load(a2e_t* m, const uint8_t* data, size_t size, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const int version = snapshotVersion(data, size);
    if (version == 0) return fail("not an Apple IIe snapshot, or one from a newer version");
    StateReader r(data, size);
    r.header("A2ES", version);
    Scratch copy;
    a2e_t& n = *copy;
    // Firmware, slot ROMs and the drives' files stay the machine's own.
    std::memcpy(n.rom, m->rom, sizeof n.rom);
    std::memcpy(n.video_rom, m->video_rom, sizeof n.video_rom);
    std::memcpy(n.card_rom, m->card_rom, sizeof n.card_rom);
    // So do the installed cards, interrupt sources and trap handlers.
    for (int i = 0; i < 7; ++i) n.slot[i] = m->slot[i];
    n.irq_map = m->irq_map, n.irq_raised = m->irq_raised, n.trap_map = m->trap_map;
    std::memcpy(n.irq, m->irq, sizeof n.irq);
    std::memcpy(n.trap, m->trap, sizeof n.trap);
    // And the registered cycle timers and the debugger's breakpoints.
    n.timer_map = m->timer_map, n.timer_callbacks = m->timer_callbacks, n.line_timer = m->line_timer;
    std::memcpy(n.timer, m->timer, sizeof n.timer);
    std::memcpy(n.paddle_timer, m->paddle_timer, sizeof n.paddle_timer);
    n.paddles_enabled = m->paddles_enabled;
    n.trace_cpu = m->trace_cpu, n.bp_map = m->bp_map;
    // The cards' hooks, sounds and firmware.
    n.card_hook_map = m->card_hook_map, n.rom_hook_map = m->rom_hook_map, n.sw_override_any = m->sw_override_any;
    std::copy(std::begin(m->card_hook), std::end(m->card_hook), n.card_hook);
    std::copy(std::begin(m->rom_hook), std::end(m->rom_hook), n.rom_hook);
    std::copy(std::begin(m->sw_override), std::end(m->sw_override), n.sw_override);
    n.d2trace = m->d2trace;
    n.audio = m->audio, n.clock = m->clock, n.mouse = m->mouse, n.nsc = m->nsc, n.titan = m->titan;
    for (int i = 0; i < 3; ++i) n.card_firmware[i] = m->card_firmware[i];
    // The character ROMs and the sound settings are the machine's; an older snapshot
    // keeps its look and character set too.
    n.video_rom_name = m->video_rom_name, n.video_rom_len = m->video_rom_len;
    for (int i = 0; i < A2E_VIDEO_ROMS; ++i) n.video_roms[i] = m->video_roms[i];
    uint8_t look = m->color_mode;
    n.rom_bank = m->rom_bank;
    n.audio_volume = m->audio_volume, n.audio_gain = m->audio_gain, n.audio_muted = m->audio_muted;
    std::memcpy(n.bp, m->bp, sizeof n.bp);
    a2e_cpu_t& c = n.cpu;
    c.pc = r.u16(), c.a = r.u8(), c.x = r.u8(), c.y = r.u8(), c.s = r.u8(), c.p = r.u8(), c.ir = r.u8();
    c.pending = r.u8(), c.cycle = r.u8();
    c.history = r.u32(), c.total = r.u64();
    n.cpu_state = r.u32();
    c.trap_pair = m->cpu.trap_pair;
    n.sw_state = r.u32(), n.keydown = r.u8(), n.state = r.u8();
    r.raw(n.sw, sizeof n.sw);
    r.raw(n.main, sizeof n.main);
    r.raw(n.aux, sizeof n.aux);
    const uint64_t now = c.total + c.cycle;
    // Paddles and timers.
    std::string timerWhy;
    auto enablePaddles = [&](bool on) {
        if (on && !n.paddles_enabled) {
            n.paddles_enabled = 1;
            for (auto& id : n.paddle_timer) id = a2e_timer_register(&n, nullptr, nullptr, 0, "a2e_analog_access");
        } else if (!on && n.paddles_enabled) {
            n.paddles_enabled = 0;
            for (auto& id : n.paddle_timer) a2e_timer_unregister(&n, id), id = A2E_NO_TIMER;
        }
    };
    uint64_t due[A2E_TIMERS] = {};
    uint32_t sinceFrame = 0;
    if (version == 1) {
        uint32_t paddleLeft[4];
        bool anyLeft = false;
        for (int i = 0; i < 4; ++i) {
            n.paddle[i] = r.u8();
            paddleLeft[i] = r.u32();
            anyLeft |= paddleLeft[i] != 0;
            if (paddleLeft[i] > kPaddleMax) timerWhy = "a paddle timer is longer than a paddle can be";
        }
        n.line = r.u16(), n.frame_count = r.u32(), n.an3_mode = r.u8();
        const uint32_t untilLine = r.u32();
        sinceFrame = r.u32();
        enablePaddles(anyLeft || n.paddles_enabled);
        uint64_t known = 0;
        for (int i = 0; i < 4; ++i)
            if (n.paddle_timer[i] < A2E_TIMERS) due[n.paddle_timer[i]] = paddleLeft[i] ? now + paddleLeft[i] : 0;
        if (n.line_timer < A2E_TIMERS) due[n.line_timer] = untilLine ? now + untilLine : 0, known |= 1ull << n.line_timer;
        for (uint8_t id : n.paddle_timer)
            if (id < A2E_TIMERS) known |= 1ull << id;
        known |= diskTimers(m);
        if (n.timer_map & ~known) timerWhy = "the snapshot is from a version without this machine's card timers";
    } else {
        const bool savedEnabled = r.u8() != 0;
        uint8_t savedId[4];
        for (int i = 0; i < 4; ++i) n.paddle[i] = r.u8(), savedId[i] = r.u8();
        const uint64_t savedMap = r.u64();
        const uint64_t skip = diskTimers(m);
        for (int sid = 0; sid < A2E_TIMERS; ++sid) {
            const uint64_t v = r.u64();
            const uint8_t id = fromSnapshotId(uint8_t(sid), skip);
            if (id < A2E_TIMERS) due[id] = v;
            else if (v) timerWhy = "a cycle timer that isn't registered is running";
        }
        n.line = r.u16(), n.frame_count = r.u32(), n.an3_mode = r.u8();
        sinceFrame = r.u32();
        if (r.ok()) {
            enablePaddles(savedEnabled);
            for (int i = 0; i < 4 && savedEnabled; ++i)
                if (savedId[i] != toSnapshotId(n.paddle_timer[i], skip)) timerWhy = "the paddles' timers don't match this machine's";
            if (savedMap != toSnapshotMap(n.timer_map, skip)) timerWhy = "the snapshot's cycle timers don't match this machine's";
        }
    }
    // Every due cycle must be idle, or near enough to come from a running machine.
    for (int id = 0; id < A2E_TIMERS && timerWhy.empty(); ++id) {
        const uint64_t d = due[id];
        const bool paddle = n.paddles_enabled && std::find(n.paddle_timer, n.paddle_timer + 4, id) != n.paddle_timer + 4;
        if (!(n.timer_map >> id & 1)) {
            if (d) timerWhy = "a cycle timer that isn't registered is running";
        } else if (id == n.line_timer) {
            // checked once the snapshot's speed is known
        } else if (d > now + (paddle ? kPaddleMax : kTimerMax)) {
            timerWhy = paddle ? "a paddle timer is longer than a paddle can be" : "a cycle timer is out of range";
        }
    }
    if (timerWhy.empty())
        for (int id = 0; id < A2E_TIMERS; ++id) n.timer[id].due = due[id];
    if (n.line_timer < A2E_TIMERS) n.next_line = n.timer[n.line_timer].due;
    n.attention = 0;
    n.frame_start = now - sinceFrame;
    n.level = r.u8() ? 0.5f : -0.5f;
    std::string slotWhy;
    for (int i = 0; i < 7 && version >= 2; ++i) {
        char name[256] = {};
        const uint8_t length = r.u8();
        r.raw(name, length);
        const char* installed = n.slot[i].driver ? n.slot[i].driver->name : "";
        if (r.ok() && (std::strlen(installed) != length || std::strcmp(name, installed) != 0) && slotWhy.empty())
            slotWhy = "the snapshot has " + (name[0] ? "a \"" + std::string(name) + "\" card" : std::string("no card")) +
                      " in slot " + std::to_string(i + 1) + ", this machine " +
                      (installed[0] ? "a \"" + std::string(installed) + "\" card" : std::string("none"));
    }
    Disk2Block disk2;
    std::string why;
    readDisk2(r, disk2, why);
    std::vector<uint8_t> cardBlock[7];
    std::string cardWhy;
    float speed = 1.022727131843567f;
    if (version >= 3) {
        speed = r.f32();
        const uint8_t titan = r.u8();
        a2e_nsc_t nsc;
        nsc.installed = r.u8(), nsc.state = r.u8(), nsc.index = r.u8(), nsc.mode = r.u8(), nsc.shift = r.u64();
        a2e_mouse_t mo;
        mo.enabled = r.u8(), mo.min_x = r.u16(), mo.max_x = r.u16(), mo.min_y = r.u16(), mo.max_y = r.u16();
        mo.x = r.i16(), mo.y = r.i16(), mo.button = r.u8();
        if (version >= 4) look = r.u8(), n.rom_bank = r.u8();
        for (auto& b : cardBlock) b = r.bytes();
        if (!(speed >= 0.1f && speed <= 30.0f)) cardWhy = "the processor speed is out of range";
        else if ((titan != 0) != (m->titan != 0)) cardWhy = titan ? "the snapshot has an accelerator, this machine none" : "this machine has an accelerator, the snapshot none";
        else if (titan && titan != 1 && titan != 5 && titan != 10) cardWhy = "the accelerator's speed byte is out of range";
        else if (nsc.installed != m->nsc.installed) cardWhy = nsc.installed ? "the snapshot has a No-Slot-Clock, this machine none" : "this machine has a No-Slot-Clock, the snapshot none";
        else if (nsc.state > 2 || nsc.index > 63 || nsc.mode > 1) cardWhy = "the clock's state is out of range";
        else if (mo.enabled > 1 || mo.button > 1) cardWhy = "the mouse's state is out of range";
        n.titan = titan, n.nsc = nsc, n.mouse = mo;
    }
    std::string videoWhy;
    if (look >= A2E_VIDEO_LOOKS) videoWhy = "the video look is out of range";
    else if (n.rom_bank > 1) videoWhy = "the character set is out of range";
    if (!r.ok()) return fail("the snapshot is cut short");
    if (r.remaining() != 0) return fail("the snapshot has bytes past its end");
    if (!why.empty()) return fail(why);
    if (c.pending > 3) return fail("the processor's pending interrupt is out of range");
    if (c.cycle > 16) return fail("the processor is mid-way through more cycles than an instruction takes");
    if (c.total > (uint64_t(1) << 62) || now < sinceFrame) return fail("the cycle count is out of range");
    if (n.state > 3 || n.keydown > 1) return fail("a machine flag is out of range");
    if (n.sw_state >> 18) return fail("the soft switches are out of range");
    if (!slotWhy.empty()) return fail(slotWhy);  // other cards have other timers: name the cards
    if (!timerWhy.empty()) return fail(timerWhy);
    if (!cardWhy.empty()) return fail(cardWhy);
    if (!videoWhy.empty()) return fail(videoWhy);
    // Each card checks its own block (an older snapshot has none: the card stays as it is).
    for (int i = 0; i < 7 && version >= 3; ++i) {
        const a2e_slot_driver_t* drv = m->slot[i].driver;
        if (!drv || !drv->load) {
            if (!cardBlock[i].empty()) return fail("the snapshot has state for a card without any in slot " + std::to_string(i + 1));
            continue;
        }
        StateReader cr(cardBlock[i]);
        std::string cw;
        if (!drv->load(m, &m->slot[i], cr, false, &cw) || !cr.ok() || cr.remaining() != 0)
            return fail("the " + std::string(drv->description) + " in slot " + std::to_string(i + 1) + ": " +
                        (cw.empty() ? "its state is cut short or too long" : cw));
    }
    a2e_set_speed(&n, speed);
    if (n.line_timer < A2E_TIMERS) {
        const uint64_t d = due[n.line_timer];
        const uint64_t wait = n.line < A2E_VISIBLE_LINES ? n.line_cycles : n.blank_cycles;
        if (d == 0 || d + kLateMax <= now || d > now + wait) return fail("the video wait is out of range");
        // The visible lines end where the frame's start says: a start so far back that
        // the end would come before the next line's would stop the line timer for good.
        if (n.line < A2E_VISIBLE_LINES &&
            d - (now - sinceFrame) >= uint64_t(n.line + 1) * n.line_cycles + n.blank_cycles)
            return fail("the video frame position is out of range");
    }
    if (sinceFrame > A2E_VISIBLE_LINES * n.line_cycles + n.blank_cycles + 64) return fail("the video frame position is out of range");
    n.disk2 = m->disk2;
    c.param = m;
    c.budget = 0;
    *m = std::move(n);
    for (int i = 0; i < 7 && version >= 3; ++i)
        if (const a2e_slot_driver_t* drv = m->slot[i].driver; drv && drv->load) {
            StateReader cr(cardBlock[i]);
            drv->load(m, &m->slot[i], cr, true, nullptr);
        }
    if (m->disk2) takeDisk2(m, *m->disk2, disk2);
    a2e_timer_refresh(m);
    a2e_page_table_update(m);
    a2e_video_set_mode(m, look);
    a2e_video_render_all(m);
    return true;
}

}  // namespace vantile::apple2
