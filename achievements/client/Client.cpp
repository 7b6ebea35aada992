// The achievement client's creation and settings: the client itself, logging, the event
// handler, user data, the clock, the submission observer and the server's host.
// Sign-in, game loading, the frame and the achievement list have files of their own.
#include "achievements/client/Client.hpp"

#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach {

using namespace detail;

// Uses the non-throwing new, so running out of memory gives null and the caller must check for it.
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
        // The outstanding calls are marked aborted before the list lets go of them, under the lock
        // shared by calls. That lock is released before the client's own mutex is taken, so the
        // two are not nested here.
        std::lock_guard lock(callsLock());
        for (Call* call : client->calls)
            call->handle.aborted = 2;
        client->calls.clear();
    }
    // Declared outside the locked block, so a game handed over by unloadGameLocked() is freed when
    // this function returns and not while the mutex is held.
    std::unique_ptr<Game> game;
    Load* load;
    {
        std::lock_guard lock(client->mutex);
        load = client->load;
        unloadGameLocked(client, game);
        // Clearing the function first means that code still holding a pointer to a scheduled entry
        // finds nothing to call.
        for (auto& s : client->scheduled)
            s->fn = nullptr;
        client->scheduled.clear();
    }
    // Loads still waiting on requests are unreachable now: their completions only free
    // their own data.
    (void)load;
    // Moved to a local set because the loop clears the set of the load's client; iterating over
    // that same set would leave the iterator invalid.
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
    // Without a callback the level is forced to 0, whatever level was passed.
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
    // Null restores the built-in monotonic clock, so client->clock is not left empty by this call.
    if (client)
        client->clock = clock ? clock : monotonicMillis;
}

void ach_client_set_submission_observer(ach_client_t* client, ach_client_submission_t callback)
{
    if (client)
        client->settled = callback;
}

// An empty client->host stands for the default host. Null, an empty string and the default name
// itself all lead to that one form.
void ach_client_set_host(ach_client_t* client, const char* hostname)
{
    if (!client)
        return;
    // Setting "localhost" twice changes and logs nothing the second time. An empty name is kept
    // out of this shortcut, so that it reaches the default case below and is logged.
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

}  // namespace vantile::ach
