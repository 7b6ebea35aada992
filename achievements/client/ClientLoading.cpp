// The achievement client's game loading: hashes, game data, the session, activation,
// media changes and the ping.
#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach::detail {

// ---------------------------------------------------------------- loading

void loadError(ach_client_t* c, Load* load, int result, const char* message)
{
    {
        // State 6 tells stepDone that the failure has been reported. The client's current load is
        // cleared only if it is this one, so a late failure of an old load leaves its successor
        // alone.
        std::lock_guard lock(c->mutex);
        load->state = 6;
        if (c->load == load)
            c->load = nullptr;
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Load failed (%d): %s", result, message ? message : "");
    if (load->callback) {
        // The pointer is cleared before the call, so no later step can report the same load twice.
        // The load is not freed here: the caller does that, or stepDone once the last outstanding
        // step ends.
        auto cb = load->callback;
        load->callback = nullptr;
        cb(result, message, c, load->userdata);
    }
}

// A reference the core cannot read is switched off for good, with every achievement and
// leaderboard that reads it, so that none of them judges memory that is not there.
void disableMemref(ach_client_t* c, Game& game, ach_memref_t* m)
{
    // The reference itself is marked first; then every set is searched, because definitions in
    // different sets can read the same address.
    m->type = ACH_VALUE_TYPE_NONE;
    for (auto& set : game.subsets) {
        for (auto& a : set->achievements)
            if (a->pub.state != 3 && a->trigger && ach_trigger_contains_memref(a->trigger, m)) {
                a->pub.state = 3;
                a->pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED;
                a->trigger->state = ACH_TRIGGER_STATE_DISABLED;
                logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Disabled achievement %u. Invalid address %06X", a->pub.id,
                     m->address);
            }
        for (auto& l : set->leaderboards)
            if (l->pub.state != 3 && l->lboard &&
                (ach_trigger_contains_memref(&l->lboard->start, m) ||
                 ach_trigger_contains_memref(&l->lboard->cancel, m) ||
                 ach_trigger_contains_memref(&l->lboard->submit, m) || ach_value_contains_memref(&l->lboard->value, m))) {
                // A leaderboard in state 2 may hold a tracker. Its share is given back before the
                // state changes, or the tracker's count would not reach zero.
                if (l->pub.state == 2)
                    releaseTracker(game, *l);
                l->pub.state = 3;
                l->lboard->state = ACH_LBOARD_STATE_DISABLED;
                logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Disabled leaderboard %u. Invalid address %06X", l->pub.id,
                     m->address);
            }
    }
}

void ping(ach_client_t* c, std::shared_ptr<Scheduled> self, uint64_t now);
ach_client_async_handle_t* mediaChange(ach_client_t* c, std::unique_ptr<MediaRequest> request);

