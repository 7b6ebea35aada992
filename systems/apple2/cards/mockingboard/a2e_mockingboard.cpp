// The Mockingboard: its adapters answer in the slot's ROM page ($Cn00-$Cn0F and
// $Cn80-$Cn8F); the board steps on a cycle timer, interrupts through the adapters'
// timers, and renders its generators into a ring the core mixes in.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "systems/apple2/cards/a2e_cards.hpp"
#include "systems/apple2/cards/mockingboard/mb_board.hpp"

namespace vantile::apple2 {

namespace {

// A power of two, because the indices wrap by masking with kRing - 1. One place always stays
// empty, so read == write can only mean an empty ring and at most 4,095 samples wait.
constexpr int kRing = 4096;
constexpr int kRenderFrames = 1024;
constexpr int kRate = A2E_AUDIO_RATE;  // the audio sink's

// One card's state. The timer, the page hook and the audio source hold its raw address, so it must
// stay put until dispose has withdrawn them; the slot's shared pointer keeps it alive.
struct Mockingboard {
    a2e_t* m = nullptr;
    uint8_t slot = 0;
    uint8_t started = 0;
    uint8_t timer = A2E_NO_TIMER, irq = 255;
    std::string name;
    mb_board_t board;
    a2e_audio_source_t source;
    float ring[kRing] = {};
    uint32_t read = 0, write = 0;
    uint32_t render_interval = 0;
    uint64_t last_render = 0;
    float scratch[kRenderFrames * 2] = {};
};

double cpuHz(const a2e_t* m) { return double(m->speed) * 1e6; }

void setIrq(Mockingboard* c, uint32_t pending) {
    if (pending) a2e_irq_raise(c->m, c->irq);
    else a2e_irq_clear(c->m, c->irq);
}

// The board writes stereo, one generator a side, and the two sides are added into one mono sample.
// A side peaks at 0.5, so the sum stays within -1.0 to 1.0.
void render(Mockingboard* c) {
    const int n = mb_ay3_render(&c->board, c->scratch, kRenderFrames, 2, kRate, cpuHz(c->m));
    if (mb_render_log()) {
        float low = 0, high = 0;
        for (int i = 0; i < n; ++i) {
            low = std::min(low, c->scratch[2 * i] + c->scratch[2 * i + 1]);
            high = std::max(high, c->scratch[2 * i] + c->scratch[2 * i + 1]);
        }
        std::printf("MB Audio cycle %ld r=%d min %.4f max %.4f\n", static_cast<long>(a2e_cycles(c->m)), n, low, high);
    }
    for (int i = 0; i < n; ++i) {
        // Keeps the older samples and loses the rest of this render; one more write would make
        // write equal read, and the full ring would look empty.
        if (((c->write + 1) & (kRing - 1)) == c->read) break;  // full: dropped
        c->ring[c->write] = c->scratch[2 * i] + c->scratch[2 * i + 1];
        c->write = (c->write + 1) & (kRing - 1);
    }
}

// Runs at every board step (exactly when the board would next move).
int64_t boardTimer(a2e_t* m, void* parameter) {
    auto* c = static_cast<Mockingboard*>(parameter);
    c->m = m;  // the machine may be a copy of the one the card was installed in
    const uint64_t now = a2e_cycles(m);
    setIrq(c, mb_io_sync(&c->board, now * MB_UNITS_PER_CYCLE));
    if (c->started && now - c->last_render >= c->render_interval) {
        c->last_render = now;
        render(c);
    }
    // The board steps only once the accumulator exceeds a step, hence the extra cycle: with 0
    // units held, 2,800 / 200 + 1 = 15 cycles bring 3,000 units and one step; with 200 held, 14
    // cycles do.
    return int64_t((c->board.step - c->board.accumulator) / MB_UNITS_PER_CYCLE + 1);
}

int pull(void* parameter, float* out, int count) {
    auto* c = static_cast<Mockingboard*>(parameter);
    int n = 0;
    while (n < count && c->read != c->write) {
        out[n++] = c->ring[c->read];
        c->read = (c->read + 1) & (kRing - 1);
    }
    return n;
}

void start(Mockingboard* c) {
    std::puts("MB Start");
    c->started = 1;
    // The cycles that 512 output frames last, half of kRenderFrames, so a render that comes late
    // still has room to catch up.
    c->render_interval = uint32_t(cpuHz(c->m) / kRate * 512);
    c->last_render = a2e_cycles(c->m);
    a2e_audio_add_source(c->m, &c->source);
}

// A register access first brings the board up to the present cycle, then sets the interrupt line
// again afterwards, since the access itself may clear or enable a flag.
bool romspace(a2e_t* m, void* parameter, uint16_t addr, uint8_t* byte, bool write) {
    auto* c = static_cast<Mockingboard*>(parameter);
    c->m = m;
    const uint8_t off = uint8_t(addr);
    if (off & 0x70) {
        if (!write) *byte = a2e_video_get_vapor(m);
        return true;
    }
    // Bit 7 picks the adapter, bits 0-3 its register: $C483 gives 0x83, register 3 of adapter 1.
    const uint8_t reg = off & 0x8F;
    setIrq(c, mb_io_sync(&c->board, a2e_cycles(m) * MB_UNITS_PER_CYCLE));
    if (write) {
        if ((reg & 15) == 2 && *byte == 0xFF && !c->started) start(c);
        mb_io_write(&c->board, *byte, reg);
        setIrq(c, mb_io_irq(&c->board));
        return true;
    }
    if (!c->started) return false;
    mb_io_read(&c->board, byte, reg);
    setIrq(c, mb_io_irq(&c->board));
    return true;
}

Mockingboard* card(const a2e_slot_t* s) { return static_cast<Mockingboard*>(s->card.get()); }

int init(a2e_t* m, a2e_slot_t* s) {
    std::puts("_a2e_mb_init");
    auto c = std::make_shared<Mockingboard>();
    c->m = m;
    c->slot = uint8_t(s->id + 1);
    c->name = "MB " + std::to_string(c->slot);
    mb_io_reset(&c->board, a2e_cycles(m) * MB_UNITS_PER_CYCLE, cpuHz(m));
    c->source.pull = pull;
    c->source.parameter = c.get();
    c->irq = a2e_irq_register(m, c->name.c_str());
    c->timer = a2e_timer_register(m, boardTimer, c.get(), 1000, c->name.c_str());
    // Either registration can fail. The timer holds a pointer to c, which is freed on return, so
    // it must not stay registered.
    if (c->irq == 255 || c->timer == A2E_NO_TIMER) {
        a2e_irq_unregister(m, c->irq);
        a2e_timer_unregister(m, c->timer);
        return -1;
    }
    start(c.get());
    m->card_hook[c->slot] = a2e_page_hook_t{romspace, c.get()};
    m->card_hook_map = uint16_t(m->card_hook_map | 1u << c->slot);
    s->card = c;
    return 0;
}

// Withdraws whatever could still call into the card. The interrupt is cleared before its number is
// given up, so none stays raised.
void dispose(a2e_t* m, a2e_slot_t* s) {
    Mockingboard* c = card(s);
    if (!c) return;
    a2e_timer_unregister(m, c->timer);
    a2e_irq_clear(m, c->irq);
    a2e_irq_unregister(m, c->irq);
    a2e_audio_remove_source(m, &c->source);
    m->card_hook[c->slot] = {};
    m->card_hook_map = uint16_t(m->card_hook_map & ~(1u << c->slot));
}

// The board restarts from the present cycle. The started flag and the audio source stay as they
// are, and samples already in the ring still play.
void reset(a2e_t* m, a2e_slot_t* s) {
    Mockingboard* c = card(s);
    c->m = m;
    std::puts("_a2e_mb_reset");
    mb_io_reset(&c->board, a2e_cycles(m) * MB_UNITS_PER_CYCLE, cpuHz(m));
    setIrq(c, 0);
}

uint8_t access(a2e_t* m, a2e_slot_t*, uint16_t, uint8_t byte, bool write) {
    return write ? byte : a2e_video_get_vapor(m);
}

void save(const a2e_t* m, const a2e_slot_t* s, StateWriter& w) {
    const Mockingboard* c = card(s);
    w.u8(c->started);
    const uint64_t now = a2e_cycles(m);
    // Stored as an age, so it fits a machine at another cycle: 10,000 now and 9,400 at the last
    // render give 600, and a load at cycle 50,000 sets last_render to 49,400.
    w.u32(uint32_t(now > c->last_render ? std::min<uint64_t>(now - c->last_render, UINT32_MAX) : 0));
    mb_board_save(&c->board, w);
}

// Everything is read into a copy and checked before the card changes, so a refused snapshot leaves
// it as it was; with apply false this is only a check.
bool load(a2e_t* m, a2e_slot_t* s, StateReader& r, bool apply, std::string* why) {
    Mockingboard* c = card(s);
    const uint8_t started = r.u8();
    const uint32_t sinceRender = r.u32();
    mb_board_t board = c->board;
    const char* fault = nullptr;
    if (!mb_board_load(&board, r, &fault)) {
        if (why) *why = fault ? fault : "its state is cut short";
        return false;
    }
    if (started > 1) {
        if (why) *why = "its started flag is out of range";
        return false;
    }
    if (!apply) return true;
    c->m = m;
    // The board's clock runs on from the snapshot's cycle.
    c->board = board;
    const uint64_t units = a2e_cycles(m) * MB_UNITS_PER_CYCLE;
    // With a clock ahead of the machine's, the next sync would find no time elapsed and lose those
    // cycles.
    if (c->board.last_time > units) c->board.last_time = units;
    if (started && !c->started) start(c);
    c->started = started;
    const uint64_t now = a2e_cycles(m);
    c->last_render = now > sinceRender ? now - sinceRender : 0;
    c->read = c->write = 0;
    setIrq(c, mb_io_irq(&c->board));
    return true;
}

}  // namespace

bool a2e_mb_view(const a2e_t* m, int slot, a2e_mb_view_t* view) {
    // The driver is compared before card() casts the slot's pointer, which is a Mockingboard only
    // under this driver.
    if (slot < 1 || slot > 7 || m->slot[slot - 1].driver != &a2e_mockingboard_driver) return false;
    const Mockingboard* c = card(&m->slot[slot - 1]);
    *view = a2e_mb_view_t{c->ring, c->read, c->write, uint8_t(m->irq_raised >> c->irq & 1)};
    return true;
}

a2e_slot_driver_t a2e_mockingboard_driver = [] {
    a2e_slot_driver_t d;
    d.name = "mockingboard";
    d.description = "Mockingboard";
    d.init = init;
    d.dispose = dispose;
    d.reset = reset;
    d.access = access;
    d.save = save;
    d.load = load;
    return d;
}();

}  // namespace vantile::apple2
