#pragma once
// The project's own Spectrum programs, assembled at build time (programs/*.asm):
// the stand-in ROMs and the demo, and the demo's tape and snapshot files.

#include <cstdint>
#include <vector>

namespace vantile::zx::programs {

std::vector<uint8_t> zx48();      // the 48K stand-in ROM, 16 KiB
std::vector<uint8_t> zx128();     // the 128K stand-in ROM, 32 KiB
std::vector<uint8_t> demoBlock(); // the demo's 4096 bytes for 0xF000-0xFFFF
std::vector<uint8_t> demoTap();   // games/vantile-demo.tap
std::vector<uint8_t> demoZ80();   // games/vantile-demo.z80 (128K)

// The demo's variables and entry (demo.asm).
inline constexpr uint16_t demoStart = 0xF000, demoEntry = 0xF4F4;
inline constexpr uint16_t demoBallX = 0xFD00, demoBallY = 0xFD01, demoNote = 0xFD02, demoIs128 = 0xFD04,
                          demoTicks = 0xFD05;
// The stand-in's LOAD reads its data block with this SP (zx48.asm).
inline constexpr uint16_t standInLoadSP = 0xFF54;
// The demo's first beeper note is 9 times the 48K's frame rate (450.7 Hz); the AY
// tone period of its first 128K note is 252 (439.8 Hz).
inline constexpr int demoFirstBeepHarmonic = 9;
inline constexpr int demoFirstAYPeriod = 252;

}  // namespace vantile::zx::programs
