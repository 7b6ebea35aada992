#pragma once
// The system manager and peripheral control: commands from the master SH-2 that turn
// the slave, the sound processor and the CD block on and off, reset, change the dot
// clock and set the clock; INTBACK with the status and the pads' data; the two
// parallel ports. Commands complete a fixed time after they are written; the scheduler
// calls `service(now)` when `nextEvent()` is due.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <ctime>
#include <limits>

namespace vantile::saturn {

// What the SMPC asks of the machine.
class SMPCHost {
public:
    virtual ~SMPCHost() = default;
    virtual int64_t masterCycles() const = 0;  // the master's count at the start of its slice
    virtual bool pal() const = 0;
    virtual bool fastClock() const = 0;        // the 352-dot clock
    virtual void setFastClock(bool fast) = 0;
    virtual int64_t nextVisibleEnd() const = 0;  // master cycle of the next end of the visible lines
    virtual void systemReset() = 0;
    virtual void masterNMI() = 0;
    virtual void slaveReset(bool held) = 0;    // SSHON / SSHOFF
    virtual void stopSlave() = 0;              // the clock change stops the slave
    virtual void soundReset(bool held) = 0;    // SNDON / SNDOFF
    virtual void raiseSystemManager() = 0;     // the SCU's system-manager interrupt
    // The ST-V board: its EEPROM on port 1 and the sound processor's halt.
    virtual bool stv() const { return false; }
    virtual void setSoundHalted(bool halted) {}
    virtual void eepromWrite(bool cs, bool clk, bool di) {}
    virtual bool eepromDataOut() const { return false; }
};

// A calendar date as the host splits it; weekday 1 is Sunday. The defaults stand for
// what the host does not give.
struct HostDate {
    int year = 1995, month = 1, day = 1, weekday = 0, hour = 0, minute = 0, second = 0;
    static HostDate from(const std::tm& t);
    static HostDate now();  // the host calendar in its time zone (localtime_r)
};

class SMPC {
public:
    static constexpr int64_t none = std::numeric_limits<int64_t>::max();

    // Pad buttons (bits of `padState`).
    enum Button : uint16_t {
        Up = 1 << 0, Down = 1 << 1, Left = 1 << 2, Right = 1 << 3, A = 1 << 4, B = 1 << 5, C = 1 << 6, Start = 1 << 7,
        X = 1 << 8, Y = 1 << 9, Z = 1 << 10, L = 1 << 11, R = 1 << 12,
    };

    // Everything the saved state holds.
    struct Registers {
        std::array<uint8_t, 7> ireg{};
        std::array<uint8_t, 32> oreg{};
        uint8_t sr = 0x40;
        bool sf = false, cdSF = false;
        std::array<uint8_t, 2> ddr{}, pdrReadback{};
        std::array<bool, 2> iosel{};
        uint8_t comreg = 0xFF;
        bool commandInProgress = false, nmiReset = false, dotSelect = false;
        uint8_t prevSlaveOff = 0xFF, prevSoundOff = 0xFF, prevCDOff = 0;
        std::array<uint8_t, 3> intbackBuffer{};
        int64_t intbackStage = 0;
        uint8_t pmode = 0;
        std::array<uint8_t, 5> smem{0, 0, 0, 0, 0xFF};
        std::array<uint8_t, 7> rtc{};
        uint8_t region = 4;
        int64_t commandDue = none;
        int64_t commandStep = 0;
        int64_t continueDue = none;
        int64_t ckchgTick = 0;
    };

    explicit SMPC(SMPCHost& host);

    void reset();  // power on only

    uint8_t read(uint32_t address);
    void write(uint32_t address, uint8_t value);

    void service(int64_t now);
    int64_t nextEvent() const { return r_.commandDue < r_.continueDue ? r_.commandDue : r_.continueDue; }

    void setClock(const HostDate& date);
    void setRegion(uint8_t area) { r_.region = area; }
    std::array<uint16_t, 2> padState{};  // pressed buttons of pads 1 and 2

    // Master cycles of `microseconds` at the present clock and video standard.
    int64_t cyclesFor(int64_t microseconds) const;

    void saveState(StateWriter& w) const;
    bool loadState(StateReader& r);

    const Registers& registers() const { return r_; }
    Registers& registers() { return r_; }

    bool ckchgLong = false;  // SAT_CKCHGLONG: the ST-V's clock change takes five steps
    static bool ckchgLongFromEnvironment();

private:
    void commandWrite(uint8_t value);
    void ireg0Write(uint8_t value);
    void complete();
    void clockChangeStep();
    void finish();
    void resolveIntback();
    void intbackContinue();
    uint8_t portRead(int port);
    void portWrite(int port, uint8_t value);
    uint16_t padBits(int port) const;

    SMPCHost& host_;
    Registers r_;
};

}  // namespace vantile::saturn
