#include "systems/model2/board/Model2Board.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::model2 {

namespace {

const std::vector<uint8_t>& region(const Model2ROMs& roms, const char* name)
{
    static const std::vector<uint8_t> none;
    auto it = roms.regions.find(name);
    return it == roms.regions.end() ? none : it->second;
}

uint64_t busRead(void* board, uint32_t address, uint32_t size)
{
    return static_cast<Model2Board*>(board)->read(address, size);
}
uint64_t busWrite(void* board, uint32_t address, uint32_t value, uint32_t size)
{
    return static_cast<Model2Board*>(board)->write(address, value, size);
}
// The coprocessor data port's whole words, reached by the i960 without the bus.
uint32_t portRead(void* board, uint32_t) { return static_cast<Model2Board*>(board)->portWord(); }
// The 2B board's: the SHARC is its only coprocessor.
uint32_t portReadSHARC(void* board, uint32_t) { return static_cast<Model2Board*>(board)->portWordSHARC(); }
void portWrite(void* board, uint32_t address, uint32_t value)
{
    static_cast<Model2Board*>(board)->portWord(address, value);
}

// "a,b" as two numbers in the given base.
template <class T>
std::optional<std::pair<T, T>> pairSwitch(const char* text, int base)
{
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const unsigned long long a = std::strtoull(text, &end, base);
    if (end == text || *end != ',') return std::nullopt;
    const char* second = end + 1;
    const unsigned long long b = std::strtoull(second, &end, base);
    if (end == second || *end) return std::nullopt;
    return std::pair<T, T>{T(a), T(b)};
}

// The i960's unconditional branch to the next instruction (b +4).
constexpr uint32_t branchToNext = 0x08000004;

}  // namespace

Model2Board::Diagnostics& Model2Board::diagnostics()
{
    static Diagnostics d = [] {
        Diagnostics v;
        v.log = std::getenv("SM2_LOG") != nullptr;
        if (auto t = pairSwitch<uint64_t>(std::getenv("SM2_TRACE"), 10)) v.trace = {int64_t(t->first), uint32_t(t->second)};
        v.busLog = pairSwitch<uint32_t>(std::getenv("SM2_BUSLOG"), 16);
        v.tgpx4Trace = model2SignedSwitch(std::getenv("SM2_TGPX4TRACE"));
        return v;
    }();
    return d;
}

