#pragma once
// Constant tables of the SCSP, built once per process and shared by every chip.

#include <array>
#include <cstdint>

namespace vantile::chips {

struct SCSPTables {
    std::array<int32_t, 1024> eg{};
    std::array<int32_t, 64> ar{};
    std::array<int32_t, 64> dr{};
    std::array<int32_t, 65536> lpan{};
    std::array<int32_t, 65536> rpan{};
    std::array<std::array<int32_t, 256>, 4> plfo{};
    std::array<std::array<int32_t, 256>, 4> alfo{};
    std::array<std::array<int32_t, 256>, 8> pscales{};
    std::array<std::array<int32_t, 256>, 8> ascales{};
    std::array<float, 32> lfoFrequency{};
};

const SCSPTables& scspTables();

}  // namespace vantile::chips
