#pragma once
// The Vectrex console behind its 6809: 8 KB system ROM, a cartridge of up to 64 KB in
// 32 KB banks, 1 KB RAM, the 6522 that drives the converter, the multiplexer, the sound
// chip, the joystick comparator and the beam, and the AY-3-8910. Frames are 30,000
// processor cycles (1.5 MHz at 50 frames a second). Each write of timer 2's high byte
// sets the display refresh period; at every refresh the beam's trace is cut into a path.

#include "chips/ay38910/AY38910.hpp"
#include "cpu/mc6809/CPU6809.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/vectrex/Beam.hpp"
#include "systems/vectrex/VIA6522.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace vantile::vectrex {

class VectrexMachine final {
public:
    static constexpr int64_t frameCycles = 30000;
    static constexpr int64_t none = std::numeric_limits<int64_t>::max();
    static constexpr size_t maxPaths = 8;

    VectrexMachine(std::vector<uint8_t> bios, std::vector<uint8_t> cartridge, uint16_t seed);
    ~VectrexMachine();
    VectrexMachine(const VectrexMachine&) = delete;
    VectrexMachine& operator=(const VectrexMachine&) = delete;

    void powerOn(uint16_t seed);
    void runFrame();

    // The processor's bus: one call per cycle. Reads of the ROMs and RAM are inline;
    // the adapter and a banked cartridge go out of line.
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    void idle() { dueEvents(2 * now()); }
    uint8_t peek(uint16_t address) const;

    void save(StateWriter& w) const;
    // Refuses (reader failed; the caller restores its copy) a RAM other than 1 KB, a
    // bank outside 0-3, a frame base more than a frame from the processor's cycles, a
    // refresh period above 0xFFFF or a refresh further than one period ahead.
    void load(StateReader& r);

    mc6809::BasicCPU6809<VectrexMachine>& cpu() { return *cpu_; }
    const mc6809::BasicCPU6809<VectrexMachine>& cpu() const { return *cpu_; }
    int64_t now() const;

    VIA6522 via;
    Beam beam;
    BlipBuffer audio{1500000, 48000, 34096, 4.0, 0.94};
    chips::AY38910 ay{8, audio};
    std::vector<uint8_t> bios, cartridge;
    std::vector<uint8_t> ram = std::vector<uint8_t>(1024, 0);
    int64_t bank = 1;
    int64_t frameBase = 0;
    uint8_t buttons = 0xFF;
    std::array<int, 4> axes{};
    uint16_t viaTimer2 = 0;
    int64_t refreshPeriod = 0, refreshAt = none;
    std::vector<std::vector<BeamPoint>> completedPaths;
    int64_t lastRefresh = 0;
    float dacLevel = 0;
    uint8_t portBOut = 0xFF;
    bool cb2Level = false;
    // VECTREX_TRACE: adapter accesses are printed while the processor's cycles are
    // below this; 0 (the default) prints none.
    int64_t traceUntil = 0;
    static int64_t traceLimit(const char* text);

private:
    void wire();
    void trace(const char* kind, uint16_t address, uint8_t value) const;
    void fireEvents(int64_t before);
    [[gnu::noinline]] uint8_t readOther(uint16_t address);
    // The earliest of the adapter's four due times and the refresh (in half cycles):
    // before it an access has no event to run. Renewed after everything that moves one.
    int64_t nextEvent_ = 0;
    void planEvents() {
        const int64_t e = std::min(std::min(via.t1At, via.t2At), std::min(via.shiftAt, via.shiftIRQAt));
        nextEvent_ = refreshAt != none ? std::min(e, 2 * refreshAt) : e;
    }
    void dueEvents(int64_t before) {
        if (nextEvent_ < before) fireEvents(before);
    }
    void refresh();
    void multiplexer(int channel);
    double beamTime() const { return static_cast<double>(via.time) * 0.5 - static_cast<double>(frameBase); }
    int64_t clockNow() const { return via.time / 2 - frameBase; }

    std::unique_ptr<mc6809::BasicCPU6809<VectrexMachine>> cpu_;
};

inline int64_t VectrexMachine::now() const { return static_cast<int64_t>(cpu_->cycles()); }

inline uint8_t VectrexMachine::read(uint16_t address) {
    dueEvents(2 * now());
    if (address >= 0xE000) return bios[address - 0xE000u];
    if (address >= 0xC800 && address < 0xD000) return ram[address & 0x3FF];
    if (address < 0x8000 && cartridge.size() <= 32768) return address < cartridge.size() ? cartridge[address] : 0xFF;
    return readOther(address);
}

}  // namespace vantile::vectrex
