/*
 * Connects the processor, the two PIAs, the video chip, the tape, the sound and the disk
 * cartridge, and resets, saves and restores them as one machine. The constructor sizes memory and
 * installs callbacks, through which a port write reaches the keyboard, sound, video mode or
 * interrupt lines at once. Processor and video reads both depend on samState, and values derived
 * from it (the page table, the counter mask, the clock rate) are refreshed when its bits change.
 * Callbacks read time through now(), so whatever they arm or record is placed at the current event
 * or cycle. powerOn() must run before the first frame, since it arms the video events.
 */
#include "systems/coco/CoCoMachine.hpp"

#include "cpu/mc6809/CPU6809Execute.hpp"
#include "systems/coco/CoCoDiagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantile::mc6809 {
// The core is a template over its bus, so its code is generated here, where CoCoMachine is a
// complete type.
template class BasicCPU6809<coco::CoCoMachine>;
}

namespace vantile::coco {

namespace {

// Dividers of the video address counter, indexed by the SAM's V mode.
constexpr uint8_t kDivX[8] = {1, 3, 1, 2, 1, 1, 1, 1};
// In mode 0 the pair is 1 and 12: a 32-byte row is scanned 12 times before the address moves on to
// the next 32 bytes.
constexpr uint8_t kDivY[8] = {12, 1, 3, 1, 2, 1, 1, 1};

}  // namespace

// Order matters in the body: the ROM is padded and the cartridge chosen before remapReads() takes
// pointers into their buffers. Resizing or replacing ram, rom or cartridge later would need
// another remapReads().
CoCoMachine::CoCoMachine(Model m, std::vector<uint8_t> romImage, std::optional<std::vector<uint8_t>> cart,
                         std::optional<CoCoCassette> tape, std::optional<std::vector<uint8_t>> diskROM,
                         std::vector<FloppyImage> disks)
    : model(m), crystal(m == Model::dragon32 ? 14'218'000 : 14'318'181), vdgHz(crystal / 4),
      vdgAtto(attoPerSecond / vdgHz), ramSize(m == Model::dragon32 ? 32768 : 65536),
      vdg(m == Model::dragon32, m == Model::coco2b), rom(std::move(romImage)), cartridge(std::move(cart)),
      cassette(std::move(tape)), audio(static_cast<double>(vdgHz), 48000, vdgHz / 20, 4, 0.94) {
    rom.resize(16384, 0);
    // A disk ROM takes the cartridge slot even if a cartridge was passed too, and it does not
    // count as a pak, so the cartridge line stays idle.
    if (diskROM) cartridge = *diskROM;
    isPak = cartridge.has_value() && !diskROM;
    remapReads();
    // A zero in due would be a real time, so empty entries must hold never.
    due.fill(never);
    // A line is 456 half clocks, that is 228 video clocks. At a crystal of 14,318,181 Hz this is
    // about 63.7 microseconds, and 262 lines make about 16.7 milliseconds.
    screenLine = (attoPerSecond / (2 * static_cast<int64_t>(vdgHz))) * 456;
    screenFrame = screenLine * (vdg.pal ? 312 : 262);
    screenVBlankLine = vdg.linesUntilRetrace;
    setCPUTiming(crystal / 16);
    cpu_ = std::make_unique<mc6809::BasicCPU6809<CoCoMachine>>(*this);
    wire();
    if (diskROM) {
        fdc = std::make_unique<CoCoFDC>(*diskROM, diskClock, crystal / 16);
        // The disk controller can change these lines in the middle of a slice whose length was
        // fixed beforehand, so the slice is flagged to end early.
        fdc->nmiChanged = [this](bool level) {
            cpu_->setNMILine(level);
            if (cpuRunning) sliceEnds = true;
        };
        fdc->haltChanged = [this](bool level) {
            cpuHalted = level;
            if (cpuRunning) sliceEnds = true;
        };
        for (size_t i = 0; i < disks.size() && i < fdc->drives.size(); ++i) fdc->drives[i]->setImage(std::move(disks[i]));
        // Only with the disk cartridge can an instruction be halted partway, so only then are its
        // bus accesses logged for a replay.
        logsSteps = true;
    }
    logsOrTraces = logsSteps || watchesBus_;
}

// Adds the whole-second base to the time within it. Division truncates toward zero, so a negative
// time needs a borrow: with a base of 10, t = -1 gives second 9 and 999,999,999,999,999,999
// attoseconds.
DiskTime CoCoMachine::diskNow() const {
    const int64_t t = now();
    int64_t s = t / attoPerSecond, a = t % attoPerSecond;
    if (a < 0) {
        a += attoPerSecond;
        --s;
    }
    return {baseSeconds + s, a};
}

// Disk timer 0 is event wdGen, timer 1 the next, and so on; numbers outside the range are ignored.
// A negative delay fires as soon as possible, and the parameter is stored even when the timer is
// set to never.
void CoCoMachine::diskAdjust(int timer, DiskTime after, int64_t param) {
    if (timer < 0 || timer >= diskTimerCount) return;
    const int e = timer + wdGen;
    if (after.seconds < 0) after = DiskTime::zero();
    const DiskTime target = diskNow() + after;
    parameter[static_cast<size_t>(e)] = param;
    // Further than a few seconds away cannot be held in attoseconds from the base.
    const int64_t seconds = target.seconds - baseSeconds;
    // With at most 8 whole seconds plus a fraction the sum stays under 9e18, inside the 9.22e18 an
    // int64_t holds and clear of the value used for never.
    if (target.isNever() || seconds > 8) arm(e, never, 0);
    else arm(e, seconds * attoPerSecond + target.attoseconds, 0);
}

bool CoCoMachine::diskArmed(int timer) const {
    return timer >= 0 && timer < diskTimerCount && due[static_cast<size_t>(timer + wdGen)] != never;
}

CoCoMachine::~CoCoMachine() = default;

DiskTime CoCoMachine::Clock::diskNow() const { return machine.diskNow(); }
void CoCoMachine::Clock::diskAdjust(int timer, DiskTime after, int64_t param) { machine.diskAdjust(timer, after, param); }
bool CoCoMachine::Clock::diskArmed(int timer) const { return machine.diskArmed(timer); }

// Derives the length of a cycle and a shortened divisor with its shift. These must change
// together, so the rate is set only through here.
void CoCoMachine::setCPUTiming(int hz) {
    cpuHz = hz;
    cpuAtto = attoPerSecond / std::max(hz, 1);
    divShift = 0;
    divisor = cpuAtto;
    if (cpuAtto >= (int64_t{1} << 31)) {
        int64_t v = cpuAtto;
        bool below;
        // The test is made before the shift, so the loop goes one step past the first value under
        // 2^32 and the divisor ends below 2^31. At 894,886 Hz a cycle is about 1.117e12
        // attoseconds, which gives a shift of 10 and a divisor near 1.09e9.
        do {
            below = v < (int64_t{1} << 32);
            v >>= 1;
            ++divShift;
        } while (!below);
        divisor = v;
    }
}

// Installs the callbacks between the chips. They capture this, which is one reason the machine
// cannot be copied.
void CoCoMachine::wire() {
    pia0.threeStateB = 0xFF;
    pia0.writeA = pia0.writeB = [this](uint8_t) { pollKeyboard(); };
    // These two outputs select both the joystick axis and the sound source, so both results are
    // worked out again.
    pia0.writeCA2 = pia0.writeCB2 = [this](bool) {
        updateSound();
        pollKeyboard();
    };
    // Both halves of the PIA share one processor line, so it drops only when neither half asserts
    // it.
    pia0.irqA = pia0.irqB = [this](bool) { setIRQ(pia0.irqAState || pia0.irqBState); };
    pia1.readA = [this] { return tapeInput(); };
    pia1.readB = [this] { return memorySense(); };
    // The sound comes first because it updates dacOutput, which pollKeyboard() compares with the
    // joystick axis.
    pia1.writeA = [this](uint8_t) {
        updateSound();
        pollKeyboard();
    };
    pia1.writeB = [this](uint8_t pins) {
        bool bit = (pins & 0x02) != 0;
        if (bit != singleBit) {
            singleBit = bit;
            setAudio();
        }
        // Bit 4 drives two mode pins at once, INT_EXT and GM0.
        vdg.setMode(MC6847::INT_EXT | MC6847::GM0, pins & 0x10);
        vdg.setMode(MC6847::CSS, pins & 0x08);
        vdg.setMode(MC6847::GM1, pins & 0x20);
        vdg.setMode(MC6847::GM2, pins & 0x40);
        vdg.setMode(MC6847::AG, pins & 0x80);
    };
    pia1.writeCA2 = [this](bool level) {
        if (cassette) cassette->setMotor(level, secondsNow());
    };
    pia1.writeCB2 = [this](bool) { updateSound(); };
    pia1.irqA = pia1.irqB = [this](bool) { setFIRQ(pia1.irqAState || pia1.irqBState); };
    vdg.input = [this](uint32_t address) { return samDisplayRead(address); };
    vdg.fetch = [](void* machine, uint32_t address) { return static_cast<CoCoMachine*>(machine)->samDisplayRead(address); };
    vdg.fetchContext = this;
    vdg.hsyncOut = [this](bool level) {
        // The old level has to be read before ca1() is given the new one, or the rising edge would
        // be missed and the address counter would not finish its line.
        bool rising = level && !pia0.inCA1;
        pia0.ca1(level);
        if (rising) samHorizontalSync();
    };
    vdg.fsyncOut = [this](bool level) { pia0.cb1(level); };
    vdg.armFieldSync = [this](int clocks, bool level) {
        // The level is kept aside until the fsync event comes due; the event table itself has no
        // place for it.
        fsyncLevel = level;
        arm(fsync, now() + clocks * vdgAtto, 0);
    };
    vdg.clocksSinceHsync = [this] { return static_cast<int>(ticks(now()) - ticks(lastHsyncOn)); };
}

void CoCoMachine::setIRQ(bool level) {
    // An unchanged level returns early, so repeated PIA callbacks do not cut slices short.
    if (cpu_->irqLine == level) return;
    cpu_->irqLine = level;
    if (cpuRunning) sliceEnds = true;
}

void CoCoMachine::setFIRQ(bool level) {
    if (cpu_->firqLine == level) return;
    cpu_->firqLine = level;
    if (cpuRunning) sliceEnds = true;
}

// ---- The address multiplexer ----

uint8_t CoCoMachine::samRead(uint16_t address) {
    // With both bits set, RAM answers everything below 0xFF00 and hides the ROM and the cartridge.
    const bool allRAM = (samState & 0xC000) == 0xC000;  // TY and M1
    if (!allRAM && address < 0x8000) {
        uint32_t a = ((samState & 0xC400) == 0x4400) ? address + 0x8000u : address;
        return a < static_cast<uint32_t>(ramSize) ? ram[a] : 0;
    }
    if (allRAM && address < 0xFF00) return address < ramSize ? ram[address] : 0;
    // The top 32 bytes, which hold the vectors, come from the end of the BASIC ROM in every map:
    // 0xFFFE reads rom[0x3FFE].
    if ((address >= 0x8000 && address < 0xC000) || address >= 0xFFE0) return rom[address & 0x3FFF];
    if (address < 0xFF00) {
        if (!cartridge) return 0;
        // An empty cartridge is answered here, before the modulo below would divide by zero.
        // Smaller images repeat: with 8 KiB, 0xE000 reads offset 0 again.
        if (cartridge->empty()) return 0xFF;
        return (*cartridge)[(address - 0xC000u) % cartridge->size()];
    }
    if (address < 0xFF20) return pia0.read(address & 3);
    if (address < 0xFF40) return pia1.read(address & 3);
    if (address < 0xFF60) return fdc ? fdc->scsRead(address - 0xFF40) : 0;
    if (model != Model::dragon32 && address >= 0xFF80 && address <= 0xFF85 && vhdSelect <= 1)
        return address == 0xFF83 ? 2 : 0;
    return floatingBusRead();
}

// Follows samRead page by page: a page is mapped only where every address in it reads
// the same array in order.
void CoCoMachine::remapReads() {
    // Shared pages for addresses that read a constant: missing RAM or no cartridge gives 0, an
    // empty cartridge 0xFF.
    static const std::array<uint8_t, 256> zeros{}, ones = [] {
        std::array<uint8_t, 256> a;
        a.fill(0xFF);
        return a;
    }();
    const bool allRAM = (samState & 0xC000) == 0xC000;
    const bool upper = (samState & 0xC400) == 0x4400;
    for (uint32_t page = 0; page < 256; ++page) {
        const uint32_t address = page << 8;
        const uint8_t* at = nullptr;
        if ((!allRAM && address < 0x8000) || (allRAM && address < 0xFF00)) {
            const uint32_t a = (!allRAM && upper) ? address + 0x8000u : address;
            at = a < static_cast<uint32_t>(ramSize) ? ram.data() + a : zeros.data();
        } else if (address >= 0x8000 && address < 0xC000) {
            at = rom.data() + (address & 0x3FFF);
        } else if (address < 0xFF00) {
            // A size that is not a multiple of 256 wraps inside a page, so those pages stay null
            // and go through samRead(). With 384 bytes, page 0xC1 would need offsets 256 to 383
            // and then 0 to 127.
            if (!cartridge) at = zeros.data();
            else if (cartridge->empty()) at = ones.data();
            else if (cartridge->size() % 256 == 0) at = cartridge->data() + (address - 0xC000u) % cartridge->size();
        }
        readPages_[page] = at;
    }
}

void CoCoMachine::samWrite(uint16_t address, uint8_t value) {
    if (address < 0x8000) {
        uint32_t a = ((samState & 0xC400) == 0x4400) ? address + 0x8000u : address;
        if (a < static_cast<uint32_t>(ramSize)) ram[a] = value;
        return;
    }
    // Writes above 0x8000 reach RAM only in the all-RAM map. That includes 0xFFE0 and up, although
    // reads there still return ROM.
    if (address < 0xFF00 || address >= 0xFFE0) {
        if (samState >= 0xC000 && address < ramSize) ram[address] = value;
        return;
    }
    if (address < 0xFF20) {
        pia0.write(address & 3, value);
    } else if (address < 0xFF40) {
        pia1.write(address & 3, value);
        // With a pak fitted, any write to pia1 starts a new burst of toggles on the cartridge
        // line.
        if (cartQ) {
            cartQCount = 0;
            arm(cartLine, now(), 0);
        }
    } else if (address < 0xFF60) {
        if (fdc) fdc->scsWrite(address - 0xFF40, value);
    } else if (address == 0xFF86) {
        vhdSelect = value;
    } else if (address >= 0xFFC0) {
        samInternalWrite(address & 31);
    }
}

// Works out what an address with no device returns, from the instruction being executed. It reads
// memory itself, and the flag stops it from calling itself again if one of those reads lands on
// such an address too.
uint8_t CoCoMachine::floatingBusRead() {
    if (inFloatingBusRead) return 0xFF;
    inFloatingBusRead = true;
    uint16_t at = cpu_->instructionStart();
    uint8_t opcode = samRead(at);
    // Prefixed opcodes keep their real opcode in the next byte.
    if (opcode == 0x10 || opcode == 0x11) opcode = samRead(++at);
    uint8_t result;
    int high = opcode >> 4;
    // Picks indexed instructions whose postbyte is 0x84 or 0xC4, that is X or U with no offset;
    // the mask drops the bit that tells them apart. For A6 84 the result is the byte at pc, while
    // other instructions get the byte at 0xFFFF.
    if ((high == 6 || high == 0xA || high == 0xE) && (samRead(static_cast<uint16_t>(at + 1)) & 0xBF) == 0x84)
        result = samRead(cpu_->pc);
    else
        result = samRead(0xFFFF);
    inFloatingBusRead = false;
    return result;
}

void CoCoMachine::recomputeMask() {
    // Two bits of the register limit the video address to 4 KiB, 16 KiB or the full 64 KiB.
    int m = (samState >> 13) & 3;
    counterMask = m == 0 ? 0x0FFF : m == 1 ? 0x3FFF : 0xFFFF;
}

// Each register bit has a pair of addresses, and the data written is ignored: the even one clears
// the bit and the odd one sets it. Writing to 0xFFDF sets bit 15, 0xFFDE clears it.
void CoCoMachine::samInternalWrite(int reg) {
    const uint16_t old = samState;
    const uint16_t bit = static_cast<uint16_t>(1u << (reg >> 1));
    samState = (reg & 1) ? static_cast<uint16_t>(samState | bit) : static_cast<uint16_t>(samState & ~bit);
    const uint16_t changed = old ^ samState;
    // Each mask names the bits its derived value depends on. A new use of a samState bit must be
    // added to the matching mask, or the value goes stale.
    if (changed & 0xE400) recomputeMask();
    if (changed & 0xC400) remapReads();
    if (changed & 0x1800) updateCPUClock();
}

uint8_t CoCoMachine::samDisplayRead(uint32_t da0) {
    // This address is the signal to restart the field: the counter is reloaded from the seven page
    // bits. A page value of 2 gives 2 << 9 = 0x0400.
    if (da0 == 0xFFFFFFFFu) {
        counter = static_cast<uint16_t>(((samState >> 3) & 0x7F) << 9);
        counterXDiv = counterYDiv = 0;
        return 0;
    }
    // The video chip supplies only its lowest address bit, and the counter steps when that bit
    // differs from its own. Asking again with the same bit therefore returns the same byte.
    if ((da0 & 1) != (counter & 1u)) {
        uint16_t low = static_cast<uint16_t>((counter + 1) & 15);
        counter = static_cast<uint16_t>((counter & ~15) | low);
        if (low == 0) counterCarryBit3();
    }
    uint32_t a = counter & counterMask;
    uint8_t byte = a < static_cast<uint32_t>(ramSize) ? ram[a] : 0;
    // Bits 7 and 6 drive the chip's A/S and INV pins; most bytes leave both as they are.
    const uint8_t pins = static_cast<uint8_t>(((byte & 0x80) ? MC6847::AS : 0) | ((byte & 0x40) ? MC6847::INV : 0));
    // Compared first because setMode() is needed only when one of the two pins really changes.
    if ((vdg.mode & (MC6847::AS | MC6847::INV)) != pins) {
        vdg.setMode(MC6847::AS, byte & 0x80);
        vdg.setMode(MC6847::INV, byte & 0x40);
    }
    return byte;
}

// Carries out of the low four bits through the X divider into bit 4, then through the Y divider
// into the row address. In mode 0, 0x040F goes to 0x0410 and 0x041F goes back to 0x0400; on the
// twelfth such return the counter moves to 0x0420.
void CoCoMachine::counterCarryBit3() {
    const int v = samState & 7;
    if (++counterXDiv < kDivX[v]) return;
    counterXDiv = 0;
    const bool bit4 = counter & 0x10;
    counter ^= 0x10;
    if (!bit4) return;
    if (++counterYDiv < kDivY[v]) return;
    counterYDiv = 0;
    counter = static_cast<uint16_t>((counter & ~0x10) + 32);
}

// Brings the counter back to the start of a row at the end of a line. If the highest cleared bit
// was set, the row had not wrapped by itself, so its carry is made here; a row that did wrap has
// that bit clear and is not counted twice.
void CoCoMachine::samHorizontalSync() {
    const int v = samState & 7;
    if (v == 7) return;
    if (!(v & 1)) {
        const bool bit4 = counter & 0x10;
        counter &= static_cast<uint16_t>(~0x1F);
        if (bit4 && ++counterYDiv >= kDivY[v]) {
            counterYDiv = 0;
            counter = static_cast<uint16_t>(counter + 32);
        }
    } else {
        const bool bit3 = counter & 0x08;
        counter &= static_cast<uint16_t>(~0x0F);
        if (bit3) counterCarryBit3();
    }
}

// ---- Wiring ----

bool CoCoMachine::showsTextScreen() const {
    // True when the video is not in graphics mode and the display starts at 0x0400.
    return !(pia1.portBPins() & 0x80) && ((samState >> 3) & 0x7F) == 2;
}

double CoCoMachine::secondsNow() const {
    int64_t t = now();
    return static_cast<double>(baseSeconds) + static_cast<double>(t / attoPerSecond) +
           static_cast<double>(t % attoPerSecond) / 1e18;
}

uint8_t CoCoMachine::tapeInput() {
    if (cassette && cassette->motorOn) ++tapeReads;
    if (!cassette) return 0xFF;
    // The tape is brought up to the present before sampling; its sign alone sets bit 0.
    cassette->update(secondsNow());
    return cassette->value >= 0 ? 0xFF : 0xFE;
}

uint8_t CoCoMachine::memorySense() const {
    if (ramSize >= 16384 && ramSize < 32768) return 4;
    if (ramSize < 16384) return 0;
    // Both RAM sizes the constructor picks reach this line, where the sense bit follows bit 6 of
    // pia0's port B.
    return (pia0.portBPins() & 0x40) ? 4 : 0;
}

// Rebuilds the port A input from the matrix, the joystick comparator and the buttons. Call it
// after any change to those or to the column outputs.
void CoCoMachine::pollKeyboard() {
    const uint8_t columns = pia0.portBPins();
    uint8_t value = 0x7F;
    // Rows and columns are active low, so a zero in the same place in both means a pressed key on
    // a selected column. Row 2 at 0xFB with columns 0xFB clears bit 2, and value becomes 0x7B.
    for (int i = 0; i < 7; ++i)
        if ((keyboardRows[static_cast<size_t>(i)] | columns) != 0xFF) value &= static_cast<uint8_t>(~(1 << i));
    int axis = joystickAxes[static_cast<size_t>((pia0.outCB2 ? 2 : 0) + (pia0.outCA2 ? 1 : 0))];
    // A centred axis of 512 becomes 32, so the comparator bit is set for DAC values from 0 to 32.
    // Software finds the position by trying values.
    if (dacOutput <= axis / 16) value |= 0x80;
    value &= static_cast<uint8_t>(~joystickButtons);
    pia0.inA = value;
    pia0.inAPushed = true;
    if (diagnostics.tapActive(framesDone + 1)) {
        std::printf("%lld K pb %02x rows", static_cast<long long>(cycleCount()), columns);
        for (uint8_t row : keyboardRows) std::printf(" %02x", row);
        std::printf(" pa %02x\n", value);
    }
}

void CoCoMachine::updateSound() {
    uint8_t pins = pia1.ddrA == 0xFF ? pia1.outA
                                     : static_cast<uint8_t>((pia1.outA & pia1.ddrA) | (pia1.inAValue() & ~pia1.ddrA));
    // The DAC is the upper six bits of the port: pins 0xFC give 63.
    dacOutput = (pins >> 2) & 63;
    // While sound is disabled the analog level keeps its last value. When enabled, only selection
    // 0 passes the DAC; the others give a constant.
    if (pia1.outCB2) {
        const bool ca2 = pia0.outCA2, cb2 = pia0.outCB2;
        analogAudioLevel = (!ca2 && !cb2) ? dacOutput : (ca2 && cb2) ? 0 : 32;
    }
    setAudio();
}

void CoCoMachine::setAudio() {
    // Zero analog level with the single bit off gives exactly 0, and 32 with the bit on gives 0.5.
    // load() repeats this formula, so the two must be changed together.
    float level = (singleBit ? 0.125f : -0.125f) + (analogAudioLevel * 0.0625f - 1) * 0.125f + 0.25f;
    if (level == audioLevel) return;
    // Only changes are recorded, placed in video clocks since the frame began and never before its
    // start.
    audio.addDelta(std::max<int64_t>(0, (now() - frameStart) / vdgAtto), level - audioLevel);
    audioLevel = level;
}

void CoCoMachine::cartLineTick() {
    if (!cartQ) return;
    cartLineLevel = !cartLineLevel;
    // A burst that starts from a count of 0 makes five toggles, so it leaves the line at the
    // opposite level.
    if (++cartQCount < 5) arm(cartLine, now(), 0);
    pia1.cb1(cartLineLevel);
}

// Resets time and the chips but leaves the contents of RAM and the host's key state as they are.
void CoCoMachine::powerOn() {
    armings = 0;
    baseSeconds = cpuTime = 0;
    // Fixes now() at zero while events are armed and the chips' callbacks run; it is released
    // further down.
    eventTime = 0;
    due.fill(never);
    period.fill(0);
    sequence.fill(0);
    parameter.fill(0);
    setCPUTiming(crystal / 16);
    // The map bits are cleared first, so the page table built next shows the reset map.
    samState = counter = 0;
    remapReads();
    counterXDiv = counterYDiv = 0;
    counterMask = 0x0FFF;
    lastHsyncOn = 0;
    arm(hsyncOn, screenLine, screenLine);
    // Within a line of 228 clocks this event comes at 212, 16 clocks before the hsyncOn event.
    arm(hsyncOff, 212 * vdgAtto, screenLine);
    vdg.powerOn();
    arm(screenVBlank, screenLine * screenVBlankLine, screenFrame);
    fsyncLevel = false;
    pia0.reset();
    pia1.reset();
    if (model != Model::dragon32) {
        pia1.ca1(true);
        pia1.ca1(false);
    }
    vdg.mode = 0;
    dacOutput = analogAudioLevel = 0;
    vhdSelect = 0;
    frameStart = 0;
    audio.clear();
    audioLevel = 0;
    singleBit = false;
    setAudio();
    cartQ = cartLineLevel = false;
    cartQCount = 0;
    cartQ = isPak;
    arm(cartLine, now(), 0);
    cpuHalted = false;
    stepMode = StepMode::live;
    stepLog.clear();
    stepStart.reset();
    if (fdc) {
        fdc->reset();
        fdc->nmi = fdc->halt = {};
    }
    tapeReads = 0;
    framesDone = 0;
    eventTime.reset();
    sliceStart = sliceDone = 0;
    sliceEnds = false;
    computeSlice();
    cpu_->irqLine = cpu_->firqLine = false;
    cpu_->reset();
    // The chips and the sound outputs have been reset, so port A is worked out again from the keys
    // held now.
    pollKeyboard();
}

// ---- State ----

void CoCoMachine::save(StateWriter& w) const {
    // load() reads these fields in the same order. Whether a tape is fitted is not recorded, so
    // the loading machine must match in that respect.
    cpu_->save(w);
    w.boolean(cpu_->freeRun);
    w.u8(vhdSelect);
    audio.save(w);
    pia0.save(w);
    pia1.save(w);
    vdg.save(w);
    if (cassette) cassette->save(w);
    w.raw(ram.data(), ram.size());
    w.u16(samState);
    w.u16(counter);
    w.u8(counterXDiv);
    w.u8(counterYDiv);
    w.integer(cpuHz);
    w.integer(baseSeconds);
    w.integer(cpuTime);
    for (int e = 0; e < eventCount; ++e) {
        w.integer(due[static_cast<size_t>(e)]);
        w.integer(period[static_cast<size_t>(e)]);
        w.integer(sequence[static_cast<size_t>(e)]);
    }
    w.integer(armings);
    w.boolean(fsyncLevel);
    w.integer(sliceStart);
    w.integer(sliceDone);
    w.integer(sliceCycles);
    w.integer(lastHsyncOn);
    w.integer(frameStart);
    w.u8(dacOutput);
    w.u8(analogAudioLevel);
    w.boolean(singleBit);
    w.boolean(cartQ);
    w.boolean(cartLineLevel);
    w.integer(cartQCount);
    for (int64_t p : parameter) w.integer(p);
    w.boolean(cpuHalted);
    w.integer(static_cast<int>(stepMode));
    // The log matters only while an interrupted instruction is being replayed; load() reads it on
    // the same condition.
    if (stepMode == StepMode::replaying) {
        w.integer(static_cast<int64_t>(stepLog.size()));
        w.raw(stepLog.data(), stepLog.size());
        w.boolean(abortedInputs.irq);
        w.boolean(abortedInputs.firq);
        w.boolean(abortedInputs.nmi);
        w.boolean(abortedInputs.nmiPending);
    }
    w.boolean(fdc != nullptr);
    if (fdc) fdc->save(w);
}

void CoCoMachine::load(StateReader& r) {
    cpu_->load(r);
    // Read as a plain byte so that values above 1 can be rejected, and kept local until the checks
    // have passed.
    uint8_t freeRun = r.u8();
    if (freeRun > 1) r.fail();
    vhdSelect = r.u8();
    audio.load(r);
    pia0.load(r);
    pia1.load(r);
    vdg.load(r);
    if (cassette) cassette->load(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    samState = r.u16();
    counter = r.u16();
    counterXDiv = r.u8();
    counterYDiv = r.u8();
    const int64_t hz = r.integer();
    baseSeconds = r.integer();
    cpuTime = r.integer();
    for (int e = 0; e < eventCount; ++e) {
        due[static_cast<size_t>(e)] = r.integer();
        period[static_cast<size_t>(e)] = r.integer();
        sequence[static_cast<size_t>(e)] = r.integer();
    }
    armings = r.integer();
    fsyncLevel = r.boolean();
    sliceStart = r.integer();
    sliceDone = r.integer();
    sliceCycles = r.integer();
    lastHsyncOn = r.integer();
    frameStart = r.integer();
    dacOutput = r.u8();
    analogAudioLevel = r.u8();
    singleBit = r.boolean();
    cartQ = r.boolean();
    cartLineLevel = r.boolean();
    cartQCount = r.integer();
    for (auto& p : parameter) p = r.integer();
    cpuHalted = r.boolean();
    const int64_t mode = r.integer();
    stepLog.clear();
    if (mode == static_cast<int64_t>(StepMode::replaying)) {
        // A replay needs at least one logged access and never more than a step makes.
        const int64_t count = r.integer();
        if (count < 1 || count > static_cast<int64_t>(maxStepLog)) {
            r.fail();
        } else {
            stepLog.resize(static_cast<size_t>(count));
            r.raw(stepLog.data(), count);
        }
        // Braces evaluate their elements from left to right, so the reads follow the order in
        // which save() wrote them.
        abortedInputs = {r.boolean(), r.boolean(), r.boolean(), r.boolean()};
    }
    const bool hasDisk = r.boolean();
    if (!r.ok()) return;
    // Only the two processor rates exist; times and counts must be ones this machine
    // reaches, so nothing divides by zero or runs a frame for hours.
    const int64_t line = screenLine;
    // Accepts times from two fields before the processor's time to one after. The test of
    // cpuTime's own range stands earlier in the condition below, so these sums cannot overflow.
    auto near = [&](int64_t t) { return t >= cpuTime - 2 * screenFrame && t <= cpuTime + screenFrame; };
    bool bad = freeRun > 1 || (hz != crystal / 16 && hz != crystal / 8) || dacOutput > 63 ||
               analogAudioLevel > 63 || baseSeconds < 0 || baseSeconds > 1'000'000'000 || cpuTime < 0 || cpuTime >= 2 * attoPerSecond ||
               armings < 0 || sliceDone < 0 || sliceDone > 4096 || sliceCycles < 0 || sliceCycles > 4096 ||
               !near(sliceStart) || !near(lastHsyncOn) || !near(frameStart) || cartQCount < 0 || cartQCount > 5 ||
               (mode != static_cast<int64_t>(StepMode::live) && mode != static_cast<int64_t>(StepMode::replaying)) ||
               (mode == static_cast<int64_t>(StepMode::replaying) && !logsSteps) || (cpuHalted && !fdc) ||
               hasDisk != (fdc != nullptr);
    for (int e = 0; e < eventCount && !bad; ++e) {
        const int64_t d = due[static_cast<size_t>(e)], p = period[static_cast<size_t>(e)];
        if (d != never && (d < cpuTime - screenFrame || d > cpuTime + 2 * attoPerSecond)) bad = true;
        if (p < 0 || (p > 0 && (p < line / 2 || p > 2 * screenFrame))) bad = true;
        // A sequence number is taken from armings, so none can be larger than that count.
        if (sequence[static_cast<size_t>(e)] < 0 || sequence[static_cast<size_t>(e)] > armings) bad = true;
        if (e >= wdGen && ((d != never && !fdc) || p != 0)) bad = true;  // one-shot, and only with a disk cartridge
    }
    // The video and frame events always run.
    if (due[hsyncOn] == never || due[hsyncOff] == never || due[screenVBlank] == never ||
        period[screenVBlank] != screenFrame || period[hsyncOn] == 0 || period[hsyncOff] == 0)
        bad = true;
    if (bad) {
        r.fail();
        return;
    }
    // The disk cartridge reads its times against the clock just loaded.
    eventTime.reset();
    if (fdc) {
        fdc->load(r);
        if (!r.ok()) return;
    }
    cpu_->freeRun = freeRun != 0;
    stepMode = static_cast<StepMode>(mode);
    replayIndex = 0;
    // The state of the processor at the start of the step is not saved separately; it is the one
    // just loaded, and the log is replayed from its first entry.
    if (stepMode == StepMode::replaying) stepStart = cpu_->state();
    // Everything from here to the audio level is derived from loaded fields and not stored in the
    // state.
    setCPUTiming(static_cast<int>(hz));
    recomputeMask();
    remapReads();
    audioLevel = (singleBit ? 0.125f : -0.125f) + (analogAudioLevel * 0.0625f - 1) * 0.125f + 0.25f;
    eventTime.reset();
    sliceEnds = false;
    cpuRunning = false;
}

}  // namespace vantile::coco
