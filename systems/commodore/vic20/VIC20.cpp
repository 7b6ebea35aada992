/*
 * Wires the VIC-20 board together and carries out the bus accesses that the inlined paths leave
 * over. The constructor gives the video chip a page table and hooks the adapters to the keyboard,
 * joystick, tape and interrupt inputs; mapPages() builds the processor's own tables. Pages left
 * null there fall through to peekOther() and pokeOther(), so tables and functions must agree on
 * every address. runFrame() steps the processor, whose bus accesses clock the other chips. The
 * tables hold raw pointers into the RAM, ROM and cartridge arrays, so those must not be
 * reallocated without rebuilding them.
 */
#include "systems/commodore/vic20/VIC20.hpp"

#include <algorithm>

#include "cpu/mos6502/CPU6502Opcodes.hpp"

// The opcode functions are compiled in VIC20Opcodes*.cpp, a quarter each.
VANTILE_6502_OPCODES_ELSEWHERE(vantile::vic20::VIC20)
namespace vantile::mos6502 {
template class BasicCPU6502<vic20::VIC20>;
}

namespace vantile::vic20 {

namespace {

// A short image leaves the rest of the array zero and a long one is cut at N.
template <size_t N>
void copyImage(std::array<uint8_t, N>& into, const std::vector<uint8_t>& from) {
    into.fill(0);
    std::copy_n(from.begin(), std::min(N, from.size()), into.begin());
}

}  // namespace

VIC20::VIC20(MOS656x::Model model, const std::vector<uint8_t>& basicImage, const std::vector<uint8_t>& kernalImage,
             const std::vector<uint8_t>& characterImage, Expansion fitted, std::unique_ptr<cbm::Datassette> deck)
    : vic(model), tape(std::move(deck)), expansion(fitted), cpu(*this) {
    copyImage(basic, basicImage);
    copyImage(kernal, kernalImage);
    copyImage(characters, characterImage);
    vic.owner = this;
    vic.fetch = [](void* self, uint16_t a) { return static_cast<VIC20*>(self)->vicRead(a); };
    vic.fetchColour = [](void* self, uint16_t a) { return static_cast<VIC20*>(self)->colourRAM[a & 0x3FF]; };
    // The same reads as vicRead, as a page table the chip follows without a call.
    for (uint16_t page = 0; page < 16; ++page) {
        const auto a = static_cast<uint16_t>(page << 10);
        const uint8_t* base = nullptr;
        if (a & 0x2000) {
            const uint16_t p = a & 0x1FFF;
            // The chip's $2000-$3FFF is the processor's $0000-$1FFF, so chip address $3E00 reads
            // ram[$1E00]. Pages 9 to 11 stay null without the 3 KiB expansion, and a null page
            // gives the chip's last fetch, as vicRead() does.
            if (p < 0x0400 || p >= 0x1000 || expansion.ram3K) base = ram.data() + p;
        } else if (!(a & 0x1000)) {
            base = characters.data() + (a & 0xFFF);
        } else if ((a & 0x1C00) == 0x1400) {
            base = colourRAM.data();
        }
        vic.pages[page] = base;
    }
    vic.colourMemory = colourRAM.data();
    vic.mapped = true;
    // Output bits read the latch pulled down by the pins; input bits read the pins alone. Four
    // joystick bits land on port bits 2 to 5, while the one of value 8 is read on the second
    // adapter's port B. Bit 6 is low while the deck plays.
    via1.readPortA = [this](uint8_t out, uint8_t dir) {
        uint8_t j = joystick();
        uint8_t pins = 0xFF;
        if (j & 1) pins &= ~0x04;
        if (j & 2) pins &= ~0x08;
        if (j & 4) pins &= ~0x10;
        if (j & 16) pins &= ~0x20;
        if (tape && tape->playing) pins &= ~0x40;
        return static_cast<uint8_t>((out | ~dir) & pins);
    };
    // CA2 is active low here: a low level runs the tape motor.
    via1.ca2Changed = [this](bool level) {
        if (tape) tape->motor = !level;
    };
    // The first adapter drives the NMI line and the second one the IRQ line.
    via1.irqChanged = [this](bool level) { cpu.setNMILine(level); };
    via2.readPortA = [this](uint8_t out, uint8_t dir) {
        return static_cast<uint8_t>((out | ~dir) & keyboardRows(via2.portBOutput()));
    };
    via2.readPortB = [this](uint8_t out, uint8_t dir) {
        // The key matrix can be scanned from either side. Port A bits set as inputs count as high
        // through ~ddra, so only bits driven low select a row.
        uint8_t pins = keyboardColumns(static_cast<uint8_t>(via2.ora() | ~via2.ddra()));
        if (joystick() & 8) pins &= 0x7F;
        return static_cast<uint8_t>((out | ~dir) & pins);
    };
    via2.irqChanged = [this](bool level) { cpu.irqLine = level; };
    if (tape) tape->edge = [this](bool level) { via2.setCA1(level); };
    mapPages();
}

// Only RAM gets both pointers. A cartridge hides RAM fitted in the same block and leaves the write
// pointer null, so writes reach pokeOther() and are dropped there. I/O and colour RAM stay null
// because their values are worked out at each access.
void VIC20::mapPages() {
    for (size_t page = 0; page < 256; ++page) {
        const auto a = static_cast<uint16_t>(page << 8);
        const int block = a >> 13;
        const uint8_t* from = nullptr;
        uint8_t* to = nullptr;
        switch (block) {
            case 0:
                if (a < 0x0400 || a >= 0x1000 || expansion.ram3K) from = to = ram.data() + a;
                break;
            case 1: case 2: case 3: case 5:
                if (cartridge[static_cast<size_t>(block)]) from = cartridge[static_cast<size_t>(block)]->data() + (a & 0x1FFF);
                else if (blockRAM(block)) from = to = ram.data() + a;
                break;
            case 4:
                if (a < 0x9000) from = characters.data() + (a & 0xFFF);
                break;
            case 6: from = basic.data() + (a & 0x1FFF); break;
            case 7: from = kernal.data() + (a & 0x1FFF); break;
            default: break;
        }
        readPages[page] = from;
        writePages[page] = to;
    }
}

// A pressed key joins its column to its row, and a low column pulls the row low. For a key at
// column 3, row 1, columns 0xF7 gives rows 0xFD. With no column low the search is skipped.
uint8_t VIC20::keyboardRows(uint8_t columns) const {
    uint8_t rows = 0xFF;
    if (columns == 0xFF) return rows;
    const auto& table = cbm::vic20Table();
    for (size_t k = 0; k < 64; ++k)
        if (keyboard.pressed[k] && !(columns & (1 << table[k].column))) rows &= ~(1 << table[k].row);
    return rows;
}

uint8_t VIC20::keyboardColumns(uint8_t rows) const {
    uint8_t columns = 0xFF;
    if (rows == 0xFF) return columns;
    const auto& table = cbm::vic20Table();
    for (size_t k = 0; k < 64; ++k)
        if (keyboard.pressed[k] && !(rows & (1 << table[k].row))) columns &= ~(1 << table[k].column);
    return columns;
}

bool VIC20::blockRAM(int block) const {
    switch (block) {
        case 1: return expansion.blk1;
        case 2: return expansion.blk2;
        case 3: return expansion.blk3;
        case 5: return expansion.blk5;
        default: return false;
    }
}

// Has to give the same answers as the page table built in the constructor, which the chip uses
// instead while mapped is set.
uint8_t VIC20::vicRead(uint16_t a) const {
    if (a & 0x2000) {
        uint16_t p = a & 0x1FFF;
        if (p >= 0x0400 && p < 0x1000 && !expansion.ram3K) return vic.lastFetch;
        return ram[p];
    }
    if (!(a & 0x1000)) return characters[a & 0xFFF];
    if ((a & 0x1C00) == 0x1400) return colourRAM[a & 0x3FF];
    return vic.lastFetch;
}

uint8_t VIC20::peekOther(uint16_t address) {
    int block = address >> 13;
    switch (block) {
        case 0:
            if (address >= 0x0400 && address < 0x1000 && !expansion.ram3K) return vic.lastFetch;
            return ram[address];
        case 1: case 2: case 3: case 5:
            if (cartridge[static_cast<size_t>(block)]) return (*cartridge[static_cast<size_t>(block)])[address & 0x1FFF];
            return blockRAM(block) ? ram[address] : vic.lastFetch;
        case 6: return basic[address & 0x1FFF];
        case 7: return kernal[address & 0x1FFF];
        default: break;
    }
    // $8000-$9FFF
    if (address < 0x9000) return characters[address & 0xFFF];
    if (address < 0x9100) return vic.read(address);
    if (address < 0x9400) {
        // Address bits 4 and 5 select the adapters: $9110 is the first and $9120 the second,
        // repeating up to $93FF. With both bits set a read takes the first, while a write goes to
        // both.
        if (address & 0x10) return via1.read(address & 15);
        if (address & 0x20) return via2.read(address & 15);
        return vic.lastFetch;
    }
    // Colour RAM is four bits wide and the upper four come from the chip's last fetch. The OR
    // relies on stored bytes having a clear upper half, which the masks in pokeOther() and
    // loadParts() keep.
    if (address < 0x9800) return static_cast<uint8_t>(colourRAM[address & 0x3FF] | (vic.lastFetch & 0xF0));
    return vic.lastFetch;
}

void VIC20::pokeOther(uint16_t address, uint8_t value) {
    int block = address >> 13;
    switch (block) {
        case 0:
            if (address >= 0x0400 && address < 0x1000 && !expansion.ram3K) return;
            ram[address] = value;
            return;
        case 1: case 2: case 3: case 5:
            if (!cartridge[static_cast<size_t>(block)] && blockRAM(block)) ram[address] = value;
            return;
        case 4:
            break;
        default: return;
    }
    if (address < 0x9000) return;
    if (address < 0x9100) {
        vic.registers[address & 15] = value;
        return;
    }
    if (address < 0x9400) {
        if (address & 0x10) via1.write(address & 15, value);
        if (address & 0x20) via2.write(address & 15, value);
        return;
    }
    if (address < 0x9800) colourRAM[address & 0x3FF] = value & 15;
}

void VIC20::load(const std::vector<uint8_t>& bytes, uint32_t address) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint32_t a = address + static_cast<uint32_t>(i);
        if (a >= 0x10000) break;
        // A byte outside the ranges is skipped without ending the loop. The store goes straight to
        // ram, so neither the expansion nor a cartridge is consulted.
        if (a < 0x8000 || (a >= 0xA000 && a < 0xC000)) ram[a] = bytes[i];
    }
}

