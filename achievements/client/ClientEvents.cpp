// The achievement client's events: what a frame raised, mode changes, reset and unload.
#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach::detail {

// ---------------------------------------------------------------- events

namespace {

// Rebuilds a runtime table from the records `take` accepts. The table keeps its array
// when it is large enough; when a larger one cannot be had the table is left empty.
template <typename Entry, typename Record, typename Take>
void refill(Entry*& entries, uint32_t& count, uint32_t& capacity, const std::vector<Record*>& records, Take take)
{
    auto n = static_cast<uint32_t>(records.size());
    // The old contents are rebuilt anyway, so the array is freed and allocated anew rather than
    // resized. With capacity 8, 5 records reuse the array and 12 replace it with one of exactly
    // 12. After a failed allocation the capacity is 0, so the next refill tries again.
    if (n > capacity) {
        std::free(entries);
        entries = static_cast<Entry*>(std::malloc(n * sizeof(Entry)));
        capacity = entries ? n : 0;
    }
    // Cleared before the check below, so a failed allocation leaves a count of 0 and not a stale
    // count over a null array.
    count = 0;
    if (!entries || n > capacity)
        return;
    for (Record* r : records) {
        Entry& e = entries[count++];
        // Zeroes the fields that `take` does not set, which could otherwise hold leftovers from an
        // earlier entry.
        std::memset(&e, 0, sizeof(e));
        take(e, *r);
    }
}

}  // namespace

// The table is derived from pub.state, so after a state change it is out of date until this runs
// again. Entries borrow the trigger pointers; the achievements keep them.
void refillTriggers(Game& g)
{
    std::vector<Achievement*> active;
    for (auto& set : g.subsets)
        for (auto& a : set->achievements)
            if (a->pub.state == ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE && a->trigger)
                active.push_back(a.get());
    refill(g.runtime.triggers, g.runtime.trigger_count, g.runtime.trigger_capacity, active,
           [](ach_runtime_trigger_t& e, Achievement& a) {
               e.id = a.pub.id;
               e.trigger = a.trigger;
               std::memcpy(e.md5, a.md5, sizeof(e.md5));
           });
}

// Tracking leaderboards are kept along with active ones, since an attempt under way still has to
// be run to its end.
void refillLeaderboards(Game& g)
{
    std::vector<Leaderboard*> active;
    for (auto& set : g.subsets)
        for (auto& l : set->leaderboards)
            if ((l->pub.state == ACH_CLIENT_LEADERBOARD_STATE_ACTIVE || l->pub.state == ACH_CLIENT_LEADERBOARD_STATE_TRACKING) &&
                l->lboard)
                active.push_back(l.get());
    refill(g.runtime.lboards, g.runtime.lboard_count, g.runtime.lboard_capacity, active,
           [](ach_runtime_lboard_t& e, Leaderboard& l) {
               e.id = l.pub.id;
               e.lboard = l.lboard;
               std::memcpy(e.md5, l.md5, sizeof(e.md5));
           });
}

