// Frame-by-frame record of the Vectrex for comparing two builds: one line per frame with
// the picture's CRC, the sound's CRC, RAM's CRC and the processor's cycle count. A faster
// machine must print the same lines as the one it replaces.
// Usage: vectrex_frame_trace FRAMES BIOS_DIR CARTRIDGE [stick]
//   With "stick" the first stick swings round and the buttons are pressed in turn from
//   frame 100 (the demo moves its square with them).
// With VECTREX_TRACE_QUIET set it only runs the frames, for counting instructions.
#include <cmath>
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
#include "systems/vectrex/VectrexCore.hpp"

using namespace vantile;
using vantile::Checksums::crc32;

using vantile::frametrace::readFile;
using vantile::frametrace::firmwareIn;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vectrex_frame_trace FRAMES BIOS_DIR CARTRIDGE [stick]\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::vector<uint8_t> cartridge = readFile(argv[3]);
    const bool stick = argc > 4 && std::string(argv[4]) == "stick";
    const bool quiet = std::getenv("VECTREX_TRACE_QUIET") != nullptr;
    if (cartridge.empty()) {
        std::fprintf(stderr, "no cartridge %s\n", argv[3]);
        return 2;
    }
    CoreContext context;
    context.system = BuiltInSystem::vectrex;
    context.loadBIOS = firmwareIn(argv[2]);
    auto core = std::make_unique<vectrex::VectrexCore>(cartridge, "trace.vec", context);
    auto& m = core->machine();
    const size_t pixels = static_cast<size_t>(core->videoWidth()) * static_cast<size_t>(core->videoHeight());
    std::vector<int16_t> audio(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        if (stick && f >= 100) {
            const double a = f * 0.05;
            core->setStick(0, std::cos(a), std::sin(a * 1.3));
            core->setInput(0, 1u << ((f / 50) % 4));
        }
        core->runFrame();
        const int n = core->readAudio(audio.data(), 8192);
        if (quiet) continue;
        const uint32_t sound =
            crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(audio.data()), static_cast<size_t>(n) * 4));
        const uint32_t picture =
            crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core->framebuffer()), pixels * 4));
        std::printf("%d %08X %08X %08X %llu\n", f, picture, sound, crc32(std::span<const uint8_t>(m.ram)),
                    static_cast<unsigned long long>(m.now()));
    }
    return 0;
}
