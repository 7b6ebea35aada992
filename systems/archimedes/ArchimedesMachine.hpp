#pragma once
// The Archimedes below the core: an ARM2 whose bus is this machine, which plays the
// MEMC itself (address decode, page translation and protection, the DMA registers),
// with the IOC, VIDC, keyboard, CMOS clock and floppy controller. Time advances only
// through bus traffic: each access is charged before it is made, and the chips are run
// up to it when one of them has an event due or the access reaches them.

#include "cpu/arm2/ARM2.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/Coverage.hpp"
#include "emukit/HotInline.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/archimedes/ArchimedesKeyboard.hpp"
#include "systems/archimedes/IOC.hpp"
#include "systems/archimedes/PCF8583.hpp"
#include "systems/archimedes/VIDC.hpp"
#include "systems/archimedes/WD1772.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vantile::arc {

class ArchimedesMachine final : public arm2::ARM2Bus {
public:
    static constexpr size_t memorySize = 2097152;
    static constexpr int64_t clockRate = 8000000;
    static constexpr int64_t frameLimit = 1600000;
    // The audio buffers hold the longest frame the limit allows plus the last access.
    static constexpr int64_t maxFrameClocks = frameLimit + 4096;

    ArchimedesMachine(const std::vector<uint8_t>& rom, std::optional<std::vector<uint8_t>> cmos);
    ArchimedesMachine(const ArchimedesMachine&) = delete;
    ArchimedesMachine& operator=(const ArchimedesMachine&) = delete;

    void powerOn();
    void runFrame();
    // At most `budget` cycles of the frame under way, ending early at its end: a bounded
    // run for the state fuzz program, which loads a state after it (the frame's sound is
    // not closed off, as runFrame's end does).
    void runSlice(int64_t budget);

    // Plain RAM and the ROM straight through the maps; everything else, and every
    // refused access, through the full decode.
    VANTILE_HOT uint32_t read32(uint32_t address, bool sequential) override {
        const uint32_t a = address & 0x3FFFFFC;
        if (a < mappedTop) {
            if (uint8_t* p = readMap[mapIndex(a)]) {
                step(sequential ? 1 : 2);
                return word(p + (a & 0xFFC));
            }
        } else if (a >= 0x3800000 && !romAtZero) {
            step(sequential ? romCostS : romCostN);
            return romWord(a);
        }
        return decodeRead32(address, sequential);
    }
    VANTILE_HOT uint32_t read8(uint32_t address, bool sequential) override {
        const uint32_t a = address & 0x3FFFFFF;
        if (a < mappedTop) {
            if (uint8_t* p = readMap[mapIndex(a)]) {
                step(sequential ? 1 : 2);
                return p[a & 0xFFF];
            }
        }
        return decodeRead8(address, sequential);
    }
    VANTILE_HOT void write32(uint32_t address, uint32_t value, bool sequential) override {
        const uint32_t a = address & 0x3FFFFFF;
        if (a < mappedTop) {
            if (uint8_t* p = writeMap[mapIndex(a)]) {
                step(sequential ? 1 : 2);
                std::memcpy(p + (a & 0xFFC), &value, 4);  // the host is little-endian too
                return;
            }
        }
        decodeWrite32(address, value, sequential);
    }
    VANTILE_HOT void write8(uint32_t address, uint32_t value, bool sequential) override {
        const uint32_t a = address & 0x3FFFFFF;
        if (a < mappedTop) {
            if (uint8_t* p = writeMap[mapIndex(a)]) {
                step(sequential ? 1 : 2);
                p[a & 0xFFF] = static_cast<uint8_t>(value);
                return;
            }
        }
        decodeWrite8(address, value, sequential);
    }
    void idle(int cycles) override { step(cycles); }
    // The pieces read32 takes straight through the maps: RAM and the ROM up high.
    const uint8_t* fetchMemory(uint32_t address, int& costS, int& costN) override {
        const uint32_t a = address & 0x3FFFFFC;
        if (a < mappedTop) {
            costS = 1, costN = 2;
            return readMap[mapIndex(a)];
        }
        if (a >= 0x3800000 && !romAtZero) {
            costS = romCostS, costN = romCostN;
            return &rom[a & 0x1FF000];
        }
        return nullptr;
    }
    // RAM words of one 4 KB piece, the whole run's time short of the next event.
    VANTILE_HOT uint8_t* blockMemory(uint32_t address, int count, bool write) override {
        const uint32_t a = address & 0x3FFFFFC;
        if (a >= mappedTop || (a & 0xFFF) + 4u * static_cast<uint32_t>(count) > 0x1000) return nullptr;
        uint8_t* p = (write ? writeMap : readMap)[mapIndex(a)];
        const int64_t c = count + 1;
        if (!p || cycles + c >= nextEvent) return nullptr;  // also while DMA cycles are owed
        cycles += c;
        return p + (a & 0xFFF);
    }
    std::optional<uint8_t> peek(uint32_t address) const;

    // `memories` false leaves the RAM and the picture out; a load given StateMemories
    // notes them there (copied once the whole state has read well), else copies them.
    void save(StateWriter& w, bool memories = true) const;
    void load(StateReader& r, StateMemories* memories = nullptr);
    // Whether the fields `load` checks before the chips' own (the memory controller's,
    // the counters, the sound slots) pass, the machine left as it is: false for a state
    // `load` would refuse, so a caller can refuse it before taking a snapshot.
    bool fieldsPass(StateReader& r) const;