void raisePending(ach_client_t* c, Game& g)
{
    // Pending bits differ by owner. On the game, 2 is trackers, 4 stale runtime tables and 8 the
    // progress indicator; on a set, 2 is achievements and 4 leaderboards.
    if (g.pending & 2) {
        for (auto& t : g.trackers) {
            // For a tracker 2 is a new value, 4 show and 8 hide. The text is formatted before the
            // event so that the handler sees the current value. Show and hide together cancel out:
            // 6 raises one show with fresh text, while 14 raises nothing.
            if (t->pending & (4 | 2))
                ach_format_value(t->pub.display, sizeof(t->pub.display), t->raw, t->format);
            ach_client_event_t e{};
            e.leaderboard_tracker = &t->pub;
            if ((t->pending & 8) && !(t->pending & 4))
                e.type = ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_HIDE;
            else if (!(t->pending & 8) && (t->pending & 4))
                e.type = ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_SHOW;
            else if (!(t->pending & 12) && (t->pending & 2))
                e.type = ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_UPDATE;
            t->pending = 0;
            if (e.type)
                raise(c, e);
        }
    }
    time_t recent = wallNow() - 600;
    for (auto& set : g.subsets) {
        if (set->pending & 2) {
            for (auto& a : set->achievements) {
                uint8_t p = a->pending;
                if (!p)
                    continue;
                // Taken and cleared before the unlock and the handlers run; the tests below work
                // on the copy. Here 2 is triggered, 4 challenge shown and 8 challenge hidden.
                a->pending = 0;
                if (p & 2)
                    unlock(c, g, *a);
                // Comes after the unlock and before the events, so handlers see the refreshed
                // bucket. With p = 10 the order is unlock, bucket, indicator hide, then triggered.
                updateBucket(c, *a, recent);
                ach_client_event_t e{};
                e.achievement = &a->pub;
                if (p & 8) {
                    e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE;
                    raise(c, e);
                } else if (p & 4) {
                    e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW;
                    raise(c, e);
                }
                if (p & 2) {
                    e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED;
                    raise(c, e);
                }
            }
        }
        if (set->pending & 4) {
            for (auto& l : set->leaderboards) {
                uint8_t p = l->pending;
                if (!p)
                    continue;
                l->pending = 0;
                ach_client_event_t e{};
                e.leaderboard = &l->pub;
                // One event at most per leaderboard, with cancel (4) ahead of submit (8) ahead of
                // start (2). An entry started and finished in the same frame, 2 | 8 = 10, is
                // therefore reported only as submitted.
                if (p & 4) {
                    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Leaderboard %u canceled: %s", l->pub.id, l->pub.title);
                    e.type = ACH_CLIENT_EVENT_LEADERBOARD_FAILED;
                } else if (p & 8) {
                    submitEntry(c, g, *l);
                    e.type = ACH_CLIENT_EVENT_LEADERBOARD_SUBMITTED;
                } else if (p & 2) {
                    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Leaderboard %u started: %s", l->pub.id, l->pub.title);
                    e.type = ACH_CLIENT_EVENT_LEADERBOARD_STARTED;
                }
                if (e.type)
                    raise(c, e);
            }
        }
        set->pending = 0;
        // 1 means completion is due and 2 that it was announced, so it goes out once. Coming after
        // the set's own events, it follows the unlocks. The first set is the core set, whose
        // completion counts as the game's.
        if (set->mastery == 1) {
            set->mastery = 2;
            ach_client_event_t e{};
            e.type = set.get() == g.subsets.front().get() ? ACH_CLIENT_EVENT_GAME_COMPLETED
                                                          : ACH_CLIENT_EVENT_SUBSET_COMPLETED;
            e.subset = &set->pub;
            raise(c, e);
        }
    }
    if (g.pending & 8) {
        ach_client_event_t e{};
        // The achievement may be null here, and the event is raised all the same.
        e.achievement = g.progressAchievement ? &g.progressAchievement->pub : nullptr;
        e.type = g.progressAction == 1   ? ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW
                 : g.progressAction == 3 ? ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE
                                         : ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE;
        g.progressAction = 0;
        raise(c, e);
    }
    // Left until the loops are done, so the tables pick up state changes made along the way. The
    // mutex is taken for the rebuild alone, not around the handler calls above.
    if (g.pending & 4) {
        std::lock_guard lock(c->mutex);
        refillTriggers(g);
        refillLeaderboards(g);  // a switched-off reference may have disabled leaderboards too
    }
    g.pending = 0;
}

