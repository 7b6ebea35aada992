/*
 * Runs the machine one video frame at a time. runFrame() steps the Z80, whose memory and port
 * accesses come back through the bus functions here; those add contention and access time to
 * frameT, the clock that picture and sound are placed by. Anything that changes the picture (a
 * screen byte, the border, the paged screen) first draws up to the present with video.renderTo().
 * endFrame() closes picture and sound, then moves the frame's length from frameT to framesBase, so
 * their sum is a running time for the tape. The slot tables derive from pagingPort, so
 * applyPaging() must follow a change to it.
 */
#include "systems/zxspectrum/SpectrumMachine.hpp"

#include "cpu/z80/Z80Execute.hpp"
#include "systems/zxspectrum/SpectrumDiagnostics.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace vantile::z80 {
// Explicit instantiation: the core's code is compiled against this bus in this source file.
template class BasicZ80<zx::SpectrumMachine>;
}

namespace vantile::zx {

namespace {

// Upper bound for counters read from a state. It lies far enough below the int64_t maximum that
// adding frame lengths to them cannot overflow.
constexpr int64_t stateLimit = int64_t(1) << 62;
// The 128's AY runs at half the CPU clock and steps every 8 of its clocks.
constexpr int64_t ayStepT = 16;

// Writes nothing, and reports nothing, when the file cannot be opened.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

SpectrumMachine::SpectrumMachine(SpectrumModel model, const std::vector<uint8_t>& rom48,
                                 const std::optional<std::vector<uint8_t>>& rom128)
    : model(model),
      timing(SpectrumTiming::of(model)),
      audio(timing.cpuClock, 48000, 4096 + timing.frameLength(), 4.0, 0.94),
      video(*this),
      frameLength_(timing.frameLength()) {
    // A 128K without an exact 32 KiB image falls back to a single bank, which applyPaging() then
    // shows for both values of romBank. A short 48K image is padded with 0xFF, a long one cut.
    if (model == SpectrumModel::k128 && rom128 && rom128->size() == 2 * bankSize) {
        rom = *rom128;
        romBanks = 2;
    } else {
        rom.assign(bankSize, 0xFF);
        std::copy_n(rom48.begin(), std::min<size_t>(rom48.size(), bankSize), rom.begin());
        romBanks = 1;
    }
    screenMemory = ram.data() + 5 * bankSize;
    // The spare 64 entries stay 0 and cover accesses by an instruction that runs past the end of
    // the frame.
    contentionSize = frameLength_ + 64;
    contention.assign(static_cast<size_t>(contentionSize), 0);
    // Waits by position in an 8 T-state group: an access at position 3 waits 3 and starts at
    // position 6, where the wait is 0.
    static constexpr uint8_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    for (int64_t n = 0; n < SpectrumTiming::paperLines; ++n) {
        int64_t start = timing.contentionStartT + n * timing.lineLength;
        for (int64_t i = 0; i < SpectrumTiming::paperLineT; ++i) contention[static_cast<size_t>(start + i)] = pattern[i % 8];
    }
    if (model == SpectrumModel::k128) ay = std::make_unique<chips::AY38910>(ayStepT, audio);
    // Keeps the slots from being null until powerOn(), below, calls applyPaging().
    slot.fill(ram.data());
    processor_ = std::make_unique<SpectrumProcessor>(*this);
    tape.ticksPerMs = static_cast<int64_t>(timing.cpuClock / 1000);
    tape.is48K = model == SpectrumModel::k48;
    powerOn();
}

SpectrumMachine::~SpectrumMachine() = default;

// Clears RAM, clocks, paging, picture, sound, keyboard and processor. The tape is not touched
// here.
void SpectrumMachine::powerOn() {
    std::fill(ram.begin(), ram.end(), 0);
    frameT = 0;
    frameCount = 0;
    framesBase = 0;
    lastAddress = 0;
    borderColour = 7;
    lastFE = 0;
    speakerLevel = 0;
    pagingLocked = false;
    pagingPort = 0;
    applyPaging();
    video.clear();
    if (ay) ay->reset();
    audio.clear();
    keyboard.reset();
    cpu().reset();
}

void SpectrumMachine::applyPaging() {
    if (model == SpectrumModel::k128) {
        // With 0x17 in the port, bit 4 selects ROM 1, the low three bits RAM bank 7, and the clear
        // bit 3 leaves the screen in bank 5.
        romBank = (pagingPort >> 4) & 1;
        ramBank = pagingPort & 7;
        screenBank = (pagingPort & 8) ? 7 : 5;
    } else {
        romBank = 0;
        ramBank = 0;
        screenBank = 5;
    }
    uint8_t* banks = ram.data();
    slot[0] = rom.data() + (romBanks == 2 ? romBank * bankSize : 0);
    slot[1] = banks + 5 * bankSize;
    slot[2] = banks + 2 * bankSize;
    slot[3] = banks + ramBank * bankSize;
    // Bank 5 is contended in its fixed slot on both models; the top slot is contended on the 128K
    // when it holds an odd bank.
    slotContended = {false, true, false, model == SpectrumModel::k128 && (ramBank & 1) != 0};
    // On the 128K the screen bank can also be paged in at the top, so with bank 5 there, writes
    // through both slots 1 and 3 must trigger drawing.
    slotIsScreen = {false, screenBank == 5, false, screenBank == ramBank};
    screenMemory = banks + screenBank * bankSize;
}

bool SpectrumMachine::isWaitingForKey() const {
    const auto& c = cpu();
    if (!c.iff1) return false;
    // In hex the ranges are 0x10A8 to 0x110F and 0x15D4 to 0x15F7.
    if (model == SpectrumModel::k48) return (c.pc >= 4264 && c.pc <= 4367) || (c.pc >= 5588 && c.pc <= 5623);
    // The addresses 0x3680 to 0x368F hold that code only while ROM bank 0 is in, hence the bank
    // test.
    return romBank == 0 && (c.pc & 0xFFF0) == 0x3680;
}

// ------------------------------------------------------------------ the bus

uint8_t SpectrumMachine::fetch(uint16_t address) {
    const int s = address >> 14;
    // The wait is looked up at the T-state where the access begins, so it must be added before the
    // access's own four.
    if (slotContended[s]) frameT += delayAt(frameT);
    uint8_t v = slot[s][address & 0x3FFF];
    frameT += 4;
    // After an opcode fetch the bus carries the refresh address, so internalCycles() judges
    // contention by that, not by the PC.
    lastAddress = cpu().refreshAddress();
    return v;
}

uint8_t SpectrumMachine::read(uint16_t address) {
    const int s = address >> 14;
    if (slotContended[s]) frameT += delayAt(frameT);
    uint8_t v = slot[s][address & 0x3FFF];
    frameT += 3;
    lastAddress = address;
    return v;
}

void SpectrumMachine::write(uint16_t address, uint8_t value) {
    const int s = address >> 14;
    if (slotContended[s]) frameT += delayAt(frameT);
    // A write to ROM stores nothing but still takes its time and sets lastAddress.
    if (s != 0) {
        const int offset = address & 0x3FFF;
        // The first 0x1B00 bytes are 6144 of bitmap and 768 of attributes. Drawing must come
        // before the store, or the part of the picture already passed would show the new byte.
        if (slotIsScreen[s] && offset < 0x1B00) video.renderTo(frameT);
        slot[s][offset] = value;
    }
    frameT += 3;
    lastAddress = address;
}

void SpectrumMachine::internalCycles(int count) {
    if (slotContended[lastAddress >> 14]) {
        // Each T-state waits by itself. Two cycles from position 0 of the contention pattern take
        // 6 + 1, reaching position 7, then 0 + 1: 8 T-states in all.
        for (int i = 0; i < count; ++i) frameT += delayAt(frameT) + 1;
    } else {
        frameT += count;
    }
}

uint8_t SpectrumMachine::interruptAcknowledge() {
    frameT += 6;
    // In interrupt mode 2 this byte becomes the low half of the vector's address.
    return 0xFF;
}

uint8_t SpectrumMachine::portRead(uint16_t port) {
    // A port address whose top two bits fall in a contended slot is delayed like a memory access,
    // whatever device answers.
    const bool high = slotContended[port >> 14];
    if (high) frameT += delayAt(frameT);
    frameT += 1;
    uint8_t v;
    // An even port waits once more and is sampled two T-states later, with one to follow. Without
    // waits both branches come to 4 T-states, counting the one above.
    if (!(port & 1)) {
        frameT += delayAt(frameT) + 2;
        v = readPort(port);
        frameT += 1;
    } else {
        v = readPort(port);
        if (high) {
            for (int i = 0; i < 3; ++i) frameT += delayAt(frameT) + 1;
        } else {
            frameT += 3;
        }
    }
    lastAddress = port;
    return v;
}

void SpectrumMachine::portWrite(uint16_t port, uint8_t value) {
    const bool high = slotContended[port >> 14];
    if (high) frameT += delayAt(frameT);
    frameT += 1;
    // The write takes effect one T-state in, before the remaining waits, so border, sound and
    // paging changes carry that time.
    writePort(port, value);
    if (port & 1) {
        if (high) {
            for (int i = 0; i < 3; ++i) frameT += delayAt(frameT) + 1;
        } else {
            frameT += 3;
        }
    } else {
        frameT += delayAt(frameT) + 3;
    }
    lastAddress = port;
}

uint8_t SpectrumMachine::readPort(uint16_t port) {
    uint8_t value = 0xFF;
    if (!(port & 1)) {
        // Keys read as 0 when down, and the rows whose address bits are low are combined. Port
        // 0xFEFE reads row 0 alone; 0x00FE reads all eight, so a key in any row clears its bit.
        uint8_t keys = 0x1F;
        const uint8_t high = static_cast<uint8_t>(port >> 8);
        for (int k = 0; k < 8; ++k)
            if (!(high & (1 << k))) keys &= static_cast<uint8_t>(~keyboard.rows[static_cast<size_t>(k)]);
        int64_t t = (diagnostics::earAtStart() ? instructionStartT : frameT) + framesBase;
        bool ear = tape.earLevel(t, cpu().b);
        // Bits 5 and 7 read as 1. Bit 6 follows the tape or bit 4 of the last output: 0xBF with no
        // key and both low, 0xFF with either high.
        value = static_cast<uint8_t>((keys & 0x1F) | 0xA0 | (((lastFE & 0x10) || ear) ? 0x40 : 0));
    }
    // Decoding is partial: an even port with bit 5 clear gets keyboard and joystick ANDed
    // together.
    if (!(port & 0x20)) value &= static_cast<uint8_t>(kempston & 0x1F);
    if (ay && (port & 0xC002) == 0xC000) return ay->readSelected(frameT);
    // Reached for odd ports that neither Kempston nor the AY has claimed.
    if ((port & 1) && (port & 0x20)) return floatingBus();
    return value;
}

void SpectrumMachine::writePort(uint16_t port, uint8_t value) {
    if (!(port & 1)) {
        if ((value & 7) != borderColour) {
            // The border changes on 4-T-state boundaries in step with the paper.
            int64_t phase = ((frameT - timing.paperStartT) % 4 + 4) % 4;
            // Rounds down to the boundary: 6 T-states after the paper's start the phase is 2, so
            // the new colour shows from 4. The second modulo keeps the phase positive before the
            // paper, where -1 gives 3.
            video.renderTo(frameT - phase);
            borderColour = value & 7;
        }
        // Bits 3 and 4 together pick the level; 0x10 gives index 2, which is 0.94.
        float level = speakerLevels[(value >> 3) & 3];
        if (level != speakerLevel) {
            // The buffer takes changes, not levels, so speakerLevel must stay in step with what
            // has been added. From 0 to 0.94 adds about 0.369.
            audio.addDelta(frameT, (level - speakerLevel) * 0.393f);
            speakerLevel = level;
        }
        lastFE = value;
    }
    // The tests in this function are independent: port 0x7FFC is even and has bits 15 and 1 clear,
    // so it reaches both the ULA and the paging.
    if ((port & 0x8002) == 0) {
        if (model == SpectrumModel::k128) {
            if (!pagingLocked) {
                // The picture so far must be drawn from the old screen bank before applyPaging()
                // moves screenMemory.
                video.renderTo(frameT);
                pagingPort = value;
                // The write that sets bit 5 is itself obeyed; later ones are ignored until
                // something else clears the lock, such as powerOn().
                pagingLocked = (value & 0x20) != 0;
                applyPaging();
            }
        } else if (diagnostics::trace7FFD()) {
            std::printf("48K: OUT %X,%X at frame %lld pc %X tape block %s\n", port, value,
                        static_cast<long long>(frameCount), cpu().pc, tape.debugPosition().c_str());
        }
    }
    if (ay) {
        if ((port & 0xC002) == 0xC000)
            ay->selectRegister(value);
        else if ((port & 0xC002) == 0x8000)
            ay->writeSelected(value, frameT);
    }
}

uint8_t SpectrumMachine::floatingBus() const {
    const int64_t d = frameT - timing.contentionStartT;
    if (d < 0 || d >= SpectrumTiming::paperLines * timing.lineLength) return 0xFF;
    const int64_t line = d / timing.lineLength, c = d % timing.lineLength;
    // In each group of 8 T-states the first four carry bytes: bitmap, attribute, then the same for
    // the next column. The rest read 0xFF.
    if (c >= SpectrumTiming::paperLineT || c % 8 >= 4) return 0xFF;
    // At c = 11 the group is 1 and the position 3, so the column is 3 and, c being odd, the byte
    // is its attribute.
    const int64_t col = (c / 8) * 2 + (c % 8) / 2;
    if (c % 2 == 0) {
        int64_t offset = ((line & 7) << 8) | ((line & 0x38) << 2) | ((line & 0xC0) << 5);
        return screenMemory[offset + col];
    }
    return screenMemory[0x1800 + (line / 8) * 32 + col];
}

// ------------------------------------------------------------------ the frame loop

void SpectrumMachine::crashWatch() {
    auto& c = cpu();
    // Address 0 or the ROM's start-up code at 0x11CB, soon after tape activity, is taken as a
    // reset during loading.
    if ((c.pc == 0x11CB || c.pc == 0) && frameCount - tape.lastActivityFrame <= 499) {
        crashedWhileLoading = true;
        // The second case tests the flag first because a halted processor stays halted, and this
        // function runs before every step.
        if (diagnostics::traceTraps())
            std::printf("48K: reset at frame %lld, tape %s\n", static_cast<long long>(frameCount),
                        tape.debugPosition().c_str());
    } else if (c.halted && !c.iff1 && !crashedWhileLoading) {
        crashedWhileLoading = true;
        if (diagnostics::traceTraps())
            std::printf("48K: halted with interrupts off at frame %lld pc %X, tape %s\n",
                        static_cast<long long>(frameCount), c.pc, tape.debugPosition().c_str());
    }
}

void SpectrumMachine::traceInstruction() {
    auto& c = cpu();
    if (const auto& from = diagnostics::traceFrom()) {
        // A function static, so the trigger fires once per process, not once per machine.
        static bool triggered = false;
        if (!triggered && c.pc == from->first) {
            triggered = true;
            traceLeft = diagnostics::parseInteger(from->second).value_or(0);
        }
        if (traceLeft > 0) {
            --traceLeft;
            std::printf("%04X a%02X f%02X b%02X c%02X d%02X e%02X h%02X l%02X ix%04X sp%04X r%02X t%lld\n", c.pc, c.a,
                        c.f, c.b, c.c, c.d, c.e, c.h, c.l, c.ix, c.sp, c.r, static_cast<long long>(frameT));
        }
    }
    if (const auto& dump = diagnostics::dumpAtPC()) {
        static bool dumped = false;
        if (!dumped && c.pc == dump->first) {
            dumped = true;
            writeFile(dump->second, makeSNA());
        }
    }
    if (uint32_t pc = diagnostics::tracePC(); pc != 0 && c.pc == pc) {
        std::printf("frame %lld: pc %X at T %lld af %X/%X bc %X de %X hl %X ix %X sp %X r %X af' %X/%X tape %s\n",
                    static_cast<long long>(frameCount), c.pc, static_cast<long long>(frameT), c.a, c.f, c.bc(), c.de(),
                    c.hl(), c.ix, c.sp, c.r, c.a2, c.f2, tape.debugPosition().c_str());
    }
    if (diagnostics::traceCrash()) {
        pcRing[static_cast<size_t>(pcRingIndex % 1024)] = {c.pc, frameT, c.a, c.f};
        ++pcRingIndex;
        // The newest entry was just stored and the index advanced, so index modulo 1024 is now the
        // oldest slot and the dump runs from oldest to newest. Slots not yet filled print as
        // zeros.
        if (!crashDumped && c.pc == 0 && tape.started) {
            crashDumped = true;
            std::printf("PC = 0 at frame %lld T %lld; the last instructions:\n", static_cast<long long>(frameCount),
                        static_cast<long long>(frameT));
            for (int64_t i = 0; i < 1024; ++i) {
                const auto& e = pcRing[static_cast<size_t>((pcRingIndex + i) % 1024)];
                std::printf("  pc %04X  T %6lld  A %02X F %02X\n", e.pc, static_cast<long long>(e.t), e.a, e.f);
            }
        }
    }
}

void SpectrumMachine::runFrame() {
    video.line = 0;
    video.unit = 0;
    // Flips every 16 frames: frames 16 to 31 are inverted.
    video.flashInverted = (frameCount >> 4) & 1;
    auto& c = cpu();
    const int64_t length = frameLength_;
    const int64_t interruptLength = timing.interruptLength;
    const bool is48 = model == SpectrumModel::k48;
    const bool traces = diagnostics::instructionTraces();
    while (frameT < length) {
        // 0x0556 is the ROM's tape-loading entry, found on the 128K in ROM bank 1. If tapeTrap()
        // does the load, the loop starts over with the changed processor state; otherwise the tape
        // is started for the ROM to read.
        if (c.pc == 0x0556 && (is48 || romBank == 1) && tape.block < static_cast<int64_t>(tape.blocks.size())) {
            if (tapeTraps && tapeTrap()) continue;
            if (!tape.playing) tape.play(frameT + framesBase, false);
        }
        if (is48 && tape.started) crashWatch();
        if (traces) traceInstruction();
        // The request lasts for the frame's first few T-states, so an interrupt not accepted by
        // then is lost.
        c.irqLine = frameT < interruptLength;
        instructionStartT = frameT;
        // Contended memory is left out because each idle fetch there could wait differently. Once
        // irqLine is low it stays low for the rest of the frame, so nothing skipped could have
        // been interrupted.
        if (c.halted && !c.irqLine && !c.nmiPending && !c.eiDelay && c.pendingPrefix == 0 &&
            !slotContended[c.pc >> 14]) {
            // HALT with no interrupt to come this frame: its idle fetches, 4 T-states and
            // one refresh each, up to the frame's end in one go.
            const int64_t cycles = (length - frameT + 3) / 4;
            // With 10 T-states left there are 3 cycles, overshooting by 2. If R was 5, the last
            // refresh used 7 and R ends at 8; bit 7 never changes.
            const uint8_t r = static_cast<uint8_t>((c.r & 0x80) | ((c.r + cycles - 1) & 0x7F));
            lastAddress = static_cast<uint16_t>(c.i << 8 | r);
            c.r = static_cast<uint8_t>((c.r & 0x80) | ((r + 1) & 0x7F));
            frameT += 4 * cycles;
            c.tStates += static_cast<uint64_t>(4 * cycles);
            continue;
        }
        c.step();
    }
    endFrame();
}

void SpectrumMachine::endFrame() {
    const int64_t length = frameLength_;
    video.renderTo(length);
    video.line = SpectrumVideo::height;
    video.unit = 0;
    // The AY writes into the same buffer, so it must catch up before audio.endFrame().
    if (ay) ay->catchUp(length);
    if (tapeSound) {
        auto& log = tape.edgeLog;
        size_t used = 0;
        const int64_t end = framesBase + length;
        // Edges past this frame stay in the log for the next one; those from before it are placed
        // at its start.
        while (used < log.size() && log[used].time < end) {
            const auto& e = log[used];
            audio.addDelta(std::max(e.time, framesBase) - framesBase, e.high ? 0.13755f : -0.13755f);
            ++used;
        }
        if (used) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(used));
    }
    // With tapeSound off nothing drains the log, so this bounds it.
    if (tape.edgeLog.size() >= 50001) tape.edgeLog.clear();
    audio.endFrame(length);
    if (ay) ay->endFrame(length);
    // An overshoot is carried over: ending 3 T-states late starts the next frame at 3. Adding the
    // length to framesBase keeps the running time continuous.
    frameT -= length;
    frameCount += 1;
    framesBase += length;
    tape.endFrame(framesBase, frameCount, length);
    if (diagnostics::tracePCs()) {
        const auto& c = cpu();
        std::printf("frame %lld ends at pc %X rom %d iff1 %s halted %s tape %s\n", static_cast<long long>(frameCount),
                    c.pc, romBank, c.iff1 ? "true" : "false", c.halted ? "true" : "false", tape.debugPosition().c_str());
    }
}

// ------------------------------------------------------------------ state

void SpectrumMachine::save(StateWriter& w) const {
    // load() reads the same fields in the same order, so the two must change together. Slots and
    // bank numbers are left out because applyPaging() rebuilds them.
    cpu().saveState(w);
    w.raw(ram.data(), ram.size());
    w.u8(pagingPort);
    w.boolean(pagingLocked);
    w.integer(frameT);
    w.integer(frameCount);
    w.integer(framesBase);
    w.u16(lastAddress);
    w.integer(borderColour);
    w.u8(lastFE);
    w.f32(speakerLevel);
    w.u8(kempston);
    video.save(w);
    if (ay) ay->save(w);
    audio.save(w);
    tape.save(w);
    keyboard.save(w);
}

void SpectrumMachine::load(StateReader& r) {
    cpu().loadState(r);
    if (r.failed()) return;
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    uint8_t port = r.u8();
    bool locked = r.boolean();
    int64_t t = r.integer();
    int64_t frames = r.integer();
    int64_t base = r.integer();
    uint16_t address = r.u16();
    int64_t border = r.integer();
    uint8_t fe = r.u8();
    float speaker = r.f32();
    uint8_t joystick = r.u8();
    // writePort() sets the lock from bit 5 of the same value, so the two must agree; a 48K never
    // changes either.
    bool pagingValid = model == SpectrumModel::k128 ? locked == ((port & 0x20) != 0) : (port == 0 && !locked);
    // An exact comparison works because the level is always one of these constants; it also
    // refuses NaN.
    bool speakerValid = std::find(speakerLevels.begin(), speakerLevels.end(), speaker) != speakerLevels.end();
    // These fields are checked together before any is assigned. CPU and RAM have already been
    // replaced by this point.
    if (r.failed() || !pagingValid || !speakerValid || t < 0 || t > frameLength_ + 64 || border < 0 || border > 7 ||
        frames < 0 || frames > stateLimit || base < 0 || base > stateLimit) {
        r.fail();
        return;
    }
    pagingPort = port;
    pagingLocked = locked;
    frameT = t;
    frameCount = frames;
    framesBase = base;
    lastAddress = address;
    borderColour = border;
    lastFE = fe;
    speakerLevel = speaker;
    kempston = joystick;
    // Must follow pagingPort and precede video.load(), so the slots and screenMemory match the
    // loaded state.
    applyPaging();
    video.load(r);
    if (ay) ay->load(r);
    audio.load(r);
    tape.load(r);
    keyboard.load(r);
}

}  // namespace vantile::zx
