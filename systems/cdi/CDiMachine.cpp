// Construction, wiring, power-on, the frame loop and what each event does.
#include "systems/cdi/CDiMachine.hpp"

#include "cpu/m68000/M68000Execute.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

// Runs the machine as processor slices alternating with timer events. runFrame() and runFor()
// repeat runSlice(), which lets the processor go up to the earliest due timer, or fires that timer
// when less than one cycle is left before it. Devices reach each other through the callbacks set
// in wire(), and a changed interrupt level cuts the running slice short. powerOn() has to come
// before the first run, because it arms the standing timers. Environment switches add trace lines,
// timer counts and a hash of ROM reads for each frame.
template class vantile::m68000::BasicM68000<vantile::cdi::CDiMachine>;

namespace vantile::cdi {

namespace {
// "a:b", two decimal integers; anything else leaves the window off.
std::optional<std::pair<int64_t, int64_t>> window(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    const std::string text(v);
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    // The whole text has to be used up by strtoll, so "12x" is refused, and "1:2:3" fails because
    // its second part is "2:3".
    auto number = [](const std::string& t, int64_t& out) {
        if (t.empty()) return false;
        char* stop = nullptr;
        out = std::strtoll(t.c_str(), &stop, 10);
        return stop && *stop == 0;
    };
    int64_t a = 0, b = 0;
    if (!number(text.substr(0, colon), a) || !number(text.substr(colon + 1), b)) return std::nullopt;
    return std::pair{a, b};
}
// timers and hash test only that the variable exists, so CDI_HASH=0 switches the hash on as well.
struct Switches {
    bool timers = std::getenv("CDI_TIMERS") != nullptr;
    bool hash = std::getenv("CDI_HASH") != nullptr;
    std::optional<std::pair<int64_t, int64_t>> tap = window("CDI_TAP");
    std::optional<std::pair<int64_t, int64_t>> rw = window("CDI_RW");
};
// Read once, on first use; a function-local static is initialised thread-safely.
const Switches& switches() {
    static const Switches s;
    return s;
}
}  // namespace

CDiMachine::CDiMachine(std::vector<uint8_t> romImage, std::shared_ptr<CDImage> disc)
    : cpus(std::make_unique<CPUs>(*this)),
      rom(std::move(romImage)),
      planeA(bankBytes),
      planeB(bankBytes),
      ram5(bankBytes),
      dvcRAM1(2 * bankBytes),
      dvcRAM2(bankBytes),
      video(planeA.data(), planeB.data()),
      cdic(std::move(disc)) {
    // Brings the image to exactly romBytes: a short one is padded with 0xFF, a longer one is cut.
    rom.resize(romBytes, 0xFF);
    cpu().setModel(m68000::M68000Model::scc68070);
    cpu().addressMask = 0xFFFFFFFF;
    wire();
    // Kept as a plain flag so that fire() and romTrace() can skip the window checks when no trace
    // was asked for.
    tracing_ = switches().tap.has_value() || switches().rw.has_value();
    if (switches().tap)
        scheduler.traceArm = [this](Timer kind) {
            if (!tapping()) return;
            const auto& c = cpu();
            std::printf("%.3f A %s due %.3f running %d target %lld\n", double(c.now()), timerName(kind),
                        cyclesOf(scheduler.due[size_t(kind)]), scheduler.cpuRunning ? 1 : 0,
                        static_cast<long long>(c.runTarget));
        };
}

// Cycles at 15 MHz with their fraction, for the trace lines: half a second gives 7,500,000.
double CDiMachine::cyclesOf(AttoTime t) {
    return double(t.seconds) * 15'000'000.0 + double(t.attoseconds) / double(AttoTime::cyclePeriod);
}

// The window counts frames by the start of the last vertical blank and leaves out its end: "10:12"
// covers frames 10 and 11. Before the first blank there is no frame number, so nothing is tapped.
bool CDiMachine::tapping() const {
    const auto& tap = switches().tap;
    if (!tap || scheduler.vblankStart.isNever()) return false;
    const auto frame = static_cast<int64_t>(scheduler.vblankStart.totalAttoseconds() / CDiScheduler::frameAS);
    return frame >= tap->first && frame < tap->second;
}

// This window counts processor cycles, not frames, again without its end. The address is printed
// with bit 0 cleared, as the word it lies in; the mask tells which part of the word was meant.
void CDiMachine::traceAccess(char letter, uint32_t address, uint16_t value, uint16_t mask) {
    const auto& rw = switches().rw;
    if (!rw) return;
    const auto& c = cpu();
    const int64_t t = scheduler.cpuRunning ? c.now() : c.cycles;
    if (t < rw->first || t >= rw->second) return;
    std::printf("%.3f %c %08x %04x %04x PC %08x\n", double(t), letter, address & ~1u, value, mask, c.pc - 2);
}

CDiMachine::~CDiMachine() = default;

// During a slice the cycles member is not the current position, so the time comes from now();
// between slices cycles is right.
AttoTime CDiMachine::processorTime() const {
    const auto& c = cpu();
    return AttoTime::fromCycles(scheduler.cpuRunning ? c.now() : c.cycles);
}

void CDiMachine::cutSlice() {
    if (scheduler.cpuRunning) cpu().abortSlice();
}

// Inside an event the time is the event's own due time, not the processor's count, which can
// differ from it. Only without an event does the processor's position count.
int64_t CDiMachine::eventNow() const {
    if (scheduler.eventTime) return scheduler.eventTime->cycles();
    return scheduler.cpuRunning ? cpu().now() : cpu().cycles;
}

// The callbacks capture this, so the machine must stay at one address once wired. The disc
// interface works on DMA channel 0, the cartridge on channel 1.
void CDiMachine::wire() {
    scheduler.processorTime = [this] { return processorTime(); };
    scheduler.cutSlice = [this] { cutSlice(); };
    irq.setIRQ = [this](int level) { cpu().setIRQ(level); };
    irq.levelChanged = [this] { cutSlice(); };
    irq.cdicVector = [this] { return static_cast<uint8_t>(cdic.interruptVector & 0xFF); };
    irq.dvcVector = [] { return uint8_t(0); };
    video.interrupt = [this](bool level) { irq.setINT1(level); };
    cdic.interrupt = [this](bool level) { irq.setCDIC(level); };
    cdic.readMemory = [this](uint32_t a) { return dmaWordRead(a); };
    cdic.writeMemory = [this](uint32_t a, uint16_t v) { writeWord(a, v, 0xFFFF, true); };
    cdic.dmaChannel = [this] { return CDIC::DMAChannel{dma[0].memoryAddress, dma[0].transferCounter, dma[0].operationControl}; };
    cdic.dmaAdvance = [this](uint32_t bytes) { dma[0].memoryAddress += bytes; };
    cdic.playSamples = [this](const int16_t* l, const int16_t* r, int count, int rate) { soundOut(l, r, count, rate); };
    slave.interrupt = [this](bool level) { irq.setIN2(level); };
    // A delay counts from now(); no delay cancels an interrupt still waiting.
    slave.scheduleInterrupt = [this](std::optional<AttoTime> delay) {
        if (delay) scheduler.arm(Timer::slaveInterrupt, now() + *delay);
        else scheduler.disarm(Timer::slaveInterrupt);
    };
    slave.attenuation = [this](uint32_t v) { cdic.attenuation(v); };
    slave.audioEnabled = [this](bool on) { soundVolume(on); };
}

// Takes ownership first, because the interrupt vector and external video callbacks reach the
// cartridge through dvc whenever they are called. Until this runs, the cartridge's vector is the 0
// set in the other wire().
void CDiMachine::wire(std::unique_ptr<DigitalVideoCartridge> cartridge) {
    dvc = std::move(cartridge);
    auto& d = *dvc;
    d.interrupt = [this](bool level) { irq.setDVC(level); };
    d.dmaChannel = [this] { return std::pair<uint32_t, uint16_t>{dma[1].memoryAddress, dma[1].transferCounter}; };
    d.dmaAdvance = [this](uint32_t bytes) { dma[1].memoryAddress += bytes; };
    d.readMemory = [this](uint32_t a) { return dmaWordRead(a); };
    // No delay disarms the timer. A never in either the resulting time or the period arms it at
    // never, so a one-second delay with a never period does not fire once after a second.
    auto schedule = [this](Timer kind, std::optional<AttoTime> delay, AttoTime period) {
        if (!delay) return scheduler.disarm(kind);
        const AttoTime at = now() + *delay;
        if (at.isNever() || period.isNever()) scheduler.arm(kind, AttoTime::never());
        else scheduler.arm(kind, at, period);
    };
    d.fmv.now = [this] { return now(); };
    d.fma.now = [this] { return now(); };
    d.fmv.schedule = schedule;
    d.fma.schedule = schedule;
    d.fma.soundUpdate = [this] { dvcSoundUpdate(); };
    irq.dvcVector = [this] { return dvc->interruptAcknowledge(); };
    video.externalVideo = [this](int x, int y) { return dvc->fmv.externalPixel(x, y); };
}

// irq holds only copies of the DMA state, so a change to a channel's status or control counts once
// this has run; irq.updateIPL() alone would judge the old copies.
void CDiMachine::updateIPL() {
    for (size_t n = 0; n < 2; ++n) {
        irq.dma[n].request = (dma[n].status & 0x80) != 0;
        irq.dma[n].channelControl = dma[n].channelControl;
    }
    irq.updateIPL();
}

// The timers given a period here repeat by it. vblank, scanline, videoDCA and videoICA get a
// single time, and fire() arms each again when it goes off.
void CDiMachine::armStanding() {
    using T = Timer;
    scheduler.arm(T::timekeeper, {1, 0}, {1, 0});
    scheduler.arm(T::vblank, scheduler.timeUntilPos(0, 0));
    scheduler.scanlineVpos = 0;
    scheduler.arm(T::scanline, scheduler.timeUntilPos(0, 0));
    scheduler.arm(T::lcd, CDiScheduler::lcdPeriod, CDiScheduler::lcdPeriod);
    timers.arm();
    scheduler.arm(T::videoDCA, scheduler.timeUntilPos(64, 784));
    scheduler.arm(T::videoICA, scheduler.timeUntilPos(64, 0));
    scheduler.arm(T::cdicAudio, CDiScheduler::sectorPeriod, CDiScheduler::sectorPeriod);
    scheduler.arm(T::cdicSector, CDiScheduler::sectorPeriod, CDiScheduler::sectorPeriod);
    scheduler.arm(T::slavePoll, CDiScheduler::pollPeriod, CDiScheduler::pollPeriod);
}

void CDiMachine::powerOn() {
    // A 68000 vector table begins with the initial stack pointer and program counter, four bytes
    // each. They have to be in RAM before cpu().reset() at the end fetches them.
    std::copy_n(rom.begin(), 8, planeA.begin());
    resetPeripherals();
    i2c = I2C{};
    uart = UART{};
    timers.reset();
    timers.reload = timers.timer0 = timers.timer1 = timers.timer2 = 0;
    dma = {};
    mmu = MMU{};
    irq.reset();
    video.reset();
    cdic.reset();
    slave.reset();
    // Has to come before armStanding(), whose timers it would otherwise clear.
    scheduler.reset();
    scheduler.cpuRunning = false;
    // Holds the event time at zero while timers are armed and the cartridge is reset, since cycles
    // still has its old count. Clearing the optional further down hands the clock back to the
    // processor.
    scheduler.eventTime = AttoTime::zero();
    armStanding();
    // The cartridge's clocks and timers start from the new time zero too, not from the
    // processor's count before the reset.
    if (dvc) dvc->reset();
    scheduler.eventTime.reset();
    cpu().cycles = 0;
    cpu().reset();
}

// One slice of the frame loop, ending at `stop` at the latest where Bounded: true once
// the frame-end event has fired. Inlined into both runs: the frame loop pays no call and
// no bound for it.
template <bool Bounded>
[[gnu::always_inline]] inline bool CDiMachine::runSlice(int64_t stop) {
    auto& c = cpu();
    const Timer kind = scheduler.nextTimer();
    const AttoTime due = scheduler.due[static_cast<size_t>(kind)];
    const int64_t length = CDiScheduler::sliceCycles(AttoTime::fromCycles(c.cycles), due);
    // Below 1 no whole cycle fits before the timer, so it fires and the processor does not move;
    // several timers due together fire in successive calls.
    if (length < 1) {
        fire(kind, due);
        if (kind != Timer::vblank) return false;
        endOfFrameLines();
        return true;
    }
    if (switches().timers) ++slices;
    scheduler.cpuRunning = true;
    // run() takes an absolute cycle count, not a length. At cycle 1000 with 300 to the next timer
    // and stop at 1200, the bounded form runs to 1200 and leaves the timer for later.
    if constexpr (Bounded)
        c.run(c.cycles + std::min(length, stop - c.cycles));
    else
        c.run(c.cycles + length);
    scheduler.cpuRunning = false;
    // Bus errors noted during the slice are taken before the next timer is chosen.
    if (c.pendingBusErrors >= 1) c.takeBusErrors();
    return false;
}

void CDiMachine::runFrame() {
    while (!runSlice<false>(0)) {
    }
}

// True means the frame ended first, with the rest of the cycles not run. A timer due exactly at
// the stop waits for the next call, because the loop ends as soon as cycles reaches it. Zero or
// negative cycles do nothing.
bool CDiMachine::runFor(int64_t cycles) {
    const int64_t stop = cpu().cycles + cycles;
    while (cpu().cycles < stop)
        if (runSlice<true>(stop)) return true;
    return false;
}

void CDiMachine::fire(Timer kind, AttoTime at) {
    if (switches().timers) ++timerCounts[static_cast<size_t>(kind)];
    if (tracing_ && tapping())
        std::printf("%.3f T %s cpu %lld\n", cyclesOf(at), timerName(kind), static_cast<long long>(cpu().cycles));
    scheduler.fire(kind, at, [this](Timer k, AttoTime t) {
        switch (k) {
        case Timer::timekeeper: timekeeper.tick(); break;
        case Timer::vblank:
            // Stored before the timers are armed again; tapping() and endOfFrameLines() also
            // derive the frame number from it.
            scheduler.vblankStart = t;
            scheduler.arm(Timer::vblank, scheduler.timeUntilPos(0, 0));
            if (dvc) {
                dvc->fmv.vblank(true);
                scheduler.arm(Timer::vblankEnd, t + vblankLength);
            }
            break;
        case Timer::sccTimer0: timers.overflow(); break;
        case Timer::videoDCA:
            // Bit 8 of a channel's dcr decides whether its DCA is processed. The timer is armed
            // again either way, so a channel switched on later is picked up at the next row.
            for (int ch = 0; ch < 2; ++ch)
                if (video.dcr[static_cast<size_t>(ch)] & 0x0100) video.processDCA(ch);
            scheduler.arm(Timer::videoDCA,
                          scheduler.timeUntilPos(scheduler.nextDCARow(t, video.icaHeight, video.totalHeight), 784));
            break;
        case Timer::videoICA:
            video.startFrame();
            scheduler.arm(Timer::videoICA, scheduler.timeUntilPos(0, 0));
            break;
        case Timer::scanline:
            if (scheduler.scanlineVpos % 2 == 0) video.drawLine(scheduler.scanlineVpos / 2);
            scheduler.scanlineVpos = scheduler.scanlineVpos > 622 ? 64 : scheduler.scanlineVpos + 1;
            scheduler.arm(Timer::scanline, scheduler.timeUntilPos(scheduler.scanlineVpos, 0));
            break;
        case Timer::cdicAudio: cdic.audioTick(); break;
        case Timer::cdicSector: cdic.sectorTick(); break;
        case Timer::slaveInterrupt:
            // Raises IN2, then disarms its own timer so that the interrupt comes once for each
            // request.
            slave.interrupt(true);
            slave.scheduleInterrupt(std::nullopt);
            break;
        case Timer::slavePoll: slave.pollInputs(); break;
        case Timer::uartRX: uartReceive(); break;
        case Timer::uartTX: uartTransmit(); break;
        case Timer::i2c: i2cNextState(); break;
        // Nothing happens here, but the timer still ends slices when due, so dropping it would
        // move the slice boundaries.
        case Timer::lcd: break;
        default:
            // The cartridge's kinds, which nothing arms without one (a state could).
            if (dvc) cartridgeEvent(k);
            break;
        }
    });
}

// Uses dvc without a check; the caller has to make sure a cartridge is fitted.
void CDiMachine::cartridgeEvent(Timer kind) {
    auto& d = *dvc;
    switch (kind) {
    case Timer::dvcTim: d.fmv.timTick(); break;
    case Timer::dvcStartVideo: d.fmv.startVideo(); break;
    case Timer::dvcPauseVideo: d.fmv.pauseTookEffect(); break;
    case Timer::dvcFrame: d.fmv.framePeriodTick(); break;
    case Timer::dvcAudio: d.fma.audioTick(); break;
    case Timer::vblankEnd: d.fmv.vblank(false); break;
    default: break;
    }
}

// updateIPL() comes last so that the processor sees the level left after the reset.
void CDiMachine::resetInstruction() {
    resetPeripherals();
    scheduler.disarm(Timer::sccTimer0);
    updateIPL();
}

void CDiMachine::endOfFrameLines() {
    if (!switches().hash && !switches().timers) return;
    const AttoTime start = scheduler.vblankStart;
    // Without a blank start there is no frame to number, and INT64_MAX is printed instead.
    const int64_t frame = start.isNever() ? INT64_MAX : static_cast<int64_t>(start.totalAttoseconds() / CDiScheduler::frameAS);
    if (switches().hash) {
        std::printf("H %lld %lld %08x\n", static_cast<long long>(frame), static_cast<long long>(hashReads), hashValue);
        hashValue = 0;
        hashReads = 0;
    }
    if (switches().timers) {
        std::string list;
        for (int k = 0; k < timerCount; ++k) {
            if (timerCounts[static_cast<size_t>(k)] == 0) continue;
            if (!list.empty()) list += ", ";
            list += timerName(static_cast<Timer>(k));
            list += ' ';
            list += std::to_string(timerCounts[static_cast<size_t>(k)]);
        }
        std::printf("timers %s slices %lld uart %02x %02x\n", list.c_str(), static_cast<long long>(slices), uart.clockSelect,
                    uart.command);
        // Cleared after printing, so each line counts one frame only.
        timerCounts.fill(0);
        slices = 0;
    }
    std::fflush(stdout);
}

void CDiMachine::romTrace(uint32_t address) {
    if (tracing_ && tapping()) std::printf("%.3f R %06x\n", double(cpu().now()), address);
    if (!switches().hash) return;
    const uint32_t cycles = static_cast<uint32_t>(cpu().now());
    // Each read depends on the hash before it, so the order and timing of reads count as well as
    // their addresses. From 0, a read of address 1024 at cycle 10 gives 70 + 1024 = 1094. The sum
    // wraps at 32 bits, and only the low 32 bits of the cycle count go in.
    hashValue = hashValue * 1'000'003u + 7u * cycles + address;
    ++hashReads;
}

}  // namespace vantile::cdi
