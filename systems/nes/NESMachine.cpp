#include "systems/nes/NESMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/mos6502/CPU6502Execute.hpp"
#include "systems/nes/NESPalette.hpp"

namespace vantile::nes {

namespace {

struct Timing {
    double masterClock;
    int64_t cpuDivider, accessOffset, nmiSampleOffset;
    double frameRate;
};

Timing timingFor(NESRegion region) {
    switch (region) {
        case NESRegion::pal: return {26601712.5, 16, 5, 6, 50.006978908188586};
        case NESRegion::dendy: return {26601712.5, 15, 5, 5, 50.006978908188586};
        default: return {21477272.727272727, 12, 4, 4, 60.098813897440515};
    }
}

// A frame that never reaches vertical blank (rendering and NMI off forever) still ends.
constexpr int64_t kMaxFrameCycles = 200001;

}  // namespace

std::string printableTestText(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t c : bytes) {
        if (c == '\n') {
            out += " | ";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c >= 0xA0) {  // Latin-1's letters and signs
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

NESMachine::NESMachine(const std::vector<uint8_t>& rom, const std::string& name,
                       const std::optional<std::vector<uint8_t>>& fdsBIOS) {
    // A developer switch, read once per process.
    static const bool testROMDiagnostic = std::getenv("NES_TESTROM") != nullptr;
    reportTestResults_ = testROMDiagnostic;
    std::optional<FDSDisk> disk;
    std::optional<NESHeader> header;
    if (fdsBIOS) disk = FDSDisk::load(rom);  // the RAM adapter is always NTSC
    else header = NESHeader::parse(rom, name);
    region_ = !header ? NESRegion::ntsc
              : header->region ? *header->region
                               : regionFromName(name).value_or(NESRegion::ntsc);
    const Timing timing = timingFor(region_);
    cpuDivider_ = timing.cpuDivider;
    accessOffset_ = timing.accessOffset;
    nmiSampleOffset_ = timing.nmiSampleOffset;
    frameRate_ = timing.frameRate;

    cpuMap_ = std::make_unique<CPUMap>();
    ppuMap_ = std::make_unique<PPUMap>();
    if (disk) {
        cart_ = std::make_unique<Cartridge>(makeDiskCartridge(*fdsBIOS, name));
        auto board = std::make_unique<FDSBoard>(*cart_, *cpuMap_, *ppuMap_, std::move(*disk));
        diskBoard_ = board.get();
        mapper_ = std::move(board);
    } else {
        cart_ = std::make_unique<Cartridge>(makeCartridge(*header, rom, name));
        mapper_ = makeMapper(*cart_, *cpuMap_, *ppuMap_);
    }
    ppu_.emplace(region_, *ppuMap_, mapper_.get(), NESPalette::ntsc());
    apu_.emplace(region_, timing.masterClock / static_cast<double>(cpuDivider_));

    mapper_->core = this;
    apu_->host = this;
    if (diskBoard_) {
        diskBoard_->audio.output = &apu_->expansionLevel;
        diskBoard_->peek = [this](uint16_t address) { return debugRead(address); };
    }
    ppu_->watched = mapper_->watchesPPU;
    ppu_->a12Filter = mapper_->watchesA12Only;
    lazyPicture_ = (!mapper_->watchesPPU || mapper_->countsA12) && !mapper_->wantsCPUCycle && !mapper_->watchesReads;
    countedIRQ_ = lazyPicture_ && mapper_->countsA12;
    ppu_->watchedSpans = countedIRQ_;
    lazyAudio_ = diskBoard_ == nullptr;
    fastBus_ = lazyPicture_ && lazyAudio_ && !mapper_->watchesReads;
    cpu_.emplace(*this, mos6502::CPU6502Variant::ricoh2A03);
    powerOn();
}

NESMachine::~NESMachine() = default;

void NESMachine::powerOn() {
    ram_.fill(0);
    std::memset(ppuMap_->ciram, 0, sizeof ppuMap_->ciram);
    openBus_ = 0;
    oamDMAPending_ = dmcDMAPending_ = dmcDMAAborted_ = false;
    oamDMAPage_ = dmcDMAAttempt_ = 0;
    masterClock_ = cycleCount_ = accessTime_ = 0;
    padShift_ = {0, 0};
    padStrobe_ = false;
    padLatchPending_ = false;
    padLatchValue_ = 0;
    padLatchCycle_ = 0;
    padBit_ = {0, 0};
    lastReadAddress_ = -1;
    dmaEndCycle_ = -2;
    internalBus_ = 0;
    busSplit_ = false;

    ppu_->powerOn();
    ppu_->nextDotTime = 1;
    apu_->powerOn();
    apu_->reset(cycleCount_);
    audioCycle_ = 0;
    audioDue_ = apu_->nextEventCycle(0);
    mapper_->powerOn();
    ppu_->reportedA12 = -1;
    planPicture();
    audioOut_.clear();

    cpu_->irqLine = false;
    cpu_->setNMILine(false);
    cpu_->restoreInternalState(false, false, false, 0);
    cpu_->powerOn();
}

void NESMachine::softReset() {
    syncPictureIfLazy(masterClock_);
    syncAudioIfLazy();
    ppu_->softReset();
    apu_->reset(cycleCount_);
    syncAudioIfLazy();  // plans the frame counter's restart
    cpu_->reset();
}

void NESMachine::runUntilFrameOr(int64_t cycles) {
    ppu_->frameReady = false;
    const int64_t start = cycleCount_;
    while (!ppu_->frameReady && cycleCount_ - start < cycles) cpu_->step();
    syncPictureIfLazy(masterClock_);
    syncAudioIfLazy();
    apu_->endFrame(audioOut_, audioScratch_.data(), static_cast<int>(audioScratch_.size()));
}

void NESMachine::runFrame() {
    runUntilFrameOr(kMaxFrameCycles);
    if (reportTestResults_) checkTestResult();
}

void NESMachine::runCPUCycles(int64_t cycles) { runUntilFrameOr(std::min(cycles, kMaxFrameCycles)); }

void NESMachine::setInput(int port, uint32_t state) {
    if (port < 0 || port > 1) return;
    // The pad's report order: A, B, Select, Start, Up, Down, Left, Right.
    const uint32_t report = ((state >> 4) & 0x0F) | ((state & 0x0F) << 4);
    pads_[static_cast<size_t>(port)] = report;
    if (padStrobe_) padShift_[static_cast<size_t>(port)] = report;
}

// ---- the bus ----

[[gnu::always_inline]] inline void NESMachine::endCycle() {
    // The CPU samples both interrupt lines at the same point of the cycle: a board IRQ
    // raised by a picture-unit fetch after that point is seen one cycle later.
    const int64_t samplePoint = accessTime_ + nmiSampleOffset_;
    if (lazyPicture_) {
        // Its NMI output, and the IRQ of a board counting A12 rises, change between syncs
        // only at or after the points pictureDue stops at.
        if (masterClock_ >= pictureDue_) syncPicture(masterClock_);
        if (linesToCheck_) [[unlikely]] sampleLines();
        return;
    }
    catchUpPicture(samplePoint);
    bool boardIRQ = mapper_->irqLine;
    catchUpPicture(masterClock_);
    if (mapper_->wantsCPUCycle) {
        mapper_->cpuCycle();
        boardIRQ = mapper_->irqLine;
    }
    cpu_->setNMILine(ppu_->nmiLevelAt(samplePoint));
    cpu_->irqLine = (int(apu_->frameIRQ) | int(apu_->dmcIRQ) | int(boardIRQ)) != 0;  // no branches on the hot path
}

void NESMachine::write(uint16_t address, uint8_t value) {
    beginCycle();
    openBus_ = value;
    busSplit_ = false;
    lastReadAddress_ = -1;
    if (address < 0x2000) {
        ram_[address & 0x7FF] = value;
    } else if (address < 0x4000) {
        syncPictureIfLazy(accessTime_);
        ppu_->writeRegister(address, value, accessTime_);
        replanPicture();
    } else if (address < 0x4020) {
        if (address == 0x4014) {
            oamDMAPage_ = value;
            oamDMAPending_ = true;
        } else if (address == 0x4016) {
            writePadLatch(value);
        } else if (address <= 0x4017) {
            syncAudioIfLazy();
            apu_->write(address, value, cycleCount_);
        }
    } else {
        syncPictureIfLazy(accessTime_);  // a board write may re-point the picture unit's memory
        mapper_->cpuWrite(address, value);
        replanPicture();
    }
    endCycle();
}

[[gnu::always_inline]] inline uint8_t NESMachine::busRead(uint16_t address) {
    uint8_t value;
    if (address < 0x2000) {
        value = ram_[address & 0x7FF];
    } else if (address < 0x6000) [[unlikely]] {
        value = readPorts(address);
    } else {
        const int page = address >> 12;
        value = (cpuMap_->readable >> page) & 1 ? cpuMap_->pages[page][address & 0xFFF] : openBus_;
        if (mapper_->watchesReads) value = mapper_->cpuReadHook(address, value);
    }
    lastReadAddress_ = address;
    if (address != 0x4015) {
        openBus_ = value;
        busSplit_ = false;
    } else {
        internalBus_ = value;  // $4015 drives only the CPU's side of the bus
        busSplit_ = true;
    }
    return value;
}

// The picture unit's registers, the I/O ports and the board's low registers: kept out
// of line so that the RAM and ROM reads stay small.
void NESMachine::sampleLines() {
    --linesToCheck_;
    const int64_t samplePoint = accessTime_ + nmiSampleOffset_;
    cpu_->setNMILine(ppu_->nmiLevelAt(samplePoint));
    // The picture unit may have run past the sample point: a board IRQ it raised later is
    // seen in the next cycle.
    const bool boardIRQ = mapper_->irqLine && mapper_->irqTime <= samplePoint;
    cpu_->irqLine = (int(apu_->frameIRQ) | int(apu_->dmcIRQ) | int(boardIRQ)) != 0;
    if (linesToCheck_ == 0) {
        // Quiet until the audio unit's next event or the first cycle that ends at or
        // after the picture unit's.
        const int64_t pictureCycle =
            pictureDue_ <= masterClock_ ? cycleCount_ : cycleCount_ + (pictureDue_ - masterClock_ + cpuDivider_ - 1) / cpuDivider_;
        quietUntil_ = std::min(audioDue_, pictureCycle);
    }
}

uint8_t NESMachine::readPorts(uint16_t address) {
    if (address < 0x4000) {
        syncPictureIfLazy(accessTime_);
        const uint8_t value = ppu_->readRegister(address, accessTime_);
        replanPicture();
        return value;
    }
    if (address < 0x4020) return readIO(address);
    syncPictureIfLazy(accessTime_);
    return mapper_->cpuReadLow(address, openBus_);
}

void NESMachine::writePadLatch(uint8_t value) {
    settlePadLatch();
    if (!(cycleCount_ & 1)) {
        padLatchPending_ = true;
        padLatchValue_ = value;
        padLatchCycle_ = cycleCount_ + 1;
    } else {
        padLatchPending_ = false;
        applyPadLatch(value);
    }
}

void NESMachine::applyPadLatch(uint8_t value) {
    const bool strobe = value & 1;
    if (strobe || padStrobe_) padShift_ = {pads_[0], pads_[1]};
    padStrobe_ = strobe;
}

uint8_t NESMachine::readIO(uint16_t address) {
    if (address == 0x4016 || address == 0x4017) {
        settlePadLatch();
        const size_t port = address & 1;
        auto& shift = padShift_[port];
        if (lastReadAddress_ != address) {
            padBit_[port] = static_cast<uint8_t>(shift & 1);
            if (padStrobe_) shift = pads_[port];
            else shift = (shift >> 1) | 0x80;
        }
        return static_cast<uint8_t>((openBus_ & 0xE0) | padBit_[port]);
    }
    if (address == 0x4015) {
        syncAudioIfLazy();
        const uint8_t internal = busSplit_ ? internalBus_ : openBus_;
        return static_cast<uint8_t>((apu_->readStatus(cycleCount_) & ~0x20) | (internal & 0x20));
    }
    return openBus_;
}

uint8_t NESMachine::read(uint16_t address) {
    // The common cycle, kept apart so that it stays short: RAM or cartridge memory with
    // the picture and audio units running behind and nothing due this cycle (no sync, no
    // interrupt-line sample), no DMA waiting, no board read hook.
    if (fastBus_ && cycleCount_ + 1 < quietUntil_ && !(oamDMAPending_ | dmcDMAPending_) &&
        (address < 0x2000 || address >= 0x6000)) [[likely]] {
        ++cycleCount_;
        accessTime_ = masterClock_ + accessOffset_;
        masterClock_ += cpuDivider_;
        uint8_t value;
        if (address < 0x2000) {
            value = ram_[address & 0x7FF];
        } else {
            const int page = address >> 12;
            value = (cpuMap_->readable >> page) & 1 ? cpuMap_->pages[page][address & 0xFFF] : openBus_;
        }
        lastReadAddress_ = address;
        openBus_ = value;
        return value;
    }
    return readSlow(address);
}

uint8_t NESMachine::readSlow(uint16_t address) {
    // A cut request that met a write cycle is gone.
    if (dmcDMAAborted_ && dmcDMAPending_ && cycleCount_ + 1 > dmcDMAAttempt_) dmcDMAPending_ = dmcDMAAborted_ = false;
    if (oamDMAPending_ || (dmcDMAPending_ && cycleCount_ + 1 >= dmcDMAAttempt_)) {
        runDMA(address);
        dmaEndCycle_ = cycleCount_;
    }
    beginCycle();
    const uint8_t value = busRead(address);
    endCycle();
    return value;
}

void NESMachine::runDMA(uint16_t haltAddress) {
    bool oamActive = oamDMAPending_;
    oamDMAPending_ = false;
    int index = 0;
    bool held = false, halted = false;
    uint8_t byte = 0;
    int dmcPhase = 0;
    for (;;) {
        if (dmcDMAPending_) {
            if (dmcPhase == 1 || dmcPhase == 2) ++dmcPhase;
            else if (dmcPhase == 0 && cycleCount_ + 1 >= dmcDMAAttempt_) dmcPhase = 1;
        }
        beginCycle();
        const bool get = cycleCount_ & 1;
        if (dmcPhase == 3 && get && dmcDMAPending_) {
            dmcDMAPending_ = false;
            syncAudioIfLazy();
            if (apu_->dmcWantsFetch())
                apu_->dmcFill(dmaRead(static_cast<uint16_t>(apu_->dmcAddress), haltAddress, false), cycleCount_);
            dmcPhase = 0;
        } else if (oamActive && halted && get && !held) {
            byte = dmaRead(static_cast<uint16_t>(oamDMAPage_ * 256 + index), haltAddress, true);
            held = true;
        } else if (oamActive && halted && !get && held) {
            syncPictureIfLazy(accessTime_);
            ppu_->writeRegister(0x2004, byte, ppu_->nextDotTime);
            openBus_ = byte;  // the write drives the data bus
            held = false;
            if (++index == 256) oamActive = false;
        } else {
            busRead(haltAddress);  // halt and alignment cycles repeat the stalled read
        }
        halted = true;
        endCycle();
        if (dmcDMAAborted_ && dmcPhase == 1) {
            dmcDMAPending_ = dmcDMAAborted_ = false;
            dmcPhase = 0;
        }
        if (oamActive) continue;
        if (!dmcDMAPending_) break;
        if (dmcPhase != 0) continue;
        if (cycleCount_ + 1 < dmcDMAAttempt_) break;
    }
}

// A DMA read. The 2A03's own registers ($4000-$401F) answer only while the halted CPU's
// address is in that range, and then to every DMA address, by its low five bits, meeting
// whatever memory drives the bus there. What wins differs by unit: for the sample fetch a
// mirror of $4016/$4017 puts the controller's bits 0-4 on the bus (and clocks it) while
// memory keeps $4015's; the sprite DMA takes $4015 over memory but for bit 5, and memory
// over the controllers (which it still clocks, as some consoles do). With the CPU elsewhere a DMA reading $4000-$401F finds nothing.
uint8_t NESMachine::dmaRead(uint16_t address, uint16_t cpuAddress, bool sprite) {
    // The DMA drives only the outer bus: the CPU's side keeps its last value.
    const uint8_t internal = busSplit_ ? internalBus_ : openBus_;
    const uint8_t value = dmaBusRead(address, cpuAddress, sprite);
    internalBus_ = internal;
    busSplit_ = true;
    return value;
}

uint8_t NESMachine::dmaBusRead(uint16_t address, uint16_t cpuAddress, bool sprite) {
    const bool ioAddress = address >= 0x4000 && address < 0x4020;
    if (static_cast<uint16_t>(cpuAddress - 0x4000) >= 0x20) {
        if (!ioAddress) return busRead(address);
        lastReadAddress_ = address;
        return openBus_;
    }
    const int64_t previous = lastReadAddress_;
    const uint8_t external = ioAddress ? openBus_ : busRead(address);
    // RAM, the picture unit and readable cartridge memory drive the bus.
    const bool driven = address < 0x4000 || (address >= 0x6000 && ((cpuMap_->readable >> (address >> 12)) & 1));
    const uint16_t reg = static_cast<uint16_t>(0x4000 | (address & 0x1F));
    uint8_t value = external;
    lastReadAddress_ = previous;
    openBus_ = external;
    if (reg == 0x4015) {
        const uint8_t status = readIO(reg);  // clears the frame interrupt either way
        if (sprite || !driven) value = status;
    } else if (reg == 0x4016 || reg == 0x4017) {
        const uint8_t pad = readIO(reg);  // clocks the controller either way
        if (!(sprite && driven)) value = openBus_ = pad;
    }
    lastReadAddress_ = reg;
    return value;
}

uint8_t NESMachine::debugRead(uint16_t address) const {
    if (address < 0x2000) return ram_[address & 0x7FF];
    if (address < 0x6000) return 0;
    return cpuMap_->pages[address >> 12][address & 0xFFF];
}

std::optional<uint8_t> NESMachine::achievementByte(uint32_t address) const {
    if (address < 0x2000) return ram_[address & 0x7FF];
    if (address >= 0x6000 && address <= 0xFFFF) {
        const int page = static_cast<int>(address >> 12);
        if ((cpuMap_->readable >> page) & 1) return cpuMap_->pages[page][address & 0xFFF];
    }
    return std::nullopt;
}

// ---- save states ----

void NESMachine::saveInto(StateWriter& w) const {
    w.u8(cpu_->a);
    w.u8(cpu_->x);
    w.u8(cpu_->y);
    w.u8(cpu_->s);
    w.u16(cpu_->pc);
    w.u8(cpu_->p);
    w.boolean(cpu_->irqLine);
    w.boolean(cpu_->nmiLine());
    w.boolean(cpu_->nmiEdge());
    w.boolean(cpu_->interruptPending());
    w.boolean(cpu_->isJammed());
    w.u64(cpu_->cycles());
    w.raw(ram_.data(), ram_.size());
    w.integer(masterClock_);
    w.integer(cycleCount_);
    w.integer(accessTime_);
    w.u8(openBus_);
    w.boolean(oamDMAPending_);
    w.integer(oamDMAPage_);
    w.boolean(dmcDMAPending_);
    w.integer(dmcDMAAttempt_);
    w.array(std::vector<uint32_t>(pads_.begin(), pads_.end()));
    w.array(std::vector<int64_t>(padShift_.begin(), padShift_.end()));
    w.boolean(padStrobe_);
    w.integer(lastReadAddress_);
    w.boolean(padLatchPending_);
    w.u8(padLatchValue_);
    w.integer(padLatchCycle_);
    w.u8(padBit_[0]);
    w.u8(padBit_[1]);
    w.integer(dmaEndCycle_);
    w.u8(internalBus_);
    w.boolean(busSplit_);
    w.boolean(dmcDMAAborted_);
    ppu_->save(w);
    apu_->save(w);
    mapper_->saveCartridge(w);
}

bool NESMachine::loadFrom(StateReader& r, int version) {
    const uint8_t a = r.u8(), x = r.u8(), y = r.u8(), s = r.u8();
    const uint16_t pc = r.u16();
    const uint8_t p = r.u8();
    const bool irq = r.boolean(), nmi = r.boolean(), edge = r.boolean(), pending = r.boolean(), jammed = r.boolean();
    const uint64_t cycles = r.u64();
    std::array<uint8_t, 2048> newRAM;
    r.raw(newRAM.data(), static_cast<int64_t>(newRAM.size()));
    const int64_t clock = r.integer(), count = r.integer(), access = r.integer();
    const uint8_t bus = r.u8();
    const bool oamPending = r.boolean();
    const int64_t oamPage = r.integer();
    const bool dmcPending = r.boolean();
    const int64_t dmcAttempt = r.integer();
    const auto newPads = r.array<uint32_t>();
    const auto newShift = r.array<int64_t>();
    const bool strobe = r.boolean();
    const int64_t lastRead = r.integer();
    bool latchPending = false;
    uint8_t latchValue = 0;
    int64_t latchCycle = 0, dmaEnd = -2;
    uint8_t internal = 0;
    bool split = false, aborted = false;
    std::array<uint8_t, 2> bits{};
    if (version >= 3) {
        latchPending = r.boolean();
        latchValue = r.u8();
        latchCycle = r.integer();
        bits = {static_cast<uint8_t>(r.u8() & 1), static_cast<uint8_t>(r.u8() & 1)};
        dmaEnd = r.integer();
        internal = r.u8();
        split = r.boolean();
        aborted = r.boolean();
    }
    // Both controller arrays are fixed at two entries.
    if (r.failed() || newPads.size() != 2 || newShift.size() != 2) return false;
    if (clock < 0 || count < 0 || oamPage < 0 || oamPage > 255 || lastRead < -1 || lastRead > 0xFFFF) return false;

    ram_ = newRAM;
    masterClock_ = clock;
    cycleCount_ = count;
    accessTime_ = access;
    openBus_ = bus;
    oamDMAPending_ = oamPending;
    oamDMAPage_ = oamPage;
    dmcDMAPending_ = dmcPending;
    dmcDMAAttempt_ = dmcAttempt;
    pads_ = {newPads[0], newPads[1]};
    padShift_ = {newShift[0] & 0xFF, newShift[1] & 0xFF};
    padStrobe_ = strobe;
    lastReadAddress_ = lastRead;
    padLatchPending_ = latchPending;
    padLatchValue_ = latchValue;
    padLatchCycle_ = latchCycle;
    padBit_ = bits;
    dmaEndCycle_ = dmaEnd;
    internalBus_ = internal;
    busSplit_ = split;
    dmcDMAAborted_ = aborted;
    ppu_->reportedA12 = -1;
    ppu_->load(r, version);
    apu_->load(r, version);
    mapper_->loadCartridge(r);
    if (r.failed()) return false;
    // The picture unit must be due within one dot of the bus, and the audio frame must be
    // inside its buffer, or a frame could run (or synthesise sound) without bound.
    if (!ppu_->timeConsistent(masterClock_)) return false;
    if (apu_->frameCycles < 0 || apu_->frameCycles >= APU::maxFrameClocks) return false;

    cpu_->a = a;
    cpu_->x = x;
    cpu_->y = y;
    cpu_->s = s;
    cpu_->pc = pc;
    cpu_->p = p;
    cpu_->irqLine = irq;
    cpu_->setNMILine(nmi);
    cpu_->restoreInternalState(edge, pending, jammed, cycles);
    ppu_->reportedA12 = -1;  // the board's A12 came from the state
    planPicture();
    audioCycle_ = cycleCount_;
    audioDue_ = apu_->nextEventCycle(cycleCount_);
    audioOut_.clear();
    return true;
}

// ---- test-program diagnostic (NES_TESTROM) ----

void NESMachine::checkTestResult() {
    ++testFrames_;
    if (testReported_ || !((cpuMap_->readable >> 6) & 1)) return;
    const uint8_t* page = cpuMap_->pages[6];
    if (page[1] != 0xDE || page[2] != 0xB0 || page[3] != 0x61) return;
    const uint8_t status = page[0];
    if (status == 0x81) {
        // The program asks for the button at least 100 ms from now.
        if (testResetFrame_ < 0) testResetFrame_ = testFrames_ + 7;
        if (testFrames_ < testResetFrame_) return;
        testResetFrame_ = -1;
        if ((cpuMap_->writable >> 6) & 1) cpuMap_->pages[6][0] = 0x80;
        softReset();
        return;
    }
    if (status >= 0x80) return;
    std::vector<uint8_t> text;
    for (int i = 4; i < 4096 && page[i] != 0; ++i) text.push_back(page[i]);
    std::fprintf(stderr, "TESTROM status %d frame %lld: %s\n", status, static_cast<long long>(testFrames_),
                 printableTestText(text).c_str());
    testReported_ = true;
}

}  // namespace vantile::nes
