// Tom's register window, its interrupt controller towards the 68000, the interval timer
// and the chip's state record.
#include "systems/jaguar/Tom.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace vantile::jaguar {

namespace {

uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }
uint8_t lo(uint16_t v) { return uint8_t(v); }
void setHi(uint16_t& r, uint8_t v) { r = uint16_t((r & 0x00FF) | v << 8); }
void setLo(uint16_t& r, uint8_t v) { r = uint16_t((r & 0xFF00) | v); }
// Even offsets are the high byte and odd ones the low byte, the 68000's big-endian order: writing
// 0x12 at 0x28 and 0x34 at 0x29 leaves vmode at 0x1234.
void setByte(uint16_t& r, uint32_t offset, uint8_t v) { (offset & 1) ? setLo(r, v) : setHi(r, v); }
uint8_t byteOf(uint16_t r, uint32_t offset) { return (offset & 1) ? lo(r) : hi(r); }

}  // namespace

Tom::Tom(EventScheduler& scheduler, VideoRegion region) : scheduler_(scheduler), region_(region) {
    // The blitter keeps a pointer into this object and a callback that captures this, so both hold
    // only while the Tom stays at its address.
    blitter_.inGPUSlice = &inGPUSlice_;
    blitter_.finished = [this](uint32_t cycles) { blitFinished(cycles); };
    configureGPU();
}

void Tom::attachBus(JaguarBus* bus) {
    // The old bus is released only while it still names this Tom; one that another Tom has since
    // taken over keeps its new links. A null bus just detaches.
    if (bus_ && bus_ != bus && bus_->tom == this) {
        bus_->tom = nullptr;
        bus_->blitter = nullptr;
    }
    bus_ = bus;
    op_.bus = bus;
    blitter_.bus = bus;
    gpu_.bus = bus;
    if (bus) {
        bus->tom = this;
        bus->blitter = &blitter_;
    }
}

uint8_t Tom::readByte(uint32_t offset) {
    // The window repeats every 16 KiB. Its last 4 KiB, from 0x3000, is GPU RAM, so the index there
    // can't pass 0xFFF.
    const uint32_t o = offset & 0x3FFF;
    if (o >= 0x3000) return gpuRam_[o - 0x3000];
    if (o >= 0x2100 && o < 0x2120) return readGPURegister(o);
    if (o >= 0x2200 && o < 0x22A0) return blitter_.readByte(o - 0x2200);
    if (o >= 0x22A0) {
        note(o, false);
        return 0xFF;
    }
    switch (o) {
    case 0x00: case 0x01: return byteOf(memcon1, o);
    case 0x02: case 0x03: return byteOf(memcon2, o);
    case 0x04: case 0x05: return byteOf(currentHC(), o);
    case 0x06: case 0x07: return byteOf(uint16_t(vc), o);
    case 0x28: case 0x29: return byteOf(vmode, o);
    case 0x2E: case 0x2F: return byteOf(hp, o);
    case 0x3E: case 0x3F: return byteOf(vp, o);
    case 0x46: case 0x47: return byteOf(vdb, o);
    case 0x48: case 0x49: return byteOf(vde, o);
    case 0x4E: case 0x4F: return byteOf(vi, o);
    case 0x50: case 0x51: return byteOf(pitCounts().first, o);
    case 0x52: case 0x53: return byteOf(pitCounts().second, o);
    case 0xE0: return 0;
    // Only sources that are both pending and enabled show here; a disabled one stays hidden in
    // pending_ until its enable bit is set.
    case 0xE1: return pending_ & int1Enables_ & 0x1F;
    default: break;
    }
    if (o >= 0x10 && o < 0x18) {
        // The current object phrase, lowest 16 bits first, each pair high byte first.
        const uint32_t shift = 16 * ((o - 0x10) >> 1) + ((o & 1) ? 0 : 8);
        return uint8_t(op_.ob >> shift);
    }
    if (o < 0x400) note(o, false);
    // Registers that writeByte keeps in a field but that have no case above, such as olp, read as
    // whatever ram_ holds there, not as the value last written.
    return ram_[o];
}

