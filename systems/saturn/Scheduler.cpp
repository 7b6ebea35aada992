// The frame and line loop: 263 or 313 lines, each running both SH-2s in slices up to
// the horizontal-blank point and then to the line's end, with the DSP fed from the
// master's elapsed time and the SMPC, CD block and SCU serviced when their events fall
// due; the line and frame events go to the SCU, the VDPs and the slave; the sound
// processor runs its line last.
#include "systems/saturn/Saturn.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantile::saturn {

namespace {

// Only presence counts, so SAT_NOCACHE=0 turns the switch on just as SAT_NOCACHE=1 does.
bool present(const char* name) { return std::getenv(name) != nullptr; }

// A decimal integer switch ("+" or "-" allowed), or the fallback when absent or bad.
int64_t integer(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale error would otherwise reject
    // a good number.
    errno = 0;
    const long long n = std::strtoll(v, &end, 10);
    // Trailing text rejects the whole value: "32x" gives the fallback, not 32.
    if (errno || *end) return fallback;
    return n;
}

// DSP steps per second; runDSP scales the master's cycles by it.
constexpr int64_t dspClock = 14318182;

}  // namespace

SaturnSwitches SaturnSwitches::fromEnvironment() {
    SaturnSwitches s;
    // The clamp comes before the narrowing to int: 0 becomes 1, and anything above 1048576 becomes
    // 1048576.
    s.slice = int(std::clamp<int64_t>(integer("SAT_SLICE", 32), 1, 1 << 20));
    s.noCache = present("SAT_NOCACHE");
    s.scuLog = present("SAT_SCULOG");
    s.dmaLog = present("SAT_DMALOG");
    s.dspLog = present("SAT_DSPLOG");
    // Zero means off, and negative values are folded into it, so the modulo in
    // endOfFrameDiagnostics never has a zero or negative divisor.
    s.debugEvery = int(std::max<int64_t>(0, integer("SAT_DEBUG", 0)));
    s.dumpFrame = integer("SAT_DUMP", -1);
    s.vdp2RegsFrame = integer("SAT_VDP2REGS", -1);
    s.lineTraceFrame = integer("SAT_LINETRACE", -1);
    // Expects two decimal frame numbers such as "600,660". Both fields are set together or not at
    // all, so a malformed pair leaves the defaults.
    if (const char* v = std::getenv("SAT_PCSAMPLE")) {
        char* end = nullptr;
        const long long a = std::strtoll(v, &end, 10);
        if (end != v && *end == ',') {
            const char* at = end + 1;
            const long long b = std::strtoll(at, &end, 10);
            if (end != at && !*end) s.pcSampleFrom = a, s.pcSampleTo = b;
        }
    }
    s.pcSampleSlave = present("SAT_PCSLAVE");
    // Reads a pair of hexadecimal addresses such as "6000000,60000FF". A missing comma, an empty
    // half or trailing text returns the default Range.
    auto range = [](const char* name) {
        SaturnSwitches::Range r;
        const char* v = std::getenv(name);
        if (!v) return r;
        char* end = nullptr;
        const unsigned long lo = std::strtoul(v, &end, 16);
        if (end == v || *end != ',') return r;
        const char* at = end + 1;
        const unsigned long hi = std::strtoul(at, &end, 16);
        if (end != at && !*end) r.lo = uint32_t(lo), r.hi = uint32_t(hi);
        return r;
    };
    s.highWatch = range("SAT_HWATCH");
    s.lowWatch = range("SAT_LWATCH");
    s.vramWatch = range("SAT_VWATCH");
    s.watchFrom = std::max<int64_t>(0, integer("SAT_VWATCHFROM", 0));
    s.watchChanges = present("SAT_WATCHCHANGES");
    s.shadowWatch = present("SAT_WATCH");
    return s;
}

// The environment is read once, on the first call; later changes to it have no effect. The
// reference is writable, so a change made through it is seen by later callers.
SaturnSwitches& SaturnSwitches::get() {
    static SaturnSwitches s = fromEnvironment();
    return s;
}

