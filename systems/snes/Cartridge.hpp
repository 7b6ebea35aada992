#pragma once
// A Super NES game file turned into a mappable cartridge: size checks, copier header,
// de-interleaving, the internal header found by score, and the facts read from it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::snes {

enum class SNESMapMode : uint8_t { loROM = 0, hiROM = 1, exHiROM = 2 };

inline std::optional<SNESMapMode> mapModeFromRaw(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<SNESMapMode>(raw);
}

struct SNESCartridgeInfo {
    SNESMapMode mapMode = SNESMapMode::loROM;
    std::string title;
    int64_t romSize = 0;
    int64_t sramSize = 0;
    bool fastROM = false;
    bool pal = false;
    uint8_t chipset = 0;
    std::optional<std::string> coprocessor;
    int64_t headerOffset = 0x7FC0;
    bool batteryBacked = false;

    static constexpr const char* superFX = "Super FX (GSU)";
    static constexpr const char* sa1 = "SA-1";
    static constexpr const char* sdd1 = "S-DD1";
    static constexpr const char* obc1 = "OBC1";
    static constexpr const char* sharpRTC = "S-RTC";
    static constexpr const char* spc7110 = "SPC7110";
    static constexpr const char* dsp1 = "DSP-1";
    static constexpr const char* dsp2 = "DSP-2";
    static constexpr const char* cx4 = "Cx4";
    static constexpr const char* st010 = "ST010";
};

class Cartridge {
public:
    // Throws EmulatorError with the sentence shown to the user.
    // Refusals name the file as `name`.
    explicit Cartridge(std::span<const uint8_t> data, const std::string& name = "The file");

    std::vector<uint8_t> rom;  // romSize bytes, then zeros to a whole 4 KiB page
    int64_t romSize = 0;
    SNESCartridgeInfo info;
    std::vector<uint8_t> sram;  // sramSize bytes (at least 1), 0xFF at load
    int64_t sramSize = 0;

    // Folds a 24-bit address into a buffer whose size need not be a power of two.
    static int64_t mirror(int64_t address, int64_t size);
    static std::string dspProgram(const std::string& title);
    struct Found {
        int64_t offset;
        int64_t score;
    };
    static std::optional<Found> findHeader(std::span<const uint8_t> image);
    static int64_t score(std::span<const uint8_t> image, int64_t h);
    static bool isInterleaved(std::span<const uint8_t> image);
    static std::vector<uint8_t> deinterleave(std::span<const uint8_t> image);
};

}  // namespace vantile::snes
