#pragma once
// The MSX2 computer: the MSX with a V9938, an expanded slot 3 (sub-ROM in 3-0, 512 KB of
// mapped RAM in 3-2), the memory mapper ports and the RP5C01 clock.

#include "chips/ay38910/AY38910.hpp"
#include "chips/v9938/V9938.hpp"
#include "cpu/z80/Z80.hpp"
#include "cpu/z80/Z80TickedBus.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/msx/Cartridge.hpp"
#include "systems/msx/MSXKeyboard.hpp"
#include "systems/msx/MSXShared.hpp"
#include "systems/msx/RP5C01.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantile::msx {

class MSX2Machine final : public z80::Z80TickedBus<MSX2Machine, 7> {
    friend class z80::Z80TickedBus<MSX2Machine, 7>;

public:
    static constexpr int64_t frameCycles = msxFrameCycles;
    static constexpr int64_t lastStartCycle = msxLastStartCycle;
    static constexpr float clickOn = msxClickOn;

    MSX2Machine(const std::vector<uint8_t>& rom, std::optional<CartridgeMapper> mapper, int sramSize,
                const std::vector<uint8_t>& main, const std::vector<uint8_t>& logo, const std::vector<uint8_t>& sub);
    ~MSX2Machine();
    MSX2Machine(const MSX2Machine&) = delete;
    MSX2Machine& operator=(const MSX2Machine&) = delete;

    void powerOn();
    void runFrame();
    // `memories` false leaves the RAM, the VRAM and the picture out: the snapshot a
    // refused load goes back to. A load with `memories` notes them there (StateMemories),
    // to be copied once the whole record has read well.
    void save(StateWriter& w, bool memories = true) const;
    void load(StateReader& r, StateMemories* memories = nullptr);

    uint8_t fetch(uint16_t address);
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);

    uint8_t readPort(uint8_t port);
    void writePort(uint8_t port, uint8_t value);
    void setSlots(uint8_t value);
    void setSubslots(uint8_t value);
    void setPortC(uint8_t value);
    uint8_t joystickPort() const;

    auto& cpu();
    const auto& cpu() const;

    chips::V9938 vdp;
    BlipBuffer audio;
    chips::AY38910 ay;
    MSXKeyboard keyboard;
    Cartridge cartridge;
    RP5C01 rtc;
    std::vector<uint8_t> main = std::vector<uint8_t>(32768, 0xFF);
    std::vector<uint8_t> logo = std::vector<uint8_t>(16384, 0xFF);
    std::vector<uint8_t> sub = std::vector<uint8_t>(16384, 0xFF);
    std::vector<uint8_t> ram = std::vector<uint8_t>(524288);
    std::array<int, 4> segments{3, 2, 1, 0};
    uint8_t slotRegister = 0;
    uint8_t subslotRegister = 0;
    uint8_t portC = 0x50;
    std::array<int, 4> slotOfPage{};
    std::array<int, 4> subslotOfPage{};
    std::array<uint32_t, 2> joystick{};
    int64_t frameCycle = 0;
    float clickLevel = 0;

private:
    void tick(int cycles);
    uint8_t readMemory(uint16_t address);

    std::unique_ptr<z80::OwnedZ80<MSX2Machine>> processor_;
};

inline auto& MSX2Machine::cpu() { return processor_->z80; }
inline const auto& MSX2Machine::cpu() const { return processor_->z80; }

}  // namespace vantile::msx

// Compiled once, in the machine's source file, next to its tick().
namespace vantile::z80 {
extern template class Z80TickedBus<msx::MSX2Machine, 7>;
}
