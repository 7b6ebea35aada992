#pragma once
// The ColecoVision: Z80, TMS9918A (its interrupt is the processor's NMI), SN76489, two
// controllers with keypads, 1 KiB of RAM, the BIOS, the cartridge (MegaCart banks
// switched by reads) and the Super Game Module's RAM and AY-3-8910.

#include "chips/ay38910/AY38910.hpp"
#include "chips/sn76489/SN76489.hpp"
#include "chips/tms9918a/TMS9918A.hpp"
#include "cpu/z80/Z80.hpp"
#include "cpu/z80/Z80TickedBus.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::coleco {

// Controller word bits.
inline constexpr uint32_t padUp = 1, padDown = 2, padLeft = 4, padRight = 8, padLeftFire = 16, padRightFire = 32;
inline constexpr uint32_t keypadKey(int digit) { return 1u << (6 + digit); }  // 0-9
inline constexpr uint32_t keypadStar = 1u << 16, keypadHash = 1u << 17;

// The machine is its Z80's bus: `final` and named as the processor's template argument,
// so each access is an inline call rather than a virtual one. Z80TickedBus supplies the
// port, idle and acknowledge cycles (6 T-states for an acknowledge) from the machine's
// tick(); the memory accesses below are the machine's own.
class ColecoVisionMachine final : public z80::Z80TickedBus<ColecoVisionMachine, 6> {
    friend class z80::Z80TickedBus<ColecoVisionMachine, 6>;

public:
    // `bios` must hold at least 8 KiB; only the first 8 KiB are used.
    ColecoVisionMachine(const std::vector<uint8_t>& bios, const std::vector<uint8_t>& rom, bool pal);
    ~ColecoVisionMachine();
    ColecoVisionMachine(const ColecoVisionMachine&) = delete;
    ColecoVisionMachine& operator=(const ColecoVisionMachine&) = delete;

    void powerOn();
    // The console's reset button: SGM RAM unmapped, video chip and processor reset.
    void resetButton();
    void runFrame();
    void save(StateWriter& w) const;
    // Fails `r` on a bad record (the core then loads its snapshot back, so nothing here
    // needs undoing).
    void load(StateReader& r);

    uint8_t fetch(uint16_t address);
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    void portWrite(uint16_t port, uint8_t value);

    uint8_t readPort(uint8_t port);
    // Returns the extra wait cycles of the access.
    int writePort(uint8_t port, uint8_t value);
    uint8_t controllerValue(int index) const;

    auto& cpu();
    const auto& cpu() const;

    const bool pal;
    chips::TMS9918A vdp;
    chips::SN76489 psg;
    BlipBuffer ayAudio;
    chips::AY38910 ay;
    bool ayUsed = false;
    std::array<uint8_t, 8192> bios{};
    std::vector<uint8_t> cartridge;
    int cartridgeSize;
    int megaBanks;
    int megaBank = 0;
    std::array<uint8_t, 1024> ram{};
    std::vector<uint8_t> sgmLower = std::vector<uint8_t>(8192);
    std::vector<uint8_t> sgmUpper = std::vector<uint8_t>(24576);
    bool sgmLowerOn = false;
    bool sgmUpperOn = false;
    std::array<uint32_t, 2> pads{};
    bool keypadMode = false;
    int64_t frameCycle = 0;
    const int64_t frameCycles;

private:
    // Advances the video chip to the processor's clock after each access, so it sees
    // every write at the cycle it happens and the NMI line follows its status.
    void tick(int cycles);
    uint8_t readMemory(uint16_t address);
    void updateNMI();

    // Held through a pointer: the processor's template needs this class complete.
    std::unique_ptr<z80::OwnedZ80<ColecoVisionMachine>> processor_;
};

inline auto& ColecoVisionMachine::cpu() { return processor_->z80; }
inline const auto& ColecoVisionMachine::cpu() const { return processor_->z80; }

}  // namespace vantile::coleco

// Compiled once, in the machine's source file, next to its tick(): other files then call
// the bus without inlining tick(), which is private and defined only there.
namespace vantile::z80 {
extern template class Z80TickedBus<coleco::ColecoVisionMachine, 6>;
}
