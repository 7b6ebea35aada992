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
    reportTestResults = testROMDiagnostic;
    std::optional<FDSDisk> disk;
    std::optional<NESHeader> header;
    if (fdsBIOS) disk = FDSDisk::load(rom);  // the RAM adapter is always NTSC
    else header = NESHeader::parse(rom, name);
    region_ = !header ? NESRegion::ntsc
              : header->region ? *header->region
                               : regionFromName(name).value_or(NESRegion::ntsc);
    const Timing timing = timingFor(region_);
    cpuDivider = timing.cpuDivider;
    accessOffset = timing.accessOffset;
    nmiSampleOffset = timing.nmiSampleOffset;
    frameRate_ = timing.frameRate;

    cpuMap = std::make_unique<CPUMap>();
    ppuMap = std::make_unique<PPUMap>();
    if (disk) {
        cart = std::make_unique<Cartridge>(makeDiskCartridge(*fdsBIOS, name));
        auto board = std::make_unique<FDSBoard>(*cart, *cpuMap, *ppuMap, std::move(*disk));
        diskBoard = board.get();
        mapper = std::move(board);
    } else {
        cart = std::make_unique<Cartridge>(makeCartridge(*header, rom, name));
        mapper = makeMapper(*cart, *cpuMap, *ppuMap);
    }
    ppu.emplace(region_, *ppuMap, mapper.get(), NESPalette::ntsc());
    apu.emplace(region_, timing.masterClock / static_cast<double>(cpuDivider));

    mapper->core = this;
    apu->host = this;
    if (diskBoard) {
        diskBoard->audio.output = &apu->expansionLevel;
        diskBoard->peek = [this](uint16_t address) { return debugRead(address); };
    }
    ppu->watched = mapper->watchesPPU;
    ppu->a12Filter = mapper->watchesA12Only;
    lazyPicture = (!mapper->watchesPPU || mapper->countsA12) && !mapper->wantsCPUCycle && !mapper->watchesReads;
    countedIRQ = lazyPicture && mapper->countsA12;
    ppu->watchedSpans = countedIRQ;
    lazyAudio = diskBoard == nullptr;
    fastBus = lazyPicture && lazyAudio && !mapper->watchesReads;
    cpu.emplace(*this, mos6502::CPU6502Variant::ricoh2A03);
    powerOn();
}

NESMachine::~NESMachine() = default;

void NESMachine::powerOn() {
    ram.fill(0);
    std::memset(ppuMap->ciram, 0, sizeof ppuMap->ciram);
    openBus = 0;
    oamDMAPending = dmcDMAPending = false;
    oamDMAPage = dmcDMAAttempt = 0;
    masterClock = cycleCount = accessTime = 0;
    padShift = {0, 0};
    padStrobe = false;
    lastReadAddress = -1;

    ppu->powerOn();
    ppu->nextDotTime = 1;
    apu->powerOn();
    apu->reset(cycleCount);
    audioCycle = 0;
    audioDue = apu->nextEventCycle(0);
    mapper->powerOn();
    ppu->reportedA12 = -1;
    planPicture();
    audioOut.clear();

    cpu->irqLine = false;
    cpu->setNMILine(false);
    cpu->restoreInternalState(false, false, false, 0);
    cpu->powerOn();
}

void NESMachine::softReset() {
    syncPictureIfLazy(masterClock);
    syncAudioIfLazy();
    ppu->softReset();
    apu->reset(cycleCount);
    syncAudioIfLazy();  // plans the frame counter's restart
    cpu->reset();
}

void NESMachine::runUntilFrameOr(int64_t cycles) {
    ppu->frameReady = false;
    const int64_t start = cycleCount;
    while (!ppu->frameReady && cycleCount - start < cycles) cpu->step();
    syncPictureIfLazy(masterClock);
    syncAudioIfLazy();
    apu->endFrame(audioOut, audioScratch.data(), static_cast<int>(audioScratch.size()));
}

void NESMachine::runFrame() {
    runUntilFrameOr(kMaxFrameCycles);
    if (reportTestResults) checkTestResult();
}

void NESMachine::runCPUCycles(int64_t cycles) { runUntilFrameOr(std::min(cycles, kMaxFrameCycles)); }

