// Console names, memory region maps, error texts and small helpers.
#include <openssl/evp.h>

#include <cstdio>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

// Ids 1 to 82 index the table shifted by one, so 12 reads entry 11, "PlayStation". The entry order
// is therefore fixed, and the region tables below use the same ids. Ids outside the table and the
// three special ones give "Unknown", never null.
const char* ach_console_name(uint32_t id)
{
    static const char* const names[] = {
        "Sega Genesis", "Nintendo 64", "Super Nintendo Entertainment System", "GameBoy", "GameBoy Advance",
        "GameBoy Color", "Nintendo Entertainment System", "PC Engine", "Sega CD", "Sega 32X", "Master System",
        "PlayStation", "Atari Lynx", "Neo Geo Pocket", "Game Gear", "GameCube", "Atari Jaguar", "Nintendo DS",
        "Wii", "Wii-U", "PlayStation 2", "XBOX", "Magnavox Odyssey 2", "Pokemon Mini", "Atari 2600", "MS-DOS",
        "Arcade", "Virtual Boy", "MSX", "Commodore 64", "ZX-81", "Oric", "SG-1000", "VIC-20", "Amiga",
        "Atari ST", "Amstrad CPC", "Apple II", "Sega Saturn", "Dreamcast", "PlayStation Portable", "CD-I", "3DO",
        "ColecoVision", "Intellivision", "Vectrex", "PC-8000/8800", "PC-9800", "PC-FX", "Atari 5200",
        "Atari 7800", "X68K", "WonderSwan", "CassetteVision", "Super CassetteVision", "Neo Geo CD",
        "Fairchild Channel F", "FM Towns", "ZX Spectrum", "Game & Watch", "Nokia N-Gage", "Nintendo 3DS",
        "Watara Supervision", "Sharp X1", "TIC-80", "Thomson TO8", "PC-6000", "Sega Pico", "Mega Duck", "Zeebo",
        "Arduboy", "WASM-4", "Arcadia 2001", "Interton VC 4000", "Elektor TV Games Computer", "PC Engine CD",
        "Atari Jaguar CD", "Nintendo DSi", "TI-83", "Uzebox", "Famicom Disk System", "PlayStation 3",
    };
    if (id >= 1 && id <= 82)
        return names[id - 1];
    switch (id) {
    case 100: return "Hubs";
    case 101: return "Events";
    case 102: return "Standalone";
    default: return "Unknown";
    }
}

