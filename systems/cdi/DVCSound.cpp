#include "systems/cdi/DVCSound.hpp"

namespace vantile::cdi {

void DVCSound::advance(int64_t time) {
    if (time <= lastTime) return;
    owed += rate * (time - lastTime);
    lastTime = time;
    if (owed < clock) return;
    const int64_t n = owed / clock;
    owed -= n * clock;
    scratch_.clear();
    render_(n, scratch_);
    for (size_t i = 0; i + 1 < scratch_.size() && i < size_t(2 * n); i += 2) resampler.push(scratch_[i], scratch_[i + 1]);
}

void DVCSound::clear() {
    lastTime = owed = 0;
    resampler.clear();
}

void DVCSound::save(StateWriter& w) const {
    w.integer(lastTime);
    w.integer(owed);
    resampler.save(w);
}

bool DVCSound::load(StateReader& r, int64_t now) {
    const int64_t newLast = r.integer(), newOwed = r.integer();
    if (!r.ok() || newOwed < 0 || newOwed >= clock || newLast < 0 || newLast > now || now - newLast > maxLag) {
        r.fail();
        return false;
    }
    // The resampler refuses a bad record without changing (a fresh one to read into
    // would build its filter table on every load).
    resampler.load(r);
    if (!r.ok()) return false;
    lastTime = newLast;
    owed = newOwed;
    return true;
}

}  // namespace vantile::cdi
