#pragma once
// The PC Engine console: the HuC6280 and its memory map, work RAM, the card and its
// board logic, backup memory, the timer, the interrupt controller, the joypad port,
// one display controller (two on the SuperGrafx) with the colour encoder, and the
// sound generator. One master clock (21,477,272.7 Hz) paces everything: the
// processor charges its cycles to it, and each chip is caught up to it before it is
// accessed and at the end of the frame.

#include "cpu/huc6280/HuC6280.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/pcengine/PCEArcadeCard.hpp"
#include "systems/pcengine/PCECD.hpp"
#include "systems/pcengine/PCEDiagnostics.hpp"
#include "systems/pcengine/PCEPSG.hpp"
#include "emukit/StateMemories.hpp"
#include "systems/pcengine/PCEVPC.hpp"
#include "systems/pcengine/PCEVideo.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantile::pce {

enum class Board : uint8_t { linear, split384, banked, withRAM, systemCard };

struct PCEProcessor;

class PCEMachine final {
public:
    static constexpr int64_t timerStep = 3072;
    static constexpr int64_t psgMaxFrameClocks = 64156;
    // No frame that reaches vertical blank runs this long; a frame whose display never
    // begins is ended here.
    static constexpr int64_t frameLimit = 2 * 263 * PCEVideo::lineClocks;
    static constexpr std::array<uint8_t, 8> backupHeader{0x48, 0x55, 0x42, 0x4D, 0x00, 0x88, 0x10, 0x80};

    // `cd` makes a CD system; `superSystemCard` adds its RAM and the Arcade Card.
    PCEMachine(std::vector<uint8_t> rom, Board board, bool superGrafx, std::unique_ptr<PCECD> cd = nullptr,
               bool superSystemCard = false, bool japaneseCard = true);
    ~PCEMachine();
    PCEMachine(const PCEMachine&) = delete;
    PCEMachine& operator=(const PCEMachine&) = delete;

    auto& cpu();
    const auto& cpu() const;

    void powerOn();
    // A HuCard machine with another card in it, as a newly built machine for that card
    // would be; memory and picture buffers are kept.
    void insertCard(std::vector<uint8_t> image, Board board);
    void runFrame();
    // Runs until the picture is done or `clocks` master clocks have passed, whichever
    // comes first; true when the picture is done. A bounded piece of a frame for the fuzz
    // programs, where a whole one costs as much as many loads. With `stopInsideMoves` a
    // block move may stop where the clocks run out (HuC6280::moveBudget), to go on in
    // the next run: a random card's moves run for frames. A machine so stopped has no
    // state to save (PCECore::saveStateInto refuses) until a run ends the move.
    bool runFor(int64_t clocks, bool stopInsideMoves = false);
    // runFor's loop for `stopInsideMoves`, up to the clock `end`.
    void runStoppingInsideMoves(int64_t end);

    // The processor's bus.
    // Card and work RAM are decided inline; everything else out of line.
    [[gnu::always_inline]] uint8_t readPhysical(uint8_t bank, uint16_t offset) {
        if (bank < 0x80) {
            if (const uint8_t* p = readMap_[bank]) return p[offset];
        } else if (bank >= 0xF8 && bank <= 0xFB) {
            return ram[superGrafx ? size_t(bank - 0xF8) * 0x2000 + offset : offset];
        } else if (bank <= 0x87 && cd) {
            return cd->wram[size_t(bank - 0x80) * 0x2000 + offset];
        }
        return readOther(bank, offset);
    }
    // With a RAM watch, work-RAM writes take the out-of-line path (ramWriteBanks_ 0).
    [[gnu::always_inline]] void writePhysical(uint8_t bank, uint16_t offset, uint8_t value) {
        if (uint8_t(bank - 0xF8) < ramWriteBanks_) ram[superGrafx ? size_t(bank - 0xF8) * 0x2000 + offset : offset] = value;
        else if (bank >= 0x80 && bank <= 0x87 && cd) cd->wram[size_t(bank - 0x80) * 0x2000 + offset] = value;
        else writeOther(bank, offset, value);
    }
    [[gnu::always_inline]] void cycle(int masterClocks) {
        clock += masterClocks;
        timerCounter -= masterClocks;
        if (timerCounter < 0) timerTick();
    }
    [[gnu::always_inline]] void lastCycle() {
        video->run(clock);
        const bool open = !cpuInterruptDisable();
        irq1Pending = (video->irqLine || (video2 && video2->irqLine)) && !irq1Disable && open;
        tiqPending = timerLine && !tiqDisable && open;
        if (cd) {
            if (clock >= cd->nextEventMaster) cd->catchUp(clock);
            irq2Pending = cd->irqLine() && !irq2Disable && open;
        }
    }
    void store(int port, uint8_t value);

