#pragma once
// Shared helpers: the stand-in firmware and demo disk built with the project, and a
// core made from a list of disks.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "systems/apple2/core/Apple2Core.hpp"

namespace vantile::apple2::test {

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline Apple2Firmware standIns() {
    const std::string dir = VANTILE_APPLE2_FIRMWARE;
    return {readFile(dir + "/iiee.rom"), readFile(dir + "/iiee_video.rom"), readFile(dir + "/disk2_p5.rom")};
}

inline std::vector<uint8_t> demoDisk() { return readFile(VANTILE_APPLE2_DEMO); }

inline CoreContext standInContext(std::vector<DiskFile> companions = {}) {
    CoreContext c;
    c.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names) {
            auto bytes = readFile(std::string(VANTILE_APPLE2_FIRMWARE) + "/" + n);
            if (!bytes.empty()) return bytes;
        }
        return std::nullopt;
    };
    c.companionDisks = std::move(companions);
    return c;
}

inline std::unique_ptr<Apple2Core> makeCore(const std::vector<uint8_t>& disk, const std::string& name,
                                            std::vector<DiskFile> companions = {}) {
    auto core = makeApple2Core(disk, name, standInContext(std::move(companions)));
    return std::unique_ptr<Apple2Core>(dynamic_cast<Apple2Core*>(core.release()));
}

inline uint32_t frameHash(const EmulatorCore& core) {
    const auto* p = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32(std::span<const uint8_t>(p, size_t(core.videoWidth()) * core.videoHeight() * 4));
}

inline void runFrames(EmulatorCore& core, int n) {
    for (int i = 0; i < n; ++i) core.runFrame();
}

}  // namespace vantile::apple2::test
