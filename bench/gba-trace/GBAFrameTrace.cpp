// Frame-by-frame record of the Game Boy Advance core for comparing two builds: one line per
// frame with the picture's CRC, the sound's CRC, EWRAM's and IWRAM's CRCs and the cycle
// count, and every 60 frames the saved state's CRC (its layout must not move either). A
// restructured or faster core must print the same lines as the one it replaces.
// Usage: gba_frame_trace FRAMES ROM
// With GBA_TRACE_QUIET set it only runs the frames, for counting instructions under
// callgrind.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "systems/gba/GBACore.hpp"

using namespace vantile;
using namespace vantile::gba;

using vantile::frametrace::crc;
using vantile::frametrace::readFile;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gba_frame_trace FRAMES ROM\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::vector<uint8_t> rom = readFile(argv[2]);
    if (rom.empty()) {
        std::fprintf(stderr, "gba_frame_trace: cannot read %s\n", argv[2]);
        return 2;
    }
    GBACore core(rom, argv[2]);
    const bool quiet = std::getenv("GBA_TRACE_QUIET") != nullptr;
    std::vector<int16_t> audio(2 * 8192);
    std::vector<uint8_t> state;
    for (int f = 0; f < frames; ++f) {
        // The buttons change every 37 frames, so key reads and their interrupt vary.
        core.setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0x3FF);
        core.runFrame();
        const int got = core.readAudio(audio.data(), 8192);
        if (quiet) continue;
        auto& m = core.machine();
        std::printf("%d %08x %08x %08x %08x %lld", f,
                    crc(core.framebuffer(), static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4)),
                    crc(audio.data(), static_cast<size_t>(got) * 4), crc(m.bus.ewram.data(), m.bus.ewram.size()),
                    crc(m.bus.iwram.data(), m.bus.iwram.size()), static_cast<long long>(m.bus.cycles));
        if (f % 60 == 59 && core.saveStateInto(state)) std::printf(" %08x", crc(state.data(), state.size()));
        std::printf("\n");
    }
    return 0;
}
