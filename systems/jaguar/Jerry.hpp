#pragma once
// Jerry, the Jaguar's second custom chip: a six-source interrupt controller, two interval
// timers, the I2S output that captures the DSP's stereo samples, the joystick matrix of
// two pads, the cartridge EEPROM port, the windows on the DSP's local RAM and control
// registers and on the wave table, and UART registers that are only stored. It owns the
// DSP (a RiscCore) and runs it in slices that follow the machine's half-lines and Jerry's
// own events (JerryDSP.cpp). The bus hands it every byte at 0xF10000-0xF1FFFF.

#include "emukit/StateSerializer.hpp"
#include "systems/jaguar/EventScheduler.hpp"
#include "systems/jaguar/JaguarBus.hpp"
#include "systems/jaguar/RiscCore.hpp"
#include "systems/jaguar/SerialEEPROM.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vantile::jaguar {

class Jerry final : public ChipPort {
public:
    // Bits of `pending` and `enables`.
    static constexpr uint8_t srcExternal = 0x01, srcDSP = 0x02, srcTimer1 = 0x04, srcTimer2 = 0x08,
                             srcUART = 0x10, srcSSI = 0x20;
    static constexpr size_t dspRamSize = 8192;
    static constexpr size_t maxAudioValues = 40000;
    static constexpr int64_t halflineBudget = 845;

    Jerry(EventScheduler& scheduler, VideoRegion region);
    Jerry(const Jerry&) = delete;
    Jerry& operator=(const Jerry&) = delete;

    // Attaching makes the bus send Jerry's window here and gives the DSP the bus.
    void attachBus(JaguarBus* bus);
    JaguarBus* bus() const { return bus_; }

    // One byte of the register map at offset & 0xFFFF; readByte (the bus's entry) also
    // reports offsets 0x4000-0x7FFF to `ioLog`.
    uint8_t readRegister(uint32_t offset);
    uint8_t readByte(uint32_t offset) override;
    void writeByte(uint32_t offset, uint8_t value) override;

    // The words read at 0x4000 (joystick, EEPROM data out in bit 0) and 0x4002 (buttons).
    std::pair<uint16_t, uint16_t> joystickWords() const;

    uint8_t enabledPending() const { return pending_ & enables_ & 0x3F; }
    uint8_t pendingBits() const { return pending_ & 0x3F; }
    uint8_t enables() const { return enables_; }

    // Sets DSP latch n while the DSP runs.
    void raiseDSPInterrupt(int n);

    void pitFired(int timer);
    void armTimer1();
    void armTimer2();

    void armI2S();
    void i2sFired();
    double i2sRate() const;
    std::vector<int16_t> takeAudio();

    // DSP slices (JerryDSP.cpp).
    void startDSPHalfline(int64_t budget, double periodUs);
    void runDSPSlice(int64_t budget, bool continuing);
    void runDSPToNextEvent();
    void runDSPToNow();
    // B(t): the slice's cycles that belong before time t.
    int64_t sliceBudgetAt(double timeUs) const;

    RiscCore& dsp() { return dsp_; }
    const RiscCore& dsp() const { return dsp_; }
    SerialEEPROM& eeprom() { return eeprom_; }
    std::array<uint8_t, dspRamSize>& dspRam() { return dspRam_; }
    uint16_t sclk() const { return sclk_; }
    uint16_t smode() const { return smode_; }
    uint32_t ltxd() const { return ltxd_; }
    uint32_t rtxd() const { return rtxd_; }
    double sliceStartUs() const { return sliceStartUs_; }
    double slicePeriodUs() const { return slicePeriodUs_; }
    int64_t sliceBudget() const { return sliceBudget_; }

    void saveState(StateWriter& w) const;
    // Refused whole (nothing changes): a short record, a DSP RAM block not of 8,192 bytes,
    // masks or latches above 0x3F, a slice period not finite and positive, a slice start
    // more than a half-line from `clockUs` (the scheduler's time by default; the machine
    // passes the time it restores), a budget outside 0-845, cycles used past the slice, or
    // a DSP or EEPROM record they refuse. Captured samples are dropped on success.
    bool loadState(StateReader& r, std::optional<double> clockUs = std::nullopt);

    // Button masks of pads 1 and 2, copied in by the core before each frame.
    std::array<uint32_t, 2> pads{};
    // Captured I2S samples, left and right interleaved.
    std::vector<int16_t> audioPairs;

    // Diagnostics nothing in the console sets.
    std::function<void(uint16_t offset, uint8_t value, bool isWrite)> ioLog;
    std::function<void(uint16_t offset, bool isWrite)> unhandledAccess;
    // Called once, with the 24 DSP program counters before it, when the DSP's pc leaves
    // its local RAM (or, with `escapeMeansDRAM`, enters DRAM).
    std::function<void(const std::vector<uint32_t>&)> dspEscapeHook;
    bool escapeMeansDRAM = false;
    // System clocks already spent in the current half-line (Tom's position plus twice the
    // 68000 cycles of its batch); set by the machine once Tom exists. A DSP started in
    // mid-slice skips what has passed.
    std::function<uint64_t()> halflinePosition;

    // DSP instructions still to trace on standard output: JAG_DSPTRACE, read once.
    static int& traceRemaining();

private:
    void configureDSP();
    void armTimer(int timer);
    uint16_t& timerPrescaler(int timer) { return timer == 1 ? timer1Prescaler_ : timer2Prescaler_; }
    uint16_t& timerDivider(int timer) { return timer == 1 ? timer1Divider_ : timer2Divider_; }
    void writeDSPFlagsByte(int byteIndex, uint8_t value);
    void writeDSPControlLow(bool startStop, uint8_t value);
    void alignStartedDSP();
    void runDiagnostic(int64_t budget);
    double systemHz() const { return JaguarClock::systemHz(region_); }

    uint16_t timer1Prescaler_ = 0, timer1Divider_ = 0, timer2Prescaler_ = 0, timer2Divider_ = 0;
    uint8_t enables_ = 0, pending_ = 0;
    uint16_t clk1_ = 0, clk2_ = 0, clk3_ = 0;
    uint16_t asiCtrl_ = 0, asiClk_ = 0;
    std::array<uint8_t, dspRamSize> dspRam_{};
    StateWriter dspBefore_, eepromBefore_;  // their records while a state's are read
    uint16_t dEnd_ = 0, dCtrl_ = 0;
    uint16_t sclk_ = 0, smode_ = 0;
    RiscCore dsp_;
    EventScheduler& scheduler_;
    VideoRegion region_;
    JaguarBus* bus_ = nullptr;
    uint16_t joyOut_ = 0xFFFF;
    SerialEEPROM eeprom_;
    uint32_t ltxd_ = 0, rtxd_ = 0;
    bool i2sScheduled_ = false;
    std::array<uint32_t, 24> dspRecentPCs_{};
    int dspRecentIndex_ = 0;
    double sliceStartUs_ = 0;
    double slicePeriodUs_ = 1.0;
    int64_t sliceBudget_ = 0;
};

}  // namespace vantile::jaguar
