// Frame-by-frame record of the Archimedes core for comparing two builds: one line per
// frame with the CRCs of the picture, the sound, RAM and the whole saved machine (every
// chip's state), the ARM2's instruction count and the cycle count. A faster core must
// print the same lines as the one it replaces.
// Usage: archimedes_frame_trace FRAMES FIRMWARE_DIR DISC RUN
//   RUN is "demo" (the disc started as for the player; pad, keys and mouse change now
//   and then) or "stress:SEED" (the same, and from frame 150 on the VIDC's palette,
//   border, cursor, stereo, sound frequency, control and timing registers, the MEMC's
//   DMA pointers and control, the IOC's timers and masks and the floppy controller are
//   written through the bus at random cycles in the middle of frames).
// With ARC_TRACE_QUIET set it only runs the frames, for counting instructions.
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
#include "systems/archimedes/ArchimedesCore.hpp"

using namespace vantile;
using namespace vantile::arc;

using vantile::frametrace::readFile;
using vantile::frametrace::firmwareIn;
using vantile::frametrace::crc;
using vantile::frametrace::Random;

namespace {

// A few register writes through the bus, as a program would make them (privileged).
void stir(ArchimedesMachine& m, Random& r, int count) {
    const bool was = m.privileged;
    m.privileged = true;
    for (int n = 0; n < count; ++n) {
        switch (r.below(14)) {
        case 0: case 1: case 2:  // palette and border
            m.write32(0x3400000, (r.below(17) * 4) << 24 | (r.next() & 0x1FFF), false);
            break;
        case 3:  // cursor colours, stereo images
            m.write32(0x3400000, (r.chance(50) ? 0x44 + 4 * r.below(3) : 0x60 + 4 * r.below(8)) << 24 | (r.next() & 0x1FFF),
                      false);
            break;
        case 4:  // sound frequency
            m.write32(0x3400000, 0xC0000000u | (r.chance(20) ? r.below(256) : 16 + r.below(64)), false);
            break;
        case 5:  // control: pixel rate, depth, interlace
            m.write32(0x3400000, 0xE0000000u | (r.next() & 0x4F), false);
            break;
        case 6: {  // horizontal and vertical timing near the usual values, cursor position
            static constexpr uint32_t usual[16] = {511, 35, 108, 132, 452, 476, 0, 0, 311, 2, 20, 38, 294, 311, 100, 110};
            const uint32_t reg = r.below(16);
            const uint32_t v = (usual[reg] + r.below(16) - 8) & 0x3FF;
            m.write32(0x3400000, (0x80 + 4 * reg) << 24 | v << 14 | (r.next() & 0x3FFF), false);
            break;
        }
        case 7:  // video DMA pointers: init, start, end, cursor
            m.write32(0x3600000 | r.below(4) << 17 | (0x60000 + 16 * r.below(0x1800)) >> 2, 0, false);
            break;
        case 8:  // sound DMA: start, end, pointers
            m.write32(0x3600000 | (4 + r.below(3)) << 17 | (0x70000 + 16 * r.below(0x100)) >> 2, 0, false);
            break;
        case 9: {  // MEMC control: page size kept, ROM speed, video and sound DMA, OS mode
            const uint32_t v = (m.memcControl & 0xC) | (r.next() & 0x1CF0 & ~0xC) | 0x400;
            m.write32(0x36E0000 | v, 0, false);
            break;
        }
        case 10: {  // IOC timers 0-3: latch, reload and go
            const uint32_t t = 0x3200040 + 16 * r.below(4);
            m.write8(t, r.next() & 0xFF, false);
            m.write8(t + 4, r.below(4) == 0 ? r.next() & 0xFF : 0, false);
            m.write8(t + 8, 0, false);
            if (r.chance(50)) m.write8(t + 12, 0, false);
            m.read8(t, false);
            break;
        }
        case 11:  // IOC masks and request clears
            m.write8(0x3200000 + 4 * (r.chance(50) ? 5 : 6 + 4 * r.below(3)), r.next() & 0xFF, false);
            m.read8(0x3200000 + 4 * r.below(16), false);
            break;
        case 12:  // floppy controller: a sector read, a seek or a forced end
            m.write8(0x3250040, 0xFE, false);
            m.write8(0x3210008, r.below(5), false);
            m.write8(0x321000C, r.below(80), false);
            m.write8(0x3210000, r.chance(30) ? 0xD0 : r.chance(50) ? 0x80 : 0x10 | (r.next() & 0xF), false);
            break;
        default:  // floppy status and data
            m.read8(0x3210000 + 4 * r.below(4), false);
            break;
        }
    }
    m.privileged = was;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: archimedes_frame_trace FRAMES FIRMWARE_DIR DISC demo|stress:SEED\n");
        return 2;
    }
    setenv("ARC_FIXED_TIME", "1", 1);
    const int frames = std::atoi(argv[1]);
    const std::string firmware = argv[2], run = argv[4];
    const auto disc = readFile(argv[3]);
    if (disc.empty()) return 2;
    int seed = 0;
    const bool stress = run.rfind("stress:", 0) == 0;
    if (stress) seed = std::atoi(run.c_str() + 7);
    CoreContext context;
    context.system = BuiltInSystem::archimedes;
    context.loadBIOS = firmwareIn(firmware);
    auto core = std::make_unique<ArchimedesCore>(disc, "vantile-demo.adf", context);
    auto& m = core->machine();
    const bool quiet = std::getenv("ARC_TRACE_QUIET") != nullptr;
    Random random{static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ull + 1};
    std::vector<int16_t> audio(2 * 16384);
    for (int f = 0; f < frames; ++f) {
        // Pad bits change every 37 frames; a key now and then; the mouse every 50 frames.
        if (f >= 700) core->setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0x3FF);
        if (f >= 700 && f % 90 == 45) core->keyEvent(static_cast<uint16_t>(f / 90 % 40), std::nullopt, HostModifiers(), true);
        if (f >= 700 && f % 90 == 70) core->keyEvent(static_cast<uint16_t>(f / 90 % 40), std::nullopt, HostModifiers(), false);
        if (f >= 700 && f % 50 == 10) core->mouseMoved((f / 50) % 7 - 3, (f / 50) % 5 - 2);
        if (stress && f >= 150) {
            stir(m, random, static_cast<int>(random.below(4)));
            // An I/O read without side effects (mask A) first: the machine learns of the
            // core's keyboard and mouse calls at a bus access to its chips.
            m.read8(0x3200000 + 4 * 6, false);
            // Part of the frame, then more writes: changes in the middle of the picture.
            const int64_t until = m.cycles + random.below(150000);
            m.frameDone = false;
            while (m.cycles < until && !m.frameDone) m.cpu.step();
            stir(m, random, 1 + static_cast<int>(random.below(6)));
        }
        core->runFrame();
        const int got = core->readAudio(audio.data(), 16384);
        if (quiet) continue;
        StateWriter w;
        m.save(w);
        std::printf("%d %08x %08x %08x %08x %llu %lld\n", f, crc(core->framebuffer(), VIDC::width * VIDC::height * 4),
                    crc(audio.data(), static_cast<size_t>(got) * 4), crc(m.ram.data(), m.ram.size()),
                    crc(w.data.data(), w.data.size()), static_cast<unsigned long long>(m.cpu.instructions),
                    static_cast<long long>(m.cycles));
    }
    return 0;
}
