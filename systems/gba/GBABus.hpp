#pragma once
// The Game Boy Advance's bus as the ARM7TDMI sees it: the memory map and its wait states,
// the game pak's prefetch buffer, and the one cycle timeline the processor, the prefetcher
// and the DMA channels (the sound FIFOs' too) share, with the arbiter's bookkeeping of who
// had the bus when and the interrupt pipeline's stalls while the processor waited for it.
// The machine owns it; the I/O page, video memory and the cartridge's backup answer
// through the machine.

#include "cpu/arm7tdmi/ARM7TDMI.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace vantile::gba {

class GBAMachine;

class GBABus final {
public:
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();

    GBABus(GBAMachine& machine, const std::vector<uint8_t>& romImage);
    // As above, taking over `storage`'s work RAM and cartridge blocks (their contents
    // are put back as the constructor's by power()).
    GBABus(GBAMachine& machine, const std::vector<uint8_t>& romImage, GBABus&& storage);
    GBABus(const GBABus&) = delete;
    GBABus& operator=(const GBABus&) = delete;

    // The memory map's own storage (video memory is the picture unit's).
    std::vector<uint8_t> bios = std::vector<uint8_t>(0x4000);
    std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000);
    std::vector<uint8_t> iwram = std::vector<uint8_t>(0x8000);
    std::vector<uint8_t> rom;
    uint32_t romSize = 0;

    // The timeline: every access, internal cycle and transfer adds its cycles here.
    int64_t cycles = 0;
    // The end of the last bus access: the processor's internal cycles after it leave the bus
    // free, and a sound FIFO transfer may take it then, the processor running on beside it.
    int64_t busFreeFrom = 0;

    // Wait states: WAITCNT, and the memory control register's EWRAM timing.
    std::array<int, 6> romWait{5, 5, 5, 5, 5, 5};
    int sramWait = 5;
    uint32_t memoryControl = 0x0D000020;
    int ewramHalf = 3;
    bool prefetchEnabled = false;
    uint16_t waitControl = 0;
    void applyWaitControl(bool resetPrefetch);
    // In the bitmap modes video RAM's top mirror 0x18000-0x1BFFF (of 0x10000-0x13FFF, the
    // bitmap's there, not the objects') goes through the object unit, which cannot reach
    // that bank: reads give 0 and writes are lost (hw-test's vram-mirror). OFFSET is within
    // the 128 KiB window, 0x18000 or above.
    bool vramHole(uint32_t offset) const;
    // A sequential access at a 128 KiB boundary is non-sequential for the processor (its
    // address names the boundary); a transfer decides that from where its last access ended
    // (BOUNDARY false: the caller has).
    int accessCost(uint32_t a, bool word, bool sequential, bool boundary = true) const;

    // The last word the BIOS's bus carried, and the last value on the bus.
    uint32_t lastBIOSRead = 0xE129F000, openBus = 0;

    // The prefetch buffer: the next address the processor will ask for, the address it
    // reads, the cycles its read still waits, and whether it is stopped, running ahead of
    // the processor or full.
    uint32_t pfAddr = 0, pfLoad = 0;
    int pfWait = 1;
    bool pfStopped = true, pfAhead = false, pfFull = false;
    int64_t pfLastCycle = 0;
    bool pfWordMode = false;  // the last fetch through the prefetcher was a word (ARM state)
    // The processor's last opcode fetch from the game pak through the prefetcher, or its
    // last halfword one there with the prefetcher off, [from, to), and whether it was the fresh burst
    // the memory controller opened after a transfer (`cartNonSequential`).
    int64_t pfFetchFrom = -1, pfFetchTo = -1;
    bool pfFetchFresh = false;
    void stopPrefetch();
    // Runs the prefetcher on for BUDGET cycles in which it had the game pak to itself.
    void prefetchEngine(int64_t budget);

    // The interrupt pipeline stalls while the processor waits for the bus (a transfer
    // holding it when the processor wants it), not in its internal cycles nor in Halt:
    // the last two such waits, [from, to).
    std::array<int64_t, 2> stallFrom{}, stallTo{};
    void noteStall(int64_t from, int64_t to) {
        if (to <= from) return;
        if (from <= stallTo[1]) {
            stallTo[1] = std::max(stallTo[1], to);
            return;
        }
        stallFrom[0] = stallFrom[1];
        stallTo[0] = stallTo[1];
        stallFrom[1] = from;
        stallTo[1] = to;
    }
    int64_t stalledSince(int64_t from) const {
        int64_t n = 0;
        for (int i = 0; i < 2; ++i) n += std::max<int64_t>(0, std::min(stallTo[i], cycles) - std::max(stallFrom[i], from));
        return n;
    }
    // A request that happened at `from` has come `delay` pipeline cycles on.
    bool irqArrived(int64_t from, int delay) const { return cycles - from >= delay && cycles - from - stalledSince(from) >= delay; }
    // The processor's access a transfer held up is still waiting in its wait states: the
    // stall lasts to its last cycle (Interactions' Internal_Cycle_DMA_IRQ, _ST and _ST_p3,
    // in ROM code; in IWRAM the access has none).
    bool stallOpen = false;
    void accessEnded() {
        busFreeFrom = cycles;
        if (stallOpen) [[unlikely]] {
            stallOpen = false;
            if (stallTo[1] < cycles - 1) stallTo[1] = cycles - 1;
        }
    }

    // The arbiter. The first cycle a transfer may want the bus (`never` when none can); the
    // transfer takes it at the processor's next access from then (`dmaDue`).
    int64_t dmaCheckAt = never;
    void dmaDue() {
        if (cycles >= dmaCheckAt) [[unlikely]]
            arriveDMA();
    }
    // Set while the first half of an ARM opcode word from the game pak is on the bus.
    bool inOpcodeWord = false;
    // When the last ARM opcode word from the game pak ended: a transfer due in the internal
    // cycles after it takes the bus a cycle later than after other accesses
    // (Internal_Cycle_DMA_Mul, the one program that shows it).
    int64_t cartWordEndedAt = -1;
    int64_t busTakenFrom() const { return busFreeFrom + (busFreeFrom == cartWordEndedAt ? 2 : 1); }
    // Where a transfer falling due at DUE begins to take the bus from the processor, before
    // its start-up cycles. In an opcode fetch from the game pak that the memory controller
    // runs on its own it begins in the fetch's last cycle: the prefetcher's read on the game
    // pak's own bus (Interactions' Internal_Cycle_DMA_IRQ_Br_pre_tim and TIM_Br_pre) and, with
    // the prefetcher off, the fresh burst it opens after a transfer (DMA_pause_timing_end_1-3,
    // their horizontal-blank transfer due in the fetch after an immediate one). After other
    // accesses it begins from the cycle after them, or from `busTakenFrom` when the bus has
    // been free since.
    int64_t takeoverFrom(int64_t due) const {
        if (busFreeFrom == pfFetchTo && due > pfFetchFrom && due < pfFetchTo && (prefetchEnabled || pfFetchFresh))
            return pfFetchTo - 1;
        return std::max(busTakenFrom(), due);
    }
    // A transfer left the processor's next code fetch from the cartridge non-sequential: the
    // memory controller's burst ended when the transfer took the bus (after an immediate
    // transfer, hw-test's force-nseq-access, whatever the transfer touched), or the
    // cartridge's address counter went elsewhere.
    bool cartNonSequential = false;
    // The cycle an immediate transfer, or one whose last cartridge read ended next to a
    // 128 KiB boundary, gave the bus back (-1: none since); a non-sequential game-pak fetch
    // going to the bus then overlaps that cycle (one the prefetch buffer answers does not).
    int64_t immediateEndedAt = -1;
    void overlapTail(uint32_t r, bool s) {
        if (cycles == immediateEndedAt) [[unlikely]] {
            if (r >= 8 && r <= 13 && !s) {
                if (stallTo[1] == cycles) --stallTo[1];  // the processor waits no longer there
                cycles -= 1;
            }
            immediateEndedAt = -1;
        }
    }

    // The state a power-on leaves (memory cleared, wait states from a cleared WAITCNT).
    void power();

    // The processor's side (ARM7TDMIBusType): each access adds its cost to `cycles`.
    uint32_t fetch16(uint32_t a, bool s);
    uint32_t fetch32(uint32_t a, bool s);
    uint32_t read8(uint32_t a, bool s) {
        dmaDue();
        dataCost(a, false, s);
        return readMemory8(a);
    }
    uint32_t read16(uint32_t a, bool s) {
        dmaDue();
        dataCost(a, false, s);
        return readMemory16(a, false);
    }
    uint32_t read32(uint32_t a, bool s) {
        dmaDue();
        dataCost(a, true, s);
        return readMemory32(a, false);
    }
    void write8(uint32_t a, uint32_t v, bool s) {
        dmaDue();
        dataCost(a, false, s);
        writeMemory8(a, static_cast<uint8_t>(v));
    }
    void write16(uint32_t a, uint32_t v, bool s) {
        dmaDue();
        dataCost(a, false, s);
        writeMemory16(a, static_cast<uint16_t>(v));
    }
    void write32(uint32_t a, uint32_t v, bool s) {
        dmaDue();
        dataCost(a, true, s);
        writeMemory32(a, v);
    }
    bool handleSWI(uint32_t comment);

    // Raw access, no cycles (the DMA channels' and the BIOS calls' side too).
    uint32_t readMemory8(uint32_t a);
    uint32_t readMemory16(uint32_t a, bool fetch);
    uint32_t readMemory32(uint32_t a, bool fetch);
    void writeMemory8(uint32_t a, uint8_t v);
    void writeMemory16(uint32_t a, uint16_t v);
    void writeMemory32(uint32_t a, uint32_t v);
    // An opcode word from the game pak's 16-bit bus is two halfword reads; a transfer falling
    // due during the first takes the bus between them, the second staying sequential.
    void cartWord(uint32_t a, bool s);

private:
    void insert(const std::vector<uint8_t>& romImage);  // the cartridge's blocks, sized

    GBAMachine& m;

    void arriveDMA();
    void dataCost(uint32_t a, bool word, bool s) {
        overlapTail(a >> 24 & 15, s);
        if ((a >> 24 & 15) >= 8) stopPrefetch();
        cycles += accessCost(a, word, s);
        accessEnded();
    }
    void prefetchFetch(uint32_t a, bool word, bool s);
    bool fetchOpening(uint32_t a, uint32_t r, bool& s, bool word);
    int nextWait(uint32_t x) const;
    bool eepromWindow(uint32_t a) const;
    uint32_t readCart(uint32_t a, int width);
    void writeCartPort(uint32_t a, uint32_t value, int width);
    void writeBackup(uint32_t a, uint8_t byte);
};

}  // namespace vantile::gba
