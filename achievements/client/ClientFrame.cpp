// The achievement client's frame and modes: reading memory, the frame and idle calls,
// reset, hardcore and encore, pausing, and the progress blob.
#include "achievements/client/Client.hpp"

#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach {

using namespace detail;

// Judges the loaded game's achievements, leaderboards and rich presence against emulated memory.
// Each frame refreshes the memory references first, then evaluates triggers, leaderboards and rich
// presence on those values, and ends in the idle call, which runs due scheduled entries. Work
// under the client's mutex records changes as pending bits on the game, its subsets and their
// items; raisePending gets the game after the lock is released. Switching hardcore on with a game
// loaded sets waitingForReset, which keeps frames from evaluating until ach_client_reset clears
// it.
uint32_t ach_client_peek_le(uint32_t address, uint32_t num_bytes, void* ud)
{
    auto* c = static_cast<ach_client_t*>(ud);
    // An address past the game's limit reads as 0 without asking the host. A read made for a
    // processing reference goes on regardless, so that its failure can be charged to that
    // reference below.
    if (c->game && address > c->game->maxAddress && !c->processingMemref)
        return 0;
    uint8_t buffer[4] = {0, 0, 0, 0};
    // The length is tested before readMemory is called, so the host is never asked for more than
    // the four bytes that buffer holds. A short read counts as a failure, not as a partial value.
    if (num_bytes == 0 || num_bytes > 4 || c->readMemory(address, buffer, num_bytes, c) != num_bytes) {
        // Only the frame's own reads switch a reference off; an indirect read that lands
        // on nothing just reads 0.
        if (c->processingMemref && c->game) {
            disableMemref(c, *c->game, c->processingMemref);
            // The cleared pointer is the signal updateMemrefs looks for after the peek.
            c->processingMemref = nullptr;
        }
        return 0;
    }
    // Lowest address is the lowest byte: the two bytes 0x34, 0x12 give 0x1234. Bytes that were not
    // asked for are still 0 from the initialiser.
    return static_cast<uint32_t>(buffer[0]) | (static_cast<uint32_t>(buffer[1]) << 8) |
           (static_cast<uint32_t>(buffer[2]) << 16) | (static_cast<uint32_t>(buffer[3]) << 24);
}

namespace {

// A progress indicator still on screen goes at once: what it showed may no longer hold.
void hideProgressNow(ach_client_t* client, Game& g)
{
    // A time of 0 means no indicator is showing. A nonzero progressAction is a show or update not
    // yet delivered, which is left alone.
    if (!g.hideTimer || g.hideTimer->when == 0 || g.progressAction != 0)
        return;
    // The entry leaves the list before its time is zeroed. The idle call looks only at the front
    // entry, so the list has to stay ordered by time.
    auto& list = client->scheduled;
    list.erase(std::remove(list.begin(), list.end(), g.hideTimer), list.end());
    g.hideTimer->when = 0;
    // Action 3 asks for a hide, beside the 1 (first show) and 2 (update) that a frame sets. Bit 8
    // marks the game as having a progress action to deliver.
    g.progressAction = 3;
    g.pending |= 8;
}

// Reads every reference once, each as the frame's processing reference, then recomputes
// the modified ones. Returns whether a reference was switched off by a short read.
bool updateMemrefs(ach_client_t* client, ach_memrefs_t& memrefs)
{
    bool invalidated = false;
    for (ach_memref_list_t* l = &memrefs.memrefs; l; l = l->next) {
        for (uint16_t i = 0; i < l->count; ++i) {
            ach_memref_t* m = &l->items[i];
            if (m->type == ACH_VALUE_TYPE_NONE)
                continue;
            // Set again for each reference, because a failed read inside the peek clears it.
            client->processingMemref = m;
            uint32_t value = ach_peek_value(m->address, m->size, ach_client_peek_le, client);
            // Still set means the read succeeded. After a failure the zero that came back is not
            // stored as a value.
            if (client->processingMemref)
                ach_update_memref_value(m, value);
            else
                invalidated = true;
        }
    }
    // Cleared before the modified references are computed, so an indirect read that misses yields
    // 0 there instead of switching a reference off, and the address limit applies again.
    client->processingMemref = nullptr;
    // Runs after the plain references so that this frame's values are in place. An empty first
    // block ends the walk at once, whatever its next pointer holds.
    for (ach_modified_memref_list_t* l = &memrefs.modified_memrefs; memrefs.modified_memrefs.count && l; l = l->next)
        for (uint16_t i = 0; i < l->count; ++i) {
            ach_modified_memref_t* m = &l->items[i];
            ach_update_memref_value(&m->memref, ach_get_modified_memref_value(m, ach_client_peek_le, client));
        }
    return invalidated;
}

}  // namespace

