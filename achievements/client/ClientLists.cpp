// The achievement client's lists: an achievement's measured progress and bucket, and
// the leaderboard trackers.
#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach::detail {

// ---------------------------------------------------------------- achievements and lists

void updateMeasured(Achievement& a)
{
    // The text is cleared first, so each early return below leaves it empty. An achievement that
    // is not active also drops to 0 percent.
    a.pub.measured_progress[0] = '\0';
    if (!a.trigger || a.pub.state != ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE) {
        a.pub.measured_percent = 0;
        return;
    }
    uint32_t value = a.trigger->measured_value, target = a.trigger->measured_target;
    // Not measured yet (after a reset, before the first frame): the last percent stands.
    if (target == 0 || value == 0xFFFFFFFFu)
        return;
    if (value == 0) {
        a.pub.measured_percent = 0;  // nothing done yet: no text
        return;
    }
    // Capped so that a counter which ran past its goal shows 100 percent and "5/5", not "7/5".
    if (value > target)
        value = target;
    a.pub.measured_percent = static_cast<float>(value) * 100.0f / static_cast<float>(target);
    char* text = a.pub.measured_progress;
    const size_t size = sizeof(a.pub.measured_progress);
    if (a.trigger->measured_as_percent) {
        // The cast cuts off the fraction, so 1 of 3 gives "33%". Below 1 percent the text stays
        // empty instead of reading "0%".
        if (a.pub.measured_percent >= 1.0f)
            std::snprintf(text, size, "%lu%%", static_cast<unsigned long>(a.pub.measured_percent));
        return;
    }
    // Both numbers as unsigned values with thousands separators: "1,250/5,000".
    int n = ach_format_value(text, size, static_cast<int32_t>(value), ACH_FORMAT_UNSIGNED_VALUE);
    // n is forced into 0..size-1 before it is used as an index, so a negative or oversized result
    // cannot put the slash outside the buffer. The second number is written only if a character
    // still fits between slash and terminator.
    size_t used = std::min(static_cast<size_t>(std::max(n, 0)), size - 1);
    if (used + 1 < size - 1) {
        text[used] = '/';
        ach_format_value(text + used + 1, size - used - 1, static_cast<int32_t>(target), ACH_FORMAT_UNSIGNED_VALUE);
    }
}

// Under the client lock.
void updateBucket(ach_client_t* c, Achievement& a, time_t recent)
{
    // Unsupported is final: once in this bucket an achievement stays there, whatever its state
    // becomes later.
    if (a.pub.bucket == ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED ||
        a.pub.state == ACH_CLIENT_ACHIEVEMENT_STATE_DISABLED) {
        a.pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED;
        return;
    }
    updateMeasured(a);
    if (a.pub.state != ACH_CLIENT_ACHIEVEMENT_STATE_UNLOCKED) {
        uint8_t base = a.pub.category == ACH_CLIENT_ACHIEVEMENT_CATEGORY_UNOFFICIAL
                           ? ACH_CLIENT_ACHIEVEMENT_BUCKET_UNOFFICIAL
                           : ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED;
        // The order decides: a primed trigger wins over progress. Otherwise 4000 of 5000, exactly
        // 80 percent, is enough for the almost-there bucket.
        if (a.trigger && a.trigger->state == ACH_TRIGGER_STATE_PRIMED)
            a.pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE;
        else if (a.trigger && a.pub.measured_percent >= 80.0f)
            a.pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE;
        else
            a.pub.bucket = base;
        return;
    }
    if (a.pub.unlock_time >= recent) {
        a.pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED;
        return;
    }
    // An unlock counts as unsynced only while the client is disconnected and a retry for this very
    // id is still scheduled.
    bool unsynced = c->disconnect && std::any_of(c->scheduled.begin(), c->scheduled.end(), [&](const auto& s) {
        return s->kind == Scheduled::unlockRetry && s->related == a.pub.id;
    });
    a.pub.bucket = unsynced ? ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED : ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED;
}

// ---------------------------------------------------------------- trackers

void releaseTracker(Game& g, Leaderboard& l)
{
    Tracker* t = l.tracker;
    if (!t)
        return;
    // The leaderboard lets go at once, but the tracker record stays in the game's list. Only when
    // the last sharer leaves are bit 8 and the game's tracker bit set.
    l.tracker = nullptr;
    // tracker_value keeps pointing at the last text: the submitted event shows it.
    if (t->refs > 0 && --t->refs == 0) {
        t->pending |= 8;
        g.pending |= 2;
    }
}

// Leaderboards with the same value hash and format share one tracker, counted in refs. The loop
// looks for such a match and on the way remembers the first idle record to reuse.
void allocateTracker(Game& g, Leaderboard& l)
{
    Tracker* reuse = nullptr;
    for (auto& t : g.trackers) {
        if (t->refs == 0) {
            // A released record with bits still pending is passed over, since taking it now would
            // overwrite a change not yet reported.
            if (!reuse && t->pending == 0)
                reuse = t.get();
            continue;
        }
        if (t->djb2 == l.djb2 && t->format == l.format) {
            if (t->raw != l.value) {
                t->raw = l.value;
                t->pending |= 2;
                g.pending |= 2;
            }
            t->refs++;
            t->pending &= ~8;
            l.tracker = t.get();
            l.pub.tracker_value = t->pub.display;
            return;
        }
    }
    if (!reuse) {
        g.trackers.push_back(std::make_unique<Tracker>());
        reuse = g.trackers.back().get();
        // The size after the push is the id, so the first tracker is 1. A reused record keeps the
        // id it had.
        reuse->pub.id = static_cast<uint32_t>(g.trackers.size());
    }
    reuse->pending = 4;
    reuse->refs = 1;
    reuse->format = l.format;
    reuse->raw = l.value;
    reuse->djb2 = l.djb2;
    g.pending |= 2;
    l.tracker = reuse;
    l.pub.tracker_value = reuse->pub.display;
}

}  // namespace vantile::ach::detail
