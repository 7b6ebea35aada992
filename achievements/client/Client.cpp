// The achievement client's public functions: creation and settings, sign-in, loading a
// game, the frame, hardcore and the progress blob, and the achievement list.
#include "achievements/client/Client.hpp"

#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach {

using namespace detail;

// ---------------------------------------------------------------- public

ach_client_t* ach_client_create(ach_client_read_memory_func_t read_memory, ach_client_server_call_t server_call)
{
    auto* c = new (std::nothrow) ach_client_t;
    if (!c)
        return nullptr;
    c->readMemory = read_memory;
    c->serverCall = server_call;
    return c;
}

void ach_client_destroy(ach_client_t* client)
{
    if (!client)
        return;
    {
        std::lock_guard lock(callsLock());
        for (Call* call : client->calls)
            call->handle.aborted = 2;
        client->calls.clear();
    }
    std::unique_ptr<Game> game;
    Load* load;
    {
        std::lock_guard lock(client->mutex);
        load = client->load;
        unloadGameLocked(client, game);
        for (auto& s : client->scheduled)
            s->fn = nullptr;
        client->scheduled.clear();
    }
    // Loads still waiting on requests are unreachable now: their completions only free
    // their own data.
    (void)load;
    std::set<Load*> loads = std::move(client->loads);
    for (Load* l : loads) {
        l->client->loads.clear();
        delete l;
    }
    delete client;
}

void ach_client_enable_logging(ach_client_t* client, int level, ach_client_message_callback_t callback)
{
    if (!client)
        return;
    client->logCallback = callback;
    client->logLevel = callback ? level : 0;
}

void ach_client_set_event_handler(ach_client_t* client, ach_client_event_handler_t handler)
{
    if (client)
        client->eventHandler = handler;
}

void ach_client_set_userdata(ach_client_t* client, void* userdata)
{
    if (client)
        client->userdata = userdata;
}

void* ach_client_get_userdata(const ach_client_t* client) { return client ? client->userdata : nullptr; }

void ach_client_set_allow_background_memory_reads(ach_client_t* client, int allowed)
{
    if (client)
        client->backgroundReads = allowed != 0;
}

void ach_client_set_get_time_millisecs(ach_client_t* client, ach_client_get_time_millisecs_t clock)
{
    if (client)
        client->clock = clock ? clock : monotonicMillis;
}

void ach_client_set_submission_observer(ach_client_t* client, ach_client_submission_t callback)
{
    if (client)
        client->settled = callback;
}

