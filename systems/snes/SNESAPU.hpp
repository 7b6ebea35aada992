#pragma once
// The console's sound module as the machine sees it: the SPC700 and S-DSP, the
// 32-to-48 kHz resampler and the 48 kHz queue; its state "SNESAPU"; SPC files.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/snes/SMP.hpp"
#include "systems/snes/Resampler32to48.hpp"

namespace vantile::snes {

struct SPCRegisters {
    uint16_t pc;
    uint8_t a, x, y, sp, psw;
};

class SNESAPU {
public:
    explicit SNESAPU(VideoStandard video);
    SNESAPU(const SNESAPU&) = delete;
    SNESAPU& operator=(const SNESAPU&) = delete;

    SMP smp;
    Resampler32to48 resampler;
    SampleFIFO fifo{16384};
    std::optional<std::vector<int16_t>> capture32k;

    void reset();
    uint8_t readPort(int port) const { return smp.portOut[port & 3]; }
    void writePort(int port, uint8_t value) { smp.portIn[port & 3] = value; }
    void run(int64_t masterClocks) { smp.run(masterClocks); }
    void runSPCCycles(int64_t cycles) { smp.runCycles(cycles); }
    int64_t spcCycles() const { return smp.clock; }
    int readAudio(int16_t* into, int maxFrames) { return static_cast<int>(fifo.read(into, maxFrames)); }
    int64_t audioFramesAvailable() const { return fifo.count; }
    SPCRegisters registers() const { return {smp.cpu.pc, smp.cpu.a, smp.cpu.x, smp.cpu.y, smp.cpu.sp, smp.cpu.psw()}; }
    uint8_t dspRegister(int index) const { return smp.dsp.regs[index & 127]; }

    // `memories`: with the sound RAM, as in every save but the snapshot of a machine's
    // load (SNESMachine::saveState).
    void saveState(StateWriter& w, bool memories = true);
    // Fails the reader and leaves the unit unchanged on a bad state.
    void loadState(StateReader& r);
    // loadState without its snapshot, for a caller that puts the whole unit back itself
    // on a bad state (the machine's load, whose core keeps a snapshot of everything):
    // the unit is left part-read then.
    // The sound RAM is only noted in `later`, to be copied once the whole state has read well.
    void loadStateUnguarded(StateReader& r, StateMemories& later) { readInto(r, &later); }
    // Throws EmulatorError::corrupt("not an SPC file").
    void loadSPC(std::span<const uint8_t> file);

    static std::array<int32_t, 512> gaussTable() { return SDSP::gaussTable(); }
    static std::pair<std::string, bool> resamplerReport();

private:
    void installSink();
    void readInto(StateReader& r, StateMemories* later = nullptr);

    std::vector<uint8_t> loadBackup_;  // loadState's copy of the chip as it was, kept between loads
};

}  // namespace vantile::snes