// Sets every achievement active or unlocked for the mode (0 encore, 1 softcore, 2 hardcore).
void toggleMode(ach_client_t* c, Game& g, uint8_t bit)
{
    for (auto& set : g.subsets) {
        for (auto& a : set->achievements) {
            uint8_t state = a->pub.state;
            // In encore the bit is 0, so nothing counts as earned and every inactive or unlocked
            // achievement goes to the branch that activates it. Disabled ones are left alone by
            // both branches.
            if (bit && (a->pub.unlocked & bit)) {
                // Follows the mode even if the achievement was already unlocked: with softcore
                // time 100 and hardcore time 200, switching to hardcore reports 200.
                a->pub.unlock_time = bit == ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE ? a->hardcoreTime : a->softcoreTime;
                // Encore replays what was earned: switching modes leaves it running.
                if (state <= ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE && !c->encore) {
                    a->pub.state = ACH_CLIENT_ACHIEVEMENT_STATE_UNLOCKED;
                    // A primed trigger has its challenge indicator showing. The hide is raised
                    // directly here, not through the pending bits, and before the trigger state is
                    // overwritten below.
                    if (a->trigger && a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                        ach_client_event_t e{};
                        e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE;
                        e.achievement = &a->pub;
                        raise(c, e);
                    }
                    if (a->trigger)
                        a->trigger->state = ACH_TRIGGER_STATE_TRIGGERED;
                }
            } else if (state == ACH_CLIENT_ACHIEVEMENT_STATE_INACTIVE || state == ACH_CLIENT_ACHIEVEMENT_STATE_UNLOCKED) {
                if (a->trigger)
                    ach_reset_trigger(a->trigger);
                a->pub.state = ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE;
            }
        }
    }
    refillTriggers(g);
}

// Raises nothing itself: hides are left in the pending bits, and raisePending has to run
// afterwards for the host to see them.
void resetAll(Game& g)
{
    for (auto& set : g.subsets) {
        for (auto& a : set->achievements) {
            if (a->pub.state != ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE || !a->trigger)
                continue;
            // Checked ahead of the reset, which would lose the primed state and leave the
            // indicator on screen.
            if (a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                a->pending |= 8;
                set->pending |= 2;
            }
            ach_reset_trigger(a->trigger);
        }
        for (auto& l : set->leaderboards) {
            if (!l->lboard || (l->pub.state != 1 && l->pub.state != 2))
                continue;
            // State 2 is tracking, the only one that holds a tracker; it is released before the
            // state goes back to active. An attempt dropped this way sets no failed flag.
            if (l->pub.state == 2)
                releaseTracker(g, *l);
            l->pub.state = ACH_CLIENT_LEADERBOARD_STATE_ACTIVE;
            ach_reset_lboard(l->lboard);
        }
    }
    if (g.runtime.richpresence && g.runtime.richpresence->richpresence)
        ach_reset_richpresence(g.runtime.richpresence->richpresence);
}

// Touches the timers and the load without locking, so the caller holds the client's mutex. The
// game is moved to `out`, not destroyed, which lets the caller raise the hides flagged below
// before letting it go.
void unloadGameLocked(ach_client_t* c, std::unique_ptr<Game>& out)
{
    out = std::move(c->game);
    if (c->spectator == 2)
        c->spectator = 1;
    // A load still in flight is told through its own flag before the pointer is dropped. This
    // happens even when no game is loaded, which is why the check on `out` comes later.
    if (c->load) {
        *c->load->abandoned = 1;
        c->load = nullptr;
    }
    c->resumeLoadAfterLogin = nullptr;
    if (!out)
        return;
    Game& g = *out;
    for (auto& set : g.subsets) {
        for (auto& a : set->achievements)
            if (a->pub.state == 1 && a->trigger && a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                a->pending |= 8;
                set->pending |= 2;
            }
        for (auto& l : set->leaderboards)
            if (l->pub.state == 2)
                releaseTracker(g, *l);
    }
    // The progress indicator is still up if its hide timer is queued and no other action is
    // waiting. The timer is about to go, so it is turned into a pending hide (action 3, game bit
    // 8); otherwise the indicator would never be taken down.
    if (g.hideTimer && g.hideTimer->when && g.progressAction == 0) {
        auto it = std::find(c->scheduled.begin(), c->scheduled.end(), g.hideTimer);
        if (it != c->scheduled.end()) {
            c->scheduled.erase(it);
            g.progressAction = 3;
            g.pending |= 8;
        }
    }
    // Pings go only if they belong to this game, progress hides and activations whatever they
    // relate to. Every other kind of timer stays queued and outlives the game.
    c->scheduled.erase(std::remove_if(c->scheduled.begin(), c->scheduled.end(),
                                      [&](const auto& s) {
                                          return (s->kind == Scheduled::ping && s->related == g.pub.id) ||
                                                 s->kind == Scheduled::progressHide ||
                                                 s->kind == Scheduled::activation;
                                      }),
                       c->scheduled.end());
}

}  // namespace vantile::ach::detail
