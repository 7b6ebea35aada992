#pragma once
// When the window's loop may draw its next pass: never more often than the display's
// refresh, whether or not the swap waits for one (a software renderer or a virtual X
// server returns at once, and the loop would redraw as fast as the host draws).
//
// Passes fall in slots a refresh period apart. A pass spends its slot; a pass that
// starts well after its slot (the swap waited for the display, a slow draw) moves the
// slots along so the next may follow three quarters of a period later, which keeps a
// loop paced by a real display's swap on that display's rhythm. Each pass moves the
// next slot at least a period on, so passes never come faster than the refresh over
// any stretch of time. A slot passed by without drawing (nothing new to show) leaves
// the slots where they are.

namespace vantile::shell {

class PassClock {
public:
    explicit PassClock(double period = 1.0 / 60) { setPeriod(period); }

    // The refresh period in seconds; out-of-range values (no refresh known) give 1/60.
    void setPeriod(double seconds);
    double period() const { return period_; }

    // The earliest time the next pass may start (the media clock, seconds); 0 before
    // the first pass, which may start at once.
    double due() const { return due_; }
    bool isDue(double now) const { return now >= due_ - kEarly; }

    // A pass starts at `now` (due): spends the slot and returns the display tick to
    // report for it: the slot's own time when the pass is on it, so a loop that waits on
    // this clock reports a steady refresh; the pass's start when it came late.
    double startPass(double now);
    // The slot came and nothing was drawn: the next chance is the next slot after `now`.
    void skipSlot(double now);

    // A pass this close to its slot counts as on it (a wake-up's lateness).
    static constexpr double kOnTime = 0.001;
    // A wait may end this much before its deadline (the clock's rounding).
    static constexpr double kEarly = 0.0001;

private:
    double period_ = 1.0 / 60;
    double due_ = 0;
};

}  // namespace vantile::shell