void ach_client_do_frame(ach_client_t* client)
{
    if (!client)
        return;
    // Stays null when no game is loaded, its id is 0 or it waits for a reset. Then nothing is
    // evaluated or raised and the frame is not counted, but the pause countdown and the idle call
    // still run.
    Game* g = nullptr;
    {
        std::lock_guard lock(client->mutex);
        if (client->game && !client->game->waitingForReset && client->game->pub.id != 0) {
            g = client->game.get();
            // The bits describe this frame only, so they are cleared before the memory update can
            // set the first one.
            g->pending = 0;
            for (auto& set : g->subsets)
                set->pending = 0;
            if (g->runtime.memrefs && updateMemrefs(client, *g->runtime.memrefs))
                g->pending |= 4;  // something was switched off: recount and refill the trigger table
            // Holds the best progress seen in this frame. Starting from 0 lets the comparison
            // below pick one achievement for the indicator.
            g->progress = 0;
            for (auto& set : g->subsets) {
                for (auto& a : set->achievements) {
                    if (a->pub.state != ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE || !a->trigger)
                        continue;
                    ach_trigger_t* t = a->trigger;
                    // Both are saved now because the evaluation overwrites them in the trigger.
                    uint32_t oldMeasured = t->measured_value;
                    uint8_t oldState = t->state;
                    int state = ach_evaluate_trigger(t, ach_client_peek_le, client);
                    // A reset is reported through the return value. The trigger's own state is
                    // used in its place, so a reset alone does not count as a state change.
                    if (state == ACH_TRIGGER_STATE_RESET)
                        state = t->state;
                    // Progress counts only if the measured value changed, has a target, does not
                    // exceed it, and the trigger ends up active or primed. The nonzero target also
                    // guards the divisions below.
                    if (oldMeasured != 0xFFFFFFFFu && t->measured_value != oldMeasured && t->measured_target != 0 &&
                        t->measured_value <= t->measured_target && state != ACH_TRIGGER_STATE_WAITING &&
                        (state == ACH_TRIGGER_STATE_ACTIVE || state == ACH_TRIGGER_STATE_PRIMED)) {
                        float progress = static_cast<float>(t->measured_value) / static_cast<float>(t->measured_target);
                        // Percent displays change only with the whole percent. With a target of
                        // 200, going from 50 to 51 stays at 25 and gets -1, which can never win;
                        // going from 50 to 52 reaches 26 and counts. The 64-bit product cannot
                        // overflow.
                        if (t->measured_as_percent &&
                            static_cast<uint64_t>(oldMeasured) * 100 / t->measured_target ==
                                static_cast<uint64_t>(t->measured_value) * 100 / t->measured_target)
                            progress = -1;
                        // The strict comparison keeps the first achievement on a tie and ignores a
                        // measured value that dropped to 0.
                        if (progress > g->progress) {
                            g->progress = progress;
                            g->progressAchievement = a.get();
                            g->pending |= 8;
                            set->pending |= 2;
                            a->pending |= 16;
                        }
                    }
                    // Bit 8 means left primed, 4 became primed and 2 triggered. A primed trigger
                    // that fires gets both 8 and 2, so its challenge ends in the same frame as the
                    // unlock.
                    if (state != oldState) {
                        if (oldState == ACH_TRIGGER_STATE_PRIMED)
                            a->pending |= 8;
                        if (state == ACH_TRIGGER_STATE_TRIGGERED)
                            a->pending |= 2;
                        else if (state == ACH_TRIGGER_STATE_PRIMED)
                            a->pending |= 4;
                        set->pending |= 2;
                    }
                }
            }
            if (g->pending & 8) {
                // One timer entry per game is created on first use and then reused.
                if (!g->hideTimer) {
                    g->hideTimer = std::make_shared<Scheduled>();
                    g->hideTimer->kind = Scheduled::progressHide;
                }
                // The idle call moves the function out of an entry before running it and gives it
                // back only if the entry was scheduled again. After a hide has run, it must be set
                // anew here.
                if (!g->hideTimer->fn) {
                    // Called from the idle call without the mutex held. It does nothing if the
                    // game is gone or another progress action is still undelivered.
                    g->hideTimer->fn = [](ach_client_t* c, uint64_t) {
                        Game* game = c->game.get();
                        if (!game || game->progressAction != 0)
                            return;
                        // Marks the indicator as off the screen, so the next progress is a first
                        // show and not an update.
                        game->hideTimer->when = 0;
                        ach_client_event_t e{};
                        e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE;
                        e.achievement = game->progressAchievement ? &game->progressAchievement->pub : nullptr;
                        raise(c, e);
                    };
                }
                // Must read the old time before the next line replaces it: nonzero means the
                // indicator is already up, so this is an update.
                g->progressAction = g->hideTimer->when ? 2 : 1;
                // Each new progress pushes the hide back to 2000 clock units from now.
                g->hideTimer->when = client->clock(client) + 2000;
                schedule(client, g->hideTimer);
            }
            // Leaderboards are evaluated in hardcore only. In the public state 0 is off, 1 is
            // ready and 2 is an attempt in progress.
            if (client->hardcore) {
                for (auto& set : g->subsets) {
                    for (auto& l : set->leaderboards) {
                        if ((l->pub.state != 1 && l->pub.state != 2) || !l->lboard)
                            continue;
                        uint8_t oldState = l->lboard->state;
                        int32_t value = 0;
                        int state = ach_evaluate_lboard(l->lboard, &value, ach_client_peek_le, client);
                        switch (state) {
                        case ACH_LBOARD_STATE_TRIGGERED:
                            l->value = value;
                            l->pending |= 8;
                            if (l->pub.state == 2) {
                                // The tracker receives the final value before it is released, so
                                // its last update matches the result.
                                if (l->tracker && l->tracker->raw != value) {
                                    l->tracker->raw = value;
                                    l->tracker->pending |= 2;
                                    g->pending |= 2;
                                }
                                releaseTracker(*g, *l);
                            } else if (oldState != ACH_LBOARD_STATE_TRIGGERED) {
                                // The attempt began and ended within one frame and never reached
                                // state 2, so its tracker is taken and given back at once.
                                allocateTracker(*g, *l);
                                releaseTracker(*g, *l);
                            }
                            l->pub.state = 1;
                            break;
                        case ACH_LBOARD_STATE_CANCELED:
                            // The evaluation can keep returning canceled while the leaderboard
                            // stays in that state. Only the change into it is acted on.
                            if (oldState != ACH_LBOARD_STATE_CANCELED) {
                                l->pub.state = 1;
                                l->pending |= 4;
                                releaseTracker(*g, *l);
                            }
                            break;
                        case ACH_LBOARD_STATE_STARTED:
                            l->value = value;
                            // A running attempt touches its tracker only when the value differs;
                            // otherwise this is the start, which sets bit 2 and takes a tracker.
                            if (l->pub.state == 2) {
                                if (l->tracker && l->tracker->raw != value) {
                                    l->tracker->raw = value;
                                    l->tracker->pending |= 2;
                                    g->pending |= 2;
                                }
                            } else {
                                l->pub.state = 2;
                                l->pending |= 2;
                                allocateTracker(*g, *l);
                            }
                            break;
                        default:
                            break;
                        }
                        if (l->pending)
                            set->pending |= 4;
                    }
                }
            }
            if (g->runtime.richpresence && g->runtime.richpresence->richpresence)
                ach_update_richpresence_internal(g->runtime.richpresence->richpresence, ach_client_peek_le, client);
        }
    }
    if (g) {
        // The mutex is free by now, so code that runs from here may call client functions that
        // lock it.
        raisePending(client, *g);
        client->framesProcessed++;
    }
    if (client->pauseDecay) {
        // When the countdown ends above the minimum, the required frame count is halved, to no
        // less than 20, and a new countdown begins. A requirement of 60 becomes 30 with 89 frames
        // to go, then 20 with 59, and then stays there.
        if (--client->pauseDecay == 0 && client->requiredUnpaused >= 21) {
            client->requiredUnpaused = std::max<uint16_t>(20, client->requiredUnpaused / 2);
            client->pauseDecay = static_cast<uint16_t>(client->requiredUnpaused * 3 - 1);
        }
    }
    ach_client_idle(client);
}

