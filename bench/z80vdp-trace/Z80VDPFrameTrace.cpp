// Frame-by-frame record of the Z80 machines with a TMS9918-family display (SG-1000,
// ColecoVision, Master System, MSX and MSX2) for comparing two builds: one line per frame with the
// picture's CRC, the sound's CRC and the CRC of the saved state, which holds RAM, the video
// memory and the cycle counts. A refactored machine must print the same lines.
// Usage: z80vdp_frame_trace SYSTEM ROM FRAMES [rest|stick] [--bios DIR]
//   With "stick" the first pad's bits are held in turn from frame 100 and every 150
//   frames a state saved 40 frames earlier is loaded again. MSX2 runs want MSX_FIXED_TIME
//   set, or the clock chip in the state follows the host's time.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/base/LaunchArguments.hpp"
#include "bench/FrameTraceSupport.hpp"
#include "tools/HeadlessRunner.hpp"

using namespace vantile;
using vantile::frametrace::crc;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: z80vdp_frame_trace SYSTEM ROM FRAMES [stick] [--bios DIR]\n");
        return 2;
    }
    LaunchArguments::set(std::vector<std::string>(argv, argv + argc));
    std::vector<std::string> args{"--system", argv[1], "--rom", argv[2]};
    bool stick = false;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "stick") stick = true;
        else if (a == "rest") continue;
        else args.push_back(a);
    }
    const int frames = std::atoi(argv[3]);
    auto core = headless::makeCore(headless::parseArguments(args));
    std::vector<int16_t> audio(2 * 16384);
    std::vector<uint8_t> saved;
    for (int f = 0; f < frames; ++f) {
        if (stick && f >= 100) {
            core->setInput(0, 1u << ((f / 40) % 8));
            if (f % 150 == 100) saved = core->saveState().value_or(std::vector<uint8_t>{});
            if (f % 150 == 140 && !core->loadState(saved)) {
                std::fprintf(stderr, "frame %d: the state saved at frame %d was refused\n", f, f - 40);
                return 1;
            }
        }
        core->runFrame();
        const int n = core->readAudio(audio.data(), 16384);
        const size_t pixels = static_cast<size_t>(core->videoWidth()) * static_cast<size_t>(core->videoHeight());
        const auto state = core->saveState().value_or(std::vector<uint8_t>{});
        std::printf("%d %08X %08X %08X %zu\n", f, crc(core->framebuffer(), pixels * 4),
                    crc(audio.data(), static_cast<size_t>(n) * 4), crc(state.data(), state.size()), state.size());
    }
    return 0;
}
