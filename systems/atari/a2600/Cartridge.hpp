#pragma once
// 2600 cartridge boards: the processor sees a 4 KB window (address bit 12 set), mapped
// in four 1 KB slices onto a larger image by one of 23 bank-switching schemes, some
// with extra RAM behind separate read and write ports.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "systems/atari/a2600/DPC.hpp"

namespace vantile::atari2600 {

enum class CartType {
    k2, k4, cv, f8, f6, f4, f8sc, f6sc, f4sc, fa, fe, e0, e7, f0, ua, uaSwapped, tigervision, t3e, ef, efsc, dpc,
    econo, multi32
};

const char* rawValue(CartType type);
std::optional<CartType> cartTypeFromRaw(const std::string& raw);

class Cartridge {
public:
    Cartridge(CartType type, const std::vector<uint8_t>& image);

    uint8_t read(int address, uint8_t bus) {
        int o = address & 0xFFF;
        if (o >= plainFrom && o < 0xFE0) return plain(o);
        return readSpecial(address, bus);
    }
    void write(int address, uint8_t value);
    void lowAccess(int address, uint8_t value, bool isWrite);
    void reset();
    void saveState(StateWriter& w) const;
    // Refuses slices outside the buffer and bank numbers outside their ranges.
    void loadState(StateReader& r);

    CartType type;
    std::vector<uint8_t> rom;  // the image repeated to at least 4 KB
    int64_t romSize;
    std::vector<uint8_t> ram;
    int64_t ramSize;
    std::array<int64_t, 4> slot{};
    int64_t bank = 0, bankLow = 0, bankRAM = 0;
    std::array<int64_t, 3> e0Slices{0, 1, 2};
    int64_t feStage = 0, pendingBank = -1;
    std::unique_ptr<DPC> dpc;
    bool watchesLowAccesses = false;
    std::function<uint16_t()> tracePC = [] { return uint16_t{0}; };

    // Offsets from here up to the hotspot page read the image with no side effect.
    int plainFrom = 0x1000;
    unsigned plainSpan = 0;  // 0xFE0 - plainFrom, or 0 when nothing is plain
    uint8_t plain(int offset) const { return rom[slot[offset >> 10] + (offset & 0x3FF)]; }
    // Each 128-byte stretch of the window that reads plainly, as a pointer into the image
    // (null where a read may act), so the processor's common read is one look-up.
    std::array<const uint8_t*, 32> fast{};

private:
    // Slice offsets are reduced into the buffer so undersized images mirror.
    void setSlot(int k, int64_t offset) {
        int64_t size = static_cast<int64_t>(rom.size());
        offset %= size;
        if (offset < 0) offset += size;
        if (offset > size - 0x400) offset = size - 0x400;
        slot[k] = offset;
        updateFast(k);
    }
    void updateFast(int k) {
        for (int i = 8 * k; i < 8 * k + 8; ++i) {
            const int o = i * 128;
            fast[i] = o >= plainFrom && o + 128 <= 0xFE0 ? rom.data() + slot[k] + (o & 0x3FF) : nullptr;
        }
    }
    void select4K(int64_t n);
    void select2K(int64_t n);
    void e7Select(int64_t o);
    void feWatch(int address, uint8_t value);
    void hotspot(int offset);
    uint8_t readSpecial(int address, uint8_t bus);
    bool traceHot = false, traceChecked = false;
};

}  // namespace vantile::atari2600
