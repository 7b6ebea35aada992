// The mouse card: fourteen firmware entries in the slot page, each storing A into
// the card's I/O address 2 + n; parameters and results go through the slot's text
// screen holes; movement, button and 60 Hz tick interrupts.
#include <cstdio>
#include <memory>

#include "systems/apple2/cards/a2e_cards.hpp"

namespace vantile::apple2 {

namespace {

constexpr int64_t kTick = 16666;

struct Mouse {
    uint8_t slot = 0;
    uint8_t irq = 255, timer = A2E_NO_TIMER;
    uint8_t page = 0;
    uint8_t mode = 0, status = 0;
    int16_t x = 0, y = 0;
    uint8_t button = 0;
};

Mouse* card(const a2e_slot_t* s) { return static_cast<Mouse*>(s->card.get()); }

uint8_t& hole(a2e_t* m, uint16_t base, int slot) { return m->main[base + slot]; }

void storeStatus(a2e_t* m, Mouse* c) { hole(m, 0x0778, c->slot) = c->status; }

int64_t tick(a2e_t* m, void* parameter) {
    auto* c = static_cast<Mouse*>(parameter);
    const uint8_t was = c->status;
    const bool moved = m->mouse.x != c->x || m->mouse.y != c->y;
    if ((c->mode & 2) && moved) a2e_irq_raise(m, c->irq), c->status |= 0x02;
    if ((c->mode & 4) && m->mouse.button && !c->button) a2e_irq_raise(m, c->irq), c->status |= 0x04;
    if ((c->mode & 8) && !(c->status & 0x08)) a2e_irq_raise(m, c->irq), c->status |= 0x08;
    if (c->status != was) storeStatus(m, c);
    return kTick;
}

void writeFirmware(a2e_t* m, int slot) {
    uint8_t* page = &m->card_rom[slot * 256];
    std::fill(page, page + 256, 0);
    page[0x05] = 0x38, page[0x07] = 0x18, page[0x0B] = 0x01, page[0x0C] = 0x20, page[0xFB] = 0xD6;
    for (int i = 0; i < 14; ++i) {
        const int at = 0x30 + 5 * i;
        page[0x12 + i] = uint8_t(at);
        const uint8_t entry[5] = {0x8D, uint8_t(0x80 + 16 * slot + 2 + i), 0xC0, 0x18, 0x60};
        std::copy(entry, entry + 5, page + at);
    }
}

int init(a2e_t* m, a2e_slot_t* s) {
    auto c = std::make_shared<Mouse>();
    c->slot = uint8_t(s->id + 1);
    c->page = uint8_t(0xC0 + c->slot);
    std::printf("%s loading in slot %d\n", "mouse", c->slot);
    c->irq = a2e_irq_register(m, "mouse");
    c->timer = a2e_timer_register(m, tick, c.get(), kTick, "mouse");
    if (c->irq == 255 || c->timer == A2E_NO_TIMER) {
        a2e_irq_unregister(m, c->irq);
        a2e_timer_unregister(m, c->timer);
        return -1;
    }
    writeFirmware(m, c->slot);
    s->card = c;
    return 0;
}

void dispose(a2e_t* m, a2e_slot_t* s) {
    if (Mouse* c = card(s)) {
        a2e_irq_clear(m, c->irq);
        a2e_irq_unregister(m, c->irq);
        a2e_timer_unregister(m, c->timer);
    }
}

uint8_t access(a2e_t* m, a2e_slot_t* s, uint16_t addr, uint8_t byte, bool write) {
    Mouse* c = card(s);
    a2e_mouse_t& mo = m->mouse;
    const int slot = c->slot;
    switch (addr & 15) {
    case 2:
        if (!write) break;
        c->mode = byte & 15;
        hole(m, 0x07F8, slot) = c->mode;
        mo.enabled = byte & 1;
        std::printf("%s: mode %02x: %s Move:%d Button:%d VBL:%d\n", "mouse", byte, (byte & 1) ? "ON " : "OFF",
                    byte >> 1 & 1, byte >> 2 & 1, byte >> 3 & 1);
        break;
    case 3:
        c->status &= 0xF1;
        storeStatus(m, c);
        a2e_irq_clear(m, c->irq);
        break;
    case 4: {
        if (!mo.enabled) break;
        hole(m, 0x0478, slot) = uint8_t(mo.x), hole(m, 0x0578, slot) = uint8_t(uint16_t(mo.x) >> 8);
        hole(m, 0x04F8, slot) = uint8_t(mo.y), hole(m, 0x05F8, slot) = uint8_t(uint16_t(mo.y) >> 8);
        const bool moved = mo.x != c->x || mo.y != c->y;
        c->status = uint8_t((c->status & 0x0E) | (moved ? 0x20 : 0) | (c->button ? 0x40 : 0) | (mo.button ? 0x80 : 0));
        storeStatus(m, c);
        c->x = mo.x, c->y = mo.y, c->button = mo.button;
        break;
    }
    case 5: break;
    case 7: {
        const uint16_t lo = uint16_t(m->main[0x0478] | m->main[0x0578] << 8);
        const uint16_t hi = uint16_t(m->main[0x04F8] | m->main[0x05F8] << 8);
        if (byte == 0) mo.min_x = lo, mo.max_x = hi;
        else if (byte == 1) mo.min_y = lo, mo.max_y = hi;
        std::printf("Mouse clamp to %d,%d - %d,%d\n", mo.min_x, mo.min_y, mo.max_x, mo.max_y);
        break;
    }
    case 8: mo.x = int16_t(mo.min_x), mo.y = int16_t(mo.min_y); break;
    case 12:
        mo.min_x = mo.min_y = 0, mo.max_x = mo.max_y = 1023;
        mo.enabled = 0;
        c->mode = 0;
        hole(m, 0x07F8, slot) = 0;
        break;
    default: std::printf("%s PC:%04x addr %04x %02x wr:%d\n", "mouse", m->cpu.pc, addr, byte, write ? 1 : 0); break;
    }
    return write ? byte : a2e_video_get_vapor(m);
}

void save(const a2e_t*, const a2e_slot_t* s, StateWriter& w) {
    const Mouse* c = card(s);
    w.u8(c->mode), w.u8(c->status), w.i16(c->x), w.i16(c->y), w.u8(c->button);
}

bool load(a2e_t* m, a2e_slot_t* s, StateReader& r, bool apply, std::string* why) {
    Mouse n = *card(s);
    n.mode = r.u8(), n.status = r.u8(), n.x = r.i16(), n.y = r.i16(), n.button = r.u8();
    if (n.mode > 15 || n.button > 1) {
        if (why) *why = "its mode or button is out of range";
        return false;
    }
    if (!apply) return true;
    *card(s) = n;
    if (n.status & 0x0E) a2e_irq_raise(m, n.irq);
    else a2e_irq_clear(m, n.irq);
    return true;
}

}  // namespace

int a2e_mouse_cards(const a2e_t* m, int* slots, int max) {
    int n = 0;
    for (const auto& s : m->slot)
        if (s.driver == &a2e_mouse_driver && n < max) slots[n++] = s.id + 1;
    return n;
}

a2e_slot_driver_t a2e_mouse_driver = [] {
    a2e_slot_driver_t d;
    d.name = "mouse";
    d.description = "Mouse card";
    d.init = init;
    d.dispose = dispose;
    d.access = access;
    d.save = save;
    d.load = load;
    return d;
}();

}  // namespace vantile::apple2