void ach_client_set_host(ach_client_t* client, const char* hostname)
{
    if (!client)
        return;
    if (hostname && client->host == hostname && *hostname)
        return;
    client->host.clear();
    if (!hostname || !*hostname || std::strcmp(hostname, ach_api_default_host()) == 0) {
        logf(client, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Using host: %s", ach_api_default_host());
        return;
    }
    client->host = hostname;
    logf(client, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Using host: %s", hostname);
}

namespace {

ach_client_async_handle_t* beginLogin(ach_client_t* c, const char* username, const char* password, const char* token,
                                      ach_client_callback_t callback, void* userdata)
{
    if (!c) {
        callback(ACH_INVALID_STATE, "client is required", nullptr, userdata);
        return nullptr;
    }
    if (!username || !*username) {
        callback(ACH_INVALID_STATE, "username is required", c, userdata);
        return nullptr;
    }
    if (password && !*password) {
        callback(ACH_INVALID_STATE, "password is required", c, userdata);
        return nullptr;
    }
    if (!password && (!token || !*token)) {
        callback(ACH_INVALID_STATE, "token is required", c, userdata);
        return nullptr;
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, password ? "Attempting to log in %s (with password)"
                                                : "Attempting to log in %s (with token)",
         username);
    ach_api_login_request_t params{};
    params.username = username;
    std::string pw = password ? password : "";
    params.password = password ? pw.data() : nullptr;
    params.api_token = token;
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_login_request_hosted(&request, &params, &host);
    // The copy of the password is wiped as soon as the request holds it.
    std::fill(pw.begin(), pw.end(), '\0');
    if (result != ACH_OK) {
        ach_api_destroy_request(&request);
        callback(result, ach_error_str(result), c, userdata);
        return nullptr;
    }
    {
        std::lock_guard lock(c->mutex);
        if (c->userState == 1) {
            ach_api_destroy_request(&request);
            callback(ACH_INVALID_STATE, "Login already in progress", c, userdata);
            return nullptr;
        }
        c->userState = 1;
    }
    ach_client_async_handle_t* handle = send(c, &request, [c, callback, userdata](const ach_api_server_response_t* s) {
        ach_api_login_response_t r{};
        int result = ach_api_process_login_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        std::unique_lock lock(c->mutex);
        if (c->userState == 0) {
            lock.unlock();
            ach_api_destroy_login_response(&r);
            callback(ACH_ABORTED, "Login aborted", c, userdata);
            return;
        }
        auto resume = std::move(c->resumeLoadAfterLogin);
        c->resumeLoadAfterLogin = nullptr;
        if (message) {
            c->userState = 0;
            lock.unlock();
            logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Login failed: %s", message);
            callback(result, message, c, userdata);
            ach_api_destroy_login_response(&r);
            if (resume)
                resume();
            return;
        }
        c->userName = r.username ? r.username : "";
        c->displayName = r.display_name ? r.display_name : c->userName;
        c->token = r.api_token ? r.api_token : "";
        c->avatarURL = r.avatar_url ? r.avatar_url : "";
        c->user.username = c->userName.c_str();
        c->user.display_name = c->displayName.c_str();
        c->user.token = c->token.c_str();
        c->user.avatar_url = c->avatarURL.c_str();
        c->user.score = r.score;
        c->user.score_softcore = r.score_softcore;
        c->user.num_unread_messages = r.num_unread_messages;
        c->user.avatar_updated_at = r.avatar_updated_at;
        c->userState = 2;
        lock.unlock();
        ach_api_destroy_login_response(&r);
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "%s logged in successfully", c->displayName.c_str());
        if (resume)
            resume();
        callback(ACH_OK, nullptr, c, userdata);
    }, [c](const ach_api_server_response_t*) {
        // Given up by the host: signed out quietly; a load waiting for it fails.
        std::unique_lock lock(c->mutex);
        if (c->userState != 1)
            return;
        c->userState = 0;
        auto resume = std::move(c->resumeLoadAfterLogin);
        c->resumeLoadAfterLogin = nullptr;
        lock.unlock();
        logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Login aborted");
        if (resume)
            resume();
    });
    std::lock_guard lock(c->mutex);
    return c->userState == 1 ? handle : nullptr;
}

}  // namespace

ach_client_async_handle_t* ach_client_begin_login_with_password(ach_client_t* client, const char* username,
                                                                const char* password, ach_client_callback_t callback,
                                                                void* userdata)
{
    return beginLogin(client, username, password ? password : "", nullptr, callback, userdata);
}

ach_client_async_handle_t* ach_client_begin_login_with_token(ach_client_t* client, const char* username,
                                                             const char* token, ach_client_callback_t callback,
                                                             void* userdata)
{
    return beginLogin(client, username, nullptr, token ? token : "", callback, userdata);
}

void ach_client_logout(ach_client_t* client)
{
    if (!client)
        return;
    std::function<void()> resume;
    std::unique_ptr<Game> game;
    {
        std::lock_guard lock(client->mutex);
        if (client->userState == 1)
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Aborting login");
        else if (client->userState == 2)
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Logging %s out", client->displayName.c_str());
        client->userState = 0;
        client->user = {};
        client->userName.clear();
        client->displayName.clear();
        std::fill(client->token.begin(), client->token.end(), '\0');
        client->token.clear();
        Load* load = client->load;
        bool waiting = load && load->state == 1;
        unloadGameLocked(client, game);
        if (waiting) {
            resume = [client, load] {
                if (load->callback)
                    load->callback(ACH_ABORTED, "Login aborted", client, load->userdata);
                delete load;
            };
        }
    }
    if (game)
        raisePending(client, *game);
    if (resume)
        resume();
}

const ach_client_user_t* ach_client_get_user_info(const ach_client_t* client)
{
    return client && client->userState == 2 ? &client->user : nullptr;
}

ach_client_async_handle_t* ach_client_begin_identify_and_load_game(ach_client_t* client, uint32_t console_id,
                                                                   const char* file_path, const uint8_t* data,
                                                                   size_t data_size, ach_client_callback_t callback,
                                                                   void* userdata)
{
    if (!client) {
        callback(ACH_INVALID_STATE, "client is required", nullptr, userdata);
        return nullptr;
    }
    Load* previous = nullptr;
    {
        std::lock_guard lock(client->mutex);
        if (client->load) {
            previous = client->load;
            *previous->abandoned = 1;
            client->load = nullptr;
            client->resumeLoadAfterLogin = nullptr;
        }
    }
    if (previous && previous->callback) {
        auto cb = previous->callback;
        previous->callback = nullptr;
        cb(ACH_ABORTED, "The requested game is no longer active", client, previous->userdata);
    }
    if (!data && !file_path) {
        callback(ACH_INVALID_STATE, "either data or file_path is required", client, userdata);
        return nullptr;
    }
    if (data && file_path)
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Identifying game: %zu bytes at %p (%s)", data_size,
             static_cast<const void*>(data), file_path);
    else if (data)
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Identifying game: %zu bytes at %p", data_size,
             static_cast<const void*>(data));
    else
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Identifying game: %s", file_path);
    auto* load = new Load(client);
    load->callback = callback;
    load->userdata = userdata;
    load->game = std::make_unique<Game>();
    load->iterator = std::make_unique<ach_hash_iterator>();
    ach_hash_iterator* it = load->iterator.get();
    ach_hash_initialize_iterator(it, file_path ? file_path : "?", data, data_size);
    ach_hash_callbacks messages{};
    messages.verbose_message = [](const char* message, const ach_hash_iterator* iterator) {
        logf(static_cast<Load*>(iterator->userdata)->client, ACH_CLIENT_LOG_LEVEL_INFO, "%s", message);
    };
    messages.error_message = [](const char* message, const ach_hash_iterator* iterator) {
        logf(static_cast<Load*>(iterator->userdata)->client, ACH_CLIENT_LOG_LEVEL_ERROR, "%s", message);
    };
    ach_hash_merge_callbacks(it, &messages);
    if (client->hashCallbacks)
        ach_hash_merge_callbacks(it, client->hashCallbacks.get());
    it->userdata = load;
    char hash[33] = "";
    int ok;
    if (console_id != 0) {
        it->index = 0;
        ok = ach_hash_generate(hash, console_id, it);
        load->hashConsole = console_id;
    } else {
        ok = ach_hash_iterate(hash, it);
        if (ok)
            load->hashConsole = it->consoles[it->index - 1];
    }
    if (!ok) {
        delete load;
        callback(ACH_INVALID_STATE, "hash generation failed", client, userdata);
        return nullptr;
    }
    loadHash(client, load, hash, file_path ? file_path : "?");
    std::lock_guard lock(client->mutex);
    return client->load == load ? &load->handle : nullptr;
}

