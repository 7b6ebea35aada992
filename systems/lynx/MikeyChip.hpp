#pragma once
// Mikey: eight timers with the interrupt latch, the serial port, the display DMA that
// timers 0 and 2 pace, four audio channels chained behind the timers, and the system
// registers (power, sleep, the I/O pins to the cartridge and its EEPROM).

#include "emukit/StateSerializer.hpp"
#include "systems/lynx/LynxDevices.hpp"

#include <array>
#include <cstdint>

namespace vantile::lynx {

class LynxSystem;

struct MikeyTimer {
    uint32_t reload = 0, reloadEnabled = 0, countEnabled = 0, select = 0;
    int32_t count = 0;
    uint32_t done = 0, spare = 0, borrowIn = 0, borrowOut = 0, lastLinkCarry = 0, lastCount = 0;
};

struct MikeyAudio {
    MikeyTimer t;
    int8_t volume = 0;
    uint32_t integrate = 0;
    uint32_t shifter = 0;  // bits 0-11 the register, 12-20 the tap enables
};

// Picks the picture the display draws into next (the host's double buffer).
using DisplayCallback = uint8_t* (*)(void* context, uint32_t objref);

class MikeyChip final : public LynxDevice {
public:
    explicit MikeyChip(LynxSystem& system);

    void reset() override;
    bool saveState(StateWriter& w) override;
    bool loadState(StateReader& r) override;
    void poke(uint32_t address, uint8_t data) override;
    uint8_t peek(uint32_t address) override;
    uint32_t objectSize() override { return 256; }

    void update();
    void displaySetAttributes(uint32_t rotate, uint32_t format, uint32_t pitch, DisplayCallback callback,
                              void* context, uint32_t objref);
    void presetForHomebrew();
    void audioEndOfFrame();
    // After the host folds the clock back by 2^31, the words that follow it move with it.
    void foldClock();

    const MikeyTimer& timer(int n) const { return timers_[n]; }
    const MikeyAudio& audio(int n) const { return audio_[n]; }
    int8_t output(int n) const { return outputs_[n]; }
    uint32_t interruptStatus() const { return status_; }
    uint32_t ioData() const { return ioData_; }
    uint32_t palette(int i) const { return palette_[i]; }
    uint32_t receiveData() const { return rxData_; }
    bool validAfterLoad() const;
    // What the snapshot leaves out (attenuations, the serial queue, the last samples handed
    // on, the display's place in its frame), kept by the core so that a load replays exactly.
    void saveExtras(StateWriter& w) const;
    void loadExtras(StateReader& r);
    void setPicture(uint8_t* picture) { picture_ = picture; }

private:
    void countClocked(MikeyTimer& t, uint32_t shift);
    void countLinked(MikeyTimer& t, uint32_t sourceBorrow);
    void offerEvent(const MikeyTimer& t, uint32_t shift);
    void updateTimer0();
    void updateTimer2();
    void updateTimer4();
    void updateGeneric(int n, uint32_t sourceBorrow);
    void updateAudio(int c, uint32_t sourceBorrow);
    void updateSound();
    uint32_t displayRenderLine();
    void displayEndOfFrame();
    void buildColourMap();
    void writePixel(uint32_t colour, uint32_t index);
    void loopBack(uint32_t word);
    void controlA(int n, uint8_t d);
    void serialUpdate();

    LynxSystem& system_;
    uint8_t* ram_;
    uint32_t displayAddress_ = 0, reserved_ = 0, status_ = 0, mask_ = 0;
    std::array<uint32_t, 16> palette_{};
    std::array<uint32_t, 4096> colourMap_{};
    uint32_t ioData_ = 0, blank_ = 0, ioDirection_ = 0;
    std::array<uint32_t, 4> displayControl_{};
    std::array<MikeyTimer, 8> timers_{};
    std::array<MikeyAudio, 4> audio_{};
    std::array<int8_t, 4> outputs_{};
    std::array<uint8_t, 4> attenuation_{};
    uint32_t sideMute_ = 0, attenEnable_ = 0;
    int32_t lastLeft_ = 0, lastRight_ = 0;

    // Serial port.
    uint32_t rxIntEnable_ = 0, txIntEnable_ = 0;
    int32_t rxCountdown_ = int32_t(0x80000000), txCountdown_ = int32_t(0x80000000);
    uint32_t sendBreak_ = 0, txData_ = 0, rxData_ = 0, rxReady_ = 0, serialBit4_ = 0, serialBit0_ = 0;
    std::array<uint32_t, 32> rxQueue_{};
    uint32_t rxOut_ = 0, rxWaiting_ = 0, error2_ = 0, overrun_ = 0;

    // Display.
    uint32_t rotation_ = 0, format_ = 2, pitch_ = 0;
    DisplayCallback callback_ = nullptr;
    void* callbackContext_ = nullptr;
    uint32_t objref_ = 0;
    uint8_t* picture_ = nullptr;
    int64_t writeOffset_ = 0;  // byte offset of the next line in the picture
    bool hasWritePos_ = false;
    uint32_t lineClocks_ = 0;
    uint32_t lineDMACounter_ = 0, linesLeft_ = 0, dmaAddress_ = 0;
};

}  // namespace vantile::lynx