// beginFrame has to come first, because runLine compares line_ with the visible line count it
// returns. The line total is taken once, so a mode change in mid-frame can't alter this frame's
// length. The count rises before the end-of-frame diagnostics, which therefore see a number one
// higher than the line diagnostics of the same frame.
void Saturn::runFrame() {
    visibleLines_ = vdp2->beginFrame();
    const int lines = linesPerFrame();
    for (int l = 0; l < lines; ++l) {
        line_ = l;
        runLine();
    }
    ++frameCount_;
    endOfFrameDiagnostics();
}

void Saturn::runFirstLines(int count) {
    visibleLines_ = vdp2->beginFrame();
    const int lines = std::min(count, linesPerFrame());
    for (int l = 0; l < lines; ++l) {
        line_ = l;
        runLine();
    }
}

void Saturn::runLine() {
    const int c = cyclesPerLine();
    if (sw_.lineTraceFrame >= 0 || sw_.pcSampleFrom >= 0) [[unlikely]]
        lineStartDiagnostics();
    if (line_ == 0) {
        if (stv_) stv_->setFrame(frameCount_);
        inVBlank_ = false;
        // The VDP1 changes frames before vblankOut, so DMA started there runs after the change.
        vdp1->frameChange();
        scu->vblankOut();  // factor-1 DMA, the VBlank-out source, timer 0 from zero
    }
    if (line_ == visibleLines_) {
        inVBlank_ = true;
        scu->vblankIn();
        if (slaveRunning_) sh2[1].setIRQ(6, true);
    }
    vdp2->setBlanks(inVBlank_, false);
    // Both runs aim at times counted from this point, so an overshoot in the first shortens the
    // second instead of lengthening the line.
    lineStart_ = sh2[0].totalCycles;
    // Multiplying before dividing keeps the fraction exact: a 1708-cycle line reaches horizontal
    // blank after 1408 cycles, leaving 300.
    run(lineStart_ + int64_t(c) * 352 / 427);
    vdp2->setBlanks(inVBlank_, true);
    if (line_ < visibleLines_) {
        if ((vdp2->reg(VDP2::TVMD) & 0xC0) == 0xC0) {
            vdp2->drawPictureLine(2 * line_);
            vdp2->drawPictureLine(2 * line_ + 1);
        } else {
            vdp2->drawPictureLine(line_);
        }
    }
    scu->hblankIn();
    if (slaveRunning_) sh2[1].setIRQ(2, true);
    run(lineStart_ + c);
    sound->runLine(line_);
}

// Converts master cycles to DSP steps without drift by carrying the remainder. The divisor is the
// master's cycles per second. At 1708 cycles, 263 lines and 60 frames it is 26952240, so 32 cycles
// give 16 steps with 26945984 left over, and the next 32 give 17.
void Saturn::runDSP(int64_t cycles) {
    const int64_t divisor = int64_t(cyclesPerLine()) * linesPerFrame() * (pal_ ? 50 : 60);
    dspCredit_ += cycles * dspClock;
    const int64_t q = dspCredit_ / divisor;
    dspCredit_ -= q * divisor;
    // A slice too short for one step loses nothing, since its credit stays for the next call.
    if (q < 1) return;
    scu->dsp.run(int(q));
    // run calls in only while the DSP is executing, so finding it stopped here means its program
    // ended in this batch.
    if (sw_.dspLog && !scu->dsp.executing())
        std::printf("SCU DSP ended frame %lld line %d\n", (long long)frameCount_, line_);
}

void Saturn::lineStartDiagnostics() {
    const SH2& m = sh2[0];
    // Traces two frames in a row, the chosen one and the one after it.
    if (frameCount_ == sw_.lineTraceFrame || frameCount_ == sw_.lineTraceFrame + 1)
        std::printf("frame %lld line %3d master pc %08X pr %08X sr %03X | slave pc %08X | ist %04X\n",
                    (long long)frameCount_, line_, m.pc, m.pr, m.sr, sh2[1].pc, scu->registers().ist);
    if (sw_.pcSampleFrom >= 0 && frameCount_ >= sw_.pcSampleFrom && frameCount_ <= sw_.pcSampleTo) {
        const SH2& c = sh2[sw_.pcSampleSlave ? 1 : 0];
        // Takes one sample per line. Clearing the low two bits counts a pair of 16-bit
        // instructions together, so 0x06004002 adds to 0x06004000; the return address in pr is
        // kept exact.
        ++pcHistogram[c.pc & ~3u];
        ++prHistogram[c.pr];
    }
}