// Turns a finished load into the client's current game. It takes over the load: each way out of
// this function deletes it, so callers must not touch it afterwards.
void activate(ach_client_t* c, Load* load)
{
    std::unique_lock lock(c->mutex);
    // Activation may have waited in the queue, so the load is checked again here: another one may
    // have replaced it, or it may have been given up.
    if (c->load != load || *load->abandoned) {
        lock.unlock();
        if (load->callback)
            load->callback(ACH_ABORTED, "The requested game is no longer active", c, load->userdata);
        delete load;
        return;
    }
    // Without a session the player's earlier unlocks are unknown, and going on would treat them
    // all as still to be earned. Spectators start no session and are let through.
    if (!c->spectator && !load->haveSession) {
        lock.unlock();
        loadError(c, load, ACH_INVALID_STATE, "Unlock arrays were not allocated");
        delete load;
        return;
    }
    load->state = 5;
    Game& g = *load->game;
    auto find = [&](uint32_t id) -> Achievement* {
        for (auto& set : g.subsets)
            for (auto& a : set->achievements)
                if (a->pub.id == id)
                    return a.get();
        return nullptr;
    };
    // A hardcore unlock counts for both modes, so it sets both bits and both times. Ids that no
    // loaded achievement has are ignored.
    for (size_t i = 0; i < load->hardcoreUnlocks.size(); ++i)
        if (Achievement* a = find(load->hardcoreUnlocks[i])) {
            a->pub.unlocked |= ACH_CLIENT_ACHIEVEMENT_UNLOCKED_BOTH;
            a->hardcoreTime = a->softcoreTime = load->hardcoreTimes[i];
        }
    // This runs second, so an id in both lists keeps its hardcore bit but takes its own softcore
    // time: hardcore at 2000 and softcore at 1000 end as hardcoreTime 2000, softcoreTime 1000.
    for (size_t i = 0; i < load->softcoreUnlocks.size(); ++i)
        if (Achievement* a = find(load->softcoreUnlocks[i])) {
            a->pub.unlocked |= ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE;
            a->softcoreTime = load->softcoreTimes[i];
        }
    // Only ownership moves. The Game stays at its address, so the pointers stored in its records
    // remain valid, while load->game is null from here on.
    c->game = std::move(load->game);
    c->framesProcessed = c->framesAtLastPing = 0;
    Game& game = *c->game;
    game.refreshPub();

    // Address validation: a reference the core cannot read disables what uses it.
    if (const ach_memory_regions_t* regions = ach_console_memory_regions(game.pub.console_id);
        regions && regions->num_regions)
        game.maxAddress = regions->region[regions->num_regions - 1].end_address;
    // Each reference must lie at or below maxAddress and then yield one byte when read. The range
    // test comes first, so the host is not asked for addresses past the console's last region. For
    // a console without known regions the limit stays at 4294967295 and the read alone decides.
    uint32_t total = 0, valid = 0;
    if (game.runtime.memrefs) {
        for (ach_memref_list_t* list = &game.runtime.memrefs->memrefs; list; list = list->next) {
            for (uint16_t i = 0; i < list->count; ++i) {
                ach_memref_t* m = &list->items[i];
                ++total;
                uint8_t byte;
                bool ok = m->address <= game.maxAddress && c->readMemory(m->address, &byte, 1, c) == 1;
                if (ok) {
                    ++valid;
                    continue;
                }
                disableMemref(c, game, m);
            }
        }
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "%u/%u memory addresses valid", valid, total);

    // Encore takes precedence over the mode: it passes 0 in place of an unlocked bit. This comes
    // after the unlocks and the address check, whose results are by then in the records.
    toggleMode(c, game, c->encore ? 0 : c->hardcore ? ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE
                                                    : ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE);
    for (auto& set : game.subsets)
        for (auto& l : set->leaderboards) {
            // Disabled leaderboards keep state 3. The others run in hardcore only: there a waiting
            // one is reset and set to 1, while softcore puts them back to 0. The runtime's table
            // is refilled afterwards to match.
            if (l->pub.state == 3)
                continue;
            if (c->hardcore) {
                if (l->pub.state == 0) {
                    if (l->lboard)
                        ach_reset_lboard(l->lboard);
                    l->pub.state = 1;
                }
            } else {
                l->pub.state = 0;
            }
        }
    refillLeaderboards(game);
    // Unlocks of the last 600 seconds count as recent: one made 599 seconds ago does, one made 601
    // seconds ago does not. Buckets are worked out last because they depend on the states settled
    // above.
    time_t recent = wallNow() - 600;
    for (auto& set : game.subsets)
        for (auto& a : set->achievements)
            updateBucket(c, *a, recent);
    // Cleared under the same lock that installed the game, so other threads do not see the load
    // still current beside its finished game. What is needed after unlocking is copied out here.
    c->load = nullptr;
    std::unique_ptr<MediaRequest> media = std::move(load->pendingMedia);
    bool spectating = c->spectator == 2;
    auto pingTimer = std::make_shared<Scheduled>();
    pingTimer->kind = Scheduled::ping;
    pingTimer->related = game.pub.id;
    pingTimer->when = c->clock(c) + 30000;
    // The timer owns this function, so capturing the shared pointer would make it own itself and
    // never be freed. The weak one is locked at the moment of the call.
    pingTimer->fn = [weak = std::weak_ptr<Scheduled>(pingTimer)](ach_client_t* client, uint64_t now) {
        if (auto s = weak.lock())
            ping(client, s, now);
    };
    // A spectator sends no pings. For others the first comes 30 seconds after activation, and ping
    // sets the later ones itself.
    if (!spectating)
        schedule(c, pingTimer);
    uint32_t id = game.pub.id;
    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Game %u loaded, hardcore %s%s", id, c->hardcore ? "enabled" : "disabled",
         c->spectator ? ", spectating" : "");
    // The achievement counts cover the core category only, whereas leaderboards are all counted.
    // The four messages differ just in which unsupported counts they name, leaving out those that
    // are zero.
    for (auto& set : game.subsets) {
        uint32_t n = 0, active = 0, unsupported = 0, lbUnsupported = 0;
        for (auto& a : set->achievements) {
            if (a->pub.category != ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE)
                continue;
            ++n;
            active += a->pub.state == 1;
            unsupported += a->pub.state == 3;
        }
        for (auto& l : set->leaderboards)
            lbUnsupported += l->pub.state == 3;
        uint32_t lb = static_cast<uint32_t>(set->leaderboards.size());
        if (!unsupported && !lbUnsupported)
            logf(c, 3, "Set %u: %u/%u achievements active, %u leaderboards", set->pub.id, active, n, lb);
        else if (!lbUnsupported)
            logf(c, 3, "Set %u: %u/%u achievements active (%u unsupported), %u leaderboards", set->pub.id, active, n,
                 unsupported, lb);
        else if (!unsupported)
            logf(c, 3, "Set %u: %u/%u achievements active, %u leaderboards (%u unsupported)", set->pub.id, active, n,
                 lb, lbUnsupported);
        else
            logf(c, 3, "Set %u: %u/%u achievements active (%u unsupported), %u leaderboards (%u unsupported)",
                 set->pub.id, active, n, unsupported, lb, lbUnsupported);
    }
    // The lock is dropped before host code is called. A medium change that arrived during the load
    // is started first, now that there is a game to apply it to, and then the load is reported.
    lock.unlock();
    if (media)
        mediaChange(c, std::move(media));
    if (load->callback)
        load->callback(ACH_OK, nullptr, c, load->userdata);
    delete load;
}