void NESMachine::setInput(int port, uint32_t state) {
    if (port < 0 || port > 1) return;
    // The pad's report order: A, B, Select, Start, Up, Down, Left, Right.
    const uint32_t report = ((state >> 4) & 0x0F) | ((state & 0x0F) << 4);
    pads[static_cast<size_t>(port)] = report;
    if (padStrobe) padShift[static_cast<size_t>(port)] = report;
}

// ---- the bus ----

[[gnu::always_inline]] inline void NESMachine::endCycle() {
    // The CPU samples both interrupt lines at the same point of the cycle: a board IRQ
    // raised by a picture-unit fetch after that point is seen one cycle later.
    const int64_t samplePoint = accessTime + nmiSampleOffset;
    if (lazyPicture) {
        // Its NMI output, and the IRQ of a board counting A12 rises, change between syncs
        // only at or after the points pictureDue stops at.
        if (masterClock >= pictureDue) syncPicture(masterClock);
        if (linesToCheck) [[unlikely]] sampleLines();
        return;
    }
    catchUpPicture(samplePoint);
    bool boardIRQ = mapper->irqLine;
    catchUpPicture(masterClock);
    if (mapper->wantsCPUCycle) {
        mapper->cpuCycle();
        boardIRQ = mapper->irqLine;
    }
    cpu->setNMILine(ppu->nmiLevelAt(samplePoint));
    cpu->irqLine = (int(apu->frameIRQ) | int(apu->dmcIRQ) | int(boardIRQ)) != 0;  // no branches on the hot path
}

void NESMachine::write(uint16_t address, uint8_t value) {
    beginCycle();
    openBus = value;
    lastReadAddress = -1;
    if (address < 0x2000) {
        ram[address & 0x7FF] = value;
    } else if (address < 0x4000) {
        syncPictureIfLazy(accessTime);
        ppu->writeRegister(address, value, accessTime);
        replanPicture();
    } else if (address < 0x4020) {
        if (address == 0x4014) {
            oamDMAPage = value;
            oamDMAPending = true;
        } else if (address == 0x4016) {
            const bool strobe = value & 1;
            if (strobe || padStrobe) padShift = {pads[0], pads[1]};
            padStrobe = strobe;
        } else if (address <= 0x4017) {
            syncAudioIfLazy();
            apu->write(address, value, cycleCount);
        }
    } else {
        syncPictureIfLazy(accessTime);  // a board write may re-point the picture unit's memory
        mapper->cpuWrite(address, value);
        replanPicture();
    }
    endCycle();
}

[[gnu::always_inline]] inline uint8_t NESMachine::busRead(uint16_t address) {
    uint8_t value;
    if (address < 0x2000) {
        value = ram[address & 0x7FF];
    } else if (address < 0x6000) [[unlikely]] {
        value = readPorts(address);
    } else {
        const int page = address >> 12;
        value = (cpuMap->readable >> page) & 1 ? cpuMap->pages[page][address & 0xFFF] : openBus;
        if (mapper->watchesReads) value = mapper->cpuReadHook(address, value);
    }
    lastReadAddress = address;
    if (address != 0x4015) openBus = value;
    return value;
}

// The picture unit's registers, the I/O ports and the board's low registers: kept out
// of line so that the RAM and ROM reads stay small.
void NESMachine::sampleLines() {
    --linesToCheck;
    const int64_t samplePoint = accessTime + nmiSampleOffset;
    cpu->setNMILine(ppu->nmiLevelAt(samplePoint));
    // The picture unit may have run past the sample point: a board IRQ it raised later is
    // seen in the next cycle.
    const bool boardIRQ = mapper->irqLine && mapper->irqTime <= samplePoint;
    cpu->irqLine = (int(apu->frameIRQ) | int(apu->dmcIRQ) | int(boardIRQ)) != 0;
    if (linesToCheck == 0) {
        // Quiet until the audio unit's next event or the first cycle that ends at or
        // after the picture unit's.
        const int64_t pictureCycle =
            pictureDue <= masterClock ? cycleCount : cycleCount + (pictureDue - masterClock + cpuDivider - 1) / cpuDivider;
        quietUntil = std::min(audioDue, pictureCycle);
    }
}

