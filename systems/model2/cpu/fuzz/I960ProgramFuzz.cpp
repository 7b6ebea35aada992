// Random i960 programs run through the flat functions for a bounded number of cycles
// against the stand-in board (RAM region, FIFO port, stalling port, a port that
// throws): each run ends in results or a kept error message, never a crash. The first
// bytes choose interrupt wiring and line changes; the rest is code from 0x1000.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/cpu/Model2FlatInterface.hpp"
#include "systems/model2/cpu/tests/I960TestKit.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace vantile::model2;
using i960_test::Board;

namespace {
constexpr size_t kHeader = 16;
constexpr size_t kMaxCode = 0x2000;  // bytes of code from 0x1000
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vantile::testing::writeFuzzSeeds([] {
        std::vector<uint8_t> seed(kHeader, 0);
        seed[0] = 0x42;
        seed[1] = 0x32;
        for (uint32_t w : i960_test::integer_fp_loop())
            for (int k = 0; k < 4; ++k) seed.push_back(uint8_t(w >> (8 * k)));
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader) return 0;
    Board board;
    vantile_i960* cpu = m2_i960_create(&board, Board::read, Board::write);
    if (!cpu) return 0;
    board.on_stall = [cpu] { m2_i960_stall(cpu); };
    board.on_break = [cpu] { m2_i960_end_run(cpu); };
    m2_i960_map(cpu, 0, 0x3FFFF, board.ram.data(), 0xFFFF, 1, data[2] & 1);
    board.boot_layout();
    // Handlers for every vector point into the code; ICR words for synmov to find.
    for (uint32_t v = 8; v < 256; ++v) board.put32(0x200 + 36 + 4 * (v - 8), 0x1000 + 4 * (data[3 + v % 8] & 0x3F));
    board.put32(0x900, uint32_t(data[0]) | uint32_t(data[1]) << 8);
    size_t code = std::min(size - kHeader, kMaxCode);
    std::memcpy(&board.ram[0x1000], data + kHeader, code);
    for (int k = 0; k < 8; ++k) board.fifo.push_back(0x01010101u * uint32_t(k));
    m2_i960_reset(cpu);
    for (int slice = 0; slice < 16; ++slice) {
        if (slice % 3 == 0) board.stall_queue.push_back(uint32_t(slice) * 0x11111111u);
        uint8_t lines = data[11 + slice % 5];
        m2_i960_set_irq(cpu, lines & 3, (lines >> 2) & 1);
        m2_i960_set_irq(cpu, int(int8_t(lines)) >> 3, 1);  // lines out of range too
        m2_i960_run(cpu, 1000);
        if (m2_i960_error(cpu) && slice % 4 == 3) m2_i960_reset(cpu);
        if (board.fifo_out.size() + board.stall_out.size() > 4096) {
            board.fifo_out.clear();
            board.stall_out.clear();
        }
        board.log.clear();
    }
    m2_i960_destroy(cpu);
    return 0;
}
