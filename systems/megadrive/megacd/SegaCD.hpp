#pragma once
// The Mega-CD's sub board: a second 68000 at 12.5 MHz with program RAM, word RAM shared
// with the console's 68000, backup RAM, the registers both processors talk through, the
// graphics unit, the drive with its data controller and the PCM chip. The board keeps
// its own clock (sub-CPU cycles) and is brought up to the console's master clock by
// run(); its sound leaves as amplitude steps through audioOut.

#include "cpu/m68000/M68000.hpp"
#include "emukit/StateSerializer.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "systems/megadrive/AddOns.hpp"
#include "systems/megadrive/megacd/RF5C164.hpp"
#include "systems/megadrive/megacd/SegaCDDrive.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantile::md {

class SegaCD final : public SegaCDBoard {
public:
    static constexpr int64_t subClock = 12500000;

    SegaCD(const std::vector<uint8_t>& bios, std::shared_ptr<cdimage::CDImage> disc, int64_t masterClockRate);
    ~SegaCD() override;
    SegaCD(const SegaCD&) = delete;
    SegaCD& operator=(const SegaCD&) = delete;

    // ---- console side
    void powerOn() override;
    void run(int64_t untilMaster) override;
    uint16_t mainRead16(uint32_t a) override;
    void mainWrite8(uint32_t a, uint8_t v) override;
    uint16_t mainWordRAMRead16(uint32_t a) override;
    uint16_t mainRegisterRead16(uint32_t a) override;
    void mainRegisterWrite8(uint32_t a, uint8_t v) override;
    void mainRegisterWrite16(uint32_t a, uint16_t v) override;
    void save(StateWriter& w) const override;
    void load(StateReader& r) override;

    // ---- sub CPU bus
    uint8_t read8(uint32_t a);
    uint16_t read16(uint32_t a);
    void write8(uint32_t a, uint8_t v);
    void write16(uint32_t a, uint16_t v);
    uint8_t tas(uint32_t a) {
        uint8_t v = read8(a);
        write8(a, v | 0x80);
        return v;
    }
    int interruptAcknowledge(int level);
    void resetInstruction() {}

    static void formatBackupRAM(std::vector<uint8_t>& ram);
    std::string debugState() const;

    int64_t masterToSub(int64_t master) const {
        return static_cast<int64_t>(static_cast<__int128>(master) * subClock / masterClockRate);
    }
    int64_t subToMaster(int64_t t) const {
        __int128 p = static_cast<__int128>(t) * masterClockRate;
        return static_cast<int64_t>(p / subClock + (p % subClock != 0 ? 1 : 0));
    }

    // The sub CPU (a BasicM68000 over this board, defined below the class).
    auto& sub();
    const auto& sub() const;

    int64_t masterClockRate;
    std::vector<uint8_t> bios, prgRAM, wordRAM, backupRAM;
    SegaCDDrive drive;
    RF5C164 pcm;
    std::function<void(int64_t, float, float)> audioOut;
    // The console's current master clock, for checking loaded states; optional.
    std::function<int64_t()> consoleTime;

    bool subReset = true, subBusRequest = true, subNeedsReset = true, ifl2 = false;
    uint8_t writeProtect = 0;
    int prgBank = 0;
    bool mode1M = false, ret = true, dmna = false;
    int priorityMode = 0;
    uint16_t hintVector = 0xFFFF;
    uint16_t commFlags = 0;
    std::array<uint16_t, 8> commCommand{}, commStatus{};
    uint8_t interruptMask = 0, pending = 0, timerValue = 0;
    int64_t stopwatchOrigin = 0;
    uint8_t leds = 0, fontColor = 0;
    uint16_t fontBits = 0, dmaAddress = 0;
    uint16_t stampSize = 0, stampMapBase = 0, imageVCells = 0, imageStart = 0, imageOffset = 0, imageHDots = 0,
             imageVDots = 0;
    bool graphicsBusy = false;
    int64_t graphicsEnd = 0;
    uint16_t subcodeAddress = 0;
    int fader = 1024;
    int64_t nextAudioSample = 0, audioSamples = 0, nextPCMSample = 384, nextDMA = 0;
    std::pair<float, float> cddaLevel{}, pcmLevel{};
    float lastLeft = 0, lastRight = 0;
    int64_t timerNext = 0;
    int dmaByteInUnit = 0;
    bool dmnaRequest = false;

    // Internal operations, public for the board's tests.
    void request(int level);
    void updateIRQ();
    void subWriteMode(uint8_t v);
    void graphicsRegisterWrite(uint32_t r, uint16_t value);
    void startGraphics(uint32_t traceTable);
    void dmaStep();
    uint16_t fontData(int i) const;
    static uint32_t cellAddress(uint32_t w);
    uint16_t subRegisterRead16(uint32_t a);
    void subRegisterWrite8(uint32_t a, uint8_t v);
    void subRegisterWrite16(uint32_t a, uint16_t v);
    uint16_t stopwatch() const;

private:
    uint8_t& bank(int b, uint32_t word, int byte) { return wordRAM[(word & 0xFFFF) * 4 + b * 2 + byte]; }
    int mainBank() const { return ret ? 1 : 0; }
    int subBank() const { return ret ? 0 : 1; }
    uint8_t dotRead(uint32_t d) const;
    void dotWrite(uint32_t d, uint8_t v);
    uint8_t pcmRead(uint32_t i);
    void pcmWrite(uint32_t i, uint8_t v);
    void emitAudio(int64_t t);
    void audioFrame();
    void trace(const std::string& message) const;
    template <class F>
    void log(F&& message) const {
        if (SegaCDDrive::logging()) trace(message());
    }
    uint32_t subPC() const;

    struct Sub;
    std::unique_ptr<Sub> sub_;
};

using SubCPU = m68000::BasicM68000<SegaCD>;

struct SegaCD::Sub {
    explicit Sub(SegaCD& board) : cpu(board) {}
    SubCPU cpu;
};

inline auto& SegaCD::sub() { return sub_->cpu; }
inline const auto& SegaCD::sub() const { return sub_->cpu; }

}  // namespace vantile::md

extern template class vantile::m68000::BasicM68000<vantile::md::SegaCD>;