ach_client_async_handle_t* ach_client_begin_identify_and_change_media(ach_client_t* client, const char* file_path,
                                                                       const uint8_t* data, size_t data_size,
                                                                       ach_client_callback_t callback, void* userdata)
{
    if (!client) {
        if (callback)
            callback(ACH_INVALID_STATE, "client is required", nullptr, userdata);
        return nullptr;
    }
    if (!data && !file_path) {
        if (callback)
            callback(ACH_INVALID_STATE, "either data or file_path is required", client, userdata);
        return nullptr;
    }
    auto request = std::make_unique<MediaRequest>();
    request->hasPath = file_path != nullptr;
    request->path = file_path ? file_path : "";
    request->hasData = data != nullptr;
    if (data)
        request->data.assign(data, data + data_size);
    request->callback = callback;
    request->userdata = userdata;
    {
        std::lock_guard lock(client->mutex);
        // During a load the change waits for its activation (replacing an earlier one).
        if (client->load) {
            client->load->pendingMedia = std::move(request);
            return nullptr;
        }
    }
    return mediaChange(client, std::move(request));
}

void ach_client_abort_async(ach_client_t* client, ach_client_async_handle_t* handle)
{
    if (!client || !handle)
        return;
    {
        std::lock_guard lock(callsLock());
        for (Call* call : client->calls)
            if (&call->handle == handle) {
                call->handle.aborted = 1;
                return;
            }
    }
    Load* waiting = nullptr;
    {
        std::lock_guard lock(client->mutex);
        Load* load = client->load;
        if (!load || &load->handle != handle)
            return;
        // The load's requests finish silently; one waiting for sign-in has none.
        load->handle.aborted = 1;
        *load->abandoned = 1;
        load->callback = nullptr;
        client->load = nullptr;
        if (load->state == 1 && load->outstanding == 0) {
            client->resumeLoadAfterLogin = nullptr;
            waiting = load;
        }
    }
    delete waiting;
}

