#pragma once
// The SVP cartridge chip: the SSP1601 DSP with 128 KB of DRAM shared with the 68000,
// instruction RAM, the XST handshake registers and the programmable memory access
// through which the DSP streams words from and to DRAM, instruction RAM and the ROM.

#include "emukit/StateSerializer.hpp"
#include "cpu/ssp1601/SSP1601.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantile::md {

class SVP final {
public:
    using DSP = ssp1601::SSP1601<SVP>;

    // `rom` is the machine's ROM buffer (a power of two in size); it outlives the chip.
    SVP(const uint8_t* rom, uint32_t romMask);
    ~SVP();

    static bool isSVPGame(const std::vector<uint8_t>& rom);

    void reset();
    uint16_t read68k(uint32_t address);
    void write68k(uint32_t byteAddress, uint8_t value);
    uint16_t readExternal(int reg);
    void writeExternal(int reg, uint16_t value);
    std::optional<uint16_t> pmAccess(int reg, bool write, uint16_t value);
    // pmAccess without the optional, for the DSP's register reads and writes: true with
    // the word in `out` where the access went through the programmable memory access.
    // (A call per optional under the sanitizers had been much of the DSP's time.)
    bool pmTry(int reg, bool write, uint16_t value, uint16_t& out);
    uint16_t stored(uint32_t pmac, uint16_t value) const;  // the word a DRAM write through pmac stores
    // The DSP's bus: its program, and a read of its accumulator's low word, which
    // restarts the set-up sequence of the programmable memory access.
    // romWord written out here: the DSP fetches every instruction through this.
    uint16_t readProgram(uint16_t wordAddress) const {
        if (wordAddress < 0x400) return iram[wordAddress];
        const uint32_t b = (uint32_t(wordAddress) * 2) & romMask;
        return static_cast<uint16_t>(rom[b] << 8 | rom[(b + 1) & romMask]);
    }
    void accumulatorLowRead() { emuStatus &= ~int64_t{3}; }
    uint16_t romWord(uint32_t wordAddress) const {
        uint32_t b = (wordAddress * 2) & romMask;
        return static_cast<uint16_t>(rom[b] << 8 | rom[(b + 1) & romMask]);
    }
    // One scan line of DSP time (3/7 of the line's master clocks).
    void runLine() {
        int64_t budget = clockRemainder + 10260;
        ssp.run(budget / 7);
        clockRemainder = budget % 7;
    }

    void save(StateWriter& w) const;
    // A bad field (the carried clock, the DSP's stack pointer or budget) fails the
    // reader and leaves the chip unchanged.
    void load(StateReader& r);

    const uint8_t* rom;
    uint32_t romMask;
    std::vector<uint16_t> dram;
    std::vector<uint16_t> iram;
    // Plain arrays: a std::array's subscript is a call of its own under the sanitizers.
    uint32_t pmacRead[6]{}, pmacWrite[6]{};
    uint32_t pmc = 0;
    int64_t emuStatus = 0;
    uint16_t xst = 0, xst2 = 0;
    DSP ssp;
    int64_t clockRemainder = 0;
    // Where a load reads the memories before they are swapped in.
    std::vector<uint16_t> loadDram, loadIram;
};

}  // namespace vantile::md
