/*
 * Joins processor, video, sound, two CIAs, tapes and keyboard into a C64 that runs a frame at a
 * time. The constructor wires the chips together through callbacks and pointers into this object,
 * and powerOn gives memory and chips their starting values. Processor accesses are decoded through
 * a map of sixteen 4 KiB pages, which updateBanking must rebuild whenever the processor port or
 * the active tape changes. The CIAs may lag behind the cycle counter, so syncCIAs runs before
 * their registers are used, at the end of a frame and before a save.
 */
#include "systems/commodore/c64/C64.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cpu/mos6502/CPU6502Opcodes.hpp"

// The opcode functions are compiled in C64Opcodes*.cpp, a quarter each.
VANTILE_6502_OPCODES_ELSEWHERE(vantile::c64::C64)
namespace vantile::mos6502 {
template class BasicCPU6502<c64::C64>;
}

namespace vantile::c64 {

namespace {

// Room for two frames of cycles and 4096 more: 63 cycles by 312 lines gives 43408. The cast comes
// first so that the product is formed in 64 bits.
int64_t frameCapacity(const MOS6569& v) { return static_cast<int64_t>(v.cyclesPerLine) * v.linesPerFrame * 2 + 4096; }

// A short image is padded with zeros and a long one cut at N bytes, so a wrong size never reads or
// writes out of bounds.
template <size_t N>
void copyImage(std::array<uint8_t, N>& into, const std::vector<uint8_t>& from) {
    into.fill(0);
    std::copy_n(from.begin(), std::min(N, from.size()), into.begin());
}

}  // namespace

// The callbacks capture `this` and the video chip keeps pointers into the arrays, so the object
// must stay at one address. vic has to be initialised before sid, whose arguments read it.
C64::C64(MOS6569::Model model, const std::vector<uint8_t>& basicImage, const std::vector<uint8_t>& kernalImage,
         const std::vector<uint8_t>& characterImage, std::vector<std::unique_ptr<cbm::Datassette>> tapeList)
    : vic(model), sid(vic.clock, frameCapacity(vic)), tapes(std::move(tapeList)), cpu(*this) {
    copyImage(basic, basicImage);
    copyImage(kernal, kernalImage);
    copyImage(characters, characterImage);
    // Cycles between time-of-day pulses at mains frequency: a 985248 Hz clock over 50 Hz truncates
    // to 19704.
    todPeriod = static_cast<int64_t>(vic.clock / (model == MOS6569::Model::pal6569 ? 50 : 60));
    todDue_ = cycles + static_cast<uint64_t>(todPeriod);
    vic.ram = ram.data();
    vic.characterROM = characters.data();
    vic.colourRAM = colourRAM.data();
    cia2.portAChanged = [this](uint8_t) { setVICBank(); };
    // Video chip and CIA 1 share one interrupt line. Each level is remembered separately, so one
    // source letting go does not release the line while the other still holds it.
    vic.irqChanged = [this](bool level) {
        vicIRQ = level;
        cpu.irqLine = vicIRQ || cia1IRQ;
    };
    cia1.irqChanged = [this](bool level) {
        cia1IRQ = level;
        cpu.irqLine = vicIRQ || cia1IRQ;
    };
    // CIA 2 drives the NMI instead, which it shares with the RESTORE key.
    cia2.irqChanged = [this](bool level) {
        cia2IRQ = level;
        updateNMI();
    };
    cia1.readPortA = [this] { return portAPins(); };
    cia1.readPortB = [this] { return portBPins(); };
    // The serial bus with no device: clock and data in follow our own outputs pulled low.
    cia2.readPortA = [this] {
        uint8_t v = 0x3F;
        // The outputs are inverted: bit 4 driven as 0 lets the clock line rise and bit 6 reads 1.
        // Driven as 1, or left as an input, it reads 0. Bits 5 and 7 do the same for data.
        if ((cia2.ddra & 0x10) && !(cia2.pra & 0x10)) v |= 0x40;
        if ((cia2.ddra & 0x20) && !(cia2.pra & 0x20)) v |= 0x80;
        return v;
    };
    for (auto& t : tapes)
        t->edge = [this](bool level) {
            // Owed timer cycles are counted before the edge, so an interrupt it raises comes at
            // the right point in the CIA's time.
            syncCIAs();
            // Only a fall from high to low raises the FLAG interrupt; a repeated low level does
            // nothing.
            if (!level && cia1.flag) cia1.raiseICR(0x10);
            cia1.flag = level;
        };
    updateBanking();
}

void C64::updateBanking() {
    // Port bits set as inputs float high, so a cleared port selects BASIC, KERNAL and I/O. With
    // direction 0x2F, data 0x37 selects the same three, while 0x35 drops bit 1 and leaves I/O at
    // 0xD000 with RAM in place of both ROMs.
    uint8_t lines = static_cast<uint8_t>(portData | ~portDDR);
    bool lo = lines & 1, hi = lines & 2, charen = lines & 4;
    pageMap.fill(pageRAM);
    if (lo || hi) pageMap[0xD] = charen ? pageIO : pageCharacters;
    if (hi) pageMap[0xE] = pageMap[0xF] = pageKERNAL;
    if (lo && hi) pageMap[0xA] = pageMap[0xB] = pageBASIC;
    for (size_t page = 0; page < 16; ++page) {
        switch (pageMap[page]) {
            // The 8 KiB ROMs span an even and an odd page, so the page's low bit picks the half:
            // 0xA starts at 0, 0xB at 0x1000.
            case pageBASIC: readPages_[page] = basic.data() + (page & 1) * 0x1000; break;
            case pageKERNAL: readPages_[page] = kernal.data() + (page & 1) * 0x1000; break;
            case pageCharacters: readPages_[page] = characters.data(); break;
            // I/O has no bytes to point at; its reads must go through ioRead, as they can change
            // chip state.
            case pageIO: readPages_[page] = nullptr; break;
            default: readPages_[page] = ram.data() + page * 0x1000; break;
        }
    }
    clockedTape_ = activeTape();
    // The next cycle works out the next event again, with or without the tape.
    eventDue_ = cycles + 1;
    // The motor runs only while bit 5 is an output and low.
    if (clockedTape_) clockedTape_->motor = (portDDR & 0x20) && !(portData & 0x20);
}

// A held key joins a port A line (k >> 3) to a port B line (k & 7). Key 10 pulls port A bit 1 low
// when port B bit 2 is low. Joystick 2 pulls port A lines low and joystick 1 port B lines, so a
// joystick can also act as the selecting side of the matrix.
uint8_t C64::portAPins() {
    uint8_t j2 = joysticks[1] | (keyboardJoystickPort == 2 ? keyboard.joystick : 0);
    uint8_t j1 = joysticks[0] | (keyboardJoystickPort == 1 ? keyboard.joystick : 0);
    uint8_t pa = static_cast<uint8_t>((cia1.pra | ~cia1.ddra) & ~(j2 & 0x1F));
    uint8_t pb = static_cast<uint8_t>((cia1.prb | ~cia1.ddrb) & ~(j1 & 0x1F));
    // With no port B line low, no key can pull anything down.
    if (pb == 0xFF) return pa;
    uint8_t out = pa;
    for (int k = 0; k < 64; ++k)
        if (keyboard.pressed[static_cast<size_t>(k)] && !(pb & (1 << (k & 7)))) out &= static_cast<uint8_t>(~(1 << (k >> 3)));
    return out;
}

// The same matrix seen from the other side: with port A bit 1 low, key 10 makes port B read 0xFB.
uint8_t C64::portBPins() {
    uint8_t j2 = joysticks[1] | (keyboardJoystickPort == 2 ? keyboard.joystick : 0);
    uint8_t j1 = joysticks[0] | (keyboardJoystickPort == 1 ? keyboard.joystick : 0);
    uint8_t pa = static_cast<uint8_t>((cia1.pra | ~cia1.ddra) & ~(j2 & 0x1F));
    uint8_t pb = static_cast<uint8_t>((cia1.prb | ~cia1.ddrb) & ~(j1 & 0x1F));
    if (pa == 0xFF) return pb;
    uint8_t out = pb;
    for (int k = 0; k < 64; ++k)
        if (keyboard.pressed[static_cast<size_t>(k)] && !(pa & (1 << (k >> 3)))) out &= static_cast<uint8_t>(~(1 << (k & 7)));
    return out;
}

uint8_t C64::peekDecoded(uint16_t address) {
    if (address == 0) return portDDR;
    if (address == 1) {
        cbm::Datassette* t = activeTape();
        // A playing tape pulls bit 4 low. With direction 0x2F and data 0x37, address 1 then reads
        // 0xE7 instead of 0xF7.
        uint8_t m = (t && t->playing) ? 0xEF : 0xFF;
        return static_cast<uint8_t>((portDDR & portData) | (~portDDR & m));
    }
    switch (pageMap[address >> 12]) {
        case pageBASIC: return basic[address & 0x1FFF];
        case pageKERNAL: return kernal[address & 0x1FFF];
        case pageCharacters: return characters[address & 0x0FFF];
        // A read here has the chips' full side effects, unlike one from memory.
        case pageIO: return ioRead(address);
        default: return ram[address];
    }
}

void C64::pokeDecoded(uint16_t address, uint8_t value) {
    if (address == 0) {
        portDDR = value;
        // The new map must hold from the very next access. The RAM byte beneath the port is left
        // as it was.
        updateBanking();
        return;
    }
    if (address == 1) {
        portData = value;
        updateBanking();
        return;
    }
    if (pageMap[address >> 12] == pageIO) {
        if (ioLog_) [[unlikely]] logIO(address, value);
        ioWrite(address, value);
    } else {
        // Writes to a page showing ROM land in the RAM underneath.
        ram[address] = value;
    }
}

uint8_t C64::ioRead(uint16_t address) {
    switch ((address >> 8) & 0x0F) {
        case 0x0: case 0x1: case 0x2: case 0x3: return vic.read(address);
        case 0x4: case 0x5: case 0x6: case 0x7: return sid.read(address, frameCycle());
        case 0x8: case 0x9: case 0xA: case 0xB:
            // Colour RAM is four bits wide; the upper half of the byte is what the video chip last
            // fetched.
            return static_cast<uint8_t>(colourRAM[address & 0x3FF] | (vic.lastFetch & 0xF0));
        case 0xC: syncCIAs(); return cia1.read(address);
        case 0xD: syncCIAs(); return cia2.read(address);
        default: return vic.lastFetch;
    }
}

void C64::ioWrite(uint16_t address, uint8_t value) {
    switch ((address >> 8) & 0x0F) {
        case 0x0: case 0x1: case 0x2: case 0x3: vic.write(address, value); break;
        case 0x4: case 0x5: case 0x6: case 0x7: sid.write(address, value, frameCycle()); break;
        case 0x8: case 0x9: case 0xA: case 0xB: colourRAM[address & 0x3FF] = value & 0x0F; break;
        // The cycles already passed must be counted under the old register values before the write
        // changes them.
        case 0xC: syncCIAs(); cia1.write(address, value); break;
        case 0xD: syncCIAs(); cia2.write(address, value); break;
        default: break;
    }
}

void C64::powerOn() {
    // The power-on pattern repeats every 8 bytes within each 16 KiB (inverted in the odd
    // ones): the first 8 of each by the rule, the rest copies of them (byte by byte, it
    // was a good part of building a machine under the sanitizers).
    for (size_t start = 0; start < ram.size(); start += 16384) {
        const size_t length = std::min<size_t>(ram.size() - start, 16384);
        uint8_t* block = ram.data() + start;
        size_t filled = std::min<size_t>(length, 8);
        // The first block starts 00 00 FF FF FF FF 00 00, the next one with the inverse.
        for (size_t a = 0; a < filled; ++a) block[a] = (((a >> 1) ^ (a >> 2) ^ (start >> 14)) & 1) ? 0xFF : 0x00;
        while (filled < length) {
            // The filled part doubles each time from 8 bytes, so source and target never overlap
            // and the pattern stays aligned.
            const size_t n = std::min(filled, length - filled);
            std::memcpy(block + filled, block, n);
            filled += n;
        }
    }
    for (size_t a = 0; a < colourRAM.size(); ++a) colourRAM[a] = static_cast<uint8_t>((a * 13) & 0x0F);
    // Cleared before updateBanking, so that the ROMs are mapped in when the processor takes its
    // start address from 0xFFFC. The tape index is also set first, because the active tape is
    // looked up there.
    portDDR = portData = 0;
    tapeIndex = 0;
    for (auto& t : tapes) {
        t->position = 0;
        t->startPulse();
        t->motor = false;
    }
    updateBanking();
    vic.reset();
    sid.reset();
    cia1.reset();
    cia2.reset();
    setVICBank();
    // The cycle counter is not zeroed here, so the marks measured against it are moved to its
    // present value.
    ciaTicked_ = cycles;
    ciaDue_ = eventDue_ = cycles + 1;
    frameStart = cycles;
    todDue_ = cycles + static_cast<uint64_t>(todPeriod);
    vicIRQ = cia1IRQ = cia2IRQ = restoreNMI = false;
    cpu.irqLine = false;
    cpu.setNMILine(false);
    cpu.a = cpu.x = cpu.y = cpu.s = 0;
    cpu.p = 0x24;
    cpu.pc = 0;
    cpu.reset();
}

void C64::runFrame() {
    // Cleared first, or the loops below would take the previous frame's end for this one's. The
    // flag is tested between instructions, so a frame can run over by part of one.
    vic.frameDone = false;
    ++frames;
    while (diagnostics.tracesFrame(frames, traced_) && !vic.frameDone) [[unlikely]] {
        traceInstruction();
        cpu.step();
    }
    cpu.stepUntil([this] { return vic.frameDone; });
    // Brings the video chip and the CIAs up to the processor's clock before the frame is closed.
    vic.catchUp();
    syncCIAs();
    if (diagnostics.afterFrameWork()) [[unlikely]] afterFrame();
    // Register writes were stamped with frameCycle(), so the end is given on the same count,
    // before frameStart moves.
    sid.endFrame(frameCycle());
    frameStart = cycles;
    keyboard.tick();
    // RESTORE is looked at once a frame, and the NMI is worked out again only when the key has
    // changed.
    if (keyboard.restore != restoreNMI) {
        restoreNMI = keyboard.restore;
        updateNMI();
    }
}

void C64::nextTape() {
    // With one tape there is nothing to change to, and with none no active tape to use.
    if (tapes.size() < 2) return;
    bool wasPlaying = activeTape()->playing;
    activeTape()->playing = false;
    tapeIndex = (tapeIndex + 1) % tapes.size();
    cbm::Datassette* t = activeTape();
    t->position = 0;
    t->startPulse();
    // Makes the new tape the clocked one and gives it the motor state from the port. Its playing
    // state is carried over from the old tape.
    updateBanking();
    t->playing = wasPlaying;
}

// The copy has its own ROM images and tapes but not the running state: it starts from power-on
// with its tapes rewound.
std::unique_ptr<C64> C64::twin() const {
    std::vector<std::unique_ptr<cbm::Datassette>> copies;
    for (const auto& t : tapes) copies.push_back(std::make_unique<cbm::Datassette>(*t));
    auto m = std::make_unique<C64>(vic.model, std::vector<uint8_t>(basic.begin(), basic.end()),
                                   std::vector<uint8_t>(kernal.begin(), kernal.end()),
                                   std::vector<uint8_t>(characters.begin(), characters.end()), std::move(copies));
    m->powerOn();
    return m;
}

// The order of the fields is the format, and loadParts must read them in the same one. The tapes
// are written without a count, so a state fits only a machine with as many tapes.
void C64::save(StateWriter& w) const {
    // Owed countdown cycles are taken first, so the CIAs are saved as ticked every cycle.
    const_cast<C64*>(this)->syncCIAs();
    cpu.saveState(w);
    w.raw(ram.data(), ram.size());
    w.raw(colourRAM.data(), colourRAM.size());
    w.u8(portDDR);
    w.u8(portData);
    vic.save(w);
    sid.save(w);
    cia1.save(w);
    cia2.save(w);
    w.integer(static_cast<int64_t>(tapeIndex));
    for (const auto& t : tapes) t->save(w);
    keyboard.save(w);
    w.array(std::span<const uint8_t>(joysticks));
    w.integer(keyboardJoystickPort);
    for (bool b : {vicIRQ, cia1IRQ, cia2IRQ, restoreNMI}) w.boolean(b);
    // Cycles left until the next time-of-day pulse.
    w.integer(static_cast<int64_t>(todDue_ - cycles));
    w.integer(static_cast<int64_t>(cycles));
}

void C64::load(StateReader& r) {
    // The parts are read in place, so a damaged state is undone from a copy of this one.
    StateWriter backup(std::move(loadBackup_));
    save(backup);
    loadParts(r);
    if (r.failed()) {
        // Puts back what the failed attempt overwrote. `r` stays failed, which tells the caller of
        // the refusal.
        StateReader undo(backup.data);
        loadParts(undo);
    }
    // Hands the buffer back for the next load to reuse.
    loadBackup_ = std::move(backup.data);
}

void C64::loadParts(StateReader& r) {
    cpu.loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    r.raw(colourRAM.data(), static_cast<int64_t>(colourRAM.size()));
    portDDR = r.u8();
    portData = r.u8();
    vic.load(r);
    sid.load(r);
    cia1.load(r);
    cia2.load(r);
    int64_t index = r.integer();
    // Without tapes the index is 0; with tapes it must name one.
    if (index < 0 || (tapes.empty() ? index != 0 : index >= static_cast<int64_t>(tapes.size()))) {
        r.fail();
        return;
    }
    for (auto& t : tapes) t->load(r);
    keyboard.load(r);
    std::vector<uint8_t> joy = r.array<uint8_t>();
    if (joy.size() != 2) {
        r.fail();
        return;
    }
    int64_t port = r.integer();
    // Reading goes on after this failure; the check further down returns before the values read
    // here are used.
    if (port != 1 && port != 2) r.fail();
    bool irqs[4];
    for (bool& b : irqs) b = r.boolean();
    int64_t countdown = r.integer();
    int64_t cyc = r.integer();
    // The next pulse lies at least one cycle and at most one period ahead, as the countdown
    // restarts from todPeriod.
    if (countdown < 1 || countdown > todPeriod) r.fail();
    if (r.failed()) return;
    tapeIndex = static_cast<size_t>(index);
    joysticks = {joy[0], joy[1]};
    keyboardJoystickPort = static_cast<int>(port);
    vicIRQ = irqs[0];
    cia1IRQ = irqs[1];
    cia2IRQ = irqs[2];
    restoreNMI = irqs[3];
    cycles = static_cast<uint64_t>(cyc);
    todDue_ = cycles + static_cast<uint64_t>(countdown);
    // save() synced the CIAs first, so no cycles are owed at this point.
    ciaTicked_ = cycles;
    ciaDue_ = eventDue_ = cycles + 1;
    // Raw bytes from a state may have upper bits set, which ioRead would mix into the video chip's
    // half.
    for (auto& c : colourRAM) c &= 0x0F;
    frameStart = cycles;
    // The interrupt line, page map and video bank are not taken from the state but worked out from
    // the restored values.
    cpu.irqLine = vicIRQ || cia1IRQ;
    updateBanking();
    setVICBank();
}

}  // namespace vantile::c64
