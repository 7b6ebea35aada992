#pragma once
// Spectrum snapshots: the .sna form (read and written) and the .z80 form,
// versions 1 to 3, read into one value that the machine applies as it starts.

#include "systems/zxspectrum/SpectrumTiming.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::zx {

struct SpectrumSnapshot {
    static constexpr size_t ramSize = 131072;
    // The three accepted .sna sizes.
    static constexpr size_t sna48Size = 49179, sna128Size = 131103, sna128LongSize = 147487;

    SpectrumModel model = SpectrumModel::k48;
    uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
    uint8_t a2 = 0, f2 = 0, b2 = 0, c2 = 0, d2 = 0, e2 = 0, h2 = 0, l2 = 0;
    uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
    uint8_t i = 0, r = 0;
    bool iff1 = false, iff2 = false;
    int interruptMode = 1;
    int border = 7;
    uint8_t paging = 0;
    std::array<uint8_t, 16> ayRegisters{};
    uint8_t ayRegisterSelect = 0;
    bool hasAY = false;
    // Eight 16 KiB banks in bank order; a 48K snapshot fills banks 5, 2 and 0.
    std::vector<uint8_t> ram = std::vector<uint8_t>(ramSize);

    // By the name's extension and the size; none when the bytes cannot be read.
    static std::optional<SpectrumSnapshot> parse(const std::vector<uint8_t>& data, const std::string& name);
    static std::optional<SpectrumSnapshot> parseSNA(const std::vector<uint8_t>& bytes);
    static std::optional<SpectrumSnapshot> parseZ80(const std::vector<uint8_t>& bytes);
    // The .z80 run-length expansion of `bytes[from, to)`, at most `limit` bytes out.
    static std::vector<uint8_t> decompress(const uint8_t* bytes, size_t count, size_t limit, bool version1);
};

}  // namespace vantile::zx
