#pragma once
// An Atari 400/800, XL or 130XE: the 6502, RAM (with the XE's four extra banks), the
// OS and BASIC ROMs, ANTIC/GTIA, POKEY, the PIA, the serial bus with its drives and an
// optional cartridge. Every processor access is one machine cycle; ANTIC's DMA and
// WSYNC hold the processor inside its access, and the chips advance cycle by cycle.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cpu/mos6502/CPU6502.hpp"
#include "emukit/BlipBuffer.hpp"
#include "systems/atari/a800/AtariCartridge.hpp"
#include "systems/atari/a800/AtariPIA.hpp"
#include "systems/atari/a800/AtariSIO.hpp"
#include "systems/atari/common/AtariVideo.hpp"
#include "systems/atari/common/Pokey.hpp"

namespace vantile::atari800 {

enum class Atari800Model : uint8_t { a800 = 0, xl = 1, xe = 2 };

class Atari800Machine final : public mos6502::CPU6502Bus {
public:
    using CPU = mos6502::BasicCPU6502<Atari800Machine>;
    enum class Kind : uint8_t { ram, os, basic, selfTest, io, cart, open };
    static constexpr double ntscClock = 1789772.5, palClock = 1773447.0;

    // os: 10,240 bytes (a800) or 16,384 (xl, xe); basic: 8,192 bytes.
    Atari800Machine(Atari800Model model, std::vector<uint8_t> os, std::vector<uint8_t> basic,
                    std::optional<AtariCartridge> cart, bool pal);
    ~Atari800Machine() override;

    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    uint8_t peek(uint16_t address) const;
    void powerOn();
    void remap();
    void updateInputs();
    uint8_t keyboardScan(int position) const;
    int linesPerFrame() const { return pal ? 312 : 262; }
    void pulseNMI() {
        cpu->setNMILine(true);
        cpu->setNMILine(false);
    }

    void save(StateWriter& w) const;
    // Refuses (reader.fail()) a pending WSYNC beyond the next line.
    void load(StateReader& r);

    std::unique_ptr<CPU> cpu;
    Atari800Model model;
    atari::AtariVideo video;
    atari::Pokey pokey;
    AtariPIA pia;
    AtariSIO sio;
    std::optional<AtariCartridge> cart;
    std::vector<uint8_t> os, basic, ram;
    bool pal;
    double clock;
    BlipBuffer blip;
    int64_t blipClock = 0;
    float pokeyLevel = 0, speakerLevel = 0;
    int line = 0, lineCycle = 0;
    bool frameDone = false;
    int wsyncLine = -1;
    uint8_t lastBus = 0xFF;
    int64_t cycleCount = 0, frameNumber = 0;
    std::array<uint8_t, 4> stick{};
    std::array<bool, 4> fire{};
    std::array<double, 8> paddle{114, 114, 114, 114, 114, 114, 114, 114};
    uint8_t consolKeys = 0;
    uint64_t keysDown = 0;
    bool shiftLine = false, ctrlLine = false, breakLine = false;
    std::array<Kind, 256> kind{};
    std::optional<int> cpuBank, anticBank;
    // Per page, the bytes the processor and ANTIC read there, or null where the slow
    // path answers (I/O, open bus, mixed cartridge banks). Rebuilt with the map.
    std::array<const uint8_t*, 256> cpuPages{}, anticPages{};
    bool piaIRQ = false;
    // Diagnostic ring of bus accesses (value | address << 8, bit 31 for writes), kept
    // only when ATARI_BUSLOG is set.
    std::vector<uint32_t> busRing;
    int64_t busRingPos = 0;

private:
    uint8_t readMemory(uint16_t a);
    void writeMemory(uint16_t a, uint8_t v);
    uint8_t readIO(uint16_t a);
    void writeIO(uint16_t a, uint8_t v);
    uint8_t readRAM(uint16_t a, const std::optional<int>& bank) const {
        if (bank && a >= 0x4000 && a < 0x8000) return ram[a + static_cast<size_t>(*bank) * 0x4000 + 0xC000];
        return ram[a];
    }
    // Every page but io and open, through the given bank window.
    uint8_t mapped(uint16_t a, Kind k, const std::optional<int>& bank) const;
    void stall();
    void tick();
    void updateLevel();
    void updateIRQ() { cpu->irqLine = (pokey.irqst & pokey.irqen) != 0 || piaIRQ; }
    void rebuildPages();
};

}  // namespace vantile::atari800
