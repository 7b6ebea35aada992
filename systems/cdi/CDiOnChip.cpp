// The SCC68070's on-chip register block: interrupt levels, UART, I2C, DMA and MMU, the
// timed steps of the UART and I2C, and the peripheral reset.
#include "systems/cdi/CDiMachine.hpp"

namespace vantile::cdi {

namespace {
// Bits under the mask come from `value`, the others stay, so a byte write changes only its half of
// the register.
void merge(uint16_t& r, uint16_t value, uint16_t mask) { r = static_cast<uint16_t>((r & ~mask) | (value & mask)); }
// Writes one 16-bit half of a 32-bit register: 0x1234 to the high half of 0xAABBCCDD gives
// 0x1234CCDD.
void mergeHalf(uint32_t& r, bool high, uint16_t value, uint16_t mask) {
    uint16_t half = static_cast<uint16_t>(high ? r >> 16 : r);
    merge(half, value, mask);
    r = high ? (r & 0x0000FFFFu) | (uint32_t(half) << 16) : (r & 0xFFFF0000u) | half;
}
// Bit-rate codes of the I2C clock, in processor cycles.
constexpr int64_t i2cRates[32] = {1,    78,   90,   102,  126,  150,  174,  198,  246,  294,  342,
                                  390,  486,  582,  678,  774,  996,  1158, 1350, 1542, 1926, 2310,
                                  2694, 3078, 3846, 4614, 5382, 6150, 7686, 9222, 10758, 12294};
constexpr int64_t uartDivisors[8] = {65536, 32768, 16384, 4096, 2048, 1024, 512, 256};
// Ten divisor periods at 49,152,000 ticks a second, one tick being 20,345,052,083 attoseconds.
// Code 7 gives 256 * 10 = 2,560 ticks, about 52 microseconds. Only the low three bits of `code`
// count, so callers may pass a whole byte.
AttoTime characterTime(int code) {
    const int64_t ticks = uartDivisors[code & 7] * 10;
    return {ticks / 49'152'000, (ticks % 49'152'000) * 20'345'052'083};
}
}  // namespace

// Each block is handed the word offset from its start as a register index. An empty result sends
// readWordRaw on to the byte registers.
std::optional<uint16_t> CDiMachine::internalWordRead(uint32_t address, uint16_t) {
    if (address >= 0x80002020 && address < 0x8000202A) return timers.read((address - 0x80002020) >> 1);
    if (address >= 0x80004000 && address < 0x8000406E) return dmaRead((address - 0x80004000) >> 1);
    if (address >= 0x80008000 && address < 0x80008080) return mmuRead((address - 0x80008000) >> 1);
    return std::nullopt;
}

// True means the block claimed the address, even if the register there ignores the write;
// writeWord then skips the byte registers.
bool CDiMachine::internalWordWrite(uint32_t address, uint16_t value, uint16_t mask) {
    if (address >= 0x80002020 && address < 0x8000202A) {
        timers.write((address - 0x80002020) >> 1, value, mask);
        return true;
    }
    if (address >= 0x80004000 && address < 0x8000406E) {
        dmaWrite((address - 0x80004000) >> 1, value, mask);
        return true;
    }
    if (address >= 0x80008000 && address < 0x80008080) {
        mmuWrite((address - 0x80008000) >> 1, value, mask);
        return true;
    }
    return false;
}

std::optional<uint8_t> CDiMachine::internalByteRead(uint32_t address) {
    switch (address) {
    case 0x80001001: return static_cast<uint8_t>(irq.lir & 0x77);
    case 0x80002001: return i2cDataRead();
    case 0x80002003: return i2c.address;
    case 0x80002005: return i2c.status;
    case 0x80002007: return i2c.control;
    case 0x80002009: return static_cast<uint8_t>(i2c.clockControl | 0xE0);
    case 0x80002011: return static_cast<uint8_t>(uart.mode | 0x20);
    // Bits 1 and 3 read as set whatever is stored, and the read itself leaves bit 1 set in the
    // stored status.
    case 0x80002013: {
        const uint8_t v = static_cast<uint8_t>(uart.status | 0x0A);
        uart.status |= 0x02;
        return v;
    }
    case 0x80002015: return static_cast<uint8_t>(uart.clockSelect | 0x08);
    case 0x80002017: return static_cast<uint8_t>(uart.command | 0x80);
    case 0x80002019: return uart.transmitHolding;
    case 0x8000201B: return uartReceiveHoldingRead();
    case 0x80002045: return static_cast<uint8_t>(irq.picr1 & 0x77);
    case 0x80002047: return static_cast<uint8_t>(irq.picr2 & 0x77);
    default: break;
    }
    // Unlisted addresses within the block read as 0.
    if (address >= 0x80002001 && address <= 0x80002047) return 0;
    return std::nullopt;
}

bool CDiMachine::internalByteWrite(uint32_t address, uint8_t v) {
    switch (address) {
    case 0x80001001:
        // Bits 7 and 3 are latches cleared by writing a one; bit 3 goes with or without bit 7. The
        // level fields are then replaced and the remaining latch kept: with 0x88 stored, writing
        // 0x95 clears bit 7 and leaves 0x08 | 0x15 = 0x1D.
        if (v & 0x80) {
            irq.lir &= (v & 0x08) ? 0x77 : 0x7F;
            updateIPL();
        } else if ((v & 0x08) && (irq.lir & 0x08)) {
            irq.lir &= ~0x08;
            updateIPL();
        }
        irq.lir = static_cast<uint8_t>((irq.lir & 0x88) | (v & 0x77));
        return true;
    case 0x80002001:
        i2c.data = v;
        // With the top three status bits set, writing a byte also sends it. Nine clocks cover
        // eight data bits and the acknowledgement. i2cFallingSCL is called directly to put the
        // first bit on the line before the clock rises. In other states the byte only waits, to go
        // out after a start condition.
        if (i2c.status >= 0xE0) {
            i2c.status |= 0x10;
            irq.i2cInt = false;
            updateIPL();
            i2c.state = i2cTX;
            i2c.counter = 0;
            i2c.clocks = 9;
            i2cFallingSCL();
            i2c.clockChange = sclSet1;
            setI2CTimer();
        }
        return true;
    case 0x80002003: i2c.address = v; return true;
    case 0x80002005: i2cStatusWrite(v); return true;
    case 0x80002007:
        i2c.control = v;
        // Clearing bit 3 drops a transfer in progress at once.
        if (!(v & 0x08)) i2cInterfaceReset();
        return true;
    // Five bits are kept, the range of the rate table's index.
    case 0x80002009: i2c.clockControl = v & 0x1F; return true;
    case 0x80002011: uart.mode = v; return true;
    case 0x80002015: uartClockSelect(v); return true;
    case 0x80002017: uartCommand(v); return true;
    case 0x80002019:
        // With the transmitter off nothing drains the buffer: beyond its bound a byte is
        // lost as in an overrun, so every state saved can be loaded again.
        if (uart.transmitBuffer.size() < UART::maxBufferBytes) {
            uart.transmitPointer += 1;
            uart.transmitBuffer.push_back(v);
        }
        // Bit 3 stays clear until uartTransmit has emptied the queue.
        uart.status &= ~0x08;
        uart.transmitHolding = v;
        return true;
    case 0x80002045:
    case 0x80002047: {
        // Each register pairs two sources: timer and I2C in the first, UART transmit and receive
        // in the second. Levels are stored, while a one in bit 3 or 7 withdraws a pending request:
        // 0x85 to the first stores level 5 and clears the I2C request but not the timer's.
        const bool first = address == 0x80002045;
        (first ? irq.picr1 : irq.picr2) = v & 0x77;
        bool& low = first ? irq.timerInt : irq.uartTXInt;
        bool& high = first ? irq.i2cInt : irq.uartRXInt;
        bool cleared = false;
        if ((v & 0x08) && low) low = false, cleared = true;
        if ((v & 0x80) && high) high = false, cleared = true;
        if (cleared) updateIPL();
        return true;
    }
    default: break;
    }
    return address >= 0x80002001 && address <= 0x80002047;
}

void CDiMachine::resetPeripherals() {
    irq.resetOnChip();
    i2c.status = 0x10;
    i2c.control = i2c.clockControl = 0;
    i2c.sclOut = i2c.sclIn = i2c.sdaOut = true;
    i2c.state = i2c.clockChange = i2c.clocks = 0;
    uart.receivePointer = uart.transmitPointer = -1;
    uart.mode = 0;
    uart.status = 0x04;
    uart.clockSelect = uart.command = 0;
    timers.reset();
    // Steps armed under the old settings must not fire after the reset. uartClockSelect arms the
    // UART events again, and the next I2C transfer its own.
    scheduler.disarm(Timer::uartRX);
    scheduler.disarm(Timer::uartTX);
    scheduler.disarm(Timer::i2c);
}

// ---- UART ----

void CDiMachine::uartCommand(uint8_t v) {
    uart.command = v;
    switch ((v >> 4) & 7) {
    case 2:
        uart.receivePointer = -1;
        uart.receiveBuffer.clear();
        uart.command &= 0xF0;
        uart.receiveHolding = 0;
        break;
    case 3:
        uart.transmitPointer = -1;
        uart.transmitBuffer.clear();
        uart.status |= 0x08;
        uart.command &= 0xF0;
        uart.transmitHolding = 0;
        break;
    case 4:
        // Clears status bits 3 to 6 and keeps the rest.
        uart.status &= 0x87;
        uart.command = v & 0xF0;
        break;
    default: break;
    }
}

// The high half of the byte sets the receive rate, the low half the transmit rate. Neither
// uartReceive nor uartTransmit arms its event again, so the character time is passed to the
// scheduler along with the first due time. A time of never is passed through, not added to.
void CDiMachine::uartClockSelect(uint8_t v) {
    uart.clockSelect = v;
    const AttoTime t = now();
    const AttoTime rx = characterTime(v >> 4), tx = characterTime(v);
    scheduler.arm(Timer::uartRX, t.isNever() ? t : t + rx, rx);
    scheduler.arm(Timer::uartTX, t.isNever() ? t : t + tx, tx);
}

// The only place that takes a byte off the receive queue, and it withdraws the request first. With
// two bytes waiting the pointer is 1; two reads bring it to 0 and then -1. At -1 a read leaves
// queue and pointer alone.
uint8_t CDiMachine::uartReceiveHoldingRead() {
    if (irq.uartRXInt) {
        irq.uartRXInt = false;
        updateIPL();
    }
    if (!uart.receiveBuffer.empty()) {
        uart.receiveHolding = uart.receiveBuffer.front();
        if (uart.receivePointer < 0) return uart.receiveHolding;
        uart.receiveBuffer.erase(uart.receiveBuffer.begin());
    } else {
        uart.receiveHolding = 0;
        if (uart.receivePointer < 0) return 0;
    }
    uart.receivePointer -= 1;
    return uart.receiveHolding;
}

void CDiMachine::uartReceive() {
    if ((uart.command & 3) != 1) {
        uart.status &= ~0x01;
        return;
    }
    // The front byte is shown but not removed, so while it stays unread each further receive event
    // raises the request again.
    uart.receiveHolding = uart.receiveBuffer.empty() ? 0 : uart.receiveBuffer.front();
    if (uart.receivePointer < 0) {
        uart.status &= ~0x01;
        return;
    }
    irq.uartRXInt = true;
    updateIPL();
    uart.status |= 0x01;
}

void CDiMachine::uartTransmit() {
    if ((uart.command & 0x0C) != 4) return;
    // The request is raised on every transmit event while the transmitter is on, with or without
    // bytes waiting.
    uart.status |= 0x04;
    irq.uartTXInt = true;
    updateIPL();
    if (uart.transmitPointer >= 0) {
        // With mode bit 4 set, the CTS line being high holds the queue back; the byte stays for a
        // later event.
        if (uart.transmitCTSN && (uart.mode & 0x10)) return;
        if (uart.transmitBuffer.empty()) {
            uart.transmitHolding = 0;
        } else {
            uart.transmitHolding = uart.transmitBuffer.front();
            uart.transmitBuffer.erase(uart.transmitBuffer.begin());
        }
        uart.transmitPointer -= 1;
        // Status bit 3 is set only once the last byte has gone. With two bytes queued the first
        // event brings the pointer to 0 and returns here, the second brings it to -1 and falls
        // through.
        if (uart.transmitPointer >= 0) return;
    }
    uart.status |= 0x08;
}

// ---- I2C ----

void CDiMachine::setI2CTimer() {
    const AttoTime t = now();
    scheduler.arm(Timer::i2c, t.isNever() ? t : t + AttoTime::fromCycles(i2cRates[i2c.clockControl & 31]));
}

// Disarming the event is what stops the transfer. Status and any pending request are left to the
// caller.
void CDiMachine::i2cInterfaceReset() {
    scheduler.disarm(Timer::i2c);
    i2c.sclOut = i2c.sclIn = i2c.sdaOut = true;
    i2c.state = i2cIdle;
}

void CDiMachine::i2cFallingSCL() {
    // Status bit 4 is active low: cleared here when the processor must act, and set again when it
    // reads or writes the data register.
    auto request = [this] {
        i2c.status &= ~0x10;
        irq.i2cInt = true;
        updateIPL();
    };
    switch (i2c.state) {
    case i2cTX:
        // Most significant bit first: 0xA0 goes out as 1, 0, 1, 0 and four zeros. The falling edge
        // after the eighth bit releases the data line so that the other side can acknowledge.
        if (i2c.counter <= 7) {
            i2c.sdaOut = (i2c.data >> (7 - i2c.counter)) & 1;
            i2c.counter += 1;
        } else {
            i2c.sdaOut = true;
            i2c.state = i2cGetAck;
        }
        break;
    case i2cRX:
        if (i2c.counter >= 8) {
            request();
            i2c.state = i2cRXComplete;
        }
        break;
    case i2cGetAck: {
        const uint8_t before = i2c.status;
        request();
        i2c.state = i2cIdle;
        // The first byte after a start is the address, with the direction in bit 0. For a read
        // such as 0xA1 the transmit bit (0x40) is dropped, and i2cChangedToRX makes the next
        // status write begin reception.
        if (i2c.firstByte) {
            i2c.firstByte = false;
            if (i2c.data & 1) {
                i2c.status &= ~0x40;
                if (!(before & 0x01)) i2c.state = i2cChangedToRX;
            }
        }
        break;
    }
    case i2cSendAck:
        i2c.state = i2cIdle;
        request();
        break;
    // The acknowledgement's clock is over: release the line for the sender and count the next byte
    // from zero.
    case i2cSendAckAndRX:
        i2c.sdaOut = true;
        i2c.state = i2cRX;
        i2c.counter = 0;
        break;
    // Data goes low while the clock is low, so that its later rise with the clock high forms the
    // stop condition.
    case i2cSendAckAndStop:
        i2c.sdaOut = false;
        i2c.state = i2cSendStop;
        break;
    default: break;
    }
}

// Reading acts on the bus: it withdraws the request and, after a completed byte, answers it. An
// acknowledgement (data line low) runs nine clocks, one for itself and eight for the next byte; a
// refusal runs one.
uint8_t CDiMachine::i2cDataRead() {
    i2c.counter = 0;
    i2c.status |= 0x10;
    irq.i2cInt = false;
    updateIPL();
    if (i2c.state == i2cRXComplete) {
        const bool ack = i2c.control & 0x04;
        i2c.sdaOut = !ack;
        i2c.state = ack ? i2cSendAckAndRX : i2cSendAck;
        i2c.ackOrNakSent = true;
        i2c.clockChange = sclSet1;
        i2c.clocks = ack ? 9 : 1;
        setI2CTimer();
    }
    return i2c.data;
}

// The top three bits select the action: bit 7 clear resets the interface, 0x80 only stores, 0xC0
// on a busy bus sends a stop and 0xE0 from 0x80 a start. The rest answers or begins reception. `s`
// keeps the old status, since the choice depends on both.
void CDiMachine::i2cStatusWrite(uint8_t v) {
    const uint8_t s = i2c.status;
    auto withdraw = [this] {
        irq.i2cInt = false;
        updateIPL();
    };
    if (!(v & 0x80)) {
        i2c.status = v;
        withdraw();
        i2cInterfaceReset();
        return;
    }
    const uint8_t kind = v & 0xE0;
    if (kind == 0x80) {
        i2c.status = v;
        if (v & 0x10) withdraw();
        return;
    }
    if (kind == 0xC0 && (s & 0x20)) {
        if (v & 0x10) withdraw();
        // When receiving, with the last byte not yet answered, the answer must go out first: two
        // clocks, one for it and one for the stop. Otherwise the stop begins at once with data
        // low.
        if (!i2c.ackOrNakSent && !(s & 0x40)) {
            i2c.ackOrNakSent = true;
            i2c.sdaOut = !(i2c.control & 0x04);
            i2c.state = i2cSendAckAndStop;
            i2c.clocks = 2;
        } else {
            i2c.state = i2cSendStop;
            i2c.sdaOut = false;
        }
        // Bit 5 stays set until i2cNextState has finished the stop, so the bus still reads as
        // busy.
        i2c.status = v | 0x20;
        i2c.clockChange = sclSet1;
        setI2CTimer();
        return;
    }
    if (kind == 0xE0) {
        if ((s & 0xE0) == 0x80) {
            i2c.status = v;
            if (v & 0x10) withdraw();
            i2c.sdaOut = true;
            i2c.clockChange = sclSet1;
            // One clock more than a plain byte: the fall that ends the start condition uses one,
            // leaving nine for the address and its acknowledgement. The byte sent is whatever the
            // data register already holds.
            i2c.clocks = 10;
            i2c.state = i2cSendRestart;
            i2c.firstByte = true;
            i2c.ackOrNakSent = false;
            setI2CTimer();
            i2c.counter = 0;
        } else if ((s & 0xE0) == 0xC0 || (s & 0xE0) == 0) {
            // A start that is not possible from this state is refused: the old status stays, with
            // bit 3 set and a request raised.
            i2c.status = static_cast<uint8_t>((s & ~0x10) | 0x08);
            irq.i2cInt = true;
            updateIPL();
        }
        return;
    }
    // 0xA0, or 0xC0 without a busy bus.
    if (!(v & 0x10)) {
        i2c.status = v;
    } else if (s & 0x10) {
        i2c.status = v;
        withdraw();
    } else if (i2c.state == i2cChangedToRX) {
        i2c.state = i2cRX;
        i2c.clockChange = sclSet1;
        i2c.status = v;
        withdraw();
        i2c.counter = 0;
        i2c.clocks = 8;
        setI2CTimer();
    } else {
        // Otherwise the write answers the last byte with a single clock; control bit 2 set means
        // acknowledge, which pulls data low.
        i2c.ackOrNakSent = true;
        i2c.sdaOut = !(i2c.control & 0x04);
        i2c.status = v;
        withdraw();
        i2c.state = i2cSendAck;
        i2c.clockChange = sclSet1;
        i2c.clocks = 1;
        setI2CTimer();
    }
}

// One clock takes three timed steps: sclSet1 raises it, sclWait1 lets a step pass, sclSet0 lowers
// it. The chain goes on only while each step arms the next.
void CDiMachine::i2cNextState() {
    switch (i2c.clockChange) {
    case sclWait1:
        setI2CTimer();
        i2c.clockChange = sclSet0;
        break;
    case sclSet1:
        // The clock's high phase also lasts one step: left unarmed, a transfer would
        // stall with the clock high for good, as no access resumes it.
        i2c.clockChange = sclWait1;
        i2c.sclOut = true;
        setI2CTimer();
        break;
    case sclSet0:
        // Data falls while the clock is still high, which is the start condition. clockChange
        // stays at sclSet0 so that the next step lowers the clock and sends the first bit.
        if (i2c.state == i2cSendRestart) {
            i2c.sdaOut = false;
            setI2CTimer();
            i2c.clockChange = sclSet0;
            i2c.state = i2cTX;
        } else if (i2c.state == i2cSendStop) {
            // The stop takes two steps with the clock high: the first raises data, the second
            // marks the bus free by clearing status bits 4 and 5 (0xF0 becomes 0xC0) and raises
            // the request.
            if (!i2c.sdaOut) {
                i2c.sdaOut = true;
                setI2CTimer();
            } else {
                i2c.state = i2cIdle;
                i2c.status &= 0xCF;
                irq.i2cInt = true;
                updateIPL();
                i2c.clockChange = sclIdle;
            }
        } else {
            i2c.sclOut = false;
            // Counts clocks still to run. At zero no step is armed and the clock rests low until a
            // register access starts the next transfer.
            if (i2c.clocks >= 1) i2c.clocks -= 1;
            if (i2c.clocks != 0) {
                setI2CTimer();
                i2c.clockChange = sclSet1;
            } else {
                i2c.clockChange = sclIdle;
            }
            i2cFallingSCL();
        }
        break;
    default: break;
    }
}

// ---- DMA and MMU ----

uint16_t CDiMachine::dmaRead(uint32_t index) const {
    // Each channel spans 32 words, so index 43 is the last register of channel 1 (32 + 11). The
    // bound also keeps index >> 5 within the two channels.
    if (index > 43) return 0;
    const DMAChannel& ch = dma[index >> 5];
    switch (index & 31) {
    case 0: return static_cast<uint16_t>(ch.status << 8 | ch.error);
    case 2: return static_cast<uint16_t>(ch.deviceControl << 8 | ch.operationControl);
    case 3: return static_cast<uint16_t>(ch.sequenceControl << 8 | ch.channelControl);
    case 5: return ch.transferCounter;
    case 6: return static_cast<uint16_t>(ch.memoryAddress >> 16);
    case 7: return static_cast<uint16_t>(ch.memoryAddress);
    case 10: return static_cast<uint16_t>(ch.deviceAddress >> 16);
    case 11: return static_cast<uint16_t>(ch.deviceAddress);
    default: return 0;
    }
}

void CDiMachine::dmaWrite(uint32_t index, uint16_t v, uint16_t mask) {
    if (index > 43) return;
    DMAChannel& ch = dma[index >> 5];
    switch (index & 31) {
    case 0:
        if (mask & 0xFF00) {
            // Ones written to bits 7, 5 and 4 clear them; the other bits cannot be changed here.
            // Writing 0x80 gives the mask 0x7F, so only bit 7 goes. The error byte in the low half
            // ignores writes.
            ch.status &= static_cast<uint8_t>(~(v >> 8) | 0x4F);
            updateIPL();
        }
        break;
    case 2:
        if (mask & 0x00FF) ch.operationControl = static_cast<uint8_t>(v);
        if (mask & 0xFF00) ch.deviceControl = static_cast<uint8_t>(v >> 8);
        break;
    case 3:
        if (mask & 0x00FF) {
            ch.channelControl = v & 0x7F;
            // Bit 7 is not kept in the control byte but sets bit 7 of the status, the channel's
            // interrupt request. updateIPL must follow, as it passes both bytes' effect on to the
            // interrupt logic.
            if (v & 0x80) ch.status |= 0x80;
            updateIPL();
        }
        if (mask & 0xFF00) ch.sequenceControl = static_cast<uint8_t>(v >> 8);
        break;
    case 5: merge(ch.transferCounter, v, mask); break;
    case 6: mergeHalf(ch.memoryAddress, true, v, mask); break;
    case 7: mergeHalf(ch.memoryAddress, false, v, mask); break;
    case 10: mergeHalf(ch.deviceAddress, true, v, mask); break;
    case 11: mergeHalf(ch.deviceAddress, false, v, mask); break;
    default: break;
    }
}

uint16_t CDiMachine::mmuRead(uint32_t index) const {
    if (index == 0) return static_cast<uint16_t>(mmu.status << 8 | mmu.control);
    if (index < 32 || index >= 64) return 0;
    // Eight descriptors of four words start at index 32: index 37 is descriptor 1, field 1, its
    // length.
    const size_t k = (index - 32) / 4;
    switch ((index - 32) % 4) {
    case 0: return mmu.attr[k];
    case 1: return mmu.length[k];
    case 2: return mmu.segment[k];
    default: return mmu.base[k];
    }
}

void CDiMachine::mmuWrite(uint32_t index, uint16_t v, uint16_t mask) {
    if (index == 0) {
        // The status half ignores writes.
        if (mask & 0x00FF) mmu.control = static_cast<uint8_t>(v);
        return;
    }
    if (index < 32 || index >= 64) return;
    const size_t k = (index - 32) / 4;
    switch ((index - 32) % 4) {
    case 0: merge(mmu.attr[k], v, mask); break;
    case 1: merge(mmu.length[k], v, mask); break;
    case 2:
        if (mask & 0x00FF) mmu.segment[k] = static_cast<uint8_t>(v);
        break;
    default: merge(mmu.base[k], v, mask); break;
    }
}

}  // namespace vantile::cdi
