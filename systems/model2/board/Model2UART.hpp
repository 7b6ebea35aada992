#pragma once
// The main board's end of the serial line to the sound board: an 8251-style USART with
// a mode byte, optional sync characters, a command byte, double-buffered transmission
// timed in main-board cycles and one receive buffer. It raises main-board interrupt
// bit 10 through its host (the board decides whether the interrupt is enabled).

#include <cstdint>
#include <functional>

namespace vantile::model2 {

class Model2UART {
public:
    // What the UART needs of the board.
    struct Host {
        virtual ~Host() = default;
        virtual int64_t uartNow() const = 0;    // main-board cycle counter
        virtual int64_t uartFrame() const = 0;  // for the log
        virtual void raiseUARTInterrupt() = 0;  // sets request bit 10 when enabled and not yet set
    };

    enum class Next : uint8_t { mode, sync1, sync2, command };

    // Status bits.
    static constexpr uint8_t txReady = 0x01, rxReady = 0x02, txEmpty = 0x04, overrun = 0x10;

    Host* host = nullptr;
    // The sound board's receiver: the SCSP's MIDI input or the Model 1 board's serial port.
    std::function<void(uint8_t)> deliver;

    void reset();  // all but host, deliver and txDone
    void writeData(uint8_t value);
    void writeControl(uint8_t value);
    uint8_t readData();
    uint8_t status() const { return status_; }
    uint8_t readStatus() const { return static_cast<uint8_t>(status_ | 0x80); }  // as the i960 sees it
    void receiveFromSound(uint8_t value);

    // Each slice of the board's line loop: a character that has gone out, then the
    // idle bit clock starting a byte that waits.
    void service();
    // The same from the board's loop, given its cycle count (what uartNow() returns):
    // a slice with no edge due returns at once.
    void service(int64_t now)
    {
        if ((status_ & txEmpty) ? now < nextTick_ : now < txDone_) return;
        service();
    }
    void transmitted();

    Next next() const { return next_; }
    uint8_t command() const { return command_; }
    int64_t txDone() const { return txDone_; }
    int64_t bitCycles() const { return bitCycles_; }
    int64_t frameCycles() const { return frameCycles_; }
    int64_t nextTick() const { return nextTick_; }

    // SM2_UARTLOG, read once.
    struct Diagnostics {
        bool log = false;
    };
    static Diagnostics& diagnostics();

private:
    int64_t now() const { return host ? host->uartNow() : 0; }
    int64_t frame() const { return host ? host->uartFrame() : 0; }
    bool interruptCondition() const { return ((command_ & 1) && (status_ & txReady)) || ((command_ & 4) && (status_ & rxReady)); }
    void raise();
    void startCheck();
    void send(uint8_t byte);

    Next next_ = Next::mode;
    uint8_t command_ = 0;
    uint8_t status_ = 0x05;
    uint8_t txData_ = 0;
    uint8_t txByte_ = 0;
    int64_t txDone_ = 0;
    bool delayedTxEnable_ = false;
    uint8_t rxData_ = 0;
    int64_t bitCycles_ = 50;
    int64_t frameCycles_ = 500;
    int64_t nextTick_ = 0;
};

}  // namespace vantile::model2
