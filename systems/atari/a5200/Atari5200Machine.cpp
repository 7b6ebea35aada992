/*
 * Advances the whole console from inside the processor's bus accesses. Each read or write first
 * waits in stall until the bus is free, then does its access, then calls tick for the cycle it
 * used. tick moves sound, interrupts and the beam position forward and flags the end of a frame,
 * which is what stops runFrame. Memory is looked up through a table of page pointers that has to
 * be rebuilt whenever a cartridge bank changes.
 */
#include "systems/atari/a5200/Atari5200Machine.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "cpu/mos6502/CPU6502Execute.hpp"
#include "emukit/Checksums.hpp"

namespace vantile::atari5200 {

namespace {

constexpr float pokeyStep = 0.022705078125f;  // one step of one of POKEY's four channels in the mix
// ATARI_WTRACE (a frame number): every write to the chips during it is printed.
const int64_t writeTraceFrame = [] {
    // Without the variable the value is -1, which frameNumber, counting up from 0, does not match.
    const char* v = std::getenv("ATARI_WTRACE");
    return v ? std::atoll(v) : int64_t{-1};
}();

// 16 KB images wired as two 8 KB chips, one per half of the cartridge window.
const std::unordered_set<uint32_t>& twoChipCRCs() {
    static const std::unordered_set<uint32_t> set = {
        0x4019ECEC, 0xB3B8E314, 0x04807705, 0x536A70FE, 0xF1F42BBD, 0xFD541C80, 0xBD52623B, 0x6A687F9C,
        0x04B299A4, 0x0AF19345, 0xCFD4A7F9, 0xD9AE4518, 0xBFD30C01, 0x59983C40, 0x2C676662, 0xECFA624F,
        0x84DF4925, 0x931A454A, 0xC597C087, 0x2A640143, 0x752F5EFD, 0x8873EF51, 0xABC2D1E4, 0xA18A9A40,
        0xAEA6D2C2, 0x0F996184, 0x4336C2CC, 0xECBD1853, 0x10F33C90, 0xA97606AB, 0xB68D61E8, 0x73B5B6FB,
        0x7D819A9F, 0x69F23548, 0x75F566DF, 0x1D1CEE27, 0xB8FAAEC3, 0xE8B130C4, 0xCE07D9AD};
    return set;
}
}  // namespace

// Size alone settles 40 KB images. Both 16 KB wirings have the same size, so they are told apart
// by CRC, which must be taken without the header.
Atari5200Board Atari5200Machine::boardFor(const std::vector<uint8_t>& rom) {
    if (rom.size() == 40960) return Atari5200Board::bountyBob;
    if (rom.size() == 16384 && twoChipCRCs().count(Checksums::crc32(rom))) return Atari5200Board::twoChips;
    return Atari5200Board::plain;
}

Atari5200Machine::Atari5200Machine(const std::vector<uint8_t>& romImage, const std::vector<uint8_t>& biosImage)
    : bios(biosImage), rom(romImage), board(boardFor(romImage)) {
    // Padding or cutting to exactly 2 KB keeps every index from 0xF800 to 0xFFFF in range.
    bios.resize(2048, 0xFF);
    cpu = std::make_unique<CPU>(*this, mos6502::CPU6502Variant::nmos6502);
    // Video fetches use peek, so display data read from a switching address does not change the
    // bank. The callbacks and the page pointer refer to this object, which must therefore stay in
    // place.
    video.dmaRead = [this](uint16_t a) { return peek(a); };
    video.dmaPages = &pages;
    pokey.hasControllers = true;
    pokey.pots = [this](int n) {
        // Even pots are horizontal and odd ones vertical, two per stick. Positions -1, 0 and 1
        // give 8, 114 and 220.
        const double v = (n & 1) ? stickY[static_cast<size_t>((n / 2) & 3)] : stickX[static_cast<size_t>((n / 2) & 3)];
        return static_cast<int>(std::lround(v * 106.0 + 114.0));
    };
    pokey.keyboard = [this](int position) { return keyboardScan(position); };
    rebuildPages();
}

void Atari5200Machine::rebuildPages() {
    pages.fill(nullptr);
    for (int p = 0; p < 0x40; ++p) pages[static_cast<size_t>(p)] = ram.data() + p * 256;
    for (int p = 0xF8; p <= 0xFF; ++p) pages[static_cast<size_t>(p)] = bios.data() + (p - 0xF8) * 256;
    // With no cartridge its pages stay null and cartridge answers 0xFF.
    if (rom.empty()) return;
    for (int p = 0x40; p < 0xC0; ++p) {
        const uint16_t a = static_cast<uint16_t>(p << 8);
        size_t offset;
        switch (board) {
            // Small images repeat through the window: with 4 KB, 0x5000 gives 0x1000 % 4096, which
            // is offset 0 again. These offsets must agree with those in cartridge.
            case Atari5200Board::plain: offset = (a - 0x4000u) % rom.size(); break;
            // Each 8 KB chip appears twice in its half, so 0x4000 and 0x6000 both read offset 0.
            case Atari5200Board::twoChips: offset = a < 0x8000 ? (a & 0x1F00u) : 0x2000 + (a & 0x1F00u); break;
            default:
                // The pages holding the switching addresses, and the empty 0x6000-0x7FFF.
                if (p == 0x4F || p == 0x5F || (p >= 0x60 && p < 0x80)) continue;
                // The first 8 KB are fixed at 0x8000 and repeated at 0xA000. Four 4 KB banks
                // follow from 0x2000 for the 0x4000 window and four from 0x6000 for the 0x5000
                // window, 40 KB in total.
                if (a >= 0x8000) offset = a & 0x1F00u;
                else if (a < 0x5000) offset = 0x2000 + static_cast<size_t>(banks[0]) * 0x1000 + (a & 0xF00u);
                else offset = 0x6000 + static_cast<size_t>(banks[1]) * 0x1000 + (a & 0xF00u);
                break;
        }
        pages[static_cast<size_t>(p)] = rom.data() + offset;
    }
}

Atari5200Machine::~Atari5200Machine() = default;

void Atari5200Machine::powerOn() {
    ram.fill(0);
    video.reset();
    pokey.reset();
    banks = {0, 0};
    rebuildPages();
    line = lineCycle = 0;
    wsyncLine = -1;
    blip.clear();
    blipClock = 0;
    pokeyLevel = 0;
    // The line is prepared before the processor is reset, so its tables are ready for the first
    // bus access.
    video.startLine(0);
    cpu->a = cpu->x = cpu->y = cpu->s = 0;
    cpu->pc = 0;
    cpu->p = 0x24;
    cpu->reset();
}

void Atari5200Machine::updateTriggers() {
    // Only the lower buttons are triggers; the upper ones reach the program through keyboardScan.
    for (size_t i = 0; i < 4; ++i) video.triggers[i] = lowerButton[i];
}

// The low two CONSOL bits choose whose keypad is scanned. Position 24 halves to key 12, so bit 0
// of the result is set if bit 12 of that pad's keys is. Bit 1 reports the upper button, at
// positions 32 and 48 only.
uint8_t Atari5200Machine::keyboardScan(int position) const {
    const size_t port = video.consol & 3;
    const int key = (position / 2) & 15;
    uint8_t r = 0;
    if (key != 0 && (keys[port] >> key) & 1) r |= 1;
    if ((position == 32 || position == 48) && upperButton[port]) r |= 2;
    return r;
}

uint8_t Atari5200Machine::cartridge(uint16_t a) const {
    if (rom.empty()) return 0xFF;
    switch (board) {
        case Atari5200Board::plain:
            return rom[(a - 0x4000u) % rom.size()];
        case Atari5200Board::twoChips:
            return a < 0x8000 ? rom[a & 0x1FFF] : rom[0x2000 + (a & 0x1FFF)];
        case Atari5200Board::bountyBob:
            if (a >= 0x8000) return rom[a & 0x1FFF];
            if (a < 0x5000) return rom[0x2000 + static_cast<size_t>(banks[0]) * 0x1000 + (a & 0xFFF)];
            if (a < 0x6000) return rom[0x6000 + static_cast<size_t>(banks[1]) * 0x1000 + (a & 0xFFF)];
            return 0xFF;
    }
    return 0xFF;
}

// Has no side effects: it neither switches banks nor touches chip registers, which show as 0xFF
// here.
uint8_t Atari5200Machine::peek(uint16_t a) const {
    if (a < 0x4000) return ram[a];
    if (a < 0xC000) return cartridge(a);
    if (a >= 0xF800) return bios[a - 0xF800];
    return 0xFF;
}

void Atari5200Machine::bankAccess(uint16_t a) {
    if (board != Atari5200Board::bountyBob) return;
    // The address itself is the bank number: 0x4FF8 puts bank 2 in the first window, whether read
    // or written.
    if (a >= 0x4FF6 && a <= 0x4FF9) banks[0] = a - 0x4FF6;
    else if (a >= 0x5FF6 && a <= 0x5FF9) banks[1] = a - 0x5FF6;
    else return;
    rebuildPages();
}

uint8_t Atari5200Machine::readMemory(uint16_t a) {
    if (const uint8_t* page = pages[a >> 8]) return page[a & 0xFF];
    if (a < 0xC000) {
        // The switch comes first, so the byte returned is already from the new bank. The pages
        // with these addresses are null in the table, otherwise the lookup above would skip this.
        bankAccess(a);
        return cartridge(a);
    }
    // Shifting by 11 gives 2 KB blocks: 0x18 starts at 0xC000, 0x1A at 0xD000, 0x1D at 0xE800.
    // Unmapped blocks return the last byte on the bus.
    switch (a >> 11) {
        case 0x18: case 0x19: return video.readGTIA(a);
        case 0x1A: case 0x1B: return video.readANTIC(a, line, lineCycle);
        case 0x1D: return pokey.read(a);
        case 0x1F: return bios[a - 0xF800];
        default: return lastBus;
    }
}

void Atari5200Machine::writeMemory(uint16_t a, uint8_t v) {
    if (a < 0x4000) {
        ram[a] = v;
        return;
    }
    if (a < 0xC000) {
        bankAccess(a);
        return;
    }
    switch (a >> 11) {
        case 0x18: case 0x19:
            video.writeGTIA(a, v, lineCycle * 2 + 3);
            break;
        case 0x1A: case 0x1B:
            if ((a & 15) == 10) wsyncLine = line + (lineCycle >= 102 ? 1 : 0);
            else video.writeANTIC(a, v);
            break;
        case 0x1D:
            pokey.write(a, v);
            cpu->irqLine = (pokey.irqst & pokey.irqen) != 0;
            break;
        default:
            break;
    }
}

void Atari5200Machine::tick() {
    if (pokey.step()) {
        const uint32_t o = pokey.outRaw;
        // Four 4-bit channel levels are summed, at most 60 steps. The buffer takes differences, so
        // pokeyLevel must hold the last level sent.
        const float level = static_cast<float>((o & 15) + ((o >> 4) & 15) + ((o >> 8) & 15) + ((o >> 12) & 15)) *
                            pokeyStep;
        blip.addDelta(blipClock, level - pokeyLevel);
        pokeyLevel = level;
    }
    ++blipClock;
    cpu->irqLine = (pokey.irqst & pokey.irqen) != 0;
    // c is the cycle being finished, while lineCycle already names the next one.
    const int c = lineCycle++;
    if (c == lineCycles - 1) {
        video.endLine();
        lineCycle = 0;
        if (++line == lines) {
            line = 0;
            frameDone = true;
            ++frameNumber;
            if (wsyncLine >= 0) wsyncLine -= lines;
        }
        video.startLine(line);
    } else if (c == 7) {
        if (video.dliThisLine) {
            // The status bit is set even when the interrupt is disabled. The NMI input reacts to
            // an edge, so the line is raised and dropped at once.
            video.nmist = static_cast<uint8_t>((video.nmist & 0x3F) | 0x80);
            if (video.nmien & 0x80) {
                cpu->setNMILine(true);
                cpu->setNMILine(false);
            }
        }
        if (line == atari::AtariVideo::vblankLine) {
            video.nmist = static_cast<uint8_t>((video.nmist & 0x3F) | 0x40);
            if (video.nmien & 0x40) {
                cpu->setNMILine(true);
                cpu->setNMILine(false);
            }
        }
    }
}

void Atari5200Machine::stall() {
    for (;;) {
        // The release is tested before DMA, because a cycle that ends the wait may still belong to
        // the video chip. Each tick can start a new line, so both are checked again.
        if (wsyncLine >= 0 && (wsyncLine < line || (wsyncLine == line && lineCycle >= 103))) wsyncLine = -1;
        if (wsyncLine < 0 && !video.dmaCycles[static_cast<size_t>(lineCycle)]) return;
        tick();
    }
}

uint8_t Atari5200Machine::read(uint16_t address) {
    stall();
    const uint8_t v = readMemory(address);
    lastBus = v;
    tick();
    return v;
}

void Atari5200Machine::write(uint16_t address, uint8_t value) {
    stall();
    if (frameNumber == writeTraceFrame && address >= 0xC000 && address < 0xF000)
        std::printf("line %3d cycle %3d  %04X = %02X  pc %04X\n", line, lineCycle, address, value, cpu->pc);
    writeMemory(address, value);
    lastBus = value;
    tick();
}

void Atari5200Machine::runFrame() {
    frameDone = false;
    while (!frameDone) cpu->step();
    // The last instruction may run a few cycles into the next frame. They count in this frame's
    // sound, and line and lineCycle carry on from there.
    blip.endFrame(blipClock);
    blipClock = 0;
}

// The sound frame is left open and blipClock keeps counting, so the next runFrame closes both
// parts together.
void Atari5200Machine::runToLine(int until) {
    frameDone = false;
    while (line < until && !frameDone) cpu->step();
}

// load must read in exactly this order. Page pointers are derived from the banks and rebuilt
// there; sticks, buttons and keys are live input and are left out.
void Atari5200Machine::save(StateWriter& w) const {
    cpu->saveState(w);
    w.raw(ram.data(), ram.size());
    video.save(w);
    pokey.save(w);
    pokey.saveControllers(w);
    w.integer(banks[0]);
    w.integer(banks[1]);
    w.integer(line);
    w.integer(lineCycle);
    w.integer(wsyncLine);
    w.u8(lastBus);
    w.f32(pokeyLevel);
    blip.save(w);
}

void Atari5200Machine::load(StateReader& r) {
    cpu->loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    video.load(r);
    pokey.load(r);
    pokey.loadControllers(r);
    // The mask keeps a damaged state inside the image: bank 3 of the second window ends at 0x9FFF,
    // the last byte of 40 KB.
    banks[0] = static_cast<int>(r.integer() & 3);
    banks[1] = static_cast<int>(r.integer() & 3);
    rebuildPages();
    const int64_t ln = r.integer(), cycle = r.integer(), wsync = r.integer();
    // Out-of-range positions fall back to 0, which keeps the index into dmaCycles valid. The wait
    // below is checked against this corrected line.
    line = (ln >= 0 && ln < lines) ? static_cast<int>(ln) : 0;
    lineCycle = (cycle >= 0 && cycle < lineCycles) ? static_cast<int>(cycle) : 0;
    // A WSYNC can only wait for the end of this line or the next one.
    if (wsync < -1 || wsync > line + 1) r.fail();
    else wsyncLine = static_cast<int>(wsync);
    lastBus = r.u8();
    pokeyLevel = r.f32Within(0.0f, 60 * pokeyStep);  // four channels of 15 steps
    blip.load(r);
    blipClock = 0;
    // The line arrays are not saved: the line the state was taken in starts again.
    if (r.ok()) video.startLine(line);
}

}  // namespace vantile::atari5200
