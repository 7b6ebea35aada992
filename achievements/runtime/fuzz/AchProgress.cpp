// Fuzzes the progress blob reader against a runtime built once per process: a valid
// blob is written, the fuzz bytes overwrite parts of it, and the final digest is fixed
// up half of the time so the chunk readers are reached.
#include <cstdint>
#include <cstring>
#include <vector>

#include "achievements/runtime/Runtime.hpp"

using namespace vantile::ach;

namespace {

uint8_t memory[0x100];
uint32_t peek(uint32_t address, uint32_t n, void*)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (address + i < sizeof(memory))
            v |= uint32_t(memory[address + i]) << (8 * i);
    return v;
}

struct Fixture {
    ach_runtime_t rt;
    std::vector<uint8_t> blob;
    Fixture()
    {
        ach_runtime_init(&rt);
        ach_runtime_activate_achievement(&rt, 1, "0xH1=1.10._I:0xH20_0xH4=2_R:0xH5=1");
        ach_runtime_activate_achievement(&rt, 2, "0xH2=1SP:0xH3=1_M:0xH6=5S0xH7=1");
        ach_runtime_activate_lboard(&rt, 3, "STA:0xH3=1::CAN:0=1::SUB:0xH3=2::VAL:P:0xH9=1_M:0xH4");
        ach_runtime_activate_richpresence(&rt, "Display:\n?0xH9=1.2.?Hit\n@Number(P:0xH8=1_M:0xH7) @Number(0xH10)");
        for (int i = 0; i < 4; ++i) {
            memory[i] = uint8_t(i);
            ach_runtime_do_frame(&rt, peek, nullptr);
        }
        blob.resize(ach_runtime_progress_size(&rt));
        ach_runtime_serialize_progress_sized(blob.data(), uint32_t(blob.size()), &rt);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture f;
    if (size < 2)
        return 0;
    std::vector<uint8_t> blob;
    if (data[0] & 1) {
        blob.assign(data + 1, data + size);
    } else {
        blob = f.blob;
        // pairs of (offset, byte) overwrite the valid blob
        for (size_t i = 1; i + 1 < size; i += 2)
            blob[data[i] % blob.size()] = data[i + 1];
        if ((data[0] & 2) && blob.size() >= 28) {
            ach_md5(blob.data(), blob.size() - 16, blob.data() + blob.size() - 16);
        }
        if (data[0] & 4)
            blob.resize(blob.size() - (data[0] >> 3) % blob.size());
    }
    ach_runtime_deserialize_progress_sized(&f.rt, blob.data(), uint32_t(blob.size()));
    ach_runtime_do_frame(&f.rt, peek, nullptr);
    return 0;
}