void VIC20::placeCartridge(uint32_t address, const std::vector<uint8_t>& bytes) {
    size_t from = 0;
    while (from < bytes.size() && address >= 0x2000 && address < 0x10000) {
        uint32_t block = address >> 13;
        if (block != 1 && block != 2 && block != 3 && block != 5) break;
        auto& b = cartridge[block];
        // A block starts out as 0xFF and later parts add to it, so 4 KiB parts at $A000 and $B000
        // share block 5.
        if (!b) {
            b = std::make_unique<Block>();
            b->fill(0xFF);
        }
        // Each pass stops at a block's end: 8 KiB placed at $3000 puts 4096 bytes in the upper
        // half of block 1 and the rest at the start of block 2.
        size_t n = std::min<size_t>(bytes.size() - from, 8192 - (address & 0x1FFF));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, b->begin() + (address & 0x1FFF));
        from += n;
        address += static_cast<uint32_t>(n);
    }
    mapPages();
}

void VIC20::powerOn() {
    // Fills RAM with alternating runs of 64 bytes, shifted by one: byte 0 is 0xFF, bytes 1 to 64
    // are 0x00 and 65 to 128 are 0xFF.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = (((i + 63) >> 6) & 1) == 0 ? 0xFF : 0x00;
    for (size_t i = 0; i < colourRAM.size(); ++i) colourRAM[i] = static_cast<uint8_t>((7 * i) & 15);
    vic.reset();
    via1.powerOn();
    via2.powerOn();
    if (tape) {
        tape->position = 0;
        tape->startPulse();
        tape->motor = false;
    }
    cpu.irqLine = false;
    cpu.setNMILine(false);
    cpu.powerOn();
}

