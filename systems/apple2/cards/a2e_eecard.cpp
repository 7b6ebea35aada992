// The EEPROM card (1 MiB read through a 16-byte window), the No-Slot-Clock under the
// machine's ROM and the accelerator's speed switch at $C086.
#include <cstdio>
#include <cstring>
#include <memory>

#include "systems/apple2/cards/a2e_cards.hpp"

namespace vantile::apple2 {

namespace {

// ---- EEPROM card ----

struct EECard {
    uint8_t slot = 0;
    // Number of the 16-byte block that reads see; 65536 blocks of 16 bytes make up the 1 MiB.
    uint16_t window = 0;
    std::shared_ptr<const std::vector<uint8_t>> image;  // the "epromcard" firmware, when given
    a2e_dd_system_t dd;
    a2e_dd_t drive;
    ~EECard() { a2e_dd_system_dispose(&dd); }
    // A file loaded in the drive goes before the firmware image. With neither, the size is 0 and
    // the pointer null, which eeAccess turns into 0xFF.
    const uint8_t* data(size_t* size) const {
        if (drive.file) return *size = drive.file->size, drive.file->map;
        if (image) return *size = image->size(), image->data();
        return *size = 0, nullptr;
    }
};

EECard* eecard(const a2e_slot_t* s) { return static_cast<EECard*>(s->card.get()); }

int eeInit(a2e_t* m, a2e_slot_t* s) {
    auto c = std::make_shared<EECard>();
    c->slot = uint8_t(s->id + 1);
    std::printf("%s loading in slot %d\n", "eecard", c->slot);
    a2e_dd_system_init(&c->dd);
    char name[32];
    std::snprintf(name, sizeof name, "EE1MB S:%d D:%d", c->slot, 1);
    c->drive.name = name;
    c->drive.ro = 3;
    a2e_dd_register_drives(&c->dd, &c->drive, 1);
    c->image = m->card_firmware[2];  // "epromcard"
    // The slot's own 256-byte ROM page is a copy of the image's fourth page. It is made once here,
    // so a file loaded later does not change it.
    if (c->image) std::memcpy(&m->card_rom[c->slot * 256], c->image->data() + 768, 256);
    s->card = c;
    return 0;
}

// Writes to offsets 0 and 1 set the low and high byte of the window and other writes are ignored.
// After 0x34 and 0x12 the window is 0x1234, and a read at offset 5 returns byte 0x12345.
uint8_t eeAccess(a2e_t*, a2e_slot_t* s, uint16_t addr, uint8_t byte, bool write) {
    EECard* c = eecard(s);
    const int k = addr & 15;
    if (write) {
        if (k == 0) c->window = uint16_t((c->window & 0xFF00) | byte);
        else if (k == 1) c->window = uint16_t((c->window & 0x00FF) | byte << 8);
        return 0;
    }
    size_t size = 0;
    const uint8_t* d = c->data(&size);
    const size_t at = size_t(c->window) * 16 + size_t(k);
    return d && at < size ? d[at] : 0xFF;  // nothing beyond the data
}

int eeCommand(a2e_t*, a2e_slot_t* s, int cmd, void* parameter) {
    EECard* c = eecard(s);
    if (cmd == A2E_CARD_CMD_DRIVES && parameter) return *static_cast<int*>(parameter) = 1, 0;
    if (cmd == -2 && parameter) return *static_cast<a2e_dd_t**>(parameter) = &c->drive, 0;  // for the drive list
    // The card has one drive, so only the bare command number matches. A file that fails to load
    // returns -1 before the drive is touched, and its old contents stay.
    if (cmd == A2E_CARD_CMD_LOAD) {
        const char* path = static_cast<const char*>(parameter);
        if (!path || !*path) return a2e_dd_drive_load(&c->drive, nullptr);
        a2e_dd_file_t* f = a2e_dd_file_load(&c->dd, path, 0);
        return f ? a2e_dd_drive_load(&c->drive, f) : -1;
    }
    return -1;
}

void eeSave(const a2e_t*, const a2e_slot_t* s, StateWriter& w) { w.u16(eecard(s)->window); }
// The value is read even when it is not applied, so that a trial pass checks the data and moves
// the reader on without changing the card.
bool eeLoad(a2e_t*, a2e_slot_t* s, StateReader& r, bool apply, std::string*) {
    const uint16_t window = r.u16();
    if (apply && r.ok()) eecard(s)->window = window;
    return r.ok();
}

// ---- No-Slot-Clock ----

constexpr uint64_t kRecognition = 0x5CA33AC55CA33AC5ull;

// Two decimal digits in one byte, 59 as 0x59; hundreds are dropped.
uint8_t bcd(int v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }

// Packs the time into eight BCD bytes with the lowest left at 0 and the seconds in bits 8 to 15.
// Weekdays count from 1 for Sunday and months from 1. The machine's own clock function, when set,
// replaces the host's local time.
uint64_t clockBits(a2e_t* m) {
    std::tm t{};
    if (m->clock) {
        m->clock(&t);
    } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &t);
    }
    const uint8_t f[8] = {0, bcd(t.tm_sec), bcd(t.tm_min), bcd(t.tm_hour), bcd(t.tm_wday + 1), bcd(t.tm_mday),
                          bcd(t.tm_mon + 1), bcd(t.tm_year % 100)};
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(f[i]) << (8 * i);
    return v;
}

