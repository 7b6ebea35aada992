/*
 * Emulates the Z80 I/O board by turning Z80 bus and port accesses into register, converter,
 * EEPROM, gun and timer behaviour, with two memory maps chosen by `kind_`. `runTo` drives
 * everything: each instruction reaches `read`, `write` or the port methods through Model2IOBus,
 * and on `model1io2` the CTC raises the interrupt line that `interruptAcknowledge` later lowers.
 * Cabinet values flow from the public arrays through the registers into the Z80, which posts
 * results to `dpram_` by commands, and the i960 side picks them up with `read32`. Timer state is
 * kept in absolute Z80 T-states, so it is meaningful only against `cpu_->tStates`.
 */
#include "systems/model2/board/Model2IOBoard.hpp"

#include "cpu/z80/Z80Execute.hpp"

#include <algorithm>

template class vantile::z80::BasicZ80<vantile::model2::Model2IOBus>;

namespace vantile::model2 {

uint8_t Model2IOBus::fetch(uint16_t address) { return board->read(address); }
uint8_t Model2IOBus::read(uint16_t address) { return board->read(address); }
void Model2IOBus::write(uint16_t address, uint8_t value) { board->write(address, value); }
uint8_t Model2IOBus::portRead(uint16_t port) { return board->portRead(port); }
void Model2IOBus::portWrite(uint16_t port, uint8_t value) { board->portWrite(port, value); }
uint8_t Model2IOBus::interruptAcknowledge() { return board->interruptAcknowledge(); }

// `reset` dereferences `cpu_`, so the processor must be created first.
Model2IOBoard::Model2IOBoard(Kind kind, std::vector<uint8_t> rom) : kind_(kind), rom_(std::move(rom)) {
    cpu_ = std::make_unique<CPU>(bus_);
    if (kind_ == Kind::model1io2) cpu_->model = z80::Z80Model::cmos;
    reset();
}

Model2IOBoard::~Model2IOBoard() = default;

// The dual-port RAM, the EEPROM and the cabinet values survive a reset.
void Model2IOBoard::reset() {
    cpu_->reset();
    cpu_->irqLine = false;
    ram_.fill(0);
    portValue_.fill(0xFF);
    secondary_ = false;
    fpgaCounter_ = 0;
    portConfig_ = 0;
    serialOutput_ = 0;
    address_ = 0;
    command_ = 0;
    shift_ = 0;
    ctc_ = {};
    // With each channel's `next` back at 0, this puts `ctcDue_` at its maximum, so a stale
    // deadline cannot trigger an update.
    ctcFindDue();
    ctcVector_ = 0;
    sioPointer_ = {0, 0};
}

// The target is an absolute count, so rounding never accumulates: 25 main cycles give 4 T-states
// on `model1io`, and 250,000 give 98,304 on the other kind. An instruction that overshoots the
// target shortens the next call's work.
void Model2IOBoard::runTo(uint64_t mainCycles) {
    if (kind_ == Kind::model1io) {
        cpu_->run(mainCycles * 4 / 25);
        return;
    }
    const uint64_t until = mainCycles * 98'304 / 250'000;
    while (cpu_->tStates < until) {
        cpu_->step();
        if (cpu_->tStates >= ctcDue_) ctcUpdate();
    }
}

// Offset 0x10 yields bytes 8 and 9. The mask keeps the index even and at most 0x7FE, so the second
// byte stays inside the array and larger offsets wrap.
uint32_t Model2IOBoard::read32(uint32_t offset) const {
    const size_t i = (offset >> 1) & 0x7FE;
    return uint32_t{dpram_[i]} | uint32_t{dpram_[i + 1]} << 16;
}

// Any set mask bit within a lane stores that lane's whole byte; bits 8-15 and 24-31 are ignored.
void Model2IOBoard::write32(uint32_t offset, uint32_t value, uint32_t mask) {
    const size_t i = (offset >> 1) & 0x7FE;
    if (mask & 0x000000FF) dpram_[i] = static_cast<uint8_t>(value);
    if (mask & 0x00FF0000) dpram_[i + 1] = static_cast<uint8_t>(value >> 16);
}

// ---- Z80 memory ----

uint8_t Model2IOBoard::read(uint16_t address) {
    if (address < 0x4000) return romByte(address);
    const bool gunBoard = kind_ == Kind::model1io2;
    if (address < 0x8000) {
        if (gunBoard) return romByte(address);
        return address < 0x6000 ? ram_[address - 0x4000] : 0xFF;
    }
    if (address <= 0x800F) return registerRead(address & 15);
    if (gunBoard) {
        if (address == 0x8040) return eeprom_.dataOut() ? 0xFF : 0xBF;
        if (address >= 0x8100 && address <= 0x810F) return fpgaRead(address & 15);
        if (address >= 0x8200 && address <= 0x8207) return converterRead();
        if (address >= 0xE000) return ram_[address - 0xE000];
        return 0xFF;
    }
    if (address >= 0xC000 && address <= 0xC003) return converterRead();
    return 0xFF;
}

void Model2IOBoard::write(uint16_t address, uint8_t value) {
    const bool gunBoard = kind_ == Kind::model1io2;
    if (address >= 0x8000 && address <= 0x800F) {
        registerWrite(address & 15, value);
    } else if (gunBoard) {
        if (address >= 0x8100 && address <= 0x810F) {
            if (fpgaCounter_ < fpgaWarmUp) ++fpgaCounter_;  // only below or past the warm-up matters
        } else if (address >= 0x8200 && address <= 0x8207) {
            converterLoad(address & 3);
        } else if (address >= 0xE000) {
            ram_[address - 0xE000] = value;
        }
    } else if (address >= 0x4000 && address < 0x6000) {
        ram_[address - 0x4000] = value;
    } else if (address >= 0xC000 && address <= 0xC003) {
        converterLoad(address & 3);
    }
}

// ---- I/O registers at 0x8000 ----

uint8_t Model2IOBoard::registerRead(int reg) {
    if (reg <= 6) {
        // A set configuration bit makes the port an input; an output port reads back its own
        // latch.
        if (!(portConfig_ & (1 << reg))) return portValue_[static_cast<size_t>(reg)];
        if (kind_ == Kind::model1io2) {
            // The inputs are active low, so 0xFF while `secondary_` is set means nothing is
            // pressed.
            if (reg <= 2) return secondary_ ? 0xFF : inputs[static_cast<size_t>(reg)];
            return 0xFF;
        }
        if (reg >= 1 && reg <= 3) return secondary_ ? 0xFF : inputs[static_cast<size_t>(reg - 1)];
        if (reg == 6) return eeprom_.dataOut() ? 0xFF : 0x7F;
        return 0xFF;
    }
    switch (reg) {
    case 8: return portConfig_;
    case 10: return serialOutput_;
    case 11: return command_;
    case 12: return dpram_[address_ & 0x7FF];
    case 13: return 8;
    default: return 0xFF;
    }
}

void Model2IOBoard::registerWrite(int reg, uint8_t value) {
    if (reg <= 6) {
        portValue_[static_cast<size_t>(reg)] = value;
        portOutput(reg, value);
        return;
    }
    switch (reg) {
    case 8: {
        // A port turning from input into output drives its lines from the latch at once.
        const uint8_t turned = portConfig_ & static_cast<uint8_t>(~value);
        for (int p = 0; p < 7; ++p)
            if (turned & (1 << p)) portOutput(p, portValue_[static_cast<size_t>(p)]);
        portConfig_ = value;
        break;
    }
    case 9: dualPortCommand(value); break;
    case 10: serialOutput_ = value; break;
    default: break;
    }
}

void Model2IOBoard::portOutput(int port, uint8_t value) {
    if (kind_ == Kind::model1io) {
        if (port == 0) {
            eeprom_.write(value & 0x40, value & 0x80, value & 0x20);
            secondary_ = value & 1;
        }
    } else if (port == 5) {
        eeprom_.write(value & 0x10, value & 0x20, value & 0x40);
    } else if (port == 6) {
        secondary_ = value & 0x40;
    }
}

// The data byte must be in register 10 before the command arrives. Writing 0x34 with command 0x00,
// 0x02 with 0x01 and 0x5A with 0x07 stores 0x5A at 0x234. Commands 0x70-0x77 store straight into
// bytes 0-7 and leave `address_` alone; no command advances it.
void Model2IOBoard::dualPortCommand(uint8_t command) {
    command_ = command;
    if (command == 0x00) address_ = static_cast<uint16_t>((address_ & 0xFF00) | serialOutput_);
    else if (command == 0x01) address_ = static_cast<uint16_t>((address_ & 0x00FF) | serialOutput_ << 8);
    else if (command == 0x07) dpram_[address_ & 0x7FF] = serialOutput_;
    else if ((command & 0xF8) == 0x70) dpram_[command & 7] = serialOutput_;
}

// The converter shifts its eight bits out most significant first, one per read, in bit 0.
void Model2IOBoard::converterLoad(int channel) { shift_ = secondary_ ? 0xFF : analog[static_cast<size_t>(channel)]; }

// The seven unused bits read as ones. A loaded 0x80 gives 0xFF once, then 0xFE until the next
// load.
uint8_t Model2IOBoard::converterRead() {
    const uint8_t bit = shift_ >> 7;
    shift_ = static_cast<uint8_t>(shift_ << 1);
    return static_cast<uint8_t>(0xFE | bit);
}

// ---- the gun FPGA ----

bool Model2IOBoard::gunOnScreen(int gun) const {
    for (int axis = 0; axis < 2; ++axis) {
        const size_t i = static_cast<size_t>(gun * 2 + axis);
        const Range r = gunRanges[i];
        const int margin = (r.upper - r.lower) * 5 / 100;
        const int v = guns[i];
        if (!(r.lower + margin < v && v < r.upper - margin)) return false;
    }
    return true;
}

// Until `fpgaWarmUp` writes have been counted, every register answers 0x80. After that, positions
// come low byte first: 380 (0x017C) reads as 0x7C, then 0x01. In register 8 a set bit 0 or 1 means
// that gun is off screen.
uint8_t Model2IOBoard::fpgaRead(int reg) const {
    if (fpgaCounter_ < fpgaWarmUp) return 0x80;
    if (reg <= 7) {
        const uint16_t v = guns[static_cast<size_t>(reg >> 1)];
        return static_cast<uint8_t>((reg & 1) ? v >> 8 : v);
    }
    if (reg == 8) return static_cast<uint8_t>(0xFC | (gunOnScreen(0) ? 0 : 1) | (gunOnScreen(1) ? 0 : 2));
    return 0xFF;
}

// ---- Z80 ports: the CTC and the SIO (model1io2 only) ----

uint8_t Model2IOBoard::portRead(uint16_t port) {
    if (kind_ != Kind::model1io2) return 0xFF;
    const int p = port & 0xFF;
    if (p >= 0x10 && p <= 0x13) return ctcRead(p - 0x10);
    if (p == 0x18 || p == 0x1A) return 0;
    if (p == 0x19 || p == 0x1B) {
        int& pointer = sioPointer_[static_cast<size_t>((p - 0x19) >> 1)];
        const uint8_t v = pointer == 0 ? 0x2C : pointer == 1 ? 0x01 : 0;
        // Reading a control port returns its pointer to register 0, so the firmware must select
        // again before each read of another register.
        pointer = 0;
        return v;
    }
    return 0xFF;
}

void Model2IOBoard::portWrite(uint16_t port, uint8_t value) {
    if (kind_ != Kind::model1io2) return;
    const int p = port & 0xFF;
    if (p >= 0x10 && p <= 0x13) {
        ctcWrite(p - 0x10, value);
    } else if (p == 0x19 || p == 0x1B) {
        int& pointer = sioPointer_[static_cast<size_t>((p - 0x19) >> 1)];
        pointer = pointer == 0 ? (value & 7) : 0;  // a selected register's value is dropped
    }
}

// The count is derived from the time left instead of being stepped: 100 T-states left at prescale
// 16 give 100 / 16 + 1 = 7. A stopped channel returns the value it was stopped at.
uint8_t Model2IOBoard::ctcRead(int channel) const {
    const CTCChannel& c = ctc_[static_cast<size_t>(channel)];
    if (c.next == 0 || c.period == 0) return static_cast<uint8_t>(c.down);
    const uint64_t now = cpu_->tStates;
    const uint64_t left = c.next > now ? c.next - now : 0;
    const int shift = (c.mode & 0x20) ? 8 : 4;
    return static_cast<uint8_t>((left >> shift) + 1);
}

void Model2IOBoard::ctcWrite(int channel, uint8_t value) {
    CTCChannel& c = ctc_[static_cast<size_t>(channel)];
    // Mode bit 2 means the next byte is a time constant, whatever its bits look like, so this test
    // must come first. A constant of 100 with prescale 256 gives a period of 25,600 T-states, or
    // 384 zeros a second at 9.8304 MHz.
    if (c.mode & 0x04) {
        const int tc = value == 0 ? 256 : value;
        c.tconst = tc;
        c.mode &= static_cast<uint8_t>(~0x06);
        const uint64_t prescale = (c.mode & 0x20) ? 256 : 16;
        // Counter mode would count an external clock, which nothing drives here.
        c.period = (c.mode & 0x40) ? 0 : static_cast<uint64_t>(tc) * prescale;
        c.down = tc;
        c.next = c.period == 0 ? 0 : cpu_->tStates + c.period + ((c.mode & 0x08) ? 1 : 0);
        ctcFindDue();
    } else if (value & 1) {
        if (value & 0x02) {
            // The count must be captured before `next` is cleared and while the old mode still
            // holds the prescale, because `ctcRead` works from both.
            c.down = ctcRead(channel);
            c.next = 0;
            ctcFindDue();
        }
        c.mode = value;
        // Turning a channel's interrupt off also withdraws a request not yet acknowledged.
        if (!(value & 0x80) && c.pending) {
            c.pending = false;
            updateIRQ();
        }
    } else if (channel == 0) {
        // The low three bits are dropped because the acknowledge puts the channel number there.
        ctcVector_ = value & 0xF8;
    }
}

void Model2IOBoard::ctcUpdate() {
    const uint64_t now = cpu_->tStates;
    for (CTCChannel& c : ctc_) {
        if (c.next == 0 || now < c.next) continue;
        // Periods that passed while the Z80 was busy count as one zero.
        c.next += ((now - c.next) / c.period + 1) * c.period;
        c.down = c.tconst;
        if (c.mode & 0x80) {
            c.pending = true;
            cpu_->irqLine = true;
        }
    }
    ctcFindDue();
}

void Model2IOBoard::ctcFindDue() {
    ctcDue_ = UINT64_MAX;
    for (const CTCChannel& c : ctc_)
        if (c.next != 0) ctcDue_ = std::min(ctcDue_, c.next);
}

// The lowest pending channel wins. With vector base 0x40, channel 2 answers 0x44; the line stays
// raised while another channel still waits.
uint8_t Model2IOBoard::interruptAcknowledge() {
    for (size_t ch = 0; ch < ctc_.size(); ++ch) {
        if (!ctc_[ch].pending) continue;
        ctc_[ch].pending = false;
        updateIRQ();
        return static_cast<uint8_t>(ctcVector_ | (2 * ch));
    }
    return 0xFF;
}

void Model2IOBoard::updateIRQ() {
    bool any = false;
    for (const CTCChannel& c : ctc_) any |= c.pending;
    cpu_->irqLine = any;
}

}  // namespace vantile::model2
