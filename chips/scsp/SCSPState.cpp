// The SCSP's section of its owner's save state. Loading reads everything into scratch
// copies and takes them only when the whole section is sound.
#include "chips/scsp/SCSPSound.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace vantile::chips {

namespace {

template <typename T, size_t N>
void putArray(StateWriter& w, const std::array<T, N>& a) {
    w.array(std::span<const T>(a.data(), a.size()));
}

// Succeeds only when the element count stored in the record equals N. Otherwise it fails the
// reader and leaves `into` untouched, and the false return lets readState stop before it takes
// later fields from the wrong place.
template <typename T, size_t N>
bool getArray(StateReader& r, std::array<T, N>& into) {
    std::vector<T> v = r.array<T>();
    if (!r.ok() || v.size() != N) {
        r.fail();
        return false;
    }
    std::copy(v.begin(), v.end(), into.begin());
    return true;
}

void putLFO(StateWriter& w, const SCSPSound::LFO& l) {
    w.u32(l.phase);
    w.u32(l.phaseStep);
    w.integer(l.table);
    w.integer(l.scale);
    w.boolean(l.amplitude);
}

// The accepted ranges match the four waveforms and eight depth rows that scspTables builds. Values
// are stored before they are checked, so `l` must be a scratch copy, as it is in readState.
void getLFO(StateReader& r, SCSPSound::LFO& l) {
    l.phase = r.u32();
    l.phaseStep = r.u32();
    l.table = r.integer();
    l.scale = r.integer();
    l.amplitude = r.boolean();
    if (l.table < 0 || l.table > 3 || l.scale < 0 || l.scale > 7) r.fail();
}

// The 68000 has interrupt levels 0 (none) to 7.
bool level(int64_t v) { return v >= 0 && v <= 7; }

}  // namespace

// Fields carry no names, so the order and width of these writes are the format, and readState must
// take them in the same sequence. A field added here needs its read, its range check and its final
// assignment there, at the same place in the order.
void SCSPSound::saveState(StateWriter& w, bool memories) const {
    if (memories) w.raw(ram.data(), ram.size());
    cpu.saveState(w);
    w.boolean(isHeld);
    w.integer(cpuCycles);
    w.f64(sampleFraction);
    if (memories) w.array(cdFIFO);
    w.integer(cdRead);
    w.integer(cdWrite);
    w.integer(cdCount);
    for (const Slot& s : slots) {
        putArray(w, s.data);
        w.boolean(s.active);
        w.boolean(s.backwards);
        w.u32(s.curAddr);
        w.u32(s.nxtAddr);
        w.u32(s.step);
        w.i32(s.eg.volume);
        w.integer(static_cast<int64_t>(s.eg.state));
        w.i32(s.eg.ar);
        w.i32(s.eg.d1r);
        w.i32(s.eg.d2r);
        w.i32(s.eg.rr);
        w.i32(s.eg.dl);
        w.boolean(s.eg.eghold);
        putLFO(w, s.plfo);
        putLFO(w, s.alfo);
    }
    putArray(w, common);
    putArray(w, ringBuffer);
    w.integer(bufPtr);
    putArray(w, timerCount);
    std::array<int64_t, 3> due{};
    // Expiries are stored relative to the cycle count, with -1 for a timer that is not running. At
    // cycle 1000 an expiry of 1500 is written as 500, and loading adds the restored count back. A
    // due of 0 still means an armed timer.
    for (int n = 0; n < 3; ++n) due[n] = timerExpiry[n] < 0 ? -1 : timerExpiry[n] - cpuCycles;
    putArray(w, due);
    // readState takes these five back by position, as levels[0] to levels[4], so the two orders
    // must stay the same.
    for (int64_t v : {irqTimA, irqTimBC, irqMidi, irqCPU, irqDMA}) w.integer(v);
    w.integer(latchedMSLC);
    w.integer(cpuIRQLevel);
    w.u16(mcieb);
    w.u16(mcipd);
    w.u16(latchedMSLCData);
    w.u32(dmaMEA);
    w.u32(dmaRGA);
    w.u32(dmaTLG);
    w.boolean(dmaDir);
    w.boolean(dmaGate);
    w.u32(dsp.rbp);
    w.u32(dsp.rbl);
    putArray(w, dsp.coef);
    putArray(w, dsp.madrs);
    putArray(w, dsp.mpro);
    putArray(w, dsp.temp);
    putArray(w, dsp.mems);
    w.u32(dsp.dec);
    putArray(w, dsp.mixs);
    putArray(w, dsp.exts);
    putArray(w, dsp.efreg);
    w.boolean(dsp.stopped);
    w.integer(dsp.lastStep);
    // Nothing in the record says whether this block was written. The host that loads must
    // therefore answer midiConnected as the one that saved did, or every later field is read from
    // the wrong place.
    if (host.midiConnected()) {
        putArray(w, midiIn);
        w.integer(midiW);
        w.integer(midiR);
        w.boolean(midiInOverflow);
        putArray(w, midiOutFIFO);
        w.integer(midiOutW);
        w.integer(midiOutR);
        w.f64(midiOutLeft);
    }
}

