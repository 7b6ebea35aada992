// The first-board synthetic set run for up to two frames on fuzzed I/O firmware and
// fuzzed sample ROMs: nothing may crash or read outside its memory, whatever the Z80 runs
// and whatever the MultiPCM voices the sound program keys find in their ROMs.
//   byte 0      bit 0: the gun board's firmware kind (model1io2), else model1io;
//               bits 1-7, a choice c of the lines run from power on: 0x2A two frames,
//               0x35 a frame, 0x5A half of one (those three for one input in 32 of those
//               choosing them, by the hash of the bytes after byte 0; the others run c's
//               low three bits), 0x65 64 lines (every voice keyed), 0x40-0x57 8 to 31
//               lines (the first voices keyed in line 17), any other its low three bits,
//               0-7 lines (the Z80's and the 68000's starts). Under the sanitizers a line
//               costs about a tenth of building the board (the sound board and the i960's
//               64-cycle slices most of it) and a frame dozens of boards, so most choices
//               run a few lines, and the long runs are alternating bits: not what a
//               mutation that shifted the header brings to byte 0 (the firmware's 0xFF
//               padding, the sample ROMs' zeros) nor the fuzzer's favourite bytes. The
//               fuzzer still found them and kept their mutations, which keep the choice:
//               with all of those running them, they were most of a campaign's running,
//               and with one in 16 still as much as the short runs of some campaigns.
//   bytes 1-2   the firmware's length n (little-endian, at most what follows)
//   then        n firmware bytes; the rest split in two: sample ROM 1, sample ROM 2
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

using namespace vantile;
using namespace vantile::model2;

namespace {

// Every slot of both chips on sample 0, slot 3 on sample 1, and the FM note.
const std::vector<uint8_t> commands = {0x05, 0x00, 0x01, 0x03, 0x01, 0x03, 5 << 3 | 1000 >> 8, 1000 & 0xFF};

// A board without a picture side draws nothing: what the program fuzzes is the I/O and
// sound boards, and the geometrizer's memories, allocated afresh for every board, cost
// more than a frame of them (the picture has its own fuzz programs). Nothing drawn, the
// core's picture is a single pixel, not a board-sized one to clear per input.
struct NoPicture final : Model2Picture {
    void parseDisplayList(Model2Board&) override {}
    void render(Model2Board&, uint32_t*) override {}
    int width() const override { return 1; }
    int height() const override { return 1; }
};

// The assembled set of each kind, built once through the factory. An input's board
// borrows it (its regions are most of what building a board copies) and hands it back.
Model2ROMs& base(bool gunBoard)
{
    static bool built[2] = {false, false};
    static Model2ROMs roms[2];
    const int k = gunBoard ? 1 : 0;
    if (!built[k]) {
        const model2_test::SyntheticSet s = model2_test::setFirst(gunBoard, false, commands);
        auto core = makeModel2Core(s.zip(), s.set.name + ".zip", model2_test::firmwareContext(model2_test::ioFirmwareZip(gunBoard)),
                                   model2_test::tableOf({&s}));
        roms[k] = core->board().roms;
        built[k] = true;
    }
    return roms[k];
}

// The lines of each choice, looked up rather than compared: the fuzzer's comparison
// hints would otherwise write the long runs' choices into byte 0 for it.
constexpr std::array<int16_t, 128> runLines = [] {
    std::array<int16_t, 128> lines{};
    for (int c = 0; c < 128; ++c) lines[size_t(c)] = int16_t(c >= 0x40 && c < 0x58 ? 8 + (c - 0x40) : c & 7);
    lines[0x2A] = 2 * Model2Board::linesPerFrame;
    lines[0x35] = Model2Board::linesPerFrame;
    lines[0x5A] = Model2Board::linesPerFrame / 2;
    lines[0x65] = 64;
    return lines;
}();

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> out;
        const auto samples = model2_test::firstBoardSamples();
        // What the fuzzer mutates most is its seeds' descendants, so the seeds' lengths
        // set the cost of a typical input. The firmware seeds run 4 lines (the Z80's start,
        // the sound program's start); the sample seeds 18, the sound program's first voices
        // keyed in line 17 (what longer runs reach besides is little), on a firmware of two
        // bytes (a jump to itself, so that their mutations mostly fall in the sample ROMs,
        // what those lines read).
        const std::vector<uint8_t> idle = {0x18, 0xFE};
        auto seed = [&](bool gunBoard, uint8_t choice, const std::vector<uint8_t>& firmware) {
            std::vector<uint8_t> in{uint8_t(gunBoard | choice << 1), uint8_t(firmware.size()), uint8_t(firmware.size() >> 8)};
            in.insert(in.end(), firmware.begin(), firmware.end());
            in.insert(in.end(), samples.begin(), samples.end());
            in.insert(in.end(), samples.begin(), samples.end());
            out.push_back(in);
        };
        for (const bool gunBoard : {false, true}) {
            seed(gunBoard, 4, model2_test::ioProgram(gunBoard ? "iofirmware2.bin" : "iofirmware1.bin"));
            seed(gunBoard, 0x40 + 18 - 8, idle);
        }
        return out;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const bool gunBoard = data[0] & 1;
    const size_t n = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
    const uint8_t* rest = data + 3 + n;
    const size_t left = size - 3 - n, half = left / 2;
    Model2ROMs& kept = base(gunBoard);
    kept.ioFirmware.emplace(data + 3, data + 3 + n);
    kept.regions["m1audio:pcm1"].assign(rest, rest + half);
    kept.regions["m1audio:pcm2"].assign(rest + half, rest + left);
    auto board = std::make_unique<Model2Board>(std::move(kept));
    board->picture = std::make_unique<NoPicture>();
    Model2Core core(std::move(board));
    int run = runLines[data[0] >> 1];
    // Half a frame and more for one input in 32 of those choosing it (see above).
    if (run >= Model2Board::linesPerFrame / 2 &&
        (vantile::testing::inputHash(data + 1, size - 1) & 31) != 0)
        run = (data[0] >> 1) & 7;
    for (int f = 0; f < run / Model2Board::linesPerFrame; ++f) core.runFrame();
    core.board().runLines(run % Model2Board::linesPerFrame);
    int16_t audio[2 * 1024];
    while (core.readAudio(audio, 1024) > 0) {
    }
    if (!core.board().ioBoard || !core.board().m1Sound) std::abort();
    kept = std::move(core.board().roms);
    return 0;
}
