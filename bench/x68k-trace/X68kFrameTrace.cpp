// Frame-by-frame record of the X68000 core for comparing two builds: one line per frame
// with the picture's size and CRC, the sound's CRC, the CRCs of main memory, text and
// graphic memory, and the 68000's cycle count. A faster core must print the same lines
// as the one it replaces.
// Usage: x68k_frame_trace FRAMES FIRMWARE_DIR RUN
//   RUN is "demo:DISK" (the demo disk, pads changing), "program:N:MODE" (the stand-in
//   IPL's program chosen by SRAM word N, picture mode MODE; keys, pad keys and mouse
//   moves arrive now and then) or "stress:SEED:MODE" (the picture program, with the
//   video registers, palettes, sprites, BGs and memories written at random through the
//   bus before and in the middle of every frame, so every colour mode, priority,
//   translucency, scroll and raster copy is drawn).
// With X68K_TRACE_QUIET set it only runs the frames, for counting instructions under
// callgrind.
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
#include "systems/x68000/X68kCore.hpp"

using namespace vantile;
using namespace vantile::x68k;

using vantile::frametrace::readFile;
using vantile::frametrace::firstFirmwareIn;
using vantile::frametrace::crc;
using vantile::frametrace::Random;

namespace {

// Mostly small values and zeros, so that transparent and special cases show.
uint16_t word(Random& r) {
    switch (r.below(4)) {
    case 0: return 0;
    case 1: return static_cast<uint16_t>(r.next() & 0x0F0F);
    default: return static_cast<uint16_t>(r.next());
    }
}

// The three screen set-ups of the stand-in IPL (R00-R08, R20).
constexpr uint16_t presets[3][10] = {
    {0x0089, 0x000E, 0x001C, 0x007C, 0x0237, 0x0005, 0x0028, 0x0228, 0x001B, 0x0016},
    {0x005B, 0x0009, 0x0011, 0x0051, 0x0237, 0x0005, 0x0028, 0x0228, 0x001B, 0x0015},
    {0x002D, 0x0004, 0x0004, 0x0024, 0x0237, 0x0005, 0x0028, 0x0228, 0x001B, 0x0010},
};

void busWrite(X68kMachine& m, uint32_t a, uint16_t v) { m.writeIO16(a & 0xFFFFFE, v, 0xFFFF, false); }

// A handful of writes to the video's registers and memories.
void stir(X68kMachine& m, Random& r, int count) {
    for (int n = 0; n < count; ++n) {
        switch (r.below(16)) {
        case 0: {  // a screen preset with random mode bits
            const auto& p = presets[r.below(3)];
            for (uint32_t i = 0; i < 9; ++i) busWrite(m, 0xE80000 + 2 * i, p[i]);
            busWrite(m, 0xE80028, static_cast<uint16_t>((p[9] & 0x1F) | (r.next() & 0x1F00)));
            break;
        }
        case 1:  // scroll registers R10-R19
            busWrite(m, 0xE80014 + 2 * r.below(10), static_cast<uint16_t>(r.next() & 0x3FF));
            break;
        case 2: {  // R09 raster number, R21 text plane access, R22 raster copy rows, R23 mask
            static constexpr uint32_t registers[4] = {0xE80012, 0xE8002A, 0xE8002C, 0xE8002E};
            busWrite(m, registers[r.below(4)], static_cast<uint16_t>(r.next()));
            break;
        }
        case 3:  // the operation port: raster copy on and off, now and then a fast clear
            busWrite(m, 0xE80480, static_cast<uint16_t>(r.chance(20) ? 2 : (r.next() & 8)));
            break;
        case 4:  // video controller R0-R2
            busWrite(m, 0xE82400 + 0x100 * r.below(3), r.chance(50) ? static_cast<uint16_t>(r.next()) : static_cast<uint16_t>(r.next() & 0x1F7F));
            break;
        case 5: case 6:  // palettes
            for (int i = 0; i < 8; ++i) busWrite(m, 0xE82000 + 2 * r.below(512), word(r));
            break;
        case 7:  // contrast
            busWrite(m, 0xE8E000, static_cast<uint16_t>(r.chance(70) ? 15 : r.below(16)));
            break;
        case 8:  // sprites
            for (int i = 0; i < 16; ++i) {
                const uint32_t s = r.below(128) * 8;
                busWrite(m, 0xEB0000 + s, static_cast<uint16_t>(r.below(1024)));
                busWrite(m, 0xEB0002 + s, static_cast<uint16_t>(r.below(1024)));
                busWrite(m, 0xEB0004 + s, static_cast<uint16_t>(r.next()));
                busWrite(m, 0xEB0006 + s, static_cast<uint16_t>(r.below(4)));
            }
            break;
        case 9:  // BG registers: scrolls, control, timing, resolution
            busWrite(m, 0xEB0800 + 2 * r.below(9), r.chance(50) ? static_cast<uint16_t>(r.next() & 0x3FF) : static_cast<uint16_t>(r.next() & 0x3F));
            break;
        case 10: {  // pattern and BG tables
            const uint32_t at = r.below(0x4000);
            for (uint32_t i = 0; i < 64; ++i) busWrite(m, 0xEB8000 + 2 * ((at + i) & 0x3FFF), word(r));
            break;
        }
        case 11: case 12: {  // text memory, a run of words in one plane
            const uint32_t at = r.below(0x40000);
            for (uint32_t i = 0; i < 64; ++i) busWrite(m, 0xE00000 + 2 * ((at + i) & 0x3FFFF), word(r));
            break;
        }
        default: {  // graphic memory, a run of words
            const uint32_t at = r.below(0x100000);
            const uint16_t v = word(r);
            for (uint32_t i = 0; i < 96; ++i) busWrite(m, 0xC00000 + 2 * ((at + i) & 0xFFFFF), r.chance(30) ? word(r) : v);
            break;
        }
        }
    }
}

std::unique_ptr<X68kCore> makeCore(const std::string& firmware, const std::vector<uint8_t>& disk, const std::string& name,
                                     int selector, int mode) {
    CoreContext context;
    context.system = BuiltInSystem::x68000;
    context.loadBIOS = firstFirmwareIn(firmware);
    X68kSettings::fixedTime = 1700000000;
    auto core = std::make_unique<X68kCore>(disk, name, context);
    if (selector >= 0) {
        auto& m = core->machine();
        m.sram[0x3FF0] = static_cast<uint8_t>(selector >> 8);
        m.sram[0x3FF1] = static_cast<uint8_t>(selector);
        m.sram[0x3FF2] = static_cast<uint8_t>(mode >> 8);
        m.sram[0x3FF3] = static_cast<uint8_t>(mode);
        core->reset();
    }
    return core;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: x68k_frame_trace FRAMES FIRMWARE_DIR demo:DISK|program:N:MODE|stress:SEED:MODE\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::string firmware = argv[2], run = argv[3];
    const auto colon = run.find(':');
    const std::string kind = run.substr(0, colon), rest = colon == std::string::npos ? "" : run.substr(colon + 1);
    std::unique_ptr<X68kCore> core;
    int a = 0, b = 0;
    if (kind == "demo") {
        core = makeCore(firmware, readFile(rest), "vantile-demo.xdf", -1, 0);
    } else {
        if (std::sscanf(rest.c_str(), "%d:%d", &a, &b) != 2) return 2;
        core = makeCore(firmware, std::vector<uint8_t>(1261568, 0), "game.xdf", kind == "stress" ? 2 : a, b);
    }
    const bool stress = kind == "stress", quiet = std::getenv("X68K_TRACE_QUIET") != nullptr;
    Random random{static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull + 1};
    auto& m = core->machine();
    std::vector<int16_t> audio(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        if (stress) {
            if (f >= 30) {
                stir(m, random, 1 + static_cast<int>(random.below(6)));
                // Part of the frame, then more writes: changes in the middle of the picture.
                m.run(m.now() + random.below(170000));
                stir(m, random, static_cast<int>(random.below(4)));
            }
        } else {
            // Pad bits change every 37 frames (directions, buttons and the six key buttons).
            core->setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0xFFF);
            if (kind == "program" && f % 90 == 45) core->keyEvent(static_cast<uint16_t>(f / 90 % 40), std::nullopt, HostModifiers(), true);
            if (kind == "program" && f % 90 == 70) core->keyEvent(static_cast<uint16_t>(f / 90 % 40), std::nullopt, HostModifiers(), false);
            if (kind == "program" && f % 50 == 10) {
                m.scc.mouseDX = (f / 50) % 7 - 3;
                m.scc.mouseDY = (f / 50) % 5 - 2;
                m.scc.mouseButtons = static_cast<uint8_t>((f / 50) & 3);
            }
        }
        core->runFrame();
        const int got = core->readAudio(audio.data(), 8192);
        if (quiet) continue;
        const auto& v = m.video;
        std::printf("%d %dx%d %08x %08x %08x %08x %08x %lld\n", f, core->videoWidth(), core->videoHeight(),
                    crc(core->framebuffer(), static_cast<size_t>(core->videoWidth() * core->videoHeight() * 4)),
                    crc(audio.data(), static_cast<size_t>(got) * 4), crc(m.ram.data(), m.ram.size()),
                    crc(v.tvram.data(), v.tvram.size() * 2), crc(v.gvram.data(), v.gvram.size() * 2),
                    static_cast<long long>(m.now()));
    }
    return 0;
}
