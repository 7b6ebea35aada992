// Frame-by-frame record of the NES core for comparing two builds: one line per frame with
// the picture's CRC, the sound's CRC, work RAM's CRC and the CPU cycle count. A faster or
// restructured core must print the same lines as the one it replaces (a change of
// behaviour shows where it starts). The saved state is left out: its layout grows with
// the machine.
// Usage: nes_frame_trace FRAMES ROM
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "systems/nes/NESCore.hpp"

using namespace vantile;
using namespace vantile::nes;

using vantile::frametrace::crc;
using vantile::frametrace::readFile;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: nes_frame_trace FRAMES ROM\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::vector<uint8_t> rom = readFile(argv[2]);
    if (rom.empty()) {
        std::fprintf(stderr, "nes_frame_trace: cannot read %s\n", argv[2]);
        return 2;
    }
    NESCore core(rom, argv[2], BuiltInSystem::nes);
    std::vector<int16_t> audio(2 * 8192);
    std::vector<uint8_t> ram(2048);
    for (int f = 0; f < frames; ++f) {
        // The buttons change every 37 frames, so controller reads vary.
        core.setInput(0, static_cast<uint32_t>((f / 37) * 0x9Du) & 0xFF);
        core.runFrame();
        const int got = core.readAudio(audio.data(), 8192);
        for (uint32_t a = 0; a < ram.size(); ++a) ram[a] = core.achievementByte(a).value_or(0);
        std::printf("%d %08x %08x %08x %lld\n", f,
                    crc(core.framebuffer(), static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4)),
                    crc(audio.data(), static_cast<size_t>(got) * 4), crc(ram.data(), ram.size()),
                    static_cast<long long>(core.machine().cpuCycles()));
    }
    return 0;
}
