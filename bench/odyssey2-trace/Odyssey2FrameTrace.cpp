// Frame-by-frame record of the Odyssey 2 for comparing two builds: one line per frame with
// the picture's CRC, the sound's CRC, RAM's CRC and the processor's cycle count. A faster
// machine must print the same lines as the one it replaces.
// Usage: odyssey2_frame_trace FRAMES BIOS_DIR CARTRIDGE [stick]
//   With "stick" the first joystick's directions and fire are held in turn from frame 100
//   (the demo moves its ball with them), and every 150 frames a state saved 40 frames
//   earlier is loaded again, so the picture also jumps back.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "systems/odyssey2/Odyssey2Core.hpp"

using namespace vantile;
using vantile::frametrace::crc;
using vantile::frametrace::readFile;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: odyssey2_frame_trace FRAMES BIOS_DIR CARTRIDGE [stick]\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::string dir = argv[2];
    const std::vector<uint8_t> cartridge = readFile(argv[3]);
    const std::vector<uint8_t> bios = readFile(dir + "/o2rom.bin");
    const std::vector<uint8_t> charset = readFile(dir + "/charset_i8244.bin");
    const bool stick = argc > 4 && std::string(argv[4]) == "stick";
    if (cartridge.empty() || bios.empty() || charset.empty()) {
        std::fprintf(stderr, "no cartridge %s, or no o2rom.bin and charset_i8244.bin in %s\n", argv[3], argv[2]);
        return 2;
    }
    auto core = std::make_unique<odyssey2::Odyssey2Core>(cartridge, "trace.bin", bios, charset);
    auto& m = core->machine();
    const size_t pixels = static_cast<size_t>(core->videoWidth()) * static_cast<size_t>(core->videoHeight());
    std::vector<int16_t> audio(2 * 8192);
    std::vector<uint8_t> saved;
    for (int f = 0; f < frames; ++f) {
        if (stick && f >= 100) {
            core->setInput(0, 1u << ((f / 40) % 5));
            if (f % 150 == 100) saved = core->saveState().value_or(std::vector<uint8_t>{});
            if (f % 150 == 140 && !core->loadState(saved)) {
                std::fprintf(stderr, "frame %d: the state saved at frame %d was refused\n", f, f - 40);
                return 1;
            }
        }
        core->runFrame();
        const int n = core->readAudio(audio.data(), 8192);
        std::printf("%d %08X %08X %08X %lld\n", f, crc(core->framebuffer(), pixels * 4),
                    crc(audio.data(), static_cast<size_t>(n) * 4), crc(m.ram.data(), m.ram.size()),
                    static_cast<long long>(m.cycles));
    }
    return 0;
}
