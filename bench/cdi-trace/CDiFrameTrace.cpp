// Frame-by-frame record of the CD-i core for comparing two builds: one line per frame with
// the picture's CRC, the sound's CRC, the CRCs of both RAM banks and of the timekeeper's
// memory, and the clock in processor cycles. A faster core must print the same lines as
// the one it replaces.
// Usage: cdi_frame_trace FRAMES FIRMWARE_DIR RUN
//   RUN is "demo:CUE" (the demo disc; pad directions, buttons and touches now and then)
//   or "fmv:CUE" (a full-motion disc played through the cartridge, FIRMWARE_DIR/dvc.rom).
// With CDI_TRACE_QUIET set it only runs the frames, for counting instructions under
// callgrind.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/CoreTypes.hpp"
#include "systems/cdi/CDiCore.hpp"

using namespace vantile;

using vantile::frametrace::readFile;
using vantile::frametrace::crc;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: cdi_frame_trace FRAMES FIRMWARE_DIR demo:CUE|fmv:CUE\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::string firmware = argv[2], run = argv[3];
    const auto colon = run.find(':');
    if (colon == std::string::npos) return 2;
    const std::string kind = run.substr(0, colon), disc = run.substr(colon + 1);
    if (kind != "demo" && kind != "fmv") return 2;
    const auto rom = readFile(firmware + "/cdi200.rom");
    if (rom.empty()) {
        std::fprintf(stderr, "no %s/cdi200.rom\n", firmware.c_str());
        return 1;
    }
    std::optional<std::vector<uint8_t>> cartridge;
    if (kind == "fmv") {
        cartridge = readFile(firmware + "/dvc.rom");
        if (cartridge->empty()) return 1;
    } else {
        cdi::cartridgeSwitchedOff() = true;
    }
    GameLocation::path = disc;
    CoreContext context;
    context.system = BuiltInSystem::cdi;
    context.loadBIOS = [rom](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (n == "cdi200.rom") return rom;
        return std::nullopt;
    };
    const auto slash = disc.find_last_of('/');
    auto core = std::make_unique<cdi::CDiCore>(slash == std::string::npos ? disc : disc.substr(slash + 1), context, cartridge);
    const bool quiet = std::getenv("CDI_TRACE_QUIET") != nullptr;
    auto& m = core->machine();
    // The calendar starts at a fixed time instead of the host's.
    m.timekeeper.setClock(1700000000);
    m.timekeeper.countersToRAM();
    std::vector<int16_t> audio(2 * 4096);
    for (int f = 0; f < frames; ++f) {
        if (kind == "demo") {
            // Directions and buttons change every 41 frames; a touch every 97 frames.
            core->setInput(0, static_cast<uint32_t>((f / 41) * 0x9E37u) & 0x3F);
            if (f % 97 == 20) core->pointerEvent(37.0 * (f % 19), 23.0 * (f % 23), true);
            if (f % 97 == 24) core->pointerEvent(37.0 * (f % 19), 23.0 * (f % 23), false);
        }
        core->runFrame();
        uint32_t sound = 0;
        for (int n; (n = core->readAudio(audio.data(), 4096)) > 0;)
            sound = Checksums::crc32Update(sound, std::span(reinterpret_cast<const uint8_t*>(audio.data()), size_t(n) * 4));
        if (quiet) continue;
        const auto nvram = core->batteryRAM();
        std::printf("%d %08x %08x %08x %08x %08x %lld\n", f,
                    crc(core->framebuffer(), size_t(core->videoWidth()) * core->videoHeight() * 4), sound,
                    crc(m.planeA.data(), m.planeA.size()), crc(m.planeB.data(), m.planeB.size()),
                    nvram ? crc(nvram->data(), nvram->size()) : 0u, static_cast<long long>(m.eventNow()));
    }
    return 0;
}