void ach_client_idle(ach_client_t* client)
{
    if (!client)
        return;
    bool any;
    {
        std::lock_guard lock(client->mutex);
        any = !client->scheduled.empty();
    }
    if (any) {
        // The clock is read once for the whole loop, so an entry that reschedules itself for a
        // later time waits for another call.
        uint64_t now = client->clock(client);
        for (;;) {
            std::shared_ptr<Scheduled> head;
            {
                std::lock_guard lock(client->mutex);
                if (client->scheduled.empty() || client->scheduled.front()->when > now)
                    break;
                // The shared pointer keeps the entry alive after it leaves the list. It is removed
                // before it runs, so its function may schedule it again.
                head = client->scheduled.front();
                client->scheduled.erase(client->scheduled.begin());
            }
            // The entry lets go of its work while it runs, so a retry record and its
            // timer never keep each other alive; an entry that put itself back keeps it.
            auto fn = std::move(head->fn);
            head->fn = nullptr;
            // Runs with no lock held, since the work may need the mutex itself.
            if (fn)
                fn(client, now);
            std::lock_guard lock(client->mutex);
            // The function goes back only if the entry is listed again and was not given a new
            // one. Otherwise it is destroyed with its captures at the end of this pass, after the
            // lock, which was declared later, has been released.
            if (!head->fn && std::find(client->scheduled.begin(), client->scheduled.end(), head) !=
                                 client->scheduled.end())
                head->fn = std::move(fn);
        }
    }
    uint32_t type = 0;
    {
        std::lock_guard lock(client->mutex);
        // Bit 2 is a disconnect to announce and leaves 1 behind; otherwise bit 4 is a reconnect to
        // announce and leaves 0. Clearing the bit under the lock makes each notice go out once,
        // after the lock is released.
        if (client->disconnect & 6) {
            if (client->disconnect & 2) {
                client->disconnect = 1;
                type = ACH_CLIENT_EVENT_DISCONNECTED;
            } else {
                client->disconnect = 0;
                type = ACH_CLIENT_EVENT_RECONNECTED;
            }
        }
    }
    if (type)
        raiseSimple(client, type);
}

