#pragma once
// The slot cards and devices installed by name (a2e_slot_drv_register) or by their
// probe flag (a2e_prepare): Mockingboard, mouse, SmartPort, Super Serial Card, EEPROM
// card, No-Slot-Clock and accelerator.
#include <cstdint>
#include <string>

#include "systems/apple2/a2e/a2e.hpp"
#include "systems/apple2/disk/a2e_dd.hpp"

namespace vantile::apple2 {

extern a2e_slot_driver_t a2e_mockingboard_driver;
extern a2e_slot_driver_t a2e_mouse_driver;
extern a2e_slot_driver_t a2e_smartport_driver;
extern a2e_slot_driver_t a2e_ssc_driver;
extern a2e_slot_driver_t a2e_eecard_driver;
extern a2e_slot_driver_t a2e_nsc_driver;
extern a2e_slot_driver_t a2e_titan_driver;

// Probe flags of a2e_prepare.
enum : uint32_t { A2E_PROBE_NSC = 1, A2E_PROBE_TITAN = 2 };

// Driver commands.
enum : int {
    A2E_CARD_CMD_DRIVES = 1,    // parameter: int*, the card's drive count
    A2E_SSC_CMD_SET_CONF = 16,  // parameter: const a2e_ssc_conf_t*
    A2E_SSC_CMD_GET_CONF = 17,  // parameter: a2e_ssc_conf_t*
    A2E_CARD_CMD_LOAD = 32,     // + drive; parameter: const char* path, "" ejects
};

// The Mockingboard's sound ring, for tests and the debug shell.
struct a2e_mb_view_t {
    const float* ring;
    uint32_t read, write;  // 12-bit indices
    uint8_t irq_raised;
};
bool a2e_mb_view(const a2e_t* a2e, int slot, a2e_mb_view_t* view);

// The mouse cards' screen holes (the debug shell's `mouse`).
int a2e_mouse_cards(const a2e_t* a2e, int* slots, int max);

// The Super Serial Card's host connection. format: bits 0-3 data-bit index (8, 7, 6,
// 5 bits; others 8), 4-7 parity index (none, odd, even, mark; others none), 8-11 stop
// index (1, 2; others 1), 12-15 non-zero hardware handshake, bit 18 a pseudo-terminal.
struct a2e_ssc_conf_t {
    uint32_t baud = 9600;
    uint32_t format = 0x10108;
    uint32_t reserved = 0;
    char path[256] = "/dev/tnt0";
};
constexpr uint32_t A2E_SSC_PTY = 1u << 18;
struct a2e_ssc_status_t {
    int fd;
    bool running;
    std::string path;
    std::string description;  // "Baud:9600 8n1"
    uint8_t dipsw1, dipsw2, control, command, status;
    uint32_t period;
    uint32_t rx_count, tx_count;   // bytes waiting in each ring
    uint64_t rx_total, tx_total;
};
bool a2e_ssc_status(const a2e_t* a2e, int slot, a2e_ssc_status_t* out);
int a2e_ssc_thread_running();  // 1 while the shared host thread runs

// The drives of the cards that have them (SmartPort, EEPROM), for `dd`.
int a2e_card_drives(a2e_t* a2e, int slot, a2e_dd_t** drives, int max);

// Probe devices.
int a2e_nsc_install(a2e_t* a2e);
int a2e_titan_install(a2e_t* a2e);

}  // namespace vantile::apple2
