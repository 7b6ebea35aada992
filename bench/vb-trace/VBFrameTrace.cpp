// Frame-by-frame record of the Virtual Boy core for comparing two builds: one line per
// frame with the picture's CRC, the sound's CRC, both eyes' shown pictures' CRCs, the video
// memory's and the work RAM's CRCs and the processor's clock. A faster core must print the
// same lines as the one it replaces.
// Usage: vb_frame_trace NAME FRAMES [ROM]   NAME is "rom" (needs ROM), "cart" (the test
// cartridge), "scene" (10 frames of the test cartridge, then the drawing-heavy scene) or
// "random" (the same with a random scene, ROM being its seed).
// With VB_TRACE_QUIET set it only runs the frames, for counting instructions under
// callgrind (toggle collection on VirtualBoyCore::runFrame). VB_TRACE_DISPLAY=side or
// glasses composes the picture side by side or for red-cyan glasses.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "bench/vb-trace/VBHeavyScene.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/SystemSettings.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

using namespace vantile;
using vantile::Checksums::crc32;
using vantile::Checksums::crc32Update;
using vantile::frametrace::readFile;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vb_frame_trace rom|cart|scene|random FRAMES [ROM|SEED]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int frames = std::atoi(argv[2]);
    std::vector<uint8_t> image;
    if (name == "rom") {
        if (argc < 4) return 2;
        image = readFile(argv[3]);
    } else if (name == "cart" || name == "scene" || name == "random") {
        image = vb::testing::program();
    } else {
        return 2;
    }
    if (const char* display = std::getenv("VB_TRACE_DISPLAY")) {
        const std::string d = display;
        if (d == "side") VirtualBoySettings::display = VirtualBoyDisplay::sideBySide;
        if (d == "glasses") VirtualBoySettings::display = VirtualBoyDisplay::redCyanGlasses;
    }
    auto core = std::make_unique<vb::VirtualBoyCore>(image, "trace.vb");
    if (name == "scene") {
        for (int i = 0; i < 10; ++i) core->runFrame();
        vb::bench::heavyScene(core->machine().vip);
    }
    if (name == "random") {
        if (argc < 4) return 2;
        for (int i = 0; i < 10; ++i) core->runFrame();
        vb::bench::randomScene(core->machine().vip, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    }
    const bool quiet = std::getenv("VB_TRACE_QUIET") != nullptr;
    std::vector<int16_t> audio(2 * 4096);
    for (int f = 0; f < frames; ++f) {
        core->runFrame();
        uint32_t sound = 0;
        for (int n; (n = core->readAudio(audio.data(), 4096)) > 0;)
            sound = crc32Update(sound, std::span(reinterpret_cast<const uint8_t*>(audio.data()), size_t(n) * 4));
        if (quiet) continue;
        const auto* px = reinterpret_cast<const uint8_t*>(core->framebuffer());
        const uint32_t picture = crc32(std::span(px, size_t(core->videoWidth()) * 224 * 4));
        const auto& machine = core->machine();
        const auto& vip = machine.vip;
        std::printf("%d %08x %08x %08x %08x %08x %08x %lld\n", f, picture, sound, crc32(vip.shown[0]), crc32(vip.shown[1]),
                    crc32(std::span(reinterpret_cast<const uint8_t*>(vip.vram.data()), vip.vram.size() * 2)),
                    crc32(machine.wram), static_cast<long long>(machine.cpu.cycles));
    }
    return 0;
}
