// The achievement client's game: identifying and loading one, changing its media,
// aborting a load, the loading hooks, spectator mode and unloading.
#include "achievements/client/Client.hpp"

#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach {

using namespace detail;

// Controls which game is attached to the client, from hashing its content to releasing it. A Load
// carries one attempt with its callback, Game and async handle, and client->load points to the
// current one. A new identify call or an abort detaches that load and sets its abandoned flag; a
// superseded load reports ACH_ABORTED, an aborted one stays silent. A media change requested
// during a load is parked in it, otherwise it starts at once. The completion callbacks called here
// run without the client's mutex held.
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
            // Without this a later sign-in could resume the load that was just given up.
            client->resumeLoadAfterLogin = nullptr;
        }
    }
    if (previous && previous->callback) {
        auto cb = previous->callback;
        // Cleared before the call, so the superseded request is answered only once.
        previous->callback = nullptr;
        cb(ACH_ABORTED, "The requested game is no longer active", client, previous->userdata);
    }
    // Checked after the previous load was given up, so even an invalid request cancels it.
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
    // Owned here until it is passed to loadHash; the failure path below deletes it.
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
    // Must be set before hashing starts, because both message functions cast it back to the Load
    // to find the client.
    it->userdata = load;
    char hash[33] = "";
    int ok;
    // A given console is hashed directly. With 0 the iterator tries its candidates.
    if (console_id != 0) {
        it->index = 0;
        ok = ach_hash_generate(hash, console_id, it);
        load->hashConsole = console_id;
    } else {
        ok = ach_hash_iterate(hash, it);
        // The index already points past the candidate that matched: if the first one matched,
        // index is 1 and the console is entry 0.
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
    // The load may already have finished or been replaced inside loadHash. The pointers are
    // compared first and load is followed only if it is still current; otherwise there is no
    // handle to return.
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
    // The request takes its own copy of path and data, since it may wait for a load long after the
    // caller's buffers are gone. The two flags keep a null argument apart from an empty one.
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

// The handle may belong to a single call or to the current load, so both are searched by address.
// One that matches neither is ignored.
void ach_client_abort_async(ach_client_t* client, ach_client_async_handle_t* handle)
{
    if (!client || !handle)
        return;
    {
        // The call list has its own lock, which is released before the client's mutex is taken;
        // the two are not held together here.
        std::lock_guard lock(callsLock());
        for (Call* call : client->calls)
            if (&call->handle == handle) {
                // Only marks the call; it stays in the list and is not freed here.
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
        // Removed so that the aborted load reports nothing to the caller.
        load->callback = nullptr;
        client->load = nullptr;
        // A load waiting for sign-in has no request left that would end it, so it is freed here,
        // and the resume pointer is cleared first so it cannot point to freed memory.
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

// Keeps a copy, so the caller's structure need not outlive the call; null removes it. Identify
// calls made later pick it up.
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
        // A value of 2 stays as it is, because lowering it to 1 would let the mode be switched off
        // while that game is loaded.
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
    // Takes the game out under the lock. It is destroyed on return, after its last events were
    // raised and its id logged.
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

// The pointer leads into the loaded game, so it must not be used after that game is unloaded or
// replaced.
const ach_client_game_t* ach_client_get_game_info(const ach_client_t* client)
{
    return client && client->game ? &client->game->pub : nullptr;
}

}  // namespace vantile::ach
