#pragma once
// The Cx4: a 24-bit coprocessor running 16-bit instruction words from a two-page program
// cache loaded from the cartridge ROM, with 3 KiB of data RAM shared with the S-CPU, a
// computed data ROM, its own DMA and bus transfers. Time is master clocks × 65,536.

#include <array>
#include <cstdint>
#include <optional>

#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class Cx4 {
public:
    Cx4(const uint8_t* rom, int64_t romSize, uint8_t* ram, int64_t ramSize, bool pal);

    const uint8_t* rom;
    int64_t romSize;
    uint8_t* ram;
    int64_t ramSize;
    std::array<uint16_t, 512> programRAM{};
    std::array<uint8_t, 3072> dataRAM{};
    int64_t time = 0;
    int64_t masterPerChipClock;
    int64_t busyUntil = 0;
    bool irqLine = false;
    int64_t pb = 0, pc = 0;
    bool flagN = false, flagZ = false, flagC = false, flagV = false, flagI = false;
    int64_t a = 0, p = 0, mul = 0, mdr = 0, romData = 0, ramData = 0, mar = 0, dpr = 0;
    std::array<int64_t, 16> gpr{};
    std::array<int64_t, 8> stack{};
    bool lock = false, halted = true, irqDisabled = false;
    int64_t romCount = 1;
    std::array<uint8_t, 32> vector{};
    int64_t waitROM = 3, waitRAM = 3;
    bool suspendEnable = false;
    int64_t suspendDuration = 0;
    bool cacheEnable = false;
    int64_t cachePage = 0;
    bool cachePreload = false, cacheLock0 = false, cacheLock1 = false;
    int64_t cacheAddress0 = 0, cacheAddress1 = 0, cacheBase = 0, cachePB = 0, cachePC = 0;
    // The page at pb is in the cache: cleared by whatever can move pb, the base or the pages.
    bool cacheValid = false;
    bool dmaEnable = false;
    int64_t dmaSource = 0, dmaTarget = 0, dmaLength = 0;
    bool busEnable = false, busReading = false, busWriting = false;
    int64_t busPending = 0, busAddress = 0;

    static int64_t dataROM(int index);

    void power();
    void run(int64_t until);
    // The S-CPU's side: ROM, data RAM and registers in banks $00-$3F/$80-$BF, and the
    // cartridge RAM in banks $70-$77 only (their $F0-$F7 mirrors are not the chip's).
    std::optional<uint8_t> cpuRead(uint32_t address, int64_t clock, uint8_t mdr);
    bool cpuWrite(uint32_t address, uint8_t value, int64_t clock);
    // The machine maps the ROM straight through unless this holds.
    bool busy(int64_t clock) const {
        return cacheEnable || dmaEnable || busPending != 0 || !halted || busyUntil > clock * 65536;
    }
    void saveState(StateWriter& w) const;
    // `machineClock` bounds the saved times: within a frame of the machine.
    void loadState(StateReader& r, int64_t machineClock);

    uint8_t read(int64_t address);
    void write(int64_t address, uint8_t value);
    uint8_t readIO(int64_t address, int64_t at);
    void writeIO(int64_t address, uint8_t value);
    void dispatch(uint16_t word);
    int64_t readRegister(int64_t r);
    void writeRegister(int64_t r, int64_t value);

private:
    int64_t wait(int64_t address) const;
    void step(int64_t n) {
        if (busEnable) [[unlikely]] stepBus(n);
        time += n * masterPerChipClock;
    }
    void stepBus(int64_t n);
    void execute(uint16_t word);
    void halt();
    bool cache();
    void dma();
    void advance() {
        pc = (pc + 1) & 0xFF;
        if (pc == 0) [[unlikely]] nextPage();
    }
    void nextPage();
    void idle(int64_t target);
    uint8_t status(int64_t at) const;
    int64_t add(int64_t x, int64_t y);
    int64_t subtract(int64_t x, int64_t y);
    void setNZ(int64_t v);
    void jump(bool taken, bool far, int64_t imm);
    void call(bool taken, bool far, int64_t imm);
    void returnFromCall();
    int64_t dataRAMIndex(int64_t address) const;
};

}  // namespace vantile::snes
