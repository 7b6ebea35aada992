/*
 * Builds two linked lists, one of firmware records and one of slot card drivers, and connects the
 * drivers to a machine's slots. Whichever accessor is called first fills both lists, so callers go
 * through a2e_roms or a2e_slot_drivers and need no setup call. Registering a card looks its driver
 * up by name, runs the driver's init, and records it in the slot; later commands are forwarded
 * through that record. The lists link the records through their own next fields, so nothing is
 * allocated and the records must outlive the lists.
 */
#include "systems/apple2/a2e/a2e_registry.hpp"
#include "systems/apple2/a2e/a2e_start_log.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "systems/apple2/a2e/a2e.hpp"
#include "systems/apple2/cards/a2e_cards.hpp"

namespace vantile::apple2 {

namespace {

// A null string compares equal to an empty one, so it sorts ahead of any other text.
int compareText(const char* a, const char* b) {
    // strcmp compares as unsigned char.
    return std::strcmp(a ? a : "", b ? b : "");
}

// Not const, because registration writes each record's next field.
a2e_rom_t gRoms[] = {
    {nullptr, "disk2_p5", "disk2_p5", "Disk II Card ROM", nullptr, 256},
    {nullptr, "epromcard", "epromcard", "EEPROM Card ROM", nullptr, 1048576},
    {nullptr, "iic", "main", "Apple IIc ROM", nullptr, 32768},
    {nullptr, "iic_video", "video", "Apple IIc Video ROM", nullptr, 4096},
    {nullptr, "iiee", "main", "Apple IIe ROM", nullptr, 16384},
    {nullptr, "iiee_video", "video", "Apple IIe Video ROM", nullptr, 4096},
    {nullptr, "iiee_video_fr", "video", "Apple IIe Video ROM FR", nullptr, 8192},
    {nullptr, "iiee_video_uk", "video", "Apple IIe Video ROM UK", nullptr, 8192},
    {nullptr, "smartport", "smartport", "Smartport Driver ROM", nullptr, 256},
    {nullptr, "ssc", "ssc", "Super Serial Card ROM", nullptr, 2048},
};
a2e_rom_list_t gRomList;
a2e_driver_list_t gDriverList;
std::once_flag gOnce;

// The one registration call: every image and driver the program knows.
void registerAll() {
    for (auto& r : gRoms) a2e_rom_register(&gRomList, &r);
    // Each driver goes to the head of the list: registered in reverse, the list reads
    // in name order.
    a2e_slot_driver_t* const drivers[] = {&a2e_disk2_driver, &a2e_eecard_driver, &a2e_mockingboard_driver,
                                          &a2e_mouse_driver, &a2e_nsc_driver,    &a2e_smartport_driver,
                                          &a2e_ssc_driver,   &a2e_titan_driver};
    // The test runs before the decrement, so the body sees 7 down to 0; testing i >= 0 would never
    // end, as size_t is unsigned.
    for (size_t i = std::size(drivers); i-- > 0;) a2e_slot_driver_add(&gDriverList, drivers[i]);
}

}  // namespace

void a2e_rom_register(a2e_rom_list_t* list, a2e_rom_t* rom) {
    // Holds the address of the link to rewrite, so inserting into an empty list, at the head or at
    // the end needs no special case.
    a2e_rom_t** at = &list->head;
    while (*at) {
        const int c = compareText((*at)->cls, rom->cls);
        // Adding main/iiee passes main/iic and stops at video/iic_video, since "video" sorts after
        // "main".
        if (c > 0 || (c == 0 && compareText((*at)->name, rom->name) > 0)) break;
        at = &(*at)->next;
    }
    rom->next = *at;
    *at = rom;
}

const a2e_rom_t* a2e_rom_get(const a2e_rom_list_t* list, const char* name) {
    if (!name) return list->head;
    for (const a2e_rom_t* r = list->head; r; r = r->next)
        if (std::strcmp(r->name, name) == 0) return r;
    std::fprintf(stderr, "%s: ROM %s not found\n", "a2e_rom_get", name);
    return nullptr;
}

const a2e_rom_t* a2e_rom_get_class(const a2e_rom_list_t* list, const a2e_rom_t* previous, const char* cls) {
    if (!cls) return nullptr;
    // Sorting keeps a class's records adjacent, so looking one step ahead is enough. The end of a
    // class gives null without the message an unknown class prints.
    if (previous) return previous->next && std::strcmp(previous->next->cls, cls) == 0 ? previous->next : nullptr;
    for (const a2e_rom_t* r = list->head; r; r = r->next)
        if (std::strcmp(r->cls, cls) == 0) return r;
    std::fprintf(stderr, "%s: ROM class %s not found\n", "a2e_rom_get_class", cls);
    return nullptr;
}

void a2e_slot_driver_add(a2e_driver_list_t* list, a2e_slot_driver_t* driver) {
    driver->next = list->head;
    list->head = driver;
}

const a2e_slot_driver_t* a2e_slot_driver_find(const a2e_driver_list_t* list, const char* name) {
    for (const a2e_slot_driver_t* d = list->head; d; d = d->next)
        if (std::strcmp(d->name, name) == 0) return d;
    return nullptr;
}

const a2e_rom_list_t* a2e_roms() {
    std::call_once(gOnce, registerAll);
    return &gRomList;
}

const a2e_driver_list_t* a2e_slot_drivers() {
    std::call_once(gOnce, registerAll);
    return &gDriverList;
}

int a2e_slot_drv_register(a2e_t* a2e, int slot, const char* name) {
    static const char* fn = "a2e_slot_drv_register";
    if (!a2e || !name) {
        std::printf("%s invalid args\n", fn);
        return -1;
    }
    if (slot < 1 || slot > 7) {
        std::printf("%s invalid slot id %d\n", fn, slot);
        return -1;
    }
    // Slots count from 1 and the array from 0: slot 6 is slot[5].
    a2e_slot_t* s = &a2e->slot[slot - 1];
    if (s->driver) {
        std::printf("%s slot %d already has a driver (%s)\n", fn, slot, s->driver->name);
        return -1;
    }
    const a2e_slot_driver_t* d = a2e_slot_driver_find(a2e_slot_drivers(), name);
    if (!d) {
        std::printf("%s driver %s not found\n", fn, name);
        return -1;
    }
    // Init runs while s->driver is still null; if it refuses, the slot stays free for another
    // attempt.
    if (d->init && d->init(a2e, s) != 0) {
        std::printf("%s driver %s init failed\n", fn, name);
        return -1;
    }
    s->driver = d;
    return 0;
}

int a2e_slot_command(a2e_t* a2e, int slot, int command, void* parameter) {
    if (!a2e || slot < 1 || slot > 7) return -1;
    a2e_slot_t* s = &a2e->slot[slot - 1];
    // The driver's own result is passed back unchanged, so a -1 from it looks the same as an empty
    // slot.
    if (!s->driver || !s->driver->command) return -1;
    return s->driver->command(a2e, s, command, parameter);
}

void a2e_prepare(a2e_t* a2e, uint32_t flags) {
    // Listed only when the start log asks: twelve lines at every start are no user's business.
    const bool list = a2e_start_log();
    for (const a2e_slot_driver_t* d = a2e_slot_drivers()->head; d; d = d->next) {
        if (list) std::printf("%s driver: %s\n", "a2e_prepare", d->name);
        if (d->probe) d->probe(a2e, flags);  // each probe checks its own flag
    }
    a2e_audio_start(a2e);
}

}  // namespace vantile::apple2
