// The zip central-directory parser over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "emukit/EmulatorError.hpp"
#include "emukit/ZipReader.hpp"

// An EmulatorError is an accepted answer to malformed bytes and is swallowed; any other exception
// leaves the function and counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const auto entries = vantile::ZipReader::entries({data, size});
        for (const auto& entry : entries) (void)vantile::ZipReader::fileName(entry.name);
    } catch (const vantile::EmulatorError&) {
    }
    return 0;
}