void Tom::writeByte(uint32_t offset, uint8_t value) {
    const uint32_t o = offset & 0x3FFF;
    if (o >= 0x3000) {
        // Comes before the store, so anything the sync runs still sees the old byte.
        syncGPUTo68K(1);
        gpuRam_[o - 0x3000] = value;
        return;
    }
    if (o >= 0x2100 && o < 0x2120) return writeGPURegister(o, value);
    if (o >= 0x2200 && o < 0x22A0) return blitter_.writeByte(o - 0x2200, value);
    if (o >= 0x2200) return note(o, true);
    switch (o) {
    case 0x00: case 0x01: return setByte(memcon1, o, value);
    case 0x02: case 0x03: return setByte(memcon2, o, value);
    // The list pointer is written low word first.
    case 0x20: olp = (olp & 0xFFFF00FF) | uint32_t(value) << 8; return;
    case 0x21: olp = (olp & 0xFFFFFF00) | value; return;
    case 0x22: olp = (olp & 0x00FFFFFF) | uint32_t(value) << 24; return;
    case 0x23: olp = (olp & 0xFF00FFFF) | uint32_t(value) << 16; return;
    case 0x26: return setHi(obf, value);
    case 0x27:
        setLo(obf, value);
        // Counted on the low byte alone, so a word written high byte first counts once, when obf
        // is complete.
        ++obfWrites;
        return;
    case 0x28: case 0x29: return setByte(vmode, o, value);
    case 0x2E: case 0x2F: return setByte(hp, o, value);
    case 0x30: case 0x31: return setByte(hbb, o, value);
    case 0x32: case 0x33: return setByte(hbe, o, value);
    case 0x38: case 0x39: return setByte(hdb1, o, value);
    case 0x3A: case 0x3B: return setByte(hdb2, o, value);
    case 0x3C: case 0x3D: return setByte(hde, o, value);
    case 0x3E: case 0x3F: return setByte(vp, o, value);
    case 0x46: case 0x47: return setByte(vdb, o, value);
    case 0x48: case 0x49: return setByte(vde, o, value);
    case 0x4E: case 0x4F: return setByte(vi, o, value);
    case 0x50: return setHi(pitPrescaler_, value);
    case 0x51:
        setLo(pitPrescaler_, value);
        // The high byte doesn't arm the timer: a word write would otherwise start a period from a
        // half-updated prescaler.
        return armPIT();
    case 0x52: case 0x53:
        setByte(pitDivider_, o, value);
        return armPIT();
    case 0x58: case 0x59: return setByte(bg, o, value);
    case 0xE0:
        // Each set bit acknowledges its source. The request drops only when no enabled source is
        // left: with 0x05 pending and enabled, writing 0x01 leaves 0x04 and the request stays up.
        pending_ &= uint8_t(~(value & 0x1F));
        if ((pending_ & int1Enables_ & 0x1F) == 0) requestActive_ = false;
        return;
    case 0xE1:
        int1Enables_ = value & 0x1F;
        // Enabling a source that is already pending raises the request at once. Clearing enable
        // bits doesn't lower a request; that takes an acknowledge through 0xE0 or Jerry's level
        // falling.
        if (pending_ & value & 0x1F) requestActive_ = true;
        return;
    case 0xE2: return;
    default: break;
    }
    if (o < 0x400) note(o, true);
    ram_[o] = value;
}

// ---- interrupts ----

void Tom::raiseInterrupt(uint8_t source) {
    // Recorded even while disabled, so that a later write to 0xE1 can still deliver it.
    pending_ |= source;
    if (pending_ & int1Enables_ & 0x1F) requestActive_ = true;
}

void Tom::setJerryPending(bool level) {
    // Acts on changes of level only. A level that stays high after the 68000 acknowledges it
    // doesn't interrupt again until it has gone low and come back.
    if (level == lastJerryPresented_) return;
    lastJerryPresented_ = level;
    if (level) return raiseInterrupt(irqJerry);
    pending_ &= uint8_t(~irqJerry);
    if ((pending_ & int1Enables_ & 0x0F) == 0) requestActive_ = false;
}

// ---- interval timer ----

std::optional<double> Tom::pitPeriodUs() const {
    // A zero prescaler means the timer is off, whatever the divider holds.
    if (pitPrescaler_ == 0) return std::nullopt;
    // Both registers count from zero, so prescaler 1 and divider 2 last 2 x 3 = 6 system clocks,
    // given here in microseconds.
    return (double(pitPrescaler_) + 1) * (double(pitDivider_) + 1) / JaguarClock::systemHz(region_) * 1'000'000.0;
}

