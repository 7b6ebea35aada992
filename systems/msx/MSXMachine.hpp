#pragma once
// The MSX computer: Z80, TMS9918A, AY-3-8910 PSG, PPI with the keyboard matrix and the
// key click, 64 KB of RAM in slot 3, the BIOS and logo ROM in slot 0 and the cartridge
// in slot 1. PSG, SCC and key click share one sound buffer.

#include "chips/ay38910/AY38910.hpp"
#include "chips/tms9918a/TMS9918A.hpp"
#include "cpu/z80/Z80.hpp"
#include "cpu/z80/Z80TickedBus.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/msx/Cartridge.hpp"
#include "systems/msx/MSXKeyboard.hpp"
#include "systems/msx/MSXShared.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::msx {

// Joystick bits.
inline constexpr uint32_t joyUp = 1, joyDown = 2, joyLeft = 4, joyRight = 8, joyTriggerA = 16, joyTriggerB = 32;

class MSXMachine final : public z80::Z80TickedBus<MSXMachine, 7> {
    friend class z80::Z80TickedBus<MSXMachine, 7>;

public:
    static constexpr int64_t frameCycles = msxFrameCycles;
    static constexpr int64_t lastStartCycle = msxLastStartCycle;
    static constexpr float clickOn = msxClickOn;

    MSXMachine(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& bios, const std::vector<uint8_t>& logo);
    ~MSXMachine();
    MSXMachine(const MSXMachine&) = delete;
    MSXMachine& operator=(const MSXMachine&) = delete;

    void powerOn();
    void runFrame();
    void save(StateWriter& w) const;
    void load(StateReader& r);

    uint8_t fetch(uint16_t address);
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);

    uint8_t readPort(uint8_t port);
    void writePort(uint8_t port, uint8_t value);
    void setSlots(uint8_t value);
    void setPortC(uint8_t value);
    uint8_t joystickPort() const;

    auto& cpu();
    const auto& cpu() const;

    chips::TMS9918A vdp{false};
    BlipBuffer audio;
    chips::AY38910 ay;
    MSXKeyboard keyboard;
    Cartridge cartridge;
    std::vector<uint8_t> bios = std::vector<uint8_t>(32768, 0xFF);
    std::vector<uint8_t> logo = std::vector<uint8_t>(16384, 0xFF);
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
    uint8_t slotRegister = 0;
    uint8_t portC = 0x50;
    std::array<int, 4> slotOfPage{};
    std::array<uint32_t, 2> joystick{};
    int64_t frameCycle = 0;
    float clickLevel = 0;

private:
    void tick(int cycles);
    uint8_t readMemory(uint16_t address);

    std::unique_ptr<z80::OwnedZ80<MSXMachine>> processor_;
};

inline auto& MSXMachine::cpu() { return processor_->z80; }
inline const auto& MSXMachine::cpu() const { return processor_->z80; }

}  // namespace vantile::msx

// Compiled once, in the machine's source file, next to its tick().
namespace vantile::z80 {
extern template class Z80TickedBus<msx::MSXMachine, 7>;
}
