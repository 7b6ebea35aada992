// The achievement client's plumbing: loads' bookkeeping, the log, events, the timer
// list and calls to the server.
#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach::detail {

std::mutex& callsLock()
{
    static std::mutex m;
    return m;
}

// The default clock is wall time on the monotonic clock: processor time hardly moves while
// a game is paused, and retries, the ping and the progress hide would wait without end.
uint64_t monotonicMillis(const ach_client_t*)
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Load::Load(ach_client_t* owner) : client(owner)
{
    std::lock_guard lock(client->mutex);
    client->loads.insert(this);
}

Load::~Load()
{
    if (iterator)
        ach_hash_destroy_iterator(iterator.get());
    std::lock_guard lock(client->mutex);
    client->loads.erase(this);
}

void logf(ach_client_t* c, int level, const char* fmt, ...)
{
    if (!c->logCallback || c->logLevel < level)
        return;
    char buffer[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    c->logCallback(buffer, c);
}

void raise(ach_client_t* c, ach_client_event_t& event)
{
    if (c->eventHandler)
        c->eventHandler(&event, c);
}

void raiseSimple(ach_client_t* c, uint32_t type)
{
    ach_client_event_t e{};
    e.type = type;
    raise(c, e);
}

void schedule(ach_client_t* c, std::shared_ptr<Scheduled> s)
{
    std::lock_guard lock(c->mutex);
    auto& list = c->scheduled;
    auto it = std::find(list.begin(), list.end(), s);
    if (it != list.end())
        list.erase(it);
    auto pos = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e->when > s->when; });
    list.insert(pos, std::move(s));
}

[[maybe_unused]] void unschedule(ach_client_t* c, const std::shared_ptr<Scheduled>& s)
{
    std::lock_guard lock(c->mutex);
    auto it = std::find(c->scheduled.begin(), c->scheduled.end(), s);
    if (it != c->scheduled.end())
        c->scheduled.erase(it);
}

void onServerReply(const ach_api_server_response_t* response, void* data)
{
    Call* call = static_cast<Call*>(data);
    bool abandoned;
    {
        std::lock_guard lock(callsLock());
        if (call->handle.aborted == 2) {
            delete call;
            return;
        }
        call->client->calls.erase(call);
        abandoned = call->handle.aborted == 1;
    }
    if (abandoned) {
        if (call->onAbort)
            call->onAbort(response);
    } else if (call->onReply) {
        call->onReply(response);
    }
    delete call;
}

// Hands a built request to the host; returns the call's handle while it is still in
// flight (null once answered). A handle is only ever compared, never read, after that.
ach_client_async_handle_t* send(ach_client_t* c, ach_api_request_t* request,
                                std::function<void(const ach_api_server_response_t*)> onReply,
                                std::function<void(const ach_api_server_response_t*)> onAbort)
{
    Call* call = new Call;
    call->client = c;
    call->onReply = std::move(onReply);
    call->onAbort = std::move(onAbort);
    {
        std::lock_guard lock(callsLock());
        c->calls.insert(call);
    }
    c->serverCall(request, onServerReply, call, c);
    ach_api_destroy_request(request);
    std::lock_guard lock(callsLock());
    return c->calls.count(call) ? &call->handle : nullptr;
}

// The message rule every completion shares.
int messageFor(int result, const ach_api_response_t& response, const char** message)
{
    *message = nullptr;
    if (!response.succeeded) {
        if (result == ACH_OK) {
            *message = response.error_message ? response.error_message : "Unexpected API failure with no error message";
            return ACH_API_FAILURE;
        }
        *message = response.error_message ? response.error_message : ach_error_str(result);
        return result;
    }
    if (result != ACH_OK)
        *message = ach_error_str(result);
    return result;
}

ach_api_host_t hostOf(const ach_client_t* c)
{
    ach_api_host_t h{};
    h.host = c->host.empty() ? nullptr : c->host.c_str();
    return h;
}

time_t wallNow() { return std::time(nullptr); }

}  // namespace vantile::ach::detail
