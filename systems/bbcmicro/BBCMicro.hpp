#pragma once
// The BBC Micro Model B: a 6502 on a 2 MHz bus, 32 KB of RAM, the MOS ROM, four
// paged-ROM slots (1 and 2 are sideways RAM), SHEILA at 0xFE00 with the 6845, video
// ULA, two 6522s, the 8271, the uPD7002 and the SN76489 on the slow data bus. Every
// processor access runs one cycle of every chip; accesses to the 1 MHz devices take a
// second cycle.

#include "chips/mc6845/MC6845.hpp"
#include "chips/mos6522/MOS6522.hpp"
#include "chips/sn76489/SN76489.hpp"
#include "cpu/mos6502/CPU6502.hpp"
#include "emukit/HotInline.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/bbcmicro/I8271.hpp"
#include "systems/bbcmicro/SAA5050.hpp"
#include "systems/bbcmicro/UPD7002.hpp"
#include "systems/bbcmicro/VideoULA.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vantile::bbc {

class BBCMicro final : public mos6502::CPU6502Bus {
public:
    using CPU = mos6502::BasicCPU6502<BBCMicro>;
    // Each opcode a function of its own, compiled in BBCOpcodes*.cpp: one switch holding
    // every opcode with this bus inlined took the compiler close to a minute.
    static constexpr bool cpuOpcodeFunctions = true;
    static constexpr int64_t minFrameCycles = 29952, maxFrameCycles = 79872;

    BBCMicro(const std::vector<uint8_t>& mos, const std::vector<uint8_t>& basic, const std::vector<uint8_t>& dfs,
             const std::vector<uint8_t>& teletextROM);
    BBCMicro(const BBCMicro&) = delete;
    BBCMicro& operator=(const BBCMicro&) = delete;

    void powerOn();
    // `mostCycles`: the frame cut short there, for fuzz programs that run a slice of one.
    void runFrame(int64_t mostCycles = maxFrameCycles);

    // Inline in the processor: most accesses only count the cycle and touch RAM or ROM.
    VANTILE_HOT uint8_t read(uint16_t address) override {
        cycle();
        if (address < 0x8000) return ram[address];  // most accesses: no stretch, no decode
        if (stretched(address)) cycle();
        return peek(address);
    }
    VANTILE_HOT void write(uint16_t address, uint8_t value) override {
        cycle();
        if (address < 0x8000) {
            // Only a byte the owed characters could still read needs them run first.
            if (address >= videoLow && address <= videoHigh) catchUpVideo();
            ram[address] = value;
            return;
        }
        if (stretched(address)) cycle();
        poke(address, value);
    }
    uint8_t peek(uint16_t address);
    void poke(uint16_t address, uint8_t value);
    uint8_t sheila(uint16_t address);
    // RAM address of a CRTC memory address and row line, with the screen-size wrap.
    int screenAddress(int ma, int ra) const;

    void save(StateWriter& w) const;
    // Arrays of the wrong length fail the reader; the core then restores its state.
    void load(StateReader& r);

    chips::MOS6522 sysVIA, userVIA;
    chips::MC6845 crtc{chips::MC6845::Model::hd6845};
    SAA5050 saa;
    VideoULA ula{saa};
    I8271 fdc;
    UPD7002 adc;
    chips::SN76489 psg{chips::SN76489::Variant::sn76489a, 2000000, 8, false, 200000, 48000};
    std::unique_ptr<CPU> cpu;

