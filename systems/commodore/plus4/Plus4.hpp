#pragma once
// The Commodore Plus/4: the 7501/8501 (a 6502 with an I/O port at $0000/$0001), 64 KiB
// of RAM, the TED, BASIC and KERNAL with the optional function ROMs in four banks each,
// the keyboard column latch, two joysticks and the tape decks. It is the processor's
// bus: the TED decides how many of its ticks each cycle takes and holds the processor
// while it fetches the screen, so the TED alone sets the pace.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpu/mos6502/CPU6502.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/commodore/common/CBMDiagnostics.hpp"
#include "systems/commodore/common/CBMKeyboard.hpp"
#include "systems/commodore/common/Datassette.hpp"
#include "systems/commodore/plus4/MOS7360.hpp"

namespace vantile::plus4 {

class Plus4 final {
public:
    using CPU = mos6502::BasicCPU6502<Plus4>;
    // Every access inlines the chips' clocks, so each opcode is a function of its own.
    static constexpr bool cpuOpcodeFunctions = true;
    using Bank = std::array<uint8_t, 16384>;

    Plus4(MOS7360::Model model, const std::vector<uint8_t>& basic, const std::vector<uint8_t>& kernal,
          const std::optional<std::vector<uint8_t>>& functionLow, const std::optional<std::vector<uint8_t>>& functionHigh,
          std::vector<std::unique_ptr<cbm::Datassette>> tapes);
    Plus4(const Plus4&) = delete;
    Plus4& operator=(const Plus4&) = delete;

    void powerOn();
    void runFrame();
    void nextTape();

    // The processor's bus. These, the cycle's TED ticks and the plain RAM and ROM paths are
    // inlined at each of the processor's accesses; the I/O page goes through calls.
    VANTILE_HOT uint8_t read(uint16_t address) {
        if (fetchHolds(ted.dot)) [[unlikely]] waitForTED();
        cycle(ted.dot);
        return peek(address);
    }
    VANTILE_HOT void write(uint16_t address, uint8_t value) {
        cycle(ted.dot);
        poke(address, value);
    }
    VANTILE_HOT uint8_t peek(uint16_t a) const {
        if (a < 2 || (a >= 0xFD00 && a < 0xFF20)) return peekIO(a);
        if (a < 0x8000 || !ted.romMapped) return ram[a];
        if (a < 0xC000) return ted.romLow[a & 0x3FFF];
        if (a >= 0xFC00 && a < 0xFD00) return (*highROMs[0])[a & 0x3FFF];
        return ted.romHigh[a & 0x3FFF];
    }
    VANTILE_HOT void poke(uint16_t address, uint8_t value) {
        if (address >= 2 && (address < 0xFD00 || address >= 0xFF40)) {
            ram[address] = value;
            return;
        }
        if (address >= 0xFD00 && address < 0xFF40 && ioLog) logIO(address, value);
        store(address, value);
    }

    void save(StateWriter& w) const;
    // Fails the reader on a bad field and then keeps the previous state.
    void load(StateReader& r);

    cbm::Datassette* activeTape() const {
        return tapes.empty() ? nullptr : tapes[static_cast<size_t>(tapeIndex)].get();
    }
    bool pinHigh(int pin) const { return ((portData | ~portDDR) >> pin) & 1; }
    uint8_t portValue() const;
    uint8_t keyboardLines(uint8_t value) const;
    // Safety net: a frame never runs past twice its length in single-clock ticks.
    int64_t frameBound() const { return static_cast<int64_t>(ted.linesPerFrame) * MOS7360::ticksPerLine; }

    MOS7360 ted;
    cbm::CBMKeyboard keyboard{cbm::CBMKeyboard::Layout::plus4};
    std::vector<std::unique_ptr<cbm::Datassette>> tapes;
    int tapeIndex = 0;
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    std::array<std::unique_ptr<Bank>, 4> lowROMs, highROMs;
    int romLatch = 0;
    uint8_t portDDR = 0, portData = 0, keyColumns = 0xFF;
    std::array<uint8_t, 2> joysticks{};
    int keyboardJoystickPort = 2;
    uint64_t cycles = 0;
    int64_t frames = 0;
    std::vector<uint8_t> watched;
    int64_t traced = 0;
    CPU cpu;

    // The diagnostics switches (CBM_TRACE, CBM_WATCH, CBM_RAM, CBM_IOLOG), read once.
    using Diagnostics = cbm::Diagnostics;
    static Diagnostics parseDiagnostics(const char* trace, const char* watch, const char* ram, const char* io) {
        return Diagnostics::parse(trace, watch, ram, io, Diagnostics::Form::strict);
    }

private:
    const Diagnostics diagnostics = Diagnostics::fromEnvironment(Diagnostics::Form::strict);
    const bool ioLog = diagnostics.io;
    // The TED's fetches of a bad line hold the processor's reads.
    VANTILE_HOT bool fetchHolds(int d) const {
        return (ted.attributeLine || ted.pointerLine) && ted.displayLine && (d >= 408 || d < 296);
    }
    [[gnu::noinline]] void waitForTED() {
        for (int d = ted.dot; fetchHolds(d); d = ted.dot) {
            tick(d);
            if (!(d & 4)) tick(d);
            ++cycles;
        }
    }
    VANTILE_HOT void tick(int startDot) {
        ted.cycleStartDot = startDot;
        ted.tick();
        if (ted.singleTick && !tapes.empty()) tapes[static_cast<size_t>(tapeIndex)]->clock();
    }
    VANTILE_HOT void cycle(int d) {
        bool slow = false;
        if (!(d & 4)) {
            if ((ted.regs[19] & 2) || (ted.regs[7] & 0x20)) slow = true;
            else if (ted.displayLine) slow = d < 336 || d > 399;
            else slow = d >= 296 && d < 336;
        }
        tick(d);
        if (slow) tick(d);
        ++cycles;
    }
    // The processor port and the I/O page ($FD00-$FF1F).
    [[gnu::noinline]] uint8_t peekIO(uint16_t address) const;
    [[gnu::noinline]] void store(uint16_t address, uint8_t value);
    cbm::BeamPosition beam() const;
    void logIO(uint16_t address, uint8_t value) const;
    void afterFrame();
    void mapBanks();
    void updateMotor();
    void loadParts(StateReader& r);
};

}  // namespace vantile::plus4

// The interpreter is compiled once, in Plus4.cpp (tests that step the processor link it).
namespace vantile::mos6502 {
extern template class BasicCPU6502<plus4::Plus4>;
}