void activateOrQueue(ach_client_t* c, Load* load)
{
    // activate reads the core's memory. With background reads off it is not run here, on whatever
    // thread delivered the reply, but handed to the scheduler with time 0, so it is due at once.
    if (c->backgroundReads) {
        activate(c, load);
        return;
    }
    auto s = std::make_shared<Scheduled>();
    s->kind = Scheduled::activation;
    s->when = 0;
    // The queued entry holds a bare pointer. From here the load belongs to it, and activate frees
    // it.
    s->fn = [load](ach_client_t* client, uint64_t) { activate(client, load); };
    schedule(c, s);
}

// One step of a load finished; activates when none remain.
void stepDone(ach_client_t* c, Load* load)
{
    // The count is what keeps a load alive. A usual load goes 1 for the fetch, 2 for processing
    // its reply, 3 for the session; each ends with one call here, and whichever brings it to 0
    // activates. A missing call would leave the load hanging, an extra one would free it too
    // early.
    std::unique_lock lock(c->mutex);
    if (--load->outstanding > 0)
        return;
    // The load is no longer current. If loadError ended it the callback has already run, so only a
    // load that was replaced is reported as aborted.
    if (c->load != load) {
        lock.unlock();
        if (load->state != 6 && load->callback)
            load->callback(ACH_ABORTED, "The requested game is no longer active", c, load->userdata);
        delete load;
        return;
    }
    if (load->state == 6) {
        lock.unlock();
        delete load;
        return;
    }
    lock.unlock();
    activateOrQueue(c, load);
}

// The runtime entry a definition just went into (an id seen twice reuses its entry).
template <typename Entry>
Entry* findEntry(Entry* entries, uint32_t count, uint32_t id)
{
    // Searching from the end reaches the newest entry first. Testing before decrementing keeps the
    // unsigned index from wrapping, so a count of 0 simply gives null.
    for (uint32_t i = count; i-- > 0;)
        if (entries[i].id == id)
            return &entries[i];
    return nullptr;
}

