// The console's 680x0 from an arbitrary state block on arbitrary code and data, with a
// window of addresses that raise bus errors and interrupts at random levels, on each
// model: a refused block leaves the processor as it was, an accepted one runs a
// bounded number of steps without undefined behaviour (shift counts, bit-field
// offsets, divisions), and an error that escapes step() ends the run as the machine
// would. The input chooses how many steps (bits 4-6 of its third byte): 3,000 with all
// three set, down to 187 with none. Under the sanitizers a step that faults (a thrown
// bus error) costs as much as ten that do not, and hostile code mostly faults in loops,
// so steps were all of an input's time; the fuzzer keeps the long runs that reach new
// code.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/m68000/M68000.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

// 64 KiB mirrored through the 24-bit map, with an unmapped window.
class FuzzBus final {
public:
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
    bool overlay = true;
    uint32_t faultBase = 0, faultEnd = 0;
    uint8_t readByte(uint32_t a) { return at(a, AccessSize::byte, false); }
    uint16_t readWord(uint32_t a) {
        odd(a, AccessSize::word, false);
        return uint16_t(at(a, AccessSize::word, false) << 8 | at(a + 1, AccessSize::word, false));
    }
    uint32_t readLong(uint32_t a) {
        odd(a, AccessSize::longWord, false);
        return uint32_t(readWord(a)) << 16 | readWord(a + 2);
    }
    void writeByte(uint32_t a, uint8_t v) { at(a, AccessSize::byte, true) = v; }
    void writeWord(uint32_t a, uint16_t v) {
        odd(a, AccessSize::word, true);
        at(a, AccessSize::word, true) = uint8_t(v >> 8);
        at(a + 1, AccessSize::word, true) = uint8_t(v);
    }
    void writeLong(uint32_t a, uint32_t v) {
        odd(a, AccessSize::longWord, true);
        writeWord(a, uint16_t(v >> 16));
        writeWord(a + 2, uint16_t(v));
    }

private:
    static void odd(uint32_t a, AccessSize s, bool w) {
        if (a & 1) throw BusError(BusError::Kind::addressError, a & 0xFFFFFF, s, w);
    }
    uint8_t& at(uint32_t a, AccessSize s, bool w) {
        const uint32_t x = a & 0xFFFFFF;
        if (x >= faultBase && x < faultEnd) throw BusError(BusError::Kind::unmapped, x, s, w);
        return mem[x & 0xFFFF];
    }
};

std::vector<uint8_t> seedInput(uint8_t model) {
    FuzzBus bus;
    M68000<FuzzBus> cpu(bus, CPUModel(model));
    cpu.pc = 0x1000;
    cpu.a[7] = 0x8000;
    StateWriter w;
    w.u8(model);
    w.u8(0x40);  // fault window
    w.u8(0x33);  // interrupt pattern, 750 steps
    cpu.saveState(w);
    // A loop of moves, arithmetic, a bit field and a division.
    const uint16_t code[] = {0x7005, 0x2200, 0xD281, 0xE9C1, 0x1000, 0x83C0, 0x51C8, 0xFFF4, 0x60F0};
    std::vector<uint8_t> image(0x1100, 0);
    for (size_t i = 0; i < std::size(code); ++i) {
        image[0x1000 + 2 * i] = uint8_t(code[i] >> 8);
        image[0x1000 + 2 * i + 1] = uint8_t(code[i]);
    }
    w.raw(image.data(), image.size());
    return w.data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return std::vector<std::vector<uint8_t>>{seedInput(0), seedInput(1), seedInput(2)}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // One memory for the process (a fresh 64 KiB is a new mapping under the sanitizers),
    // filled below as a fresh one would be.
    static FuzzBus bus;
    M68000<FuzzBus> cpu(bus, CPUModel(data[0] % 3));
    const uint32_t window = uint32_t(data[1]) << 12;
    const uint8_t interrupts = data[2];
    cpu.d[1] = 0x1234;
    StateWriter before;
    cpu.saveState(before);
    StateReader r(data + 3, size - 3);
    if (!cpu.loadState(r)) {
        StateWriter after;
        cpu.saveState(after);
        if (after.data != before.data) std::abort();
        return 0;
    }
    const size_t used = 3 + M68000<FuzzBus>::stateSize;
    const size_t image = std::min<size_t>(size - used, bus.mem.size());
    if (image) std::memcpy(bus.mem.data(), data + used, image);
    std::memset(bus.mem.data() + image, 0, bus.mem.size() - image);
    bus.faultBase = window;
    bus.faultEnd = window + 0x1000;
    bus.overlay = (interrupts & 0x80) == 0;
    const int steps = 3000 >> (8 - (interrupts >> 4 & 7)) / 2;
    for (int i = 0; i < steps; ++i) {
        try {
            if ((i & 15) == (interrupts & 15)) {
                const int level = 1 + (i >> 4) % 7;
                if (cpu.pendingInterruptAccepted(level)) cpu.triggerInterrupt(level);
            }
            cpu.step();
        } catch (const M68kError&) {
            return 0;  // the machine halts a processor whose error escapes
        }
    }
    return 0;
}
