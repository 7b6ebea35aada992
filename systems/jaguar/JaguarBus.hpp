#pragma once
// The console's 24-bit address space as the 68000, the GPU, the DSP and the blitter
// see it: 2 MiB of DRAM, the cartridge, the boot ROM and the register windows of Tom
// (with the blitter's long window) and Jerry. Words and longs are assembled
// big-endian. The 68000's accessors throw `BusError` for odd addresses and, under the
// `fault` policy, for addresses with nothing behind them; the co-processors' accessors
// (`chip*`, and the `RiscBus` interface the GPU and DSP use) never throw.

#include "systems/jaguar/RiscBus.hpp"
#include "systems/jaguar/ZeroedPixels.hpp"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vantile::jaguar {

enum class AccessSize : uint8_t { byte, word, longWord };
enum class UnmappedPolicy : uint8_t { openBus, fault };

// Its text is written when first asked for: a program that faults often (a fault
// handler's loop) throws many that nothing reads.
class BusError : public std::runtime_error {
public:
    enum class Kind : uint8_t { addressError, unmapped };
    BusError(Kind kind, uint32_t address, AccessSize access, bool isWrite);
    const char* what() const noexcept override;
    Kind kind;
    uint32_t address;
    AccessSize access;
    bool isWrite;

private:
    mutable char text_[64] = {};
};

// Tom's and Jerry's register windows: byte access at a 16-bit register offset.
class ChipPort {
public:
    virtual ~ChipPort() = default;
    virtual uint8_t readByte(uint32_t offset) = 0;
    virtual void writeByte(uint32_t offset, uint8_t value) = 0;
};

// The blitter's registers as longs, at the offset within its window (0..0x9F).
class BlitterPort {
public:
    virtual ~BlitterPort() = default;
    virtual uint32_t readLong(uint32_t offset) = 0;
    virtual void writeLong(uint32_t offset, uint32_t value) = 0;
};

class JaguarBus final : public RiscBus {
public:
    static constexpr uint32_t dramSize = 0x200000;
    static constexpr uint32_t cartBase = 0x800000;
    static constexpr uint32_t cartLimit = 0xDFFEFF;
    static constexpr uint32_t maxCartSize = 0x600000;
    static constexpr uint32_t biosBase = 0xE00000;
    static constexpr uint32_t maxBIOSSize = 0x20000;

    explicit JaguarBus(uint32_t dramBytes = dramSize, std::vector<uint8_t> cart = {}, std::vector<uint8_t> bios = {});
    JaguarBus(const JaguarBus&) = delete;
    JaguarBus& operator=(const JaguarBus&) = delete;

    void installCart(std::vector<uint8_t> image);
    // Both throw BusError::unmapped (a byte write just past the largest image) when too big.
    void loadCartridge(std::vector<uint8_t> image);
    void loadBIOS(std::vector<uint8_t> image);
    std::vector<uint8_t> dram() const { return std::vector<uint8_t>(dram_.get(), dram_.get() + dramCount); }
    const std::vector<uint8_t>& bios() const { return bios_; }
    const std::vector<uint8_t>& cart() const { return cart_; }

    // The 68000's accessors.
    uint8_t readByte(uint32_t address);
    uint16_t readWord(uint32_t address);
    uint32_t readLong(uint32_t address);
    void writeByte(uint32_t address, uint8_t value);
    void writeWord(uint32_t address, uint16_t value);
    void writeLong(uint32_t address, uint32_t value);

    // The co-processors' accessors: a failed read yields 0, a failed write is dropped.
    uint16_t chipRead16(uint32_t address);
    uint32_t chipRead32(uint32_t address);
    void chipWrite16(uint32_t address, uint16_t value);
    void chipWrite32(uint32_t address, uint32_t value);
    // As chipWrite32, but false when a DRAM long already held the value (nothing written).
    bool chipWrite32Changes(uint32_t address, uint32_t value);

    // RiscBus: the same co-processor paths, telling the caller when the access faulted.
    bool tryRead32(uint32_t address, uint32_t& value) override;
    bool tryRead16(uint32_t address, uint16_t& value) override;
    bool tryRead8(uint32_t address, uint8_t& value) override;
    bool tryWrite32(uint32_t address, uint32_t value) override;
    bool tryWrite16(uint32_t address, uint16_t value) override;
    bool tryWrite8(uint32_t address, uint8_t value) override;

    // Writes to [base, end) (modulo 2^32) call the hook with (address, value, size).
    void setWatch(uint32_t base, uint32_t end, std::function<void(uint32_t, uint32_t, int)> hook);

    UnmappedPolicy unmappedPolicy = UnmappedPolicy::openBus;
    ChipPort* tom = nullptr;       // not owned
    ChipPort* jerry = nullptr;     // not owned
    BlitterPort* blitter = nullptr;  // Tom's; reached only while Tom is attached
    // The 68000's jump-target check allows jumps below 0x400 while this is set.
    bool overlay = true;

private:
    bool watched(uint32_t a) const { return a - watchBase < watchEnd - watchBase; }
    uint8_t unmappedRead(uint32_t a);
    void unmappedWrite(uint32_t a);
    bool inBlitterWindow(uint32_t a) const {
        return tom && blitter && (a & 3) == 0 && (a & 0xFF0000) == 0xF00000 && (a & 0x3FFC) - 0x2200 < 0xA0;
    }
    uint32_t dramLong(uint32_t offset) const;
    void putDramLong(uint32_t offset, uint32_t value);

    // Zeroed by calloc, whose pages of a fresh mapping are zero already, or a cleared block
    // of a machine gone (SpareBlocks): a machine built per cartridge does not map and
    // fault in all of DRAM afresh before it runs.
    SpareBlocks::Array<uint8_t> dram_;
    std::vector<uint8_t> cart_;
    std::vector<uint8_t> bios_;
    std::function<void(uint32_t, uint32_t, int)> watchHook_;
};

}  // namespace vantile::jaguar
