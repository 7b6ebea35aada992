// Frame-by-frame record of the Neo Geo Pocket Color core for comparing two builds: one
// line per frame with the picture's CRC, the sound's CRC, the RAM's, the sound RAM's and
// the video memory's CRCs, the processor's clock and the Z80's count. Along the way a
// state is saved and, thirty frames on, loaded back (its CRC and whether it loaded
// printed), and every 150 frames the battery save's CRC, so the loads and the flash are
// compared too. A faster core must print the same lines as the one it replaces.
// Usage: ngp_frame_trace rom|random FRAMES ROM [SEED]   "random" overwrites one byte in
// 64 of ROM past its header with bytes from SEED, so the processor also runs whatever
// they make of the code (odd instructions, firmware calls and traps, flash commands).
// The pad changes every few frames.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "systems/ngp/NGPCore.hpp"

using namespace vantile;
using vantile::frametrace::crc;
using vantile::frametrace::readFile;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ngp_frame_trace rom|random FRAMES ROM [SEED]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int frames = std::atoi(argv[2]);
    std::vector<uint8_t> rom = readFile(argv[3]);
    if (rom.empty() || (name != "rom" && name != "random")) return 2;
    if (name == "random") {
        frametrace::Random random{argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1};
        for (size_t i = 0x40; i < rom.size(); ++i)
            if (random.below(64) == 0) rom[i] = static_cast<uint8_t>(random.next());
    }
    setenv("NGP_FIXED_TIME", "12345", 1);  // the clock no part of what differs
    auto core = std::make_unique<ngp::NGPCore>(rom, "trace.ngc");
    std::vector<int16_t> audio(2 * 4096);
    std::vector<uint8_t> saved;
    for (int f = 0; f < frames; ++f) {
        core->setInput(0, (f / 13) % 5 == 0 ? 0x10 : (f / 7) % 3 == 0 ? 0x20 : f % 50 < 25 ? 0x05 : 0x0A);
        core->runFrame();
        uint32_t sound = 0;
        for (int n; (n = core->readAudio(audio.data(), 4096)) > 0;) sound = crc(audio.data(), size_t(n) * 4, sound);
        const auto& m = core->machine();
        std::printf("%d %08x %08x %08x %08x %08x %lld %llu\n", f, crc(core->framebuffer(), 160 * 152 * 4), sound,
                    crc(m.ram.data(), m.ram.size()), crc(m.soundRAM.data(), m.soundRAM.size()),
                    crc(m.video.vram.data(), m.video.vram.size()), static_cast<long long>(m.cpuClock),
                    static_cast<unsigned long long>(core->machine().z80().tStates));
        if (f % 97 == 50) saved = *core->saveState();
        if (f % 97 == 80) std::printf("state %08x %d\n", crc(saved.data(), saved.size()), core->loadState(saved) ? 1 : 0);
        if (f % 150 == 149) {
            const auto battery = core->batteryRAM();
            std::printf("battery %08x\n", battery ? crc(battery->data(), battery->size()) : 0);
        }
    }
    const auto last = *core->saveState();
    std::printf("state %08x %zu\n", crc(last.data(), last.size()), last.size());
    return 0;
}
