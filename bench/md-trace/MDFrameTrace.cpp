// Frame-by-frame record of the Mega Drive core for comparing two builds: one line per
// frame with the picture's CRC, the sound's CRC, work RAM's and Z80 RAM's CRCs and the
// 68000's cycle count. A faster core must print the same lines as the one it replaces.
// Usage: md_frame_trace FRAMES ROM
// With MD_TRACE_QUIET set it only runs the frames, for counting instructions under
// callgrind.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/MegaDriveMachineCPUs.hpp"

using namespace vantile;
using namespace vantile::md;

using vantile::frametrace::crc;
using vantile::frametrace::readFile;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: md_frame_trace FRAMES ROM\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    std::vector<uint8_t> rom = readFile(argv[2]);
    MegaDriveCore core(rom, argv[2], BuiltInSystem::megadrive);
    const bool quiet = std::getenv("MD_TRACE_QUIET") != nullptr;
    std::vector<int16_t> audio(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        // Buttons change every 37 frames on pad 1, every 53 on pad 2, so pad reads vary.
        core.setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0xFFF);
        core.setInput(1, static_cast<uint32_t>((f / 53) * 0x7F4Bu) & 0xFFF);
        core.runFrame();
        const int got = core.readAudio(audio.data(), 8192);
        if (quiet) continue;
        auto& m = core.machine();
        std::printf("%d %08x %08x %08x %08x %lld\n", f,
                    crc(core.framebuffer(), static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4)),
                    crc(audio.data(), static_cast<size_t>(got) * 4), crc(m.ram.data(), m.ram.size()),
                    crc(m.zram.data(), m.zram.size()), static_cast<long long>(m.cpus->cpu.cycles));
    }
    return 0;
}
