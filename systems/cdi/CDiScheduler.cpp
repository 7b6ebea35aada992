/*
 * Keeps one due time per event kind, picks the earliest, and turns raster positions and time spans
 * into waits and cycle counts. Arming stamps the entry from a growing counter, which settles equal
 * due times, and asks for the running slice to end if that entry now comes first. Raster sums are
 * measured from vblankStart. Saved state is a flat run of integers that is loaded into a scratch
 * object and checked before the live one changes.
 */
#include "systems/cdi/CDiScheduler.hpp"

namespace vantile::cdi {

namespace {
// Entries follow the order of Timer. If timerCount grows without a name here, the last slot is a
// null pointer, because a short initialiser list still compiles.
constexpr const char* names[timerCount] = {
    "timekeeper", "vblank", "sccTimer0", "videoDCA", "videoICA", "scanline", "cdicAudio", "cdicSector", "slaveInterrupt",
    "slavePoll", "uartRX", "uartTX", "i2c", "lcd", "dvcTim", "dvcStartVideo", "dvcPauseVideo", "dvcFrame", "dvcAudio",
    "vblankEnd",
};
}  // namespace

const char* timerName(Timer kind) {
    const int k = static_cast<int>(kind);
    return k >= 0 && k < timerCount ? names[k] : "?";
}

std::optional<Timer> timerFromRaw(int64_t raw) {
    // Tested on the full 64 bits: 4294967296 narrowed to int first would pass as 0.
    if (raw < 0 || raw >= timerCount) return std::nullopt;
    return static_cast<Timer>(raw);
}

void CDiScheduler::reset() {
    due.fill(AttoTime::never());
    sequence.fill(0);
    period.fill(AttoTime::zero());
    armings = 0;
    eventTime.reset();
    vblankStart = AttoTime::zero();
    scanlineVpos = 0;
}

void CDiScheduler::arm(Timer kind, AttoTime at, AttoTime every) {
    const size_t k = static_cast<size_t>(kind);
    due[k] = at;
    period[k] = every;
    armings += 1;
    // Re-arming takes a new number too, so a kind re-armed for the same instant goes behind others
    // already due then.
    sequence[k] = armings;
    if (traceArm) traceArm(kind);
    // The entry must be stored before this, because nextTimer() reads it to tell whether this kind
    // now leads.
    if (cpuRunning && nextTimer() == kind) cutSlice();
}

void CDiScheduler::disarm(Timer kind) {
    const size_t k = static_cast<size_t>(kind);
    due[k] = AttoTime::never();
    period[k] = AttoTime::zero();
}

Timer CDiScheduler::nextTimer() const {
    // Some kind is returned even with nothing armed, so the caller has to check its due time for
    // never.
    size_t best = 0;
    for (size_t k = 1; k < timerCount; ++k) {
        if (due[k] < due[best] || (due[k] == due[best] && sequence[k] < sequence[best])) best = k;
    }
    return static_cast<Timer>(best);
}

AttoTime CDiScheduler::timeUntilPos(int64_t row, int64_t dot) const {
    const AttoTime current = now();
    if (current.isNever()) return AttoTime::never();
    __int128 target = static_cast<__int128>(row) * rowAS + static_cast<__int128>(dot) * dotAS;
    const __int128 elapsed = (current - vblankStart).totalAttoseconds();
    // Row 0, dot 0 asked for exactly at the frame start gives a whole frame, not zero.
    if (target <= elapsed + halfDotAS) target += frameAS;
    // Catches up when vblankStart is several frames old: with 2.5 frames elapsed and a target of
    // 1, two are added and the wait is half a frame.
    if (target <= elapsed) target += ((elapsed - target) / frameAS + 1) * frameAS;
    return current + AttoTime::fromAttoseconds(target - elapsed);
}

int64_t CDiScheduler::nextDCARow(AttoTime at, int64_t icaHeight, int64_t totalHeight) const {
    const __int128 into = (at - vblankStart).totalAttoseconds() + halfDotAS;
    __int128 row = (into / rowAS) % rows;
    if (row < 0) row += rows;
    const int64_t line = static_cast<int64_t>(row) / 2;
    return line == totalHeight - 1 ? icaHeight * 2 : 2 * line + 2;
}

int64_t CDiScheduler::sliceCycles(AttoTime from, AttoTime to) {
    if (to <= from) return 0;
    if (to.isNever()) return INT64_MAX;
    const AttoTime remaining = to - from;
    if (remaining.seconds == 0) {
        // Uses the full period, so the allowance below cannot turn less than one period into a
        // cycle.
        if (remaining.attoseconds < AttoTime::cyclePeriod) return 0;
        // A remainder fewer than 10 × k attoseconds short of k periods counts as k cycles.
        return remaining.attoseconds / 66'666'666'656;
    }
    const __int128 c = remaining.totalAttoseconds() / AttoTime::cyclePeriod;
    return c > INT64_MAX ? INT64_MAX : static_cast<int64_t>(c);
}

void CDiScheduler::save(StateWriter& w) const {
    for (size_t k = 0; k < timerCount; ++k) {
        w.integer(due[k].seconds);
        w.integer(due[k].attoseconds);
        w.integer(sequence[k]);
        w.integer(period[k].seconds);
        w.integer(period[k].attoseconds);
    }
    w.integer(armings);
    w.integer(vblankStart.seconds);
    w.integer(vblankStart.attoseconds);
    w.integer(scanlineVpos);
}

bool CDiScheduler::load(StateReader& r, AttoTime current) {
    CDiScheduler n;
    auto time = [&] {
        // Braces evaluate left to right, so seconds are read before attoseconds, matching save().
        AttoTime t{r.integer(), r.integer()};
        if (!t.isNever() && !t.isValid()) r.fail();
        return t;
    };
    for (size_t k = 0; k < timerCount; ++k) {
        n.due[k] = time();
        n.sequence[k] = r.integer();
        n.period[k] = time();
    }
    n.armings = r.integer();
    n.vblankStart = time();
    n.scanlineVpos = r.integer();
    if (!r.ok()) return false;
    bool good = !n.vblankStart.isNever() && n.scanlineVpos >= 0 && n.scanlineVpos < rows && n.armings >= 0;
    const AttoTime limit = current + horizon;
    for (size_t k = 0; k < timerCount && good; ++k) {
        // A number above the counter would tie with or outrank later armings.
        if (n.sequence[k] < 0 || n.sequence[k] > n.armings) good = false;
        if (!n.due[k].isNever() && n.due[k] > limit) good = false;
        const AttoTime p = n.period[k];
        // A period of a few attoseconds would fire without end.
        if (p != AttoTime::zero() && (p.isNever() || p < AttoTime::fromCycles(1) || p > horizon)) good = false;
    }
    // The frame loop runs until the frame end fires: it must be armed within a frame.
    const AttoTime frameEnd = n.due[static_cast<size_t>(Timer::vblank)];
    if (frameEnd.isNever() || frameEnd > n.vblankStart + frame || n.vblankStart > current) good = false;
    if (!good) {
        r.fail();
        return false;
    }
    // Copied field by field so that the callbacks and cpuRunning stay those of the live object.
    due = n.due;
    sequence = n.sequence;
    period = n.period;
    armings = n.armings;
    vblankStart = n.vblankStart;
    scanlineVpos = n.scanlineVpos;
    eventTime.reset();
    return true;
}

}  // namespace vantile::cdi
