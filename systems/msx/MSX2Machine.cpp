/*
 * Joins the Z80, the display, the sound, the cartridge, the clock and the firmware into one
 * machine. The processor reaches memory through fetch, read and write, which pick the device by
 * the slot of the address's 16 KB page and then call tick, so the display and the clock advance
 * along with the program. Ports go to the handlers in MSXShared first and to the MSX2's own ports
 * after that. The slot registers are kept both whole and split by page, and save and load must
 * agree on the order of their fields.
 */
#include "systems/msx/MSX2Machine.hpp"

#include "chips/tms9918a/TMS9918AFrame.hpp"
#include "cpu/z80/Z80Execute.hpp"
#include "systems/msx/MSXShared.hpp"

#include <algorithm>

namespace vantile::z80 {
template class BasicZ80<msx::MSX2Machine>;
template class Z80TickedBus<msx::MSX2Machine, 7>;
}

namespace vantile::msx {

// Both ay and cartridge are handed audio, so audio must stay declared before them in the class. A
// short firmware image leaves 0xFF behind it, and a long one is cut to the size of its area.
MSX2Machine::MSX2Machine(const std::vector<uint8_t>& rom, std::optional<CartridgeMapper> mapper, int sramSize,
                         const std::vector<uint8_t>& mainImage, const std::vector<uint8_t>& logoImage,
                         const std::vector<uint8_t>& subImage)
    : audio(3579545.0, 48000, 123568, 4.0, 0.94), ay(16, audio), cartridge(rom, audio, mapper, sramSize) {
    std::copy_n(mainImage.begin(), std::min(mainImage.size(), main.size()), main.begin());
    std::copy_n(logoImage.begin(), std::min(logoImage.size(), logo.size()), logo.begin());
    std::copy_n(subImage.begin(), std::min(subImage.size(), sub.size()), sub.begin());
    // The processor must exist before powerOn, which resets it.
    processor_ = std::make_unique<z80::OwnedZ80<MSX2Machine>>(*this);
    powerOn();
}

MSX2Machine::~MSX2Machine() = default;

// Slot 0 on all pages puts the main ROM at address 0, where a Z80 starts after reset. The keyboard
// and the joysticks are not touched, so keys held by the user stay held.
void MSX2Machine::powerOn() {
    std::fill(ram.begin(), ram.end(), 0);
    segments = {3, 2, 1, 0};
    setSubslots(0);
    setSlots(0);
    portC = 0x50;
    frameCycle = 0;
    clickLevel = 0;
    vdp.powerOn();
    ay.reset();
    audio.clear();
    cartridge.reset();
    rtc.powerOn();
    cpu().reset();
}

// Changes the register and its split form together; memory accesses look only at the split form,
// so writing slotRegister alone would switch nothing.
void MSX2Machine::setSlots(uint8_t value) {
    slotRegister = value;
    splitSlotRegister(value, slotOfPage);
}

void MSX2Machine::setSubslots(uint8_t value) {
    subslotRegister = value;
    splitSlotRegister(value, subslotOfPage);
}

void MSX2Machine::setPortC(uint8_t value) { writePPIPortC(*this, value); }

uint8_t MSX2Machine::joystickPort() const { return readJoystickPort(*this); }

inline void MSX2Machine::tick(int cycles) {
    // The processor sees a copy of the display's interrupt line, refreshed here when clockDisplay
    // reports true.
    if (chips::clockDisplay(vdp, cycles, frameCycle)) processor_->z80.irqLine = vdp.interruptLine();
    rtc.addCycles(cycles);
}

inline uint8_t MSX2Machine::readMemory(uint16_t a) {
    const int page = a >> 14;
    switch (slotOfPage[static_cast<size_t>(page)]) {
    case 0:
        if (a < 0x8000) return main[a];
        // The logo ROM fills page 2; nothing answers in page 3 of this slot.
        return a < 0xC000 ? logo[a - 0x8000] : 0xFF;
    case 1:
        return cartridge.read(a, frameCycle);
    case 2:
        return 0xFF;
    default:
        // The subslot register hides the top byte of slot 3 whatever subslot is chosen, and reads
        // back inverted: 0x80 gives 0x7F.
        if (a == 0xFFFF) return static_cast<uint8_t>(~subslotRegister);
        switch (subslotOfPage[static_cast<size_t>(page)]) {
        case 0: return a < 0x4000 ? sub[a] : 0xFF;
        // A segment is 16 KB: with segment 2 in page 1, address 0x4123 reads ram[0x8123]. The mask
        // allows 32 segments, exactly the 512 KB, so the index stays in range.
        case 2: return ram[static_cast<size_t>(((segments[static_cast<size_t>(page)] & 31) << 14) + (a & 0x3FFF))];
        default: return 0xFF;
        }
    }
}

uint8_t MSX2Machine::fetch(uint16_t address) {
    uint8_t v = readMemory(address);
    // An opcode fetch costs the Z80's 4 cycles and the wait cycle MSX machines add. The byte is
    // read before the tick, so the cartridge gets the cycle at which the access began.
    tick(5);
    return v;
}

uint8_t MSX2Machine::read(uint16_t address) {
    uint8_t v = readMemory(address);
    tick(3);
    return v;
}

void MSX2Machine::write(uint16_t a, uint8_t v) {
    // This mapper sees writes to address 0 whichever slot is in page 0, so it comes before the
    // slot choice; the write then goes on as usual.
    if (a == 0x0000 && cartridge.mapper == CartridgeMapper::superLodeRunner) cartridge.writeSuperLodeRunner(v);
    const int page = a >> 14;
    switch (slotOfPage[static_cast<size_t>(page)]) {
    case 1:
        cartridge.write(a, v, frameCycle);
        break;
    case 3:
        if (a == 0xFFFF) setSubslots(v);
        else if (subslotOfPage[static_cast<size_t>(page)] == 2)
            ram[static_cast<size_t>(((segments[static_cast<size_t>(page)] & 31) << 14) + (a & 0x3FFF))] = v;
        break;
    default:
        break;
    }
    tick(3);
}

uint8_t MSX2Machine::readPort(uint8_t port) {
    if (auto v = readCommonPort(*this, port)) return *v;
    switch (port) {
    case 0xB5: return rtc.read() | 0xF0;
    case 0xFC: case 0xFD: case 0xFE: case 0xFF:
        // Ports 0xFC to 0xFF belong to pages 0 to 3. The three bits above the segment number read
        // as ones, so segment 3 gives 0xE3.
        return static_cast<uint8_t>(segments[port & 3] | 0xE0);
    default: return 0xFF;
    }
}

void MSX2Machine::writePort(uint8_t port, uint8_t v) {
    if (writeCommonPort(*this, port, v)) return;
    switch (port) {
    case 0x9A: vdp.writePalette(v); break;
    case 0x9B:
        vdp.writeIndirect(v);
        // A register write can raise or drop the interrupt line at once, without waiting for the
        // next tick.
        cpu().irqLine = vdp.interruptLine();
        break;
    case 0xB4: rtc.selected = v & 0x0F; break;
    case 0xB5: rtc.write(v); break;
    case 0xFC: case 0xFD: case 0xFE: case 0xFF: segments[port & 3] = v & 31; break;
    default: break;
    }
}

void MSX2Machine::runFrame() { runMSXFrame(*this); }

void MSX2Machine::save(StateWriter& w, bool memories) const {
    cpu().saveState(w);
    if (memories) w.raw(ram.data(), ram.size());
    for (int s : segments) w.integer(s);
    w.u8(slotRegister);
    w.u8(subslotRegister);
    w.u8(portC);
    w.f32(clickLevel);
    w.integer(frameCycle);
    vdp.save(w, memories);
    ay.save(w);
    cartridge.save(w);
    rtc.save(w);
    audio.save(w);
}

void MSX2Machine::load(StateReader& r, StateMemories* memories) {
    cpu().loadState(r);
    if (memories) memories->read(r, ram.data(), ram.size());
    else r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    // These values wait in locals until the whole record has read well, while the processor and
    // the chips load in place.
    std::array<int, 4> segs{};
    for (int& s : segs) s = static_cast<int>(r.integer() & 31);
    uint8_t slots = r.u8(), subslots = r.u8(), c = r.u8();
    float click = r.f32();
    int64_t cycle = r.integer();
    if (!validFrameState(cycle, click)) r.fail();
    if (r.ok()) vdp.load(r, memories);
    if (r.ok()) ay.load(r);
    if (r.ok()) cartridge.load(r);
    if (r.ok()) rtc.load(r);
    if (r.ok()) audio.load(r);
    if (r.ok()) {
        segments = segs;
        // The setters also rebuild the page tables, which are not part of the record.
        setSlots(slots);
        setSubslots(subslots);
        portC = c;
        clickLevel = click;
        frameCycle = cycle;
    }
    cpu().irqLine = vdp.interruptLine();
}

}  // namespace vantile::msx
