#include "systems/model2/board/Model2Sound.hpp"

#include <algorithm>
#include <array>

namespace vantile::model2 {

namespace {

// A big-endian word of a ROM; 0xFFFF where it doesn't reach.
uint16_t romWord(const std::vector<uint8_t>& rom, int64_t offset) {
    if (offset < 0 || offset + 1 >= static_cast<int64_t>(rom.size())) return 0xFFFF;
    return static_cast<uint16_t>(rom[static_cast<size_t>(offset)] << 8 | rom[static_cast<size_t>(offset + 1)]);
}

}  // namespace

Model2Sound::Model2Sound(std::vector<uint8_t> program, std::vector<uint8_t> samples, Model2UART& uart)
    : program_(std::move(program)), samples_(std::move(samples)), uart_(uart), scsp_(*this) {
    uart_.deliver = [this](uint8_t byte) {
        ++midiBytesIn_;
        scsp_.midiInput(byte);
    };
    // The program ROM's window never moves: the 68000's fetches read it directly.
    scsp_.setHostROMWindow(0x600000, program_.data(), std::min<size_t>(program_.size(), 0x80000));
    reset();
}

Model2Sound::~Model2Sound() { uart_.deliver = nullptr; }

void Model2Sound::reset() {
    scsp_.reset();
    pollMemo_.reset();
    bank4_ = 0x200000;
    bank5_ = 0x600000;
    const size_t n = std::min<size_t>(16, program_.size());
    for (size_t i = 0; i < n; ++i) scsp_.ramWrite8(static_cast<int64_t>(i), program_[i]);
    scsp_.setReset(false);
}

void Model2Sound::runLine(int64_t frame, int64_t line) {
    frame_ = frame;
    line_ = line;
    if (skipPolling) runPolling();
    scsp_.runLine(line);
}

// ---- Polling loops
//
// The program spins on the MIDI status ("btst #0,MISTAT / bne.s *-8") or a sound RAM
// word. Within one board line nothing but the 68000 touches either: MIDI bytes arrive
// between lines, and the timers and a byte going out are the only things the chip
// changes at its own pace. Up to the first of those, running the 68000 before the line's
// samples gives what running it between them would, and its passes cost the same.

uint32_t Model2Sound::pollLoopAt(uint32_t pc, uint32_t& length, uint32_t& address, uint32_t& bytes) const {
    auto word = [&](uint32_t a, uint16_t& w) {
        a &= 0xFFFFFF;
        if (a < 0x600000 || a >= 0x680000) return false;
        const int64_t o = a - 0x600000;
        if (o + 1 >= static_cast<int64_t>(program_.size())) return false;
        w = romWord(program_, o);
        return true;
    };
    // What the loop may read: sound RAM, or the MIDI status register.
    auto steady = [](uint32_t a, uint32_t size) {
        return a + size <= 0x80000 || (a >= 0x100404 && a + size <= 0x100406);
    };
    for (uint32_t back : {0u, 4u, 6u, 8u}) {
        const uint32_t start = pc - back;
        if (start & 1) continue;
        uint16_t w[5];
        bool ok = true;
        for (uint32_t i = 0; ok && i < 5; ++i) ok = word(start + 2 * i, w[i]);
        if (!ok) continue;
        // The operand: <abs>.w or <abs>.l.
        const uint32_t ea = w[0] & 0x3F, sizeField = (w[0] >> 6) & 3;
        if (ea != 0x38 && ea != 0x39) continue;
        uint32_t size = 0, immediate = 0;
        if ((w[0] & 0xFFC0) == 0x0800) {  // btst #n,<abs>
            size = 1, immediate = 1;
        } else if ((w[0] & 0xFF00) == 0x4A00 && sizeField != 3) {  // tst.b/w/l <abs>
            size = 1u << sizeField;
        } else if ((w[0] & 0xF100) == 0xB000 && sizeField != 3) {  // cmp.b/w/l <abs>,Dn
            size = 1u << sizeField;
        } else {
            continue;
        }
        const uint32_t len = 2 + 2 * immediate + (ea == 0x38 ? 2 : 4);
        if (back != 0 && back != len) continue;
        const uint16_t* x = &w[1 + immediate];
        const uint32_t a = (ea == 0x38 ? static_cast<uint32_t>(static_cast<int16_t>(x[0])) : uint32_t(x[0]) << 16 | x[1]) & 0xFFFFFF;
        // beq.s or bne.s back to the first instruction.
        const uint16_t branch = w[len / 2], displacement = static_cast<uint16_t>(0xFE - len);
        if (branch != (0x6600 | displacement) && branch != (0x6700 | displacement)) continue;
        if ((size > 1 && (a & 1)) || !steady(a, size)) continue;
        length = len;
        address = a;
        bytes = size;
        return start;
    }
    return ~0u;
}

// Everything of the 68000 a pass could change, but its cycle count, and what the chip
// keeps of the reads or gives them.
struct Model2Sound::PollState {
    std::array<uint32_t, 16> regs;
    uint32_t pc, otherSP, instructionStart, faultAddress, eaAddress, prefetchCursor, busErrorAddress;
    uint16_t ird, ir, irc, faultInfo;
    std::array<bool, 19> flags;
    int interruptMask, functionCode, fcBase, irqLevel;
    int64_t instructionCost, waitCycles, stepStart, lastInstructionCycles, pendingBusErrors;
    std::array<uint16_t, 24> common;
    int64_t midiW, midiR, cpuIRQLevel;
    bool overflow;
    uint64_t midiBytesIn;
    uint32_t polled;
    bool operator==(const PollState&) const = default;
};

Model2Sound::PollState Model2Sound::pollState() const {
    const chips::SCSPSound& s = scsp_;
    const chips::SoundCPU& c = s.cpu;
    PollState p;
    std::copy(std::begin(c.regs), std::end(c.regs), p.regs.begin());
    p.pc = c.pc, p.otherSP = c.otherSP, p.instructionStart = c.instructionStart, p.faultAddress = c.faultAddress;
    p.eaAddress = c.eaAddress, p.prefetchCursor = c.prefetchCursor, p.busErrorAddress = c.busErrorAddress;
    p.ird = c.ird, p.ir = c.ir, p.irc = c.irc, p.faultInfo = c.faultInfo;
    p.flags = {c.busErrorPending, c.faultIsBusError, c.displacementLag, c.pcAhead, c.flagX, c.flagN,
               c.flagZ, c.flagV, c.flagC, c.trace, c.supervisor, c.nmiPending, c.stopped, c.halted,
               c.interruptCheck, c.srChanged, c.stopWipe, c.refilling, c.oddFetch};
    p.interruptMask = c.interruptMask, p.functionCode = c.functionCode, p.fcBase = c.fcBase, p.irqLevel = c.irqLevel;
    p.instructionCost = c.instructionCost, p.waitCycles = c.waitCycles, p.stepStart = c.stepStart;
    p.lastInstructionCycles = c.lastInstructionCycles, p.pendingBusErrors = c.pendingBusErrors;
    p.common = s.common;
    p.midiW = s.midiW, p.midiR = s.midiR, p.cpuIRQLevel = s.cpuIRQLevel;
    p.overflow = s.midiInOverflow;
    p.midiBytesIn = midiBytesIn_;
    p.polled = 0;
    if (pollAddress_ < 0x80000)
        for (uint32_t i = 0; i < pollSize_; ++i) p.polled = p.polled << 8 | s.ram[(pollAddress_ + i) & 0x7FFFF];
    return p;
}

namespace {

bool quiet(const chips::SCSPSound& s) {
    const chips::SoundCPU& c = s.cpu;
    return !(c.interruptMask < c.irqLevel || c.nmiPending) && !c.stopped && !c.halted && !c.trace && !c.traceHook &&
           c.model() == m68000::M68000Model::mc68000;
}

}  // namespace

void Model2Sound::runPolling() {
    chips::SCSPSound& s = scsp_;
    chips::SoundCPU& c = s.cpu;
    // A byte on its way out changes the status word at a sample's end.
    if (s.isHeld || s.halted || s.midiOutW != s.midiOutR || !quiet(s)) return;
    // The program ROM never changes, so the answers for the last two addresses (a loop's
    // two instructions) are kept.
    const uint32_t pc = c.formalPC();
    if (loopAt_[0].pc != pc) {
        std::swap(loopAt_[0], loopAt_[1]);
        if (loopAt_[0].pc != pc) {
            loopAt_[0] = LoopAt{pc};
            loopAt_[0].start = pollLoopAt(pc, loopAt_[0].length, loopAt_[0].address, loopAt_[0].bytes);
        }
    }
    const LoopAt& loop = loopAt_[0];
    const uint32_t start = loop.start, length = loop.length;
    if (start == ~0u) return;
    pollAddress_ = loop.address;
    pollSize_ = loop.bytes;
    // Where this line's samples end, as SCSPSound::runLine counts them, or the next
    // timer's expiry if sooner.
    double fraction = s.sampleFraction + 44100.0 / linesPerSecond;
    int64_t samples = 0;
    while (fraction >= 1) {
        fraction -= 1;
        ++samples;
    }
    const int64_t target = std::min(s.cpuCycles + 256 * samples, s.nextTimerExpiry);
    // Only the loop's own two instructions run ahead; what follows it waits for the samples.
    for (;;) {
        const uint32_t at = c.formalPC();
        if (c.cycles >= target || (at != start && at != start + length) || !quiet(s)) break;
        if (at != start) {
            c.step();
        } else if (pollMemo_ && pollMemoStart_ == start && pollMemoAddress_ == pollAddress_ && pollState() == *pollMemo_) {
            // The state a pass was seen to return to: the same passes follow.
            const int64_t passes = (target - 1 - c.cycles) / pollMemoEach_;
            c.cycles += passes * pollMemoEach_;
            pollPassesSkipped += static_cast<uint64_t>(passes);
            c.step();
        } else {
            skipPoll(start, target);
        }
    }
}

void Model2Sound::skipPoll(uint32_t start, int64_t target) {
    chips::SoundCPU& c = scsp_.cpu;
    // One pass (the test, then the branch) exactly as the samples would step it.
    auto pass = [&] {
        for (int i = 0; i < 2; ++i) {
            c.step();
            if (c.cycles >= target) return false;
        }
        return c.formalPC() == start;
    };
    if (!pass()) return;
    const PollState first = pollState();
    const int64_t firstEnd = c.cycles;
    if (!pass()) return;
    const int64_t each = c.cycles - firstEnd;
    if (each <= 0 || !quiet(scsp_) || !(pollState() == first)) return;
    pollMemo_ = std::make_unique<PollState>(first);
    pollMemoStart_ = start;
    pollMemoAddress_ = pollAddress_;
    pollMemoEach_ = each;
    // The passes that end before the target, at once; the caller steps the rest.
    const int64_t passes = (target - 1 - c.cycles) / each;
    c.cycles += passes * each;
    pollPassesSkipped += static_cast<uint64_t>(passes);
}

std::optional<uint16_t> Model2Sound::soundBusRead16(uint32_t a) {
    if (a >= 0x600000 && a <= 0x67FFFF) return romWord(program_, a - 0x600000);
    if (a >= 0x800000 && a <= 0x9FFFFF) return romWord(samples_, a - 0x800000);
    if (a >= 0xA00000 && a <= 0xDFFFFF) return romWord(samples_, a - 0xA00000 + bank4_);
    if (a >= 0xE00000 && a <= 0xFFFFFF) return romWord(samples_, a - 0xE00000 + bank5_);
    return std::nullopt;
}

bool Model2Sound::soundBusWrite16(uint32_t a, uint16_t value, uint16_t) {
    if (a == 0x400000 || a == 0x400001) {
        // Only a sample ROM past 8 MiB has banks to choose.
        if (samples_.size() > 0x800000) {
            const bool low = value & 0x20;
            bank4_ = low ? 0x200000 : 0x800000;
            bank5_ = low ? 0x600000 : 0xA00000;
        }
        return true;
    }
    return a >= 0x600000 && a <= 0xFFFFFF;  // ROM writes are dropped
}

}  // namespace vantile::model2
