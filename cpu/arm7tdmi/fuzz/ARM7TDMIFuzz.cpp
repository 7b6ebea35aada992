// Random code and a random loaded state: the interpreter must never step outside its
// arrays whatever the opcodes, modes or register values.

#include "cpu/arm7tdmi/tests/ARM7TDMITestBus.hpp"

#include <algorithm>

using namespace vantile;
using namespace vantile::arm7tdmi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testing::FlatBus bus;
    std::fill(bus.memory.begin(), bus.memory.end(), 0);
    ARM7TDMI cpu(bus);
    StateReader rd(data, std::min<size_t>(size, ARM7TDMI::stateSize));
    cpu.load(rd);
    if (size > ARM7TDMI::stateSize) {
        size_t n = std::min(size - ARM7TDMI::stateSize, bus.memory.size());
        std::copy_n(data + ARM7TDMI::stateSize, n, bus.memory.begin());
    }
    bus.answerSWI = size & 1;
    for (int i = 0; i < 2000; ++i) cpu.step();
    return 0;
}
