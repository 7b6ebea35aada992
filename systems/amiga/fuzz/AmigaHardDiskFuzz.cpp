// Hard-disk write-back records of any bytes applied to a built disk, then saved again.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/storage/AmigaHardDisk.hpp"

#include <cstring>
#include <memory>

using namespace vantile;

namespace {
std::shared_ptr<amiga::AmigaHardDisk> builtDisk() {
    std::vector<amiga::HDFile> files = {{{'C'}, true, {}, 0}, {{'S', '/', 'x'}, false, std::vector<uint8_t>(3000, 7), 0}};
    return amiga::AmigaHardDisk::build(files, "Fuzz", 0);
}
}  // namespace

// Seed: the record of three sectors written on the built disk.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        auto disk = builtDisk();
        for (int64_t s : {1, 1100, 2000}) {
            std::memset(disk->bytes.data() + s * 512, int(s), 512);
            disk->dirty.insert(s);
        }
        return std::vector<std::vector<uint8_t>>{*disk->saveData()};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto pristine = builtDisk();
    static const auto disk = builtDisk();
    disk->apply(std::vector<uint8_t>(data, data + size));
    (void)disk->saveData();
    // undo, so every input starts from the built disk
    for (int64_t s : disk->dirty) std::memcpy(disk->bytes.data() + s * 512, pristine->bytes.data() + s * 512, 512);
    disk->dirty.clear();
    return 0;
}