    std::array<uint8_t, 0x8000> ram{};
    std::array<uint8_t, 0x4000> mos{};
    std::array<std::array<uint8_t, 0x4000>, 4> roms{};
    int romsel = 0;
    uint8_t latch = 0;
    uint8_t sdbOut = 0xFF;
    std::array<uint8_t, 16> keyColumns{};
    int keyColumn = 0;
    bool breakKey = false;
    std::array<int, 4> joystick{0x8000, 0x8000, 0x8000, 0x8000};
    std::array<bool, 2> fire{};
    uint64_t cycles = 0;
    uint64_t frameStart = 0;
    // Video runs lazily: characters of cycles from videoCycle on are owed and run in
    // one go when something could see or change video state, or at videoDeadline, the
    // cycle of the next character that could move the vertical sync (a line end or the
    // odd field's half-line sync), so the system VIA sees each edge on its own cycle.
    uint64_t videoCycle = 0, videoDeadline = 0;
    // The RAM the characters up to the deadline read lies within these bounds.
    int videoLow = 0, videoHigh = 0x7FFF;
    void catchUpVideo() {
        if (videoCycle != cycles) runOwedVideo();
    }
    bool frameDone = false;
    bool vsyncWas = false;
    // Waiting loops are counted off pass by pass rather than run (off: every pass runs).
    bool skipWaitingLoops = true;
    uint64_t passesCountedOff = 0;

private:
    static bool stretched(uint16_t address) {
        unsigned page = address >> 8;
        if (page == 0xFC || page == 0xFD) return true;
        if (page != 0xFE) return false;
        unsigned block = (address >> 5) & 7;
        return block == 0 || block == 2 || block == 3 || block == 6;
    }
    // One 2 MHz cycle: the VIAs, the video, the disc controller and the converter all
    // run lazily, so a cycle only counts unless it is the next one something happens on.
    [[gnu::always_inline]] void cycle() {
        if (++cycles == nextEvent_) events();
    }
    [[gnu::noinline]] void events();
    uint64_t eventCount_ = 0;
    // A waiting loop: a straight run of instructions from `target` to a branch or jump back
    // to it at `branch` that stores nothing and reads only memory, ROM and VIA registers
    // that change only on an event (an interrupt flag or enable, a direction or latch).
    // Once a pass without an event has come back with the same registers, every pass from
    // those registers and the same VIA values is that pass again, up to the next event.
    struct WaitingLoop {
        uint16_t target = 0, branch = 0;
        int length = 0;  // instructions in a pass; 0: not such a loop
        uint8_t a = 0, x = 0, y = 0, s = 0, p = 0;
        uint64_t steps = 0, cycles = 0, cpuCycles = 0, events = 0;  // at the last visit
        bool verified = false;
        uint64_t passCycles = 0, passCPUCycles = 0;
        int inputs = 0;
        std::array<uint16_t, 4> input{};
        std::array<uint8_t, 4> inputValue{};
    };
    WaitingLoop loop_;
    uint64_t steps_ = 0;
    int waitingLoopLength(uint16_t target, uint16_t branch);
    [[gnu::noinline]] void backwardJump(uint16_t from);
    // The earliest of the three deadlines; every plan of one renews it.
    uint64_t nextEvent_ = 0;
    void planNextEvent() { nextEvent_ = std::min({viaDeadline_, videoDeadline, peripheralDeadline_}); }
    // The 8271 and the uPD7002 count every cycle; the cycles up to peripheralCycle_ have
    // run, and peripheralDeadline_ is the next on which either does more than count.
    uint64_t peripheralCycle_ = 0, peripheralDeadline_ = 0;
    void syncPeripherals() {
        if (peripheralCycle_ != cycles) runOwedPeripherals();
    }
    void runOwedPeripherals();
    void planPeripheralDeadline();
    int64_t quietPeripheralCycles() const;
    // The two VIAs tick on the 1 MHz (odd) cycles, lazily: the ticks of cycles up to
    // viaCycle have run; viaDeadline is the cycle of the next tick that does more than
    // count the timers down (or of every tick while the keyboard scan could raise CA2).
    // Anything that reads or drives a VIA runs the owed ticks first.
    uint64_t viaCycle_ = 0, viaDeadline_ = 0;
    void syncVIAs() {
        if (viaCycle_ == cycles) return;
        if (cycles < viaDeadline_) {
            // Before the deadline every owed tick is quiet and the plan holds.
            const int owed = static_cast<int>(cycles / 2 - viaCycle_ / 2);
            viaCycle_ = cycles;
            sysVIA.skipQuietTicks(owed);
            userVIA.skipQuietTicks(owed);
            if (latch & 8) keyColumn = (keyColumn + owed) & 15;
            return;
        }
        runOwedVIAs();
    }
    void runOwedVIAs();
    void planVIADeadline();
    void slowTick() {
        sysVIA.tick();
        userVIA.tick();
        if (latch & 8) {
            keyColumn = (keyColumn + 1) & 15;
            sysVIA.setCA2(keyColumns[static_cast<size_t>(keyColumn)] >= 2);
        }
    }
    // Ticks that only count down: none while the free-running keyboard scan could change CA2.
    int quietVIATicks() const {
        if (latch & 8) {
            // The scan steps a column every tick; it can only change CA2 with a key down.
            uint64_t low, high;
            std::memcpy(&low, keyColumns.data(), 8);
            std::memcpy(&high, keyColumns.data() + 8, 8);
            if (((low | high) & 0xFEFEFEFEFEFEFEFEull) || sysVIA.ca2In()) return 0;
        }
        return std::min(sysVIA.quietTicks(), userVIA.quietTicks());
    }
    void videoCharacter();
    void runOwedVideo();
    int64_t plainRun(int64_t owed);
    int64_t hsyncRun(int64_t owed);
    void planVideoDeadline();
    void wire();
    uint8_t slowDataBus();
    void updateSDB();
    void updateIRQ() { cpu->irqLine = sysVIA.irq() || userVIA.irq(); }
    bool soundLog_ = false;
};

inline int BBCMicro::screenAddress(int ma, int ra) const {
    static constexpr int sizes[4] = {8, 12, 6, 11};
    int k = sizes[(latch >> 4) & 3];
    int s = ((ma >> 8) & 15) + ((ma & 0x1000) ? k : 0);
    if (ma & 0x2000) return 0x3C00 | (ma & 0x3FF) | ((s >> 3) & 1) << 14;
    return (ra & 7) | (ma & 0xFF) << 3 | (s & 15) << 11;
}

[[gnu::always_inline]] inline void BBCMicro::videoCharacter() {
    crtc.clock();
    int ra = crtc.vlc & 31;
    uint8_t byte = ram[static_cast<size_t>(screenAddress(crtc.ma, ra))];
    ula.character(byte, crtc.displayEnable(), crtc.cursor(), ra, crtc.hsync, crtc.vsync, crtc.interlaceVideo(),
                  crtc.field);
    if (crtc.vsync != vsyncWas) {
        vsyncWas = crtc.vsync;
        syncVIAs();
        sysVIA.setCA1(vsyncWas);
        planVIADeadline();
        if (vsyncWas) frameDone = true;
    }
}

}  // namespace vantile::bbc
