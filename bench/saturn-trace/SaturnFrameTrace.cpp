// Frame-by-frame record of the Saturn core for comparing two builds: the stand-in BIOS
// boots the test disc (NTSC or PAL), and each frame prints one line with the picture's
// CRC, the sound's CRC, the CRCs of work RAM high and low, of sound RAM and of the whole
// saved state, both SH-2s' cycle counts, program counters and status registers. A
// faster core must print the same lines as the one it replaces.
// Usage: saturn_frame_trace FRAMES [pal]
// With SAT_TRACE_QUIET set it only runs the frames, for counting instructions under
// callgrind.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {
// The assembled programs sit in the build tree beside the bench folder.
const std::string& saturnPrograms() {
    static const std::string dir =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "systems/saturn/programs").string();
    return dir;
}
}  // namespace

#define VANTILE_SATURN_PROGRAMS saturnPrograms()
#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/saturn/tests/SaturnFixture.hpp"

using namespace vantile;
using namespace vantile::saturn;
using vantile::frametrace::crc;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: saturn_frame_trace FRAMES [pal]\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const bool pal = argc >= 3 && std::string(argv[2]) == "pal";
    if (testing::discProgram().empty()) {
        std::fprintf(stderr, "saturn_frame_trace: build vantile_saturn_programs first\n");
        return 2;
    }
    auto core = pal ? testing::bootCore("E", "Trace (Europe)") : testing::bootCore("JUE", "Trace (USA)");
    if (!core) {
        std::fprintf(stderr, "saturn_frame_trace: the test disc did not load\n");
        return 2;
    }
    // A fixed calendar in place of the host's, so two runs save the same states.
    core->machine().smpc->setClock(HostDate{});
    const bool quiet = std::getenv("SAT_TRACE_QUIET") != nullptr;
    std::vector<int16_t> audio(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        // Buttons change every 37 frames on pad 1, every 53 on pad 2, so pad reads vary.
        core->setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0xFFF);
        core->setInput(1, static_cast<uint32_t>((f / 53) * 0x7F4Bu) & 0xFFF);
        core->runFrame();
        const int got = core->readAudio(audio.data(), 8192);
        if (quiet) continue;
        Saturn& m = core->machine();
        const auto state = core->saveState();
        std::printf("%d %08x %08x %08x %08x %08x %08x %lld %lld %08x %08x %03x %03x\n", f,
                    crc(core->framebuffer(), size_t(core->videoWidth() * core->videoHeight() * 4)),
                    crc(audio.data(), size_t(got) * 4), crc(m.workHigh.data(), m.workHigh.size()),
                    crc(m.workLow.data(), m.workLow.size()), crc(m.sound->ram.data(), m.sound->ram.size()),
                    state ? crc(state->data(), state->size()) : 0u, static_cast<long long>(m.sh2[0].now()),
                    static_cast<long long>(m.sh2[1].now()), m.sh2[0].pc, m.sh2[1].pc, m.sh2[0].sr, m.sh2[1].sr);
    }
    return 0;
}
