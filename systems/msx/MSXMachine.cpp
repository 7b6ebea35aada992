/*
 * Runs the Z80 on a bus where the access itself moves time: fetch, read and write go to the slot
 * chosen for the address's 16 KB page, then pass their cycles to tick, which clocks the display
 * and refreshes the interrupt line. Ports and the frame loop use the shared templates, which call
 * back into setSlots, setPortC and joystickPort. Sound is placed by frameCycle, so the count must
 * be current when a sound register or the key click changes.
 */
#include "systems/msx/MSXMachine.hpp"

#include "chips/tms9918a/TMS9918AFrame.hpp"
#include "cpu/z80/Z80Execute.hpp"
#include "systems/msx/MSXShared.hpp"

#include <algorithm>

namespace vantile::z80 {
template class BasicZ80<msx::MSXMachine>;
template class Z80TickedBus<msx::MSXMachine, 7>;
}

namespace vantile::msx {

// audio is declared before ay and cartridge, so it already exists when their constructors take it.
MSXMachine::MSXMachine(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& biosImage,
                       const std::vector<uint8_t>& logoImage)
    : audio(3579545.0, 48000, 123568, 4.0, 0.94), ay(16, audio), cartridge(rom, audio, std::nullopt, 0) {
    std::copy_n(biosImage.begin(), std::min(biosImage.size(), bios.size()), bios.begin());
    std::copy_n(logoImage.begin(), std::min(logoImage.size(), logo.size()), logo.begin());
    processor_ = std::make_unique<z80::OwnedZ80<MSXMachine>>(*this);
    powerOn();
}

MSXMachine::~MSXMachine() = default;

void MSXMachine::powerOn() {
    std::fill(ram.begin(), ram.end(), 0);
    setSlots(0);
    // Assigned directly, since setPortC would compare with the old bit 7 and could put a click
    // step into the buffer.
    portC = 0x50;
    frameCycle = 0;
    clickLevel = 0;
    vdp.reset();
    ay.reset();
    audio.clear();
    cartridge.reset();
    cpu().reset();
}

void MSXMachine::setSlots(uint8_t value) {
    // 0xD4 puts page 0 in slot 0, pages 1 and 2 in slot 1 and page 3 in slot 3. Memory accesses
    // look only at slotOfPage, so both must change together.
    slotRegister = value;
    splitSlotRegister(value, slotOfPage);
}

void MSXMachine::setPortC(uint8_t value) { writePPIPortC(*this, value); }

uint8_t MSXMachine::joystickPort() const { return readJoystickPort(*this); }

inline void MSXMachine::tick(int cycles) {
    if (chips::clockDisplay(vdp, cycles, frameCycle)) processor_->z80.irqLine = vdp.interruptLine();
}

inline uint8_t MSXMachine::readMemory(uint16_t a) {
    switch (slotOfPage[a >> 14]) {
    case 0:
        if (a < 0x8000) return bios[a];
        return a < 0xC000 ? logo[a - 0x8000] : 0xFF;
    case 1:
        return cartridge.read(a, frameCycle);
    case 3:
        return ram[a];
    default:
        return 0xFF;
    }
}

uint8_t MSXMachine::fetch(uint16_t address) {
    // Memory is read before tick, so the cartridge is given the cycle at which the access starts.
    uint8_t v = readMemory(address);
    tick(5);
    return v;
}

uint8_t MSXMachine::read(uint16_t address) {
    uint8_t v = readMemory(address);
    tick(3);
    return v;
}

void MSXMachine::write(uint16_t a, uint8_t v) {
    switch (slotOfPage[a >> 14]) {
    case 1: cartridge.write(a, v, frameCycle); break;
    case 3: ram[a] = v; break;
    default: break;
    }
    tick(3);
}

uint8_t MSXMachine::readPort(uint8_t port) { return readCommonPort(*this, port).value_or(0xFF); }

void MSXMachine::writePort(uint8_t port, uint8_t v) { writeCommonPort(*this, port, v); }

void MSXMachine::runFrame() { runMSXFrame(*this); }

void MSXMachine::save(StateWriter& w) const {
    cpu().saveState(w);
    w.raw(ram.data(), ram.size());
    w.u8(slotRegister);
    w.u8(portC);
    w.f32(clickLevel);
    w.integer(frameCycle);
    vdp.save(w);
    ay.save(w);
    cartridge.save(w);
    audio.save(w);
}

void MSXMachine::load(StateReader& r) {
    cpu().loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    uint8_t slots = r.u8();
    uint8_t c = r.u8();
    float click = r.f32();
    int64_t cycle = r.integer();
    if (!validFrameState(cycle, click)) r.fail();
    if (r.ok()) vdp.load(r);
    if (r.ok()) ay.load(r);
    if (r.ok()) cartridge.load(r);
    if (r.ok()) audio.load(r);
    if (r.ok()) {
        // slotOfPage is not in the state, so setSlots rebuilds it. portC and clickLevel are
        // restored as a pair, without sending a click step.
        setSlots(slots);
        portC = c;
        clickLevel = click;
        frameCycle = cycle;
    }
    cpu().irqLine = vdp.interruptLine();
}

}  // namespace vantile::msx