// Copies the reply into the game's own records and parses each definition through the runtime.
// Runs under the client lock. All texts are copied because the caller destroys the reply
// afterwards.
void buildSets(ach_client_t* c, Game& g, const ach_api_fetch_game_sets_response_t& r)
{
    for (uint32_t s = 0; s < r.num_sets; ++s) {
        const ach_api_achievement_set_definition_t& def = r.sets[s];
        auto set = std::make_unique<Subset>();
        set->pub.id = def.id;
        set->title = def.title ? def.title : "";
        std::snprintf(set->pub.badge_name, sizeof(set->pub.badge_name), "%s", def.image_name ? def.image_name : "");
        set->badgeURL = def.image_url ? def.image_url : "";
        for (uint32_t i = 0; i < def.num_achievements; ++i) {
            const ach_api_achievement_definition_t& ad = def.achievements[i];
            // Only category 3 is taken over; other definitions get no record and are not parsed.
            if (ad.category != 3)
                continue;
            auto a = std::make_unique<Achievement>();
            // The back pointer stays good when the set is later moved into the game's list: the
            // unique_ptr moves, the Subset does not.
            a->subset = set.get();
            a->title = ad.title ? ad.title : "";
            a->description = ad.description ? ad.description : "";
            std::snprintf(a->pub.badge_name, sizeof(a->pub.badge_name), "%s", ad.badge_name ? ad.badge_name : "");
            a->badgeURL = ad.badge_url ? ad.badge_url : "";
            a->lockedURL = ad.badge_locked_url ? ad.badge_locked_url : "";
            a->pub.id = ad.id;
            a->pub.points = ad.points;
            a->pub.category = ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE;
            a->pub.rarity = ad.rarity;
            a->pub.rarity_hardcore = ad.rarity_hardcore;
            a->pub.type = static_cast<uint8_t>(ad.type);
            // A definition that does not parse still gets a record, so the host can list it, but
            // it is disabled and has no trigger. Code that uses trigger must therefore allow for
            // null.
            int result = ach_runtime_activate_achievement(&g.runtime, ad.id, ad.definition ? ad.definition : "");
            if (result != ACH_OK) {
                logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Parse error %d processing achievement %u", result, ad.id);
                a->pub.state = ACH_CLIENT_ACHIEVEMENT_STATE_DISABLED;
                a->pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED;
            } else if (ach_runtime_trigger_t* r = findEntry(g.runtime.triggers, g.runtime.trigger_count, ad.id)) {
                a->trigger = r->trigger;
                // The swap hands the parsed buffer to the record and leaves null in the runtime's
                // entry. Copying the pointer would have both sides free the same memory.
                std::swap(a->triggerBuffer, r->buffer);
                std::memcpy(a->md5, r->md5, sizeof(a->md5));
            }
            set->achievements.push_back(std::move(a));
        }
        for (uint32_t i = 0; i < def.num_leaderboards; ++i) {
            const ach_api_leaderboard_definition_t& ld = def.leaderboards[i];
            auto l = std::make_unique<Leaderboard>();
            l->subset = set.get();
            l->title = ld.title ? ld.title : "";
            l->description = ld.description ? ld.description : "";
            l->pub.id = ld.id;
            l->format = ld.format;
            // Folds the many formats into three kinds: 1 for score, 0 for those up to CENTISECS
            // and the two counted in minutes, 2 for the rest. The <= relies on the order of the
            // enum, so a format inserted there changes the result.
            l->pub.format = (ld.format == ACH_FORMAT_SCORE) ? 1
                            : (ld.format <= ACH_FORMAT_CENTISECS || ld.format == ACH_FORMAT_MINUTES ||
                               ld.format == ACH_FORMAT_SECONDS_AS_MINUTES)
                                ? 0
                                : 2;
            l->pub.lower_is_better = ld.lower_is_better;
            const char* text = ld.definition ? ld.definition : "";
            // Hashes the text of the value part, up to "::" or the end. Leaderboards with the same
            // text and format then share a tracker. For "VAL:A" it is 5381 * 33 + 65 = 177638;
            // without a "VAL:" part it stays 0.
            if (const char* v = std::strstr(text, "VAL:")) {
                uint32_t h = 5381;
                // Bytes go through signed char so that those above 127 count as negative on every
                // platform, whether plain char is signed there or not.
                for (const char* p = v + 4; *p && !(p[0] == ':' && p[1] == ':'); ++p)
                    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
                l->djb2 = h;
            }
            int result = ach_runtime_activate_lboard(&g.runtime, ld.id, text);
            if (result != ACH_OK) {
                logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Parse error %d processing leaderboard %u", result, ld.id);
                l->pub.state = ACH_CLIENT_LEADERBOARD_STATE_DISABLED;
            } else if (ach_runtime_lboard_t* r = findEntry(g.runtime.lboards, g.runtime.lboard_count, ld.id)) {
                l->lboard = r->lboard;
                // As with triggers, the buffer changes owner and the runtime's entry is left with
                // null.
                std::swap(l->lboardBuffer, r->buffer);
                std::memcpy(l->md5, r->md5, sizeof(l->md5));
            }
            set->leaderboards.push_back(std::move(l));
        }
        // The core set goes to the front, whatever its place in the reply, because the game takes
        // its badge from the first set. The others keep their order.
        if (def.type == ACH_SET_CORE)
            g.subsets.insert(g.subsets.begin(), std::move(set));
        else
            g.subsets.push_back(std::move(set));
    }
    // Pointers into the records are stable from here on.
    for (auto& set : g.subsets) {
        // The public structs point into these strings. Whoever changes a string later must set its
        // pointer again.
        set->pub.title = set->title.c_str();
        set->pub.badge_url = set->badgeURL.c_str();
        set->pub.num_achievements = static_cast<uint32_t>(set->achievements.size());
        set->pub.num_leaderboards = static_cast<uint32_t>(set->leaderboards.size());
        for (auto& a : set->achievements) {
            a->pub.title = a->title.c_str();
            a->pub.description = a->description.c_str();
            a->pub.badge_url = a->badgeURL.c_str();
            a->pub.badge_locked_url = a->lockedURL.c_str();
        }
        for (auto& l : set->leaderboards) {
            l->pub.title = l->title.c_str();
            l->pub.description = l->description.c_str();
        }
    }
}

