#include "systems/jaguar/JaguarMachine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <cstring>
#include <limits>

namespace vantile::jaguar {

namespace {

using EventID = EventScheduler::EventID;

constexpr uint32_t blobTag = 0x5347414A;  // "JAGS"

// An entry long pointing at an even address inside the cartridge window.
bool validEntry(uint8_t b0, uint8_t b1, uint8_t b3) { return b0 == 0x00 && b1 >= 0x80 && b1 < 0xE0 && (b3 & 1) == 0; }

}  // namespace

JaguarMachine::JaguarMachine(std::unique_ptr<JaguarBus> bus, VideoRegion region)
    : bus_(std::move(bus)),
      region_(region),
      tom_(scheduler_, region),
      jerry_(scheduler_, region),
      cpu_(*bus_, CPUModel::m68000) {
    tom_.attachBus(bus_.get());
    jerry_.attachBus(bus_.get());
    tom_.jerry = &jerry_;
    jerry_.halflinePosition = [this] { return tom_.cyclesIntoHalfline + 2 * tom_.m68kCyclesInBatch; };
    // The GPU is brought up to the 68000's position before the 68000 reads main memory.
    cpu_.ramReadSync = [this] { tom_.syncGPUTo68K(64); };
}

std::vector<uint8_t> JaguarMachine::normalisedCartridge(std::vector<uint8_t> c) {
    if (c.size() < minCartSize) return c;
    const uint8_t b0 = c[0x404], b1 = c[0x405], b2 = c[0x406], b3 = c[0x407];
    if (validEntry(b0, b1, b3) || !validEntry(b1, b0, b2)) return c;
    for (size_t i = 0; i + 1 < c.size(); i += 2) std::swap(c[i], c[i + 1]);
    return c;
}

std::unique_ptr<JaguarMachine> JaguarMachine::hleBoot(const std::vector<uint8_t>& cart, VideoRegion region) {
    if (cart.size() < minCartSize) throw MachineError(MachineError::Kind::badCartridge, "cartridge too short");
    auto bus = std::make_unique<JaguarBus>(JaguarBus::dramSize);
    bus->loadCartridge(normalisedCartridge(cart));
    auto m = std::make_unique<JaguarMachine>(std::move(bus), region);
    m->setupHLE();
    return m;
}

std::unique_ptr<JaguarMachine> JaguarMachine::biosBoot(const std::vector<uint8_t>& cart, const std::vector<uint8_t>& bios,
                                                       VideoRegion region) {
    if (cart.size() < minCartSize || bios.size() < 8)
        throw MachineError(MachineError::Kind::badCartridge, "cartridge or boot ROM too short");
    auto bus = std::make_unique<JaguarBus>(JaguarBus::dramSize);
    bus->loadCartridge(normalisedCartridge(cart));
    bus->loadBIOS(bios);
    auto m = std::make_unique<JaguarMachine>(std::move(bus), region);
    m->setupBIOSBoot();
    return m;
}

// What the boot ROM leaves behind when it hands over to a cartridge.
void JaguarMachine::setupHLE() {
    JaguarBus& b = *bus_;
    const bool pal = region_ == VideoRegion::pal;
    uint32_t entry = 0x802000;
    try {
        const uint32_t e = b.readLong(0x800404) & 0xFFFFFF;
        if (e >= 0x800000 && e < 0xE00000 && (e & 1) == 0) entry = e;
    } catch (const BusError&) {
    }
    b.writeLong(0x000000, 0x00004000);
    b.writeLong(0x000004, entry);
    // Bus and address errors drop the group-0 frame's extra 8 bytes; the rest return.
    b.writeWord(0x000400, 0x508F);
    b.writeWord(0x000402, 0x4E73);
    b.writeWord(0x000404, 0x4E73);
    b.writeLong(0x008, 0x400);
    b.writeLong(0x00C, 0x400);
    for (uint32_t a = 0x010; a < 0x400; a += 4) b.writeLong(a, 0x404);
    b.writeWord(0x000804, 0x0001);

    uint8_t romFlags = 0;
    try {
        romFlags = b.readByte(0x800400);
    } catch (const BusError&) {
    }
    tom_.memcon1 = uint16_t((romFlags & 0x1E) | 0x1861);
    b.writeWord(0xF10012, pal ? 226 : 181);  // clk2
    b.writeWord(0xF10014, 4);                // clk3
    tom_.gEnd = 7;
    b.writeWord(0xF1A10C, 7);  // dEnd

    // An object list of one stop object.
    b.writeLong(0x001000, 0x00000004);
    b.writeLong(0x001004, 0x00000000);
    tom_.olp = 0x001000;

    tom_.vmode = 0;
    tom_.hp = pal ? 850 : 844;
    tom_.vp = pal ? 623 : 523;
    tom_.vdb = 46;
    tom_.vde = 496;
    tom_.hdb1 = tom_.hdb2 = 189;
    tom_.hde = 1654;
    tom_.vi = 497;

    // I2S at 1,280 system clocks a sample: sclk first, then the mode that arms it.
    b.writeWord(0xF1A150, 19);
    b.writeWord(0xF1A154, 0x15);

    tom_.configureFramebuffer(Tom::tvColumns, Tom::tvRows);
    scheduler_.schedule(EventID::halfline, JaguarClock::halflinePeriodUs(region_));
    cpu_.reset();
    startBS94Block();
}

// Cartridges whose boot block loads a "BS94" block: the boot ROM decrypts the
// cartridge's boot block and runs it on the GPU; theirs copies the block (header at
// 0x80040C: the tag, the destination, the length; the code from 0x800418) into DRAM and
// starts the GPU there in register bank 1, leaving the 68000 idle. The block cannot be
// run without the boot ROM's key, so the start-up does what it does (NOTES.md).
void JaguarMachine::startBS94Block() {
    JaguarBus& b = *bus_;
    constexpr uint32_t header = 0x80040C, code = 0x800418, tag = 0x42533934;  // "BS94"
    uint32_t destination = 0, length = 0;
    try {
        if (b.readLong(header) != tag) return;
        destination = b.readLong(header + 4) & 0xFFFFFF;
        length = b.readLong(header + 8);
    } catch (const BusError&) {
        return;
    }
    // A block that does not fit in DRAM, or runs past the cartridge, is no loader's.
    const uint64_t cartridgeEnd = JaguarBus::cartBase + uint64_t(b.cart().size());
    if (destination & 3 || uint64_t(destination) + length > JaguarBus::dramSize || code + uint64_t(length) > cartridgeEnd)
        return;
    for (uint32_t i = 0; i < length; ++i) b.writeByte(destination + i, b.readByte(code + i));
    b.writeWord(0x000406, 0x60FE);  // the 68000 waits: bra.s *
    b.writeLong(0x000004, 0x000406);
    cpu_.reset();
    RiscCore& gpu = tom_.gpu();
    gpu.pc = destination;
    gpu.setFlags(RiscCore::flagRegPage);
    gpu.ctrl |= 1;
}

void JaguarMachine::setupBIOSBoot() {
    JaguarBus& b = *bus_;
    const auto& rom = b.bios();
    for (uint32_t i = 0; i < 8; ++i) b.writeByte(i, rom[i]);
    for (uint32_t a = 0x008; a < 0x400; a += 4) b.writeLong(a, 0x00E005DC);
    const bool pal = region_ == VideoRegion::pal;
    tom_.hp = pal ? 850 : 844;
    tom_.vp = pal ? 623 : 523;
    tom_.configureFramebuffer(Tom::tvColumns, Tom::tvRows);
    scheduler_.schedule(EventID::halfline, JaguarClock::halflinePeriodUs(region_));
    cpu_.reset();
}

// ---- frame loop ----

void JaguarMachine::runFrames(int count) {
    if (count <= 0) return;
    halflinesSinceField_ = 0;
    run(frameCount_ + count, -1);
}

void JaguarMachine::runHalflines(int count) {
    if (count > 0) run(std::numeric_limits<int64_t>::max(), count);
}

// Until frameCount_ reaches `target` or `halflines` more halflines were drawn (never, when
// negative).
void JaguarMachine::run(int64_t target, int64_t halflines) {
    const double m68kPerUs = JaguarClock::m68kHz(region_) / 1'000'000.0;
    const double riscPerUs = JaguarClock::systemHz(region_) / 1'000'000.0;
    while (frameCount_ < target && halflines != 0) {
        const double gap = scheduler_.timeToNextEvent();
        if (!std::isfinite(gap)) throw MachineError(MachineError::Kind::noEvents, "no events");
        const auto budget = uint64_t(gap * m68kPerUs);
        if (budget > 0) runM68kBatch(budget);
        tom_.cyclesIntoHalfline += uint64_t(gap * riscPerUs);
        const auto id = scheduler_.dispatchNext();
        if (!id) continue;
        switch (*id) {
        case EventID::halfline:
            if (halflineStep()) ++frameCount_;
            --halflines;
            break;
        case EventID::tomPIT: tom_.pitFired(); break;
        case EventID::jerryPIT1:
        case EventID::jerryPIT2:
            jerry_.runDSPToNow();
            jerry_.pitFired(*id == EventID::jerryPIT1 ? 1 : 2);
            jerry_.runDSPToNextEvent();
            break;
        case EventID::i2s:
            jerry_.runDSPToNow();
            jerry_.i2sFired();
            jerry_.runDSPToNextEvent();
            break;
        case EventID::uart: break;
        }
    }
}

void JaguarMachine::runM68kBatch(uint64_t budget) {
    uint64_t executed = 0;
    while (executed < budget) {
        tom_.setJerryPending(jerry_.enabledPending() != 0);
        if (cpuHalted_) break;
        if (tom_.irqPresented() && cpu_.pendingInterruptAccepted(2)) {
            takeInterrupt();
            executed += interruptCycles;
            continue;
        }
        if (cpu_.stopped) break;
        tom_.m68kCyclesInBatch = executed;
        try {
            // Every instruction costs time, so a batch always ends.
            executed += uint64_t(std::max(cpu_.step(), 1));
        } catch (...) {
            cpuHalted_ = true;
        }
    }
    // The gap now counts in cyclesIntoHalfline: what runs until the next batch (events,
    // the GPU and DSP slices) must not see this batch's cycles a second time.
    tom_.m68kCyclesInBatch = 0;
}

// Tom's interrupt: level 2 through vector 64.
void JaguarMachine::takeInterrupt() {
    try {
        cpu_.triggerVectoredInterrupt(2, interruptVector);
        tom_.acknowledgeInterrupt();
    } catch (...) {
        cpuHalted_ = true;
    }
}

bool JaguarMachine::halflineStep() {
    const bool done = tom_.advanceHalfline();
    bool presented = false;
    if (++halflinesSinceField_ >= forcedFieldHalflines) {
        tom_.vc = ~tom_.vc & 0x800;
        presented = true;
    } else {
        presented = done;
    }
    if (presented) {
        tom_.presentField();
        halflinesSinceField_ = 0;
    }
    tom_.checkVideoInterrupt();
    // A walk that faults still lets the halfline finish and the next one be armed, so
    // the console keeps running once the error has left this call.
    std::exception_ptr walkError;
    try {
        if (tom_.drawHalfline() && halflineHook) halflineHook(tom_.vc);
    } catch (const BusError&) {
        walkError = std::current_exception();
    }
    tom_.finishGPUHalfline();
    jerry_.startDSPHalfline(Jerry::halflineBudget, JaguarClock::halflinePeriodUs(region_));
    if (tom_.vi != 0 && (tom_.vc & 0x7FF) == tom_.vi) jerry_.raiseDSPInterrupt(4);
    scheduler_.schedule(EventID::halfline, scheduler_.nowUs() + JaguarClock::halflinePeriodUs(region_));
    if (walkError) {
        if (presented) ++frameCount_;
        std::rethrow_exception(walkError);
    }
    return presented;
}

// ---- state ----

std::vector<uint8_t> JaguarMachine::saveState() const {
    StateWriter w(int64_t(bus_->dramCount) + 0x10000);
    saveState(w);
    return std::move(w.data);
}

void JaguarMachine::saveState(StateWriter& w) const {
    w.u16(0x414A);
    w.u16(0x5347);
    w.u16(uint16_t(stateVersion));
    w.u16(0);
    w.u8(region_ == VideoRegion::pal ? 1 : 0);
    w.u64(uint64_t(frameCount_));
    w.boolean(cpuHalted_);
    saveParts(w);
    w.bytes(std::span<const uint8_t>(bus_->dramPtr, bus_->dramCount));
}

void JaguarMachine::saveParts(StateWriter& w, bool withPicture) const {
    cpu_.saveState(w);
    tom_.saveState(w, withPicture);
    jerry_.saveState(w);
    scheduler_.saveState(w);
}

bool JaguarMachine::loadState(std::span<const uint8_t> blob) { return loadStateOver(blob, 0, blob.size(), false); }

bool JaguarMachine::loadStateOver(std::span<const uint8_t> blob, size_t changedFrom, size_t changedTo, bool pictureHeld,
                                  bool mustLoad) {
    // Jerry's record is checked against the time the scheduler's record (after it)
    // restores. The scheduler's record (time, count, nine bytes an entry) ends where the
    // DRAM block begins, so its time is found from the end; the load then confirms it.
    const size_t dramBlock = 4 + size_t(bus_->dramCount);
    if (blob.size() < dramBlock + 12 + 16) return false;
    const size_t schedEnd = blob.size() - dramBlock;
    auto le = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | blob[at + size_t(i)];
        return v;
    };
    if (le(schedEnd, 4) != bus_->dramCount) return false;
    std::array<double, EventScheduler::eventCount + 1> clocks{};
    size_t clockCount = 0;
    for (int c = 0; c <= EventScheduler::eventCount; ++c) {
        const size_t size = 12 + 9 * size_t(c);
        if (schedEnd < size + 16) break;
        const size_t at = schedEnd - size;
        if (le(at + 8, 4) == uint64_t(c)) clocks[clockCount++] = std::bit_cast<double>(le(at, 8));
    }
    if (clockCount == 0) return false;

