// The Model 1 sound board run on a fuzzed program and fuzzed sample ROMs for a few
// lines, with fuzzed bytes arriving on the serial line: nothing may crash or read
// outside its ROM, and every output sample is a number.
//   byte 0   serial byte sent before each line; rest split in three: program, pcm1, pcm2
#include "systems/model2/board/Model1Sound.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vantile::model2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const size_t third = (size - 1) / 3;
    std::vector<uint8_t> program(data + 1, data + 1 + third);
    if (program.size() < 8) program.resize(8, 0);
    // Keep the stack in RAM so the program gets going.
    program[0] = 0x00, program[1] = 0xF1, program[2] = 0x00, program[3] = 0x00;
    std::vector<uint8_t> pcm1(data + 1 + third, data + 1 + 2 * third), pcm2(data + 1 + 2 * third, data + size);
    Model1Sound b(std::move(program), std::move(pcm1), std::move(pcm2));
    int replies = 0;
    b.reply = [&](uint8_t) { ++replies; };
    b.write8(0xC20003, 0x4E);
    b.write8(0xC20003, 0x05);
    // Keep a few voices going on whatever the ROMs hold.
    for (int chip = 0; chip < 2; ++chip) {
        const uint32_t base = chip ? 0xC60000 : 0xC40000;
        for (int slot = 0; slot < 4; ++slot) {
            b.write8(base + 3, static_cast<uint8_t>(slot));
            for (int reg : {1, 3, 5, 4}) {
                b.write8(base + 5, static_cast<uint8_t>(reg));
                b.write8(base + 1, reg == 4 ? 0x80 : data[(slot * 7 + reg) % size]);
            }
        }
    }
    for (int line = 0; line < 48; ++line) {
        b.receive(data[0]);
        b.runLine();
    }
    for (const auto& [l, r] : b.samples)
        if (!std::isfinite(l) || !std::isfinite(r)) std::abort();
    return 0;
}
