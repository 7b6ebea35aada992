#include "emukit/CheckpointStore.hpp"

#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as a checkpoint file, the way a listing and a load do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    vantile::CheckpointStore::readHeader(file);
    vantile::CheckpointStore::readState(file);
    return 0;
}
