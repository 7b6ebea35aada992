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
#include <vector>

namespace vantile::sms {

enum class SMSMapper : uint8_t { none = 0, sega = 1, codemasters = 2, korean = 3 };

// Controller word bits.
inline constexpr uint32_t padUp = 1, padDown = 2, padLeft = 4, padRight = 8, padButton1 = 16, padButton2 = 32,
                          padStart = 64;

class SMSMachine final : public z80::Z80TickedBus<SMSMachine, 6> {
    friend class z80::Z80TickedBus<SMSMachine, 6>;

public:
    // The large buffers a new machine may take over from an old one.
    struct Buffers {
        std::vector<uint8_t> rom;
        std::vector<uint32_t> screen;
    };
    SMSMachine(const std::vector<uint8_t>& rom, bool isGameGear, bool ggMode, bool pal, bool japanese,
               SMSMapper mapper, Buffers reused = {});
    // Moves the buffers out (the machine cannot run until they are given back).
    Buffers takeBuffers();
    void giveBack(Buffers& buffers);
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

    const bool isGameGear;
    const bool ggMode;
    const bool pal;
    const bool japanese;
    SMSVDP vdp;
    chips::SN76489 psg;
    std::vector<uint8_t> rom;
    int romSize;
    int romBanks16;
    std::array<uint8_t, 8192> ram{};
    std::array<uint8_t, 32768> sram{};
    bool sramUsed = false;
    const SMSMapper mapper;
    uint8_t mapperControl = 0;
    std::array<int, 3> slot{0, 1, 2};
    bool codemastersRAM = false;
    uint8_t memoryControl = 0xAB;
    uint8_t ioControl = 0xFF;
    std::array<uint32_t, 2> pad{};
    uint32_t consoleButtons = 0;
    std::array<uint8_t, 7> ggRegisters{};
    int64_t frameCycle = 0;
    const int64_t frameCycles;

private:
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
