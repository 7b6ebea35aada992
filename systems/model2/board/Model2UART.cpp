/*
 * Times bytes to the sound board and takes in those coming back. A written byte waits in txData_,
 * moves to txByte_ when the transmitter is free, and goes out through `deliver` once service()
 * sees its character time has passed. A clear txReady means a byte waits; a clear txEmpty means
 * one is being sent. Changes that may meet the interrupt condition end in raise(), which asks the
 * host.
 */
#include "systems/model2/board/Model2UART.hpp"

#include <cstdio>
#include <cstdlib>

namespace vantile::model2 {

Model2UART::Diagnostics& Model2UART::diagnostics() {
    static Diagnostics d = [] {
        Diagnostics v;
        v.log = std::getenv("SM2_UARTLOG") != nullptr;
        return v;
    }();
    return d;
}

void Model2UART::reset() {
    next_ = Next::mode;
    command_ = 0;
    // txReady and txEmpty: nothing waits or is being sent. txDone_ can keep its old value, as it
    // is read only while txEmpty is clear.
    status_ = 0x05;
    txData_ = txByte_ = 0;
    delayedTxEnable_ = false;
    rxData_ = 0;
    bitCycles_ = 50;
    frameCycles_ = 500;
    nextTick_ = 0;
}

void Model2UART::raise() {
    if (interruptCondition() && host) host->raiseUARTInterrupt();
}

void Model2UART::startCheck() {
    if ((command_ & 1) && (status_ & txEmpty) && !(status_ & txReady)) {
        txByte_ = txData_;
        txDone_ = now() + frameCycles_;
        status_ = static_cast<uint8_t>((status_ & ~txEmpty) | txReady);
    }
}

void Model2UART::writeControl(uint8_t v) {
    if (diagnostics().log) std::printf("UART control %02X frame %lld\n", v, static_cast<long long>(frame()));
    switch (next_) {
    case Next::mode: {
        const int factor = v & 3;
        bitCycles_ = factor == 2 ? 800 : factor == 3 ? 3200 : 50;
        const int64_t n = 5 + (v >> 2 & 3) + (v >> 4 & 1);
        if (factor == 0) {
            // Synchronous: one sync character with bit 7, else two.
            frameCycles_ = n * 50;
            next_ = v & 0x80 ? Next::sync2 : Next::sync1;
        } else {
            // Start bit, data, parity and 1, 1.5 or 2 stop bits (the code 0 counts none).
            static constexpr int halfStops[4] = {0, 2, 3, 4};
            // Counted in half bits, so that 1.5 stop bits stay whole. Mode 0x4E has 8 data bits,
            // no parity and 1 stop bit at 800 cycles a bit: (18 + 2) * 800 / 2 = 8000.
            frameCycles_ = (2 * (n + 1) + halfStops[v >> 6 & 3]) * bitCycles_ / 2;
            next_ = Next::command;
        }
        break;
    }
    case Next::sync1: next_ = Next::sync2; break;
    case Next::sync2: next_ = Next::command; break;
    case Next::command:
        command_ = v;
        // Clears status bits 3 to 5, overrun among them; reading the data doesn't.
        if (v & 0x10) status_ &= static_cast<uint8_t>(~0x38);
        if (v & 0x40) next_ = Next::mode;
        // A byte written while transmission was off may start now.
        startCheck();
        raise();
        break;
    }
}

void Model2UART::writeData(uint8_t v) {
    if (diagnostics().log) std::printf("UART data %02X frame %lld\n", v, static_cast<long long>(frame()));
    txData_ = v;
    status_ &= static_cast<uint8_t>(~txReady);
    // Remembers the enable as it was at the write, so a byte accepted then still goes out if a
    // command turns transmission off meanwhile.
    delayedTxEnable_ = command_ & 1;
    startCheck();
    raise();
}

uint8_t Model2UART::readData() {
    status_ &= static_cast<uint8_t>(~rxReady);
    if ((command_ & 1) && (status_ & txReady) && host) host->raiseUARTInterrupt();
    return rxData_;
}

void Model2UART::receiveFromSound(uint8_t v) {
    const bool lost = !(command_ & 4);
    if (diagnostics().log)
        std::printf("SCSP -> UART %02X frame %lld%s\n", v, static_cast<long long>(frame()), lost ? " (lost)" : "");
    if (lost) return;
    rxData_ = v;
    // Must come before rxReady is set, or every byte would count as an overrun. The unread byte is
    // already replaced.
    if (status_ & rxReady) status_ |= overrun;
    status_ |= rxReady;
    raise();
}

void Model2UART::send(uint8_t byte) {
    if (diagnostics().log) std::printf("UART -> SCSP %02X frame %lld\n", byte, static_cast<long long>(frame()));
    if (deliver) deliver(byte);
}

void Model2UART::transmitted() {
    // Characters sent back to back go out exactly a character apart, however late
    // the board notices.
    while (now() >= txDone_) {
        send(txByte_);
        if (!(status_ & txReady) && ((command_ & 1) || delayedTxEnable_)) {
            txByte_ = txData_;
            txDone_ += frameCycles_;
            status_ = static_cast<uint8_t>((status_ & ~txEmpty) | txReady);
        } else {
            status_ |= txEmpty;
            nextTick_ = txDone_ + bitCycles_;
        }
        raise();
        // With nothing more to send, txDone_ stays in the past, and another pass would send the
        // same byte again.
        if (status_ & txEmpty) break;
    }
}

void Model2UART::service() {
    const int64_t t = now();
    if (!(status_ & txEmpty) && t >= txDone_) transmitted();
    if ((status_ & txEmpty) && t >= nextTick_) {
        // Jumps to the first tick after t without leaving the bit grid: from 1000 with 800-cycle
        // bits, t = 2700 gives 3400.
        nextTick_ += bitCycles_ * ((t - nextTick_) / bitCycles_ + 1);
        if (!(status_ & txReady) && ((command_ & 1) || delayedTxEnable_)) {
            txByte_ = txData_;
            txDone_ = t + frameCycles_;
            status_ = static_cast<uint8_t>((status_ & ~txEmpty) | txReady);
        }
        // Asks again at each idle tick served, for as long as the condition holds.
        raise();
    }
}

}  // namespace vantile::model2
