/*
 * Models a two-channel serial controller through register reads and writes that carry the current
 * clock. Each access first calls advance, which moves mouse bytes that are due into channel B's
 * receive queue, then acts on the register chosen by a pointer both channels share. Pending
 * requests and the in-service mask `ius` use one bit order, and update turns them into the level
 * reported through onIRQ, so register accesses call it after changing either. A rise of RTS on
 * channel B is what starts a mouse packet.
 */
#include "systems/x68000/Z8530.hpp"

#include <algorithm>
#include <bit>

namespace vantile::x68k {

namespace {
int highestBit(uint8_t v) { return v ? 7 - std::countl_zero(v) : -1; }
// Indexed by bit number in pendingBits: bit 2 (B receive) gives 2, bit 5 (A receive) gives 6.
constexpr uint8_t statusCode[6] = {1, 0, 2, 5, 4, 6};
}  // namespace

// Bit order is priority order: channel A above B, and receive, transmit, external within each.
// `ius`, statusCode and read register 3 depend on this layout.
uint8_t Z8530::pendingBits() const {
    const auto& a = channels[0];
    const auto& b = channels[1];
    return static_cast<uint8_t>((a.rxIP << 5) | (a.txIP << 4) | (a.extIP << 3) | (b.rxIP << 2) | (b.txIP << 1) |
                                int(b.extIP));
}

void Z8530::update() {
    const uint8_t p = pendingBits();
    bool line = false;
    // A source at or below the highest one in service has to wait: pending bit 2 is held back
    // while `ius` has bit 4.
    if ((channels[0].wr[9] & 8) && p) line = !ius || highestBit(p) > highestBit(ius);
    if (line != irq) {
        irq = line;
        if (onIRQ) onIRQ(line);
    }
}

uint8_t Z8530::modifiedVector() const {
    const uint8_t p = pendingBits();
    int s = 3;
    if (p && (!ius || highestBit(p) > highestBit(ius))) s = statusCode[highestBit(p)];
    if (channels[0].wr[9] & 0x10) {
        // The high position takes the status bits reversed: 6 (110) becomes 011, so vector 0x40
        // gives 0x30. In the low position below, status 2 turns 0x50 into 0x54.
        const int rev = ((s & 1) << 2) | (s & 2) | ((s >> 2) & 1);
        return static_cast<uint8_t>((vector & 0x8F) | (rev << 4));
    }
    return static_cast<uint8_t>((vector & 0xF1) | (s << 1));
}

uint8_t Z8530::dataRead(int ch) {
    auto& c = channels[static_cast<size_t>(ch)];
    uint8_t v = 0;
    if (!c.rxFIFO.empty()) {
        v = c.rxFIFO.front();
        c.rxFIFO.erase(c.rxFIFO.begin());
    }
    // The request outlives each read until the last queued byte is taken; reading an empty queue
    // gives 0.
    if (c.rxFIFO.empty()) c.rxIP = false;
    update();
    return v;
}

uint8_t Z8530::read(int index, int64_t clock) {
    advance(clock);
    const int ch = (index & 2) ? 0 : 1;
    // Data accesses leave the pointer alone; a control access uses it once and puts it back to 0.
    if (index & 1) return dataRead(ch);
    const int p = pointer;
    pointer = 0;
    auto& c = channels[static_cast<size_t>(ch)];
    switch (p) {
    case 0: return c.rxFIFO.empty() ? 0x2C : 0x2D;
    case 1: return 0x01;
    case 2: return ch == 1 ? modifiedVector() : vector;
    case 3: return ch == 0 ? pendingBits() : 0;
    case 8: return dataRead(ch);
    case 12: case 13: case 15: return c.wr[static_cast<size_t>(p)];
    default: return 0;
    }
}

void Z8530::write(int index, uint8_t value, int64_t clock) {
    advance(clock);
    const int ch = (index & 2) ? 0 : 1;
    auto& c = channels[static_cast<size_t>(ch)];
    if (index & 1) {
        if (c.wr[1] & 2) c.txIP = true;
        update();
        return;
    }
    const int p = pointer;
    pointer = 0;
    switch (p) {
    case 0:
        pointer = value & 7;
        switch ((value >> 3) & 7) {
        // Reaches registers 8-15: writing 0x09 gives 1 + 8, so the next control access goes to
        // register 9.
        case 1: pointer += 8; break;
        case 2: c.extIP = false; break;
        case 4: c.firstChar = true; break;
        case 5: c.txIP = false; break;
        case 7:
            if (ius) ius = static_cast<uint8_t>(ius & ~(1u << highestBit(ius)));
            break;
        default: break;
        }
        update();
        break;
    case 2: vector = value; break;
    case 5: {
        c.wr[5] = value;
        if (ch == 1) {
            const bool rts = value & 2;
            // Needs the old rtsB, so it is updated afterwards; RTS held high asks for no further
            // packet.
            if (rts && !rtsB) mousePacket(clock);
            rtsB = rts;
        }
        break;
    }
    case 9: {
        const int r = (value >> 6) & 3;
        // Resets must precede the store, because they clear WR9 too. 0xC0 resets both channels.
        if (r & 1) resetChannel(1);
        if (r & 2) resetChannel(0);
        channels[0].wr[9] = channels[1].wr[9] = value & 0x3F;
        update();
        break;
    }
    default:
        c.wr[static_cast<size_t>(p)] = value;
        update();
        break;
    }
}

uint8_t Z8530::acknowledge() {
    const uint8_t p = pendingBits();
    const int n = highestBit(p);
    const bool take = n >= 0 && !(ius && highestBit(ius) >= n);
    // Must be computed before `ius` changes: once the source is in service, modifiedVector would
    // report status 3 instead.
    const uint8_t v = (channels[0].wr[9] & 1) ? modifiedVector() : vector;
    if (take) {
        ius = static_cast<uint8_t>(ius | (1u << n));
        // Acknowledging clears a transmit request. Receive and external ones stay pending, held
        // back by `ius`, until the queue is read empty or WR0 command 2 arrives.
        if (n == 4) channels[0].txIP = false;
        if (n == 1) channels[1].txIP = false;
    }
    update();
    return v;
}

void Z8530::receive(int ch, uint8_t byte) {
    auto& c = channels[static_cast<size_t>(ch)];
    if (!(c.wr[3] & 1)) return;
    // With three bytes waiting the new one is dropped, but it can still raise the request.
    if (c.rxFIFO.size() < 3) c.rxFIFO.push_back(byte);
    switch ((c.wr[1] >> 3) & 3) {
    case 2: c.rxIP = true; break;
    case 1:  // first character only: until WR0's command 4 arms it again
        if (c.firstChar) c.rxIP = true, c.firstChar = false;
        break;
    default: break;
    }
    update();
}

void Z8530::mousePacket(int64_t clock) {
    if (!mouseQueue.empty() || nextMouseByte != never) return;
    if (mouseDX == 0 && mouseDY == 0 && mouseButtons == lastButtons) return;
    uint8_t status = mouseButtons & 3;
    // Movement outside a signed byte sets a flag and is clamped: 300 sends 127 with 0x10 set, and
    // the remaining 173 is not carried over.
    if (mouseDX > 127) status |= 0x10;
    if (mouseDX < -128) status |= 0x20;
    if (mouseDY > 127) status |= 0x40;
    if (mouseDY < -128) status |= 0x80;
    const auto clampByte = [](int64_t v) { return static_cast<uint8_t>(static_cast<int8_t>(std::clamp<int64_t>(v, -128, 127))); };
    mouseQueue = {status, clampByte(mouseDX), clampByte(mouseDY)};
    mouseDX = mouseDY = 0;
    lastButtons = mouseButtons & 3;
    nextMouseByte = clock + mouseByteClocks;
}

void Z8530::advance(int64_t clock) {
    while (clock >= nextMouseByte) {
        // A loaded state can hold a due time with no bytes queued.
        if (mouseQueue.empty()) {
            nextMouseByte = never;
            break;
        }
        const uint8_t b = mouseQueue.front();
        mouseQueue.erase(mouseQueue.begin());
        receive(1, b);
        // Counts from the due time, not from `clock`, so a late call delivers every overdue byte
        // without shifting the schedule.
        nextMouseByte = mouseQueue.empty() ? never : nextMouseByte + mouseByteClocks;
    }
}

void Z8530::resetChannel(int channel) {
    auto& c = channels[static_cast<size_t>(channel & 1)];
    c.wr.fill(0);
    c.rxFIFO.clear();
    c.rxIP = c.txIP = c.extIP = false;
    c.firstChar = true;
    // Lets the next write with RTS set count as a rise.
    if (channel & 1) rtsB = false;
}

void Z8530::saveState(StateWriter& w) const {
    for (const auto& c : channels) {
        w.array(std::span<const uint8_t>(c.wr));
        w.array(c.rxFIFO);
        w.boolean(c.rxIP), w.boolean(c.txIP), w.boolean(c.extIP), w.boolean(c.firstChar);
    }
    w.integer(pointer);
    w.u8(vector), w.u8(ius);
    w.boolean(irq);
    w.array(mouseQueue);
    w.integer(nextMouseByte);
    w.boolean(rtsB);
    w.u8(mouseButtons);
    w.integer(mouseDX), w.integer(mouseDY);
    w.u8(lastButtons);
}

// Fills a temporary in saveState's field order, so a rejected block leaves this object untouched.
// onIRQ is not called, even if the restored level differs.
void Z8530::loadState(StateReader& r, int64_t around) {
    Z8530 s;
    for (auto& c : s.channels) {
        auto wr = r.array<uint8_t>();
        if (wr.size() == 16) std::copy(wr.begin(), wr.end(), c.wr.begin());
        else r.fail();
        c.rxFIFO = r.array<uint8_t>();
        c.rxIP = r.boolean(), c.txIP = r.boolean(), c.extIP = r.boolean(), c.firstChar = r.boolean();
        if (c.rxFIFO.size() > 3) r.fail();
    }
    // The mask keeps the pointer a valid index into the 16 write registers.
    s.pointer = static_cast<int>(r.integer() & 15);
    s.vector = r.u8(), s.ius = r.u8();
    s.irq = r.boolean();
    s.mouseQueue = r.array<uint8_t>();
    s.nextMouseByte = r.integer();
    s.rtsB = r.boolean();
    s.mouseButtons = r.u8();
    s.mouseDX = r.integer(), s.mouseDY = r.integer();
    s.lastButtons = r.u8();
    // At most one packet in flight, its next byte due within one byte time.
    if (s.mouseQueue.size() > 3 || (s.ius & 0xC0)) r.fail();
    if (s.nextMouseByte != never && (s.nextMouseByte < around - mouseByteClocks || s.nextMouseByte > around + mouseByteClocks))
        r.fail();
    if (s.mouseDX < -65536 || s.mouseDX > 65536 || s.mouseDY < -65536 || s.mouseDY > 65536) r.fail();
    if (r.failed()) return;
    // The temporary has no callback, so the live one is handed over before the assignment replaces
    // everything.
    s.onIRQ = std::move(onIRQ);
    *this = std::move(s);
}

}  // namespace vantile::x68k
