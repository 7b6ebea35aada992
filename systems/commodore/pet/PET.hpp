#pragma once
// The Commodore PET board (2001, 3032, 4032, 8032): up to 32 KiB of RAM, 1 or 2 KiB of
// screen memory, 28 KiB of ROM, two 6520s, a 6522 and on the 4032 and 8032 a 6545. It
// is the processor's bus: every access is one cycle on which the adapter, the tape and
// the video timing advance first. A frame ends at the rising edge of vertical sync; the
// picture is drawn by the core from screen memory.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chips/mc6821/MC6821.hpp"
#include "chips/mc6845/MC6845.hpp"
#include "chips/mos6522/MOS6522.hpp"
#include "cpu/mos6502/CPU6502.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/commodore/common/Datassette.hpp"

namespace vantile::pet {

class PET final {
public:
    using CPU = mos6502::BasicCPU6502<PET>;
    // Every access inlines the chips' clocks, so each opcode is a function of its own.
    static constexpr bool cpuOpcodeFunctions = true;
    enum class Model : uint8_t { pet2001, pet3032, pet4032, pet8032 };
    static bool hasCRTC(Model m) { return m == Model::pet4032 || m == Model::pet8032; }
    // A frame without vertical sync ends after this many cycles (twice a 50 Hz frame),
    // so a CRTC programmed to never sync cannot hold runFrame or overfill the sound.
    static constexpr uint64_t frameBound = 40000;

    struct Layout {
        int textRows = 25, textColumns = 40, screenStart = 0, lineHeight = 8;
        bool normalVideo = false;
    };

    PET(Model model, int ramSize, std::unique_ptr<cbm::Datassette> tape);
    PET(const PET&) = delete;
    PET& operator=(const PET&) = delete;

    void powerOn();
    void runFrame();
    Layout layout() const;

    // The processor's bus. These, the cycle's chip clocks and the memory paths are inlined
    // at each of the processor's accesses; the I/O page goes through calls.
    VANTILE_HOT uint8_t read(uint16_t address) {
        busCycle();
        return peek(address);
    }
    VANTILE_HOT void write(uint16_t address, uint8_t value) {
        busCycle();
        poke(address, value);
    }
    VANTILE_HOT uint8_t peek(uint16_t address) {
        if (address < 0x8000) return address < ramSize ? ram[address] : 0;
        if (address < 0x9000) return address < 0x8800 ? videoRAM[static_cast<size_t>(address & videoMask)] : 0;
        if ((address & 0xF800) == 0xE800) return io(address);
        return rom[address - 0x9000u];
    }
    VANTILE_HOT void poke(uint16_t address, uint8_t value) {
        if (address < 0x8000) {
            if (address < ramSize) ram[address] = value;
        } else if (address < 0x8800) {
            videoRAM[static_cast<size_t>(address & videoMask)] = value;
        } else if ((address & 0xF800) == 0xE800) {
            ioWrite(address, value);
        }
    }

    void save(StateWriter& w) const;
    // Fails the reader on a field out of range; the caller restores its own copy then.
    void load(StateReader& r);

    const Model model;
    const int ramSize;
    chips::MC6821 pia1{chips::MC6821::Model::mos6520}, pia2{chips::MC6821::Model::mos6520};
    chips::MOS6522 via;
    std::optional<chips::MC6845> crtc;
    std::unique_ptr<cbm::Datassette> tape;
    std::array<uint8_t, 32768> ram{};
    std::array<uint8_t, 2048> videoRAM{};
    const int videoMask;
    std::array<uint8_t, 28672> rom{};
    std::array<uint8_t, 2048> characters{};
    std::array<uint8_t, 10> keyRows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool shiftLock = false;
    int keyRow = 0;
    bool sync = false;
    uint64_t nextSync = 8333;
    uint64_t syncCount = 0;
    bool frameDone = false;
    BlipBuffer audio{1000000.0, 48000, 50000, 4.0, 0.94};
    bool cb2 = false;
    float audioLevel = 0;
    uint64_t frameStart = 0;
    uint64_t cycles = 0;
    CPU cpu;

    bool verticalSync() const { return crtc ? crtc->vsync : sync; }

private:
    VANTILE_HOT void busCycle() {
        ++cycles;
        via.tick();
        // A board without tape and CRTC (set when it is built) has only the sync timer.
        if (syncOnly) [[likely]] {
            if (cycles >= nextSync) syncToggle();
            return;
        }
        if (tape) tape->clock();
        if (crtc) {
            bool was = crtc->vsync;
            if (crtc->clock6545() && crtc->vsync != was) vsyncEdge(crtc->vsync);
        } else if (cycles >= nextSync) {
            syncToggle();
        }
    }
    bool syncOnly = false;
    [[gnu::noinline]] void syncToggle();
    [[gnu::noinline]] void vsyncEdge(bool level);
    void updateIRQ();
    [[gnu::noinline]] uint8_t io(uint16_t address);
    [[gnu::noinline]] void ioWrite(uint16_t address, uint8_t value);
    void wire();
};

}  // namespace vantile::pet

// The interpreter is compiled once, in PET.cpp (tests that step the processor link it).
namespace vantile::mos6502 {
extern template class BasicCPU6502<pet::PET>;
}
