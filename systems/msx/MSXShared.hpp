#pragma once
// The parts the MSX and MSX2 machines have in common: the primary slot register, the PPI
// (keyboard row select, key click, bit set/reset), the joystick port behind the PSG, the
// VDP and PSG ports, the frame loop, and the core's audio and input plumbing. Templates
// over the machine so each keeps its own direct-call Z80 bus.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/msx/MSXKeyboard.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::msx {

inline constexpr int64_t msxFrameCycles = 59736;
inline constexpr int64_t msxLastStartCycle = 2 * msxFrameCycles - 1;
inline constexpr float msxClickOn = 0.08f;

// One 2-bit slot number per 16 KB page, as the slot and subslot registers hold them.
inline void splitSlotRegister(uint8_t value, std::array<int, 4>& slotOfPage) {
    for (int p = 0; p < 4; ++p) slotOfPage[static_cast<size_t>(p)] = (value >> (2 * p)) & 3;
}

// Port C bit 7 drives the key click straight into the sound buffer.
template <class Machine>
void writePPIPortC(Machine& m, uint8_t value) {
    if ((value ^ m.portC) & 0x80) {
        float level = (value & 0x80) ? msxClickOn : 0.0f;
        m.audio.addDelta(m.frameCycle, level - m.clickLevel);
        m.clickLevel = level;
    }
    m.portC = value;
}

// PSG port B bit 6 selects which joystick port reads through PSG port A.
template <class Machine>
uint8_t readJoystickPort(const Machine& m) {
    uint32_t state = m.joystick[(m.ay.portBOutput() & 0x40) ? 1 : 0];
    return static_cast<uint8_t>(0xFF & ~(state & 0x3F));
}

// Ports both machines decode the same way; nullopt for the rest.
template <class Machine>
std::optional<uint8_t> readCommonPort(Machine& m, uint8_t port) {
    switch (port) {
    case 0x98: return m.vdp.readData();
    case 0x99: {
        uint8_t s = m.vdp.readStatus();
        m.cpu().irqLine = m.vdp.interruptLine();
        return s;
    }
    case 0xA2:
        m.ay.portAInput = m.joystickPort();
        return m.ay.readSelected(m.frameCycle);
    case 0xA8: return m.slotRegister;
    case 0xA9: return (m.portC & 0x0F) < 11 ? m.keyboard.rows[m.portC & 0x0F] : 0xFF;
    case 0xAA: return m.portC;
    default: return std::nullopt;
    }
}

// Returns false for ports the machine decodes itself.
template <class Machine>
bool writeCommonPort(Machine& m, uint8_t port, uint8_t v) {
    switch (port) {
    case 0x98: m.vdp.writeData(v); return true;
    case 0x99:
        m.vdp.writeControl(v);
        m.cpu().irqLine = m.vdp.interruptLine();
        return true;
    case 0xA0: m.ay.selectRegister(v & 0x0F); return true;
    case 0xA1: m.ay.writeSelected(v, m.frameCycle); return true;
    case 0xA8: m.setSlots(v); return true;
    case 0xAA: m.setPortC(v); return true;
    case 0xAB:
        if (!(v & 0x80)) {
            uint8_t bit = static_cast<uint8_t>(1 << ((v >> 1) & 7));
            m.setPortC((v & 1) ? (m.portC | bit) : (m.portC & ~bit));
        }
        return true;
    default: return false;
    }
}

// Runs until the VDP finishes a picture (or two frames' worth, if the display is off),
// then closes the audio frame of the PSG, SCC and click.
template <class Machine>
void runMSXFrame(Machine& m) {
    m.vdp.pictureDone = false;
    auto& z = m.cpu();
    while (m.frameCycle <= msxLastStartCycle) {
        z.step();
        if (m.vdp.pictureDone) break;
    }
    const int64_t length = m.frameCycle;
    m.ay.catchUp(length);
    if (m.cartridge.scc) m.cartridge.scc->catchUp(length);
    m.audio.endFrame(length);
    m.ay.endFrame(length);
    if (m.cartridge.scc) m.cartridge.scc->endFrame(length);
    m.frameCycle = 0;
}

// A negative or too large count would make the next frame run for ages; the click is
// either off or on.
inline bool validFrameState(int64_t cycle, float click) {
    return cycle >= 0 && cycle <= msxLastStartCycle + 1 && (click == 0.0f || click == msxClickOn);
}

// Joystick state for port 0 or 1; port 0 also types its keys on the keyboard.
template <class Machine>
void setJoystickInput(Machine& m, int port, uint32_t state) {
    if (port < 0 || port > 1) return;
    m.joystick[static_cast<size_t>(port)] = state & 63;
    if (port == 0) {
        auto keys = MSXKeyboard::padKeysFor(state);
        if (keys != m.keyboard.padKeys) {
            m.keyboard.padKeys = std::move(keys);
            m.keyboard.recompute();
        }
    }
}

// How the cores' key handling (ForwardingKeyboardCore) reaches the matrix: Shift, Control
// and Option (GRAPH) as held keys; a host key by its code, whatever it types.
inline void forwardModifiers(MSXKeyboard& keyboard, HostModifiers m) {
    keyboard.modifiersChanged(m.contains(HostModifiers::shift), m.contains(HostModifiers::control),
                              m.contains(HostModifiers::option));
}
inline void forwardKey(MSXKeyboard& keyboard, uint16_t keyCode, const std::optional<std::string>&, bool isDown) {
    keyboard.keyEvent(keyCode, isDown);
}
inline void releaseKeys(MSXKeyboard& keyboard) { keyboard.releaseAllKeys(); }

}  // namespace vantile::msx