uint8_t NESMachine::readPorts(uint16_t address) {
    if (address < 0x4000) {
        syncPictureIfLazy(accessTime);
        const uint8_t value = ppu->readRegister(address, accessTime);
        replanPicture();
        return value;
    }
    if (address < 0x4020) return readIO(address);
    syncPictureIfLazy(accessTime);
    return mapper->cpuReadLow(address, openBus);
}

uint8_t NESMachine::readIO(uint16_t address) {
    if (address == 0x4016 || address == 0x4017) {
        auto& shift = padShift[address & 1];
        const uint8_t bit = static_cast<uint8_t>(shift & 1);
        if (padStrobe) shift = pads[address & 1];
        else if (lastReadAddress != address) shift = (shift >> 1) | 0x80;  // a repeated read does not shift
        return static_cast<uint8_t>((openBus & 0xE0) | bit);
    }
    if (address == 0x4015) {
        syncAudioIfLazy();
        return static_cast<uint8_t>((apu->readStatus() & ~0x20) | (openBus & 0x20));
    }
    return openBus;
}

uint8_t NESMachine::read(uint16_t address) {
    // The common cycle, kept apart so that it stays short: RAM or cartridge memory with
    // the picture and audio units running behind and nothing due this cycle (no sync, no
    // interrupt-line sample), no DMA waiting, no board read hook.
    if (fastBus && cycleCount + 1 < quietUntil && !(oamDMAPending | dmcDMAPending) &&
        (address < 0x2000 || address >= 0x6000)) [[likely]] {
        ++cycleCount;
        accessTime = masterClock + accessOffset;
        masterClock += cpuDivider;
        uint8_t value;
        if (address < 0x2000) {
            value = ram[address & 0x7FF];
        } else {
            const int page = address >> 12;
            value = (cpuMap->readable >> page) & 1 ? cpuMap->pages[page][address & 0xFFF] : openBus;
        }
        lastReadAddress = address;
        openBus = value;
        return value;
    }
    return readSlow(address);
}

uint8_t NESMachine::readSlow(uint16_t address) {
    if (oamDMAPending || (dmcDMAPending && cycleCount + 1 >= dmcDMAAttempt)) runDMA(address);
    beginCycle();
    const uint8_t value = busRead(address);
    endCycle();
    return value;
}

void NESMachine::runDMA(uint16_t haltAddress) {
    bool oamActive = oamDMAPending;
    oamDMAPending = false;
    int index = 0;
    bool held = false, halted = false;
    uint8_t byte = 0;
    int dmcPhase = 0;
    for (;;) {
        if (dmcDMAPending) {
            if (dmcPhase == 1 || dmcPhase == 2) ++dmcPhase;
            else if (dmcPhase == 0 && cycleCount + 1 >= dmcDMAAttempt) dmcPhase = 1;
        }
        beginCycle();
        const bool get = cycleCount & 1;
        if (dmcPhase == 3 && get && dmcDMAPending) {
            dmcDMAPending = false;
            syncAudioIfLazy();
            if (apu->dmcWantsFetch()) apu->dmcFill(busRead(static_cast<uint16_t>(apu->dmcAddress)));
            dmcPhase = 0;
        } else if (oamActive && halted && get && !held) {
            byte = busRead(static_cast<uint16_t>(oamDMAPage * 256 + index));
            held = true;
        } else if (oamActive && halted && !get && held) {
            syncPictureIfLazy(accessTime);
            ppu->writeRegister(0x2004, byte, ppu->nextDotTime);
            held = false;
            if (++index == 256) oamActive = false;
        } else {
            busRead(haltAddress);  // halt and alignment cycles repeat the stalled read
        }
        halted = true;
        endCycle();
        if (oamActive) continue;
        if (!dmcDMAPending) break;
        if (dmcPhase != 0) continue;
        if (cycleCount + 1 < dmcDMAAttempt) break;
    }
}

uint8_t NESMachine::debugRead(uint16_t address) const {
    if (address < 0x2000) return ram[address & 0x7FF];
    if (address < 0x6000) return 0;
    return cpuMap->pages[address >> 12][address & 0xFFF];
}

std::optional<uint8_t> NESMachine::achievementByte(uint32_t address) const {
    if (address < 0x2000) return ram[address & 0x7FF];
    if (address >= 0x6000 && address <= 0xFFFF) {
        const int page = static_cast<int>(address >> 12);
        if ((cpuMap->readable >> page) & 1) return cpuMap->pages[page][address & 0xFFF];
    }
    return std::nullopt;
}

