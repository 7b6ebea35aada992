// The ARM2 on random instruction words over a flat 64 KB bench with some refused pages;
// bounded to 2,000 steps per input.
#include "cpu/arm2/ARM2.hpp"

#include <cstring>
#include <vector>

namespace {
class Bench final : public vantile::arm2::ARM2Bus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
    bool refuse(uint32_t a) {
        // Bits 26 and up are dropped first, so 0x4000010 counts as 0x10, while 0x10000 is refused
        // in every mode. Page 0x7000-0x7FFF is refused only outside the privileged modes. The flag
        // is only ever set here; clearing it is the processor's part.
        if ((a & 0x3FFFFFF) >= 0x10000 || ((a >> 12 & 15) == 7 && !privileged)) return aborted = true;
        return false;
    }
    uint32_t read32(uint32_t a, bool) override {
        if (refuse(a)) return 0;
        uint32_t v;
        // The mask aligns down and wraps to 64 KB, so the last word starts at 0xFFFC and the copy
        // stays inside the vector.
        std::memcpy(&v, &memory[a & 0xFFFC], 4);
        return v;
    }
    uint32_t read8(uint32_t a, bool) override { return refuse(a) ? 0 : memory[a & 0xFFFF]; }
    void write32(uint32_t a, uint32_t v, bool) override {
        if (!refuse(a)) std::memcpy(&memory[a & 0xFFFC], &v, 4);
    }
    void write8(uint32_t a, uint32_t v, bool) override {
        if (!refuse(a)) memory[a & 0xFFFF] = static_cast<uint8_t>(v);
    }
    void idle(int) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bench bus;
    // Must come before reset, which already fetches from address 0. Short input leaves zeros
    // behind it; anything past 64 KB is cut.
    std::memcpy(bus.memory.data(), data, std::min(size, bus.memory.size()));
    vantile::arm2::ARM2 cpu(bus);
    cpu.reset();
    for (int i = 0; i < 2000; ++i) {
        if (i == 500) cpu.irqLine = true;
        if (i == 900) cpu.firqLine = true;
        cpu.step();
    }
    vantile::StateWriter w;
    cpu.save(w);
    vantile::StateReader r(w.data);
    cpu.load(r);
    return 0;
}
