#pragma once
// The Commodore 64 board: RAM, colour RAM and ROMs, the 6510 with its on-chip port, the
// VIC-II, the SID, two CIAs, the keyboard, the control ports and the tape deck. It is the
// processor's bus: every bus call advances the whole board by one cycle before the access
// is decoded, and reads wait while the VIC-II holds BA low.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/mos6502/CPU6502.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/commodore/c64/MOS6526.hpp"
#include "systems/commodore/c64/MOS6569.hpp"
#include "systems/commodore/c64/MOS6581.hpp"
#include "systems/commodore/common/CBMDiagnostics.hpp"
#include "systems/commodore/common/CBMKeyboard.hpp"
#include "systems/commodore/common/Datassette.hpp"

namespace vantile::c64 {

class C64 final {
public:
    using CPU = mos6502::BasicCPU6502<C64>;
    // Every access inlines the chips' clocks, so each opcode is a function of its own.
    static constexpr bool cpuOpcodeFunctions = true;
    enum Page : uint8_t { pageRAM, pageBASIC, pageKERNAL, pageIO, pageCharacters };

    C64(MOS6569::Model model, const std::vector<uint8_t>& basic, const std::vector<uint8_t>& kernal,
        const std::vector<uint8_t>& characters, std::vector<std::unique_ptr<cbm::Datassette>> tapes);
    C64(const C64&) = delete;
    C64& operator=(const C64&) = delete;

    void powerOn();
    void runFrame();
    void nextTape();

    // The processor's bus: one call is one cycle. These and the plain RAM and ROM paths
    // below are inlined at each of the processor's accesses; the rest are calls.
    VANTILE_HOT uint8_t read(uint16_t address) {
        busCycle();
        if (!vic.ba) [[unlikely]] waitForBus();
        return peek(address);
    }
    VANTILE_HOT void write(uint16_t address, uint8_t value) {
        busCycle();
        poke(address, value);
    }
    // Decoding without time passing.
    VANTILE_HOT uint8_t peek(uint16_t address) {
        if (const uint8_t* page = readPages_[address >> 12]; page && address > 1) return page[address & 0x0FFF];
        return peekDecoded(address);
    }
    VANTILE_HOT void poke(uint16_t address, uint8_t value) {
        if (address > 1 && pageMap[address >> 12] != pageIO) {
            ram[address] = value;
            return;
        }
        pokeDecoded(address, value);
    }

    // A machine built like this one (model, ROMs, tapes) with its power just switched on.
    std::unique_ptr<C64> twin() const;

    void save(StateWriter& w) const;
    // Fails the reader on a bad field and then keeps the previous state.
    void load(StateReader& r);

    cbm::Datassette* activeTape() { return tapeIndex < tapes.size() ? tapes[tapeIndex].get() : nullptr; }