void Tom::armPIT() {
    // The period runs from the scheduler's present time, so rewriting a timer register starts the
    // count afresh.
    if (const auto period = pitPeriodUs()) scheduler_.schedule(EventScheduler::EventID::tomPIT, scheduler_.nowUs() + *period);
}

void Tom::pitFired() {
    raiseInterrupt(irqPIT);
    // The period is worked out again from the registers for each round.
    armPIT();
}

std::pair<uint16_t, uint16_t> Tom::pitCounts() const {
    const auto due = scheduler_.scheduledTime(EventScheduler::EventID::tomPIT);
    if (pitPrescaler_ == 0 || !due) return {pitPrescaler_, pitDivider_};
    const double clock = JaguarClock::systemHz(region_);
    // The scheduler's time doesn't include the 68000 batch in progress, so its cycles are added,
    // two system clocks each; without them a polling loop would see the counts stand still.
    const double now = scheduler_.nowUs() + 2.0 * double(m68kCyclesInBatch) / clock * 1'000'000.0;
    const double remaining = std::floor(clock * (*due - now) / 1'000'000.0);
    // Clamped before the conversion: a due time far off cannot overflow it.
    const double clamped = std::clamp(remaining, 1.0, 4.0e9);
    // With prescaler 1 and divider 2, 6 clocks left give n = 5, so 5 % 2 = 1 and 5 / 2 = 2, the
    // values just loaded; 1 clock left gives 0 and 0.
    const uint64_t n = uint64_t(clamped) - 1;
    const uint64_t period = uint64_t(pitPrescaler_) + 1;
    return {uint16_t(n % period), uint16_t(n / period)};
}

// ---- state ----

void Tom::saveState(StateWriter& w) const { saveState(w, true); }

void Tom::saveState(StateWriter& w, bool withPicture) const {
    // The order of these values is the record's format. loadStateLeavingPicture reads them back by
    // position into 19 slots, so a change here needs the same change in both of its lists.
    for (uint16_t v : {memcon1, memcon2, vmode, hp, vp, vdb, vde, vi, border1, hbb, hbe, hdb1, hdb2, hde, border2, bg,
                       obf, gEnd, gCtrl})
        w.u16(v);
    w.u32(vc);
    w.u32(olp);
    w.u32(gPC);
    w.raw(ram_.data(), ram_.size());
    w.raw(gpuRam_.data(), gpuRam_.size());
    w.u8(int1Enables_);
    w.u8(pending_);
    w.boolean(requestActive_);
    w.boolean(lastJerryPresented_);
    w.u16(pitPrescaler_);
    w.u16(pitDivider_);
    w.u64(cyclesIntoHalfline);
    w.u32(gpu_.latches);
    w.i64(gpuBudgetLeft);
    w.u64(m68kCyclesInBatch);
    // Without the picture its count is left out too, so such a record must be loaded with a null
    // picture pointer.
    if (withPicture) w.array(std::span<const uint32_t>(framebuffer_.data(), framebuffer_.size()));
    w.u64(op_.ob);
    blitter_.saveState(w);
    gpu_.saveState(w);
}

bool Tom::loadState(StateReader& r) {
    LoadedPicture picture;
    if (!loadStateLeavingPicture(r, &picture)) return false;
    // The picture still points into the reader's bytes, so it is copied while they are there.
    takePicture(picture, 0, picture.count * sizeof(uint32_t));
    return true;
}

