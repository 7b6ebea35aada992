/*
 * Runs the 6809 against the console's memory and adapter, keeping beam and sound in step with its
 * cycles. Each bus access first runs the events due before it, then touches memory or the VIA,
 * whose callbacks from wire() steer the beam, the AY, the bank and the interrupt line. The VIA
 * counts half cycles, the processor and refreshAt whole ones, hence the doubling throughout.
 * Whatever moves a due time must be followed by planEvents() or a zeroed nextEvent_, or the inline
 * check in dueEvents() would miss the event.
 */
#include "systems/vectrex/VectrexMachine.hpp"

#include "cpu/mc6809/CPU6809Execute.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantile::vectrex {

VectrexMachine::VectrexMachine(std::vector<uint8_t> biosImage, std::vector<uint8_t> cartridgeImage, uint16_t seed)
    : bios(std::move(biosImage)), cartridge(std::move(cartridgeImage)) {
    // read() indexes the ROM by address alone, so it must be exactly 8 KB; a short image is filled
    // up with 0xFF.
    bios.resize(8192, 0xFF);
    if (cartridge.size() > 65536) cartridge.resize(65536);
    // The processor must exist before powerOn(), which takes its times from now().
    cpu_ = std::make_unique<mc6809::BasicCPU6809<VectrexMachine>>(*this);
    traceUntil = traceLimit(std::getenv("VECTREX_TRACE"));
    wire();
    powerOn(seed);
}

VectrexMachine::~VectrexMachine() = default;


uint8_t VectrexMachine::peek(uint16_t address) const {
    if (address < 0x8000) {
        const size_t n = cartridge.size();
        // The modulo folds the banks onto the image: with 48 KB and bank 1, address 0x5000 becomes
        // 0xD000, then 0x1000. In a 64 KB image banks 2 and 3 repeat 0 and 1.
        if (n > 32768) return cartridge[(address | static_cast<size_t>(bank) << 15) % n];
        return address < n ? cartridge[address] : 0xFF;
    }
    if (address >= 0xE000) return bios[address - 0xE000u];
    // The 1 KB repeats, so 0xCC00 is the same byte as 0xC800.
    if (address >= 0xC800 && address < 0xD000) return ram[address & 0x3FF];
    return 0xFF;
}

// The adapter, a banked cartridge and the unmapped space; the events are already run.
uint8_t VectrexMachine::readOther(uint16_t address) {
    if (address >= 0xD000 && address < 0xD800) {
        const uint8_t value = via.read(address & 15, 2 * now());
        planEvents();
        if (now() < traceUntil) trace("RD", address, value);
        return value;
    }
    return peek(address);
}

int64_t VectrexMachine::traceLimit(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    // The whole text must be a positive number: "500" gives 500, "500x" gives 0.
    return *end == 0 && n > 0 ? n : 0;
}

void VectrexMachine::trace(const char* kind, uint16_t address, uint8_t value) const {
    std::printf("%.2f %s %04X %02X pc %04X\n", static_cast<double>(now()), kind, address, value, cpu_->pc);
}

void VectrexMachine::write(uint16_t address, uint8_t value) {
    // Events before this cycle must see the state as it was before the write.
    dueEvents(2 * now());
    if (address >= 0xC800 && address < 0xD000) {
        ram[address & 0x3FF] = value;
    } else if (address >= 0xD000 && address < 0xD800) {
        if (now() < traceUntil) trace("WR", address, value);
        if (address == 0xD008) {
            viaTimer2 = static_cast<uint16_t>((viaTimer2 & 0xFF00) | value);
        } else if (address == 0xD009) {
            // The low byte only waits; the high byte completes the period and starts it. 0x30 then
            // 0x75 gives 0x7530, a refresh every 30,000 cycles.
            viaTimer2 = static_cast<uint16_t>(value << 8 | (viaTimer2 & 0xFF));
            refreshPeriod = viaTimer2;
            refreshAt = now() + viaTimer2;
        }
        via.write(address & 15, value, 2 * now());
        planEvents();
    }
}

void VectrexMachine::fireEvents(int64_t before) {
    for (;;) {
        int64_t e = std::min(std::min(via.t1At, via.t2At), std::min(via.shiftAt, via.shiftIRQAt));
        // The test for none comes first because doubling it would overflow. On a tie the VIA's
        // event runs before the refresh.
        if (refreshAt != none && 2 * refreshAt < e) {
            if (2 * refreshAt >= before) break;
            refresh();
            continue;
        }
        if (e >= before) break;
        // The callbacks take their time from via.time, so it must be the event's own time, not
        // that of the access that set it off.
        via.time = e;
        if (via.t1At == e) via.timer1Timeout();
        else if (via.t2At == e) via.timer2Timeout();
        else if (via.shiftAt == e) via.shiftClock();
        else via.shiftInterrupt();
    }
    planEvents();
}