    // A refused blob has left DRAM, Tom's picture, the frame count and the halt flag alone
    // (readBlob writes them last, once all else checked out), so only the other parts are
    // kept to be put back: DRAM and the picture are most of a state. A load that must
    // pass keeps nothing: each try loads every part whole, and a refusal stops the caller.
    const double nowBefore = scheduler_.nowUs();
    if (!mustLoad) {
        backup_.data.clear();
        saveParts(backup_, false);
    }
    for (size_t i = 0; i < clockCount; ++i) {
        if (readBlob(blob, clocks[i], changedFrom, changedTo, pictureHeld)) return true;
        if (mustLoad) continue;
        StateReader back(backup_.data);
        if (cpu_.loadState(back) && tom_.loadStateLeavingPicture(back, nullptr) && jerry_.loadState(back, nowBefore))
            (void)scheduler_.loadState(back);
    }
    return false;
}

bool JaguarMachine::readBlob(std::span<const uint8_t> blob, double clockUs, size_t changedFrom, size_t changedTo,
                             bool pictureHeld) {
    StateReader r(blob);
    const uint32_t tag = r.u16() | uint32_t(r.u16()) << 16;
    const uint32_t version = r.u16() | uint32_t(r.u16()) << 16;
    const uint8_t region = r.u8();
    if (r.failed() || tag != blobTag || version != stateVersion || region != (region_ == VideoRegion::pal ? 1 : 0))
        return false;
    const uint64_t frames = r.u64();
    const bool halted = r.boolean();
    if (r.failed() || frames > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    if (!std::isfinite(clockUs) || clockUs < 0) return false;
    Tom::LoadedPicture picture;
    if (!cpu_.loadState(r) || !tom_.loadStateLeavingPicture(r, &picture) || !jerry_.loadState(r, clockUs) ||
        !scheduler_.loadState(r))
        return false;
    if (scheduler_.nowUs() != clockUs) return false;
    // Without a halfline event no field is ever presented; one due far ahead would let
    // the 68000 run for hours before it. (The next halfline is armed at now + period,
    // which may round a hair past one period.)
    const double period = JaguarClock::halflinePeriodUs(region_) * (1 + 1e-9);
    const auto due = scheduler_.scheduledTime(EventID::halfline);
    if (!due || !(std::fabs(*due - scheduler_.nowUs()) <= period)) return false;
    // Nothing after this point may refuse the blob: a refusal leaves DRAM as it was.
    if (r.u32() != bus_->dramCount || r.remaining() != int64_t(bus_->dramCount)) return false;
    const uint8_t* dram = r.view(bus_->dramCount);
    if (r.failed() || r.remaining() != 0) return false;
    // Of DRAM and a picture held, the changed bytes (those within them, from their start).
    auto within = [&](const uint8_t* at, size_t count, size_t& from, size_t& to) {
        const size_t start = size_t(at - blob.data());
        from = std::clamp(changedFrom, start, start + count) - start;
        to = std::clamp(std::max(changedFrom, changedTo), start, start + count) - start;
    };
    size_t from = 0, to = 0;
    within(dram, bus_->dramCount, from, to);
    if (from < to) std::memcpy(bus_->dramPtr + from, dram + from, to - from);
    // A picture is held where it lies in the blob as the last one loaded did.
    const size_t pictureBytes = picture.count * sizeof(uint32_t), pictureAt = size_t(picture.pixels - blob.data());
    if (pictureHeld && pictureAt == loadedPictureAt_) within(picture.pixels, pictureBytes, from, to);
    else from = 0, to = pictureBytes;
    tom_.takePicture(picture, from, to);
    loadedPictureAt_ = pictureAt;
    frameCount_ = int64_t(frames);
    cpuHalted_ = halted;
    return true;
}

}  // namespace vantile::jaguar