void ach_client_set_identify_unknown_hash_hook(ach_client_t* client, ach_client_identify_hash_func_t hook)
{
    if (client) {
        std::lock_guard lock(client->mutex);
        client->identifyHook = hook;
    }
}

void ach_client_set_game_data_hook(ach_client_t* client, ach_client_game_data_func_t hook)
{
    if (client) {
        std::lock_guard lock(client->mutex);
        client->gameDataHook = hook;
    }
}

void ach_client_set_hash_callbacks(ach_client_t* client, const ach_hash_callbacks* callbacks)
{
    if (!client)
        return;
    std::lock_guard lock(client->mutex);
    if (callbacks)
        client->hashCallbacks = std::make_unique<ach_hash_callbacks>(*callbacks);
    else
        client->hashCallbacks.reset();
}

void ach_client_set_spectator_mode_enabled(ach_client_t* client, int enabled)
{
    if (!client)
        return;
    std::lock_guard lock(client->mutex);
    if (enabled) {
        if (!client->spectator)
            client->spectator = 1;
    } else if (client->spectator == 2) {
        // A game loaded without a session cannot start submitting now.
        logf(client, ACH_CLIENT_LOG_LEVEL_WARN, "Spectator mode cannot be disabled while a game is loaded");
    } else {
        client->spectator = 0;
    }
}

int ach_client_get_spectator_mode_enabled(const ach_client_t* client)
{
    return client && client->spectator != 0;
}

void ach_client_unload_game(ach_client_t* client)
{
    if (!client)
        return;
    std::unique_ptr<Game> game;
    {
        std::lock_guard lock(client->mutex);
        unloadGameLocked(client, game);
    }
    if (game) {
        raisePending(client, *game);
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Unloading game %u", game->pub.id);
    }
}

const ach_client_game_t* ach_client_get_game_info(const ach_client_t* client)
{
    return client && client->game ? &client->game->pub : nullptr;
}

uint32_t ach_client_peek_le(uint32_t address, uint32_t num_bytes, void* ud)
{
    auto* c = static_cast<ach_client_t*>(ud);
    if (c->game && address > c->game->maxAddress)
        return 0;
    if (num_bytes == 0 || num_bytes > 4)
        return 0;
    uint8_t buffer[4] = {0, 0, 0, 0};
    if (c->readMemory(address, buffer, num_bytes, c) != num_bytes)
        return 0;
    return static_cast<uint32_t>(buffer[0]) | (static_cast<uint32_t>(buffer[1]) << 8) |
           (static_cast<uint32_t>(buffer[2]) << 16) | (static_cast<uint32_t>(buffer[3]) << 24);
}

