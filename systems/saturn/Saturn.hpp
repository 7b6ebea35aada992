#pragma once
// The Saturn: two SH-2s (master and slave, each with its bus and cache), the BIOS, work
// RAM low and high, the backup RAM, the 4 MiB RAM cartridge, the SCU with its DSP, the
// SMPC, the CD block over the disc, the VDP1 and VDP2, and the SCSP with its 68000 and
// sound RAM. The machine decodes the memory map for every master, answers the SH-2s'
// interrupt acknowledges, runs the frame (Scheduler.cpp) and is each chip's host.

#include "chips/scsp/SCSPSound.hpp"
#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "systems/saturn/STVSlot.hpp"
#include "systems/saturn/SaturnBus.hpp"
#include "systems/saturn/cd/CDBlock.hpp"
#include "systems/saturn/scu/SCU.hpp"
#include "systems/saturn/scu/SMPC.hpp"
#include "systems/saturn/video/VDP1.hpp"
#include "systems/saturn/video/VDP2.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vantile::saturn {

// Switches read once per process (Diagnostics.md); tests set the fields.
struct SaturnSwitches {
    int slice = 32;          // SAT_SLICE
    bool noCache = false;    // SAT_NOCACHE
    bool scuLog = false;     // SAT_SCULOG: SCU register writes and interrupts taken
    bool dmaLog = false;     // SAT_DMALOG: SCU DMA starts
    bool dspLog = false;     // SAT_DSPLOG: DSP program starts and ends
    int debugEvery = 0;      // SAT_DEBUG
    int64_t dumpFrame = -1;  // SAT_DUMP
    int64_t vdp2RegsFrame = -1;  // SAT_VDP2REGS: the VDP2 registers after that frame
    int64_t lineTraceFrame = -1;  // SAT_LINETRACE: a line per scan line in that frame and the next
    int64_t pcSampleFrom = -1, pcSampleTo = -1;  // SAT_PCSAMPLE a,b: program counters at line starts
    bool pcSampleSlave = false;  // SAT_PCSLAVE: sample the slave in place of the master
    // SAT_HWATCH, SAT_LWATCH, SAT_VWATCH lo,hi: writes into those offsets of work RAM
    // high, work RAM low and VDP1 VRAM (lo > hi: off), from frame SAT_VWATCHFROM on.
    struct Range {
        uint32_t lo = 1, hi = 0;
        bool on() const { return lo <= hi; }
        bool holds(uint32_t o) const { return o >= lo && o <= hi; }
    };
    Range highWatch, lowWatch, vramWatch;
    int64_t watchFrom = 0;
    bool watchChanges = false;  // SAT_WATCHCHANGES: unchanged work RAM high writes are skipped
    bool shadowWatch = false;   // SAT_WATCH: 32-bit writes to 0x06000348
    static SaturnSwitches& get();
    static SaturnSwitches fromEnvironment();
};

class Saturn final : public SCUBus, public SMPCHost, public CDBlockHost, public chips::SCSPHost, public VDP1Host {
public:
    static constexpr uint32_t biosSize = 0x80000, workSize = 0x100000, backupSize = 0x8000, cartSize = 0x400000;
    static constexpr int linesNTSC = 263, linesPAL = 313;

    // With `stv` the machine is an ST-V: the board serves the cartridge and I/O areas and
    // the SMPC's ports carry its EEPROM. The board outlives the machine.
    Saturn(const std::vector<uint8_t>& bios, std::shared_ptr<const CDImage> disc, bool pal, STVSlot* stv = nullptr);
    ~Saturn() override;
    Saturn(const Saturn&) = delete;
    Saturn& operator=(const Saturn&) = delete;

    // Zeroes the 32 KiB and writes "BackUpRam Format" at 0, 16, 32 and 48.
    static void formatBackupRAM(uint8_t* ram);

    // The memory map, for every master; `cpu` picks the data array (0 master, 1 slave).
    uint8_t read8(uint32_t a, int cpu);
    uint16_t read16(uint32_t a, int cpu);
    uint32_t read32(uint32_t a, int cpu);
    void write8(uint32_t a, uint8_t v, int cpu);
    void write16(uint32_t a, uint16_t v, int cpu);
    void write32(uint32_t a, uint32_t v, int cpu);
    int acknowledge(int level, int cpu);