void VectrexMachine::refresh() {
    const int64_t r = refreshAt;
    const double t = static_cast<double>(r - frameBase);
    beam.apply(t);
    beam.update(t);
    std::vector<BeamPoint> path;
    // The swap hands over the trace without copying and leaves the beam an empty list, which gets
    // room for as many points again.
    path.swap(beam.points);
    beam.points.reserve(path.capacity());
    beam.addPoint(0, 0);
    if (completedPaths.size() >= maxPaths) completedPaths.erase(completedPaths.begin());
    completedPaths.push_back(std::move(path));
    lastRefresh = r;
    // Counted from the due time rather than from now(), so late handling causes no drift. A period
    // of 0 ends the refreshes after this one.
    refreshAt = refreshPeriod >= 1 ? r + refreshPeriod : none;
}

void VectrexMachine::multiplexer(int channel) {
    const auto value = static_cast<int8_t>(beam.portA);
    beam.schedule(beamTime() + Beam::delay, Beam::Code::channel, static_cast<uint8_t>(channel), value);
    if (channel == 3) {
        // Channel 3 is the sound level: a byte of 64 gives 0.215. The buffer takes changes, so
        // just the difference is added.
        const float level = static_cast<float>(value) / 128.0f * 0.43f;
        if (level != dacLevel) {
            audio.addDelta(clockNow(), level - dacLevel);
            dacLevel = level;
        }
    }
}

void VectrexMachine::wire() {
    via.portAChanged = [this](uint8_t value) {
        const double t = beamTime();
        // The beam is brought up to t while portA still holds the old byte.
        beam.apply(t);
        beam.portA = value;
        beam.schedule(t + Beam::delay, Beam::Code::dac);
        if (!(portBOut & 1)) multiplexer((portBOut >> 1) & 3);
    };
    via.portBChanged = [this](uint8_t value) {
        const uint8_t prev = portBOut;
        const double t = beamTime();
        if (!(value & 0x81) && (prev & 1)) beam.schedule(t + Beam::delay, Beam::Code::touch);
        // Bits 7 and 6 form the bank, 0 to 3, but only a change of bit 6 latches it: 0x40 to 0xC0
        // leaves the bank alone.
        if (((prev ^ value) & 0x40) && cartridge.size() > 32768) bank = value >> 6;
        if (value & 0x10) {
            // Bit 4 with bit 3 selects an AY register; bit 4 alone writes to the selected one.
            if (value & 0x08) ay.selectRegister(beam.portA);
            else ay.writeSelected(beam.portA, clockNow());
        }
        // Only the fall of bit 0 counts here, so portBOut must keep the previous value until this
        // is done.
        if (!(value & 1) && (prev & 1)) {
            multiplexer((value >> 1) & 3);
        }
        portBOut = value;
        beam.schedule(t + Beam::delay, Beam::Code::ramp, (value & 0x80) ? 0 : 1);
    };
    via.readPortA = [this] {
        // Bit 3 without bit 4 reads the AY. The byte also lands in portA, where the beam and the
        // comparator use it.
        if (!(portBOut & 0x10) && (portBOut & 0x08)) {
            ay.portAInput = buttons;
            const uint8_t v = ay.readSelected(clockNow());
            beam.apply(beamTime());
            beam.portA = v;
        }
        return beam.portA;
    };
    via.readPortB = [this] {
        const int channel = (portBOut >> 1) & 3;
        // Bit 5 tells whether the stick is above the converter, so a program can home in on it: a
        // stick at 50 sets it against 32 and clears it against 64.
        if (axes[static_cast<size_t>(channel)] > static_cast<int8_t>(beam.portA)) portBOut |= 0x20;
        else portBOut &= static_cast<uint8_t>(~0x20);
        return portBOut;
    };
    via.ca2Changed = [this](bool level) {
        if (!level) beam.zero(beamTime());
    };
    via.cb2Changed = [this](bool level) {
        if (level == cb2Level) return;
        cb2Level = level;
        const double t = beamTime();
        // The stretch travelled so far must be finished under the old blank state.
        beam.apply(t);
        beam.update(t);
        beam.blank = level;
    };
    via.irqChanged = [this](bool level) { cpu_->irqLine = level; };
}

void VectrexMachine::runFrame() {
    const int64_t end = frameBase + frameCycles;
    auto& cpu = *cpu_;
    planEvents();  // the adapter may have been driven from outside since the last frame
    while (now() < end) {
        // The added 1 includes events due exactly now, so an interrupt they raise is on the line
        // before the next instruction.
        dueEvents(2 * now() + 1);
        // The system ROM's wait for a cartridge's music, skipped as the console does.
        if (cpu.pc == 0xE599 && peek(static_cast<uint16_t>(cpu.u + 1)) == 4) cpu.pc = 0xE5BB;
        cpu.step();
    }
    fireEvents(2 * now() + 1);
    beam.apply(static_cast<double>(frameCycles));
    ay.endFrame(frameCycles);
    audio.endFrame(frameCycles);
    // The beam's times are relative to frameBase, so both move by the same 30,000 cycles. If the
    // last instruction ended at 30,004, the next frame starts with 4 cycles used.
    beam.rebase(static_cast<double>(frameCycles));
    frameBase += frameCycles;
}