void ach_client_do_frame(ach_client_t* client)
{
    if (!client)
        return;
    Game* g = nullptr;
    {
        std::lock_guard lock(client->mutex);
        if (client->game && !client->game->waitingForReset && client->game->pub.id != 0) {
            g = client->game.get();
            g->pending = 0;
            for (auto& set : g->subsets)
                set->pending = 0;
            if (g->runtime.memrefs)
                ach_update_memref_values(g->runtime.memrefs, ach_client_peek_le, client);
            g->progress = 0;
            for (auto& set : g->subsets) {
                for (auto& a : set->achievements) {
                    if (a->pub.state != ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE || !a->trigger)
                        continue;
                    ach_trigger_t* t = a->trigger;
                    uint32_t oldMeasured = t->measured_value;
                    uint8_t oldState = t->state;
                    int state = ach_evaluate_trigger(t, ach_client_peek_le, client);
                    if (state == ACH_TRIGGER_STATE_RESET)
                        state = t->state;
                    if (oldMeasured != 0xFFFFFFFFu && t->measured_value != oldMeasured && t->measured_target != 0 &&
                        t->measured_value <= t->measured_target && state != ACH_TRIGGER_STATE_WAITING &&
                        (state == ACH_TRIGGER_STATE_ACTIVE || state == ACH_TRIGGER_STATE_PRIMED)) {
                        float progress = static_cast<float>(t->measured_value) / static_cast<float>(t->measured_target);
                        if (t->measured_as_percent &&
                            static_cast<uint64_t>(oldMeasured) * 100 / t->measured_target ==
                                static_cast<uint64_t>(t->measured_value) * 100 / t->measured_target)
                            progress = -1;
                        if (progress > g->progress) {
                            g->progress = progress;
                            g->progressAchievement = a.get();
                            g->pending |= 8;
                            set->pending |= 2;
                            a->pending |= 16;
                        }
                    }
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
                if (!g->hideTimer) {
                    g->hideTimer = std::make_shared<Scheduled>();
                    g->hideTimer->kind = Scheduled::progressHide;
                }
                if (!g->hideTimer->fn) {
                    g->hideTimer->fn = [](ach_client_t* c, uint64_t) {
                        Game* game = c->game.get();
                        if (!game || game->progressAction != 0)
                            return;
                        game->hideTimer->when = 0;
                        ach_client_event_t e{};
                        e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE;
                        e.achievement = game->progressAchievement ? &game->progressAchievement->pub : nullptr;
                        raise(c, e);
                    };
                }
                g->progressAction = g->hideTimer->when ? 2 : 1;
                g->hideTimer->when = client->clock(client) + 2000;
                schedule(client, g->hideTimer);
            }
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
                                if (l->tracker && l->tracker->raw != value) {
                                    l->tracker->raw = value;
                                    l->tracker->pending |= 2;
                                    g->pending |= 2;
                                }
                                releaseTracker(*g, *l);
                            } else if (oldState != ACH_LBOARD_STATE_TRIGGERED) {
                                allocateTracker(*g, *l);
                                releaseTracker(*g, *l);
                            }
                            l->pub.state = 1;
                            break;
                        case ACH_LBOARD_STATE_CANCELED:
                            if (oldState != ACH_LBOARD_STATE_CANCELED) {
                                l->pub.state = 1;
                                l->pending |= 4;
                                releaseTracker(*g, *l);
                            }
                            break;
                        case ACH_LBOARD_STATE_STARTED:
                            l->value = value;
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
        raisePending(client, *g);
        client->framesProcessed++;
    }
    if (client->pauseDecay) {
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
        uint64_t now = client->clock(client);
        for (;;) {
            std::shared_ptr<Scheduled> head;
            {
                std::lock_guard lock(client->mutex);
                if (client->scheduled.empty() || client->scheduled.front()->when > now)
                    break;
                head = client->scheduled.front();
                client->scheduled.erase(client->scheduled.begin());
            }
            // The entry lets go of its work while it runs, so a retry record and its
            // timer never keep each other alive; an entry that put itself back keeps it.
            auto fn = std::move(head->fn);
            head->fn = nullptr;
            if (fn)
                fn(client, now);
            std::lock_guard lock(client->mutex);
            if (!head->fn && std::find(client->scheduled.begin(), client->scheduled.end(), head) !=
                                 client->scheduled.end())
                head->fn = std::move(fn);
        }
    }
    uint32_t type = 0;
    {
        std::lock_guard lock(client->mutex);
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
    {
        std::lock_guard lock(client->mutex);
        g = client->game.get();
        if (!g)
            return;
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Resetting runtime");
        g->waitingForReset = false;
        g->pending = 0;
        resetAll(*g);
    }
    raisePending(client, *g);
}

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
                            if (l->pub.state == 2)
                                releaseTracker(*g, *l);
                            l->pub.state = 0;
                        }
            }
        } else if (!g) {
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Hardcore enabled");
        } else {
            toggleMode(client, *g, ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE);
            for (auto& set : g->subsets)
                for (auto& l : set->leaderboards)
                    if (l->pub.state == 0) {
                        if (l->lboard)
                            ach_reset_lboard(l->lboard);
                        l->pub.state = 1;
                    }
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Hardcore enabled, waiting for reset");
            g->waitingForReset = true;
            resetRequested = true;
        }
    }
    if (g && !on)
        raisePending(client, *g);
    if (resetRequested)
        raiseSimple(client, ACH_CLIENT_EVENT_RESET);
}

