#pragma once
// The SG-1000 console: Z80, TMS9918A, SN76489, 1 KiB of work RAM and the cartridge
// (with RAM on two known games). The machine is the processor's bus and clocks the
// video chip with every cycle it counts.

#include "chips/sn76489/SN76489.hpp"
#include "chips/tms9918a/TMS9918A.hpp"
#include "cpu/z80/Z80.hpp"
#include "cpu/z80/Z80TickedBus.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::sg1000 {

// Controller word bits.
inline constexpr uint32_t padUp = 1, padDown = 2, padLeft = 4, padRight = 8, padButton1 = 16, padButton2 = 32;

class SG1000Machine final : public z80::Z80TickedBus<SG1000Machine, 6> {
    friend class z80::Z80TickedBus<SG1000Machine, 6>;

public:
    SG1000Machine(const std::vector<uint8_t>& rom, bool pal, int cartRAMSize);
    ~SG1000Machine();
    SG1000Machine(const SG1000Machine&) = delete;
    SG1000Machine& operator=(const SG1000Machine&) = delete;

    void powerOn();
    void runFrame();
    void save(StateWriter& w) const;
    void load(StateReader& r);

    uint8_t fetch(uint16_t address);
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);

    // The processor, defined below once the class is complete.
    auto& cpu();
    const auto& cpu() const;

    const bool pal;
    chips::TMS9918A vdp;
    chips::SN76489 psg;
    std::vector<uint8_t> rom;
    int romMask;
    std::array<uint8_t, 1024> ram{};
    std::array<uint8_t, 8192> cartRAM{};
    const int cartRAMSize;
    std::array<uint32_t, 2> pad{};
    int64_t frameCycle = 0;
    const int64_t frameCycles;

private:
    void tick(int cycles);
    uint8_t readMemory(uint16_t address) const;
    uint8_t readPort(uint8_t port);
    void writePort(uint8_t port, uint8_t value);

    std::unique_ptr<z80::OwnedZ80<SG1000Machine>> processor_;
};

inline auto& SG1000Machine::cpu() { return processor_->z80; }
inline const auto& SG1000Machine::cpu() const { return processor_->z80; }

}  // namespace vantile::sg1000

// Compiled once, in the machine's source file, next to its tick().
namespace vantile::z80 {
extern template class Z80TickedBus<sg1000::SG1000Machine, 6>;
}
