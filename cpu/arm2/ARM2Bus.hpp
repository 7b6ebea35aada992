#pragma once
// What the ARM2 needs of its machine. The processor keeps no clock: every access and
// every internal cycle is a call here, and the machine charges the time. A refused
// access sets `aborted`, which the processor reads and clears after each access.

#include <cstdint>

namespace vantile::arm2 {

class ARM2Bus {
public:
    virtual ~ARM2Bus() = default;
    // Addresses are cut to 26 bits by the bus; `sequential` marks an S cycle.
    virtual uint32_t read32(uint32_t address, bool sequential) = 0;
    virtual uint32_t read8(uint32_t address, bool sequential) = 0;  // the byte in bits 0-7
    virtual void write32(uint32_t address, uint32_t value, bool sequential) = 0;
    virtual void write8(uint32_t address, uint32_t value, bool sequential) = 0;
    virtual void idle(int cycles) = 0;
    // A block transfer's `count` words from `address` (count >= 1) at once: the host
    // address of the first when they all lie in plain memory the processor may use and
    // nothing else in the machine can happen during them, the bus having charged their
    // cycles (one N cycle, then S cycles); null otherwise, nothing charged.
    virtual uint8_t* blockMemory(uint32_t address, int count, bool write) {
        (void)address, (void)count, (void)write;
        return nullptr;
    }

    // Instruction fetches from the 4 KB piece holding `address`: the host address of its
    // first byte when every word of it reads as plain memory that cannot refuse, with the
    // cycles an S and an N fetch cost there (charged through idle); null otherwise. The
    // processor keeps the piece until forgetFetchPage() on it: a machine calls that when
    // its map or its memory timing changes; the processor itself does on a mode change.
    virtual const uint8_t* fetchMemory(uint32_t address, int& costS, int& costN) {
        (void)address, (void)costS, (void)costN;
        return nullptr;
    }

    bool aborted = false;    // set by a refused access
    bool privileged = true;  // written by the processor: FIQ, IRQ or SVC mode
};

}  // namespace vantile::arm2