int ach_client_get_hardcore_enabled(const ach_client_t* client) { return client && client->hardcore ? 1 : 0; }

void ach_client_set_encore_mode_enabled(ach_client_t* client, int enabled)
{
    if (!client)
        return;
    logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Encore mode %s", enabled ? "enabled" : "disabled");
    client->encore = enabled != 0;
}

int ach_client_can_pause(ach_client_t* client, uint32_t* frames_remaining)
{
    if (frames_remaining)
        *frames_remaining = 0;
    if (!client || !client->hardcore)
        return 1;
    uint32_t required = client->requiredUnpaused;
    if (client->pauseDecay == 4 * required)
        return 1;
    if (client->pauseDecay > 3 * required) {
        if (frames_remaining)
            *frames_remaining = client->pauseDecay - 3 * required;
        return 0;
    }
    if (client->pauseDecay != 0 && client->requiredUnpaused < 300)
        client->requiredUnpaused += 20;
    client->pauseDecay = static_cast<uint16_t>(4 * client->requiredUnpaused);
    return 1;
}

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
                    a->pending |= 8;
                    set->pending |= 2;
                }
        }
        if (!serialized)
            resetAll(*g);
        else
            result = ach_runtime_deserialize_progress_sized(
                &g->runtime, serialized, static_cast<uint32_t>(std::min<size_t>(serialized_size, 0xFFFFFFFFu)));
        for (auto& set : g->subsets) {
            for (auto& a : set->achievements)
                if (a->pub.state == 1 && a->trigger && a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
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
                    l->pending &= ~4;
                    if (l->pub.state != 2) {
                        l->pub.state = 2;
                        allocateTracker(*g, *l);
                    }
                } else if (l->pub.state == 2) {
                    l->pending &= ~4;
                    l->pub.state = 1;
                    releaseTracker(*g, *l);
                }
            }
        }
    }
    raisePending(client, *g);
    return result;
}

void ach_client_get_user_game_summary(const ach_client_t* client, ach_client_game_summary_t* summary)
{
    *summary = {};
    if (!client)
        return;
    std::lock_guard lock(const_cast<ach_client_t*>(client)->mutex);
    if (!client->game)
        return;
    uint8_t bit = client->hardcore ? ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE : ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE;
    for (auto& set : client->game->subsets)
        for (auto& a : set->achievements) {
            if (a->pub.id > 101000000u)
                continue;
            if (a->pub.category == ACH_CLIENT_ACHIEVEMENT_CATEGORY_UNOFFICIAL) {
                summary->num_unofficial_achievements++;
                continue;
            }
            summary->num_core_achievements++;
            summary->points_core += a->pub.points;
            if (a->pub.unlocked & bit) {
                summary->num_unlocked_achievements++;
                summary->points_unlocked += a->pub.points;
            } else if (a->pub.state == ACH_CLIENT_ACHIEVEMENT_STATE_DISABLED) {
                summary->num_unsupported_achievements++;
            }
        }
}