void ach_client_reset(ach_client_t* client)
{
    if (!client)
        return;
    Game* g;
    // Keeps an unloaded game alive past the lock, so its last events can still be raised.
    std::unique_ptr<Game> dropped;
    {
        std::lock_guard lock(client->mutex);
        g = client->game.get();
        if (!g)
            return;
        // A reset with another game's medium in the drive (or one no hash names) would
        // let that game's memory judge this game's achievements: stop instead.
        HashEntry* current = nullptr;
        for (auto& e : client->hashCache)
            if (strcasecmp(e->hash.c_str(), g->hash.c_str()) == 0)
                current = e.get();
        // A hash without a cache entry does not stop the reset; only a known hash with a different
        // game id does.
        if (current && current->gameID != g->pub.id) {
            logf(client, ACH_CLIENT_LOG_LEVEL_WARN, "Disabling runtime. Reset with non-game media loaded: %u (%s)",
                 current->gameID == 0xFFFFFFFFu ? 0u : current->gameID, g->hash.c_str());
            unloadGameLocked(client, dropped);
        } else {
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Resetting runtime");
            // Lets frames evaluate again after hardcore was switched on.
            g->waitingForReset = false;
            // Cleared before hideProgressNow, which sets a bit of its own that must survive until
            // raisePending.
            g->pending = 0;
            hideProgressNow(client, *g);
            resetAll(*g);
        }
    }
    if (dropped) {
        raisePending(client, *dropped);
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Unloading game %u", dropped->pub.id);
    } else
        raisePending(client, *g);
}