Model2Board::Model2Board(Model2ROMs assembled) : roms(std::move(assembled)), cpu_(nullptr, m2_i960_destroy)
{
    timerValue.fill(0xFFFFF);
    const std::string& board = roms.set.board;
    const bool firstGeneration = isFirstGenerationBoard(board);

    const auto& maincpu = region(roms, "maincpu");
    program = Model2Memory(std::max<size_t>(maincpu.size(), 0x200000), maincpu);
    if (roms.set.initName == "init_zerogun") program.write32(0x700, branchToNext);
    if (roms.set.initName == "init_pltkids") program.write32(0x730, branchToNext);
    mainData.bytes = region(roms, "main_data");

    // Only the plain first board has the TGP and the I/O board: the Maxx and GTX strings
    // share its memory map and sound board alone.
    const bool plainFirst = board == "Model2ODriver";
    if (board == "Model2ADriver" || plainFirst)
        tgp = std::make_unique<Model2TGP>(region(roms, "copro_tgp_tables"), region(roms, "copro_data"));
    is2B = board == "Model2BDriver";
    is2C = board == "Model2CDriver";
    if (plainFirst && roms.ioFirmware) {
        const auto kind = roms.set.config == "vcop" ? Model2IOBoard::Kind::model1io2 : Model2IOBoard::Kind::model1io;
        ioBoard = std::make_unique<Model2IOBoard>(kind, *roms.ioFirmware);
    }
    if (is2C) tgpx4 = std::make_unique<Model2TGPx4>(region(roms, "copro_data"));
    if (roms.set.cryptKey) crypt = std::make_unique<Model2Crypt>(*roms.set.cryptKey);
    if (is2B) sharc = std::make_unique<Model2SHARC>(region(roms, "copro_data"));

    cpu_.reset(m2_i960_create(this, busRead, busWrite));
    mapFastRegions();
    // The bus log sees every access, so it keeps the port on the callbacks.
    if (!diag_.busLog)
        m2_i960_port(cpu_.get(), 0x00884000, 0x00887FFF, sharc ? portReadSHARC : portRead, portWrite, this);
    // The serial line's status byte (and the zero above it): the UART changes between the
    // i960's runs only, and a program waiting on it polls it for lines on end.
    if (!diag_.busLog) m2_i960_steady_port(cpu_.get(), 0x01C80002, 0x01C80003);
    // The I/O board's shared RAM: its Z80 runs between the i960's runs only, and the i960
    // waits there for a mailbox's command to be cleared.
    if (!diag_.busLog && ioBoard) m2_i960_steady_words(cpu_.get(), 0x01C00000, 0x01C00FFF);

    if (tgp) tgp->bufferRAM = &bufferRAM;
    if (tgpx4) tgpx4->bufferRAM = &bufferRAM;
    if (sharc) {
        sharc->bufferRAM = &bufferRAM;
        sharc->mainCPU = cpu_.get();
    }
    uart.host = this;
    io.controls = Model2Controls::forSet(roms.set);

    if (!firstGeneration && !region(roms, "audiocpu").empty())
        sound = std::make_unique<Model2Sound>(region(roms, "audiocpu"), region(roms, "samples"), uart);
    if (firstGeneration && !region(roms, "m1audio:sndcpu").empty()) {
        m1Sound = std::make_unique<Model1Sound>(region(roms, "m1audio:sndcpu"), region(roms, "m1audio:pcm1"),
                                                region(roms, "m1audio:pcm2"));
        // The serial line both ways: the i960's bytes to the 68000's port, its replies back.
        m1Sound->reply = [this](uint8_t byte) { uart.receiveFromSound(byte); };
        uart.deliver = [this](uint8_t byte) { m1Sound->receive(byte); };
    }
    reset();
}

Model2Board::~Model2Board()
{
    // The sound boards unhook themselves from the UART, which they outlive only here.
    sound.reset();
    uart.deliver = nullptr;
    m1Sound.reset();
}

void Model2Board::mapFastRegions()
{
    vantile_i960* c = cpu_.get();
    const bool firstGeneration = isFirstGenerationBoard(roms.set.board);
    auto map = [&](uint32_t first, uint32_t last, Model2Memory& m, uint32_t mask, bool writable) {
        if (m.size()) m2_i960_map(c, first, last, m.data(), mask, writable, 1);
    };
    map(0x00000000, 0x001FFFFF, program, program.mask(), false);
    if (firstGeneration) {
        map(0x00200000, 0x0021FFFF, ram200, 0x1FFFF, true);
        if (program.size() > 0x20000) {
            const size_t n = program.size() - 0x20000;
            const uint32_t mask = n && (n & (n - 1)) == 0 ? uint32_t(n - 1) : 0xFFFFFFFFu;
            m2_i960_map(c, 0x00220000, 0x0023FFFF, program.data() + 0x20000, mask, 0, 1);
        }
    } else {
        map(0x00200000, 0x0023FFFF, ram200, ram200.mask(), true);
    }
    map(0x00500000, 0x005FFFFF, workRAM, workRAM.mask(), true);
    map(0x00900000, 0x0097FFFF, bufferRAM, bufferRAM.mask(), true);
    map(0x00E00000, 0x00E0003F, cpuControl, cpuControl.mask(), true);
    map(0x01000000, 0x0101FFFF, tileRAM, tileRAM.mask(), true);
    map(0x01100000, 0x0111FFFF, tileRAM, tileRAM.mask(), true);
    map(0x01080000, 0x010FFFFF, charRAM, charRAM.mask(), true);
    map(0x01180000, 0x011FFFFF, charRAM, charRAM.mask(), true);
    map(0x01800000, 0x01803FFF, paletteRAM, paletteRAM.mask(), true);
    map(0x01810000, 0x0181BFFF, colorXlat, colorXlat.mask(), true);
    map(0x01D00000, 0x01D03FFF, backupRAM, backupRAM.mask(), true);
    if (crypt) map(0x01D80000, 0x01D8FFFF, crypt->ram, crypt->ram.mask(), true);
    if (mainData.size()) {
        const size_t n = std::min<size_t>(mainData.size(), 0x2000000);
        m2_i960_map(c, 0x02000000, uint32_t(0x02000000 + n - 1), mainData.data(), mainData.mask(), 0, 1);
        if (mainData.size() > 0x1000000) {
            const size_t high = std::min<size_t>(mainData.size() - 0x1000000, 0x1000000);
            m2_i960_map(c, 0x06000000, uint32_t(0x06000000 + high - 1), mainData.data() + 0x1000000, mainData.mask(), 0, 1);
        }
    }
    if (is2B || is2C) {
        const uint32_t mask = is2B ? 0xFFFFF : 0x1FFFFF;
        map(0x11000000, 0x111FFFFF, textureRAM0, mask, true);
        map(0x11200000, 0x113FFFFF, textureRAM1, mask, true);
    }
    map(0x11600000, 0x1167FFFF, fbvramA, fbvramA.mask(), true);
    map(0x11680000, 0x116FFFFF, fbvramB, fbvramB.mask(), true);
}