void startSession(ach_client_t* c, Load* load)
{
    ach_api_start_session_request_t params{};
    std::string user, token, hash;
    uint32_t id;
    {
        // Sign-in data and hash are copied under the lock, as another thread may change them.
        // params points into these locals, so they must live until the request is built.
        std::lock_guard lock(c->mutex);
        user = c->userName;
        token = c->token;
        hash = load->game->hash;
        id = load->game->pub.id;
        params.hardcore = c->hardcore ? 1 : 0;
    }
    params.username = user.c_str();
    params.api_token = token.c_str();
    params.game_id = id;
    params.game_hash = hash.c_str();
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_start_session_request_hosted(&request, &params, &host);
    if (result != ACH_OK) {
        ach_api_destroy_request(&request);
        loadError(c, load, result, ach_error_str(result));
        return;
    }
    {
        // Counted before sending, because the reply may arrive before send returns and would
        // otherwise take the count down too early.
        std::lock_guard lock(c->mutex);
        load->outstanding++;
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Starting session for game %u", id);
    send(c, &request, [c, load](const ach_api_server_response_t* s) {
        ach_api_start_session_response_t r{};
        int result = ach_api_process_start_session_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        // The reply is dropped if the load was given up or replaced, yet the code still reaches
        // stepDone below, since this request was counted.
        if (*load->abandoned == 1 || c->load != load) {
            logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Load aborted while starting session");
        } else if (message) {
            loadError(c, load, result, message);
        } else {
            std::lock_guard lock(c->mutex);
            // Ids and times are pushed in pairs: activate reads both lists with the same index, so
            // they must stay equally long.
            for (uint32_t i = 0; i < r.num_hardcore_unlocks; ++i) {
                load->hardcoreUnlocks.push_back(r.hardcore_unlocks[i].achievement_id);
                load->hardcoreTimes.push_back(r.hardcore_unlocks[i].when);
            }
            for (uint32_t i = 0; i < r.num_unlocks; ++i) {
                load->softcoreUnlocks.push_back(r.unlocks[i].achievement_id);
                load->softcoreTimes.push_back(r.unlocks[i].when);
            }
            // Set even when the player has no unlocks. It tells an empty answer from no answer,
            // and activate refuses the latter.
            load->haveSession = true;
        }
        // Freed only after the branches above, because they read the unlock lists from it and
        // message may point into it.
        ach_api_destroy_start_session_response(&r);
        stepDone(c, load);
    });
}

HashEntry* hashEntry(ach_client_t* c, const std::string& hash)
{
    // Hashes are compared without regard to case. The caller holds the lock and may keep the
    // returned pointer: the list can grow and shift, but the entries themselves do not move.
    for (auto& e : c->hashCache)
        if (strcasecmp(e->hash.c_str(), hash.c_str()) == 0)
            return e.get();
    auto entry = std::make_unique<HashEntry>();
    entry->hash = hash;
    c->hashCache.insert(c->hashCache.begin(), std::move(entry));
    return c->hashCache.front().get();
}

void loadHash(ach_client_t* c, Load* load, const std::string& hash, const char* path);
void resolvedHash(ach_client_t* c, Load* load);
ach_client_async_handle_t* mediaChange(ach_client_t* c, std::unique_ptr<MediaRequest> request);

void fetchGameData(ach_client_t* c, Load* load)
{
    std::unique_lock lock(c->mutex);
    // While sign-in is under way the load is parked: it stays current, and the stored function
    // calls in here again, checking the user state afresh.
    if (c->userState == 1) {
        load->state = 1;
        c->resumeLoadAfterLogin = [c, load] { fetchGameData(c, load); };
        return;
    }
    if (c->userState != 2) {
        lock.unlock();
        loadError(c, load, ACH_LOGIN_REQUIRED, "Login required");
        // Inside a reply handler a step is still counted, and the handler's own stepDone frees the
        // load. With none outstanding nobody else would, so it is freed here. The same rule holds
        // at the other failure exits.
        if (load->outstanding == 0)
            delete load;
        return;
    }
    ach_api_fetch_game_sets_request_t params{};
    std::string user = c->userName, token = c->token, hash = load->game->hash;
    // A game id the host gave for an unknown hash is asked for by id.
    uint32_t byHostID = load->entry && load->entry->byHost ? load->entry->gameID : 0;
    lock.unlock();
    params.username = user.c_str();
    params.api_token = token.c_str();
    if (byHostID)
        params.game_id = byHostID;
    else
        params.game_hash = hash.c_str();
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_fetch_game_sets_request_hosted(&request, &params, &host);
    if (result != ACH_OK) {
        ach_api_destroy_request(&request);
        loadError(c, load, result, ach_error_str(result));
        if (load->outstanding == 0)
            delete load;
        return;
    }
    {
        std::lock_guard l(c->mutex);
        load->state = 2;
        load->outstanding++;
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Fetching data for hash %s", hash.c_str());
    send(c, &request, [c, load](const ach_api_server_response_t* s) {
        ach_api_fetch_game_sets_response_t r{};
        int result = ach_api_process_fetch_game_sets_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        bool ours;
        {
            std::lock_guard lock(c->mutex);
            // Decided once, under the lock, before anything in the load is touched. An abandoned
            // load only has its step counted off.
            ours = c->load == load && !*load->abandoned;
        }
        if (!ours) {
            logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Load aborted while fetching game data");
            ach_api_destroy_fetch_game_sets_response(&r);
            stepDone(c, load);
            return;
        }
        // "Not found" is no failure at this point: it goes on to the next branch, where other
        // candidates can still be tried.
        if (message && result != ACH_NOT_FOUND) {
            loadError(c, load, result, message);
            ach_api_destroy_fetch_game_sets_response(&r);
            stepDone(c, load);
            return;
        }
        Game& g = *load->game;
        if (message || r.id == 0) {
            // No game has this hash: try the next candidate, or end as an unknown game.
            {
                // The answer is kept in the hash cache, so when this hash comes up again loadHash
                // skips the request.
                std::lock_guard lock(c->mutex);
                if (load->entry)
                    load->entry->gameID = 0;
            }
            ach_api_destroy_fetch_game_sets_response(&r);
            // Called before stepDone on purpose. If another candidate is fetched the count goes
            // from 1 to 2 and back to 1; the other way round it would reach 0 and end the load in
            // between.
            resolvedHash(c, load);
            stepDone(c, load);
            return;
        }
        {
            std::lock_guard lock(c->mutex);
            if (load->entry)
                load->entry->gameID = r.id;
        }
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Identified game: %u \"%s\" (%s)", r.id, r.title ? r.title : "",
             g.hash.c_str());
        // A host-supplied id may belong to another console. That is only logged, and the server's
        // console is used below.
        if (load->entry && load->entry->byHost && g.pub.console_id && r.console_id != g.pub.console_id)
            logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Data for game %u is for console %u, expecting console %u", r.id,
                 r.console_id, g.pub.console_id);
        g.pub.id = r.id;
        bool spectating;
        {
            std::lock_guard lock(c->mutex);
            load->state = 4;
            // A second count for the processing itself. The session reply can come in while the
            // sets are still being built, and without this the load could be activated half
            // finished.
            load->outstanding++;
            spectating = c->spectator != 0;
            if (spectating)
                c->spectator = 2;  // no session: nothing may be submitted for this game
        }
        if (!spectating)
            startSession(c, load);
        // The session request may already be on its way here. loadError marks the load as failed,
        // and the session's own stepDone later frees it if it comes last.
        if (r.num_sets == 0) {
            loadError(c, load, ACH_NOT_FOUND, "Response contained no sets");
        } else {
            std::lock_guard lock(c->mutex);
            buildSets(c, g, r);
            g.title = r.title ? r.title : "";
            // front() is valid because num_sets was checked above. It is the core set if the reply
            // has one.
            g.badgeName = g.subsets.front()->pub.badge_name;
            g.badgeURL = g.subsets.front()->badgeURL;
            g.pub.console_id = r.console_id ? r.console_id : load->hashConsole;
            g.refreshPub();
            if (r.rich_presence_script && *r.rich_presence_script) {
                // A rich presence script that does not parse is only logged; the game loads
                // without it.
                int rp = ach_runtime_activate_richpresence(&g.runtime, r.rich_presence_script);
                if (rp != ACH_OK)
                    logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Parse error %d processing rich presence", rp);
            }
            // The host sees the raw reply once the records are built and before it is freed, so it
            // must copy what it wants to keep. It is called under the lock, which the same thread
            // may take again.
            if (c->gameDataHook)
                c->gameDataHook(s, &r, c, load->userdata);
        }
        ach_api_destroy_fetch_game_sets_response(&r);
        stepDone(c, load);  // this processing
        stepDone(c, load);  // the fetch itself
    });
}

