#pragma once
// The SCC68070's interrupt priority logic: the fixed external inputs (IN2, IN4, IN5,
// NMI), the latched INT1 and INT2 pins, the on-chip requests at their programmed levels
// and the DMA channels, folded into the one level the processor sees; the acknowledge
// cycle's vectors and withdrawals; IN4 shared by the disc interface and the cartridge.

#include <cstdint>
#include <functional>

#include "emukit/StateSerializer.hpp"

namespace vantile::cdi {

class CDiInterrupts {
public:
    enum class IN4Owner : uint8_t { idle = 0, cdic = 1, dvc = 2 };
    struct DMARequest {
        bool request = false;  // status bit 7
        uint8_t channelControl = 0;
    };

    void reset();
    // The on-chip part of a peripheral reset (the RESET instruction): level registers and
    // on-chip requests.
    void resetOnChip();
    void updateIPL();
    void updateIN4();
    // The video decoder's line on the INT1 pin: a rising edge latches a request.
    void setINT1(bool level);
    void setCDIC(bool level) {
        cdicInterrupt = level;
        updateIN4();
    }
    void setDVC(bool level) {
        dvcInterrupt = level;
        updateIN4();
    }
    void setIN2(bool level) {
        in2 = level;
        updateIPL();
    }
    int acknowledge(int level);

    void save(StateWriter& w) const;
    // A refused input (an IN4 owner or level out of range) changes nothing.
    bool load(StateReader& r);

    uint8_t lir = 0, picr1 = 0, picr2 = 0;
    bool timerInt = false, i2cInt = false, uartRXInt = false, uartTXInt = false;
    bool in2 = false, in4 = false, in5 = false, nmi = false;
    bool int1Line = false, int2Line = false;
    bool cdicInterrupt = false, dvcInterrupt = false;
    IN4Owner in4Owner = IN4Owner::idle;
    int ipl = 0;
    DMARequest dma[2];

    std::function<void(int)> setIRQ = [](int) {};
    // Called when the level changes, to end a running slice after the current instruction.
    std::function<void()> levelChanged = [] {};
    std::function<uint8_t()> cdicVector = [] { return uint8_t(0x0F); };
    std::function<uint8_t()> dvcVector = [] { return uint8_t(0); };
};

}  // namespace vantile::cdi