    void powerOn();
    void runFrame();
    // The first `count` lines of a frame as runFrame runs them, the frame not closed: a
    // bounded run for the fuzz programs, which load a saved state after it.
    void runFirstLines(int count);

    void saveState(StateWriter& w) const { saveState(w, true); }
    // Reads into the live machine; a failed read leaves it part written (the core
    // restores its snapshot then), but for the large memories (work RAM, backup RAM,
    // cache lines, cartridge RAM, and the chips' video RAM, frame buffers, sound RAM and
    // sector buffers), copied only once all the rest has read well.
    bool loadState(StateReader& r) {
        if (!readState(r, true)) return false;
        takeMemories();
        return true;
    }
    // The parts of loadState for a core whose own record goes on after the machine's:
    // readState reads all but the large memories, noting where they lie in the record,
    // and takeMemories copies them from there (the record still alive) once the core's
    // part has read well too. With `memories` false the record leaves them out: the
    // snapshot a core goes back to after a refused load, which never reached them.
    void saveState(StateWriter& w, bool memories) const;
    bool readState(StateReader& r, bool memories);
    void takeMemories();
    // A large memory of the core's own record (its picture), taken with the machine's.
    void noteMemory(StateReader& r, std::span<uint8_t> into) { memoriesRead_.note(r, into); }
    // Fuzz-only: takeMemories for a machine whose memories already hold the record's
    // bytes but at the offsets `changed` (StateMemories::takeChanged).
    void takeChangedMemories(const uint8_t* record, std::span<const size_t> changed) {
        memoriesRead_.takeChanged(record, changed);
    }

    int linesPerFrame() const { return pal_ ? linesPAL : linesNTSC; }
    int cyclesPerLine() const { return fastClock_ ? 1820 : 1708; }

    // SMPCHost
    int64_t masterCycles() const override;
    bool pal() const override { return pal_; }
    bool fastClock() const override { return fastClock_; }
    void setFastClock(bool fast) override { fastClock_ = fast; }
    int64_t nextVisibleEnd() const override;
    void systemReset() override;
    void masterNMI() override;
    void slaveReset(bool held) override;
    void stopSlave() override { slaveRunning_ = false; }
    void soundReset(bool held) override { sound->setReset(held); }
    void raiseSystemManager() override { scu->raise(SCU::SystemManager); }
    bool stv() const override { return stv_ != nullptr; }
    void setSoundHalted(bool halted) override { sound->halted = halted; }
    void eepromWrite(bool cs, bool clk, bool di) override {
        if (stv_) stv_->eepromLines(cs, clk, di);
    }
    bool eepromDataOut() const override { return stv_ && stv_->eepromDataOut(); }
    // SCUBus
    uint16_t scuRead16(uint32_t a) override { return read16(a, 0); }
    void scuWrite16(uint32_t a, uint16_t v) override { write16(a, v, 0); }
    uint32_t scuRead32(uint32_t a) override { return read32(a, 0); }
    void scuWrite32(uint32_t a, uint32_t v) override { write32(a, v, 0); }
    void setMasterIRQ(int level, bool on) override;
    void vdp1DrawingEnded() override { vdp1->drawingEnded(); }
    // VDP1Host
    int64_t vdp1Now() const override { return sh2[0].now(); }
    bool vdp1EndPending() const override { return scu->registers().vdp1EndAt != SCU::none; }
    void vdp1SetEnd(int64_t at) override { scu->setVDP1End(at); }
    void vdp1EndedNow() override {
        scu->setVDP1End(SCU::none);
        scu->spriteDrawEnd();
    }
    int64_t vdp1TraceFrame() const override { return frameCount_; }
    int64_t vdp1TraceLine() const override { return line_; }
    // CDBlockHost
    void pushCDAudio(const uint8_t* sector) override { sound->pushCDAudio(sector); }
    int64_t frameCount() const override { return frameCount_; }
    Caller traceCaller() const override { return {sh2[0].pr, sh2[0].r[15], sh2[0].sr, line_}; }
    // SCSPHost
    double soundLinesPerSecond() const override { return pal_ ? 15650.0 : 15734.238; }
    void soundInterrupt() override;
    int64_t debugFrame() const override { return frameCount_; }
    int64_t debugLine() const override { return line_; }
    // SCUBus
    bool tracesDMA() const override { return sw_.dmaLog; }
    int64_t scuTraceFrame() const override { return frameCount_; }

