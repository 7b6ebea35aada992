#pragma once
// The hard disk a WHDLoad game boots from, built in memory from a list of files: a
// Rigid Disk Block in cylinder 0 and one bootable Fast File System partition "DH0" on
// the cylinders after it. The build is a pure function of its inputs, so the sectors a
// game writes can travel as battery data and be applied to the next build of the same
// files (saveData/apply, keyed by the CRC-32 of the freshly built image).

#include "systems/amiga/storage/HDFile.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::amiga {

class AmigaHardDisk {
public:
    static constexpr int sectorsPerTrack = 63;
    static constexpr int heads = 16;
    static constexpr int blocksPerCylinder = sectorsPerTrack * heads;  // 1,008
    static constexpr int cylinderBytes = blocksPerCylinder * 512;      // 516,096
    static constexpr int maxPartitionCylinders = 100;

    // `volume` is taken as bytes (at most 30). Throws EmulatorError (unsupportedROM)
    // when the files do not fit a 100-cylinder partition; nothing is built then.
    static std::shared_ptr<AmigaHardDisk> build(const std::vector<HDFile>& files, const std::string& volume,
                                                int64_t spare);

    std::vector<uint8_t> bytes;
    int cylinders = 0;
    std::set<int64_t> dirty;
    uint32_t builtChecksum = 0;

    int64_t sectorCount() const { return int64_t(cylinders) * blocksPerCylinder; }
    void sealBuilt();
    // The sectors written since the build, keyed by builtChecksum; none when clean.
    std::optional<std::vector<uint8_t>> saveData() const;
    // Restores a record of this very build; one of another image is ignored whole and a
    // damaged one applies up to its first bad entry.
    void apply(const std::vector<uint8_t>& saveData);
};

}  // namespace vantile::amiga
