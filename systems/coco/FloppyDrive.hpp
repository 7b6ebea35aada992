#pragma once
// One spinning floppy drive at the level of flux: where the head is, what angular
// position passes under it at a given time, when the next flux transition comes (with
// noise from unformatted stretches, as a read amplifier gives), and the track buffers
// rewritten with the transitions a controller writes. One revolution is 200,000,000
// position units; at 300 rpm a unit is a nanosecond.

#include "chips/wd177x/WD177x.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/coco/DiskClock.hpp"
#include "systems/coco/FloppyImage.hpp"

#include <optional>

namespace vantile::coco {

class FloppyDrive final : public chips::FluxDrive {
public:
    FloppyDrive(int number, DiskClock& clock, DiskTimer indexTimer);

    void setImage(FloppyImage image);
    void setMotor(int level);  // 0 on, 1 off
    void step(int level);
    // The cartridge's reset: motor off without its steps, not ready.
    void cartridgeReset();
    void indexResync();

    // FluxDrive.
    DiskTime nextTransition(DiskTime after) override;
    void writeFlux(DiskTime start, DiskTime end, const std::vector<DiskTime>& transitions, size_t count) override;
    DiskTime timeNextIndex() const override;
    bool indexLine() const override { return idx != 0; }
    bool atTrackZero() const override { return cyl == 0; }
    bool writeProtected() const override { return wpt != 0; }
    bool notReady() const override { return ready; }
    void stepPulse(bool outward) override {
        dir = outward ? 1 : 0;
        step(0);
        step(1);
    }

    void save(StateWriter& w) const;
    // Every count, time and position is checked; a bad one fails the reader. The caller
    // restores its own copy of the whole machine on failure.
    void load(StateReader& r);

    static uint32_t hash(uint32_t a);

    const int number;
    DiskClock& clock;
    const DiskTimer indexTimer;
    std::optional<FloppyImage> image;
    int tracks = 42, sides = 2;
    int64_t dir = 0, stp = 1, mon = 1, ss = 0, actualSS = 0, idx = 0, wpt = 0;
    bool ready = true;
    int64_t readyCounter = 0;
    float rpm = 300.0f;
    DiskTime revTime;
    double angularSpeed = 1e9;
    DiskTime revolutionStartTime = DiskTime::never();
    uint32_t revolutionCount = 0;
    int64_t cyl = 0, subcyl = 0;
    DiskTime cacheStartTime, cacheEndTime, cacheWeakStart;
    int64_t cacheIndex = 0;
    uint32_t cacheEntry = 0;
    bool cacheWeak = false;
    DiskTime amplifierFreakoutTime = chips::microseconds(16);
    bool imageDirty = false;

private:
    struct WriteSpan {
        uint32_t start = 0, end = 0;
        std::vector<uint32_t> positions;
    };
    DiskTime now() const { return clock.diskNow(); }
    uint32_t findPosition(DiskTime& base, DiskTime when) const;
    void cacheClear();
    void cacheFill(DiskTime when);
    void cacheWeaknessSetup();
    static void splitOnWrap(std::vector<WriteSpan>& spans);
    static void removeDamaged(std::vector<WriteSpan>& spans, const std::vector<uint32_t>& buffer);
    static void writeSpans(const std::vector<WriteSpan>& spans, std::vector<uint32_t>& buffer);
    DiskTime positionTime(uint32_t position) const;
};

}  // namespace vantile::coco
