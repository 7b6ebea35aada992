#pragma once
// The Lynx's memory-mapped devices: the common interface, the cartridge, the 64 KiB RAM,
// the 512-byte boot ROM and the memory-map register at 0xFFF9.

#include "systems/lynx/LynxRecord.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantile::lynx {

class LynxSystem;

class LynxDevice {
public:
    virtual ~LynxDevice() = default;
    virtual void reset() = 0;
    virtual bool loadState(StateReader& r) = 0;
    virtual bool saveState(StateWriter&) { return false; }
    virtual void poke(uint32_t address, uint8_t data) = 0;
    virtual uint8_t peek(uint32_t address) = 0;
    virtual uint32_t objectSize() = 0;
};

// A cartridge image: a 64-byte "LYNX" header, then bank 0, bank 1 and, with alternate
// banks, a second pair. The processor reaches it a byte at a time through Suzy's ports:
// Mikey's pins shift a page number in and a counter walks the page.
class LynxCart final : public LynxDevice {
public:
    LynxCart(LynxSystem& system, const uint8_t* bytes, uint32_t size);

    void reset() override;
    bool saveState(StateWriter& w) override;
    bool loadState(StateReader& r) override;
    bool loadOlderState(StateReader& r);
    void poke(uint32_t address, uint8_t data) override;
    uint8_t peek(uint32_t address) override;
    uint32_t objectSize() override { return (bank_ ? mask1_ : mask0_) + 1; }
    void bankSelect(uint32_t bank) { bank_ = bank; }

    void cartAddressStrobe(bool strobe);
    void cartAddressData(bool bit) { addrData_ = bit; }
    uint8_t peek0() { return readAt(0); }
    uint8_t peek1() { return readAt(1); }
    uint8_t peek0A() { return readAt(2); }
    uint8_t peek1A() { return readAt(3); }
    void poke0(uint8_t d) { writeAt(0, d); }
    void poke1(uint8_t d) { writeAt(1, d); }
    void poke0A(uint8_t d) { writeAt(2, d); }
    void poke1A(uint8_t d) { writeAt(3, d); }

    void setBank1WriteEnable(bool on) { writeEnable1_ = on; }
    uint32_t counter() const { return counter_; }
    uint32_t shifter() const { return shifter_; }
    uint8_t eepromType() const { return eepromType_; }
    bool alternateBanks() const { return alternate_ != 0; }
    uint32_t crc32() const { return crc_; }
    uint32_t rotation() const { return rotation_; }
    uint32_t mask(int bank) const { return bank ? mask1_ : mask0_; }
    const std::string& name() const { return name_; }
    const std::string& manufacturer() const { return manufacturer_; }
    bool validLayout() const { return validLayout_; }

    // What an older ("LYS2") snapshot replaces: the banks, their masks and the image's names.
    struct Image {
        std::array<std::vector<uint8_t>, 4> banks;
        std::string name, manufacturer;
        uint32_t rotation, loaderWord, mask0, mask1;
    };
    Image image() const { return {banks_, name_, manufacturer_, rotation_, loaderWord_, mask0_, mask1_}; }
    void setImage(Image&& image) {
        banks_ = std::move(image.banks);
        name_ = std::move(image.name);
        manufacturer_ = std::move(image.manufacturer);
        rotation_ = image.rotation, loaderWord_ = image.loaderWord, mask0_ = image.mask0, mask1_ = image.mask1;
    }

    // Mask, shift and counter mask of a page size; false for sizes the cartridge cannot have.
    static bool pageLayout(uint32_t pageSize, uint32_t& mask, uint32_t& shift, uint32_t& counterMask);

private:
    uint32_t address(int bank) const;
    uint8_t readAt(int which);
    void writeAt(int which, uint8_t d);
    void advance() {
        if (!strobe_) counter_ = (counter_ + 1) & 0x7FF;
    }

    LynxSystem& system_;
    uint32_t writeEnable0_ = 0, writeEnable1_ = 0, cartRAM_ = 0;
    uint32_t mask0_ = 0, mask1_ = 0;
    uint8_t eepromType_ = 0;
    uint32_t bank_ = 0;
    std::array<std::vector<uint8_t>, 4> banks_;
    std::string name_, manufacturer_;
    uint32_t rotation_ = 0;
    uint8_t alternate_ = 0;
    uint32_t loaderWord_ = 0;
    uint32_t counter_ = 0, shifter_ = 0, addrData_ = 0, strobe_ = 0;
    uint32_t shift0_ = 0, counterMask0_ = 0, shift1_ = 0, counterMask1_ = 0;
    uint32_t crc_ = 0;
    bool validLayout_ = true;
};

// 64 KiB of RAM; a "BS93" RAM program given as the game is placed at every reset.
class LynxRAM final : public LynxDevice {
public:
    LynxRAM(LynxSystem& system, const uint8_t* bytes, uint32_t size);
    void reset() override;
    bool saveState(StateWriter& w) override;
    bool loadState(StateReader& r) override;
    void poke(uint32_t address, uint8_t data) override { ram[address & 0xFFFF] = data; }
    uint8_t peek(uint32_t address) override { return ram[address & 0xFFFF]; }
    uint32_t objectSize() override { return 65536; }
    // CRC-32 of the "BS93" program the RAM was built with, 0 without one.
    uint32_t programCRC() const { return programCRC_; }

    alignas(64) uint8_t ram[65536];

private:
    LynxSystem& system_;
    std::vector<uint8_t> program_;
    uint32_t programSize_ = 0;
    uint32_t programCRC_ = 0;
};

// The boot ROM, read from the host's memory stream and checked by its CRC-32.
class LynxBootROM final : public LynxDevice {
public:
    static constexpr uint32_t expectedCRC = 0x0D973C9D;
    LynxBootROM(LynxSystem& system, const std::string& romfile, bool useEmu);
    void reset() override {}
    bool loadState(StateReader& r) override;
    void poke(uint32_t address, uint8_t data) override {
        if (writeEnable_) rom_[address & 0x1FF] = data;
    }
    uint8_t peek(uint32_t address) override { return rom_[address & 0x1FF]; }
    uint32_t objectSize() override { return 512; }
    bool valid() const { return valid_ != 0; }
    // The ROM's bytes, which only an older ("LYS2") snapshot replaces.
    const std::array<uint8_t, 512>& bytes() const { return rom_; }
    void setBytes(const std::array<uint8_t, 512>& bytes) { rom_ = bytes; }

private:
    void placeholder();
    LynxSystem& system_;
    uint8_t writeEnable_ = 0, valid_ = 1;
    std::array<uint8_t, 512> rom_{};
};

// The memory-map register (MAPCTL, 0xFFF9): each set bit of its low four hides a device
// and leaves RAM visible in its place.
class LynxMemMap final : public LynxDevice {
public:
    explicit LynxMemMap(LynxSystem& system);
    void reset() override;
    bool saveState(StateWriter& w) override;
    bool loadState(StateReader& r) override;
    void poke(uint32_t address, uint8_t data) override;
    uint8_t peek(uint32_t address) override;
    uint32_t objectSize() override { return 1; }

private:
    void map(uint32_t first, uint32_t last, LynxDevice* device);
    LynxSystem& system_;
    uint32_t mikey_ = 1, suzy_ = 1, rom_ = 1, vectors_ = 1;
};

}  // namespace vantile::lynx
