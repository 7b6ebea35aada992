/*
 * Models a controller that takes command bytes on four channels and leaves replies to be read back
 * a byte at a time. Written bytes from all channels gather in one shared buffer: the first byte
 * fixes the command's length, and the channel of the last byte selects the action. Replies wait in
 * per-channel slots, and the interrupt announcing them is scheduled separately. pollInputs() feeds
 * pointer movement and buttons into the same reply path once polling has been switched on.
 */
#include "systems/cdi/CDiSlave.hpp"

#include <algorithm>

namespace vantile::cdi {

CDiSlave::CDiSlave() { reset(); }

// Setting the last port readings to 0xFFFF marks them as unknown, so the next poll takes the ports
// as a starting point and moves nothing.
void CDiSlave::reset() {
    for (auto& c : channels) c = Channel{};
    inBuffer.fill(0);
    inIndex = inCount = 0;
    pollingActive = xbusInterrupts = false;
    lcd.fill(0);
    inputMouseX = inputMouseY = 0xFFFF;
    mouseX = mouseY = 0;
    interrupt(false);
}

void CDiSlave::clearIn() {
    inBuffer.fill(0);
    inIndex = inCount = 0;
}

// Replaces whatever was still unread on the channel. Only `count` bytes are handed out, even
// though four are stored, and callers schedule the interrupt themselves. The command is kept
// because read() decides by it whether to drop the interrupt.
void CDiSlave::reply(int channel, std::array<uint8_t, 4> bytes, int64_t count, uint8_t command) {
    auto& c = channels[static_cast<size_t>(channel)];
    c.out = bytes;
    c.index = 0;
    c.count = count;
    c.command = command;
}

uint16_t CDiSlave::read(int index) {
    auto& c = channels[static_cast<size_t>(index & 3)];
    // An empty channel reads as 0xFF. After 0xF0, channel 2 therefore yields 0xF0, 0x32, then
    // 0xFF.
    if (c.count < 1) return 0x00FF;
    const uint8_t b = c.out[static_cast<size_t>(c.index & 3)];
    // The first byte acknowledges the reply. 0xF6 is not listed, so reading its reply leaves the
    // interrupt line as it is.
    if (c.index == 0) {
        switch (c.command) {
        case 0xF0: case 0xF3: case 0xF4: case 0xF7: case 0xB0: case 0xB1: interrupt(false); break;
        default: break;
        }
    }
    c.index += 1;
    c.count -= 1;
    // Clearing the slot puts index back to 0 and forgets the command.
    if (c.count == 0) c = Channel{};
    return b;
}

void CDiSlave::write(int index, uint16_t value) {
    const int channel = index & 3;
    const uint8_t v = static_cast<uint8_t>(value);
    // Channel 1 cannot start a command; it only carries on one begun on another channel.
    if (channel == 1 && inIndex == 0) {
        clearIn();
        return;
    }
    // The buffer is guarded here, while the count below goes up regardless.
    if (inIndex < inBytes) inBuffer[static_cast<size_t>(inIndex)] = v;
    inIndex += 1;
    // First byte: either the command is complete and inIndex returns to 0, or inCount is set to
    // the total length, this byte included.
    if (inIndex == 1) {
        switch (channel) {
        case 0:
            if (v >= 0xC0) inCount = 3;
            else inIndex = 0;
            return;
        case 2:
            if (v == 0x83 || v == 0x82) {
                audioEnabled(v == 0x83);
                inIndex = inCount = 0;
            } else if (v >= 0xC0 && v <= 0xCF) {
                inCount = 5;
            } else if (v == 0xF0) {
                inCount = 17;
            } else {
                clearIn();
            }
            return;
        case 3:
            switch (v) {
            case 0xB0: case 0xB1: inCount = 4; break;
            case 0xF0:
                // The command arrives on channel 3 but is answered on channel 2.
                reply(2, {0xF0, 0x32, 0x31, 0x00}, 2, 0xF0);
                scheduleInterrupt(replyDelay);
                inIndex = 0;
                break;
            case 0xF3:
                inIndex = 0;
                reply(2, {0xF3, 0x01, 0x00, 0x00}, 2, 0xF3);
                scheduleInterrupt(replyDelay);
                break;
            case 0xF4:
                inIndex = 0;
                reply(2, {0xF4, 0x00, 0x00, 0x00}, 2, 0xF4);
                scheduleInterrupt(replyDelay);
                break;
            case 0xF6:
                reply(2, {0xF6, 0x02, 0x00, 0x00}, 2, 0xF6);
                scheduleInterrupt(std::nullopt);
                inIndex = 0;
                break;
            // Nothing is answered here. Reports come from pollInputs() on channel 0, tagged 0xF7
            // so that reading their first byte drops the interrupt.
            case 0xF7: pollingActive = true; inIndex = 0; break;
            case 0xFA: xbusInterrupts = true; inIndex = 0; break;
            default: clearIn(); break;
            }
            return;
        default: return;
        }
    }
    // Still collecting. Once the lengths match, every branch below sets inIndex back to 0, ready
    // for a new command.
    if (inIndex != inCount) return;
    switch (channel) {
    case 0: {
        // Unpacks a position split over three bytes: 0xC5, 0x12, 0x20 give x = 1 * 128 + 32 = 160
        // and y = 2 * 64 + 5 = 133.
        const uint8_t b0 = inBuffer[0], b1 = inBuffer[1], b2 = inBuffer[2];
        mouseX = ((b1 >> 4) & 7) << 7 | (b2 & 0x7F);
        mouseY = (b1 & 0x0F) << 6 | (b0 & 0x3F);
        clearIn();
        break;
    }
    case 1:
        // Byte 0 is the command, so the sixteen text bytes start at 1.
        if (inIndex >= 2 && inBuffer[0] == 0xF0) std::copy(inBuffer.begin() + 1, inBuffer.begin() + 17, lcd.begin());
        clearIn();
        break;
    case 2:
        if (inBuffer[0] >= 0xC0 && inBuffer[0] <= 0xCF) {
            // The first data byte is the highest: 0xC0, 1, 2, 3, 4 passes 0x01020304.
            attenuation(uint32_t(inBuffer[1]) << 24 | uint32_t(inBuffer[2]) << 16 | uint32_t(inBuffer[3]) << 8 | inBuffer[4]);
            inIndex = inCount = 0;
        } else {
            // A front-panel text sent on the wrong channel is dropped whole, so the
            // next command starts afresh.
            clearIn();
        }
        break;
    case 3:
        // 0xB1 also collects four bytes but gets no reply.
        if (inBuffer[0] == 0xB0) {
            reply(3, {0xB0, 0x00, 0x02, 0x15}, 4, 0xB0);
            scheduleInterrupt(reportDelay);
        }
        clearIn();
        break;
    default: break;
    }
}

void CDiSlave::pollInputs() {
    const Motion m = pointer();
    // The ports are running 16-bit counters that wrap; scripted values, when set, replace them
    // outright.
    portX = static_cast<uint16_t>(portX + m.dx);
    portY = static_cast<uint16_t>(portY + m.dy);
    uint8_t buttons = m.buttons;
    if (scriptedPorts) {
        portX = scriptedPorts->first;
        portY = scriptedPorts->second;
    }
    if (scriptedButtons) buttons = *scriptedButtons;
    // An unchanged input sends nothing, so a report always means movement or a button change.
    if (portX == inputMouseX && portY == inputMouseY && buttons == inputButtons) return;
    inputButtons = buttons;
    // Bit 0 of k is always set: no button gives 1, the first 3, the second 5, and both, or the
    // third, 7.
    const int k = (buttons & 4) ? 7 : 1 + ((buttons & 1) ? 2 : 0) + ((buttons & 2) ? 4 : 0);
    int dx = 0, dy = 0;
    if (inputMouseX != 0xFFFF && inputMouseY != 0xFFFF) {
        // The signed 16-bit difference survives a wrap: from 0xFFFE to 0x0001 is +3, not -65533.
        dx = static_cast<int16_t>(static_cast<uint16_t>(portX - inputMouseX));
        dy = static_cast<int16_t>(static_cast<uint16_t>(portY - inputMouseY));
    }
    inputMouseX = portX;
    inputMouseY = portY;
    mouseX = std::clamp<int64_t>(mouseX + dx, 0, 767);
    mouseY = std::clamp<int64_t>(mouseY + dy, 0, 559);
    // The position is tracked even while polling is off, so the first report is already current.
    // With no button, x = 300 and y = 200, the bytes are 0x0A, 0x2C, 0x01, 0x48.
    if (pollingActive) {
        reply(0,
              {static_cast<uint8_t>(k << 3 | (mouseX >> 7)), static_cast<uint8_t>(mouseX & 0x7F),
               static_cast<uint8_t>(mouseY >> 7), static_cast<uint8_t>(mouseY & 0x7F)},
              4, 0xF7);
        scheduleInterrupt(AttoTime::zero());
    }
}

// The order is the format and must match load(). Scripted ports and buttons are not written, and
// load() leaves them alone.
void CDiSlave::save(StateWriter& w) const {
    for (const auto& c : channels) {
        w.raw(c.out.data(), 4);
        w.integer(c.index);
        w.integer(c.count);
        w.u8(c.command);
    }
    w.raw(inBuffer.data(), inBuffer.size());
    w.integer(inIndex);
    w.integer(inCount);
    w.boolean(pollingActive);
    w.boolean(xbusInterrupts);
    w.raw(lcd.data(), lcd.size());
    w.u16(inputMouseX);
    w.u16(inputMouseY);
    w.u8(inputButtons);
    w.integer(mouseX);
    w.integer(mouseY);
    w.u16(portX);
    w.u16(portY);
}

bool CDiSlave::load(StateReader& r) {
    CDiSlave n;
    // Index 2 with count 2 passes, index 3 with count 2 does not: read() masks the index with 3
    // and would wrap to the first byte.
    for (auto& c : n.channels) {
        r.raw(c.out.data(), 4);
        c.index = r.integer();
        c.count = r.integer();
        c.command = r.u8();
        // A reply is four bytes: what is left to read must lie inside them.
        if (c.index < 0 || c.count < 0 || c.index > 4 || c.count > 4 - c.index) r.fail();
    }
    r.raw(n.inBuffer.data(), n.inBuffer.size());
    n.inIndex = r.integer();
    n.inCount = r.integer();
    // write() uses inIndex as a subscript after testing only its upper bound, so a negative one
    // must be stopped here.
    if (n.inIndex < 0 || n.inIndex > inBytes || n.inCount < 0 || n.inCount > inBytes) r.fail();
    n.pollingActive = r.boolean();
    n.xbusInterrupts = r.boolean();
    r.raw(n.lcd.data(), n.lcd.size());
    n.inputMouseX = r.u16();
    n.inputMouseY = r.u16();
    n.inputButtons = r.u8();
    n.mouseX = r.integer();
    n.mouseY = r.integer();
    if (n.mouseX < 0 || n.mouseX > 767 || n.mouseY < 0 || n.mouseY > 559) r.fail();
    n.portX = r.u16();
    n.portY = r.u16();
    // All failures above meet here, before the first live field is touched, so a refused state
    // leaves the device as it was.
    if (!r.ok()) return false;
    channels = n.channels;
    inBuffer = n.inBuffer;
    inIndex = n.inIndex;
    inCount = n.inCount;
    pollingActive = n.pollingActive;
    xbusInterrupts = n.xbusInterrupts;
    lcd = n.lcd;
    inputMouseX = n.inputMouseX;
    inputMouseY = n.inputMouseY;
    inputButtons = n.inputButtons;
    mouseX = n.mouseX;
    mouseY = n.mouseY;
    portX = n.portX;
    portY = n.portY;
    return true;
}

}  // namespace vantile::cdi
