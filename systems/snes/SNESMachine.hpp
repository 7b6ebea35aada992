#pragma once
// The Super NES console: the S-CPU's bus (a page table of 4 KiB pages with per-access
// timing), its clockwork of lines, frames, H/V events and interrupts, its I/O registers,
// multiplier/divider, joypads and DMA/HDMA, and the picture and sound units it owns.
// All time is master clocks (21.477 MHz NTSC, 21.281 MHz PAL).

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/snes/Cartridge.hpp"

namespace vantile::snes {

class PPU;
class SNESAPU;
class OBC1;
class SharpRTC;
class SDD1;
class SNESDSPChip;
class ST010;
class SPC7110;
class Cx4;
class SuperFX;
class SA1;

struct DMAChannel {
    uint8_t control = 0xFF;
    uint8_t bAddress = 0xFF;
    uint16_t aAddress = 0xFFFF;
    uint8_t aBank = 0xFF;
    uint16_t count = 0xFFFF;
    uint8_t indirectBank = 0xFF;
    uint16_t tableAddress = 0xFFFF;
    uint8_t lineCounter = 0xFF;
    uint8_t unused = 0xFF;
    bool dmaEnabled = false;
    bool hdmaEnabled = false;
    bool hdmaCompleted = false;
    bool hdmaDoTransfer = false;
};

class SNESMachine final {
public:
    static constexpr int64_t none = std::numeric_limits<int64_t>::max();

    explicit SNESMachine(Cartridge& cart);
    ~SNESMachine();
    SNESMachine(const SNESMachine&) = delete;
    SNESMachine& operator=(const SNESMachine&) = delete;

    Cartridge& cart;
    bool pal;
    std::unique_ptr<PPU> ppu;
    std::unique_ptr<SNESAPU> apu;
    std::vector<uint8_t> wram;
    // Cartridge coprocessors, each present only when the header names it.
    std::unique_ptr<OBC1> obc1;
    std::unique_ptr<SharpRTC> sharpRTC;
    std::unique_ptr<SDD1> sdd1;
    std::unique_ptr<SNESDSPChip> dsp;
    int dspLowBank = 0x30;
    std::unique_ptr<ST010> st010;
    std::unique_ptr<SPC7110> spc7110;
    std::unique_ptr<Cx4> cx4;
    std::unique_ptr<SuperFX> gsu;
    std::unique_ptr<SA1> sa1;
    bool mappedROMOwned = false, mappedRAMOwned = false;
    std::vector<uint8_t> gsuVectors;
    bool cx4Routed = false;
    std::vector<uint8_t> zeroPage = std::vector<uint8_t>(4096, 0);
    uint32_t busAddress = 0;
    std::array<uint8_t*, 4096> readPages{};
    std::array<uint8_t*, 4096> writePages{};
    std::array<uint32_t, 4096> pageMasks{};

    int64_t clock = 0, hcounter = 0, vcounter = 0;
    int64_t lineLength = 1364, previousLineLength = 1364;
    bool field = false, interlaceLatched = false;
    int64_t linesInFrame = 262, nextEventH = 0;
    bool frameDone = false;
    int64_t refreshPosition = 538;
    bool refreshDone = false;
    int64_t hdmaSetupPosition = 12;
    bool hdmaSetupDone = true, hdmaRunDone = true, nmiFlagDone = true, nmiHoldDone = true, nmiClearDone = true;
    int64_t irqTriggerH = none, irqValidLine = -1;
    int64_t joypadStart = none, joypadNextEdge = none, joypadCounter = 33;
    uint8_t mdr = 0;
    bool nmiEnable = false, hirqEnable = false, virqEnable = false, autoJoypad = false;
    bool nmiLine = false, nmiHold = false, nmiTransition = false, irqLine = false;
    int64_t irqHoldUntil = 0;
    bool irqLock = false;
    int64_t htime = 511, vtime = 511;
    int64_t romSpeed = 8;
    uint8_t wrio = 0xFF, wrmpya = 0xFF, wrmpyb = 0xFF;
    uint16_t wrdiva = 0xFFFF;
    uint8_t wrdivb = 0xFF;
    uint16_t rddiv = 0, rdmpy = 0;
    int64_t mpyCounter = 0, divCounter = 0;
    uint32_t aluShift = 0;
    int64_t wramAddress = 0;
    std::array<uint16_t, 2> padButtons{}, padShift{};
    bool cpuLatch = false, autoLatch = false;
    std::array<uint16_t, 4> joy{};
    std::array<DMAChannel, 8> channels{};
    bool dmaPending = false, hdmaPending = false;
    int64_t hdmaMode = 0;
    bool dmaActive = false;
    int64_t dmaCounter = 0;
    int64_t apuClock = 0;
    std::array<uint16_t, 2> autoShift{};
    int64_t linesThisFrame = 0;  // lines begun in the current runFrame()