// Tells the host whether frames have anything to evaluate. A game without triggers, leaderboards
// or rich presence gives 0; waiting for a reset makes no difference.
int ach_client_is_processing_required(ach_client_t* client)
{
    if (!client)
        return 0;
    std::lock_guard lock(client->mutex);
    return client->game && (client->game->runtime.trigger_count || client->game->runtime.lboard_count ||
                            client->game->runtime.richpresence);
}

void ach_client_set_hardcore_enabled(ach_client_t* client, int enabled)
{
    if (!client)
        return;
    bool on = enabled != 0;
    bool resetRequested = false;
    Game* g;
    {
        std::lock_guard lock(client->mutex);
        // Setting the current mode again does nothing, so it cannot ask for a second reset.
        if (client->hardcore == on)
            return;
        client->hardcore = on;
        g = client->game.get();
        if (!on) {
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Hardcore disabled");
            if (g) {
                toggleMode(client, *g, ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE);
                for (auto& set : g->subsets)
                    for (auto& l : set->leaderboards)
                        if (l->pub.state == 1 || l->pub.state == 2) {
                            // A running attempt gives its tracker back before its state is lost;
                            // later code could not tell that it had one.
                            if (l->pub.state == 2)
                                releaseTracker(*g, *l);
                            l->pub.state = 0;
                        }
                refillLeaderboards(*g);
            }
        } else if (!g) {
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Hardcore enabled");
        } else {
            toggleMode(client, *g, ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE);
            for (auto& set : g->subsets)
                for (auto& l : set->leaderboards)
                    if (l->pub.state == 0) {
                        // Leaderboards do not run outside hardcore, so old evaluation state is
                        // wiped before they become ready.
                        if (l->lboard)
                            ach_reset_lboard(l->lboard);
                        l->pub.state = 1;
                    }
            refillLeaderboards(*g);
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Hardcore enabled, waiting for reset");
            // Progress made outside hardcore must not carry over, so evaluation stops until the
            // host answers the event below with ach_client_reset.
            g->waitingForReset = true;
            resetRequested = true;
        }
    }
    if (g && !on)
        raisePending(client, *g);
    // Raised without the lock, because a handler that calls ach_client_reset at once takes the
    // same mutex.
    if (resetRequested)
        raiseSimple(client, ACH_CLIENT_EVENT_RESET);
}

int ach_client_get_hardcore_enabled(const ach_client_t* client) { return client && client->hardcore ? 1 : 0; }

// Stores the flag only; the achievements of a game already loaded are not changed by this call.
void ach_client_set_encore_mode_enabled(ach_client_t* client, int enabled)
{
    if (!client)
        return;
    logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Encore mode %s", enabled ? "enabled" : "disabled");
    client->encore = enabled != 0;
}

// Limits how often hardcore play can be paused. A granted pause sets pauseDecay to four times the
// required frames, and each frame counts it down by one. With 20 required it starts at 80; ten
// frames later it is 70, above 60, so the pause is refused with 10 frames remaining.
int ach_client_can_pause(ach_client_t* client, uint32_t* frames_remaining)
{
    if (frames_remaining)
        *frames_remaining = 0;
    if (!client || !client->hardcore)
        return 1;
    uint32_t required = client->requiredUnpaused;
    // No frame has run since the last grant, so asking again is the same pause and costs nothing.
    if (client->pauseDecay == 4 * required)
        return 1;
    if (client->pauseDecay > 3 * required) {
        if (frames_remaining)
            *frames_remaining = client->pauseDecay - 3 * required;
        return 0;
    }
    // Pausing again before the countdown has ended raises the requirement, for example from 20 to
    // 40, until it reaches 300. A pause after it has ended leaves it unchanged.
    if (client->pauseDecay != 0 && client->requiredUnpaused < 300)
        client->requiredUnpaused += 20;
    client->pauseDecay = static_cast<uint16_t>(4 * client->requiredUnpaused);
    return 1;
}

