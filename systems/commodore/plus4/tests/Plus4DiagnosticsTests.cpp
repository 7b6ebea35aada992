// The developer switches' lines: the instruction trace, the RAM watch and the I/O log.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emukit/testing/ScopedEnv.hpp"
#include "systems/commodore/plus4/Plus4.hpp"

using namespace vantile;
using namespace vantile::plus4;
using vantile::test::linesOf;
using vantile::test::ScopedEnv;

namespace {

// Stores $E0 into the TED's background colour and into $FB, then loops.
std::vector<uint8_t> kernal() {
    // Offset 0 is $C000 and $3FFC the reset vector, so the processor starts at the first byte of
    // code. The last three bytes jump to themselves at $C007: each store happens once, in the
    // first frame, and later frames change nothing.
    std::vector<uint8_t> k(16384, 0xEA);
    const uint8_t code[] = {0xA9, 0xE0, 0x8D, 0x15, 0xFF, 0x85, 0xFB, 0x4C, 0x07, 0xC0};
    std::copy(std::begin(code), std::end(code), k.begin());
    k[0x3FFC] = 0x00;
    k[0x3FFD] = 0xC0;
    return k;
}

std::vector<std::string> run(const char* trace, const char* watch, const char* io, int frames) {
    ScopedEnv t("CBM_TRACE", trace), w("CBM_WATCH", watch), i("CBM_IOLOG", io);
    std::vector<uint8_t> rom(16384, 0xEA);
    Plus4 m(MOS7360::Model::pal, rom, kernal(), rom, rom, {});
    m.powerOn();
    ::testing::internal::CaptureStdout();
    for (int f = 0; f < frames; ++f) m.runFrame();
    return linesOf(::testing::internal::GetCapturedStdout());
}

}  // namespace

TEST(Plus4Diagnostics, LinesOfEachSwitch) {
    struct Case {
        const char *what, *trace, *watch, *io;
        int frames;
        std::vector<std::string> lines;
    };
    // The store to $FF15 ends at dot 52 with the program counter already at $C005, so the I/O line
    // agrees with the third trace line. E0 has bit 7 set, which turns P from 24 to A4. Since the
    // program writes only in frame 1, three watched frames give one line and the I/O range "2"
    // gives none. 00FC still shows its power-on FF.
    const Case cases[] = {
        {"trace",
         "1:3",
         nullptr,
         nullptr,
         1,
         {"[cpu] C000 A9 E0 8D  A 00 X 00 Y 00 S FD P 24  line   0 dot  28",
          "[cpu] C002 8D 15 FF  A E0 X 00 Y 00 S FD P A4  line   0 dot  36",
          "[cpu] C005 85 FB 4C  A E0 X 00 Y 00 S FD P A4  line   0 dot  52"}},
        {"trace: a third piece switches it off", "1:3:4", nullptr, nullptr, 1, {}},
        {"watch: first frame, then only changes", nullptr, "fb,00fc", nullptr, 3,
         {"[watch] frame 1 tape 0 00FB=E0 00FC=FF"}},
        {"I/O write", nullptr, nullptr, "1-2", 2, {"[io] frame 1 line   0 dot  52 pc C005  FF15 = E0"}},
        {"I/O: another frame", nullptr, nullptr, "2", 2, {}},
        {"I/O: not a number", nullptr, nullptr, "1-x", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.trace, c.watch, c.io, c.frames), c.lines);
    }
}
