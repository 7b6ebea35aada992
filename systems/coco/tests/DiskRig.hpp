/*
 * Time jumps from one due timer to the next: runUntil takes the earliest, sets the clock to it,
 * disarms it and calls the controller or the drive, which arm timers again through diskAdjust. The
 * controller's callbacks latch intrq and drq in the rig, and the loop looks at both before it
 * fires another timer. command sets the registers, starts a command and reads the status once that
 * loop ends.
 */
#pragma once
// A disk system on a clock of its own for the flux-level tests: the WD177x with two
// drives, timers fired in time order, and a host that answers DRQ at once.

#include "chips/wd177x/WD177x.hpp"
#include "systems/coco/FloppyDrive.hpp"
#include "systems/coco/FloppyImage.hpp"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vantile::coco::test {

class RigClock final : public DiskClock {
public:
    RigClock() { due.fill(DiskTime::never()); }
    DiskTime diskNow() const override { return now; }
    void diskAdjust(int timer, DiskTime after, int64_t param) override {
        // A negative delay means due now; a time behind the clock would make runUntil step
        // backwards.
        if (after.seconds < 0) after = DiskTime::zero();
        due[static_cast<size_t>(timer)] = now + after;
        params[static_cast<size_t>(timer)] = param;
    }
    bool diskArmed(int timer) const override { return !due[static_cast<size_t>(timer)].isNever(); }
    DiskTime now{1, 0};
    std::array<DiskTime, diskTimerCount> due{};
    std::array<int64_t, diskTimerCount> params{};
};

// Each byte is computed from its place, modulo 256: byte 3 of the third sector on track 1, head 0
// is 7 + 0 + 22 + 3 = 32. The header goes in front unchanged.
inline std::vector<uint8_t> jvcImage(int tracks, int heads = 1, int sectors = 18, int size = 256,
                                     std::vector<uint8_t> header = {}) {
    std::vector<uint8_t> out = header;
    for (int t = 0; t < tracks; ++t)
        for (int h = 0; h < heads; ++h)
            for (int s = 0; s < sectors; ++s)
                for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(t * 7 + h * 3 + s * 11 + i));
    return out;
}

struct DiskRig {
    explicit DiskRig(std::optional<FloppyImage> image = std::nullopt) {
        drive = std::make_unique<FloppyDrive>(0, clock, index0);
        if (image) drive->setImage(std::move(*image));
        wd.intrqChanged = [this](bool v) { intrq = v; };
        wd.drqChanged = [this](bool v) { drq = v; };
        wd.setFloppy(drive.get());
    }
    void motorOn() { drive->setMotor(0); }
    // Runs to `until`; DRQ is answered at once by reading (or by writing from `toWrite`).
    void runUntil(DiskTime until, bool stopAtIntrq = true) {
        for (;;) {
            // Answered before the INTRQ check, so a byte still waiting when the command ends is
            // transferred too.
            if (drq && answer) {
                if (toWrite.empty() || writing == false) {
                    read.push_back(wd.dataR());
                } else {
                    // Past the end of toWrite its last byte repeats.
                    wd.dataW(toWrite[std::min(written, toWrite.size() - 1)]);
                    ++written;
                }
            }
            if (stopAtIntrq && intrq) return;
            int best = -1;
            for (int t = 0; t < diskTimerCount; ++t) {
                const auto& d = clock.due[static_cast<size_t>(t)];
                // Equal times go to the lowest timer number, and a timer due exactly at `until`
                // still fires.
                if (!d.isNever() && d <= until && (best < 0 || d < clock.due[static_cast<size_t>(best)])) best = t;
            }
            if (best < 0) break;
            clock.now = clock.due[static_cast<size_t>(best)];
            // Disarmed before the call, since the handler may arm the same timer again.
            clock.due[static_cast<size_t>(best)] = DiskTime::never();
            if (best <= wdSector) wd.timerFired(best);
            else if (best == index0) drive->indexResync();
            if (onEvent) onEvent();
        }
        // Not reached when INTRQ ends the run: the clock then stays at the last event.
        if (clock.now < until) clock.now = until;
    }
    void run(double seconds, bool stopAtIntrq = true) {
        runUntil(clock.now + DiskTime::fromSeconds(seconds), stopAtIntrq);
    }
    // A command with its registers set, run until INTRQ (at most `seconds`).
    uint8_t command(uint8_t cmd, uint8_t track, uint8_t sector, double seconds = 1.5) {
        read.clear();
        written = 0;
        wd.track = track;
        wd.sector = sector;
        wd.cmdW(cmd);
        run(seconds);
        return wd.statusR();
    }

    RigClock clock;
    chips::WD177x wd{clock};
    std::unique_ptr<FloppyDrive> drive;
    bool intrq = false, drq = false, answer = true, writing = false;
    std::vector<uint8_t> read, toWrite;
    size_t written = 0;
    std::function<void()> onEvent;
};

}  // namespace vantile::coco::test
