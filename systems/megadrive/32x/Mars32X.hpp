#pragma once
// The 32X add-on: two SH-2s with their boot images, the SDRAM, the frame buffers and
// palette, the system registers (adapter control, interrupts, DREQ FIFO, comm ports),
// the PWM sound unit, and the scheduler that keeps both SH-2s in step with the console.

#include "systems/megadrive/AddOns.hpp"
#include "systems/megadrive/32x/MarsBus.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace vantile::md {

class MegaDriveMachine;

class Mars32X final : public MarsBoard {
public:
    Mars32X(MegaDriveMachine& machine, const std::vector<uint8_t>& gBIOS, const std::vector<uint8_t>& masterBIOS,
            const std::vector<uint8_t>& slaveBIOS);

    // ---- the console's side
    void beginLine(int line, int active) override;
    void run(int64_t untilMaster) override;
    void powerOn() override;
    std::optional<uint16_t> mainRead16(uint32_t address) override;
    bool mainWrite(uint32_t address, uint16_t value, uint16_t mask) override;
    std::optional<uint16_t> dmaRead(uint32_t address) override;
    void mixLine(int line, uint32_t* row, int width, const bool* backdrop) override;
    using MarsBoard::load;
    using MarsBoard::save;
    void save(StateWriter& w, bool memories) const override;
    bool readState(StateReader& r, bool memories) override;
    void takeMemories() override { take(nullptr); }
    void takeMemoriesWithin(const RecordSpan& within) override { take(&within); }
    std::array<const uint8_t*, 5> memoriesNoted() const override { return memoriesRead_; }

    // ---- the SH-2s' side
    uint16_t registerRead16(uint32_t offset, int cpu);
    void registerWrite(uint32_t offset, uint16_t value, uint16_t mask, int cpu);
    void shWrite(uint32_t address, uint16_t value, uint16_t mask, int cpu);
    bool dmaRequest(int cpu, uint32_t source, uint32_t destination);

    uint16_t* backBuffer() { return dram[fbShown ^ 1].data(); }
    int64_t mainCycles() const;

    static constexpr int64_t pwmStopped = std::numeric_limits<int64_t>::max();
    // How far one FIFO write may run the SH-2s ahead of the 68000, in master clocks.
    static constexpr int64_t runAheadSteps = 64, runAheadStep = 448;

    MegaDriveMachine& machine;
    std::array<SH2, 2> sh2;
    std::array<MarsBus, 2> buses;
    std::array<uint8_t, 256> biosG{};
    std::array<std::vector<uint8_t>, 2> biosSH;
    std::vector<uint8_t> sdram;
    std::array<std::vector<uint8_t>, 2> cacheRAM;
    std::array<std::vector<uint16_t>, 2> dram;
    std::array<uint16_t, 256> palette{};
    bool adapterEnabled = false, resetReleased = false;
    uint16_t a15100 = 0;
    int accessAuth = 0;
    uint16_t cmdInt = 0, romBank = 0, dreqControl = 0;
    std::array<uint16_t, 2> dreqSource{}, dreqDestination{};
    uint16_t dreqSize = 0, segaTV = 0;
    std::array<uint16_t, 2> hintVector{};
    std::array<uint16_t, 8> comm{};
    std::array<std::vector<uint16_t>, 2> fifo;
    int fifoWriteBlock = 0, fifoReadBlock = 0;
    std::array<bool, 2> fifoReady{};
    std::array<bool, 2> vintEnable{}, hintEnable{}, cmdEnable{}, pwmEnable{}, vintPending{};
    uint16_t hintInVBlank = 0;
    int hcountRegister = 0, hcountCompare = -1;

    // PWM
    uint16_t pwmControl = 0, pwmCycleRegister = 0;
    int pwmCycle = 0, pwmTM = 0, pwmTick = 0;
    std::deque<uint16_t> lch, rch;
    uint16_t lchState = 0x4000, rchState = 0x4000;
    int64_t nextPWM = pwmStopped;
    float pwmLeft = 0, pwmRight = 0;

    // VDP
    int videoPriority = 0, mode240 = 0, displayMode = 0, screenShift = 0, autofillLength = 0;
    uint16_t autofillAddress = 0, autofillData = 0;
    int fbSwap = 0, fbShown = 0;
    bool vblank = false;
    std::array<uint16_t, 324> lineRender{};
    std::array<uint32_t, 324> lineColor{};  // the run-length mode's line, as ARGB
    int64_t masterReached = 0;
    int currentLine = 0;
    int64_t debugFrames = 0;

private:
    void take(const RecordSpan* within);
    // Where the last readState found the memories in its record (null: left out): the
    // SDRAM, the two cache RAMs, the two frame buffers (little-endian words).
    std::array<const uint8_t*, 5> memoriesRead_{};
    // All of a record but the memories; false, writing nothing, when a field fails.
    bool readFields(StateReader& r);

    [[gnu::noinline]] uint16_t registerReadOther(uint32_t offset, int cpu);
    void releaseReset();
    void fifoWrite(uint16_t w);
    uint16_t fifoRead();
    void checkVInt();
    void raise(int level, const std::array<bool, 2>& enables);
    uint16_t systemRead(uint32_t offset, int cpu);
    void systemWrite(uint32_t offset, uint16_t value, uint16_t mask, int cpu);
    // VDP and frame buffer
    uint16_t vdpRead(uint32_t reg);
    void vdpWrite(uint32_t reg, uint16_t value, uint16_t mask);
    void frameBufferWrite(uint32_t word, uint16_t value, uint16_t mask, bool overwrite);
    void fill();
    // PWM
    uint16_t pwmRead(uint32_t reg);
    void pwmRegisterWrite(uint32_t reg, uint16_t value, uint16_t mask, int cpu);
    void pwmPush(std::deque<uint16_t>& q, uint16_t& state, uint16_t v);
    void startPWMTimer();
    void pwmTimerTick();
    void lineDebug();
};

}  // namespace vantile::md
