// Frame-by-frame record of the Color Computer and the Dragon 32 for comparing two builds:
// one line per frame with the picture's CRC, the sound's CRC, RAM's CRC, the processor's
// cycle count and its registers' CRC. A faster machine must print the same lines as the
// one it replaces. Runs the project's own programs on its stand-in firmware.
// Usage: coco_frame_trace FRAMES RUN
//   RUN: demo (the demo cartridge, the pad moving from frame 100), dragon-demo (the same
//   on the Dragon 32), tape (a machine-code tape loaded and started), disk (a disk
//   program writing, formatting and verifying through Disk BASIC), cputest (the
//   assembler's check from a tape), modes (the demo cartridge with, between frames from
//   frame 50, the video mode pins, the SAM's display mode and the screen's bytes set at
//   random: every graphics and text mode drawn).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

using namespace vantile;
using vantile::frametrace::crc;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: coco_frame_trace FRAMES demo|dragon-demo|tape|disk|cputest|modes\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::string run = argv[2];
    namespace t = coco::test;
    std::unique_ptr<coco::CoCoCore> core;
    if (run == "demo" || run == "modes") core = t::makeCore(BuiltInSystem::coco, coco::programs::demo(), "demo.ccc");
    else if (run == "dragon-demo") core = t::makeCore(BuiltInSystem::dragon32, coco::programs::demo(), "demo.ccc");
    else if (run == "tape")
        core = t::makeCore(BuiltInSystem::coco, t::casFile("GAME", 2, 0x3000, 0x3000, coco::programs::loaded()),
                           "game.cas");
    else if (run == "cputest")
        core = t::makeCore(BuiltInSystem::coco, t::casFile("CPUTEST", 2, 0x1000, 0x1000, coco::programs::cpuTest()),
                           "cputest.cas");
    else if (run == "disk")
        core = t::makeCore(BuiltInSystem::coco,
                           t::diskImage({{"RWTEST", "BIN", 2, t::machineCode(0x3000, coco::programs::rwTest(), 0x3000)}}),
                           "rwtest.dsk");
    if (!core) {
        std::fprintf(stderr, "no run %s\n", run.c_str());
        return 2;
    }
    // Sticks and buttons leave the fast-forwarding tape run alone: the same for both builds.
    core->setFastForwardFrames(1);
    auto& m = core->machine();
    const size_t pixels = static_cast<size_t>(core->videoWidth()) * static_cast<size_t>(core->videoHeight());
    std::vector<int16_t> audio(2 * 8192);
    frametrace::Random random{7};
    for (int f = 0; f < frames; ++f) {
        if (f >= 100) core->setInput(0, 1u << ((f / 40) % 8));
        if (run == "modes" && f >= 50) {
            m.pia1.write(2, static_cast<uint8_t>(random.next() & 0xF8));
            const uint32_t v = random.below(8);
            for (int bit = 0; bit < 3; ++bit) m.samWrite(static_cast<uint16_t>(0xFFC0 + 2 * bit + ((v >> bit) & 1)), 0);
            for (int a = 0x0400; a < 0x1C00; ++a) m.ram[static_cast<size_t>(a)] = static_cast<uint8_t>(random.next());
        }
        core->runFrame();
        const int n = core->readAudio(audio.data(), 8192);
        const auto s = m.cpu().state();
        const uint16_t regs[] = {s.pc, s.x, s.y, s.u, s.s, s.a, s.b, s.dp, s.cc};
        std::printf("%d %08X %08X %08X %08X %lld %lld\n", f, crc(core->framebuffer(), pixels * 4),
                    crc(audio.data(), static_cast<size_t>(n) * 4), crc(m.ram.data(), m.ram.size()),
                    crc(regs, sizeof regs), static_cast<long long>(m.cycleCount()), static_cast<long long>(m.now()));
    }
    return 0;
}