// Reads everything into locals and checks it before touching the machine, so a refused record
// leaves the registers and memories as they were. A null picture means the record holds none.
bool Tom::loadStateLeavingPicture(StateReader& r, LoadedPicture* picture) {
    std::array<uint16_t, 19> regs{};
    for (auto& v : regs) v = r.u16();
    const uint32_t newVC = r.u32(), newOLP = r.u32(), newGPC = r.u32();
    // Where they lie in the state, copied once all checked out.
    const uint8_t* ram = r.view(int64_t(ramSize));
    const uint8_t* gpuRam = r.view(int64_t(gpuRamSize));
    const uint8_t enables = r.u8(), pending = r.u8();
    const bool request = r.boolean(), jerryLevel = r.boolean();
    const uint16_t prescaler = r.u16(), divider = r.u16();
    const uint64_t intoHalfline = r.u64();
    const uint32_t latches = r.u32();
    const int64_t budget = r.i64();
    const uint64_t batch = r.u64();
    // A u32 count, then the values (StateReader::array's layout), checked where they lie:
    // copied (takePicture) once the caller's whole state passed.
    LoadedPicture loaded;
    if (picture) {
        loaded.count = r.u32();
        // Checked before the view is taken: with 10 bytes left, at most 2 pixels fit.
        if (uint64_t(loaded.count) > uint64_t(r.remaining()) / sizeof(uint32_t)) r.fail();
        else if (!r.failed()) loaded.pixels = r.view(int64_t(loaded.count) * int64_t(sizeof(uint32_t)));
    }
    const uint64_t ob = r.u64();
    // vc has 12 bits, an 11-bit halfline and the field flag 0x800. The picture's size must match
    // some column width at the present fbHeight_, so the framebuffer has to be configured first.
    if (r.failed() || (newVC & ~0xFFFu) || enables > 0x1F || pending > 0x1F || intoHalfline > maxPositionClocks ||
        batch > maxPositionClocks || budget < minGPUBudget || budget > gpuHalflineBudget ||
        (picture && columnClocksFor(loaded.count) == 0)) {
        r.fail();
        return false;
    }
    // The blitter and the GPU check their own records; a GPU refusal puts the blitter back
    // (from storage kept from load to load).
    blitterBefore_.data.clear();
    blitter_.saveState(blitterBefore_);
    if (!blitter_.loadState(r)) return false;
    if (!gpu_.loadState(r)) {
        // By now the blitter holds the new record, so the copy saved above is loaded back into it.
        StateReader back(blitterBefore_.data);
        blitter_.loadState(back);
        r.fail();
        return false;
    }
    // Nothing from here on can fail.
    size_t i = 0;
    for (uint16_t* f : {&memcon1, &memcon2, &vmode, &hp, &vp, &vdb, &vde, &vi, &border1, &hbb, &hbe, &hdb1, &hdb2,
                        &hde, &border2, &bg, &obf, &gEnd, &gCtrl})
        *f = regs[i++];
    vc = newVC;
    olp = newOLP;
    gPC = newGPC;
    std::memcpy(ram_.data(), ram, ramSize);
    std::memcpy(gpuRam_.data(), gpuRam, gpuRamSize);
    int1Enables_ = enables;
    pending_ = pending;
    requestActive_ = request;
    lastJerryPresented_ = jerryLevel;
    pitPrescaler_ = prescaler;
    pitDivider_ = divider;
    cyclesIntoHalfline = intoHalfline;
    gpu_.latches = latches;
    gpuBudgetLeft = budget;
    m68kCyclesInBatch = batch;
    op_.ob = ob;
    // Not part of the record. The blitter reads this flag through its pointer, so a value left
    // from before the load would reach it.
    inGPUSlice_ = false;
    if (picture) *picture = loaded;
    return true;
}

// from and to are byte offsets into the picture, so a caller can copy just a part of it.
void Tom::takePicture(const LoadedPicture& picture, size_t from, size_t to) {
    // The picture's length tells its pixel width (older states hold four-clock pictures).
    columnClocks_ = shownColumnClocks_ = columnClocksFor(picture.count);
    fbWidth_ = shownWidth_ = columnsAt(columnClocks_);
    widthOpen_ = true;
    // The field drawn starts as the one shown. Pictures of another size take all of it.
    const size_t bytes = picture.count * sizeof(uint32_t);
    // New storage is zero outside the range asked for, so a change of size widens the range to the
    // whole picture.
    if (framebuffer_.size() != picture.count || work_.size() != picture.count) {
        framebuffer_.zeroed(picture.count);
        work_.zeroed(picture.count);
        from = 0;
        to = bytes;
    }
    to = std::min(to, bytes);
    if (from >= to) return;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(reinterpret_cast<uint8_t*>(framebuffer_.data()) + from, picture.pixels + from, to - from);
    } else {
        // Rounds outwards to whole pixels: bytes 6 to 9 decode pixels 1 and 2.
        for (size_t i = from / 4; i < (to + 3) / 4; ++i)
            framebuffer_[i] = StateReader(picture.pixels + 4 * i, 4).u32();
    }
    // Copied from framebuffer_, whose pixels are already in the host's byte order.
    std::memcpy(reinterpret_cast<uint8_t*>(work_.data()) + from, reinterpret_cast<const uint8_t*>(framebuffer_.data()) + from,
                to - from);
}

}  // namespace vantile::jaguar
