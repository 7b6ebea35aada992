#include "systems/colecovision/ColecoVisionMachine.hpp"

#include "chips/tms9918a/TMS9918AFrame.hpp"
#include "cpu/z80/Z80Execute.hpp"

#include <algorithm>

namespace vantile::z80 {
template class BasicZ80<coleco::ColecoVisionMachine>;
template class Z80TickedBus<coleco::ColecoVisionMachine, 6>;
}

namespace vantile::coleco {

namespace {
// A frame is the video chip's lines at 228 Z80 cycles each.
constexpr int64_t cyclesFor(bool pal) { return (pal ? 313 : 262) * 228; }
}  // namespace

ColecoVisionMachine::ColecoVisionMachine(const std::vector<uint8_t>& biosImage, const std::vector<uint8_t>& image,
                                         bool pal)
    : pal(pal),
      vdp(pal),
      // The sound buffers hold two frames and some: a frame runs until the picture is
      // drawn, at most two frames' cycles (runUntilPicture).
      psg(chips::SN76489::Variant::texasInstruments, pal ? 3546895.0 : 3579545.0, 16, false,
          2 * cyclesFor(pal) + 4096, 48000),
      ayAudio(pal ? 3546895.0 : 3579545.0, 48000, 2 * cyclesFor(pal) + 4096, 4.0, 0.94),
      ay(16, ayAudio),
      frameCycles(cyclesFor(pal)) {
    std::copy_n(biosImage.begin(), std::min<size_t>(biosImage.size(), bios.size()), bios.begin());
    // The cartridge padded to a power of two, so a small game mirrors through 0x8000-0xFFFF
    // by a mask; larger than 32 KiB is a MegaCart, its last 16 KiB bank fixed at 0x8000.
    size_t size = 8192;
    while (size < image.size()) size <<= 1;
    cartridge.assign(size, 0xFF);
    std::copy(image.begin(), image.end(), cartridge.begin());
    cartridgeSize = static_cast<int>(size);
    megaBanks = image.size() > 32768 ? cartridgeSize / 16384 : 0;
    processor_ = std::make_unique<z80::OwnedZ80<ColecoVisionMachine>>(*this);
    powerOn();
}

ColecoVisionMachine::~ColecoVisionMachine() = default;

void ColecoVisionMachine::powerOn() {
    // Not zeros: the console's RAM powers on holding junk, and a fixed pattern keeps runs
    // repeatable while a game that forgets to clear its RAM still shows it.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<uint8_t>(i * 37 + 90);
    std::fill(sgmLower.begin(), sgmLower.end(), 0);
    std::fill(sgmUpper.begin(), sgmUpper.end(), 0);
    sgmLowerOn = sgmUpperOn = ayUsed = keypadMode = false;
    megaBank = 0;
    frameCycle = 0;
    vdp.reset();
    psg.reset();
    ay.reset();
    cpu().reset();
    cpu().setNMILine(false);
}

void ColecoVisionMachine::resetButton() {
    sgmLowerOn = sgmUpperOn = false;
    vdp.reset();
    cpu().reset();
    vdp.irqChanged = false;
    cpu().setNMILine(vdp.interruptLine());
}

inline void ColecoVisionMachine::updateNMI() { processor_->z80.setNMILine(vdp.interruptLine()); }

inline void ColecoVisionMachine::tick(int cycles) {
    if (chips::clockDisplay(vdp, cycles, frameCycle)) updateNMI();
}

inline uint8_t ColecoVisionMachine::readMemory(uint16_t a) {
    if (a < 0x2000) return sgmLowerOn ? sgmLower[a] : bios[a];
    if (a < 0x8000) {
        if (sgmUpperOn) return sgmUpper[a - 0x2000];
        return a >= 0x6000 ? ram[a & 0x3FF] : 0xFF;
    }
    if (megaBanks == 0) return cartridge[static_cast<size_t>((a - 0x8000) & (cartridgeSize - 1))];
    if (a < 0xC000) return cartridge[static_cast<size_t>((megaBanks - 1) * 16384 + (a - 0x8000))];
    if (a >= 0xFFC0) megaBank = (a & 63) % megaBanks;  // a MegaCart switches banks on reads here
    return cartridge[static_cast<size_t>(megaBank * 16384 + (a - 0xC000))];
}

// An opcode fetch is 5 cycles, not the Z80's 4: the console adds a wait state to each
// M1 cycle.
uint8_t ColecoVisionMachine::fetch(uint16_t address) {
    uint8_t v = readMemory(address);
    tick(5);
    return v;
}

uint8_t ColecoVisionMachine::read(uint16_t address) {
    uint8_t v = readMemory(address);
    tick(3);
    return v;
}

void ColecoVisionMachine::write(uint16_t a, uint8_t v) {
    if (a < 0x2000) {
        if (sgmLowerOn) sgmLower[a] = v;
    } else if (a < 0x8000) {
        if (sgmUpperOn) sgmUpper[a - 0x2000] = v;
        else if (a >= 0x6000) ram[a & 0x3FF] = v;
    }
    tick(3);
}

void ColecoVisionMachine::portWrite(uint16_t port, uint8_t value) {
    tick(3);
    int wait = writePort(static_cast<uint8_t>(port), value);
    tick(1 + wait);
}

uint8_t ColecoVisionMachine::controllerValue(int index) const {
    uint32_t p = pads[static_cast<size_t>(index)];
    if (!keypadMode) {
        uint8_t v = 0x7F;
        if (p & padUp) v &= ~0x01;
        if (p & padRight) v &= ~0x02;
        if (p & padDown) v &= ~0x04;
        if (p & padLeft) v &= ~0x08;
        if (p & padLeftFire) v &= ~0x40;
        return v;
    }
    static constexpr uint8_t codes[12] = {0xA, 0xD, 0x7, 0xC, 0x2, 0x3, 0xE, 0x5, 0x1, 0xB, 0x9, 0x6};
    uint8_t nibble = 0xF;
    for (int k = 0; k < 12; ++k)
        if (p & (1u << (6 + k))) nibble &= codes[k];
    return static_cast<uint8_t>(nibble | 0x30 | ((p & padRightFire) ? 0 : 0x40));
}

uint8_t ColecoVisionMachine::readPort(uint8_t port) {
    if (port >= 0xE0) return controllerValue((port >> 1) & 1);
    if (port >= 0xA0 && port < 0xC0) {
        if (port & 1) {
            uint8_t s = vdp.readStatus();
            updateNMI();
            return s;
        }
        return vdp.readData();
    }
    if (port == 0x52) return ay.readSelected(frameCycle);
    return 0xFF;
}

int ColecoVisionMachine::writePort(uint8_t port, uint8_t value) {
    if (port >= 0xE0) {
        psg.write(value, frameCycle);
        return 32;  // the SN76489 holds READY low while it takes the byte
    }
    if (port >= 0xC0) {
        keypadMode = false;
    } else if (port >= 0xA0) {
        if (port & 1) {
            vdp.writeControl(value);
            updateNMI();
        } else {
            vdp.writeData(value);
        }
    } else if (port >= 0x80) {
        keypadMode = true;
    } else if (port == 0x50) {
        ay.selectRegister(value & 15);
    } else if (port == 0x51) {
        ay.writeSelected(value, frameCycle);
        ayUsed = true;
    } else if (port == 0x53) {
        sgmUpperOn = value & 1;
    } else if (port == 0x7F) {
        sgmLowerOn = !(value & 2);
    }
    return 0;
}

void ColecoVisionMachine::runFrame() {
    chips::runUntilPicture(cpu(), vdp, frameCycle, frameCycles);
    psg.endFrame(frameCycle);
    ay.catchUp(frameCycle);
    ayAudio.endFrame(frameCycle);
    ay.endFrame(frameCycle);
    frameCycle = 0;
}

// load() reads the fields in this order; a new field goes at the same place in both.
void ColecoVisionMachine::save(StateWriter& w) const {
    cpu().saveState(w);
    w.raw(ram.data(), ram.size());
    w.raw(sgmLower.data(), sgmLower.size());
    w.raw(sgmUpper.data(), sgmUpper.size());
    w.boolean(sgmLowerOn);
    w.boolean(sgmUpperOn);
    w.boolean(ayUsed);
    w.boolean(keypadMode);
    w.integer(megaBank);
    chips::saveDisplayAndSound(w, frameCycle, vdp, psg);
    ay.save(w);
    ayAudio.save(w);
}

void ColecoVisionMachine::load(StateReader& r) {
    cpu().loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    r.raw(sgmLower.data(), static_cast<int64_t>(sgmLower.size()));
    r.raw(sgmUpper.data(), static_cast<int64_t>(sgmUpper.size()));
    sgmLowerOn = r.boolean();
    sgmUpperOn = r.boolean();
    ayUsed = r.boolean();
    keypadMode = r.boolean();
    int64_t bank = r.integer();
    // Without a MegaCart the bank is never used, but it still has to be a bank number.
    if (bank < 0 || bank >= std::max(megaBanks, 1)) r.fail();
    else megaBank = static_cast<int>(bank);
    chips::loadDisplayAndSound(r, 2 * frameCycles, frameCycle, vdp, psg);
    // The Super Game Module's chip likewise only once all before it read well.
    if (r.ok()) ay.load(r);
    if (r.ok()) ayAudio.load(r);
    // The NMI line is not in the record: it follows from the loaded video chip.
    vdp.irqChanged = false;
    updateNMI();
}

}  // namespace vantile::coleco
