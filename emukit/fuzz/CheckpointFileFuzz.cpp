#include "emukit/CheckpointStore.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as a checkpoint file, the way a listing and a load do, and as
// a progress file; then builds a sound file of each kind around the bytes, damages it
// where the input says and reads it again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vantile::CheckpointStore;
    std::span<const uint8_t> input(data, size);
    CheckpointStore::readHeader(input);
    CheckpointStore::readState(input);
    CheckpointStore::readProgress(input, input.subspan(size / 2));

    if (size < 4) return 0;
    size_t split = data[0] % size;
    auto file = CheckpointStore::encode("nes", 0x12345678, 1.0e9, input.subspan(0, split), input.subspan(split));
    for (size_t k = 1; k + 1 < std::min<size_t>(size, 9); k += 2)
        file[(static_cast<size_t>(data[k]) * 131 + k) % file.size()] ^= static_cast<uint8_t>(data[k + 1] | 1);
    file.resize(file.size() - data[1] % std::min<size_t>(file.size(), 16));
    CheckpointStore::readHeader(file);
    CheckpointStore::readState(file);

    auto progress = CheckpointStore::encodeProgress(file, input.subspan(split));
    if (progress.empty()) return 0;
    progress[(static_cast<size_t>(data[2]) * 37) % progress.size()] ^= data[3];
    progress.resize(progress.size() - data[3] % std::min<size_t>(progress.size(), 8));
    CheckpointStore::readProgress(progress, file);
    return 0;
}