namespace {

// Rows list the first and last address of a flat range starting at 0, then where the range lies on
// the console. Flat address 0x10 is thus 0xFF0010 in system RAM.
constexpr ach_memory_region_t regionsGenesis[] = {
    {0x000000, 0x00FFFF, 0xFF0000, ACH_MEMORY_TYPE_SYSTEM_RAM, "System RAM"},
    {0x010000, 0x01FFFF, 0x000000, ACH_MEMORY_TYPE_SAVE_RAM, "Cartridge RAM"},
};
// The flat range equals the console's own 64 KB address space here. The three mirror rows point
// back to 0 because they repeat the first 0x800 bytes.
constexpr ach_memory_region_t regionsNES[] = {
    {0x0000, 0x07FF, 0x0000, ACH_MEMORY_TYPE_SYSTEM_RAM, "System RAM"},
    {0x0800, 0x0FFF, 0x0000, ACH_MEMORY_TYPE_VIRTUAL_RAM, "Mirror RAM"},
    {0x1000, 0x17FF, 0x0000, ACH_MEMORY_TYPE_VIRTUAL_RAM, "Mirror RAM"},
    {0x1800, 0x1FFF, 0x0000, ACH_MEMORY_TYPE_VIRTUAL_RAM, "Mirror RAM"},
    {0x2000, 0x2007, 0x2000, ACH_MEMORY_TYPE_HARDWARE_CONTROLLER, "PPU Register"},
    {0x2008, 0x3FFF, 0x2008, ACH_MEMORY_TYPE_VIRTUAL_RAM, "Mirrored PPU Register"},
    {0x4000, 0x4017, 0x4000, ACH_MEMORY_TYPE_HARDWARE_CONTROLLER, "APU and I/O register"},
    {0x4018, 0x401F, 0x4018, ACH_MEMORY_TYPE_HARDWARE_CONTROLLER, "APU and I/O test register"},
    {0x4020, 0x5FFF, 0x4020, ACH_MEMORY_TYPE_READONLY, "Cartridge data"},
    {0x6000, 0x7FFF, 0x6000, ACH_MEMORY_TYPE_SAVE_RAM, "Cartridge RAM"},
    {0x8000, 0xFFFF, 0x8000, ACH_MEMORY_TYPE_READONLY, "Cartridge ROM"},
};
// Only the rows whose layout is known are spelled out; the rest is one system RAM window.
constexpr ach_memory_region_t regionsGameBoy[] = {
    {0x00000, 0x0FFFF, 0x00000, ACH_MEMORY_TYPE_SYSTEM_RAM, "System RAM"},
    {0x10000, 0x15FFF, 0x10000, ACH_MEMORY_TYPE_UNUSED, "Unused (GameBoy Color exclusive)"},
    {0x16000, 0x33FFF, 0x16000, ACH_MEMORY_TYPE_SAVE_RAM, "Cartridge RAM (banks 1-15)"},
};
// The scratchpad is placed directly after main RAM to keep the range free of gaps, so flat
// 0x200000 stands for 0x1F800000. The last row's end must match the highest address listed for
// this id.
constexpr ach_memory_region_t regionsPlayStation[] = {
    {0x000000, 0x00FFFF, 0x000000, ACH_MEMORY_TYPE_SYSTEM_RAM, "Kernel RAM"},
    {0x010000, 0x1FFFFF, 0x010000, ACH_MEMORY_TYPE_SYSTEM_RAM, "System RAM"},
    {0x200000, 0x2003FF, 0x1F800000, ACH_MEMORY_TYPE_SYSTEM_RAM, "Scratchpad RAM"},
};

// Highest readable address per console id (0 = the console has no region map).
constexpr uint32_t highestAddress[83] = {
    0,          0x01FFFF, 0x7FFFFF, 0x0A07FF, 0x033FFF, 0x057FFF, 0x033FFF, 0x00FFFF, 0x001FFF, 0x0AFFFF,
    0x05FFFF,   0x009FFF, 0x2003FF, 0x00FFFF, 0x003FFF, 0x009FFF, 0x17FFFFF, 0x1FFFFF, 0x1003FFF, 0x13FFFFFF,
    0,          0x2003FFF, 0x3FFFFFF, 0x00013F, 0x001FFF, 0x00007F, 0x41FFFFF, 0, 0x01FFFF, 0x07FFFF,
    0x00FFFF,   0,        0x00FFFF, 0x005FFF, 0,        0x0FFFFF, 0,        0x08FFFF, 0x01FFFF, 0x1FFFFF,
    0xFFFFFF,   0x3FFFFFF, 0,       0x1FFFFF, 0x0083FF, 0x04007F, 0x0003FF, 0x010FFF, 0,        0x20FFFF,
    0,          0x00FFFF, 0,        0x08FFFF, 0,        0x00FFFF, 0x00FFFF, 0x010C3F, 0,        0x01FFFF,
    0,          0,        0,        0x005FFF, 0,        0x017FFF, 0x07FFFF, 0,        0,        0x00FFFF,
    0,          0x000EFF, 0x00FFFF, 0x0002FF, 0x0005FF, 0x0017FF, 0x0427FF, 0x1FFFFF, 0x1003FFF, 0x007FFF,
    0x000FFF,   0x00FFFF, 0x4FFFFFFF,
};

// Builds a one-region list for each id with a known highest address, then replaces four of them
// with detailed maps. The lists point into `single` of the same object, so a copied table would
// still refer to the original's storage.
struct RegionTable {
    ach_memory_region_t single[83];
    ach_memory_regions_t lists[83];
    RegionTable()
    {
        for (uint32_t id = 0; id < 83; ++id) {
            single[id] = {0, highestAddress[id], 0, ACH_MEMORY_TYPE_SYSTEM_RAM, "System RAM"};
            lists[id] = {nullptr, 0};
            // Id 0 and consoles with highest address 0 keep a null list of length 0.
            if (id != 0 && highestAddress[id] != 0)
                lists[id] = {&single[id], 1};
        }
        // The lengths are written by hand and must be changed together with the row arrays, or
        // readers would miss rows or run past the end.
        lists[1] = {regionsGenesis, 2};
        lists[4] = {regionsGameBoy, 3};
        lists[7] = {regionsNES, 11};
        lists[12] = {regionsPlayStation, 3};
    }
};

}  // namespace