void Model2Board::reset()
{
    intreq = intena = 0;
    intenaPending.reset();
    coproControl = coproCount = geoControl = geoCount = 0;
    link.reset();
    timerValue.fill(0xFFFFF);
    timerRunning.fill(false);
    scheduleTimers();
    bufferRAM.fill32(0x07800F0F);
    geoWriteStart = geoReadStart = 0;
    io.reset();
    uart.reset();
    if (sound) sound->reset();
    if (m1Sound) m1Sound->reset();
    if (tgp) tgp->reset();
    if (sharc) sharc->reset();
    if (tgpx4) tgpx4->reset();
    if (ioBoard) ioBoard->reset();
    if (crypt) crypt->reset();
    m2_i960_reset(cpu_.get());
    irqUpdate();
}

// ---- interrupts and timers ----------------------------------------------------------

void Model2Board::irqUpdate()
{
    vantile_i960* c = cpu_.get();
    m2_i960_set_irq(c, 0, intreq & 1);
    m2_i960_set_irq(c, 1, (intreq >> 1) & 1);
    m2_i960_set_irq(c, 2, (intreq & 0x3FC) != 0);
    m2_i960_set_irq(c, 3, (intreq & 0xC00) != 0);
}

void Model2Board::raiseUARTInterrupt()
{
    if ((intena & 0x400) && !(intreq & 0x400)) {
        intreq |= 0x400;
        irqUpdate();
    }
}

bool Model2Board::uartCondition() const
{
    const uint8_t c = uart.command(), s = uart.status();
    return ((c & 1) && (s & Model2UART::txReady)) || ((c & 4) && (s & Model2UART::rxReady));
}

void Model2Board::serviceTimers()
{
    for (int i = 0; i < 4; ++i) {
        if (!timerRunning[size_t(i)] || now - timerStart[size_t(i)] < int64_t(timerOrigin[size_t(i)])) continue;
        timerRunning[size_t(i)] = false;
        timerValue[size_t(i)] = 0xFFFFF;
        if (intena & (1u << (i + 2))) {
            intreq |= 1u << (i + 2);
            irqUpdate();
        }
    }
    scheduleTimers();
}

void Model2Board::scheduleTimers()
{
    timerDue_ = INT64_MAX;
    for (size_t i = 0; i < 4; ++i)
        if (timerRunning[i]) timerDue_ = std::min(timerDue_, timerStart[i] + int64_t(timerOrigin[i]));
}

uint32_t Model2Board::timerRead(int i)
{
    const size_t k = size_t(i);
    if (timerRunning[k]) timerValue[k] = timerOrigin[k] + uint32_t(timerStart[k] - now);
    return timerValue[k];
}

