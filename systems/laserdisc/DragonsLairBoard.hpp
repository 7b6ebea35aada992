#pragma once
// The Dragon's Lair / Space Ace game board: a 4 MHz Z80 with 40 KiB of program ROM and
// 2 KiB of RAM, an AY-3-8910 whose ports read the DIP switches, sixteen seven-segment
// scoreboard digits and the parallel port to the LD-V1000. The board is the CPU's
// `final` bus; the core runs it one NTSC field at a time.

#include "chips/ay38910/AY38910.hpp"
#include "cpu/z80/Z80.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/laserdisc/LDV1000.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::laserdisc {

struct DragonsLairProcessor;

class DragonsLairBoard final {
public:
    static constexpr int romSize = 0xA000;
    static constexpr int ramSize = 0x800;
    static constexpr double cyclesPerField = 4000000.0 * 1001.0 / 60000.0;
    static constexpr uint64_t interruptPeriod = 0x20000;
    static constexpr uint64_t fetchPoint = 4194, vbiPoint = 4957;

    DragonsLairBoard(const std::vector<uint8_t>& rom, int64_t lastFrame, uint8_t dsw1, uint8_t dsw2);
    ~DragonsLairBoard();
    DragonsLairBoard(const DragonsLairBoard&) = delete;
    DragonsLairBoard& operator=(const DragonsLairBoard&) = delete;

    void powerOn();
    void runField();
    // Fuzz-only: the next field's first `cycles` (at most the field), as runField runs
    // them, and no further: the board is left inside the field, with none of the field's
    // end done, for a fuzz program that loads a state before the board runs again (a
    // field under the sanitizers costs as much as dozens of loads).
    void runFieldStart(uint64_t cycles);
    void save(StateWriter& w) const;
    // Refuses (through the reader) states whose clocks lie more than a field apart.
    void load(StateReader& r);

    // The CPU's bus.
    uint8_t fetch(uint16_t address) { return read(address); }
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    uint8_t portRead(uint16_t) { return 0xFF; }
    void portWrite(uint16_t, uint8_t) {}
    void internalCycles(int) {}
    uint8_t interruptAcknowledge();

    // The processor, defined below once the class is complete.
    auto& cpu();
    const auto& cpu() const;

    LDV1000 player;
    BlipBuffer ayAudio;
    chips::AY38910 ay;
    std::vector<uint8_t> rom;
    std::array<uint8_t, ramSize> ram{};
    uint8_t joystick = 0;
    uint8_t system = 0;
    uint8_t dsw1, dsw2;
    std::array<uint8_t, 16> leds{};
    uint8_t lastMisc = 0;
    uint8_t latch = 0;
    uint64_t fieldStart = 0;
    double fieldFraction = 0;
    int64_t fieldLength = 0;
    uint64_t nextIRQ = 0;
    int64_t fieldCount = 0;

private:
    // The field's loop up to `stop`: the CPU, the player's events and its two reads of
    // the disc, and the interrupt, in time order; a whole field ends with both reads.
    void runWithin(uint64_t stop, bool wholeField);
    int64_t frameClock() const;
    std::unique_ptr<DragonsLairProcessor> processor_;
};

struct DragonsLairProcessor {
    explicit DragonsLairProcessor(DragonsLairBoard& board) : z80(board) {}
    z80::BasicZ80<DragonsLairBoard> z80;
};

inline auto& DragonsLairBoard::cpu() { return processor_->z80; }
inline const auto& DragonsLairBoard::cpu() const { return processor_->z80; }
inline int64_t DragonsLairBoard::frameClock() const { return static_cast<int64_t>(cpu().tStates - fieldStart); }
inline uint8_t DragonsLairBoard::interruptAcknowledge() {
    cpu().irqLine = false;
    return 0xFF;
}

}  // namespace vantile::laserdisc

namespace vantile::z80 {
extern template class BasicZ80<laserdisc::DragonsLairBoard>;
}
