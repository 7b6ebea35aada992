// The machine's part of a saved state: processor, memories, devices, on-chip units and
// the time line, in that order.
#include "systems/cdi/CDiMachine.hpp"

#include <cstring>

namespace vantile::cdi {

namespace {
constexpr int64_t maxUARTBytes = int64_t(CDiMachine::UART::maxBufferBytes);
}

void CDiMachine::save(StateWriter& w, bool memories) const {
    cpu().saveState(w);
    if (memories)
        for (const auto* m : {&planeA, &planeB, &ram5, &dvcRAM1, &dvcRAM2}) w.raw(m->data(), m->size());
    video.save(w, memories);
    cdic.save(w);
    slave.save(w);
    timekeeper.save(w);
    irq.save(w);
    timers.save(w);
    for (uint8_t v : {uart.mode, uart.status, uart.clockSelect, uart.command, uart.transmitHolding, uart.receiveHolding})
        w.u8(v);
    w.integer(uart.receivePointer);
    w.integer(uart.transmitPointer);
    w.boolean(uart.transmitCTSN);
    for (const auto* b : {&uart.receiveBuffer, &uart.transmitBuffer}) {
        w.integer(static_cast<int64_t>(b->size()));
        w.raw(b->data(), b->size());
    }
    for (uint8_t v : {i2c.data, i2c.address, i2c.status, i2c.control, i2c.clockControl}) w.u8(v);
    for (bool v : {i2c.sclOut, i2c.sclIn, i2c.sdaOut, i2c.firstByte, i2c.ackOrNakSent}) w.boolean(v);
    for (int64_t v : {i2c.state, i2c.counter, i2c.clockChange, i2c.clocks}) w.integer(v);
    for (const auto& ch : dma) {
        for (uint8_t v : {ch.status, ch.error, ch.deviceControl, ch.operationControl, ch.sequenceControl, ch.channelControl})
            w.u8(v);
        w.u16(ch.transferCounter);
        w.u32(ch.memoryAddress);
        w.u32(ch.deviceAddress);
    }
    w.u8(mmu.status);
    w.u8(mmu.control);
    for (size_t i = 0; i < 8; ++i) {
        w.u16(mmu.attr[i]);
        w.u16(mmu.length[i]);
        w.u8(mmu.segment[i]);
        w.u16(mmu.base[i]);
    }
    scheduler.save(w);
    w.boolean(dvc != nullptr);
    if (dvc) dvc->save(w, memories);
}

bool CDiMachine::takeMemories(bool held, bool heldVideo) {
    // The cartridge's video chip first: the one read here that could still refuse (its
    // block passed the same checks in readState), before anything else is overwritten.
    if (dvc && !dvc->takeVideo(heldVideo, held)) {
        memoriesRead_.fill(nullptr);
        return false;
    }
    size_t i = 0;
    for (auto* m : {&planeA, &planeB, &ram5, &dvcRAM1, &dvcRAM2}) {
        if (memoriesRead_[i] && !held) std::memcpy(m->data(), memoriesRead_[i], m->size());
        ++i;
    }
    memoriesRead_.fill(nullptr);
    video.takeBuffers(held);
    return true;
}

bool CDiMachine::readState(StateReader& r, bool memories) {
    // Noted where they lie, copied by takeMemories: a refused state then leaves them as
    // they were, so the core's snapshot need not hold their megabytes.
    memoriesRead_.fill(nullptr);
    auto& c = cpu();
    c.loadState(r);
    if (!r.ok() || c.cycles < 0) {
        r.fail();
        return false;
    }
    if (memories) {
        size_t i = 0;
        for (const auto* m : {&planeA, &planeB, &ram5, &dvcRAM1, &dvcRAM2})
            memoriesRead_[i++] = r.view(static_cast<int64_t>(m->size()));
    }
    if (!r.ok() || !video.readState(r, memories) || !cdic.load(r) || !slave.load(r) || !timekeeper.load(r) ||
        !irq.load(r) || !timers.load(r)) {
        r.fail();
        return false;
    }
    UART u;
    u.mode = r.u8();
    u.status = r.u8();
    u.clockSelect = r.u8();
    u.command = r.u8();
    u.transmitHolding = r.u8();
    u.receiveHolding = r.u8();
    u.receivePointer = r.integer();
    u.transmitPointer = r.integer();
    u.transmitCTSN = r.boolean();
    for (auto* b : {&u.receiveBuffer, &u.transmitBuffer}) {
        const int64_t count = r.integer();
        if (!r.ok() || count < 0 || count > maxUARTBytes || count > r.remaining()) {
            r.fail();
            return false;
        }
        b->resize(static_cast<size_t>(count));
        r.raw(b->data(), count);
    }
    // A pointer counts the bytes waiting, less one: it must lie within its buffer.
    for (auto [p, b] : {std::pair{u.receivePointer, &u.receiveBuffer}, std::pair{u.transmitPointer, &u.transmitBuffer}})
        if (p < -1 || p >= static_cast<int64_t>(b->size())) r.fail();
    I2C i;
    i.data = r.u8();
    i.address = r.u8();
    i.status = r.u8();
    i.control = r.u8();
    i.clockControl = r.u8();
    i.sclOut = r.boolean();
    i.sclIn = r.boolean();
    i.sdaOut = r.boolean();
    i.firstByte = r.boolean();
    i.ackOrNakSent = r.boolean();
    i.state = r.integer();
    i.counter = r.integer();
    i.clockChange = r.integer();
    i.clocks = r.integer();
    if (i.state < i2cIdle || i.state > i2cSendRestart || i.clockChange < sclIdle || i.clockChange > sclWait1 ||
        i.counter < 0 || i.counter > 8 || i.clocks < 0 || i.clocks > 10)
        r.fail();
    std::array<DMAChannel, 2> d{};
    for (auto& ch : d) {
        ch.status = r.u8();
        ch.error = r.u8();
        ch.deviceControl = r.u8();
        ch.operationControl = r.u8();
        ch.sequenceControl = r.u8();
        ch.channelControl = r.u8();
        ch.transferCounter = r.u16();
        ch.memoryAddress = r.u32();
        ch.deviceAddress = r.u32();
    }
    MMU m;
    m.status = r.u8();
    m.control = r.u8();
    for (size_t k = 0; k < 8; ++k) {
        m.attr[k] = r.u16();
        m.length[k] = r.u16();
        m.segment[k] = r.u8();
        m.base[k] = r.u16();
    }
    if (!r.ok()) return false;
    scheduler.cpuRunning = false;
    // An event fires once less than a cycle is left: the frame start may lie up to one
    // cycle after the processor's count.
    if (!scheduler.load(r, AttoTime::fromCycles(c.cycles + 1))) return false;
    // A state written with a cartridge cannot be restored without one, nor the reverse.
    if (r.boolean() != (dvc != nullptr) || !r.ok() || (dvc && !dvc->readState(r, memories))) {
        r.fail();
        return false;
    }
    uart = std::move(u);
    i2c = i;
    dma = d;
    mmu = m;
    for (size_t n = 0; n < 2; ++n) {
        irq.dma[n].request = (dma[n].status & 0x80) != 0;
        irq.dma[n].channelControl = dma[n].channelControl;
    }
    c.setIRQ(irq.ipl);
    return true;
}

}  // namespace vantile::cdi