    // Turns on the diagnostic switches in every unit.
    void useDiagnostics(const PCEDiagnostics& d);
    const PCEDiagnostics& diagnostics() const { return diagnostics_; }
    // "pc bb:aaaa": the page register of the processor's pc and the pc.
    std::string cpuLocation() const;

    void timerTick();
    void waitForVDCDMA(PCEVideo& v);
    void formatBackupRAM();

    // The record with its large memories, or (`memories` false) without them: the
    // snapshot a core goes back to after a refused load, which never reached them. A
    // load notes where they lie in `memories`, whose take() copies them once the core
    // has found the rest of the state good; a failed load leaves them as they were.
    void save(StateWriter& w, bool memories = true) const;
    void load(StateReader& r, StateMemories& memories);

    // Joypad port
    uint8_t padNibble(int index, bool select) const;
    uint8_t controllerNibble() const;
    void writePad(uint8_t value);

    std::unique_ptr<PCEVideo> video;
    std::unique_ptr<PCEVideo> video2;  // SuperGrafx only
    std::unique_ptr<PCECD> cd;         // CD systems only
    std::vector<uint8_t> superRAM;     // Super System Card: 192 KiB
    std::unique_ptr<PCEArcadeCard> arcade;
    bool japaneseCard = true;
    PCEVPC vpc;
    PCEPSG psg{psgMaxFrameClocks};
    bool superGrafx = false;

    std::vector<uint8_t> ram = std::vector<uint8_t>(32768, 0);
    std::vector<uint8_t> rom;
    int64_t romSize = 0;
    Board board = Board::linear;
    std::vector<uint8_t> cartRAM = std::vector<uint8_t>(32768, 0);
    bool cartRAMUsed = false;
    int64_t romBank = 0;
    std::vector<uint8_t> backupRAM = std::vector<uint8_t>(2048, 0);
    bool backupEnabled = false;

    int64_t clock = 0;
    int64_t timerCounter = 0, timerValue = 0, timerReload = 0;
    bool timerEnable = false, timerLine = false;
    bool irq2Disable = false, irq1Disable = false, tiqDisable = false;
    bool irq1Pending = false, tiqPending = false, irq2Pending = false;
    uint8_t ioBuffer = 0;

    std::array<uint32_t, 2> pad{};
    bool padSelect = false, padClear = false, multitap = false;
    int64_t multitapCounter = 0;
    bool sixButtonPad = false;
    std::array<bool, 2> padHalf{};
    int64_t frameStartClock = 0;

private:
    void step();  // the next instruction, or the interrupt taken first
    bool cpuInterruptDisable() const;
    uint8_t readOther(uint8_t bank, uint16_t offset);
    void writeOther(uint8_t bank, uint16_t offset, uint8_t value);
    uint8_t readCartridge(uint8_t bank, uint16_t offset);
    void writeCartridge(uint8_t bank, uint16_t offset, uint8_t value);
    uint8_t readHardware(uint16_t offset);
    uint8_t readCDArea(uint16_t offset);
    void writeCDArea(uint16_t offset, uint8_t value);
    void cdAudio(int64_t masterClock, float left, float right);
    void writeHardware(uint16_t offset, uint8_t value);
    void displayWait(const PCEVideo& addressed);
    void extraCycle();
    void rebuildReadMap();
    void watchedRAMWrite(uint8_t bank, uint16_t offset, uint8_t value);
    void traceCDAccess(bool write, int r, uint8_t value);

    std::unique_ptr<PCEProcessor> processor_;
    // Banks 0x00-0x7F whose 8 KiB lie whole in the card image; null where the board
    // decides byte by byte.
    std::array<const uint8_t*, 128> readMap_{};
    PCEDiagnostics diagnostics_;
    uint8_t ramWriteBanks_ = 4;
};

struct PCEProcessor {
    explicit PCEProcessor(PCEMachine& machine) : cpu(machine) {}
    huc6280::BasicHuC6280<PCEMachine> cpu;
};

inline auto& PCEMachine::cpu() { return processor_->cpu; }
inline const auto& PCEMachine::cpu() const { return processor_->cpu; }
inline bool PCEMachine::cpuInterruptDisable() const { return processor_->cpu.fI; }

}  // namespace vantile::pce
