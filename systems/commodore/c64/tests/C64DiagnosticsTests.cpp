// The developer switches: the lines of the instruction trace, the RAM watch and the I/O
// log, the forms of their text, and the RAM dump.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>
#include <vector>

#include "emukit/testing/ScopedEnv.hpp"
#include "systems/commodore/c64/C64.hpp"

using namespace vantile;
using namespace vantile::c64;
using vantile::test::linesOf;
using vantile::test::ScopedEnv;

namespace {

// Stores $E0 into the VIC-II at $D000 and into $FB, then loops through $CFFE, whose jump
// takes its high byte from $D000: the trace shows that byte as 0.
std::vector<uint8_t> kernal() {
    std::vector<uint8_t> k(8192, 0xEA);
    const uint8_t code[] = {0xA9, 0xE0, 0x8D, 0x00, 0xD0, 0x85, 0xFB, 0x4C, 0xFE, 0xCF};
    std::memcpy(k.data(), code, sizeof code);
    // $E010 holds an RTI, the target of both the NMI and the IRQ vector. The vectors below are
    // stored low byte first, and the middle one starts the program at $E000 on reset.
    k[0x0010] = 0x40;
    const uint8_t vectors[] = {0x10, 0xE0, 0x00, 0xE0, 0x10, 0xE0};
    std::memcpy(&k[0x1FFA], vectors, sizeof vectors);
    return k;
}

// The text for each environment variable; a test fills in just those it needs and the others stay
// null.
struct Switches {
    const char *trace = nullptr, *watch = nullptr, *ram = nullptr, *io = nullptr;
};

// Builds a C64 with the switches set and runs it; returns what it printed.
std::vector<std::string> run(const Switches& s, int frames, std::unique_ptr<C64>* keep = nullptr) {
    // These have to be in place before the machine is built, because that is when it takes its
    // switches.
    ScopedEnv trace("CBM_TRACE", s.trace), watch("CBM_WATCH", s.watch), ram("CBM_RAM", s.ram), io("CBM_IOLOG", s.io);
    auto m = std::make_unique<C64>(MOS6569::Model::pal6569, std::vector<uint8_t>(8192, 0xBA), kernal(),
                                   std::vector<uint8_t>(4096, 0xC4), std::vector<std::unique_ptr<cbm::Datassette>>{});
    m->powerOn();
    // Written after power-on, which fills RAM with its own pattern. The jump at $CFFE takes $07
    // from $CFFF and $E0 from the VIC-II register at $D000, so it goes to $E007, the jump that
    // leads back to $CFFE.
    m->ram[0xCFFE] = 0x4C;
    m->ram[0xCFFF] = 0x07;
    ::testing::internal::CaptureStdout();
    // Capturing begins after power-on, so the result holds just what the frames print.
    for (int i = 0; i < frames; ++i) m->runFrame();
    auto lines = linesOf(::testing::internal::GetCapturedStdout());
    if (keep) *keep = std::move(m);
    return lines;
}

}  // namespace

TEST(C64Diagnostics, LinesOfEachSwitch) {
    // The store at E002 starts in cycle 10 and takes 4 cycles, so the log shows cycle 14 and the
    // address of the next instruction, E005.
    const std::string ioLine = "[io] frame 1 line   0 cycle 14 pc E005  D000 = E0";
    struct Case {
        const char* what;
        Switches s;
        int frames;
        std::vector<std::string> lines;
    };
    // A trace needs exactly two numbers, the frame and the count of lines: 1:6 gives six lines of
    // frame 1. Watched addresses are hexadecimal, and $FC still holds its power-on value, FF. An
    // I/O range includes both ends; the program writes $D000 once, in frame 1, so 0-4 logs it and
    // 2-3 does not.
    const Case cases[] = {
        {"trace from frame 1",
         {.trace = "1:6"},
         1,
         {"[cpu] E000 A9 E0 8D  A 00 X 00 Y 00 S FD P 24  line   0 cyc  8",
          "[cpu] E002 8D 00 D0  A E0 X 00 Y 00 S FD P A4  line   0 cyc 10",
          "[cpu] E005 85 FB 4C  A E0 X 00 Y 00 S FD P A4  line   0 cyc 14",
          "[cpu] E007 4C FE CF  A E0 X 00 Y 00 S FD P A4  line   0 cyc 17",
          "[cpu] CFFE 4C 07 00  A E0 X 00 Y 00 S FD P A4  line   0 cyc 20",
          "[cpu] E007 4C FE CF  A E0 X 00 Y 00 S FD P A4  line   0 cyc 23"}},
        {"trace: the other pieces are skipped",
         {.trace = "x:2:y:1"},
         2,
         {"[cpu] CFFE 4C 07 00  A E0 X 00 Y 00 S FD P A4  line   0 cyc  2"}},
        {"trace: three numbers", {.trace = "1:2:3"}, 1, {}},
        {"trace: one number", {.trace = "5"}, 1, {}},
        {"watch: first frame, then only changes",
         {.watch = "fb, 00fc,zz"},
         3,
         {"[watch] frame 1 tape 0 00FB=E0 00FC=FF"}},
        {"watch: a longer number names the byte at its low 16 bits",
         {.watch = "100fb,abc00fc"},
         3,
         {"[watch] frame 1 tape 0 00FB=E0 00FC=FF"}},
        {"I/O write in its frame", {.io = "1"}, 2, {ioLine}},
        {"I/O range", {.io = "0-4"}, 2, {ioLine}},
        {"I/O: the first number alone", {.io = "1-x-7-9"}, 2, {ioLine}},
        {"I/O: another frame", {.io = "2-3"}, 2, {}},
        {"I/O: the range backwards", {.io = "3-1"}, 2, {}},
        {"I/O: no number", {.io = "x-y"}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.s, c.frames), c.lines);
    }
}

TEST(C64Diagnostics, WatchPrintsWhenABytesChanges) {
    std::unique_ptr<C64> m;
    EXPECT_EQ(run({.watch = "fc"}, 2, &m).size(), 1u);
    // The machine keeps the switches it was built with.
    ::testing::internal::CaptureStdout();
    // The program never writes $FC, so frame 3 prints this new value and frame 4, finding it
    // unchanged, prints nothing.
    m->ram[0xFC] = 0x42;
    m->runFrame();
    m->runFrame();
    EXPECT_EQ(linesOf(::testing::internal::GetCapturedStdout()),
              std::vector<std::string>{"[watch] frame 3 tape 0 00FC=42"});
}

TEST(C64Diagnostics, RAMDumpAtTheEndOfItsFrame) {
    // The process id in the name keeps test runs that overlap from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("c64-ram-" + std::to_string(getpid()) + ".bin");
    const std::string text = "1:" + path.string();
    std::unique_ptr<C64> m;
    run({.ram = text.c_str()}, 1, &m);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks, so a failing one leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(bytes[0xFB], 0xE0);
    EXPECT_EQ(bytes, m->ram);
}