// Returns 0 without a client or an identified game, the same cases in which serializing reports
// ACH_NO_GAME_LOADED.
size_t ach_client_progress_size(ach_client_t* client)
{
    if (!client)
        return 0;
    std::lock_guard lock(client->mutex);
    if (!client->game || client->game->pub.id == 0)
        return 0;
    return ach_runtime_progress_size(&client->game->runtime);
}

int ach_client_serialize_progress_sized(ach_client_t* client, uint8_t* buffer, size_t buffer_size)
{
    if (!client)
        return ACH_NO_GAME_LOADED;
    std::lock_guard lock(client->mutex);
    if (!client->game || client->game->pub.id == 0)
        return ACH_NO_GAME_LOADED;
    if (!buffer)
        return ACH_INVALID_STATE;
    return ach_runtime_serialize_progress_sized(buffer, static_cast<uint32_t>(buffer_size), &client->game->runtime);
}

// Restores saved progress, or resets everything when serialized is null. Primed states and running
// attempts are compared before and after, so that only real differences reach the host.
int ach_client_deserialize_progress_sized(ach_client_t* client, const uint8_t* serialized, size_t serialized_size)
{
    if (!client)
        return ACH_NO_GAME_LOADED;
    Game* g;
    int result = ACH_OK;
    {
        std::lock_guard lock(client->mutex);
        g = client->game.get();
        if (!g || g->pub.id == 0)
            return ACH_NO_GAME_LOADED;
        g->pending = 0;
        for (auto& set : g->subsets) {
            for (auto& a : set->achievements)
                if (a->pub.state == 1 && a->trigger && a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                    // Assumes for now that the challenge ends. The pass after the load takes this
                    // back for triggers that are still primed.
                    a->pending |= 8;
                    set->pending |= 2;
                }
        }
        hideProgressNow(client, *g);
        if (!serialized)
            resetAll(*g);
        else
            result = ach_runtime_deserialize_progress_sized(
                &g->runtime, serialized, static_cast<uint32_t>(std::min<size_t>(serialized_size, 0xFFFFFFFFu)));
        for (auto& set : g->subsets) {
            for (auto& a : set->achievements)
                if (a->pub.state == 1 && a->trigger && a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                    // Primed before and after cancels out and reports nothing; primed only now
                    // sets bit 4. One that was primed and no longer is keeps its bit 8.
                    if (a->pending & 8)
                        a->pending &= ~8;
                    else
                        a->pending |= 4;
                    set->pending |= 2;
                }
            for (auto& l : set->leaderboards) {
                if ((l->pub.state != 1 && l->pub.state != 2) || !l->lboard)
                    continue;
                if (l->lboard->state == ACH_LBOARD_STATE_STARTED) {
                    // The restored value (the progress value where there is one, as the
                    // tracker shows while running) replaces the one from before the load.
                    const ach_value_t* shown = l->lboard->progress ? l->lboard->progress : &l->lboard->value;
                    l->value = static_cast<int32_t>(shown->value.value);
                    l->pending &= ~4;
                    // A restored attempt goes straight to running and gets a tracker. Bit 2 is not
                    // set, as the attempt did not start now.
                    if (l->pub.state != 2) {
                        l->pub.state = 2;
                        allocateTracker(*g, *l);
                    } else if (l->tracker && l->tracker->raw != l->value) {
                        l->tracker->raw = l->value;
                        l->tracker->pending |= 2;
                        g->pending |= 2;
                    }
                } else if (l->pub.state == 2) {
                    // The attempt was not running in the restored state, so it ends quietly: the
                    // cancel bit is dropped and only the tracker goes away.
                    l->pending &= ~4;
                    l->pub.state = 1;
                    releaseTracker(*g, *l);
                }
            }
        }
    }
    // Runs even if the restore failed, so the host still hears about states that changed on the
    // way.
    raisePending(client, *g);
    return result;
}

}  // namespace vantile::ach