// ---- save states ----

void NESMachine::saveInto(StateWriter& w) const {
    w.u8(cpu->a);
    w.u8(cpu->x);
    w.u8(cpu->y);
    w.u8(cpu->s);
    w.u16(cpu->pc);
    w.u8(cpu->p);
    w.boolean(cpu->irqLine);
    w.boolean(cpu->nmiLine());
    w.boolean(cpu->nmiEdge());
    w.boolean(cpu->interruptPending());
    w.boolean(cpu->isJammed());
    w.u64(cpu->cycles());
    w.raw(ram.data(), ram.size());
    w.integer(masterClock);
    w.integer(cycleCount);
    w.integer(accessTime);
    w.u8(openBus);
    w.boolean(oamDMAPending);
    w.integer(oamDMAPage);
    w.boolean(dmcDMAPending);
    w.integer(dmcDMAAttempt);
    w.array(std::vector<uint32_t>(pads.begin(), pads.end()));
    w.array(std::vector<int64_t>(padShift.begin(), padShift.end()));
    w.boolean(padStrobe);
    w.integer(lastReadAddress);
    ppu->save(w);
    apu->save(w);
    mapper->saveCartridge(w);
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
    // Both controller arrays are fixed at two entries.
    if (r.failed() || newPads.size() != 2 || newShift.size() != 2) return false;
    if (clock < 0 || count < 0 || oamPage < 0 || oamPage > 255 || lastRead < -1 || lastRead > 0xFFFF) return false;

    ram = newRAM;
    masterClock = clock;
    cycleCount = count;
    accessTime = access;
    openBus = bus;
    oamDMAPending = oamPending;
    oamDMAPage = oamPage;
    dmcDMAPending = dmcPending;
    dmcDMAAttempt = dmcAttempt;
    pads = {newPads[0], newPads[1]};
    padShift = {newShift[0] & 0xFF, newShift[1] & 0xFF};
    padStrobe = strobe;
    lastReadAddress = lastRead;
    ppu->reportedA12 = -1;
    ppu->load(r);
    apu->load(r, version);
    mapper->loadCartridge(r);
    if (r.failed()) return false;
    // The picture unit must be due within one dot of the bus, and the audio frame must be
    // inside its buffer, or a frame could run (or synthesise sound) without bound.
    if (!ppu->timeConsistent(masterClock)) return false;
    if (apu->frameCycles < 0 || apu->frameCycles >= APU::maxFrameClocks) return false;

    cpu->a = a;
    cpu->x = x;
    cpu->y = y;
    cpu->s = s;
    cpu->pc = pc;
    cpu->p = p;
    cpu->irqLine = irq;
    cpu->setNMILine(nmi);
    cpu->restoreInternalState(edge, pending, jammed, cycles);
    ppu->reportedA12 = -1;  // the board's A12 came from the state
    planPicture();
    audioCycle = cycleCount;
    audioDue = apu->nextEventCycle(cycleCount);
    audioOut.clear();
    return true;
}

// ---- test-program diagnostic (NES_TESTROM) ----

void NESMachine::checkTestResult() {
    ++testFrames;
    if (testReported || !((cpuMap->readable >> 6) & 1)) return;
    const uint8_t* page = cpuMap->pages[6];
    if (page[1] != 0xDE || page[2] != 0xB0 || page[3] != 0x61) return;
    const uint8_t status = page[0];
    if (status == 0x81) {
        // The program asks for the button at least 100 ms from now.
        if (testResetFrame < 0) testResetFrame = testFrames + 7;
        if (testFrames < testResetFrame) return;
        testResetFrame = -1;
        if ((cpuMap->writable >> 6) & 1) cpuMap->pages[6][0] = 0x80;
        softReset();
        return;
    }
    if (status >= 0x80) return;
    std::vector<uint8_t> text;
    for (int i = 4; i < 4096 && page[i] != 0; ++i) text.push_back(page[i]);
    std::fprintf(stderr, "TESTROM status %d frame %lld: %s\n", status, static_cast<long long>(testFrames),
                 printableTestText(text).c_str());
    testReported = true;
}

}  // namespace vantile::nes
