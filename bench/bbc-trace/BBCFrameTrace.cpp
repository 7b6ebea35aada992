// Frame-by-frame record of the BBC Micro for comparing two builds: one line per frame
// with the picture's CRC, the sound's CRC, RAM's CRC and the 2 MHz clock. A faster
// machine must print the same lines as the one it replaces.
// Usage: bbc_frame_trace NAME FRAMES FIRMWARE_DIR [DISC [PROGRAM]]
//   NAME "demo" runs the disc through the core, the pad pressed in turn from frame 300;
//   "mode0", "mode4", "mode2flash" and "mode7cursor" boot the stand-in MOS, then run a
//   program changing screen memory under that screen set-up; "via0" and "via7" run
//   PROGRAM (bench/bbc-trace/viastress.s, assembled for &1900) under the mode 0 and
//   mode 7 set-ups instead, writing and reading both VIAs at random.
// With BBC_TRACE_QUIET set it only runs the frames, for counting instructions.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/bbcmicro/BBCCore.hpp"

using namespace vantile;
using vantile::Checksums::crc32;

using vantile::frametrace::readFile;
using vantile::frametrace::firmwareIn;

namespace {

uint32_t pictureCRC(const uint32_t* pixels) {
    return crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pixels),
                                          static_cast<size_t>(bbc::VideoULA::width * bbc::VideoULA::height) * 4));
}

struct Setup {
    const char* name;
    uint8_t control;
    std::vector<uint8_t> crtc;  // R0..R15
    uint8_t latchSize;
};

// Mode set-ups a program might make: bitmap at both clocks, flash and interlace.
const Setup setups[] = {
    {"mode0", 0x9C, {127, 80, 98, 0x28, 38, 0, 32, 34, 0x01, 7, 0x67, 8, 0x06, 0x00, 0x06, 0x20}, 0x30},
    {"mode4", 0x88, {63, 40, 49, 0x24, 38, 0, 32, 34, 0x00, 7, 0x47, 8, 0x0B, 0x00, 0x0B, 0x10}, 0x20},
    {"mode2flash", 0xF5, {127, 80, 98, 0x28, 38, 0, 32, 34, 0x00, 7, 0x67, 8, 0x06, 0x00, 0x06, 0x40}, 0x30},
    {"mode7cursor", 0x4B, {63, 40, 51, 0x24, 30, 2, 25, 27, 0x93, 18, 0x72, 19, 0x28, 0x00, 0x28, 0x10}, 0x30},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bbc_frame_trace NAME FRAMES FIRMWARE_DIR [DISC]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int frames = std::atoi(argv[2]);
    const bool quiet = std::getenv("BBC_TRACE_QUIET") != nullptr;
    CoreContext context;
    context.system = BuiltInSystem::bbcmicro;
    context.loadBIOS = firmwareIn(argv[3]);
    std::vector<uint8_t> disc = argc > 4 ? readFile(argv[4]) : std::vector<uint8_t>(200 * 1024, 0);
    if (name != "demo") {
        // A blank 80-track image: the MOS just idles in mode 7 until the program takes over.
        disc.assign(80 * 10 * 256, 0);
        disc[0x106] = 800 >> 8;
        disc[0x107] = 800 & 0xFF;
    }
    auto core = std::make_unique<bbc::BBCCore>(disc, name == "demo" ? "vantile-demo.ssd" : "blank.ssd", context);
    auto& bbcCore = *core;
    auto& m = bbcCore.machine();
    const Setup* setup = nullptr;
    const bool viaStress = name == "via0" || name == "via7";
    const std::string setupName = name == "via0" ? "mode0" : name == "via7" ? "mode7cursor" : name;
    for (const auto& s : setups)
        if (setupName == s.name) setup = &s;
    std::vector<uint8_t> stressProgram;
    if (viaStress && (argc < 6 || (stressProgram = readFile(argv[5])).empty() || stressProgram.size() > 0x600)) {
        std::fprintf(stderr, "no VIA program\n");
        return 2;
    }
    if (name != "demo" && !setup) {
        std::fprintf(stderr, "unknown run %s\n", name.c_str());
        return 2;
    }
    std::vector<int16_t> audio(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        if (setup && f == 50) {
            // Screen, palette and a loop at &1900 bumping bytes across screen memory.
            for (int r = 0; r < 16; ++r) {
                m.crtc.select(static_cast<uint8_t>(r));
                m.crtc.write(setup->crtc[static_cast<size_t>(r)]);
            }
            m.ula.write(0, setup->control);
            for (int i = 0; i < 16; ++i) m.ula.write(1, static_cast<uint8_t>(i << 4 | ((i * 7 + 3) & 15)));
            m.latch = static_cast<uint8_t>((m.latch & ~0x30) | setup->latchSize);
            const uint8_t program[] = {0xA2, 0x00, 0xFE, 0x00, 0x30, 0xFE, 0x00, 0x58, 0xFE, 0x00,
                                       0x7C, 0xE8, 0xD0, 0xF4, 0x4C, 0x00, 0x19};
            std::copy(std::begin(program), std::end(program), m.ram.begin() + 0x1900);
            for (size_t i = 0x3000; i < 0x8000; ++i) m.ram[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
            if (viaStress) {
                std::copy(stressProgram.begin(), stressProgram.end(), m.ram.begin() + 0x1900);
                m.ram[0x70] = 0x5A;
                m.ram[0x71] = 0x3C;
            }
            m.cpu->pc = 0x1900;
        }
        if (!setup && f >= 300) core->setInput(0, 1u << ((f / 40) % 8));
        core->runFrame();
        int n = core->readAudio(audio.data(), 8192);
        if (quiet) continue;
        uint32_t sound = crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(audio.data()),
                                                        static_cast<size_t>(n) * 4));
        std::printf("%d %08X %08X %08X %llu\n", f, pictureCRC(core->framebuffer()), sound,
                    crc32(std::span<const uint8_t>(m.ram)), static_cast<unsigned long long>(m.cycles));
    }
    return 0;
}
