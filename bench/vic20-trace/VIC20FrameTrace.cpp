// Frame-by-frame record of the VIC-20 for comparing two builds: one line per frame with
// the picture's CRC, the sound's CRC, RAM's and colour RAM's CRC and the cycle count.
// A faster machine must print the same lines as the one it replaces.
// Usage: vic20_frame_trace PROGRAM NAME FRAMES FIRMWARE_DIR [tape|fasttape]
//   With "tape" the program's bytes go onto a tape in the stand-in KERNAL's pulse code,
//   loaded at real speed ("fasttape": fast-forwarded while the motor runs).
//   The joystick is pushed in turn from frame 150 so the character moves.
// With VIC20_TRACE_QUIET set it only runs the frames, for counting instructions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/commodore/vic20/VIC20Core.hpp"

using namespace vantile;
using vantile::Checksums::crc32;

using vantile::frametrace::readFile;
using vantile::frametrace::firstFirmwareIn;

namespace {

// Leader, a long pulse, start and end address, the bytes low bit first (short 0, long 1).
std::vector<uint8_t> ownTape(const std::vector<uint8_t>& prg) {
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = 1;
    f.insert(f.end(), 64, 0x30);
    f.push_back(0x60);
    auto start = static_cast<uint16_t>(prg[0] | prg[1] << 8);
    auto end = static_cast<uint16_t>(start + prg.size() - 2);
    std::vector<uint8_t> all = {prg[0], prg[1], static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)};
    all.insert(all.end(), prg.begin() + 2, prg.end());
    for (uint8_t b : all)
        for (int bit = 0; bit < 8; ++bit) f.push_back((b >> bit) & 1 ? 0x60 : 0x30);
    f.insert(f.end(), 8, 0x30);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: vic20_frame_trace PROGRAM NAME FRAMES FIRMWARE_DIR [tape|fasttape]\n");
        return 2;
    }
    const int frames = std::atoi(argv[3]);
    const std::string mode = argc > 5 ? argv[5] : "";
    const bool quiet = std::getenv("VIC20_TRACE_QUIET") != nullptr;
    CoreContext context;
    context.system = BuiltInSystem::vic20;
    context.loadBIOS = firstFirmwareIn(argv[4]);
    auto file = readFile(argv[1]);
    std::string name = argv[2];
    if (!mode.empty()) file = ownTape(file);
    vic20::VIC20Core core(file, name, context);
    core.fastForwardFrames = mode == "fasttape" ? 20 : 0;
    auto& m = core.machine();
    std::vector<int16_t> sound(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        if (f >= 150) core.setInput(0, (f / 40) % 3 == 2 ? 0 : 1u << ((f / 40) % 4));
        core.runFrame();
        int n = core.readAudio(sound.data(), 8192);
        if (quiet) continue;
        uint32_t picture = crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                          static_cast<size_t>(core.videoWidth() * core.videoHeight()) * 4));
        uint32_t audio = crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sound.data()),
                                                        static_cast<size_t>(n) * 4));
        std::printf("%d %08x %08x %d %08x %08x %llu\n", f, picture, audio, n, crc32(m.ram),
                    crc32(std::span<const uint8_t>(m.colourRAM)), static_cast<unsigned long long>(m.cycles));
    }
    return 0;
}
