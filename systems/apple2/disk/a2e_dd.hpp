#pragma once
// Drive and file layer: image files mapped whole, a format number from the suffix, and
// for block images a ".a2ov" overlay beside the image that keeps the changed 512-byte
// blocks, tied to the image by its MD5 so it never applies to another image.
#include <cstdint>
#include <string>

namespace vantile::apple2 {

struct a2e_dd_file_t {
    a2e_dd_file_t* next = nullptr;
    std::string pathname;
    uint8_t format = 0;
    uint8_t read_only = 0;
    uint8_t* start = nullptr;  // the mapping, or the bytes of a file held in memory
    uint8_t* map = nullptr;    // the disk data: start, or start + 64 for .2mg
    int fd = -1;               // -1: held in memory
    uint32_t size = 0;
};

struct a2e_dd_system_t;
struct a2e_dd_t {
    a2e_dd_t* next = nullptr;
    a2e_dd_system_t* dd = nullptr;
    std::string name;
    uint8_t ro = 0;  // non-zero: no overlay, block writes refused
    a2e_dd_file_t* file = nullptr;
    struct {
        uint8_t* header = nullptr;
        uint8_t* bitmap = nullptr;
        uint8_t* blocks = nullptr;
        a2e_dd_file_t* file = nullptr;
    } overlay;
};

struct a2e_dd_system_t {
    a2e_dd_t* drives = nullptr;
    a2e_dd_file_t* files = nullptr;
};

enum : uint8_t { A2E_DD_RAM = 1, A2E_DD_PO = 3, A2E_DD_2MG = 4, A2E_DD_DSK = 5, A2E_DD_DO = 6, A2E_DD_NIB = 7, A2E_DD_WOZ = 8 };

void a2e_dd_system_init(a2e_dd_system_t* dd);
void a2e_dd_system_dispose(a2e_dd_system_t* dd);
void a2e_dd_register_drives(a2e_dd_system_t* dd, a2e_dd_t* drives, int count);
uint8_t a2e_dd_format_of(const std::string& pathname);
// flags 2: read and write (falls back to read-only), 0: read-only. The file is never created.
a2e_dd_file_t* a2e_dd_file_load(a2e_dd_system_t* dd, const std::string& pathname, int flags);
a2e_dd_file_t* a2e_dd_file_in_ram(a2e_dd_system_t* dd, const std::string& pathname, uint32_t size);
void a2e_dd_file_dispose(a2e_dd_system_t* dd, a2e_dd_file_t* file);
int a2e_dd_drive_load(a2e_dd_t* drive, a2e_dd_file_t* file);
std::string a2e_dd_overlay_path(const std::string& pathname);
int a2e_dd_overlay_load(a2e_dd_t* drive);
int a2e_dd_overlay_prepare(a2e_dd_t* drive);
// `bank` is a 64 KiB block; addresses wrap inside it.
int a2e_dd_read(a2e_dd_t* drive, uint8_t* bank, uint16_t addr, uint32_t block, uint32_t count);
int a2e_dd_write(a2e_dd_t* drive, const uint8_t* bank, uint16_t addr, uint32_t block, uint32_t count);

}  // namespace vantile::apple2
