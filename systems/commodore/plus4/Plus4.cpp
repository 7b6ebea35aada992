/*
 * Builds the machine and runs it a frame at a time, with the slow half of the processor's bus. The
 * inline bus in the header ticks the TED and the active tape before each access, then calls here
 * for the two port bytes and the I/O page. The port bytes, the ROM latch and the tape index are
 * the state to watch: the tape motor and the TED's ROM pointers are derived from them and must be
 * worked out again whenever they change.
 */
#include "systems/commodore/plus4/Plus4.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cpu/mos6502/CPU6502Opcodes.hpp"

// The opcode functions are compiled in Plus4Opcodes*.cpp, half each.
VANTILE_6502_OPCODES_ELSEWHERE(vantile::plus4::Plus4)

namespace vantile::mos6502 {
template class BasicCPU6502<plus4::Plus4>;
}

namespace vantile::plus4 {

namespace {

// A missing or short image leaves 0xFF in the rest of the bank, and bytes past 16384 are dropped.
std::unique_ptr<Plus4::Bank> bank(const std::vector<uint8_t>* image) {
    auto b = std::make_unique<Plus4::Bank>();
    b->fill(0xFF);
    if (image) std::copy_n(image->begin(), std::min(b->size(), image->size()), b->begin());
    return b;
}

}  // namespace

Plus4::Plus4(MOS7360::Model model, const std::vector<uint8_t>& basic, const std::vector<uint8_t>& kernal,
             const std::optional<std::vector<uint8_t>>& functionLow,
             const std::optional<std::vector<uint8_t>>& functionHigh,
             std::vector<std::unique_ptr<cbm::Datassette>> decks)
    : ted(model), tapes(std::move(decks)), cpu(*this) {
    lowROMs = {bank(&basic), bank(functionLow ? &*functionLow : nullptr), bank(nullptr), bank(nullptr)};
    highROMs = {bank(&kernal), bank(functionHigh ? &*functionHigh : nullptr), bank(nullptr), bank(nullptr)};
    ted.owner = this;
    // The TED keeps this raw pointer, so the RAM vector must not be resized afterwards.
    ted.ram = ram.data();
    ted.irqChanged = [](void* self, bool level) { static_cast<Plus4*>(self)->cpu.irqLine = level; };
    ted.readKeyboard = [](void* self, uint8_t value) { return static_cast<Plus4*>(self)->keyboardLines(value); };
    mapBanks();
}

// Bits 0-1 of the latch pick the low bank and bits 2-3 the high one: latch 5 (binary 0101) selects
// bank 1 in both, where the function ROMs sit.
void Plus4::mapBanks() {
    ted.romLow = lowROMs[static_cast<size_t>(romLatch & 3)]->data();
    ted.romHigh = highROMs[static_cast<size_t>((romLatch >> 2) & 3)]->data();
}

void Plus4::updateMotor() {
    // The motor runs while pin 3 is low. A pin set as input counts as high, so clearing the
    // direction register stops it.
    if (auto* t = activeTape()) t->motor = !pinHigh(3);
}

// Output bits read back the data latch and input bits the outside lines, where bits 6 and 7 are
// pins 1 and 0 inverted. With no tape, direction 0x0F and data 0x08 give inputs 0xFF and a result
// of 0xF8.
uint8_t Plus4::portValue() const {
    const auto* tape = activeTape();
    uint8_t inputs = 0x2F;
    if (!tape || tape->level) inputs |= 0x10;
    if (!pinHigh(1)) inputs |= 0x40;
    if (!pinHigh(0) && !(tape && tape->playing)) inputs |= 0x80;
    return static_cast<uint8_t>((portDDR & portData) | (inputs & ~portDDR));
}

// Lines are active low. A clear bit 2 or bit 1 in the value selects a joystick, and a clear bit in
// the column latch selects a key column; everything selected is pulled down together.
uint8_t Plus4::keyboardLines(uint8_t value) const {
    uint8_t lines = 0xFF;
    auto stick = [&](int index, uint8_t fireBit) {
        uint8_t j = joysticks[static_cast<size_t>(index)];
        if (keyboardJoystickPort == index + 1) j |= keyboard.joystick;
        lines &= static_cast<uint8_t>(~(j & 15));
        if (j & 16) lines &= static_cast<uint8_t>(~fireBit);
    };
    if (!(value & 4)) stick(0, 0x40);
    if (!(value & 2)) stick(1, 0x80);
    if (keyColumns == 0xFF) return lines;
    const auto& table = cbm::plus4Table();
    for (size_t k = 0; k < table.size(); ++k)
        if (keyboard.pressed[k] && table[k] && !(keyColumns & (1 << table[k]->column))) lines &= ~(1 << table[k]->row);
    return lines;
}

uint8_t Plus4::peekIO(uint16_t a) const {
    if (a < 2) return a == 0 ? portDDR : portValue();
    if (a >= 0xFF00) return ted.read(a);
    // Bit 2 reads low while the active tape is playing.
    if (a >= 0xFD10 && a < 0xFD20) return activeTape() && activeTape()->playing ? 0xFB : 0xFF;
    if (a >= 0xFD30 && a < 0xFD40) return keyColumns;
    return 0xFF;
}

void Plus4::store(uint16_t a, uint8_t value) {
    if (a < 2) {
        (a == 0 ? portDDR : portData) = value;
        updateMotor();
        return;
    }
    if (a < 0xFD00 || a >= 0xFF40) {
        ram[a] = value;
        return;
    }
    if (a >= 0xFF00) {
        ted.write(a, value);
        // $FF20-$FF3F also lands in RAM, because peek reads that range from RAM or ROM and not
        // from the TED.
        if (a >= 0xFF20) ram[a] = value;
        return;
    }
    if (a >= 0xFD30 && a < 0xFD40) {
        keyColumns = value;
    } else if (a >= 0xFDD0 && a < 0xFDE0) {
        // The address carries the bank number and the value written is ignored: a write to $FDD5
        // latches 5.
        romLatch = a & 15;
        mapBanks();
    }
}

void Plus4::powerOn() {
    // Bytes alternate in the pattern 00 00 FF FF FF FF 00 00, inverted in every other 16 KiB
    // block.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = (((i >> 1) ^ (i >> 2) ^ (i >> 14)) & 1) ? 0xFF : 0x00;
    portDDR = portData = 0;
    keyColumns = 0xFF;
    romLatch = 0;
    mapBanks();
    ted.reset();
    tapeIndex = 0;
    for (auto& t : tapes) {
        t->position = 0;
        t->startPulse();
        t->motor = false;
    }
    cpu.irqLine = false;
    cpu.setNMILine(false);
    cpu.powerOn();
}

void Plus4::nextTape() {
    if (tapes.size() < 2) return;
    auto* old = activeTape();
    // Read before the old deck is stopped, so that the play state carries over to the next one,
    // which starts rewound.
    bool wasPlaying = old->playing;
    old->playing = false;
    tapeIndex = (tapeIndex + 1) % static_cast<int>(tapes.size());
    auto* t = activeTape();
    t->position = 0;
    t->startPulse();
    t->motor = !pinHigh(3);
    if (wasPlaying) t->playing = true;
}

void Plus4::runFrame() {
    // Cleared first, as the loops below end on it.
    ted.frameDone = false;
    ++frames;
    const int64_t bound = frameBound();
    if (diagnostics.tracesFrame(frames, traced)) {
        while (!ted.frameDone && ted.audioClock < bound) {
            // The count runs across frames; once it is used up, the rest of the frame still runs
            // here, untraced.
            if (traced < diagnostics.traceCount) {
                ++traced;
                auto at = [this](int a) -> uint8_t {
                    a &= 0xFFFF;
                    // The I/O range shows as 0, and peek ticks no clock, so tracing does not alter
                    // timing.
                    return a >= 0xFD00 && a < 0xFF40 ? 0 : peek(static_cast<uint16_t>(a));
                };
                cbm::printTrace(cpu.pc, {at(cpu.pc), at(cpu.pc + 1), at(cpu.pc + 2)}, cpu.a, cpu.x, cpu.y, cpu.s, cpu.p,
                                beam());
            }
            cpu.step();
        }
    } else {
        cpu.stepUntil([this, bound] { return ted.frameDone || ted.audioClock >= bound; });
    }
    // Drawing lags behind the beam, so the last run of dots is still due when the frame ends.
    ted.flushRow();
    if (diagnostics.afterFrameWork()) afterFrame();
    ted.audio.endFrame(ted.audioClock);
    // Audio time restarts at 0 each frame, which lets the bound be compared with it directly.
    ted.audioClock = 0;
    keyboard.tick();
}

cbm::BeamPosition Plus4::beam() const { return {ted.line, "dot", 3, ted.dot}; }

void Plus4::logIO(uint16_t address, uint8_t value) const {
    if (diagnostics.logsFrame(frames)) cbm::printIOWrite(frames, beam(), cpu.pc, address, value);
}

void Plus4::afterFrame() {
    const auto* t = activeTape();
    cbm::afterFrame(diagnostics, watched, ram, frames, t ? t->position : 0, frames == 1);
}

// The order of the fields is the format: loadParts must read them in the same sequence.
void Plus4::save(StateWriter& w) const {
    cpu.saveState(w);
    w.raw(ram.data(), ram.size());
    w.integer(romLatch);
    w.u8(portDDR);
    w.u8(portData);
    w.u8(keyColumns);
    ted.save(w);
    w.integer(tapeIndex);
    for (const auto& t : tapes) t->save(w);
    keyboard.save(w);
    w.array(std::vector<uint8_t>(joysticks.begin(), joysticks.end()));
    w.integer(keyboardJoystickPort);
    w.integer(static_cast<int64_t>(cycles));
}

void Plus4::load(StateReader& r) {
    // The parts are read in place, so a damaged state is undone from a copy of this one.
    StateWriter backup(120000);
    save(backup);
    loadParts(r);
    if (!r.failed()) return;
    // The undo has a reader of its own, so r stays failed and the caller still learns of the bad
    // state.
    StateReader undo(backup.data);
    loadParts(undo);
}

void Plus4::loadParts(StateReader& r) {
    cpu.loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    romLatch = static_cast<int>(r.integer() & 15);
    portDDR = r.u8();
    portData = r.u8();
    keyColumns = r.u8();
    ted.load(r);
    int64_t index = r.integer();
    if (index < 0 || (tapes.size() < 2 && index != 0) || (tapes.size() >= 2 && index >= static_cast<int64_t>(tapes.size()))) {
        r.fail();
        // Reading goes on after a failure, so the index must stay usable for activeTape below.
        index = 0;
    }
    tapeIndex = static_cast<int>(index);
    for (auto& t : tapes) t->load(r);
    keyboard.load(r);
    auto sticks = r.array<uint8_t>();
    if (sticks.size() != 2) r.fail();
    else joysticks = {static_cast<uint8_t>(sticks[0] & 31), static_cast<uint8_t>(sticks[1] & 31)};
    int64_t port = r.integer();
    int64_t count = r.integer();
    if (port != 1 && port != 2) r.fail();
    else keyboardJoystickPort = static_cast<int>(port);
    cycles = static_cast<uint64_t>(count);
    // The ROM pointers, the motor and the processor's interrupt line are rebuilt here, once the
    // latch, port, tape index and TED they depend on are loaded.
    mapBanks();
    updateMotor();
    cpu.irqLine = ted.irqLine;
}

}  // namespace vantile::plus4
