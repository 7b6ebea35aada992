// The first-generation I/O board run on fuzzed firmware for part of a frame, with the
// i960 writing fuzzed words into the dual-port RAM between slices: nothing may crash or
// touch memory outside the board's arrays.
//   byte 0   kind (bit 0) and cabinet values; byte 1 the i960's word; rest the firmware
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/board/Model2IOBoard.hpp"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vantile::model2;

// Seeds: the stand-in firmware of each kind, which reaches every part of the board.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (int kind = 0; kind < 2; ++kind) {
            std::ifstream in(std::string(VANTILE_MODEL2_IO_PROGRAMS) + (kind ? "/iofirmware2.bin" : "/iofirmware1.bin"),
                             std::ios::binary);
            std::vector<uint8_t> seed{static_cast<uint8_t>(kind), 0x80};
            seed.insert(seed.end(), std::istreambuf_iterator<char>(in), {});
            seeds.push_back(std::move(seed));
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const auto kind = (data[0] & 1) ? Model2IOBoard::Kind::model1io2 : Model2IOBoard::Kind::model1io;
    Model2IOBoard b(kind, std::vector<uint8_t>(data + 2, data + size));
    b.inputs = {data[0], data[1], static_cast<uint8_t>(data[0] ^ data[1])};
    b.analog = {data[1], data[0], 0x55, 0xAA};
    b.guns = {static_cast<uint16_t>(data[0] * 3), static_cast<uint16_t>(data[1] * 3), 0xFFFF, 0};
    uint64_t mainCycles = 0;
    for (int slice = 0; slice < 64; ++slice) {
        mainCycles += 1025;
        b.runTo(mainCycles);
        b.write32(static_cast<uint32_t>(slice * 0x41 + data[1]), uint32_t{data[1]} * 0x01010101u, 0x00FF00FF);
        (void)b.read32(static_cast<uint32_t>(slice * 0x83));
    }
    return 0;
}
