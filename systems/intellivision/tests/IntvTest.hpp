#pragma once
// Helpers of the Intellivision tests: word images, segmented images and machines on
// the stand-in firmware.

#include "emukit/Checksums.hpp"
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/PNG.hpp"
#include "systems/intellivision/IntellivisionMachine.hpp"
#include "systems/intellivision/programs/Programs.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantile::intv::testing {

// Words as a big-endian dump.
inline std::vector<uint8_t> bytesOf(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w));
    }
    return out;
}

// A segmented image: each entry a 256-word page number and the words at its start
// (the rest of the page 0).
inline std::vector<uint8_t> segmented(const std::vector<std::pair<int, std::vector<uint16_t>>>& pages) {
    std::vector<uint8_t> out = {0xA8, static_cast<uint8_t>(pages.size()), static_cast<uint8_t>(pages.size() ^ 0xFF)};
    for (const auto& [page, words] : pages) {
        out.push_back(static_cast<uint8_t>(page));
        out.push_back(static_cast<uint8_t>(page));
        std::vector<uint16_t> full(256, 0);
        std::copy(words.begin(), words.end(), full.begin());
        const auto b = bytesOf(full);
        out.insert(out.end(), b.begin(), b.end());
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

inline std::unique_ptr<IntellivisionMachine> machineWith(const std::vector<uint8_t>& cartridge) {
    return std::make_unique<IntellivisionMachine>(programs::exec(), programs::grom(),
                                                  IntellivisionCartridge(cartridge, "test.int"));
}

// A machine running `program` at $1000, over the executive ROM.
inline std::unique_ptr<IntellivisionMachine> machineRunning(const std::vector<uint16_t>& program) {
    return machineWith(segmented({{0x10, program}}));
}

inline uint32_t pictureHash(const uint32_t* pixels) {
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pixels),
                                                     size_t(STIC::width) * STIC::height * 4));
}

// VANTILE_INTV_PNG=folder writes the pictures the hashes were pinned from.
inline void writePNG(const uint32_t* pixels, const std::string& name) {
    const char* folder = std::getenv("VANTILE_INTV_PNG");
    if (!folder) return;
    const auto png = PNG::encode(pixels, STIC::width, STIC::height);
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

}  // namespace vantile::intv::testing