// ---- frame and line -----------------------------------------------------------------

// One line: at the vertical blank the display list's walk, the interrupt and the link's
// tick come first.
inline void Model2Board::stepLine()
{
    if (line == vblankLine) {
        if (!((videoControl & 1) && (frameNumber & 1))) {
            ++displayListWalks;
            if (picture) picture->parseDisplayList(*this);
        }
        if (intena & 1) {
            intreq |= 1;
            irqUpdate();
        }
        link.tick();
    }
    runLine();
}

void Model2Board::runFrame()
{
    const auto& d = diagnostics();
    if (d.trace && d.trace->first == frameNumber) m2_i960_trace(cpu_.get(), d.trace->second);
    for (line = 0; line < linesPerFrame; ++line) stepLine();
    ++frameNumber;
}

void Model2Board::runLines(int count)
{
    if (line >= linesPerFrame) line = 0;  // where runFrame leaves it
    for (int n = 0; n < count; ++n) {
        stepLine();
        if (++line == linesPerFrame) {
            line = 0;
            ++frameNumber;
        }
    }
}

void Model2Board::runLine()
{
    const int64_t end = now + cyclesPerLine;
    vantile_i960* c = cpu_.get();
    while (now < end) {
        if (now >= timerDue_) serviceTimers();
        int64_t step = std::min<int64_t>(end - now, sliceCycles);
        if (intenaPending) {
            const int64_t d = intenaPending->at - now;
            step = d < 2 ? 1 : std::min(step, d);
        }
        const bool blocked = (sharc && !sharc->input.extra.empty()) || (tgpx4 && !tgpx4->input.extra.empty());
        int64_t used = blocked ? 0 : int64_t(m2_i960_run(c, uint32_t(step)));
        if (used < 1) used = step;
        now += used;

        if (intenaPending && now >= intenaPending->at) {
            intena = intenaPending->value;
            intenaPending.reset();
            irqUpdate();
            if (uartCondition()) raiseUARTInterrupt();
        }
        uart.service(now);
        if (ioBoard) ioBoard->runTo(uint64_t(now));

        if (tgp) {
            tgpCredit += 2 * used;
            if (tgpCredit >= 3) {
                const int64_t n = tgpCredit / 3;
                tgpCredit -= 3 * n;
                tgp->run(uint32_t(n));
            }
        }
        if (sharc) {
            sharcCredit += 32 * used;
            if (sharcCredit >= 25) {
                const int64_t n = sharcCredit / 25;
                sharcCredit -= 25 * n;
                sharc->run(uint32_t(n));
            }
        }
        if (tgpx4) {
            tgpx4Credit += 4 * used;
            if (tgpx4Credit > 4) {
                const int64_t n = tgpx4Credit / 5;
                tgpx4Credit -= 5 * n;
                tgpx4->run(uint32_t(n));
            }
        }
        if ((sharc && sharc->failed()) ||
            (tgpx4 && (!tgpx4->input.extra.empty() || !tgpx4->output.extra.empty())))
            dropFailedOverflow();
    }
    if (sound) sound->runLine(frameNumber, line);
    if (m1Sound) m1Sound->runLine();
}

// ---- coprocessor protocol -----------------------------------------------------------

bool Model2Board::coproFailed() const
{
    if (tgp) return tgp->error() != nullptr;
    if (sharc) return sharc->failed();
    if (tgpx4) return tgpx4->error() != nullptr;
    return false;
}

void Model2Board::dropFailedOverflow()
{
    // A stopped coprocessor never drains its queues: the words waiting for room go, so
    // the i960 is not held for ever.
    if (sharc && (!sharc->input.extra.empty() || !sharc->output.extra.empty()) && sharc->failed()) {
        sharc->input.extra.clear();
        sharc->output.extra.clear();
    }
    if (tgpx4 && (!tgpx4->input.extra.empty() || !tgpx4->output.extra.empty()) && tgpx4->error()) {
        tgpx4->input.extra.clear();
        tgpx4->output.extra.clear();
    }
}

