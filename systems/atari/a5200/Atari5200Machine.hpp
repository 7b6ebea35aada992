#pragma once
// The Atari 5200: a 6502 at 1.79 MHz, 16 KB of RAM, the 2 KB BIOS, the cartridge,
// ANTIC/GTIA and POKEY with four controllers (analog stick, two fire buttons and a
// keypad). The machine counts every processor cycle itself: 114 per scan line, 262
// lines per frame, ANTIC's DMA and WSYNC holding the processor inside its bus access.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/mos6502/CPU6502.hpp"
#include "emukit/BlipBuffer.hpp"
#include "systems/atari/common/AtariVideo.hpp"
#include "systems/atari/common/Pokey.hpp"

namespace vantile::atari5200 {

enum class Atari5200Board : uint8_t { plain, twoChips, bountyBob };

class Atari5200Machine final : public mos6502::CPU6502Bus {
public:
    using CPU = mos6502::BasicCPU6502<Atari5200Machine>;
    static constexpr int lines = 262, lineCycles = 114;

    // rom: the cartridge without header (4, 8, 16, 32 or 40 KB); bios: 2,048 bytes.
    Atari5200Machine(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& bios);
    ~Atari5200Machine() override;

    static Atari5200Board boardFor(const std::vector<uint8_t>& rom);

    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    uint8_t peek(uint16_t address) const;
    void powerOn();
    void runFrame();
    // Runs until line `until` starts or the frame ends, whichever comes first, leaving the
    // frame's end to runFrame (a fuzz program's slice of a frame).
    void runToLine(int until);
    void updateTriggers();
    uint8_t keyboardScan(int position) const;

    void save(StateWriter& w) const;
    // Refuses (reader.fail()) a pending WSYNC beyond the next line.
    void load(StateReader& r);

    std::unique_ptr<CPU> cpu;
    atari::AtariVideo video;
    atari::Pokey pokey;
    std::array<uint8_t, 16384> ram{};
    std::vector<uint8_t> bios, rom;
    Atari5200Board board = Atari5200Board::plain;
    std::array<int, 2> banks{};
    BlipBuffer blip{1789772.5, 48000, 40000, 4.0, 0.94};
    int64_t blipClock = 0;
    float pokeyLevel = 0;
    int line = 0, lineCycle = 0;
    bool frameDone = false;
    int wsyncLine = -1;
    uint8_t lastBus = 0xFF;
    std::array<double, 4> stickX{}, stickY{};
    std::array<bool, 4> lowerButton{}, upperButton{};
    std::array<uint16_t, 4> keys{};
    int64_t frameNumber = 0;
    // Per page, the bytes a read finds there, or null where readMemory and peek answer
    // (chips, open bus, the bank-switching pages). Rebuilt when a bank changes.
    std::array<const uint8_t*, 256> pages{};

private:
    uint8_t readMemory(uint16_t address);
    void writeMemory(uint16_t address, uint8_t value);
    uint8_t cartridge(uint16_t address) const;
    void bankAccess(uint16_t address);
    void rebuildPages();
    void stall();
    void tick();
};

}  // namespace vantile::atari5200
