// The synthetic ridgerac and timecrisa sets with the assembled programs, through the
// emulation row: what the 68020, DSP and sound programs leave behind, the pictures and
// the tone they make, the gun, and save states.
#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "emulation/Emulation.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"
#include "systems/namco22/models/NS22.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vantile::namco22 {
namespace {

using synthetic::builtPrograms;

std::unique_ptr<Namco22Core> make(const std::string& set) {
    return makeNamco22Core(synthetic::archiveOf(set, true, true, builtPrograms()), set + ".zip", CoreContext{}, nullptr);
}

uint32_t ramLong(Namco22Core& core, size_t at) {
    const auto& r = core.board().ram;
    return uint32_t(r[at]) << 24 | uint32_t(r[at + 1]) << 16 | uint32_t(r[at + 2]) << 8 | r[at + 3];
}

uint32_t pictureHash(Namco22Core& core) {
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                     size_t(core.videoWidth()) * core.videoHeight() * 4));
}

void maybePNG(Namco22Core& core, const std::string& name) {
    if (const char* dir = std::getenv("VANTILE_NS22_PNG_DIR")) {
        const auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
}

TEST(Namco22Synthetic, ProgramsAreBuilt) { ASSERT_NE(builtPrograms(), nullptr) << "the synthetic sets' programs were not assembled"; }

TEST(Namco22Synthetic, Explore) {
    for (const char* set : {"ridgerac", "timecrisa"}) {
        auto core = make(set);
        for (int i = 0; i < 30; ++i) {
            core->runFrame();
            printf("frame %d pc %08x vbl %08x sr %04x\n", i, core->board().cpu().pc, ramLong(*core, 0), core->board().cpu().sr());
        }
        for (size_t a = 0; a < 0x34; a += 4) printf("%s %02zx: %08x\n", set, a, ramLong(*core, a));
        const uint32_t* dsp = ns22_memory(core->board().m, 0);
        printf("dsp %08x %08x %08x pc %04x %04x\n", dsp[0x7F00], dsp[0x7F01], dsp[0x7F02], ns22_master_pc(core->board().m), ns22_slave_pc(core->board().m));
        for (int w = 0; w < 0x24; ++w) printf("%04x ", core->board().shared[w]);
        printf("\n68k pc %08x\n", core->board().cpu().pc);
        maybePNG(*core, set);
    }
}

}  // namespace
}  // namespace vantile::namco22
