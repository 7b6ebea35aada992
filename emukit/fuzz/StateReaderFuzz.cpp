#include "emukit/StateSerializer.hpp"

#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as a state of every value kind; the reader must never read
// past the end or crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantile::StateReader r(data, size);
    r.header("FUZZ", 1);
    r.u8();
    r.u16();
    r.u32();
    r.u64();
    r.f32();
    r.f64();
    r.bytes();
    r.array<uint16_t>();
    r.array<int64_t>();
    r.boolArray();
    uint8_t raw[16];
    r.raw(raw, sizeof raw);
    return 0;
}