    MOS6569 vic;
    MOS6581 sid;
    MOS6526 cia1, cia2;
    cbm::CBMKeyboard keyboard;
    std::vector<std::unique_ptr<cbm::Datassette>> tapes;
    size_t tapeIndex = 0;
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    std::array<uint8_t, 1024> colourRAM{};
    std::array<uint8_t, 8192> basic{}, kernal{};
    std::array<uint8_t, 4096> characters{};
    uint8_t portDDR = 0, portData = 0;
    std::array<uint8_t, 16> pageMap{};
    std::array<uint8_t, 2> joysticks{};
    int keyboardJoystickPort = 2;
    bool vicIRQ = false, cia1IRQ = false, cia2IRQ = false, restoreNMI = false;
    // The cycle this frame started on: the SID's clock counts from it.
    uint64_t frameStart = 0;
    int64_t frameCycle() const { return static_cast<int64_t>(cycles - frameStart); }
    int64_t todPeriod = 0;
    uint64_t cycles = 0;
    int64_t frames = 0;
    CPU cpu;
    // The developer switches (CBM_TRACE, CBM_WATCH, CBM_RAM, CBM_IOLOG), read once.
    const cbm::Diagnostics diagnostics = cbm::Diagnostics::fromEnvironment(cbm::Diagnostics::Form::lenient);

private:
    const bool ioLog_ = diagnostics.io;
    int64_t traced_ = 0;
    std::vector<uint8_t> watched_;
    // The copy load takes to undo a damaged state, its storage kept from load to load.
    std::vector<uint8_t> loadBackup_;
    // In C64Diagnostics.cpp.
    cbm::BeamPosition beam(const char* unit) const;
    void traceInstruction();
    void logIO(uint16_t address, uint8_t value) const;
    void afterFrame();
    // Where each 4 KB page reads from (RAM or a ROM), or null for I/O; kept by updateBanking.
    // The processor port's two addresses in page 0 decode apart.
    std::array<const uint8_t*, 16> readPages_{};
    // The active tape, kept by updateBanking (called whenever the tape or its motor changes).
    cbm::Datassette* clockedTape_ = nullptr;
    // The CIAs have ticked through cycle ciaTicked; cycle ciaDue is the next they tick fully.
    uint64_t ciaTicked_ = 0, ciaDue_ = 0;
    // The cycle of the next time-of-day pulse (the mains frequency).
    uint64_t todDue_ = 0;
    // The first cycle with work besides the VIC-II's: a full CIA tick, the time of day or
    // the tape (clocked every cycle while it is the active one).
    uint64_t eventDue_ = 0;
    VANTILE_HOT void busCycle() {
        ++cycles;
        vic.tick();
        if (cycles >= eventDue_) [[unlikely]] events();
    }
    // A read waits while the VIC-II holds BA low (bad lines, sprite fetches).
    [[gnu::noinline]] void waitForBus() {
        while (!vic.ba) busCycle();
    }
    [[gnu::noinline]] void events() {
        // The CIAs tick fully only when one has more to do than count down; the plain
        // countdown cycles between are owed and taken at once before anything touches them.
        if (cycles >= ciaDue_) {
            skipCIAs(cycles - 1);
            cia1.tick();
            cia2.tick();
            ciaTicked_ = cycles;
            ciaDue_ = cycles + 1 + static_cast<uint64_t>(std::min(cia1.quietTicks(), cia2.quietTicks()));
        }
        if (clockedTape_) clockedTape_->clock();
        if (cycles >= todDue_) {
            todDue_ = cycles + static_cast<uint64_t>(todPeriod);
            syncCIAs();
            cia1.todClock();
            cia2.todClock();
        }
        eventDue_ = clockedTape_ ? cycles + 1 : std::min(ciaDue_, todDue_);
    }
    // Takes the owed countdown cycles up to the one numbered `through`.
    void skipCIAs(uint64_t through) {
        const int64_t n = static_cast<int64_t>(through - ciaTicked_);
        cia1.skipQuiet(n);
        cia2.skipQuiet(n);
        ciaTicked_ = through;
    }
    // Brings the CIAs up to this cycle before an access; the next cycle ticks them fully.
    void syncCIAs() {
        skipCIAs(cycles);
        ciaDue_ = eventDue_ = cycles + 1;
    }
    void loadParts(StateReader& r);
    void updateBanking();
    void updateNMI() { cpu.setNMILine(cia2IRQ || restoreNMI); }
    void setVICBank() { vic.bank = (~cia2.pra & cia2.ddra) & 3; }
    uint8_t portAPins();
    uint8_t portBPins();
    [[gnu::noinline]] uint8_t peekDecoded(uint16_t address);
    [[gnu::noinline]] void pokeDecoded(uint16_t address, uint8_t value);
    uint8_t ioRead(uint16_t address);
    void ioWrite(uint16_t address, uint8_t value);
};

}  // namespace vantile::c64

// The interpreter is compiled once, in C64.cpp (tests that step the processor link it).
namespace vantile::mos6502 {
extern template class BasicCPU6502<c64::C64>;
}
