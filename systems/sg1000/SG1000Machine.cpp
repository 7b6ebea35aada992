/*
 * Wires the Z80, the display and the sound chip to one cartridge's memory map. The processor
 * drives time: fetch, read and write each call tick, which moves the display on by that many
 * cycles and passes its interrupt line back. frameCycle is the shared position in the frame, used
 * by the display clock, port writes and saved states.
 */
#include "systems/sg1000/SG1000Machine.hpp"

#include "chips/tms9918a/TMS9918AFrame.hpp"
#include "cpu/z80/Z80Execute.hpp"

#include <algorithm>

namespace vantile::z80 {
template class BasicZ80<sg1000::SG1000Machine>;
template class Z80TickedBus<sg1000::SG1000Machine, 6>;
}

namespace vantile::sg1000 {

SG1000Machine::SG1000Machine(const std::vector<uint8_t>& image, bool pal, int cartRAMSize)
    : pal(pal),
      vdp(pal),
      // Room for two frames: a frame may run up to twice its nominal length.
      psg(chips::SN76489::Variant::texasInstruments, pal ? 3546895.0 : 3579545.0, 16, false,
          2 * (pal ? 313 : 262) * 228 + 4096, 48000),
      cartRAMSize(cartRAMSize),
      frameCycles((pal ? 313 : 262) * 228) {
    // The image is repeated up to a power of two of at least 8 KiB, so that romMask can wrap
    // addresses: a 40 KiB image fills 64 KiB, and address 0xA000 reads its first byte again.
    size_t size = 8192;
    while (size < image.size()) size <<= 1;
    rom.assign(size, 0xFF);
    if (!image.empty())
        for (size_t i = 0; i < size; ++i) rom[i] = image[i % image.size()];
    romMask = static_cast<int>(size - 1);
    processor_ = std::make_unique<z80::OwnedZ80<SG1000Machine>>(*this);
    powerOn();
}

SG1000Machine::~SG1000Machine() = default;

void SG1000Machine::powerOn() {
    ram.fill(0);
    cartRAM.fill(0);
    frameCycle = 0;
    vdp.reset();
    psg.reset();
    cpu().reset();
}

inline void SG1000Machine::tick(int cycles) {
    if (chips::clockDisplay(vdp, cycles, frameCycle)) processor_->z80.irqLine = vdp.interruptLine();
}

// Work RAM is 1 KiB repeated from 0xC000 up, so 0xC400 is 0xC000 again. Cartridge RAM hides the
// ROM under it; with a size of 0 the ROM answers there.
inline uint8_t SG1000Machine::readMemory(uint16_t a) const {
    if (a >= 0xC000) return ram[a & 0x3FF];
    if (a >= 0x8000 && a < 0x8000 + cartRAMSize) return cartRAM[a - 0x8000];
    return rom[static_cast<size_t>(a & romMask)];
}

uint8_t SG1000Machine::fetch(uint16_t address) {
    uint8_t v = readMemory(address);
    tick(4);
    return v;
}

uint8_t SG1000Machine::read(uint16_t address) {
    uint8_t v = readMemory(address);
    tick(3);
    return v;
}

void SG1000Machine::write(uint16_t a, uint8_t v) {
    if (a >= 0xC000) ram[a & 0x3FF] = v;
    else if (a >= 0x8000 && a < 0x8000 + cartRAMSize) cartRAM[a - 0x8000] = v;
    tick(3);
}

// Bits 7, 6 and 0 alone pick the port, so 0xBE acts as 0x80. A pressed button reads as 0, and the
// second pad is split: two bits in 0xC0, four in 0xC1.
uint8_t SG1000Machine::readPort(uint8_t port) {
    switch (port & 0xC1) {
    case 0x80:
        return vdp.readData();
    case 0x81: {
        uint8_t s = vdp.readStatus();
        cpu().irqLine = vdp.interruptLine();
        return s;
    }
    case 0xC0:
        return static_cast<uint8_t>(~((pad[0] & 0x3F) | (pad[1] & 3) << 6));
    case 0xC1:
        return static_cast<uint8_t>(~((pad[1] >> 2) & 0x0F));
    default:
        return 0xFF;
    }
}

void SG1000Machine::writePort(uint8_t port, uint8_t value) {
    chips::writeSoundOrDisplay(port & 0xC1, value, cpu(), vdp, psg, frameCycle);
}

void SG1000Machine::runFrame() { chips::runFrameWithSound(cpu(), vdp, psg, frameCycle, frameCycles); }

void SG1000Machine::save(StateWriter& w) const {
    cpu().saveState(w);
    w.raw(ram.data(), ram.size());
    w.raw(cartRAM.data(), cartRAM.size());
    chips::saveDisplayAndSound(w, frameCycle, vdp, psg);
}

void SG1000Machine::load(StateReader& r) {
    cpu().loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    r.raw(cartRAM.data(), static_cast<int64_t>(cartRAM.size()));
    chips::loadDisplayAndSound(r, frameCycles, frameCycle, vdp, psg);
    // Taken from the loaded display, so this has to come after the display is read.
    cpu().irqLine = vdp.interruptLine();
}

}  // namespace vantile::sg1000
