// CBM_TRACE: one line before each instruction, $9000-$9FFF read as 0.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "emukit/testing/ScopedEnv.hpp"
#include "systems/commodore/vic20/VIC20.hpp"

using namespace vantile;
using namespace vantile::vic20;
using vantile::test::linesOf;
using vantile::test::ScopedEnv;

namespace {

// Stores $E0 into the VIC's register 0, then loops through $8FFE, whose jump (in the
// character ROM) takes its high byte from $9000.
std::vector<uint8_t> kernal() {
    std::vector<uint8_t> k(8192, 0xEA);
    // The bytes are LDA #$E0, STA $9000 and JMP $8FFE; that last jump sits at $E005, the address
    // the loop comes back to.
    const uint8_t code[] = {0xA9, 0xE0, 0x8D, 0x00, 0x90, 0x4C, 0xFE, 0x8F};
    std::copy(std::begin(code), std::end(code), k.begin());
    k[0x1FFA] = k[0x1FFC] = k[0x1FFE] = 0x00;
    k[0x1FFB] = k[0x1FFD] = k[0x1FFF] = 0xE0;
    return k;
}

std::vector<std::string> run(const char* trace, int frames) {
    ScopedEnv t("CBM_TRACE", trace);
    std::vector<uint8_t> chars(4096, 0);
    chars[0xFFE] = 0x4C;
    // Only the low byte of the target is in the ROM. With $E0 in register 0 the jump lands on
    // $E005.
    chars[0xFFF] = 0x05;
    VIC20 m(MOS656x::Model::pal6561, std::vector<uint8_t>(8192, 0xBA), kernal(), chars, {}, nullptr);
    m.powerOn();
    ::testing::internal::CaptureStdout();
    // Capture begins after powerOn(), so only what the frames print is compared.
    for (int f = 0; f < frames; ++f) m.runFrame();
    return linesOf(::testing::internal::GetCapturedStdout());
}

}  // namespace

TEST(VIC20Diagnostics, TraceLines) {
    struct Case {
        const char* what;
        const char* trace;
        int frames;
        std::vector<std::string> lines;
    };
    // The line for $8FFE shows 4C 05 00 although the jump goes to $E005: the trace prints $9000 as
    // 0 while the CPU reads $E0 there. P turns from 24 to A4 because loading $E0 sets the negative
    // flag. The last two cases expect no output from a value without exactly two numbers.
    const Case cases[] = {
        {"from frame 1",
         "1:5",
         1,
         {"[cpu] E000 A9 E0 8D  A 00 X 00 Y 00 S FD P 24  line   0 cyc  7",
          "[cpu] E002 8D 00 90  A E0 X 00 Y 00 S FD P A4  line   0 cyc  9",
          "[cpu] E005 4C FE 8F  A E0 X 00 Y 00 S FD P A4  line   0 cyc 13",
          "[cpu] 8FFE 4C 05 00  A E0 X 00 Y 00 S FD P A4  line   0 cyc 16",
          "[cpu] E005 4C FE 8F  A E0 X 00 Y 00 S FD P A4  line   0 cyc 19"}},
        {"from a later frame", "2:1", 2, {"[cpu] E005 4C FE 8F  A E0 X 00 Y 00 S FD P A4  line   0 cyc  1"}},
        {"one number", "3", 1, {}},
        {"a third piece", "1:2:3", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.trace, c.frames), c.lines);
    }
}