// Starts a load with its first hash and is called again for each further candidate. On the first
// call no load is current, so the old game is unloaded and this load takes its place; later calls
// find it already there.
void loadHash(ach_client_t* c, Load* load, const std::string& hash, const char* path)
{
    // Declared outside the locked block so that the old game's last events are raised, and the
    // game destroyed, after the lock is released.
    std::unique_ptr<Game> old;
    {
        std::unique_lock lock(c->mutex);
        if (c->load == nullptr) {
            unloadGameLocked(c, old);
            c->load = load;
            c->framesProcessed = c->framesAtLastPing = 0;
        } else if (c->load != load) {
            lock.unlock();
            loadError(c, load, ACH_ABORTED, "The requested game is no longer active");
            if (load->outstanding == 0)
                delete load;
            return;
        }
        // Read before load->entry is overwritten; the media update below needs to know which
        // candidate was tried last.
        HashEntry* previous = load->entry;
        HashEntry* entry = hashEntry(c, hash);
        // Each hash is listed once. A fifth distinct one is still tried, but it is missing from
        // the joined list shown for an unknown game.
        if (std::find(load->tried.begin(), load->tried.end(), entry) == load->tried.end()) {
            if (load->tried.size() < 4)
                load->tried.push_back(entry);
            else
                logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "tried_hashes buffer is full");
        }
        Game& g = *load->game;
        // A path means a new medium. Without one this is another candidate for the same medium, so
        // its record is moved from the previous hash to this one: after trying A and then B the
        // list holds one medium, with B.
        if (path)
            g.media.insert(g.media.begin(), {entry, ach_djb2(path)});
        else if (!g.media.empty() && g.media.front().first == previous)
            g.media.front().first = entry;
        load->entry = entry;
        g.hash = hash;
        g.pub.console_id = load->hashConsole;
        g.refreshPub();
    }
    if (old)
        raisePending(c, *old);
    // Only a hash already known to belong to no game skips the server. One that has not been asked
    // yet holds 4294967295 and so is fetched.
    if (load->entry->gameID != 0)
        fetchGameData(c, load);
    else
        resolvedHash(c, load);
}

