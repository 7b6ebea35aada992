// Frame-by-frame record of the Plus/4 for comparing two builds: one line per frame with the
// picture's CRC, the sound's CRC, RAM's CRC, the processor's cycle count and the TED's
// beam. A faster machine must print the same lines as the one it replaces.
// Usage: plus4_frame_trace FILE NAME FRAMES FIRMWARE_DIR
//   A NAME ending in .tap loads FILE (a program file) from a tape in the stand-in's
//   pulse code instead. The joystick in port 2 is pushed in turn from frame 150.
// With PLUS4_TRACE_QUIET set it only runs the frames, for counting instructions.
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
#include "systems/commodore/plus4/Plus4Core.hpp"

using namespace vantile;
using vantile::Checksums::crc32;

using vantile::frametrace::readFile;
using vantile::frametrace::firstFirmwareIn;

namespace {

// The program file as a tape: leader, a long pulse, start and end address, the bytes
// (bits low first, short 0 and long 1), a short tail.
std::vector<uint8_t> tapeOf(const std::vector<uint8_t>& prg) {
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = 1;
    f.insert(f.end(), 64, 0x30);
    f.push_back(0x60);
    uint16_t start = static_cast<uint16_t>(prg[0] | prg[1] << 8);
    uint16_t end = static_cast<uint16_t>(start + prg.size() - 2);
    std::vector<uint8_t> all = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                                static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)};
    all.insert(all.end(), prg.begin() + 2, prg.end());
    for (uint8_t b : all)
        for (int bit = 0; bit < 8; ++bit) f.push_back((b >> bit) & 1 ? 0x60 : 0x30);
    f.insert(f.end(), 8, 0x30);
    uint32_t length = static_cast<uint32_t>(f.size() - 20);
    for (int i = 0; i < 4; ++i) f[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: plus4_frame_trace FILE NAME FRAMES FIRMWARE_DIR\n");
        return 2;
    }
    const std::string name = argv[2];
    const int frames = std::atoi(argv[3]);
    const bool quiet = std::getenv("PLUS4_TRACE_QUIET") != nullptr;
    CoreContext context;
    context.system = BuiltInSystem::plus4;
    context.loadBIOS = firstFirmwareIn(argv[4]);
    auto file = readFile(argv[1]);
    if (file.size() < 3) return 2;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tap") file = tapeOf(file);
    plus4::Plus4Core core(file, name, context);
    core.fastForwardFrames = 20;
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
        std::printf("%d %08x %08x %d %08x %llu %d %d %d\n", f, picture, audio, n, crc32(m.ram),
                    static_cast<unsigned long long>(m.cycles), m.ted.line, m.ted.dot, m.cpu.pc);
    }
    return 0;
}
