// Frame-by-frame record of the Amstrad CPC 6128 and GX4000 for comparing two builds:
// one line per frame with the picture's CRC, the sound's CRC, RAM's CRC and the T-state
// clock. A faster machine must print the same lines as the one it replaces.
// Usage: cpc_frame_trace FRAMES BIOS_DIR RUN IMAGE [PROGRAM]
//   RUN "cpc" runs the disc IMAGE through the 6128 core (typing its run command), "gx"
//   the cartridge IMAGE through the GX4000 core, the pads pressed in turn from frame 300.
//   "cpc:SEED:FLAGS" and "gx:SEED:FLAGS" load PROGRAM (bench/cpc-trace/stress.asm,
//   assembled) at &8000 on frame 50 and run it: ink, border, mode, CRTC, screen and AY
//   writes at random points of the line; FLAGS bit 0 lets interrupts in, bit 1 (GX4000)
//   unlocks the ASIC and writes its palette, soft scroll, split, raster line and sprites.
// With CPC_TRACE_QUIET set it only runs the frames, for counting instructions.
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
#include "systems/amstradcpc/CPCCore.hpp"
#include "systems/amstradcpc/GX4000Core.hpp"

using namespace vantile;
using vantile::Checksums::crc32;

using vantile::frametrace::readFile;

namespace {

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t colon = s.find(':', at);
        parts.push_back(s.substr(at, colon - at));
        if (colon == std::string::npos) return parts;
        at = colon + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: cpc_frame_trace FRAMES BIOS_DIR RUN IMAGE [PROGRAM]\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::string dir = std::string(argv[2]) + "/";
    const auto run = split(argv[3]);
    const std::vector<uint8_t> image = readFile(argv[4]);
    const bool quiet = std::getenv("CPC_TRACE_QUIET") != nullptr;
    const bool stress = run.size() == 3;
    const bool gx = run[0] == "gx";
    if ((run[0] != "cpc" && !gx) || (run.size() != 1 && !stress) || image.empty()) {
        std::fprintf(stderr, "unknown run %s or no image\n", argv[3]);
        return 2;
    }
    std::vector<uint8_t> program;
    uint16_t seed = 0;
    uint8_t flags = 0;
    if (stress) {
        if (argc < 6 || (program = readFile(argv[5])).size() < 6 || program.size() > 0x3000) {
            std::fprintf(stderr, "no stress program\n");
            return 2;
        }
        seed = static_cast<uint16_t>(std::strtoul(run[1].c_str(), nullptr, 0) | 1);
        flags = static_cast<uint8_t>(std::strtoul(run[2].c_str(), nullptr, 0));
        program[2] = static_cast<uint8_t>(seed);
        program[3] = static_cast<uint8_t>(seed >> 8);
        program[5] = flags;
    }
    std::unique_ptr<EmulatorCore> core;
    cpc::CPCMachine* m = nullptr;
    if (gx) {
        auto c = std::make_unique<cpc::GX4000Core>(image, "vantile-demo.cpr");
        m = &c->machine();
        core = std::move(c);
    } else {
        auto c = std::make_unique<cpc::CPCCore>(image, "vantile-demo-cpc.dsk", std::vector<DiskFile>{},
                                                readFile(dir + "cpc6128.rom"), readFile(dir + "amsdos.rom"));
        // Extra frames while the disc turns are bounded by host time: off, to compare.
        c->setFastLoading(false);
        if (stress) c->setAutoRuns({});
        m = &c->machine();
        core = std::move(c);
    }
    std::vector<int16_t> audio(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        if (stress && f == 50) {
            if (gx && (flags & 2)) {
                // The ASIC's unlocking sequence, then its registers paged in at &4000.
                for (uint8_t v : {0xFF, 0x00, 0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4, 0x62, 0x39, 0x9C, 0x46, 0x2B, 0x15,
                                  0x8A, 0xCD, 0xEE})
                    m->writePort(0xBC00, v);
                m->writePort(0x7F00, 0xB8);
            }
            std::copy(program.begin(), program.end(), m->ram.begin() + 0x8000);
            // EI; RET at &38 for the interrupts the program lets in with the lower ROM off.
            m->ram[0x38] = 0xFB;
            m->ram[0x39] = 0xC9;
            for (size_t i = 0xC000; i < 0x10000; ++i) m->ram[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
            m->cpu().pc = 0x8000;
            m->cpu().halted = false;
        }
        if (!stress && f >= 300) core->setInput(0, 1u << ((f / 40) % 6));
        core->runFrame();
        const int n = core->readAudio(audio.data(), 8192);
        if (quiet) continue;
        const uint32_t sound =
            crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(audio.data()), static_cast<size_t>(n) * 4));
        const uint32_t picture = crc32(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(core->framebuffer()),
            static_cast<size_t>(cpc::GateArray::width * cpc::GateArray::height) * 4));
        std::printf("%d %08X %08X %08X %lld\n", f, picture, sound, crc32(std::span<const uint8_t>(m->ram)),
                    static_cast<long long>(m->pastT + m->frameT));
    }
    return 0;
}
