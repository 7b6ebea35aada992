#pragma once
// The 7800 console: 6502, Maria, RIOT, the TIA's sound and input ports, the cartridge
// and an optional POKEY. Time runs in line-clock units, four per processor cycle,
// 454 per line and 263 lines per frame; DMA and WSYNC hold the processor inside the
// bus access that started them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cpu/mos6502/CPU6502.hpp"
#include "systems/atari/a7800/Cartridge7800.hpp"
#include "systems/atari/a7800/Maria.hpp"
#include "systems/atari/common/Pokey.hpp"
#include "systems/atari/common/RIOT.hpp"
#include "systems/atari/common/TIAAudio.hpp"

namespace vantile::atari7800 {

class Atari7800Machine final : public mos6502::CPU6502Bus {
public:
    using CPU = mos6502::BasicCPU6502<Atari7800Machine>;
    static constexpr int lines = 263, lineClocks = 454;

    explicit Atari7800Machine(const std::vector<uint8_t>& rom);
    ~Atari7800Machine() override;

    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    void powerOn();
    void runFrame();
    uint8_t dmaRead(uint16_t address) const;
    std::optional<uint8_t> peek(uint32_t address) const;
    void updateInputs();
    void save(StateWriter& w) const;
    // Refuses a line outside 0-262, a line clock outside 0-453 and a stall above 114.
    void load(StateReader& r);

    std::unique_ptr<CPU> cpu;
    Maria maria;
    atari::RIOT riot;
    atari::TIAAudio audio{3579545.0, 59964};
    Cartridge7800 cart;
    std::unique_ptr<atari::Pokey> pokey;
    float pokeyLevel = 0;
    std::array<uint8_t, 2048> ramA{}, ramB{};
    std::array<uint8_t, 128> riotRAM{};
    std::vector<uint32_t> screen = std::vector<uint32_t>(263 * 320, 0xFF000000u);
    int64_t line = 0, lineCycle = 0;
    bool dmaDone = false;
    int64_t stall = 0;
    bool waitForLine = false, frameDone = false;
    std::array<uint32_t, 2> pads{};
    uint32_t console = 0;
    bool leftDifficultyA = true, rightDifficultyA = true;
    // DMA cycles of each line of the last frame, for diagnostics and tests.
    std::array<int16_t, 263> dmaCycles{};

private:
    void clock() {
        ++cycles;
        audioOwed += 2;
        if (pokey && pokey->step()) pokeyChanged();
        lineCycle += 4;
        if ((!dmaDone && lineCycle >= 28) || lineCycle >= lineClocks) lineEvent();
    }
    // Maria's DMA start and the end of the line.
    void lineEvent();
    void pokeyChanged();
    // The RIOT timer and the TIA sound run behind and are brought up to date before
    // anything reads or changes them.
    void settleRIOT() {
        riot.advance(static_cast<int64_t>(cycles - riotCycles));
        riotCycles = cycles;
    }
    void settleAudio() {
        audio.advance(audioOwed);
        audioOwed = 0;
    }
    uint64_t cycles = 0, riotCycles = 0;
    int64_t audioOwed = 0;
    void hold() {
        while (stall > 0) {
            --stall;
            clock();
        }
        while (waitForLine) clock();
    }
    uint8_t tiaRead(int address) const;
    // What a port's controller shows: nothing when the cartridge declares the port empty.
    uint32_t padState(int port) const { return cart.controllers[port] == Cartridge7800::kNoController ? 0 : pads[port]; }
};

}  // namespace vantile::atari7800
