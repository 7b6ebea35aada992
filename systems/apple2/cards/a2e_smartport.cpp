// The SmartPort card: two drives of 512-byte blocks. Its page's block entry and
// SmartPort entry each stop the processor on a trap, and the handler does the whole
// transfer from the registers and the caller's parameters.
#include <cstdio>
#include <cstring>
#include <memory>

#include "systems/apple2/cards/a2e_cards.hpp"

namespace vantile::apple2 {

namespace {

struct SmartPort {
    uint8_t slot = 0;
    uint8_t trap_hd = 255, trap_sm = 255;
    a2e_dd_system_t dd;
    a2e_dd_t drive[2];
    ~SmartPort() { a2e_dd_system_dispose(&dd); }
};

SmartPort* card(const a2e_slot_t* s) { return static_cast<SmartPort*>(s->card.get()); }

SmartPort* cardForTrap(a2e_t* m, uint8_t number, bool block) {
    for (auto& s : m->slot)
        if (s.driver == &a2e_smartport_driver)
            if (SmartPort* c = card(&s); c && (block ? c->trap_hd : c->trap_sm) == number) return c;
    return nullptr;
}

void setCarry(a2e_t* m, bool on) { m->cpu.p = on ? uint8_t(m->cpu.p | A2E_C) : uint8_t(m->cpu.p & ~A2E_C); }

uint32_t blocks(const a2e_dd_t& d) { return d.file ? d.file->size >> 9 : 0; }

// The 64 KiB block the processor reads (or writes) at the buffer's page.
uint8_t* bankAt(a2e_t* m, uint16_t addr, bool write) {
    if (m->map_dirty) a2e_page_table_update(m);
    const uint8_t* p = write ? m->wmap[addr >> 8] : m->rmap[addr >> 8];
    if (p >= m->aux && p < m->aux + sizeof m->aux) return m->aux;
    if (p >= m->main && p < m->main + sizeof m->main) return m->main;
    return nullptr;
}

void markVideo(a2e_t* m) { m->lines_dirty[0] = m->lines_dirty[1] = m->lines_dirty[2] = ~0ull; }

// Reads (to memory) or writes (from memory) one block; 0 or -1.
int transfer(a2e_t* m, a2e_dd_t& d, bool write, uint16_t buffer, uint32_t block) {
    uint8_t* bank = bankAt(m, buffer, write);
    if (!bank) return -1;
    if (write) return a2e_dd_write(&d, bank, buffer, block, 1);
    const int r = a2e_dd_read(&d, bank, buffer, block, 1);
    markVideo(m);
    return r;
}

void blockEntry(a2e_t* m, uint8_t number) {
    SmartPort* c = cardForTrap(m, number, true);
    if (!c) return;
    const uint8_t cmd = a2e_read_one(m, 0x42), unit = a2e_read_one(m, 0x43);
    const uint16_t buffer = a2e_read_word(m, 0x44), block = a2e_read_word(m, 0x46);
    a2e_dd_t& d = c->drive[unit >> 7 & 1];
    switch (cmd) {
    case 0: {
        const uint32_t n = blocks(d);
        m->cpu.x = uint8_t(n), m->cpu.y = uint8_t(n >> 8);
        setCarry(m, !d.file);
        break;
    }
    case 1: case 2:
        setCarry(m, !d.file || block >= blocks(d) || transfer(m, d, cmd == 2, buffer, block) != 0);
        break;
    default:
        std::printf("%s cmd %02x unit %02x buffer %04x blk %04x\n", "smartport", cmd, unit, buffer, block);
        std::printf("*** %s: unhandled command %02x\n", "smartport", cmd);
        setCarry(m, true);
        break;
    }
}

void fail(a2e_t* m, uint8_t code) {
    m->cpu.a = code;
    setCarry(m, true);
}

void smartportEntry(a2e_t* m, uint8_t number) {
    SmartPort* c = cardForTrap(m, number, false);
    if (!c) return;
    const uint16_t sp = uint16_t(0x100 + uint8_t(m->cpu.s + 1));
    const uint16_t ret = uint16_t(a2e_read_one(m, sp) | a2e_read_one(m, uint16_t(0x100 + uint8_t(m->cpu.s + 2))) << 8);
    const uint8_t cmd = a2e_read_one(m, uint16_t(ret + 1));
    const uint16_t list = a2e_read_word(m, uint16_t(ret + 2));
    const uint16_t next = uint16_t(ret + 3);
    a2e_write_one(m, sp, uint8_t(next));
    a2e_write_one(m, uint16_t(0x100 + uint8_t(m->cpu.s + 2)), uint8_t(next >> 8));
    const uint8_t count = a2e_read_one(m, list), unit = a2e_read_one(m, uint16_t(list + 1));
    const uint16_t buffer = a2e_read_word(m, uint16_t(list + 2));
    auto putStatus = [&](uint16_t at, const a2e_dd_t& d) {
        const uint32_t n = blocks(d);
        a2e_write_one(m, at, d.file ? 0xF0 : 0xE0);
        for (int i = 0; i < 3; ++i) a2e_write_one(m, uint16_t(at + 1 + i), uint8_t(n >> (8 * i)));
    };
    switch (cmd) {
    case 1: case 2: {
        m->cpu.a = 0;
        setCarry(m, false);
        if (count != 3) {
            std::printf("%s: unit %d bad pcount %d\n", "smartport", unit, count);
            setCarry(m, true);
            return;
        }
        if (unit < 1 || unit > 2) {
            std::printf("%s: unit %d out of range\n", "smartport", unit);
            return fail(m, 0x28);
        }
        a2e_dd_t& d = c->drive[unit - 1];
        if (!d.file) return fail(m, 0x2F);
        const uint32_t block = a2e_read_one(m, uint16_t(list + 4)) | a2e_read_one(m, uint16_t(list + 5)) << 8 |
                               uint32_t(a2e_read_one(m, uint16_t(list + 6))) << 16;
        if (block >= blocks(d)) {
            std::printf("%s: block %d out of range\n", "smartport", int(block));
            return fail(m, 0x2D);
        }
        if (transfer(m, d, cmd == 2, buffer, block) != 0) return fail(m, 0x2D);
        return;
    }
    case 0: {
        if (count != 3) {
            setCarry(m, true);
            return;
        }
        const uint8_t code = a2e_read_one(m, uint16_t(list + 4));
        if (code == 3) {
            if (unit < 1 || unit > 2) return fail(m, 0x21);
            const a2e_dd_t& d = c->drive[unit - 1];
            putStatus(buffer, d);
            char name[17];
            std::snprintf(name, sizeof name, "A2E HD %d        ", unit - 1);
            a2e_write_one(m, uint16_t(buffer + 4), 8);
            for (int i = 0; i < 16; ++i) a2e_write_one(m, uint16_t(buffer + 5 + i), uint8_t(name[i]));
            const uint8_t tail[4] = {2, 0, 0x01, 0x13};
            for (int i = 0; i < 4; ++i) a2e_write_one(m, uint16_t(buffer + 21 + i), tail[i]);
        } else if (code == 0) {
            if (unit == 0) {
                const uint8_t info[4] = {2, 0, 1, 19};
                for (int i = 0; i < 4; ++i) a2e_write_one(m, uint16_t(buffer + i), info[i]);
            } else if (unit <= 2) {
                putStatus(buffer, c->drive[unit - 1]);
            } else {
                return fail(m, 0x21);
            }
        } else {
            std::printf("%s: unit %d bad status %d\n", "smartport", unit, code);
            return fail(m, 0x21);
        }
        m->cpu.a = 0;
        setCarry(m, false);
        return;
    }
    default: return;  // the return address moved on, nothing else
    }
}

int init(a2e_t* m, a2e_slot_t* s) {
    const std::vector<uint8_t>* rom = a2e_card_firmware(m, "smartport");
    if (!rom) {
        std::printf("%s: the SmartPort card needs the Smartport Driver ROM \"smartport\" (256 bytes)\n", "smartport");
        return -1;
    }
    auto c = std::make_shared<SmartPort>();
    c->slot = uint8_t(s->id + 1);
    c->trap_hd = a2e_register_trap(m, blockEntry);
    c->trap_sm = a2e_register_trap(m, smartportEntry);
    if (c->trap_hd == 255 || c->trap_sm == 255) return -1;
    uint8_t* page = &m->card_rom[c->slot * 256];
    std::memcpy(page, rom->data(), 256);
    page[0xD2] = c->trap_hd;
    page[0xE2] = c->trap_sm;
    a2e_dd_system_init(&c->dd);
    for (int d = 0; d < 2; ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "SmartPort S:%d D:%d", c->slot, d + 1);
        c->drive[d].name = name;
    }
    a2e_dd_register_drives(&c->dd, c->drive, 2);
    s->card = c;
    return 0;
}

void dispose(a2e_t* m, a2e_slot_t* s) {
    if (SmartPort* c = card(s)) {
        for (uint8_t t : {c->trap_hd, c->trap_sm})
            if (t < 16) m->trap_map = uint16_t(m->trap_map & ~(1u << t)), m->trap[t] = nullptr;
    }
}

uint8_t access(a2e_t*, a2e_slot_t*, uint16_t, uint8_t, bool) { return 0; }

int command(a2e_t*, a2e_slot_t* s, int cmd, void* parameter) {
    SmartPort* c = card(s);
    if (cmd == A2E_CARD_CMD_DRIVES && parameter) {
        *static_cast<int*>(parameter) = 2;
        return 0;
    }
    if (cmd == A2E_CARD_CMD_LOAD || cmd == A2E_CARD_CMD_LOAD + 1) {
        a2e_dd_t& d = c->drive[cmd - A2E_CARD_CMD_LOAD];
        const char* path = static_cast<const char*>(parameter);
        if (!path || !*path) return a2e_dd_drive_load(&d, nullptr);
        a2e_dd_file_t* f = a2e_dd_file_load(&c->dd, path, 0);
        if (!f) return -1;
        return a2e_dd_drive_load(&d, f);
    }
    return -1;
}

}  // namespace

a2e_slot_driver_t a2e_smartport_driver = [] {
    a2e_slot_driver_t d;
    d.name = "smartport";
    d.description = "SmartPort card";
    d.init = init;
    d.dispose = dispose;
    d.access = access;
    d.command = command;
    return d;
}();

int a2e_card_drives(a2e_t* m, int slot, a2e_dd_t** drives, int max) {
    if (slot < 1 || slot > 7) return 0;
    const a2e_slot_t& s = m->slot[slot - 1];
    int n = 0;
    if (s.driver == &a2e_smartport_driver)
        for (auto& d : card(&s)->drive)
            if (n < max) drives[n++] = &d;
    if (s.driver == &a2e_eecard_driver) {
        int count = 0;
        a2e_dd_t* d = nullptr;
        if (s.driver->command(m, const_cast<a2e_slot_t*>(&s), -2, &d) == 0 && d && n < max) drives[n++] = d;
        (void)count;
    }
    return n;
}

}  // namespace vantile::apple2
