#include "emukit/CheckpointStore.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as a checkpoint file, the way a listing and a load do; then
// builds a sound file around the bytes, damages it where the input says and reads it
// again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vantile::CheckpointStore;
    std::span<const uint8_t> input(data, size);
    CheckpointStore::readHeader(input);
    CheckpointStore::readState(input);

    if (size < 4) return 0;
    size_t split = data[0] % size;
    auto file = CheckpointStore::encode("nes", 0x12345678, 1.0e9, input.subspan(0, split), input.subspan(split));
    for (size_t k = 1; k + 1 < std::min<size_t>(size, 9); k += 2)
        file[(static_cast<size_t>(data[k]) * 131 + k) % file.size()] ^= static_cast<uint8_t>(data[k + 1] | 1);
    file.resize(file.size() - data[1] % std::min<size_t>(file.size(), 16));
    CheckpointStore::readHeader(file);
    CheckpointStore::readState(file);
    return 0;
}