void Model2Board::writeCoproControl(uint32_t value, uint32_t mask)
{
    const uint32_t old = coproControl;
    const uint32_t merged = (old & ~mask) | (value & mask);
    coproControl = merged;
    if ((old ^ merged) != 0x80000000u) return;
    if (merged & 0x80000000u) {
        coproCount = 0;
        if (tgp) tgp->halted = true;
        return;
    }
    if (diagnostics().log)
        std::printf("SM2: coprocessor boot, %u words, frame %" PRId64 "\n", coproCount, frameNumber);
    if (tgp) tgp->boot();
    if (sharc) {
        sharc->halted = false;
        if (Model2SHARC::traceCount() >= 1) m2_sharc_trace(sharc->device(), uint32_t(Model2SHARC::traceCount()));
    }
    if (tgpx4) {
        tgpx4->halted = false;
        if (diagnostics().tgpx4Trace >= 1) m2_tgpx4_trace(tgpx4->device(), uint32_t(diagnostics().tgpx4Trace));
    }
}

void Model2Board::coproDataOther(uint32_t value)
{
    if (coproFailed()) return;  // nobody takes it
    if (tgp) tgp->pushInput(value);
    if (tgpx4 && !tgpx4->pushInput(value)) m2_i960_end_run(cpu_.get());
}

// ---- status -------------------------------------------------------------------------

std::optional<std::string> Model2Board::failure() const
{
    auto stopped = [](const char* device, const char* message) {
        std::string text = std::string("The Model 2's ") + device + " stopped: " + message;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    };
    if (const char* e = m2_i960_error(cpu_.get())) return stopped("main processor (i960)", e);
    if (tgp)
        if (const char* e = tgp->error()) return stopped("geometry processor (TGP)", e);
    if (sharc)
        if (const char* e = sharc->error()) return stopped("geometry processor (SHARC)", e);
    if (tgpx4)
        if (const char* e = tgpx4->error()) return stopped("geometry processor (TGPx4)", e);
    return std::nullopt;
}

std::string Model2Board::statusLine() const
{
    auto err = [](const char* e) { return e ? std::string(" (") + e + ")" : std::string(); };
    char text[512];
    const long long frame = frameNumber;
    const unsigned pc = m2_i960_pc(cpu_.get());
    const std::string cpuError = err(m2_i960_error(cpu_.get()));
    if (tgp) {
        const char* state = tgp->halted ? "halted" : tgp->waitingForInput ? "waiting" : "running";
        std::snprintf(text, sizeof text, "frame %lld i960 pc %08X%s | tgp %s pc %04X in %d out %d | intena %03X intreq %03X",
                      frame, pc, cpuError.c_str(), state, tgp->pc(), int(tgp->input.waiting()), int(tgp->output.waiting()),
                      intena, intreq);
    } else if (sharc) {
        std::snprintf(text, sizeof text, "frame %lld i960 pc %08X%s | sharc %s pc %05X in %d out %d%s | intena %03X intreq %03X",
                      frame, pc, cpuError.c_str(), sharc->halted ? "halted" : "running", sharc->pc(),
                      int(sharc->input.live() + sharc->input.extra.size()),
                      int(sharc->output.live() + sharc->output.extra.size()), err(sharc->error()).c_str(), intena, intreq);
    } else if (tgpx4) {
        const char* state = tgpx4->halted ? "halted" : tgpx4->waitingForInput ? "waiting" : "running";
        std::snprintf(text, sizeof text, "frame %lld i960 pc %08X%s | tgpx4 %s pc %03X in %d out %d%s | intena %03X intreq %03X",
                      frame, pc, cpuError.c_str(), state, tgpx4->pc(), int(tgpx4->input.live() + tgpx4->input.extra.size()),
                      int(tgpx4->output.live() + tgpx4->output.extra.size()), err(tgpx4->error()).c_str(), intena, intreq);
    } else {
        std::snprintf(text, sizeof text, "frame %lld i960 pc %08X%s | intena %03X intreq %03X", frame, pc, cpuError.c_str(),
                      intena, intreq);
    }
    return text;
}

}  // namespace vantile::model2
