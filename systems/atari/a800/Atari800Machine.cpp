/*
 * Runs the computer one machine cycle at a time, driven by the processor's own bus accesses. Each
 * read or write first waits out the cycles the video chip holds, then touches memory or a chip
 * register, then ticks the disk bus, sound, interrupts and beam position on by one cycle. The
 * memory map is kept twice, as a kind for each 256-byte page and as direct page pointers, one set
 * for the processor and one for the video chip. Whatever changes port B or the cartridge's banks
 * has to rebuild them before the next access.
 */
#include "systems/atari/a800/Atari800Machine.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cpu/mos6502/CPU6502Execute.hpp"

namespace vantile::atari800 {

namespace {

// One step of one of POKEY's four channels in the mix, and the console speaker's click.
constexpr float pokeyStep = 0.022705078125f, speakerHigh = 0.181640625f;
// Developer diagnostics, read once: ATARI_WATCH (hex address) prints every processor
// write to it, ATARI_WTRACE (frame) every write to the I/O page during that frame,
// ATARI_BUSLOG keeps the ring of bus accesses.
const int64_t watch = [] {
    // An unset variable gives -1, which no 16-bit address equals, so the test in write never
    // matches.
    const char* v = std::getenv("ATARI_WATCH");
    return v ? std::strtoll(v, nullptr, 16) : int64_t{-1};
}();
const int64_t writeTraceFrame = [] {
    const char* v = std::getenv("ATARI_WTRACE");
    return v ? std::atoll(v) : int64_t{-1};
}();
const bool busLog = std::getenv("ATARI_BUSLOG") != nullptr;
}  // namespace

// The callbacks set here capture this, so the machine has to stay at one address for its whole
// life. Short ROM images are filled up with 0xFF and long ones cut, which keeps page pointers
// inside them. The XE's 0x20000 bytes are 64 KB of main memory followed by four 16 KB banks.
Atari800Machine::Atari800Machine(Atari800Model m, std::vector<uint8_t> osImage, std::vector<uint8_t> basicImage,
                                 std::optional<AtariCartridge> cartridge, bool isPAL)
    : model(m),
      cart(std::move(cartridge)),
      os(std::move(osImage)),
      basic(std::move(basicImage)),
      pal(isPAL),
      clock(isPAL ? palClock : ntscClock),
      blip(clock, 48000, 40000, 4.0, 0.94) {
    os.resize(model == Atari800Model::a800 ? 10240 : 16384, 0xFF);
    basic.resize(8192, 0xFF);
    ram.assign(model == Atari800Model::xe ? 0x20000 : 0x10000, 0);
    video.pal = pal;
    cpu = std::make_unique<CPU>(*this, mos6502::CPU6502Variant::nmos6502);
    video.dmaRead = [this](uint16_t a) { return peek(a); };
    video.dmaPages = &anticPages;
    pokey.hasControllers = true;
    pokey.pots = [this](int i) {
        return static_cast<int>(std::clamp<long>(std::lround(paddle[static_cast<size_t>(i & 7)]), 1, 228));
    };
    pokey.keyboard = [this](int i) { return keyboardScan(i); };
    pokey.onSerialByte = [this](uint8_t b) { sio.byteSent(b); };
    pia.onCommand = [this](bool asserted) { sio.commandLine(asserted); };
    pia.onPortB = [this] { remap(); };
    sio.now = [this] { return cycleCount; };
    sio.byteCycles = [this] { return pokey.serialByteCycles(); };
    // A byte that arrives while bit 0x20 of irqst is still set replaces the unread one and marks
    // the overrun in skstat. Otherwise the interrupt is raised only if irqen allows it.
    sio.deliver = [this](uint8_t b) {
        pokey.serin = b;
        if (pokey.irqst & 0x20) pokey.skstat |= 0x20;
        else if (pokey.irqen & 0x20) pokey.irqst |= 0x20;
    };
    if (busLog) busRing.assign(65536, 0);
    remap();
}

Atari800Machine::~Atari800Machine() = default;

// Derives the map from the model, port B and the cartridge alone, so it can be run at any time, as
// after a reset or a loaded state. Later assignments override earlier ones.
void Atari800Machine::remap() {
    kind.fill(Kind::ram);
    cpuBank.reset();
    anticBank.reset();
    const bool xl = model != Atari800Model::a800;
    const uint8_t portB = pia.portB();
    for (int p = 0xD0; p <= 0xD7; ++p) kind[static_cast<size_t>(p)] = Kind::io;
    if (!xl) {
        if (cart)
            for (int p = 0x80; p <= 0xBF; ++p) kind[static_cast<size_t>(p)] = Kind::cart;
        for (int p = 0xC0; p <= 0xCF; ++p) kind[static_cast<size_t>(p)] = Kind::open;
        for (int p = 0xD8; p <= 0xFF; ++p) kind[static_cast<size_t>(p)] = Kind::os;
        rebuildPages();
        return;
    }
    // The self test lies in the OS image, so it needs the OS switched in (bit 0 set) as well as
    // bit 7 clear. Address 0x5000 reads image offset 0x1000, the part that the I/O pages hide at
    // 0xD000.
    if ((portB & 0x81) == 0x01)
        for (int p = 0x50; p <= 0x57; ++p) kind[static_cast<size_t>(p)] = Kind::selfTest;
    if (cart) {
        for (int p = 0x80; p <= 0xBF; ++p) kind[static_cast<size_t>(p)] = Kind::cart;
    } else if (!(portB & 2)) {
        for (int p = 0xA0; p <= 0xBF; ++p) kind[static_cast<size_t>(p)] = Kind::basic;
    }
    if (portB & 1) {
        for (int p = 0xC0; p <= 0xCF; ++p) kind[static_cast<size_t>(p)] = Kind::os;
        for (int p = 0xD8; p <= 0xFF; ++p) kind[static_cast<size_t>(p)] = Kind::os;
    }
    if (model == Atari800Model::xe) {
        // Processor and video chip share the bank number but switch separately, each by a clear
        // bit. Port B 0xE5 picks bank 1 for the processor only: address 0x4000 then lies at 0x4000
        // + 0x4000 + 0xC000 = 0x14000 in ram.
        const int bank = (portB >> 2) & 3;
        if (!(portB & 0x10)) cpuBank = bank;
        if (!(portB & 0x20)) anticBank = bank;
    }
    rebuildPages();
}

// I/O and open pages keep a null pointer, which sends readMemory down the path that looks at the
// kind. View 0 is the processor's, view 1 the video chip's.
void Atari800Machine::rebuildPages() {
    for (int p = 0; p < 256; ++p) {
        const uint16_t a = static_cast<uint16_t>(p << 8);
        for (int view = 0; view < 2; ++view) {
            const std::optional<int>& bank = view == 0 ? cpuBank : anticBank;
            const uint8_t* page = nullptr;
            const uint8_t* ramPage = (bank && a >= 0x4000 && a < 0x8000)
                                         ? ram.data() + a + static_cast<size_t>(*bank) * 0x4000 + 0xC000
                                         : ram.data() + a;
            switch (kind[static_cast<size_t>(p)]) {
                case Kind::ram: page = ramPage; break;
                case Kind::os: page = os.data() + (model == Atari800Model::a800 ? a - 0xD800 : a - 0xC000); break;
                case Kind::selfTest: page = os.data() + (a - 0x4000); break;
                case Kind::basic: page = basic.data() + (a - 0xA000); break;
                case Kind::cart:
                    // The page's first address stands for the whole page. Where the cartridge
                    // answers nothing, BASIC shows only on XL and XE at 0xA000 and up with port B
                    // bit 1 clear; elsewhere RAM does.
                    if (!cart->read(a)) {
                        page = (a < 0xA000 || model == Atari800Model::a800 || (pia.portB() & 2)) ? ramPage
                                                                                                 : basic.data() + (a - 0xA000);
                    } else {
                        page = cart->page(a);
                    }
                    break;
                default: break;
            }
            (view == 0 ? cpuPages : anticPages)[static_cast<size_t>(p)] = page;
        }
    }
}

// Has to choose the same source as rebuildPages, or a byte would depend on whether its page has a
// pointer.
uint8_t Atari800Machine::mapped(uint16_t a, Kind k, const std::optional<int>& bank) const {
    switch (k) {
        case Kind::ram: return readRAM(a, bank);
        case Kind::os: return model == Atari800Model::a800 ? os[a - 0xD800] : os[a - 0xC000];
        case Kind::selfTest: return os[a - 0x4000];
        case Kind::basic: return basic[a - 0xA000];
        case Kind::cart: {
            if (auto v = cart->read(a)) return *v;
            if (a < 0xA000 || model == Atari800Model::a800 || (pia.portB() & 2)) return readRAM(a, bank);
            return basic[a - 0xA000];
        }
        default: return 0xFF;
    }
}

// Sees memory as the video chip does. I/O pages give 0xFF, so fetching from them triggers no
// register side effects.
uint8_t Atari800Machine::peek(uint16_t a) const {
    return mapped(a, kind[a >> 8], anticBank);
}

uint8_t Atari800Machine::readMemory(uint16_t a) {
    if (const uint8_t* page = cpuPages[a >> 8]) return page[a & 0xFF];
    const Kind k = kind[a >> 8];
    if (k == Kind::io) return readIO(a);
    if (k == Kind::open) return lastBus;
    return mapped(a, k, cpuBank);
}

// The kind matters only for open and I/O pages: on XL and XE a write to an address showing ROM
// lands in the RAM beneath it.
void Atari800Machine::writeMemory(uint16_t a, uint8_t v) {
    const Kind k = kind[a >> 8];
    if (k == Kind::open) return;
    if (k == Kind::io) {
        writeIO(a, v);
        return;
    }
    if (model == Atari800Model::a800 && a >= 0xC000) return;
    if (cpuBank && a >= 0x4000 && a < 0x8000) ram[a + static_cast<size_t>(*cpuBank) * 0x4000 + 0xC000] = v;
    else ram[a] = v;
}

uint8_t Atari800Machine::readIO(uint16_t a) {
    switch (a >> 8) {
        case 0xD0: {
            const int reg = a & 0x1F;
            // Pressed keys read as 0 bits: consolKeys 1 with consol 0 gives 0x0E. Bit 3 follows
            // the inverse of the written latch alone.
            if (reg == 0x1F)
                return static_cast<uint8_t>((~(consolKeys | video.consol) | (~video.consol & 8)) & 0x0F);
            if (reg == 0x13 && model != Atari800Model::a800) return cart ? 1 : 0;
            return video.readGTIA(reg);
        }
        case 0xD2: return pokey.read(a & 15);
        case 0xD3: {
            const uint8_t v = pia.read(a & 3);
            piaIRQ = pia.irqLine();
            return v;
        }
        case 0xD4: return video.readANTIC(a & 15, line, lineCycle);
        case 0xD5:
            // A mere read of this page can switch banks, so the page pointers are rebuilt here
            // too; the empty value tells the cartridge that nothing was written.
            if (cart) {
                cart->control(a & 0xFF, std::nullopt);
                rebuildPages();
            }
            return 0xFF;
        default: return lastBus;
    }
}

void Atari800Machine::writeIO(uint16_t a, uint8_t v) {
    switch (a >> 8) {
        case 0xD0:
            if ((a & 0x1F) == 0x1F) {
                speakerLevel = (v & 8) ? speakerHigh : 0.0f;
                updateLevel();
            }
            video.writeGTIA(a & 0x1F, v, lineCycle * 2 + 3);
            break;
        case 0xD2:
            pokey.write(a & 15, v);
            updateIRQ();
            break;
        case 0xD3:
            pia.write(a & 3, v);
            piaIRQ = pia.irqLine();
            updateIRQ();
            break;
        case 0xD4:
            // The processor is released at cycle 103, so a store after cycle 101 waits for the
            // next line. On the last line of a frame this gives linesPerFrame(), which tick brings
            // back to 0.
            if ((a & 15) == 10) wsyncLine = lineCycle <= 101 ? line : line + 1;
            else video.writeANTIC(a & 15, v);
            break;
        case 0xD5:
            if (cart) {
                cart->control(a & 0xFF, v);
                rebuildPages();
            }
            break;
        default:
            break;
    }
}

// Only the change in level goes to the sound buffer, stamped with blipClock, so a constant level
// costs nothing. Four channels at 15 make 60 steps, and the speaker weighs as much as 8 of them.
void Atari800Machine::updateLevel() {
    const uint32_t o = pokey.outRaw;
    const float level =
        speakerLevel +
        static_cast<float>((o & 15) + ((o >> 4) & 15) + ((o >> 8) & 15) + ((o >> 12) & 15)) * pokeyStep;
    if (level != pokeyLevel) {
        blip.addDelta(blipClock, level - pokeyLevel);
        pokeyLevel = level;
    }
}

// Sound changes are stamped before blipClock moves on, and interrupts are settled after the disk
// bus and POKEY have had their turn.
void Atari800Machine::tick() {
    ++cycleCount;
    if (sio.dueTime() <= cycleCount) sio.fire(cycleCount);
    if (pokey.step()) updateLevel();
    ++blipClock;
    updateIRQ();
    // c is the cycle being completed, so 113 is the last of a line's 114 and lineCycle is back at
    // 0 before the next line starts.
    const int c = lineCycle++;
    if (c == 113) {
        video.endLine();
        lineCycle = 0;
        if (++line == linesPerFrame()) {
            line = 0;
            frameDone = true;
            ++frameNumber;
            if (wsyncLine >= 0) wsyncLine -= linesPerFrame();
        }
        video.startLine(line);
    } else if (c == 7) {
        // The status bit is set even when the interrupt is disabled; only the pulse depends on
        // nmien. Masking with 0x1F drops the other source's flag, so 0x5F becomes 0x9F here.
        if (video.dliThisLine) {
            video.nmist = static_cast<uint8_t>((video.nmist & 0x1F) | 0x80);
            if (video.nmien & 0x80) pulseNMI();
        }
        if (line == atari::AtariVideo::vblankLine) {
            video.nmist = static_cast<uint8_t>((video.nmist & 0x1F) | 0x40);
            if (video.nmien & 0x40) pulseNMI();
        }
    }
}

// Both conditions are tested again after each tick, because a tick can enter a new line with its
// own DMA cycles. A WSYNC wait also ends if its line has already passed.
void Atari800Machine::stall() {
    for (;;) {
        if (wsyncLine >= 0 && (wsyncLine < line || (wsyncLine == line && lineCycle >= 103))) wsyncLine = -1;
        if (wsyncLine < 0 && !video.dmaCycles[static_cast<size_t>(lineCycle)]) return;
        tick();
    }
}

uint8_t Atari800Machine::read(uint16_t address) {
    stall();
    // lastBus changes only after the access, so an open address returns the byte of the previous
    // bus cycle.
    const uint8_t v = readMemory(address);
    lastBus = v;
    if (busLog && !cpu->isJammed()) busRing[static_cast<size_t>(busRingPos++ & 0xFFFF)] = v | uint32_t{address} << 8;
    tick();
    return v;
}

void Atari800Machine::write(uint16_t address, uint8_t value) {
    stall();
    if (address == watch)
        std::printf("frame %lld line %3d cycle %3d  %04X = %02X  pc %04X\n", static_cast<long long>(frameNumber), line,
                    lineCycle, address, value, cpu->pc);
    if (frameNumber == writeTraceFrame && address >= 0xD000 && address < 0xD800)
        std::printf("line %3d cycle %3d  %04X = %02X  pc %04X\n", line, lineCycle, address, value, cpu->pc);
    // Comes before the tick, so that registers see the cycle in which the store happens; WSYNC and
    // the colour position depend on it.
    writeMemory(address, value);
    lastBus = value;
    if (busLog && !cpu->isJammed())
        busRing[static_cast<size_t>(busRingPos++ & 0xFFFF)] = value | uint32_t{address} << 8 | 0x80000000u;
    tick();
}

// Pressed directions are 1 bits in stick but 0 bits on the port, two sticks to a byte: stick[0] =
// 1 and stick[1] = 0 give 0xFE.
void Atari800Machine::updateInputs() {
    pia.inputA = static_cast<uint8_t>(~(stick[0] | stick[1] << 4));
    pia.inputB = static_cast<uint8_t>(~(stick[2] | stick[3] << 4));
    for (size_t i = 0; i < 4; ++i) video.triggers[i] = fire[i];
}

// Bit 0 reports the key at this position. Bit 1 carries CONTROL, SHIFT and BREAK, which answer
// only at positions 0x00, 0x20 and 0x30.
uint8_t Atari800Machine::keyboardScan(int position) const {
    uint8_t r = static_cast<uint8_t>((keysDown >> (position & 63)) & 1);
    if ((position == 0x00 && ctrlLine) || (position == 0x20 && shiftLine) || (position == 0x30 && breakLine)) r |= 2;
    return r;
}

void Atari800Machine::powerOn() {
    std::fill(ram.begin(), ram.end(), 0);
    video.reset();
    pokey.reset();
    pia.reset();
    piaIRQ = false;
    sio.reset();
    if (cart) cart->reset();
    // Must follow the PIA and cartridge resets, as the map is read from both.
    remap();
    line = lineCycle = 0;
    cycleCount = frameNumber = 0;
    keysDown = 0;
    blipClock = 0;
    pokeyLevel = speakerLevel = 0;
    wsyncLine = -1;
    blip.clear();
    video.startLine(0);
    cpu->a = cpu->x = cpu->y = cpu->s = 0;
    cpu->pc = 0;
    cpu->p = 0x24;
    cpu->reset();
}

// The order and sizes must match load exactly. The model is not written, so the reading machine
// needs the same amount of RAM.
void Atari800Machine::save(StateWriter& w) const {
    cpu->saveState(w);
    w.raw(ram.data(), ram.size());
    video.save(w);
    pokey.save(w);
    pokey.saveControllers(w);
    pokey.saveSerial(w);
    pia.save(w);
    sio.save(w);
    w.u8(cart ? 1 : 0);
    if (cart) cart->save(w);
    w.integer(line);
    w.integer(lineCycle);
    w.integer(wsyncLine);
    w.u8(lastBus);
    w.integer(cycleCount);
    w.integer(frameNumber);
    w.f32(pokeyLevel);
    w.f32(speakerLevel);
    blip.save(w);
}

// Parts are overwritten as they are read, so a failed load leaves a mixed machine and the caller
// has to check the reader.
void Atari800Machine::load(StateReader& r) {
    cpu->loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    video.load(r);
    pokey.load(r);
    pokey.loadControllers(r);
    pokey.loadSerial(r);
    pia.load(r);
    sio.load(r);
    if (r.u8() && cart) cart->load(r);
    const int64_t ln = r.integer(), cycle = r.integer(), wsync = r.integer();
    // The line has to be settled first, since the WSYNC limit is measured from it.
    line = (ln >= 0 && ln < linesPerFrame()) ? static_cast<int>(ln) : 0;
    lineCycle = (cycle >= 0 && cycle < 114) ? static_cast<int>(cycle) : 0;
    // A WSYNC can only wait for the end of this line or the next one.
    if (wsync < -1 || wsync > line + 1) r.fail();
    else wsyncLine = static_cast<int>(wsync);
    lastBus = r.u8();
    cycleCount = r.integer();
    frameNumber = r.integer();
    // The speaker's click under POKEY's four channels of 15 steps.
    pokeyLevel = r.f32Within(0.0f, speakerHigh + 60 * pokeyStep);
    speakerLevel = r.f32Within(0.0f, speakerHigh);
    // The upper limit leaves cycleCount far from overflow as tick keeps adding to it.
    if (cycleCount < 0 || cycleCount > (int64_t{1} << 60))
        r.fail();
    blip.load(r);
    blipClock = 0;
    // The interrupt line, page map and port inputs are not in the state; they are derived again
    // from the loaded chips and the sticks as held now.
    piaIRQ = pia.irqLine();
    remap();
    updateInputs();
    // The line arrays are not saved: the line the state was taken in starts again.
    if (r.ok()) video.startLine(line);
}

}  // namespace vantile::atari800
