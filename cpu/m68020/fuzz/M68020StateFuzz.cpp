// M68020::loadState with hostile records, then a bounded run over memory the input
// fills: interrupt levels, CACR and VBR come from the input too.
#include "cpu/m68020/M68020.hpp"

#include <cstring>
#include <vector>

using namespace vantile;
using namespace vantile::m68020;

namespace {

class FlatBus final : public M68020Bus {
public:
    std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 16, 0);
    uint8_t read8(uint32_t a) override { return mem[a & 0xFFFF]; }
    uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(mem[a & 0xFFFF] << 8 | mem[(a + 1) & 0xFFFF]); }
    void write8(uint32_t a, uint8_t v) override { mem[a & 0xFFFF] = v; }
    void write16(uint32_t a, uint16_t v) override {
        mem[a & 0xFFFF] = static_cast<uint8_t>(v >> 8);
        mem[(a + 1) & 0xFFFF] = static_cast<uint8_t>(v);
    }
    int interruptAcknowledge(int level) override { return 24 + level; }
    void resetInstruction() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FlatBus bus;
    static M68020 cpu(bus);
    // A valid record to start from, whose bytes the input replaces.
    static const std::vector<uint8_t> valid = [] {
        StateWriter w;
        cpu.saveState(w);
        return w.data;
    }();
    std::vector<uint8_t> record = valid;
    size_t n = std::min(size, record.size());
    std::memcpy(record.data(), data, n);
    if (size < record.size() && size > 0 && (data[0] & 1)) record.resize(size);  // short records too
    StateReader r(record);
    cpu.loadState(r);
    if (!r.ok()) return 0;
    std::fill(bus.mem.begin(), bus.mem.end(), 0);
    if (size > n) std::memcpy(bus.mem.data(), data + n, std::min(size - n, bus.mem.size()));
    const uint8_t knobs = size > 0 ? data[size - 1] : 0;
    cpu.writeCACR(knobs & 0xF);
    if (knobs & 0x10) cpu.vbr = static_cast<uint32_t>(knobs) * 0x101u;
    // Far-off cycle counts are the record's business; keep the run bounded by steps.
    for (int i = 0; i < 2000; ++i) {
        if (i % 97 == 0) cpu.setIRQ((knobs + i) & 7);
        cpu.step();
    }
    return 0;
}
