/*
 * Carries the parts of the board that don't run on every access: chip wiring, I/O decoding, the
 * sync timer, power-on and saved state. The inline bus cycle in the class advances the clocks and
 * calls in here when vertical sync changes; a rising edge sets frameDone, which ends runFrame.
 * Chip callbacks funnel into updateIRQ, which sets the processor's interrupt line. The callbacks
 * hold a pointer to the board, so it must stay at one address once wired.
 */
#include "systems/commodore/pet/PET.hpp"

#include <algorithm>

#include "cpu/mos6502/CPU6502Opcodes.hpp"

// The opcode functions are compiled in PETOpcodes*.cpp, half each.
VANTILE_6502_OPCODES_ELSEWHERE(vantile::pet::PET)

namespace vantile::mos6502 {
template class BasicCPU6502<pet::PET>;
}

namespace vantile::pet {

PET::PET(Model m, int ram, std::unique_ptr<cbm::Datassette> deck)
    : model(m), ramSize(std::clamp(ram, 4096, 32768)), tape(std::move(deck)),
      videoMask(m == Model::pet8032 ? 2047 : 1023), cpu(*this) {
    if (hasCRTC(model)) crtc.emplace(chips::MC6845::Model::mos6545);
    // Fixed here, after the CRTC is made: busCycle then skips both the tape and CRTC clocks, so a
    // deck attached later to such a board would never advance.
    syncOnly = !tape && !crtc;
    wire();
}

void PET::wire() {
    pia1.readA = [this] {
        // Row 3 reads as 0xF3 with the deck stopped and 0xE3 while it plays: the switch pulls bit
        // 4 low.
        uint8_t v = static_cast<uint8_t>(0xE0 | keyRow);
        if (!(tape && tape->playing)) v |= 0x10;  // cassette switch sense
        return v;
    };
    pia1.writeA = [this](uint8_t v) { keyRow = v & 15; };
    pia1.readB = [this]() -> uint8_t {
        // The port can select 16 rows but keyRows holds 10, so this test also keeps the index in
        // range.
        if (keyRow > 9) return 0xFF;
        uint8_t v = keyRows[static_cast<size_t>(keyRow)];
        // Keys are active low. Shift lock pulls bit 0 of the row down without changing keyRows.
        if (shiftLock && keyRow == (model == Model::pet8032 ? 6 : 8)) v &= 0xFE;
        return v;
    };
    pia1.writeCB2 = [this](bool level) {
        if (tape) tape->motor = !level;
    };
    pia1.irqA = pia1.irqB = pia2.irqA = pia2.irqB = [this](bool) { updateIRQ(); };
    via.irqChanged = [this](bool) { updateIRQ(); };
    via.readPortB = [this](uint8_t out, uint8_t dir) {
        // Pins set as inputs read high; bit 5 is then pulled low outside vertical sync.
        auto v = static_cast<uint8_t>(out | ~dir);
        return verticalSync() ? v : static_cast<uint8_t>(v & ~0x20);
    };
    via.cb2Changed = [this](bool level) {
        cb2 = level;
        float level2 = level ? 0.25f : 0.0f;
        if (level2 != audioLevel) {
            // The step is placed by its cycle offset within the current sound frame, so frameStart
            // must match the last endFrame.
            audio.addDelta(static_cast<int64_t>(cycles - frameStart), level2 - audioLevel);
            audioLevel = level2;
        }
    };
    if (tape) tape->edge = [this](bool level) { pia1.ca1(level); };
}

void PET::updateIRQ() {
    // Rebuilt from all five sources, so one chip letting go cannot drop the line while another
    // still asks.
    cpu.irqLine = pia1.irqAState || pia1.irqBState || pia2.irqAState || pia2.irqBState || via.irq();
}

void PET::vsyncEdge(bool level) {
    pia1.cb1(level);
    if (level) frameDone = true;
}

void PET::syncToggle() {
    // Computed from the toggle count, not by adding 8333 each time, so rounding never builds up:
    // toggles fall at 8333, 16666, 25000. load checks this same formula.
    nextSync = (2 + syncCount) * 1000000 / 120;
    ++syncCount;
    sync = !sync;
    pia1.cb1(sync);
    if (sync) frameDone = true;
}

PET::Layout PET::layout() const {
    Layout l;
    if (!crtc) return l;
    const auto& r = crtc->registers;
    l.textRows = std::min<int>(r[6], 32);
    // The 8032 counts two characters per CRTC address, so 40 in register 1 means 80 columns.
    l.textColumns = std::min(model == Model::pet8032 ? r[1] * 2 : r[1], 80);
    l.screenStart = r[13] + 256 * (r[12] & 3);
    l.lineHeight = std::min(r[9] & 31, 15) + 1;
    l.normalVideo = (r[12] & 0x10) != 0;
    return l;
}

uint8_t PET::io(uint16_t address) {
    uint8_t v = 0xFF;
    // Address bits select chips independently. An address with both 0x10 and 0x20 set, such as
    // 0xE830, reads both PIAs and ANDs their values; with none selected the result is 0xFF.
    if (address & 0x10) v &= pia1.read(address & 3);
    if (address & 0x20) v &= pia2.read(address & 3);
    if (address & 0x40) v &= via.read(address & 15);
    if (crtc && (address & 0x80) && (address & 1)) {
        int sel = crtc->selected;
        v = sel >= 14 && sel <= 17 ? static_cast<uint8_t>(v & crtc->registers[static_cast<size_t>(sel)]) : 0;
    }
    return v;
}

void PET::ioWrite(uint16_t address, uint8_t value) {
    if (address & 0x10) pia1.write(address & 3, value);
    if (address & 0x20) pia2.write(address & 3, value);
    if (address & 0x40) via.write(address & 15, value);
    if (crtc && (address & 0x80)) {
        if (address & 1) crtc->write(value);
        else crtc->select(value);
    }
}

void PET::powerOn() {
    uint8_t fill = 0xFF;
    for (size_t i = 0; i < ram.size(); ++i) {
        ram[i] = fill;
        // The flip follows the store, so byte 0 is 0xFF, bytes 1 to 64 are 0x00 and bytes 65 to
        // 128 are 0xFF.
        if (i % 64 == 0) fill = static_cast<uint8_t>(~fill);
    }
    fill = 0xFF;
    for (size_t i = 0; i < videoRAM.size(); ++i) {
        videoRAM[i] = fill;
        if (i % 64 == 0) fill = static_cast<uint8_t>(~fill);
    }
    keyRow = 0;
    sync = false;
    nextSync = 8333;
    syncCount = 0;
    cb2 = false;
    frameStart = cycles = 0;
    audio.clear();
    audioLevel = 0;
    // The reset line ends a vertical sync under way (the 6545 drops its pin, the 2001's
    // timer starts low). PIA 1 is held in reset too, so CB1 follows the fall without
    // keeping a flag; were it missed, CB1 would still be high and lose the next rising edge.
    if (crtc) crtc->reset();
    pia1.cb1(verticalSync());
    pia1.reset();
    pia2.reset();
    via.powerOn();
    cb2 = via.cb2Out();
    audioLevel = cb2 ? 0.25f : 0.0f;
    if (tape) {
        tape->position = 0;
        tape->startPulse();
    }
    cpu.a = cpu.x = cpu.y = cpu.s = 0;
    cpu.p = 0x24;
    cpu.pc = 0;
    updateIRQ();
    cpu.reset();
}

void PET::runFrame() {
    frameDone = false;
    uint64_t limit = frameStart + frameBound;
    cpu.stepUntil([this, limit] { return frameDone || cycles >= limit; });
    // The cycle count reached, not the limit, closes the frame and starts the next, so cycles run
    // past the end are not lost from the sound.
    audio.endFrame(static_cast<int64_t>(std::max<uint64_t>(1, cycles - frameStart)));
    frameStart = cycles;
}

// The field order must match load exactly. ROM, model and RAM size are not written, so a state
// fits only a board built the same way.
void PET::save(StateWriter& w) const {
    cpu.saveState(w);
    w.raw(ram.data(), ram.size());
    w.raw(videoRAM.data(), videoRAM.size());
    pia1.save(w);
    pia2.save(w);
    via.save(w);
    if (crtc) crtc->save(w);
    if (tape) tape->save(w);
    w.raw(keyRows.data(), keyRows.size());
    w.boolean(shiftLock);
    w.integer(keyRow);
    w.boolean(sync);
    w.integer(static_cast<int64_t>(nextSync));
    w.integer(static_cast<int64_t>(syncCount));
    w.boolean(cb2);
    w.integer(static_cast<int64_t>(cycles));
    w.integer(static_cast<int64_t>(frameStart));
    audio.save(w);
}

void PET::load(StateReader& r) {
    cpu.loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    r.raw(videoRAM.data(), static_cast<int64_t>(videoRAM.size()));
    pia1.load(r);
    pia2.load(r);
    via.load(r);
    if (crtc) crtc->load(r);
    if (tape) tape->load(r);
    r.raw(keyRows.data(), static_cast<int64_t>(keyRows.size()));
    bool lock = r.boolean();
    int64_t row = r.integer();
    bool s = r.boolean();
    int64_t next = r.integer(), count = r.integer();
    bool c = r.boolean();
    int64_t cyc = r.integer(), start = r.integer();
    audio.load(r);
    // Rows 10-15 are selectable (they read as no key); the sync schedule must follow the
    // toggle count and the sound frame start must not lie ahead of the clock.
    if (r.failed() || row < 0 || row > 15 || count < 0 || count > (int64_t{1} << 40) || next < 0 ||
        static_cast<uint64_t>(next) != (count == 0 ? 8333 : static_cast<uint64_t>(count + 1) * 1000000 / 120) ||
        cyc < 0 || start < 0 || start > cyc || cyc - start > static_cast<int64_t>(frameBound)) {
        r.fail();
        return;
    }
    shiftLock = lock;
    keyRow = static_cast<int>(row);
    sync = s;
    nextSync = static_cast<uint64_t>(next);
    syncCount = static_cast<uint64_t>(count);
    cb2 = c;
    // Not in the state, but derived from cb2, so the next CB2 change adds the right step.
    audioLevel = cb2 ? 0.25f : 0.0f;
    cycles = static_cast<uint64_t>(cyc);
    frameStart = static_cast<uint64_t>(start);
    updateIRQ();
}

}  // namespace vantile::pet