    std::vector<uint8_t> bios, workLow, workHigh, backupRAM, cartRAM;
    std::array<std::vector<uint8_t>, 2> cacheData;
    std::array<std::span<uint8_t>, 6> memories();
    std::array<SaturnBus, 2> buses;
    std::array<SH2, 2> sh2;
    SH2& master() { return sh2[0]; }
    SH2& slave() { return sh2[1]; }

    std::unique_ptr<SCU> scu;
    std::unique_ptr<SMPC> smpc;
    std::unique_ptr<VDP1> vdp1;
    std::unique_ptr<VDP2> vdp2;
    std::unique_ptr<CDBlock> cd;
    std::unique_ptr<chips::SCSPSound> sound;

    bool backupUsed = false;
    std::array<int64_t, 2> captures{};
    bool slaveRunning() const { return slaveRunning_; }
    int line() const { return line_; }
    int visibleLines() const { return visibleLines_; }
    int64_t lineStart() const { return lineStart_; }
    int64_t frames() const { return frameCount_; }
    int64_t dspCredit() const { return dspCredit_; }
    const SaturnSwitches& switches() const { return sw_; }
    // The write watches, tested once on each write into their memory.
    bool watchesHigh() const { return sw_.highWatch.on() || sw_.shadowWatch; }
    void noteHighWrite(uint32_t a, uint32_t v, int size, int cpu);
    // After the tests change the watch switches: the buses look again.
    void applyWatches();
    SaturnSwitches& switches() { return sw_; }

private:
    friend class SaturnBus;
    // Where the last readState found each large memory in its record, the chips' too.
    StateMemories memoriesRead_;
    uint16_t ioRead16(uint32_t a, int cpu);
    void ioWrite16(uint32_t a, uint16_t v, int cpu);
    uint8_t ioRead8(uint32_t a, int cpu);
    void ioWrite8(uint32_t a, uint8_t v, int cpu);
    void capture(int cpu);
    // The ST-V board's areas: I/O at 0x00400000-0x004FFFFF, cartridge 0x02000000-0x04FFFFFF.
    bool stvArea(uint32_t a) const { return stv_ && ((a >> 20) == 0x004 || a - 0x02000000 < 0x03000000); }
    uint16_t stvRead16(uint32_t a);
    void loadVectors(SH2& cpu);
    void scuRegisterWrite(uint32_t a, uint32_t value, uint32_t mask);
    void logDSPPort(uint32_t offset, uint32_t value, uint32_t mask);
    void smpcWrite(uint32_t a, uint8_t v);
    void noteWatchedWrite(const char* area, uint32_t offset, uint32_t v, int size, int cpu, int& count, int limit);

    void runLine();
    void run(int64_t until);
    void runCPU(int cpu, int64_t until);
    // The earliest event of the SMPC, the CD block and the SCU.
    int64_t chipEvents() const { return std::min({smpc->nextEvent(), cd->nextEvent(), scu->nextEvent()}); }
    void runDSP(int64_t cycles);
    void endOfFrameDiagnostics();
    void lineStartDiagnostics();
    void printHistograms() const;

    SaturnSwitches sw_;
    STVSlot* stv_ = nullptr;
    bool pal_ = false, fastClock_ = false, slaveRunning_ = false;
    int line_ = 0, visibleLines_ = 224;
    int64_t lineStart_ = 0;
    bool inVBlank_ = false;
    int64_t frameCount_ = 0, dspCredit_ = 0;
    int dspPortLogged_ = 0;        // SAT_DSPLOG's port lines so far
    int workWatchCount_ = 0, vramWatchCount_ = 0;  // the watch lines so far
    uint8_t dspPortAddress_ = 0;   // the last byte written to PDA

public:
    // SAT_PCSAMPLE's counts: program counter (low two bits clear) and PR to samples.
    std::map<uint32_t, int64_t> pcHistogram, prHistogram;
};

}  // namespace vantile::saturn
