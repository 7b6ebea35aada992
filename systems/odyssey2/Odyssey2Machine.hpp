#pragma once
// The Odyssey 2 board: the 8048, the 8244, the BIOS, the cartridge with its bank
// schemes, 128 bytes of external RAM, the keyboard matrix and the joysticks. Time is
// counted in video dots; a frame runs from the start of line 243 to the next one, with
// the line events of the sound shifter, the vertical-blank interrupt, the start of the
// picture and the frame end as its schedule.

#include "cpu/mcs48/MCS48.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/odyssey2/I8244.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::odyssey2 {

struct Odyssey2Processor;

// Joystick byte bits, pressed = 1.
inline constexpr uint8_t stickUp = 1, stickRight = 2, stickDown = 4, stickLeft = 8, stickFire = 16;

class Odyssey2Machine final {
public:
    // 4 KB cartridges with these CRC-32s hold four games and a data window.
    static constexpr std::array<uint32_t, 3> fourInOneCRCs = {0x3BFEF56B, 0x9B5E9356, 0xAFB23F89};

    Odyssey2Machine(const std::vector<uint8_t>& bios, const std::vector<uint8_t>& cart,
                    const std::vector<uint8_t>& charset, bool pal);
    ~Odyssey2Machine();
    Odyssey2Machine(const Odyssey2Machine&) = delete;
    Odyssey2Machine& operator=(const Odyssey2Machine&) = delete;

    void powerOn();
    void runFrame();
    void save(StateWriter& w) const;
    // A bad block marks the reader failed; the caller restores its snapshot.
    void load(StateReader& r);

    // The processor (declared with auto: the machine must be complete to name its type).
    auto& cpu();

    // The processor's bus.
    uint8_t programRead(int address);
    uint8_t externalRead(int address);
    void externalWrite(int address, uint8_t value);
    uint8_t portRead(int port);
    void portWrite(int port, uint8_t value);
    uint8_t busRead();
    void busWrite(uint8_t) {}
    int testRead(int pin);
    void cyclesPassed(int n) {
        if (altClock) [[unlikely]]
            return altCyclesPassed(n);
        time += dotsPerCycle * n;
    }

    std::pair<int, int> beam() const;

    const bool pal;
    I8244 vdc;
    BlipBuffer audio;
    std::vector<uint8_t> bios;
    std::vector<uint8_t> cart;
    int cartMask = 0;
    bool rally = false;  // 16 KB with a bank latch
    uint8_t rallyBank = 0;
    bool fourInOne = false;
    std::array<uint8_t, 128> ram{};
    uint8_t p1 = 0xFF, p2 = 0xFF;
    std::array<uint8_t, 8> keyRows{};   // bit c set while column c of the row is held
    std::array<uint8_t, 2> joysticks{};
    const int dotsPerCycle;
    const int dotsPerFrame;
    int64_t time = 0;
    int64_t frameOrigin = 0;
    int64_t nextHblank = 0;
    int64_t nextVblankIRQ = 0;
    int64_t nextLine0 = 0;
    int64_t nextFrameEnd = 0;
    int64_t frameStart = 0;
    float level = 0;
    float levelOut = 0;
    // O2_ALTCLOCK: time follows a count of processor cycles through the two clocks'
    // periods in attoseconds (the PAL clocks are not exactly 18 dots to the cycle).
    const bool altClock;
    const int64_t attoPerCycle, attoPerDot;
    int64_t cycles = 0;
    int64_t altTime() const {
        return static_cast<int64_t>(static_cast<__int128>(cycles) * attoPerCycle / attoPerDot);
    }
    // Out of line: the plain count keeps its inlined add alone.
    [[gnu::noinline]] void altCyclesPassed(int n) {
        cycles += n;
        time = altTime();
    }

private:
    std::unique_ptr<Odyssey2Processor> processor_;
};

struct Odyssey2Processor {
    explicit Odyssey2Processor(Odyssey2Machine& machine) : cpu(machine) {}
    mcs48::BasicMCS48<Odyssey2Machine> cpu;
};

inline auto& Odyssey2Machine::cpu() { return processor_->cpu; }

}  // namespace vantile::odyssey2