    // The 65C816, reached through `cpu()`; it is declared once this class is complete.
    struct CPUUnit;
    std::unique_ptr<CPUUnit> cpuUnit;
    inline auto& cpu();

    void power();
    void runFrame();
    // Runs until the frame ends or `lines` lines have begun, whichever comes first; true
    // when the frame ended. A bounded piece of a frame for the fuzz programs, where a
    // whole one costs as much as many loads.
    bool runLines(int64_t lines);
    void buildMemoryMap();
    void mapSuperFX();
    void superFXBusChanged();
    void mapSA1();
    void mapSDD1();
    void mapST010();
    void mapSPC7110();
    void mapCx4();
    void refreshCx4Routing();
    std::optional<uint8_t> spc7110Read(uint32_t address);
    bool spc7110Write(uint32_t address, uint8_t value);
    // The DSP chip's port window: its data port, or with `status` set its status port.
    bool inDSPWindow(uint32_t address, bool& status) const;

    // The 65C816 bus.
    uint8_t cpuRead(uint32_t address, uint8_t signal);
    void cpuWrite(uint32_t address, uint8_t value, uint8_t signal);
    void cpuIdle(uint32_t) { idleCycle(); }
    void cpuIdleWrite(uint32_t, uint8_t) { idleCycle(); }
    void cpuIdleLocked(uint32_t) { idleCycle(); }
    void cpuLastCycle();

    static int64_t accessSpeedFor(uint32_t address, int64_t romSpeed) {
        uint32_t bank = address >> 16, offset = address & 0xFFFF;
        if (bank & 0x40) return (bank & 0x80) ? romSpeed : 8;
        if (offset & 0x8000) return (bank & 0x80) ? romSpeed : 8;
        if (offset < 0x2000) return 8;
        if (offset < 0x4000) return 6;
        if (offset < 0x4200) return 12;
        if (offset < 0x6000) return 6;
        return 8;
    }

    uint8_t ioRead(uint32_t address);
    void ioWrite(uint32_t address, uint8_t value);
    uint8_t readB(uint8_t reg);
    void writeB(uint8_t reg, uint8_t value);
    uint8_t readCPURegister(int address);
    void writeCPURegister(int address, uint8_t value);
    uint8_t readDMARegister(int address) const;
    void writeDMARegister(int address, uint8_t value);
    uint8_t readPad(int port);
    void updatePadLatch();
    void catchUpSound();
    int64_t vblankLine() const;

    // Side-effect-free view of memory for tests and tools.
    uint8_t peek(uint32_t address) const;

    // `memories`: the work RAM, cartridge RAM, video and sound RAM and the PPU's picture
    // too, as in every save but the snapshot a load takes first. Loaded, they are only
    // noted in `later` (where they lie in the state), to be copied (later.take()) once
    // the whole state has read well: a refused state never reaches them. A load leaves
    // the memory map to be built again (buildMemoryMap) once the whole state is in, as
    // SNESCore::loadState does after every load, refused ones too, where the map
    // follows the state (mapFollowsState). The caller puts the machine back on a bad
    // state: a refused one leaves it part-read.
    void saveState(StateWriter& w, bool memories = true);
    void loadState(StateReader& r, StateMemories& later);
    // Whether the memory map depends on the state (on a coprocessor's registers), not on
    // the cartridge alone.
    bool mapFollowsState() const { return gsu || sa1 || sdd1 || spc7110 || cx4 || st010; }

    void advance(int64_t n) {
        irqLock = false;
        clock += n;
        hcounter += n;
        if (hcounter >= nextEventH) events();
    }
    void aluStep() {
        if (mpyCounter > 0 || divCounter > 0) aluStepSlow();
    }
    void events();
    void startLine();
    void scheduleIRQ(bool fromWrite);
    void beginAutoJoypad();
    void joypadEdge();
    void dmaEdge(int64_t clocks);

private:
    void idleCycle() {
        if (dmaPending | hdmaPending) dmaEdge(6);
        advance(6);
        aluStep();
    }
    void aluStepSlow();
    void skipQuietWait();
    void spinBranchToSelf();
    void spend(int64_t k) {
        dmaCounter += k;
        advance(k);
    }
    void dmaRun();
    void hdmaSetup();
    void hdmaRun();
    void hdmaReload(int channel);
    uint8_t dmaReadA(uint32_t address);
    void transfer(uint32_t aAddress, uint8_t bRegister, bool toA);
    void resetChannels();
};

}  // namespace vantile::snes

#include "cpu/w65c816/CPU65816.hpp"

namespace vantile::snes {

struct SNESMachine::CPUUnit {
    explicit CPUUnit(SNESMachine& machine) : cpu(machine) {}
    w65c816::BasicCPU65816<SNESMachine> cpu;
};

inline auto& SNESMachine::cpu() { return cpuUnit->cpu; }

}  // namespace vantile::snes

extern template class vantile::w65c816::BasicCPU65816<vantile::snes::SNESMachine>;