void VIC20::resetChips() {
    vic.reset();
    via1.reset();
    via2.reset();
    cpu.reset();
}

void VIC20::runFrame() {
    // Cleared first, or the loops below would stop on the previous frame's flag.
    vic.frameDone = false;
    ++frames;
    // The condition is tested before each instruction, so if tracing ends within a frame the plain
    // run below finishes it.
    while (diagnostics.tracesFrame(frames, traced) && !vic.frameDone) [[unlikely]] {
        traceInstruction();
        cpu.step();
    }
    cpu.stepUntil([this] { return vic.frameDone; });
    // The audio buffer is closed at the number of cycles ticked since the last frame, and the
    // count restarts from zero for the next.
    vic.audio.endFrame(vic.audioClock);
    vic.audioClock = 0;
    keyboard.tick();
    // RESTORE is sampled once per frame and pulls CA1 low; it can reach the processor as an NMI
    // through the first adapter.
    via1.setCA1(!keyboard.restore);
}

// loadParts() must read the fields in this same order. ROMs, cartridges and the expansion are not
// written, so a state needs a machine built the same way.
void VIC20::save(StateWriter& w) const {
    cpu.saveState(w);
    w.raw(ram.data(), ram.size());
    w.raw(colourRAM.data(), colourRAM.size());
    vic.save(w);
    via1.save(w);
    via2.save(w);
    if (tape) tape->save(w);
    keyboard.save(w);
    w.u8(padJoystick);
    w.integer(static_cast<int64_t>(cycles));
}

void VIC20::load(StateReader& r) {
    // The parts are read in place, so a damaged state is undone from a copy of this one.
    StateWriter backup;
    save(backup);
    loadParts(r);
    if (!r.failed()) return;
    StateReader undo(backup.data);
    loadParts(undo);
}

void VIC20::loadParts(StateReader& r) {
    cpu.loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    r.raw(colourRAM.data(), static_cast<int64_t>(colourRAM.size()));
    vic.load(r);
    via1.load(r);
    via2.load(r);
    if (tape) tape->load(r);
    keyboard.load(r);
    uint8_t joy = r.u8();
    int64_t cyc = r.integer();
    if (r.failed()) return;
    padJoystick = joy & 31;
    cycles = static_cast<uint64_t>(cyc);
    for (auto& c : colourRAM) c &= 15;
    // The IRQ input is otherwise updated only when the adapter reports a change, so it is taken
    // afresh from the loaded adapter.
    cpu.irqLine = via2.irq();
}

}  // namespace vantile::vic20
