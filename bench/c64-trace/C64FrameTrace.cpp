// Frame-by-frame record of the C64 for comparing two builds: one line per frame with the
// picture's CRC, the sound's CRC, RAM's CRC and the cycle count (every 250th frame also the
// saved state's CRC). A faster machine must
// print the same lines as the one it replaces.
// Usage: c64_frame_trace FILE NAME FRAMES FIRMWARE_DIR
//   The joystick in port 2 is pushed in turn from frame 150 so the sprite moves.
// With C64_TRACE_QUIET set it only runs the frames, for counting instructions.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/commodore/c64/C64Core.hpp"

using namespace vantile;
using vantile::Checksums::crc32;

using vantile::frametrace::readFile;
using vantile::frametrace::firstFirmwareIn;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: c64_frame_trace FILE NAME FRAMES FIRMWARE_DIR\n");
        return 2;
    }
    const int frames = std::atoi(argv[3]);
    const bool quiet = std::getenv("C64_TRACE_QUIET") != nullptr;
    CoreContext context;
    context.system = BuiltInSystem::c64;
    context.loadBIOS = firstFirmwareIn(argv[4]);
    c64::C64Core core(readFile(argv[1]), argv[2], context);
    core.fastForwardFrames = 20;
    auto& m = core.machine();
    std::vector<int16_t> sound(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        if (f >= 150) core.setInput(0, (f / 40) % 3 == 2 ? 0 : 1u << ((f / 40) % 4));
        core.runFrame();
        int n = core.readAudio(sound.data(), 8192);
        if (quiet) continue;
        uint32_t picture = crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                          static_cast<size_t>(core.videoWidth() * core.videoHeight()) * 4));
        uint32_t audio = crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sound.data()),
                                                        static_cast<size_t>(n) * 4));
        std::printf("%d %08x %08x %d %08x %llu", f, picture, audio, n, crc32(m.ram), static_cast<unsigned long long>(m.cycles));
        // Every 250 frames the saved state too, which holds every chip's fields.
        if (f % 250 == 249) {
            auto state = core.saveState();
            std::printf(" state %08x", state ? crc32(std::span<const uint8_t>(*state)) : 0u);
        }
        std::printf("\n");
    }
    return 0;
}