    arm2::BasicARM2<ArchimedesMachine> cpu{*this};
    IOC ioc;
    VIDC vidc;
    ArchimedesKeyboard keyboard;
    PCF8583 cmos;
    WD1772 fdc;
    std::vector<uint8_t> ram = std::vector<uint8_t>(memorySize);
    std::vector<uint8_t> rom = std::vector<uint8_t>(memorySize, 0xFF);
    uint32_t memcControl = 0;
    int pageShift = 12;
    uint32_t pageMask = 0xFFF;
    std::vector<int32_t> logicalPage = std::vector<int32_t>(8192, -1);
    std::vector<uint8_t> logicalPPL = std::vector<uint8_t>(8192, 0);
    std::vector<int32_t> physicalOwner = std::vector<int32_t>(128, -1);
    bool romAtZero = true;
    int64_t vinit = 0, vstart = 0, vend = 0, cinit = 0, sstart = 0, sendn = 0;
    int64_t videoPointer = 0, cursorPointer = 0, soundPointer = 0, soundEnd = 0;
    uint8_t latchA = 0xFF, latchB = 0xFF;
    int64_t cycles = 0, debt = 0, line = 0, lineCycle = 0, lineLength = 512, field = 0;
    bool frameDone = false;
    int64_t frameStart = 0;
    // Not saved: a frame ends with the chips caught up. synced is the cycle the chips
    // have reached, eventAt the next chip event, nextEvent the same or, while DMA cycles
    // are owed, now.
    int64_t synced = 0, nextEvent = 0, eventAt = 0;
    // Host addresses of each 4 KB of the logical and physical RAM space that an access
    // may use without a check, user mode first, then the supervisor's; null where the
    // MEMC refuses, the ROM overlays or nothing is mapped. Rebuilt from the page table,
    // the protection levels, the MEMC's control and the ROM overlay when they change.
    static constexpr uint32_t mappedTop = 0x3000000, mapChunks = mappedTop >> 12;
    std::vector<uint8_t*> readMap = std::vector<uint8_t*>(2 * mapChunks);
    std::vector<uint8_t*> writeMap = std::vector<uint8_t*>(2 * mapChunks);
    int romCostN = 4, romCostS = 4;
    BlipBuffer audioLeft{double(clockRate), 48000, maxFrameClocks, 4.0, 0.5};
    BlipBuffer audioRight{double(clockRate), 48000, maxFrameClocks, 4.0, 0.5};
    int64_t soundCycle = 0;
    std::array<uint8_t, 16> soundFIFO{};
    int64_t soundFIFOIndex = 16, soundSlot = 0;
    std::array<float, 8> slotL{}, slotR{};
    float levelL = 0, levelR = 0, outL = 0, outR = 0;
    std::array<uint8_t, 4096> lineBytes{};
    std::array<uint8_t, 8> cursorBytes{};
    std::optional<std::vector<uint8_t>> cmosDefaults;

private:
    // Time for an access: the chips see it only when one of them has something to do
    // (the next line, sound byte, timer underflow, keyboard byte or floppy event) or the
    // processor reaches them; until then `synced` stays behind. Each chip's advance over
    // a stretch without such an event equals its advance in pieces, so this is exact.
    // DMA cycles owed (`debt`) are added to the next access: nextEvent is brought forward
    // to now while any are owed, so the common access never looks at them.
    VANTILE_HOT void step(int64_t n) {
        cycles += n;
        if (cycles >= nextEvent) [[unlikely]] catchUp(n);
    }
    // Brings the chips up to `cycles` before an access to them; no event falls due.
    void sync() {
        if (cycles != synced) {
            advance(cycles - synced);
            synced = cycles;
        }
    }
    [[gnu::noinline]] void catchUp(int64_t c);
    void advance(int64_t c);
    void schedule();
    size_t mapIndex(uint32_t a) const { return (privileged ? mapChunks : 0) + (a >> 12); }
    static uint32_t word(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    [[gnu::noinline]] uint32_t decodeRead32(uint32_t address, bool sequential);
    [[gnu::noinline]] uint32_t decodeRead8(uint32_t address, bool sequential);
    [[gnu::noinline]] void decodeWrite32(uint32_t address, uint32_t value, bool sequential);
    [[gnu::noinline]] void decodeWrite8(uint32_t address, uint32_t value, bool sequential);
    void mapChunk(uint32_t chunk);
    void mapLogicalPage(uint32_t page);
    // Every chunk mapped again (a load, a reset, a control register write): 12,288 chunks
    // going the same few ways, kept out of the fuzz build's coverage hooks.
    VANTILE_NO_COVERAGE void mapAll();
    void loadFields(StateReader& r, StateMemories* memories);
    int romCost(bool sequential) const {
        switch (memcControl >> 6 & 3) {
        case 0: return 4;
        case 1: return 3;
        case 2: return 2;
        default: return sequential ? 2 : 3;
        }
    }
    static int ioCost(uint32_t a) {
        static constexpr int costs[] = {5, 4, 2, 4};
        return costs[a >> 19 & 3];
    }
    uint32_t ramWord(uint32_t a) const { return word(&ram[a & 0x1FFFFC]); }
    uint32_t romWord(uint32_t a) const { return word(&rom[a & 0x1FFFFC]); }
    int64_t translate(uint32_t a, bool write) const;
    uint8_t ioRead(uint32_t a);
    void ioWrite(uint32_t a, uint8_t value);
    void memcWrite(uint32_t a);
    void camWrite(uint32_t a);
    void setPageSize(uint32_t size);
    void endLine();
    void soundByte();
    void wire();
    bool ioLog_ = false;
    bool soundLog_ = false;
    bool fixedTime_ = false;
};

}  // namespace vantile::arc
