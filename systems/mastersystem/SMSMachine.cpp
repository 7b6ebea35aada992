/*
 * Models the console around the Z80: memory with the cartridge mappers, ports, pads and the clock
 * that ties the chips together. The CPU calls fetch(), read() and write(), each of which does its
 * access and then tick(), so the VDP moves along with the program and its interrupt line reaches
 * the CPU. frameCycle is the shared time within a frame, and it also stamps the writes to the
 * sound chip. Which ROM or RAM an address reaches depends on the mapper and on slot, mapperControl
 * and codemastersRAM, all set by the game's own writes.
 */
#include "systems/mastersystem/SMSMachine.hpp"

#include "chips/tms9918a/TMS9918AFrame.hpp"
#include "cpu/z80/Z80Execute.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::z80 {
// The CPU templates are instantiated in this file, next to the inline bus methods they call, whose
// bodies are defined here.
template class BasicZ80<sms::SMSMachine>;
template class Z80TickedBus<sms::SMSMachine, 6>;
}

namespace vantile::sms {

namespace {
// Rounds up to a power of two of 16 KiB banks, which masking an address with romSize - 1 relies
// on. 48 KiB goes from 1 to 2 to 4 banks; an empty image gets one.
int banksFor(size_t length) {
    int banks = 1;
    while (static_cast<size_t>(banks) * 16384 < length) banks <<= 1;
    return banks;
}
}  // namespace

SMSMachine::SMSMachine(std::span<const uint8_t> image, bool isGameGear, bool ggMode, bool pal, bool japanese,
                       SMSMapper mapper)
    : isGameGear(isGameGear),
      ggMode(ggMode),
      pal(pal),
      japanese(japanese),
      vdp(isGameGear ? SMSVDP::Kind::gameGear : SMSVDP::Kind::sms2, ggMode, pal),
      // Room for two frames: a late switch to more lines stretches one frame.
      psg(chips::SN76489::Variant::sega, pal ? 3546895.0 : 3579545.0, 16, ggMode && isGameGear,
          2 * (pal ? 313 : 262) * 228 + 4096, 48000),
      mapper(mapper),
      frameCycles((pal ? 313 : 262) * 228) {
    // The image is copied into rom, so the caller's bytes need not outlast the constructor.
    fillROM(image);
    processor_ = std::make_unique<z80::OwnedZ80<SMSMachine>>(*this);
    powerOnAllButTheVDP();  // the VDP was built in its reset state
}

SMSMachine::~SMSMachine() = default;

bool SMSMachine::canRebuild(bool gameGear, bool gameGearMode, bool fiftyHz) const {
    // The sound chip keeps the clock and stereo setting it was built with, so those two must come
    // out the same. A Master System and a Game Gear in Master System mode can follow each other at
    // 60 Hz.
    return fiftyHz == pal && (gameGearMode && gameGear) == (ggMode && isGameGear);
}

void SMSMachine::rebuild(std::span<const uint8_t> image, bool gameGear, bool gameGearMode, bool fiftyHz,
                         bool japaneseConsole, SMSMapper cartridgeMapper) {
    isGameGear = gameGear;
    ggMode = gameGearMode;
    pal = fiftyHz;
    japanese = japaneseConsole;
    // Set before powerOnAllButTheVDP(), which chooses the starting banks by mapper.
    mapper = cartridgeMapper;
    frameCycles = (pal ? 313 : 262) * 228;
    vdp.rebuild(isGameGear ? SMSVDP::Kind::gameGear : SMSVDP::Kind::sms2, ggMode, pal);
    // The sound chip, of the same clock and outputs, is as new once reset (powerOnAllButTheVDP).
    fillROM(image);
    // Cleared here because a power-on does not do it: another cartridge must not find the last
    // one's saved data.
    sram.fill(0);
    sramUsed = false;
    pad = {};
    consoleButtons = 0;
    processor_->z80 = z80::BasicZ80<SMSMachine>(*this);
    powerOnAllButTheVDP();
}

void SMSMachine::fillROM(std::span<const uint8_t> image) {
    romBanks16 = banksFor(image.size());
    romSize = romBanks16 * 16384;
    // Handled apart, since with nothing copied `filled` would stay 0 and the loop below would not
    // end.
    if (image.empty()) {
        rom.assign(static_cast<size_t>(romSize), 0xFF);
        return;
    }
    // The image repeated to fill the chip, by doubling copies rather than byte by byte
    // (over whatever the storage held: every byte is written).
    rom.resize(static_cast<size_t>(romSize));
    size_t filled = std::min(image.size(), rom.size());
    std::memcpy(rom.data(), image.data(), filled);
    while (filled < rom.size()) {
        // The limit matters when the image is no power of two: 48 KiB in a 64 KiB chip leaves room
        // for 16 KiB, a repeat of the image's start.
        const size_t n = std::min(filled, rom.size() - filled);
        std::memcpy(rom.data() + filled, rom.data(), n);
        filled += n;
    }
}

// Cartridge RAM and the state of the pads are left as they are.
void SMSMachine::powerOn() {
    vdp.reset();
    powerOnAllButTheVDP();
}

void SMSMachine::powerOnAllButTheVDP() {
    ram.fill(0);
    mapperControl = 0;
    slot = mapper == SMSMapper::codemasters ? std::array<int, 3>{0, 1, 0} : std::array<int, 3>{0, 1, 2};
    codemastersRAM = false;
    memoryControl = isGameGear ? 0xA8 : 0xAB;
    // This has to follow the clearing of RAM. The CPU sees the byte at 0xC000.
    ram[0] = memoryControl;
    ioControl = 0xFF;
    ggRegisters = {0xC0, 0x7F, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
    frameCycle = 0;
    psg.reset();
    auto& z = cpu();
    z.reset();
    // Mode and stack pointer are set after the reset, which could otherwise undo them.
    z.interruptMode = 1;
    z.sp = 0xDFF0;
}

// All time passes through here during a CPU access. The interrupt line is worked out again when
// the VDP reports a change, not on each call.
inline void SMSMachine::tick(int cycles) {
    frameCycle += cycles;
    vdp.advance(cycles);
    if (vdp.irqChanged) {
        vdp.irqChanged = false;
        processor_->z80.irqLine = vdp.interruptLine();
    }
}

// Reads without side effects, so that peek() can share it. touchesSRAM is set to true but not
// cleared, so callers start it at false. The 8 KiB of RAM shows twice, at 0xC000 and 0xE000.
inline uint8_t SMSMachine::readMemory(uint16_t a, bool& touchesSRAM) const {
    if (a >= 0xC000) return ram[a & 0x1FFF];
    switch (mapper) {
    case SMSMapper::none:
        return rom[static_cast<size_t>(a & (romSize - 1))];
    case SMSMapper::sega:
        // The first 1 KiB stays in place whatever bank slot 0 holds, so the reset and interrupt
        // entry points do not vanish when a game switches banks.
        if (a < 0x400) return rom[a];
        if (a >= 0x8000 && (mapperControl & 8)) {
            touchesSRAM = true;
            // Bit 3 of the control byte puts cartridge RAM at 0x8000 and bit 2 picks its upper
            // half: 4 << 12 is 0x4000.
            return sram[static_cast<size_t>(((mapperControl & 4) << 12) + (a & 0x3FFF))];
        }
        // The top two address bits name the slot: 0x5123 is offset 0x1123 in the bank of slot 1.
        return rom[static_cast<size_t>(bankOffset(a >> 14) + (a & 0x3FFF))];
    case SMSMapper::codemasters:
        if (a >= 0xA000 && codemastersRAM) {
            touchesSRAM = true;
            return sram[a & 0x1FFF];
        }
        return rom[static_cast<size_t>(bankOffset(a >> 14) + (a & 0x3FFF))];
    case SMSMapper::korean:
        if (a < 0x8000) return rom[a];
        return rom[static_cast<size_t>(bankOffset(2) + (a & 0x3FFF))];
    }
    return 0xFF;
}

uint8_t SMSMachine::peek(uint16_t address) const {
    bool touched = false;
    return readMemory(address, touched);
}

uint8_t SMSMachine::fetch(uint16_t address) {
    bool touched = false;
    uint8_t v = readMemory(address, touched);
    // Reading cartridge RAM already marks it as used, which is what makes batteryRAM() offer it
    // for storing.
    sramUsed |= touched;
    tick(4);
    return v;
}

uint8_t SMSMachine::read(uint16_t address) {
    bool touched = false;
    uint8_t v = readMemory(address, touched);
    sramUsed |= touched;
    tick(3);
    return v;
}

void SMSMachine::write(uint16_t a, uint8_t v) {
    if (a >= 0xC000) {
        ram[a & 0x1FFF] = v;
        // The Sega registers lie over the top of RAM: the byte is stored there as well and can be
        // read back. 0xFFFD to 0xFFFF set slots 0 to 2; the mirror at 0xDFFC does not reach them.
        if (mapper == SMSMapper::sega && a >= 0xFFFC) {
            if (a == 0xFFFC) mapperControl = v;
            else slot[static_cast<size_t>(a - 0xFFFD)] = v;
        }
    } else {
        switch (mapper) {
        case SMSMapper::none:
            break;
        case SMSMapper::sega:
            if (a >= 0x8000 && (mapperControl & 8)) {
                sram[static_cast<size_t>(((mapperControl & 4) << 12) + (a & 0x3FFF))] = v;
                sramUsed = true;
            }
            break;
        case SMSMapper::codemasters:
            // Tested before the bank registers, as RAM switched in at 0xA000 covers that part of
            // slot 2's register.
            if (a >= 0xA000 && codemastersRAM) {
                sram[a & 0x1FFF] = v;
                sramUsed = true;
            } else if (a >= 0x8000) {
                slot[2] = v;
            } else if (a >= 0x4000) {
                // Bit 7 switches the cartridge RAM and the rest is the bank: 0x83 selects bank 3
                // with RAM on.
                slot[1] = v & 0x7F;
                codemastersRAM = v & 0x80;
            } else {
                slot[0] = v;
            }
            break;
        case SMSMapper::korean:
            if (a == 0xA000) slot[2] = v;
            break;
        }
    }
    tick(3);
}

uint8_t SMSMachine::readPort(uint8_t port) {
    if (ggMode && port <= 0x06) {
        // Start reads as 0 in bit 7 while held, and bit 6 is 1 on a console that is not Japanese.
        if (port == 0) return static_cast<uint8_t>(((pad[0] & padStart) ? 0 : 0x80) | (japanese ? 0 : 0x40));
        return ggRegisters[port];
    }
    // Bits 7, 6 and 0 alone choose the device, so ports repeat: 0x7E acts as 0x40 and 0xBF as
    // 0x81.
    switch (port & 0xC1) {
    case 0x40: {
        vdp.flushOutput();
        int l = vdp.line;
        // The line count moves on at cycle 212, before the line's 228 cycles are over, and goes
        // from the last line to 0.
        if (vdp.lineCycle >= 212 && ++l == vdp.totalLines) l = 0;
        return vdp.vCounter(l);
    }
    case 0x41:
        return vdp.hCounterLatch;
    case 0x80:
        return vdp.readData();
    case 0x81: {
        uint8_t s = vdp.readStatus();
        // Reading the status can withdraw the interrupt, so the CPU's line is brought up to date
        // at once instead of at a later tick.
        cpu().irqLine = vdp.interruptLine();
        return s;
    }
    case 0xC0:
    case 0xC1:
        if (isGameGear) {
            // A Game Gear answers for the pads at four port numbers; a Master System does at every
            // mirror, unless bit 2 of the memory control turns the ports off.
            if (port != 0xC0 && port != 0xC1 && port != 0xDC && port != 0xDD) return 0xFF;
        } else if (memoryControl & 4) {
            return 0xFF;
        }
        return (port & 1) ? readPortB() : readPortA();
    default:
        return 0xFF;
    }
}

void SMSMachine::writePort(uint8_t port, uint8_t value) {
    if (ggMode && port <= 0x06) {
        // Stereo changes go to the sound chip with their time in the frame; writes to port 0 are
        // dropped.
        if (port == 6) psg.writeStereo(value, frameCycle);
        else if (port != 0) ggRegisters[port] = value;
        return;
    }
    switch (port & 0xC1) {
    case 0x00:
        memoryControl = value;
        break;
    case 0x01:
        writeIOControl(value);
        break;
    default:
        chips::writeSoundOrDisplay(port & 0xC1, value, cpu(), vdp, psg, frameCycle);
        break;
    }
}

uint8_t SMSMachine::readPortA() const {
    uint8_t v = 0xFF;
    // Pressed buttons read as 0. Bits 6 and 7 are up and down of the second pad, whose other
    // buttons come through port B.
    v &= static_cast<uint8_t>(~(pad[0] & 0x3F));
    if (!isGameGear) v &= static_cast<uint8_t>(~((pad[1] & 3) << 6));
    // With bit 0 of ioControl clear the pin is an output, and bit 5 reads back the level driven in
    // bit 4.
    if (!(ioControl & 1)) v = static_cast<uint8_t>((v & ~0x20) | ((ioControl >> 4) & 1) << 5);
    return v;
}

// Bit 0: TH of port A, bit 1: TH of port B, as driven (inputs float high).
int SMSMachine::thLevels() const {
    // A set direction bit means input, read as 1. 0xFF gives 3; 0xDD drives port A's TH low and
    // gives 2.
    int a = (ioControl & 0x02) ? 1 : (ioControl >> 5) & 1;
    int b = (ioControl & 0x08) ? 1 : (ioControl >> 7) & 1;
    return a | b << 1;
}

uint8_t SMSMachine::readPortB() const {
    uint8_t v = 0xFF;
    if (!isGameGear) {
        v &= static_cast<uint8_t>(~((pad[1] >> 2) & 0x0F));
        if (consoleButtons & 2) v &= static_cast<uint8_t>(~0x10);
    }
    if (!(ioControl & 4)) v = static_cast<uint8_t>((v & ~0x08) | ((ioControl >> 6) & 1) << 3);
    int th;
    // A Japanese console returns the direction bits here instead of the driven levels, a
    // difference by which games can tell the region.
    if (japanese) th = ((ioControl & 0x02) ? 1 : 0) | ((ioControl & 0x08) ? 2 : 0);
    else th = thLevels();
    return static_cast<uint8_t>((v & 0x3F) | 0x20 | (th & 1) << 6 | (th & 2) << 6);
}

void SMSMachine::writeIOControl(uint8_t value) {
    int before = thLevels();
    ioControl = value;
    int after = thLevels();
    // A rise on either TH line latches the horizontal counter, which port 0x41 then returns.
    if (after & ~before) {
        // Three counts to four cycles. The counter jumps from 147 to 233, so that the last value,
        // 170 at cycle 227, becomes 255.
        int h = (vdp.lineCycle * 3 + 2) >> 2;
        vdp.hCounterLatch = static_cast<uint8_t>(h < 148 ? h : (h + 85) & 0xFF);
    }
}

void SMSMachine::runFrame() { chips::runFrameWithSound(cpu(), vdp, psg, frameCycle, frameCycles); }

// load() reads in this same order. ROM, mapper and console type are left out, so a state has to go
// into a machine built for the same image.
void SMSMachine::save(StateWriter& w) const {
    cpu().saveState(w);
    w.raw(ram.data(), ram.size());
    w.raw(sram.data(), sram.size());
    w.boolean(sramUsed);
    w.u8(mapperControl);
    for (int s : slot) w.integer(s);
    w.boolean(codemastersRAM);
    w.u8(memoryControl);
    w.u8(ioControl);
    w.array(std::span<const uint8_t>(ggRegisters));
    chips::saveDisplayAndSound(w, frameCycle, vdp, psg);
}

void SMSMachine::load(StateReader& r) {
    cpu().loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    r.raw(sram.data(), static_cast<int64_t>(sram.size()));
    sramUsed = r.boolean();
    mapperControl = r.u8();
    for (int& s : slot) {
        int64_t v = r.integer();
        // Bank registers hold the byte written.
        if (v < 0 || v > 255) r.fail();
        else s = static_cast<int>(v);
    }
    codemastersRAM = r.boolean();
    memoryControl = r.u8();
    ioControl = r.u8();
    auto gg = r.array<uint8_t>();
    // A list of another length is refused whole instead of being copied in part.
    if (gg.size() == ggRegisters.size()) std::copy(gg.begin(), gg.end(), ggRegisters.begin());
    else r.fail();
    chips::loadDisplayAndSound(r, frameCycles, frameCycle, vdp, psg);
}

}  // namespace vantile::sms
