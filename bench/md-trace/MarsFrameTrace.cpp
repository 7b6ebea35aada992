// Frame-by-frame record of the 32X core for comparing two builds: one line per frame
// with the picture's CRC, the sound's CRC, the CRCs of the Mega Drive's work RAM and the
// 32X's SDRAM, the 68000's cycle count and both SH-2s' cycle counts, on the stand-in
// firmware. A faster core must print the same lines as the one it replaces.
// Usage: mars_frame_trace FRAMES ROM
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
#include "systems/megadrive/32x/tests/MarsFixture.hpp"

using namespace vantile;
using namespace vantile::md;

using vantile::frametrace::crc;
using vantile::frametrace::readFile;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mars_frame_trace FRAMES ROM\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    std::vector<uint8_t> rom = readFile(argv[2]);
    if (rom.size() < 0x4000) {
        std::fprintf(stderr, "mars_frame_trace: %s is not a 32X cartridge\n", argv[2]);
        return 2;
    }
    marstest::Rig rig(rom);
    const bool quiet = std::getenv("MD_TRACE_QUIET") != nullptr;
    std::vector<int16_t> audio(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        // Buttons change every 37 frames on pad 1, every 53 on pad 2, so pad reads vary.
        rig.core->setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0xFFF);
        rig.core->setInput(1, static_cast<uint32_t>((f / 53) * 0x7F4Bu) & 0xFFF);
        rig.core->runFrame();
        const int got = rig.core->readAudio(audio.data(), 8192);
        if (quiet) continue;
        auto& m = rig.machine();
        std::printf("%d %08x %08x %08x %08x %lld %lld %lld\n", f,
                    crc(rig.core->framebuffer(),
                        static_cast<size_t>(rig.core->videoWidth() * rig.core->videoHeight() * 4)),
                    crc(audio.data(), static_cast<size_t>(got) * 4), crc(m.ram.data(), m.ram.size()),
                    crc(rig.mars->sdram.data(), rig.mars->sdram.size()), static_cast<long long>(m.cpus->cpu.cycles),
                    static_cast<long long>(rig.cpu(0).now()), static_cast<long long>(rig.cpu(1).now()));
    }
    return 0;
}
