#pragma once
// One Amstrad CPC 6128 or GX4000 (the Plus range): the Z80 with this machine as its
// bus, 128 KiB of RAM (64 KiB used on the Plus), the OS, BASIC and AMSDOS ROMs or
// the cartridge, the Gate Array, the 6845, the Plus ASIC, the 8255 PPI with the AY
// and the keyboard behind it.
//
// The clock is the machine's own T-state count `frameT`. The Gate Array stretches
// every memory cycle onto a 1 us (4 T-state) boundary; the video is caught up one
// microsecond at a time whenever the processor touches the bus.

#include "chips/ay38910/AY38910.hpp"
#include "chips/mc6845/MC6845.hpp"
#include "chips/upd765/UPD765.hpp"
#include "cpu/z80/Z80.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/amstradcpc/ASIC.hpp"
#include "systems/amstradcpc/CPCKeyboard.hpp"
#include "systems/amstradcpc/GateArray.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::cpc {

enum class CPCModel : uint8_t { cpc6128, gx4000 };

struct CPCProcessor;

class CPCMachine final {
public:
    static constexpr int64_t bankSize = 16384;
    static constexpr int64_t frameLimit = 159744;  // two 312-line frames
    static constexpr uint16_t basicReadyPoint = 0xC081;

    CPCMachine(CPCModel model, const std::vector<uint8_t>& os, const std::vector<uint8_t>& basic,
               const std::vector<uint8_t>& amsdos, const std::vector<std::vector<uint8_t>>& cartridge);
    ~CPCMachine();
    CPCMachine(const CPCMachine&) = delete;
    CPCMachine& operator=(const CPCMachine&) = delete;

    void powerOn() { powerOn(false); }
    void runFrame();
    // runFrame's instructions up to T-state t of the frame (or its end, if sooner), the
    // video caught up with them, without the frame's end (the fuzz programs' slices).
    void runUntil(int64_t t);
    void updatePages();

    // The Z80's bus.
    uint8_t fetch(uint16_t address);
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    uint8_t portRead(uint16_t port);
    void portWrite(uint16_t port, uint8_t value);
    void internalCycles(int count) { frameT += count; }
    uint8_t interruptAcknowledge();

    // Port decoding without timing.
    uint8_t readPort(uint16_t port);
    void writePort(uint16_t port, uint8_t value);

    void save(StateWriter& w) const;
    // A state that fails the checks leaves the reader failed; the core restores.
    void load(StateReader& r);

    auto& cpu();
    const auto& cpu() const;

    const CPCModel model;
    const bool plus;
    chips::MC6845 crtc;
    std::unique_ptr<ASIC> asic;
    GateArray gateArray;
    CPCKeyboard keyboard;
    BlipBuffer audio;
    chips::AY38910 ay;
    chips::UPD765 fdc;  // drive A; only the 6128 decodes its ports
    std::vector<uint8_t> ram;  // 8 banks, cleared at power-on
    std::vector<uint8_t> osROM, basicROM, amsdosROM, cartridge;
    int cartridgePages = 1;
    bool registerPage = false;
    int ramConfiguration = 0;
    uint8_t upperROM = 0;
    std::array<const uint8_t*, 4> readPages{};
    std::array<uint8_t*, 4> writePages{};
    uint8_t ppiControl = 0x9B, portA = 0, portB = 0, portC = 0;
    int64_t frameT = 0, pastT = 0, videoDone = 0;
    int64_t basicReadies = 0, debugFrames = 0;
    // Catch the video up after every instruction, quiet or not (the tests compare).
    bool alwaysCatchUp = false;

private:
    // built: called from the constructor, with the Gate Array's pictures black already.
    void powerOn(bool built);
    // Video up to that microsecond; most bus accesses find it there already.
    void catchUp(int64_t microseconds) {
        if (videoDone < microseconds) runVideo(microseconds);
    }
    void runVideo(int64_t microseconds);
    // The video up to here changes nothing the processor sees between instructions, so
    // an instruction ending before it needs no catch-up. Any port, register-page write
    // or acknowledge brings it back to `videoDone`. Kept as its last T-state, so the
    // check after an instruction needs no division.
    int64_t quietT_ = 3;
    void quietUntil(int64_t microseconds) { quietT_ = microseconds * 4 + 3; }
    void updateIRQ();
    void runDMA(int64_t at);
    void updatePlusPages();
    uint8_t readPPI(int function);
    void writePPI(int function, uint8_t value);
    void soundChipBus();
    bool portAInput() const { return ppiControl & 0x10; }
    uint8_t memoryRead(uint16_t address) {
        if (registerPage && (address >> 14) == 1) return asic->read(address);
        return readPages[address >> 14][address & 0x3FFF];
    }

    std::unique_ptr<CPCProcessor> processor_;
};

struct CPCProcessor {
    explicit CPCProcessor(CPCMachine& machine) : z80(machine) {}
    z80::BasicZ80<CPCMachine> z80;
};

inline auto& CPCMachine::cpu() { return processor_->z80; }
inline const auto& CPCMachine::cpu() const { return processor_->z80; }

}  // namespace vantile::cpc