// The address alone drives the clock: bit 2 marks a read and bit 0 carries a data bit. State 0
// waits for the recognition pattern, state 1 takes the direction from the next access, and state 2
// moves the remaining bits. True means that *byte was changed.
bool nscAccess(a2e_t* m, void*, uint16_t addr, uint8_t* byte, bool) {
    a2e_nsc_t& c = m->nsc;
    const bool read = addr & 4;
    switch (c.state) {
    case 0:
        if (read) {
            c.shift = 0;
        } else {
            // Bits enter at the top and move down, so after 64 of them the first is bit 0. A read
            // in between clears them all and the pattern must start again.
            c.shift = c.shift >> 1 | uint64_t(addr & 1) << 63;
            if (c.shift == kRecognition) c.index = 0, c.state = 1;
        }
        return false;
    case 1:
        c.mode = read ? 1 : 0;
        // The time is taken once for the whole transfer, so all 64 bits belong to the same moment.
        if (read) c.shift = clockBits(m);
        c.state = 2;
        break;
    default:
        // The access in state 1 used bit 0, so the count runs to 63. One access more, or a change
        // of direction, ends the transfer and moves no bit itself.
        if (read != (c.mode == 1) || c.index == 63) {
            c.state = 0;
            c.shift = 0;
            return false;
        }
        ++c.index;
        break;
    }
    // Only bit 0 of the byte is replaced; the other seven keep the value that came in.
    if (read) {
        *byte = uint8_t((*byte & 0xFE) | (c.shift >> c.index & 1));
        return true;
    }
    c.shift = (c.shift & ~(1ull << c.index)) | uint64_t(addr & 1) << c.index;
    return false;
}

int nscRefuse(a2e_t*, a2e_slot_t*) {
    std::printf("%s: the No Slot Clock takes no slot; it is installed by its probe flag\n", "nsc");
    return -1;
}

int nscProbe(a2e_t* m, uint32_t flags) { return (flags & A2E_PROBE_NSC) ? a2e_nsc_install(m) : 0; }

// ---- Accelerator ----

bool titanAccess(a2e_t* m, void*, uint16_t addr, uint8_t* byte, bool write) {
    if (!write) return false;
    std::printf("titan: write %02x to %04x\n", *byte, addr);
    if (*byte == 1 || *byte == 10) {
        m->titan = *byte;
        a2e_set_speed(m, 1.0227271f);
    } else if (*byte == 5) {
        m->titan = 5;
        a2e_set_speed(m, 3.58f);
    } else {
        std::printf("titan: unknown speed %02x\n", *byte);
    }
    return true;
}

int titanRefuse(a2e_t*, a2e_slot_t*) {
    std::printf("%s: the Titan Accelerator IIe takes no slot; it is installed by its probe flag\n", "titan");
    return -1;
}

int titanProbe(a2e_t* m, uint32_t flags) { return (flags & A2E_PROBE_TITAN) ? a2e_titan_install(m) : 0; }

}  // namespace

// Starts the clock in state 0, waiting for the pattern. The bit set in rom_hook_map must have the
// same number as the rom_hook entry, here 8.
int a2e_nsc_install(a2e_t* m) {
    m->nsc = a2e_nsc_t{};
    m->nsc.installed = 1;
    m->rom_hook[8] = a2e_page_hook_t{nscAccess, nullptr};
    m->rom_hook_map = uint16_t(m->rom_hook_map | 1u << 8);
    return 0;
}

// Leaves the machine at the fast speed, the same state that writing 5 to the switch would give.
int a2e_titan_install(a2e_t* m) {
    a2e_sw_override(m, 0x86, titanAccess, nullptr);
    m->titan = 5;
    a2e_set_speed(m, 3.58f);
    return 0;
}

a2e_slot_driver_t a2e_eecard_driver = [] {
    a2e_slot_driver_t d;
    d.name = "eecard";
    d.description = "EEPROM 1MB card";
    d.init = eeInit;
    d.access = eeAccess;
    d.command = eeCommand;
    d.save = eeSave;
    d.load = eeLoad;
    return d;
}();

// This driver and the accelerator's are installed through probe when their flag is set; their init
// only reports that they take no slot and fails.
a2e_slot_driver_t a2e_nsc_driver = [] {
    a2e_slot_driver_t d;
    d.enable_flag = A2E_PROBE_NSC;
    d.name = "nsc";
    d.description = "No Slot Clock";
    d.probe = nscProbe;
    d.init = nscRefuse;
    return d;
}();

a2e_slot_driver_t a2e_titan_driver = [] {
    a2e_slot_driver_t d;
    d.enable_flag = A2E_PROBE_TITAN;
    d.name = "titan";
    d.description = "Titan Accelerator IIe";
    d.probe = titanProbe;
    d.init = titanRefuse;
    return d;
}();

}  // namespace vantile::apple2
