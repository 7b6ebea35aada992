#pragma once
// The project's own 6809 programs, assembled at build time (programs/*.asm).

#include <cstdint>
#include <vector>

namespace vantile::coco::programs {

std::vector<uint8_t> colorBASIC();     // stand-in bas12.rom, 8 KB at $A000
std::vector<uint8_t> extendedBASIC();  // stand-in extbas11.rom, 8 KB at $8000
std::vector<uint8_t> dragonBASIC();    // stand-in d32.rom, 16 KB at $8000
std::vector<uint8_t> cpuTest();        // the assembler's check, 1 KB at $1000
std::vector<uint8_t> loaded();         // a program for tapes, 256 bytes at $3000
std::vector<uint8_t> demo();           // games/vantile-demo.ccc, 8 KB at $C000
std::vector<uint8_t> diskBASIC();      // stand-in disk11.rom, 8 KB at $C000
std::vector<uint8_t> diskRun();        // a program file for disks, started by RUN"NAME"
std::vector<uint8_t> diskBoot();       // track 34 of a DOS disk, 32 bytes at $2600
std::vector<uint8_t> rwTest();         // writes, formats and verifies through Disk BASIC, at $3000

}  // namespace vantile::coco::programs