// Called when the current hash leads to no game. It tries the next candidate, then asks the host,
// and finally settles for an unknown game. It and loadHash call each other until the iterator runs
// out.
void resolvedHash(ach_client_t* c, Load* load)
{
    char hash[33] = "";
    if (load->iterator && ach_hash_iterate(hash, load->iterator.get())) {
        // The iterator has already stepped past the hash it just produced, so that hash's console
        // is one place back.
        load->hashConsole = load->iterator->consoles[load->iterator->index - 1];
        loadHash(c, load, hash, nullptr);
        return;
    }
    Game& g = *load->game;
    // With several hashes tried none stands out, so they are all shown, joined as "aaa,bbb", with
    // console 0. The host is asked to identify only a single hash.
    if (load->tried.size() >= 2) {
        std::string all;
        for (HashEntry* e : load->tried)
            all.append(all.empty() ? "" : ",").append(e->hash);
        g.hash = all;
        g.pub.console_id = 0;
    } else {
        g.pub.console_id = load->hashConsole;
        if (c->identifyHook) {
            uint32_t id = c->identifyHook(load->hashConsole, g.hash.c_str(), c, load->userdata);
            if (id) {
                // Marking the entry as given by the host makes fetchGameData ask for the id
                // instead of the hash.
                load->entry->gameID = id;
                load->entry->byHost = true;
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Client says to load game %u for unidentified hash %s", id,
                     g.hash.c_str());
            }
        }
    }
    // All candidates are used up. With the iterator gone, a later call goes straight on to the
    // steps after it.
    if (load->iterator) {
        ach_hash_destroy_iterator(load->iterator.get());
        load->iterator.reset();
    }
    if (load->entry->gameID != 0 && load->tried.size() < 2) {
        fetchGameData(c, load);
        return;
    }
    // Unknown game: it stays loaded so the host can show it.
    g.pub.id = 0;
    g.title = "Unknown Game";
    // One empty set is added, so code that expects a first set finds one.
    g.subsets.push_back(std::make_unique<Subset>());
    g.subsets.back()->pub.title = "";
    ach_api_request_t image;
    ach_api_fetch_image_request_t params{"000001", ACH_IMAGE_TYPE_GAME};
    // The address is taken only when it is shorter than 64 characters; otherwise the badge stays
    // empty. It is copied before the request that holds it is destroyed.
    if (ach_api_init_fetch_image_request_hosted(&image, &params, nullptr) == ACH_OK && image.url &&
        std::strlen(image.url) < 64)
        g.badgeURL = image.url;
    ach_api_destroy_request(&image);
    g.refreshPub();
    {
        std::lock_guard lock(c->mutex);
        // Installed before the error is reported, so the host can already look at the unknown game
        // from inside its callback. load->game is null after this.
        c->game = std::move(load->game);
    }
    loadError(c, load, ACH_NO_GAME_LOADED, "Unknown game");
    if (load->outstanding == 0)
        delete load;
}

// Makes a medium's hash the loaded game's and tells the caller what that means.
void applyMedia(ach_client_t* c, uint64_t serial, HashEntry* entry, const std::string& hash,
                std::unique_ptr<MediaRequest> request)
{
    int result = ACH_OK;
    const char* message = nullptr;
    bool dropHardcore = false;
    {
        std::lock_guard lock(c->mutex);
        Game* game = c->game.get();
        // The server's answer can take a while, and the game may have been unloaded or replaced
        // meanwhile. The change is then reported as aborted and nothing is modified.
        if (!game || game->serial != serial) {
            result = ACH_ABORTED;
            message = "The requested game is no longer active";
        } else {
            game->hash = hash;
            game->refreshPub();
            uint32_t id = entry ? entry->gameID : 0;
            // Tested before the zero case on purpose: when the loaded game is itself unknown, with
            // id 0, an unknown medium matches it and hardcore stays on.
            if (id == game->pub.id) {
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Switching to valid media for game %u: %s", id, hash.c_str());
            } else if (id == 0) {
                if (c->hardcore) {
                    logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Disabling hardcore for unidentified media: %s", hash.c_str());
                    dropHardcore = true;
                    result = ACH_HARDCORE_DISABLED;
                    message = "Hardcore disabled. Unidentified media inserted.";
                } else {
                    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Switching to unrecognized media: %s", hash.c_str());
                }
            } else if (id == 0xFFFFFFFFu) {
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Switching to unknown media");
            } else {
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Switching to known media for game %u: %s", id, hash.c_str());
            }
        }
    }
    // Done after the lock is released but before the callback, so a host told that hardcore is
    // disabled already finds it off.
    if (dropHardcore)
        ach_client_set_hardcore_enabled(c, 0);
    if (request->callback)
        request->callback(result, message, c, request->userdata);
}

