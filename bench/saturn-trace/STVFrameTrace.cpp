// Frame-by-frame record of the ST-V core for comparing two builds: the stand-in ST-V BIOS
// starts the synthetic set (its game copied from the cartridge, then reading the I/O
// board in a loop while the slave counts), and each frame prints one line with the
// picture's CRC, the sound's CRC, the CRCs of work RAM high and low and of the whole saved
// state, both SH-2s' cycle counts, program counters and status registers.
// Usage: stv_frame_trace FRAMES
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {
// The assembled programs sit in the build tree beside the bench folder.
const std::string& stvPrograms() {
    static const std::string dir =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "systems/saturn/stv/programs")
            .string();
    return dir;
}
}  // namespace

#define VANTILE_STV_PROGRAMS stvPrograms()
#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/saturn/stv/tests/STVFixture.hpp"

using namespace vantile;
using namespace vantile::saturn;
using vantile::frametrace::crc;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: stv_frame_trace FRAMES\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    if (saturn::testing::gameROM().empty()) {
        std::fprintf(stderr, "stv_frame_trace: build vantile_stv_programs first\n");
        return 2;
    }
    auto core = saturn::testing::makeTestCore();
    if (!core) {
        std::fprintf(stderr, "stv_frame_trace: the test set did not load\n");
        return 2;
    }
    // A fixed calendar in place of the host's, so two runs save the same states.
    core->machine().smpc->setClock(HostDate{});
    std::vector<int16_t> audio(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        core->setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0xFFF);
        core->runFrame();
        const int got = core->readAudio(audio.data(), 8192);
        Saturn& m = core->machine();
        const auto state = core->saveState();
        std::printf("%d %08x %08x %08x %08x %08x %lld %lld %08x %08x %03x %03x\n", f,
                    crc(core->framebuffer(), size_t(core->videoWidth() * core->videoHeight() * 4)),
                    crc(audio.data(), size_t(got) * 4), crc(m.workHigh.data(), m.workHigh.size()),
                    crc(m.workLow.data(), m.workLow.size()), state ? crc(state->data(), state->size()) : 0u,
                    static_cast<long long>(m.sh2[0].now()), static_cast<long long>(m.sh2[1].now()), m.sh2[0].pc,
                    m.sh2[1].pc, m.sh2[0].sr, m.sh2[1].sr);
    }
    return 0;
}
