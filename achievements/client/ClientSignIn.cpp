// The achievement client's sign-in: logging in with a password or a token, logging out
// and the signed-in user.
#include "achievements/client/Client.hpp"

#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach {

using namespace detail;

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

}  // namespace vantile::ach
