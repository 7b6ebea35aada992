// The machine snapshot "A2ES": processor, switches, memory, video, speaker, paddles
// and the Disk II with its floppies' bits. Loading reads and checks everything into a
// copy first, so a refused snapshot leaves the machine as it was.
#include <cstring>
#include <memory>

#include "emukit/StateSerializer.hpp"
#include "systems/apple2/a2e/a2e.hpp"

namespace vantile::apple2 {

namespace {

constexpr int kVersion = 1;
constexpr uint64_t kPaddleMax = 2868;  // value 255 at the nominal speed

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

}  // namespace

std::vector<uint8_t> a2e_state_save(const a2e_t* m) {
    StateWriter w(int64_t(sizeof(a2e_t)) + 4096);
    w.header("A2ES", kVersion);
    const a2e_cpu_t& c = m->cpu;
    w.u16(c.pc), w.u8(c.a), w.u8(c.x), w.u8(c.y), w.u8(c.s), w.u8(c.p), w.u8(c.ir), w.u8(c.pending), w.u8(c.cycle);
    w.u32(c.history), w.u64(c.total), w.u32(m->cpu_state);
    const uint64_t now = a2e_cycles(m);
    w.u32(m->sw_state), w.u8(m->keydown), w.u8(m->state);
    w.raw(m->sw, sizeof m->sw);
    w.raw(m->main, sizeof m->main);
    w.raw(m->aux, sizeof m->aux);
    for (int i = 0; i < 4; ++i) {
        w.u8(m->paddle[i]);
        w.u32(uint32_t(m->paddle_end[i] > now ? m->paddle_end[i] - now : 0));
    }
    w.u16(m->line), w.u32(m->frame_count), w.u8(m->an3_mode);
    w.u32(uint32_t(m->next_line - now)), w.u32(uint32_t(now - m->frame_start));
    w.u8(m->level > 0 ? 1 : 0);
    const a2e_disk2_t& d = m->disk2;
    w.u8(d.selected), w.u8(d.lss_state), w.u8(d.q6), w.u8(d.q7), w.u8(d.head), w.u8(d.clock);
    w.u8(d.data_register), w.u8(d.write_register), w.u8(d.iwm_mode);
    w.u32(uint32_t(d.motor_off_at > now ? d.motor_off_at - now : 0));
    w.u32(uint32_t(now > d.lss_cycle ? now - d.lss_cycle : 0));
    for (const auto& f : d.floppy) saveFloppy(w, f);
    return std::move(w.data);
}

bool a2e_state_load(a2e_t* m, const uint8_t* data, size_t size, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    StateReader r(data, size);
    if (!r.header("A2ES", kVersion)) return fail("not an Apple IIe snapshot");
    auto copy = std::make_unique<a2e_t>();
    a2e_t& n = *copy;
    // Firmware, slot ROMs and the drives' files stay the machine's own.
    std::memcpy(n.rom, m->rom, sizeof n.rom);
    std::memcpy(n.video_rom, m->video_rom, sizeof n.video_rom);
    std::memcpy(n.card_rom, m->card_rom, sizeof n.card_rom);
    // So do the installed cards, interrupt sources and trap handlers.
    std::memcpy(n.slot, m->slot, sizeof n.slot);
    n.irq_map = m->irq_map, n.irq_raised = m->irq_raised, n.trap_map = m->trap_map;
    std::memcpy(n.irq, m->irq, sizeof n.irq);
    std::memcpy(n.trap, m->trap, sizeof n.trap);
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
    uint32_t paddleLeft[4];
    for (int i = 0; i < 4; ++i) {
        n.paddle[i] = r.u8();
        paddleLeft[i] = r.u32();
        n.paddle_end[i] = now + paddleLeft[i];
    }
    n.line = r.u16(), n.frame_count = r.u32(), n.an3_mode = r.u8();
    const uint32_t untilLine = r.u32(), sinceFrame = r.u32();
    n.next_line = now + untilLine;
    n.attention = 0;
    n.frame_start = now - sinceFrame;
    n.level = r.u8() ? 0.5f : -0.5f;
    a2e_disk2_t& d = n.disk2;
    d.selected = r.u8(), d.lss_state = r.u8(), d.q6 = r.u8(), d.q7 = r.u8(), d.head = r.u8(), d.clock = r.u8();
    d.data_register = r.u8(), d.write_register = r.u8(), d.iwm_mode = r.u8();
    const uint32_t motorLeft = r.u32(), lssBehind = r.u32();
    d.motor_off_at = motorLeft ? now + motorLeft : 0;
    d.lss_cycle = now - lssBehind;
    std::string why;
    for (auto& f : d.floppy) loadFloppy(r, f, why);
    if (!r.ok()) return fail("the snapshot is cut short");
    if (r.remaining() != 0) return fail("the snapshot has bytes past its end");
    if (!why.empty()) return fail(why);
    if (c.pending > 3) return fail("the processor's pending interrupt is out of range");
    if (c.cycle > 16) return fail("the processor is mid-way through more cycles than an instruction takes");
    if (c.total > (uint64_t(1) << 62) || now < sinceFrame) return fail("the cycle count is out of range");
    if (n.state > 2 || n.keydown > 1) return fail("a machine flag is out of range");
    if (n.sw_state >> 18) return fail("the soft switches are out of range");
    for (uint32_t p : paddleLeft)
        if (p > kPaddleMax) return fail("a paddle timer is longer than a paddle can be");
    if (n.line > A2E_VISIBLE_LINES) return fail("the video line is out of range");
    const uint32_t lineWait = n.line < A2E_VISIBLE_LINES ? A2E_LINE_CYCLES : A2E_FRAME_CYCLES - A2E_VISIBLE_LINES * A2E_LINE_CYCLES;
    if (untilLine == 0 || untilLine > lineWait) return fail("the video wait is out of range");
    if (sinceFrame > A2E_FRAME_CYCLES + 64) return fail("the video frame position is out of range");
    if (d.selected > 1 || d.q6 > 1 || d.q7 > 1 || d.lss_state > 15 || d.head > 15 || d.clock >= 32)
        return fail("the Disk II's state is out of range");
    if (motorLeft > 1022727 || lssBehind > A2E_FRAME_CYCLES * 4) return fail("the Disk II's timers are out of range");
    // Accepted: take everything but the drives' files, which stay as they were.
    for (int i = 0; i < 2; ++i) {
        d.format[i] = m->disk2.format[i];
        d.image[i] = std::move(m->disk2.image[i]);
        d.path[i] = std::move(m->disk2.path[i]);
    }
    c.param = m;
    c.budget = 0;
    *m = std::move(n);
    a2e_page_table_update(m);
    a2e_video_render_all(m);
    return true;
}

}  // namespace vantile::apple2