// Switches the loaded game to another medium, given by path or by data. A handle comes back only
// from the path that asks the server; where null is returned the outcome is settled and the
// callback, if there is one, has run.
ach_client_async_handle_t* mediaChange(ach_client_t* c, std::unique_ptr<MediaRequest> request)
{
    Game* game;
    HashEntry* entry = nullptr;
    std::string hash;
    uint64_t serial = 0;
    {
        std::lock_guard lock(c->mutex);
        game = c->game.get();
        if (game)
            serial = game->serial;
    }
    if (!game) {
        if (request->callback)
            request->callback(ACH_NO_GAME_LOADED, "No game loaded", c, request->userdata);
        return nullptr;
    }
    // A request without a path gets key 0 and is not looked up, so its data is hashed each time.
    uint32_t key = request->hasPath ? ach_djb2(request->path.c_str()) : 0;
    uint32_t console;
    {
        std::lock_guard lock(c->mutex);
        console = game->pub.console_id;
        if (request->hasPath)
            for (auto& [e, pathKey] : game->media)
                if (pathKey == key) {
                    // A path seen before for this game brings its hash along, which spares reading
                    // the file again.
                    entry = e;
                    break;
                }
    }
    if (entry) {
        hash = entry->hash;
    } else {
        // Hashing may read a whole file and so runs without the lock. That is why the serial is
        // compared again before the game's media list is touched.
        char made[33] = "";
        int ok = request->hasData ? ach_hash_generate_from_buffer(made, console, request->data.data(),
                                                                  request->data.size())
                                  : ach_hash_generate_from_file(made, console, request->path.c_str());
        hash = ok ? made : "[NO HASH]";
        std::lock_guard lock(c->mutex);
        if (c->game && c->game->serial == serial) {
            entry = hashEntry(c, hash);
            game->media.insert(game->media.begin(), {entry, key});
        }
    }
    // No request is needed when there is nothing to ask about or the cache has the answer, a known
    // "no game" included.
    if (!entry || hash == "[NO HASH]" || entry->gameID != 0xFFFFFFFFu) {
        applyMedia(c, serial, entry, hash, std::move(request));
        return nullptr;
    }
    ach_api_resolve_hash_request_t params{nullptr, nullptr, hash.c_str()};
    ach_api_request_t r;
    ach_api_host_t host = hostOf(c);
    int built = ach_api_init_resolve_hash_request_hosted(&r, &params, &host);
    if (built != ACH_OK) {
        ach_api_destroy_request(&r);
        if (request->callback)
            request->callback(built, ach_error_str(built), c, request->userdata);
        return nullptr;
    }
    // std::function needs a copyable callable, which a captured unique_ptr would prevent. The
    // shared wrapper makes it so and still lets the handler move the request out.
    auto shared = std::make_shared<std::unique_ptr<MediaRequest>>(std::move(request));
    return send(c, &r, [c, serial, entry, hash, shared](const ach_api_server_response_t* s) {
        ach_api_resolve_hash_response_t reply{};
        int result = ach_api_process_resolve_hash_server_response(&reply, s);
        const char* message;
        result = messageFor(result, reply.response, &message);
        // message may point into the reply, which is freed just below, so the text is copied for
        // the callback.
        std::string text = message ? message : "";
        uint32_t id = reply.game_id;
        ach_api_destroy_resolve_hash_response(&reply);
        auto& request = *shared;
        // On a server error the game keeps its present hash and the cache stays as it was, so a
        // later attempt asks again.
        if (message) {
            if (request->callback)
                request->callback(result, text.c_str(), c, request->userdata);
            return;
        }
        {
            std::lock_guard lock(c->mutex);
            entry->gameID = id;  // entries live as long as the client
        }
        if (id)
            logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Identified game: %u (%s)", id, hash.c_str());
        applyMedia(c, serial, entry, hash, std::move(request));
    }, [c, entry](const ach_api_server_response_t* s) {
        // Given up by the host: the answer is still worth keeping.
        logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Media change aborted");
        ach_api_resolve_hash_response_t reply{};
        const char* message;
        int result = messageFor(ach_api_process_resolve_hash_server_response(&reply, s), reply.response, &message);
        // Only a successful answer is stored. The host's callback is not called on this path.
        if (result == ACH_OK && !message) {
            std::lock_guard lock(c->mutex);
            entry->gameID = reply.game_id;
        }
        ach_api_destroy_resolve_hash_response(&reply);
    });
}

void ping(ach_client_t* c, std::shared_ptr<Scheduled> self, uint64_t now)
{
    std::unique_lock lock(c->mutex);
    // Returning here does not schedule the timer again, which is how pings end once the game is
    // unloaded or another one is loaded.
    if (!c->game || c->game->pub.id != self->related)
        return;
    // If no frame ran since the last ping, for example while paused, nothing is sent, but the
    // timer carries on.
    if (c->framesProcessed != c->framesAtLastPing) {
        c->framesAtLastPing = c->framesProcessed;
        char rp[256] = "";
        if (c->game->runtime.richpresence)
            ach_runtime_get_richpresence(&c->game->runtime, rp, sizeof(rp), ach_client_peek_le, c);
        ach_api_ping_request_t params{};
        // Copied because params keeps pointers to them and the lock is released before the request
        // is built.
        std::string user = c->userName, token = c->token, hash = c->game->hash;
        params.username = user.c_str();
        params.api_token = token.c_str();
        params.game_id = c->game->pub.id;
        params.game_hash = hash.c_str();
        params.rich_presence = rp;
        params.hardcore = c->hardcore ? 1 : 0;
        lock.unlock();
        ach_api_request_t request;
        ach_api_host_t host = hostOf(c);
        int result = ach_api_init_ping_request_hosted(&request, &params, &host);
        if (result != ACH_OK) {
            logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Error generating ping request: %s", ach_error_str(result));
            ach_api_destroy_request(&request);
        } else {
            // The reply is only checked for an error to log. A failed ping is not repeated; the
            // next regular one takes its place.
            send(c, &request, [c](const ach_api_server_response_t* s) {
                ach_api_ping_response_t r{};
                int result = ach_api_process_ping_server_response(&r, s);
                const char* message;
                messageFor(result, r.response, &message);
                if (message)
                    logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Ping response error: %s", message);
                ach_api_destroy_ping_response(&r);
            });
        }
        // Taken again so that both ways through the branch reach the code below with the lock
        // held.
        lock.lock();
    }
    // Counted from the time passed in: with the first ping at 30000 ms, the next is due at 150000.
    // The same timer object is queued again, so its weak pointer to itself still works.
    self->when = now + 120000;
    lock.unlock();
    schedule(c, self);
}

}  // namespace vantile::ach::detail