void VectrexMachine::powerOn(uint16_t seed) {
    std::fill(ram.begin(), ram.end(), 0);
    // The set lowest bit keeps both bytes from being zero: 0x1234 gives 0x35 and 0x13.
    uint8_t low = static_cast<uint8_t>(seed) | 1, high = static_cast<uint8_t>(seed >> 8) | 1;
    if (const char* env = std::getenv("VECTREX_SEED")) {
        char* endp = nullptr;
        const unsigned long v = std::strtoul(env, &endp, 16);
        if (endp != env && *endp == 0 && v <= 0xFFFF) {
            // The variable is hexadecimal with its upper byte first in RAM: "1234" stores 0x13,
            // then 0x35.
            low = static_cast<uint8_t>(v >> 8) | 1;
            high = static_cast<uint8_t>(v) | 1;
        }
    }
    ram[0x7E] = low;
    ram[0x7F] = high;
    bank = 1;
    frameBase = now();
    viaTimer2 = 0;
    refreshPeriod = 0;
    refreshAt = none;
    completedPaths.clear();
    lastRefresh = now();
    dacLevel = 0;
    portBOut = 0xFF;
    cb2Level = false;
    audio.clear();
    ay.reset();
    beam.reset();
    via.time = via.time1 = via.time2 = 2 * now();
    via.t1ll = 0xF3;
    via.t1lh = 0xB5;
    via.t2ll = via.t2lh = 0xFF;
    via.sr = 0;
    via.reset();
    nextEvent_ = 0;  // the next access runs the events afresh and plans again
    cpu_->reset();
}

// load() reads the same fields in the same order. The ROM, cartridge, buttons, sticks and finished
// paths are not written.
void VectrexMachine::save(StateWriter& w) const {
    cpu_->save(w);
    via.save(w);
    ay.save(w);
    beam.save(w);
    w.bytes(ram);
    w.integer(bank);
    w.i64(frameBase);
    w.u16(viaTimer2);
    w.i64(refreshPeriod);
    w.i64(refreshAt);
    w.f32(dacLevel);
    w.u8(portBOut);
    w.boolean(cb2Level);
}

void VectrexMachine::load(StateReader& r) {
    nextEvent_ = 0;
    // The chips are overwritten before the checks below, so a refusal leaves them changed; the
    // machine's own fields wait until all checks pass.
    cpu_->load(r);
    via.load(r);
    ay.load(r);
    beam.load(r);
    const std::vector<uint8_t> newRAM = r.bytes();
    const int64_t newBank = r.integer(), base = r.i64();
    const uint16_t timer2 = r.u16();
    const int64_t period = r.i64(), at = r.i64();
    const float level = r.f32Within(-0.43f, 0.43f);  // the DAC's byte over 128, times 0.43
    const uint8_t portB = r.u8();
    const bool cb2 = r.boolean();
    const int64_t cycles = now();
    // Between frames every adapter event lies ahead, by at most one timer period.
    auto dueSoon = [&](int64_t e) { return e == none || (e >= 2 * cycles - 2 && e - 2 * cycles <= 2 * 0xFFFF + 6); };
    // A frame base far behind the processor would make one frame run for hours; a
    // refresh further ahead than the longest period would never come.
    const bool ok = r.ok() && newRAM.size() == 1024 && newBank >= 0 && newBank <= 3 && base >= 0 &&
                    base <= cycles && cycles - base <= frameCycles + 64 && period >= 0 && period <= 0xFFFF &&
                    (at == none || (at >= 0 && at >= cycles - 1 && at - cycles <= 0xFFFF)) &&
                    via.time <= 2 * cycles && dueSoon(via.t1At) && dueSoon(via.t2At) && dueSoon(via.shiftAt) &&
                    dueSoon(via.shiftIRQAt);
    if (!ok) {
        r.fail();
        return;
    }
    ram = newRAM;
    bank = newBank;
    frameBase = base;
    viaTimer2 = timer2;
    refreshPeriod = period;
    refreshAt = at;
    dacLevel = level;
    portBOut = portB;
    cb2Level = cb2;
    // Finished paths belong to the time before the load and must not be drawn with the new state.
    completedPaths.clear();
    lastRefresh = cycles;
    nextEvent_ = 0;
}

}  // namespace vantile::vectrex