// The 24 most frequent entries of each histogram, highest count first (lower value first
// between equal counts).
void Saturn::printHistograms() const {
    for (const auto* h : {&pcHistogram, &prHistogram}) {
        std::vector<std::pair<uint32_t, int64_t>> entries(h->begin(), h->end());
        // The sort compares counts only and is stable, so the order between equal counts is the
        // order in which the histogram is iterated.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
        if (entries.size() > 24) entries.resize(24);
        std::string line;
        // Just large enough: two separator characters, eight hex digits, " x", a count of up to 19
        // digits and the terminator make 32.
        char item[32];
        for (const auto& [value, count] : entries) {
            std::snprintf(item, sizeof item, "%s%08X x%lld", line.empty() ? "" : ", ", value, (long long)count);
            line += item;
        }
        std::printf("%s\n", line.c_str());
    }
}

void Saturn::endOfFrameDiagnostics() {
    if (frameCount_ == sw_.vdp2RegsFrame) {
        // Eight registers to a row, labelled with byte offsets, hence the doubled index.
        for (int i = 0; i < VDP2::registerCount; i += 8) {
            std::printf("VDP2 %03X:", i * 2);
            for (int k = i; k < i + 8 && k < VDP2::registerCount; ++k) std::printf(" %04X", vdp2->regs[size_t(k)]);
            std::printf("\n");
        }
    }
    if (sw_.pcSampleFrom >= 0 && frameCount_ == sw_.pcSampleTo) printHistograms();
    if (sw_.debugEvery > 0 && frameCount_ % sw_.debugEvery == 0) {
        const SH2& m = sh2[0];
        const SH2& s = sh2[1];
        std::printf("frame %lld master pc %08X sr %03X | slave %s pc %08X | TVMD %04X BGON %04X | SCU ism %04X ist %04X | "
                    "CD hirq %04X cr1 %04X\n",
                    (long long)frameCount_, m.pc, m.sr, slaveRunning_ ? "running" : "held", s.pc, vdp2->reg(0),
                    vdp2->reg(0x20), scu->registers().ism, scu->registers().ist, cd->state().hirqreg, cd->state().cr1);
        std::printf("   slave sr %03X vbr %08X vcrc %04X tier %02X ftcsr %02X iprb %04X | captures to slave %lld, to "
                    "master %lld | 68K %s pc %06X\n",
                    s.sr, s.vbr, s.p.vcrc, s.p.tier, s.p.ftcsr, s.p.iprb, (long long)captures[1], (long long)captures[0],
                    sound->held() ? "held" : "running", sound->cpuPC());
    }
    if (sw_.dumpFrame >= 0 && frameCount_ == sw_.dumpFrame) {
        // A fresh private folder, so no other user's files or links are written through.
        std::string base = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string pattern = base + "/vantile-saturn-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
        // If it fails, nothing is dumped.
        if (!mkdtemp(pattern.data())) return;
        auto dump = [&](const char* name, const void* data, size_t size) {
            const std::string path = pattern + "/" + name;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
            // A file that can't be created is left out, and the remaining dumps still go ahead.
            if (fd < 0) return;
            const ssize_t written = ::write(fd, data, size);
            (void)written;
            ::close(fd);
        };
        dump("sat_whigh.bin", workHigh.data(), workSize);
        dump("sat_wlow.bin", workLow.data(), workSize);
        dump("sat_vdp2.bin", vdp2->vram.data(), vdp2->vram.size());
        dump("sat_cram.bin", vdp2->cram.data(), vdp2->cram.size());
        dump("sat_sound.bin", sound->ram.data(), sound->ram.size());
        dump("sat_vdp1.bin", vdp1->vram.data(), vdp1->vram.size());
        dump("sat_fb0.bin", vdp1->frameBuffers[0].data(), vdp1->frameBuffers[0].size());
        dump("sat_fb1.bin", vdp1->frameBuffers[1].data(), vdp1->frameBuffers[1].size());
        std::string regs;
        char row[16];
        for (int i = 0; i < VDP2::registerCount; ++i) {
            std::snprintf(row, sizeof row, "%03X %04X\n", i * 2, vdp2->regs[i]);
            regs += row;
        }
        dump("sat_vdp2regs.txt", regs.data(), regs.size());
        std::printf("memory dumped to %s\n", pattern.c_str());
    }
}

}  // namespace vantile::saturn