// The table is built on the first call, and C++ guarantees that concurrent first calls wait for
// it. The result is never null and stays valid for the rest of the program, so callers must not
// free it. Unknown ids share one empty list.
const ach_memory_regions_t* ach_console_memory_regions(uint32_t id)
{
    static const RegionTable table;
    static const ach_memory_regions_t empty{nullptr, 0};
    if (id >= 1 && id <= 82)
        return &table.lists[id];
    return &empty;
}

// Codes run from 0 down to -40 and are negated to index the table: -6 gives "Invalid operator".
// New texts belong at the end, with the lower bound extended to match. Positive codes and those
// below -40 give "Unknown error".
const char* ach_error_str(int code)
{
    static const char* const texts[] = {
        "OK", "Invalid function operand", "Invalid memory operand", "Invalid constant operand",
        "Invalid floating-point operand", "Invalid condition type", "Invalid operator", "Invalid required hits",
        "Duplicated start condition", "Duplicated cancel condition", "Duplicated submit condition",
        "Duplicated value expression", "Duplicated progress expression", "Missing start condition",
        "Missing cancel condition", "Missing submit condition", "Missing value expression",
        "Invalid field in leaderboard", "Missing display string", "Out of memory",
        "Invalid flag in value expression", "Missing measured flag in value expression",
        "Multiple measured targets", "Invalid measured target", "Invalid comparison", "Invalid state",
        "Invalid JSON", "API call failed", "Login required", "No game loaded", "Hardcore disabled", "Aborted",
        "No response", "Access denied", "Invalid credentials", "Expired token", "Buffer not large enough",
        "Invalid variable name", "Unknown variable name", "Not found", "Invalid value expression",
    };
    if (code <= 0 && code >= -40)
        return texts[-code];
    return "Unknown error";
}

const char* ach_version_string() { return "12.5"; }

// Writes 32 lowercase digits and a terminator. Every snprintf ends with a null that the following
// one overwrites, and the last writes at offset 30 with exactly 3 bytes left.
void ach_format_md5(char dst[33], const uint8_t digest[16])
{
    for (int i = 0; i < 16; ++i)
        snprintf(dst + i * 2, 33 - i * 2, "%02x", digest[i]);
}

// The hash wraps at 32 bits by design; "a" gives 5381 * 33 + 97 = 177670, and empty text gives
// 5381. Bytes are sign-extended explicitly, so 0xE9 adds -23 on every platform, whether plain char
// is signed or not.
uint32_t ach_djb2(const char* text)
{
    uint32_t hash = 5381;
    for (; *text; ++text)
        hash = hash * 33 + uint32_t(int32_t(static_cast<signed char>(*text)));
    return hash;
}

void ach_md5(const void* data, size_t length, uint8_t digest[16])
{
    // The context lives for this one call. The digest buffer needs room for the 16 bytes that MD5
    // produces.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int outLen = 16;
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    EVP_DigestUpdate(ctx, data, length);
    EVP_DigestFinal_ex(ctx, digest, &outLen);
    EVP_MD_CTX_free(ctx);
}

// Nothing to do in init and destroy, because the wrapped mutex is a C++ member that is set up and
// torn down with its ach_mutex_t. That object must therefore be properly constructed before it is
// locked.
void ach_mutex_init(ach_mutex_t*) {}
void ach_mutex_destroy(ach_mutex_t*) {}
void ach_mutex_lock(ach_mutex_t* mutex) { mutex->mutex.lock(); }
void ach_mutex_unlock(ach_mutex_t* mutex) { mutex->mutex.unlock(); }

}  // namespace vantile::ach