// Works in two phases: every field is read into a local copy and checked, then all of them are
// assigned together after the last check. A false return means that no live register, slot or
// timer has changed. Anything new that can fail belongs before the assignments. `memories` must be
// null exactly when the record was saved without them, because the record itself does not tell.
bool SCSPSound::readState(StateReader& r, StateMemories* memories) {
    // Cycle counts far beyond any session would overflow the timer arithmetic.
    constexpr int64_t cycleLimit = int64_t(1) << 60;

    // The sound RAM noted where it lies in the record, for the owner to copy.
    if (memories) memories->note(r, ram);
    // The CPU loads into a copy because later sections can still be refused.
    SoundCPU newCPU = cpu;
    newCPU.loadState(r);
    bool newHeld = r.boolean();
    int64_t newCycles = r.integer();
    // The upper bound is the largest double below 1, so exactly 1.0 is refused and the fraction
    // stays in [0, 1).
    double newFraction = r.f64Within(0.0, std::nextafter(1.0, 0.0));
    if (newCycles < 0 || newCycles > cycleLimit || r.failed()) {
        r.fail();
    } else if (newCPU.cycles < newCycles - 65536 || newCPU.cycles > newCycles + 65536) {
        // Between samples the sound CPU is at most an instruction past the chip's count;
        // one far behind would run for hours to catch up.
        r.fail();
    }
    // The CD audio FIFO is one of the memories too (the host's byte order is the
    // record's); otherwise it goes into a buffer kept between loads, swapped with the
    // live one once the state is taken.
    bool swapCD = false;
    // This is a reference to the member, not a local: a refused load may leave new samples in it,
    // but they count only once the swap near the end makes them live.
    std::vector<int16_t>& newCD = loadCD;
    if (!memories) {
        // Left out of the record with the sound RAM.
    } else if (r.u32() != static_cast<uint32_t>(cdFIFOSize)) {
        r.fail();
    } else if constexpr (std::endian::native == std::endian::little) {
        // The element count has just been read, so what is left to note is 88,200 samples of two
        // bytes, or 176,400 bytes. The note points into cdFIFO's own storage, which must not be
        // reallocated before the owner takes the memories.
        memories->note(r, {reinterpret_cast<uint8_t*>(cdFIFO.data()), size_t(cdFIFOSize) * 2});
    } else {
        newCD.resize(static_cast<size_t>(cdFIFOSize));
        for (int16_t& v : newCD) v = static_cast<int16_t>(r.u16());
        swapCD = true;
    }
    // Initialisers in one declaration run from left to right, so these reads follow the order of
    // the record. Passing the same calls as function arguments would not guarantee that.
    int64_t newCDRead = r.integer(), newCDWrite = r.integer(), newCDCount = r.integer();
    auto position = [](int64_t v) { return v >= 0 && v < cdFIFOSize; };
    // Positions stop at 88,199 but the count may reach 88,200: a full FIFO is valid, a position
    // one past the end is not.
    if (!position(newCDRead) || !position(newCDWrite) || newCDCount < 0 || newCDCount > cdFIFOSize) r.fail();
    if (!r.ok()) return false;

    std::array<Slot, 32> newSlots{};
    for (Slot& s : newSlots) {
        if (!getArray(r, s.data)) return false;
        s.active = r.boolean();
        s.backwards = r.boolean();
        s.curAddr = r.u32();
        s.nxtAddr = r.u32();
        s.step = r.u32();
        s.eg.volume = r.i32();
        int64_t state = r.integer();
        // An unknown envelope state becomes release instead of failing the load, unlike most other
        // range checks here.
        s.eg.state = (state >= 0 && state <= 2) ? static_cast<EGState>(state) : EGState::release;
        s.eg.ar = r.i32();
        s.eg.d1r = r.i32();
        s.eg.d2r = r.i32();
        s.eg.rr = r.i32();
        s.eg.dl = r.i32();
        s.eg.eghold = r.boolean();
        getLFO(r, s.plfo);
        getLFO(r, s.alfo);
        if (!r.ok()) return false;
    }
    std::array<uint16_t, 24> newCommon{};
    std::array<int32_t, 64> newRing{};
    std::array<uint32_t, 3> newTimerCount{};
    std::array<int64_t, 3> due{};
    if (!getArray(r, newCommon) || !getArray(r, newRing)) return false;
    int64_t newBufPtr = r.integer();
    if (!getArray(r, newTimerCount) || !getArray(r, due)) return false;
    if (newBufPtr < 0 || newBufPtr > 63) r.fail();
    std::array<int64_t, 3> newExpiry{};
    for (int n = 0; n < 3; ++n) {
        if (due[n] > cycleLimit) r.fail();
        // Inverse of the subtraction in saveState. The restored count and the due are each limited
        // to 2^60, so an accepted sum is at most 2^61 and fits the 64-bit expiry.
        newExpiry[n] = due[n] < 0 ? -1 : newCycles + due[n];
    }
    int64_t levels[5];
    for (int64_t& v : levels) v = r.integer();
    int64_t newMSLC = r.integer();
    int64_t newCPULevel = r.integer();
    for (int64_t v : levels)
        if (!level(v)) r.fail();
    if (!level(newCPULevel) || newMSLC < 0 || newMSLC > 31) r.fail();
    uint16_t newMCIEB = r.u16(), newMCIPD = r.u16(), newMSLCData = r.u16();
    uint32_t newMEA = r.u32(), newRGA = r.u32(), newTLG = r.u32();
    bool newDir = r.boolean(), newGate = r.boolean();
    DSP newDSP;
    newDSP.rbp = r.u32();
    newDSP.rbl = r.u32();
    if (!getArray(r, newDSP.coef) || !getArray(r, newDSP.madrs) || !getArray(r, newDSP.mpro) || !getArray(r, newDSP.temp) ||
        !getArray(r, newDSP.mems))
        return false;
    newDSP.dec = r.u32();
    if (!getArray(r, newDSP.mixs) || !getArray(r, newDSP.exts) || !getArray(r, newDSP.efreg)) return false;
    newDSP.stopped = r.boolean();
    newDSP.lastStep = r.integer();
    // 128 is accepted as the position just past the last of the 128 decoded program steps.
    if (newDSP.lastStep < 0 || newDSP.lastStep > 128) r.fail();

    // Starting from the live values means that the assignments at the end change nothing when no
    // MIDI is connected and the block below is skipped.
    std::array<uint8_t, 32> newMidiIn = midiIn, newMidiOut = midiOutFIFO;
    int64_t newMidiW = midiW, newMidiR = midiR, newMidiOutW = midiOutW, newMidiOutR = midiOutR;
    bool newOverflow = midiInOverflow;
    double newOutLeft = midiOutLeft;
    if (host.midiConnected()) {
        std::vector<uint8_t> in = r.array<uint8_t>();
        // A FIFO of another length is ignored and the current bytes stay, where getArray would
        // refuse the record. The positions are likewise wrapped into 0 to 31 and not refused: 33
        // becomes 1.
        if (in.size() == 32) std::copy(in.begin(), in.end(), newMidiIn.begin());
        newMidiW = r.integer() & 31;
        newMidiR = r.integer() & 31;
        newOverflow = r.boolean();
        std::vector<uint8_t> out = r.array<uint8_t>();
        if (out.size() == 32) std::copy(out.begin(), out.end(), newMidiOut.begin());
        newMidiOutW = r.integer() & 31;
        newMidiOutR = r.integer() & 31;
        // Samples to the next MIDI byte: one taken a sample, a byte's worth added past 0.
        newOutLeft = r.f64Within(-1.0, midiByteSamples);
    }
    // Last point at which the load can be refused; the assignments below have no failure path, so
    // the chip never ends up half old and half new.
    if (!r.ok()) return false;

    // Everything read and checked: take it (the sound RAM the owner takes).
    cpu = newCPU;
    isHeld = newHeld;
    cpuCycles = newCycles;
    sampleFraction = newFraction;
    // The old live buffer moves into loadCD and serves as the scratch space of the next load.
    if (swapCD) cdFIFO.swap(newCD);
    cdRead = newCDRead;
    cdWrite = newCDWrite;
    cdCount = newCDCount;
    slots = newSlots;
    common = newCommon;
    ringBuffer = newRing;
    bufPtr = newBufPtr;
    timerCount = newTimerCount;
    timerExpiry = newExpiry;
    // The earliest expiry is not in the record. It is derived from timerExpiry, so this must come
    // after that assignment.
    recomputeNextTimer();
    irqTimA = levels[0];
    irqTimBC = levels[1];
    irqMidi = levels[2];
    irqCPU = levels[3];
    irqDMA = levels[4];
    latchedMSLC = newMSLC;
    cpuIRQLevel = newCPULevel;
    mcieb = newMCIEB;
    mcipd = newMCIPD;
    latchedMSLCData = newMSLCData;
    dmaMEA = newMEA;
    dmaRGA = newRGA;
    dmaTLG = newTLG;
    dmaDir = newDir;
    dmaGate = newGate;
    dsp = newDSP;
    // The decoded steps still describe the previous program, so they are marked stale now that
    // dsp.mpro has been replaced.
    programDecoded_ = false;
    midiIn = newMidiIn;
    midiOutFIFO = newMidiOut;
    midiW = newMidiW;
    midiR = newMidiR;
    midiOutW = newMidiOutW;
    midiOutR = newMidiOutR;
    midiInOverflow = newOverflow;
    midiOutLeft = newOutLeft;
    // Samples rendered before the load but not yet collected belong to the old timeline and are
    // dropped.
    samples.clear();
    return true;
}

}  // namespace vantile::chips
