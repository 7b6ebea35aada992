// Frame-by-frame record of the Amiga for comparing two builds: one line per frame with
// hashes of the picture, the sound, chip and slow memory, the processor's clock count
// and the chip set's colour-clock count. A faster chip set must print the same lines
// as the one it replaces.
// Usage: amiga_frame_trace FRAMES scene MODEL NUMBER KICKSTART [ntsc] [scroll]
//        amiga_frame_trace FRAMES disk SYSTEM KICKSTART ADF
// MODEL is a500, a600 or a1200; SYSTEM is amiga or amiga1200. Keys, the joystick and
// the mouse change on a fixed script so input paths run too. With AMIGA_TRACE_QUIET set
// it only runs the frames, for counting instructions under callgrind.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "systems/amiga/core/AmigaCore.hpp"

using namespace vantile;
using namespace vantile::amiga;

using vantile::frametrace::readFile;

namespace {

// A quick 64-bit hash, eight bytes a step: a frame is 1.6 MB and every frame is hashed.
uint64_t hash(const void* data, size_t size) {
    auto p = static_cast<const uint8_t*>(data);
    uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

void line(int f, const AmigaMachine& m, const std::vector<int16_t>& audio) {
    std::printf("%d %016llx %016llx %016llx %016llx %lld %lld\n", f,
                static_cast<unsigned long long>(hash(m.frame.data(), m.frame.size() * 4)),
                static_cast<unsigned long long>(hash(audio.data(), audio.size() * 2)),
                static_cast<unsigned long long>(hash(m.chip.data(), m.chip.size())),
                static_cast<unsigned long long>(hash(m.slow.data(), m.slow.size())), static_cast<long long>(*m.cpuCycles),
                static_cast<long long>(m.ccks));
}

int usage() {
    std::fprintf(stderr,
                 "usage: amiga_frame_trace FRAMES scene a500|a600|a1200 NUMBER KICKSTART [ntsc] [scroll]\n"
                 "       amiga_frame_trace FRAMES disk amiga|amiga1200 KICKSTART ADF\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return usage();
    const int frames = std::atoi(argv[1]);
    const bool quiet = std::getenv("AMIGA_TRACE_QUIET") != nullptr;
    const std::string kind = argv[2], which = argv[3];
    if (kind == "scene") {
        AmigaModel model = which == "a1200" ? AmigaModel::a1200 : which == "a600" ? AmigaModel::a600 : AmigaModel::a500;
        auto rom = readFile(argv[5]);
        if (rom.size() < 0x14) return usage();
        uint32_t scene = static_cast<uint32_t>(std::atoi(argv[4]));
        rom[0x10] = uint8_t(scene >> 24);
        rom[0x11] = uint8_t(scene >> 16);
        rom[0x12] = uint8_t(scene >> 8);
        rom[0x13] = uint8_t(scene);
        bool ntsc = false, scroll = false;
        for (int i = 6; i < argc; ++i) {
            ntsc |= std::strcmp(argv[i], "ntsc") == 0;
            scroll |= std::strcmp(argv[i], "scroll") == 0;
        }
        AmigaMachine m(rom, 512, 512, 1024, ntsc, model);
        m.ecs = model != AmigaModel::a500;
        for (int f = 0; f < frames; ++f) {
            // A key pressed every 23 frames and let go 5 later; the joystick and mouse
            // counters move every 7 and 11 frames.
            if (f % 23 == 3) m.keyEvent(0x20 + f % 40, true);
            if (f % 23 == 8) m.keyEvent(0x20 + (f - 5) % 40, false);
            if (f % 7 == 0) m.joy1Dir = static_cast<uint8_t>((f / 7) & 15);
            if (f % 11 == 0) {
                m.mouseX = (m.mouseX + 3) & 0xFF;
                m.mouseY = (m.mouseY + 254) & 0xFF;
                m.joy1Fire = (f / 11) & 1;
            }
            // With "scroll" the two playfields' delays move apart every frame.
            if (scroll && f >= 60) m.customWrite(0x102, static_cast<uint16_t>((f * 0x1357) & 0xFCFF), false);
            m.runFrame();
            std::vector<int16_t> audio;
            audio.swap(m.audioSamples);
            if (!quiet) line(f, m, audio);
        }
        return 0;
    }
    if (kind != "disk") return usage();
    CoreContext c;
    c.system = which == "amiga1200" ? BuiltInSystem::amiga1200 : BuiltInSystem::amiga;
    auto kick = readFile(argv[4]);
    c.loadBIOS = [&kick](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> { return kick; };
    AmigaCore core(readFile(argv[5]), "trace.adf", c);
    std::vector<int16_t> chunk(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        core.setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0xFFF);
        core.setInput(1, static_cast<uint32_t>((f / 53) * 0x7F4Bu) & 0xFFF);
        if (f % 29 == 5) core.keyEvent(static_cast<uint16_t>(f % 50), std::nullopt, HostModifiers{}, true);
        if (f % 29 == 9) core.keyEvent(static_cast<uint16_t>((f - 4) % 50), std::nullopt, HostModifiers{}, false);
        if (f % 13 == 0) core.mouseMoved(2.5, -1.5);
        core.runFrame();
        std::vector<int16_t> audio;
        while (int n = core.readAudio(chunk.data(), 8192)) audio.insert(audio.end(), chunk.begin(), chunk.begin() + 2 * n);
        if (!quiet) line(f, core.machine(), audio);
    }
    return 0;
}
