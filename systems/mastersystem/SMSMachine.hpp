#pragma once
// The Master System / Game Gear console: Z80, VDP, PSG, work RAM, cartridge RAM and
// the cartridge behind one of four mappers. The machine is the processor's bus: every
// access counts its cycles and clocks the VDP by the same amount, so the picture and
// the interrupts follow the program cycle by cycle.

#include "chips/sn76489/SN76489.hpp"
#include "cpu/z80/Z80.hpp"
#include "cpu/z80/Z80TickedBus.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/mastersystem/SMSVDP.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantile::sms {

enum class SMSMapper : uint8_t { none = 0, sega = 1, codemasters = 2, korean = 3 };

// Controller word bits.
inline constexpr uint32_t padUp = 1, padDown = 2, padLeft = 4, padRight = 8, padButton1 = 16, padButton2 = 32,
                          padStart = 64;

class SMSMachine final : public z80::Z80TickedBus<SMSMachine, 6> {
    friend class z80::Z80TickedBus<SMSMachine, 6>;

public:
    SMSMachine(std::span<const uint8_t> image, bool isGameGear, bool ggMode, bool pal, bool japanese,
               SMSMapper mapper);
    // The machine as the constructor builds it for these, in this one's memory blocks (a
    // core takes image after image in the fuzz programs), where canRebuild says it can: the
    // sound chip is kept, so its clock (PAL or not) and its outputs (stereo on a Game Gear
    // in its own mode) must stay.
    bool canRebuild(bool isGameGear, bool ggMode, bool pal) const;
    void rebuild(std::span<const uint8_t> image, bool isGameGear, bool ggMode, bool pal, bool japanese,
                 SMSMapper mapper);
    ~SMSMachine();
    SMSMachine(const SMSMachine&) = delete;
    SMSMachine& operator=(const SMSMachine&) = delete;

    void powerOn();
    void runFrame();
    void save(StateWriter& w) const;
    void load(StateReader& r);

    // The processor's bus.
    uint8_t fetch(uint16_t address);
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);

    // The processor (a BasicZ80 over this machine), defined below once the class is complete.
    auto& cpu();
    const auto& cpu() const;

    // A read without side effects, for diagnostics and tests.
    uint8_t peek(uint16_t address) const;

    // The console and the cartridge, as built (or rebuilt).
    bool isGameGear;
    bool ggMode;
    bool pal;
    bool japanese;
    SMSVDP vdp;
    chips::SN76489 psg;
    std::vector<uint8_t> rom;
    int romSize = 0;
    int romBanks16 = 0;
    std::array<uint8_t, 8192> ram{};
    std::array<uint8_t, 32768> sram{};
    bool sramUsed = false;
    SMSMapper mapper;
    uint8_t mapperControl = 0;
    std::array<int, 3> slot{0, 1, 2};
    bool codemastersRAM = false;
    uint8_t memoryControl = 0xAB;
    uint8_t ioControl = 0xFF;
    std::array<uint32_t, 2> pad{};
    uint32_t consoleButtons = 0;
    std::array<uint8_t, 7> ggRegisters{};
    int64_t frameCycle = 0;
    int64_t frameCycles;

private:
    void fillROM(std::span<const uint8_t> image);
    void powerOnAllButTheVDP();
    void tick(int cycles);
    uint8_t readMemory(uint16_t address, bool& touchesSRAM) const;
    uint8_t readPort(uint8_t port);
    void writePort(uint8_t port, uint8_t value);
    uint8_t readPortA() const;
    uint8_t readPortB() const;
    int thLevels() const;
    void writeIOControl(uint8_t value);
    int bankOffset(int window) const { return (slot[static_cast<size_t>(window)] & (romBanks16 - 1)) << 14; }

    std::unique_ptr<z80::OwnedZ80<SMSMachine>> processor_;
};

inline auto& SMSMachine::cpu() { return processor_->z80; }
inline const auto& SMSMachine::cpu() const { return processor_->z80; }

}  // namespace vantile::sms

// Compiled once, in the machine's source file, next to its tick().
namespace vantile::z80 {
extern template class Z80TickedBus<sms::SMSMachine, 6>;
}