namespace {
struct ListHolder {
    ach_client_achievement_list_t list{};
    std::vector<ach_client_achievement_bucket_t> buckets;
    std::vector<std::vector<ach_client_achievement_t*>> entries;
};

const char* bucketLabel(uint8_t bucket)
{
    switch (bucket) {
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED: return "Locked";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED: return "Unlocked";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED: return "Unsupported";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNOFFICIAL: return "Unofficial";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED: return "Recently Unlocked";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE: return "Active Challenges";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE: return "Almost There";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED: return "Unlocks Not Synced to Server";
    default: return "Unknown";
    }
}
}  // namespace

ach_client_achievement_list_t* ach_client_create_achievement_list(ach_client_t* client, int category, int grouping)
{
    auto* holder = new ListHolder;
    if (!client)
        return &holder->list;
    time_t recent = wallNow() - 600;
    std::lock_guard lock(client->mutex);
    if (!client->game)
        return &holder->list;
    ach_client_t* c = client;
    // Every set built here is active.
    auto& sets = client->game->subsets;
    auto wanted = [&](const Achievement& a) { return (a.pub.category & category) != 0; };
    auto listBucket = [&](const Achievement& a) -> uint8_t {
        uint8_t b = a.pub.bucket;
        if (grouping == ACH_CLIENT_ACHIEVEMENT_LIST_GROUPING_LOCK_STATE) {
            if (b == ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED || b == ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED)
                return ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED;
            if (b == ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE || b == ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE)
                return ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED;
        }
        return b;
    };
    for (auto& set : sets)
        for (auto& a : set->achievements)
            if (wanted(*a))
                updateBucket(c, *a, recent);
    auto emit = [&](std::vector<ach_client_achievement_t*> items, const char* label, uint32_t subset, uint8_t type) {
        if (items.empty())
            return;
        holder->entries.push_back(std::move(items));
        ach_client_achievement_bucket_t b{};
        b.label = label;
        b.subset_id = subset;
        b.bucket_type = type;
        holder->buckets.push_back(b);
    };
    if (grouping == ACH_CLIENT_ACHIEVEMENT_LIST_GROUPING_PROGRESS) {
        for (uint8_t type : {ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE, ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED,
                             ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE, ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED}) {
            std::vector<ach_client_achievement_t*> items;
            for (auto& set : sets)
                for (auto& a : set->achievements)
                    if (wanted(*a) && listBucket(*a) == type)
                        items.push_back(&a->pub);
            if (type == ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED)
                std::stable_sort(items.begin(), items.end(),
                                 [](auto* x, auto* y) { return x->unlock_time > y->unlock_time; });
            if (type == ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE)
                std::sort(items.begin(), items.end(), [](auto* x, auto* y) {
                    return x->measured_percent != y->measured_percent ? x->measured_percent > y->measured_percent
                                                                      : x->id < y->id;
                });
            emit(std::move(items), bucketLabel(type), 0, type);
        }
    }
    static const uint8_t perSet[4] = {ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED, ACH_CLIENT_ACHIEVEMENT_BUCKET_UNOFFICIAL,
                                      ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED,
                                      ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED};
    bool several = sets.size() > 1;
    for (auto& set : sets)
        for (int k = 0; k < 4; ++k) {
            std::vector<ach_client_achievement_t*> items;
            for (auto& a : set->achievements)
                if (wanted(*a) && listBucket(*a) == perSet[k])
                    items.push_back(&a->pub);
            if (items.empty())
                continue;
            const char* label = bucketLabel(perSet[k]);
            if (several) {
                if (set->labels[k].empty())
                    set->labels[k] = set->title + " - " + label;
                label = set->labels[k].c_str();
            }
            emit(std::move(items), label, several ? set->pub.id : 0, perSet[k]);
        }
    for (size_t i = 0; i < holder->buckets.size(); ++i) {
        holder->buckets[i].achievements = holder->entries[i].data();
        holder->buckets[i].num_achievements = static_cast<uint32_t>(holder->entries[i].size());
    }
    holder->list.buckets = holder->buckets.data();
    holder->list.num_buckets = static_cast<uint32_t>(holder->buckets.size());
    return &holder->list;
}

void ach_client_destroy_achievement_list(ach_client_achievement_list_t* list)
{
    delete reinterpret_cast<ListHolder*>(list);
}

}  // namespace vantile::ach
