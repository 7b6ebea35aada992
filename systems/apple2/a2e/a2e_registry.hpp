#pragma once
// The program-wide lists of firmware images and slot card drivers, filled by one
// registration call before the first machine is made and only read afterwards.
#include <cstdint>
#include <memory>
#include <string>

#include "emukit/StateSerializer.hpp"

namespace vantile::apple2 {

struct a2e_t;

// A firmware image. The program carries no firmware of its own, so the records hold
// only names, classes and lengths; a machine takes the bytes from the user's files.
struct a2e_rom_t {
    a2e_rom_t* next = nullptr;
    const char* name = nullptr;
    const char* cls = nullptr;  // family of interchangeable images: "main", "video", or the card's own
    const char* description = nullptr;
    const uint8_t* rom = nullptr;
    uint32_t len = 0;
};

struct a2e_rom_list_t {
    a2e_rom_t* head = nullptr;
};

// Inserts keeping the list sorted by class, then name (unsigned bytes); equal pairs
// keep their registration order.
void a2e_rom_register(a2e_rom_list_t* list, a2e_rom_t* rom);
const a2e_rom_t* a2e_rom_get(const a2e_rom_list_t* list, const char* name);  // null name: the first
// With `previous` null the first of the class, else the record after it when of the same class.
const a2e_rom_t* a2e_rom_get_class(const a2e_rom_list_t* list, const a2e_rom_t* previous, const char* cls);

struct a2e_slot_t;
struct a2e_slot_driver_t {
    a2e_slot_driver_t* next = nullptr;
    uint32_t enable_flag = 0;  // the a2e_prepare flag that switches `probe` on
    const char* name = nullptr;
    const char* description = nullptr;
    int (*probe)(a2e_t*, uint32_t flags) = nullptr;
    int (*init)(a2e_t*, a2e_slot_t*) = nullptr;  // non-zero refuses the slot
    void (*dispose)(a2e_t*, a2e_slot_t*) = nullptr;
    void (*reset)(a2e_t*, a2e_slot_t*) = nullptr;
    uint8_t (*access)(a2e_t*, a2e_slot_t*, uint16_t addr, uint8_t byte, bool is_write) = nullptr;  // $C0n0-$C0nF
    int (*command)(a2e_t*, a2e_slot_t*, int command, void* parameter) = nullptr;
    // Snapshot block of the card: written whole; read twice, first to check only
    // (`apply` false, nothing changes, false with `why` set refuses the snapshot), then
    // to take it once the rest of the snapshot was accepted.
    void (*save)(const a2e_t*, const a2e_slot_t*, vantile::StateWriter&) = nullptr;
    bool (*load)(a2e_t*, a2e_slot_t*, vantile::StateReader&, bool apply, std::string* why) = nullptr;
};

struct a2e_slot_t {
    uint8_t id = 0;  // 0-6 for slots 1-7
    const a2e_slot_driver_t* driver = nullptr;
    // The card's own state. Shared, so the machine's working copies (a snapshot being
    // checked) see the same card; freed with the last of them.
    std::shared_ptr<void> card;
};

struct a2e_driver_list_t {
    a2e_slot_driver_t* head = nullptr;
};

void a2e_slot_driver_add(a2e_driver_list_t* list, a2e_slot_driver_t* driver);  // at the head
const a2e_slot_driver_t* a2e_slot_driver_find(const a2e_driver_list_t* list, const char* name);

// The program's lists, filled on first use (thread-safe) by the one registration call.
const a2e_rom_list_t* a2e_roms();
const a2e_driver_list_t* a2e_slot_drivers();

// Installs a driver into slot 1-7: 0, or -1 with a printed line and the slot unchanged.
int a2e_slot_drv_register(a2e_t* a2e, int slot, const char* name);
int a2e_slot_command(a2e_t* a2e, int slot, int command, void* parameter);
// Runs the probes of the drivers `flags` enables, then starts the audio sink.
void a2e_prepare(a2e_t* a2e, uint32_t flags);

// The Disk II driver and its commands (d: drive 0 or 1).
extern a2e_slot_driver_t a2e_disk2_driver;
enum : int {
    A2E_DISK2_CMD_DRIVES = 1,     // parameter: int32_t*, receives 2
    A2E_DISK2_CMD_LOAD = 32,      // + d; parameter: const char* path, empty or none ejects
    A2E_DISK2_CMD_PROTECT = 48,   // + d; parameter: const int32_t*, non-zero protects
    A2E_DISK2_CMD_FLOPPIES = 64,  // parameter: a2e_floppy_t*[2], receives both floppies
};

}  // namespace vantile::apple2
