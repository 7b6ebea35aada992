// The achievement client's submissions: unlocks and leaderboard entries, with retries
// while the server cannot be reached.
#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach::detail {

// ---------------------------------------------------------------- submission

void updateDisconnect(ach_client_t* c)
{
    std::lock_guard lock(c->mutex);
    bool any = std::any_of(c->scheduled.begin(), c->scheduled.end(), [](const auto& s) {
        return s->kind == Scheduled::unlockRetry || s->kind == Scheduled::entryRetry;
    });
    if (any)
        c->disconnect = (c->disconnect & 1) ? 1 : 2;
    else
        c->disconnect = (c->disconnect & 1) ? 5 : 0;
}

bool worthRetrying(const ach_api_response_t& r, const ach_api_server_response_t* s)
{
    if (!r.error_message)
        return true;
    switch (s->http_status_code) {
    case 502: case 503: case 504: case 521: case 522: case 523: case 524: case 525: case 429:
    case ACH_CLIENT_NO_ANSWER:
        return true;
    case -1:
        return false;
    default:
        return !s->body || s->body_length == 0;
    }
}

uint32_t retryDelaySeconds(uint32_t count)
{
    return count >= 9 ? 120u : (1u << (count - 2));
}

void serverError(ach_client_t* c, const char* message, const char* api, int result, uint32_t id)
{
    ach_client_server_error_t err{message, api, result, id};
    ach_client_event_t e{};
    e.type = ACH_CLIENT_EVENT_SERVER_ERROR;
    e.server_error = &err;
    raise(c, e);
}

struct UnlockRecord {
    uint32_t id = 0;
    uint32_t retries = 0;
    bool hardcore = false;
    std::string hash;
    uint64_t unlockClock = 0;
    std::shared_ptr<Scheduled> timer;
};

void sendUnlock(ach_client_t* c, std::shared_ptr<UnlockRecord> rec);

void retryUnlock(ach_client_t* c, std::shared_ptr<UnlockRecord> rec, const char* message)
{
    rec->retries++;
    if (rec->retries == 1) {
        logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error awarding achievement %u: %s, retrying immediately", rec->id, message);
        sendUnlock(c, rec);
        return;
    }
    uint32_t delay = retryDelaySeconds(rec->retries);
    logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error awarding achievement %u: %s, retrying in %u seconds", rec->id, message,
         delay);
    if (!rec->timer) {
        rec->timer = std::make_shared<Scheduled>();
        rec->timer->kind = Scheduled::unlockRetry;
        rec->timer->related = rec->id;
    }
    rec->timer->fn = [rec](ach_client_t* client, uint64_t) { sendUnlock(client, rec); };
    rec->timer->when = c->clock(c) + static_cast<uint64_t>(delay) * 1000;
    schedule(c, rec->timer);
    updateDisconnect(c);
}

void sendUnlock(ach_client_t* c, std::shared_ptr<UnlockRecord> rec)
{
    ach_api_award_achievement_request_t params{};
    std::string user, token;
    {
        std::lock_guard lock(c->mutex);
        user = c->userName;
        token = c->token;
    }
    params.username = user.c_str();
    params.api_token = token.c_str();
    params.achievement_id = rec->id;
    params.hardcore = rec->hardcore ? 1 : 0;
    params.game_hash = rec->hash.c_str();
    if (rec->retries > 0)
        params.seconds_since_unlock = static_cast<uint32_t>((c->clock(c) - rec->unlockClock) / 1000);
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_award_achievement_request_hosted(&request, &params, &host);
    if (result != ACH_OK) {
        logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error constructing unlock request for achievement %u: %s", rec->id,
             ach_error_str(result));
        ach_api_destroy_request(&request);
        return;
    }
    send(c, &request, [c, rec](const ach_api_server_response_t* s) {
        ach_api_award_achievement_response_t r{};
        int result = ach_api_process_award_achievement_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        if (message) {
            if (r.response.error_message && !worthRetrying(r.response, s)) {
                logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error awarding achievement %u: %s", rec->id, message);
                serverError(c, r.response.error_message, "award_achievement", result, rec->id);
                if (c->settled)
                    c->settled(ACH_SUBMISSION_REFUSED, 0, rec->id, 0, rec->hardcore, rec->hash.c_str(), c);
                if (rec->retries > 0)
                    updateDisconnect(c);
            } else {
                std::string copy = message;
                ach_api_destroy_response(&r.response);
                retryUnlock(c, rec, copy.c_str());
                return;
            }
            ach_api_destroy_response(&r.response);
            return;
        }
        {
            std::lock_guard lock(c->mutex);
            c->user.score = r.new_player_score;
            c->user.score_softcore = r.new_player_score_softcore;
        }
        if (r.awarded_achievement_id != rec->id) {
            logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Awarded achievement %u instead of %u", r.awarded_achievement_id,
                 rec->id);
        } else {
            if (r.response.error_message)
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Achievement %u: %s", rec->id, r.response.error_message);
            else if (rec->retries)
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Achievement %u awarded after %u attempts, new score: %u", rec->id,
                     rec->retries + 1, rec->hardcore ? r.new_player_score : r.new_player_score_softcore);
            else
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Achievement %u awarded, new score: %u", rec->id,
                     rec->hardcore ? r.new_player_score : r.new_player_score_softcore);
            if (r.achievements_remaining == 0) {
                std::lock_guard lock(c->mutex);
                if (c->game) {
                    for (auto& set : c->game->subsets) {
                        if (set->mastery)
                            continue;
                        for (auto& a : set->achievements) {
                            if (a->pub.id != rec->id)
                                continue;
                            if (set->pub.id == c->game->pub.id)
                                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Game %u %s", c->game->pub.id,
                                     c->hardcore ? "mastered" : "completed");
                            else
                                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Subset %u %s", set->pub.id,
                                     c->hardcore ? "mastered" : "completed");
                            set->mastery = 1;
                        }
                    }
                }
            }
        }
        if (c->settled)
            c->settled(ACH_SUBMISSION_ACCEPTED, 0, rec->id, 0, rec->hardcore, rec->hash.c_str(), c);
        if (rec->retries > 0)
            updateDisconnect(c);
        ach_api_destroy_response(&r.response);
    });
}

struct EntryRecord {
    uint32_t id = 0;
    int32_t score = 0;
    uint32_t retries = 0;
    std::string hash;
    uint64_t clock = 0;
    std::shared_ptr<Scheduled> timer;
};

void sendEntry(ach_client_t* c, std::shared_ptr<EntryRecord> rec);

void retryEntry(ach_client_t* c, std::shared_ptr<EntryRecord> rec, const char* message)
{
    rec->retries++;
    if (rec->retries == 1) {
        logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error submitting leaderboard entry %u: %s, retrying immediately", rec->id,
             message);
        sendEntry(c, rec);
        return;
    }
    uint32_t delay = retryDelaySeconds(rec->retries);
    logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error submitting leaderboard entry %u: %s, retrying in %u seconds", rec->id,
         message, delay);
    if (!rec->timer) {
        rec->timer = std::make_shared<Scheduled>();
        rec->timer->kind = Scheduled::entryRetry;
        rec->timer->related = rec->id;
    }
    rec->timer->fn = [rec](ach_client_t* client, uint64_t) { sendEntry(client, rec); };
    rec->timer->when = c->clock(c) + static_cast<uint64_t>(delay) * 1000;
    schedule(c, rec->timer);
    updateDisconnect(c);
}

void sendEntry(ach_client_t* c, std::shared_ptr<EntryRecord> rec)
{
    ach_api_submit_lboard_entry_request_t params{};
    std::string user, token;
    {
        std::lock_guard lock(c->mutex);
        user = c->userName;
        token = c->token;
    }
    params.username = user.c_str();
    params.api_token = token.c_str();
    params.leaderboard_id = rec->id;
    params.score = rec->score;
    params.game_hash = rec->hash.c_str();
    if (rec->retries > 0)
        params.seconds_since_completion = static_cast<uint32_t>((c->clock(c) - rec->clock) / 1000);
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_submit_lboard_entry_request_hosted(&request, &params, &host);
    if (result != ACH_OK) {
        logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error constructing submit leaderboard entry for leaderboard %u: %s",
             rec->id, ach_error_str(result));
        ach_api_destroy_request(&request);
        return;
    }
    send(c, &request, [c, rec](const ach_api_server_response_t* s) {
        ach_api_submit_lboard_entry_response_t r{};
        int result = ach_api_process_submit_lboard_entry_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        if (message) {
            if (r.response.error_message && !worthRetrying(r.response, s)) {
                logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error submitting leaderboard entry %u: %s", rec->id, message);
                serverError(c, r.response.error_message, "submit_lboard_entry", result, rec->id);
                if (c->settled)
                    c->settled(ACH_SUBMISSION_REFUSED, 1, rec->id, rec->score, 1, rec->hash.c_str(), c);
                if (rec->retries > 0)
                    updateDisconnect(c);
                ach_api_destroy_response(&r.response);
            } else {
                std::string copy = message;
                ach_api_destroy_response(&r.response);
                retryEntry(c, rec, copy.c_str());
            }
            return;
        }
        if (rec->retries > 1) {
            logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Leaderboard %u submission %d completed after %u attempts", rec->id,
                 rec->score, rec->retries);
        } else {
            Leaderboard* found = nullptr;
            std::unique_lock lock(c->mutex);
            if (c->game)
                for (auto& set : c->game->subsets)
                    for (auto& l : set->leaderboards)
                        if (l->pub.id == rec->id)
                            found = l.get();
            if (!found) {
                lock.unlock();
                logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Trying to raise scoreboard for unknown leaderboard %u", rec->id);
            } else {
                int format = found->format;
                lock.unlock();
                ach_client_leaderboard_scoreboard_t board{};
                board.leaderboard_id = rec->id;
                ach_format_value(board.submitted_score, sizeof(board.submitted_score), r.submitted_score, format);
                ach_format_value(board.best_score, sizeof(board.best_score), r.best_score, format);
                board.new_rank = r.new_rank;
                board.num_entries = r.num_entries;
                std::vector<ach_client_leaderboard_scoreboard_entry_t> top(r.num_top_entries);
                for (uint32_t i = 0; i < r.num_top_entries; ++i) {
                    top[i].username = r.top_entries[i].username;
                    top[i].rank = r.top_entries[i].rank;
                    ach_format_value(top[i].score, sizeof(top[i].score), r.top_entries[i].score, format);
                }
                board.top_entries = top.data();
                board.num_top_entries = r.num_top_entries;
                ach_client_event_t e{};
                e.type = ACH_CLIENT_EVENT_LEADERBOARD_SCOREBOARD;
                e.leaderboard = &found->pub;
                e.leaderboard_scoreboard = &board;
                raise(c, e);
            }
            if (rec->retries == 1)
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Leaderboard %u submission %d completed after %u attempts", rec->id,
                     rec->score, rec->retries);
        }
        if (c->settled)
            c->settled(ACH_SUBMISSION_ACCEPTED, 1, rec->id, rec->score, 1, rec->hash.c_str(), c);
        if (rec->retries > 0)
            updateDisconnect(c);
        ach_api_destroy_response(&r.response);
    });
}

void unlock(ach_client_t* c, Game& g, Achievement& a)
{
    std::unique_lock lock(c->mutex);
    time_t now = wallNow();
    if (c->hardcore) {
        a.hardcoreTime = now;
        a.pub.unlock_time = now;
        if (!a.softcoreTime)
            a.softcoreTime = now;
        c->user.score += a.pub.points;
        a.pub.unlocked |= ACH_CLIENT_ACHIEVEMENT_UNLOCKED_BOTH;
    } else {
        a.softcoreTime = now;
        a.pub.unlock_time = now;
        c->user.score_softcore += a.pub.points;
        a.pub.unlocked |= ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE;
    }
    a.pub.state = ACH_CLIENT_ACHIEVEMENT_STATE_UNLOCKED;
    g.pending |= 4;
    bool hardcore = c->hardcore;
    std::string hash = g.hash;
    lock.unlock();
    if (a.pub.id > 101000000u) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Unlocked warning achievement %u: %s", a.pub.id, a.pub.title);
        return;
    }
    if (a.pub.category != ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Unlocked unofficial achievement %u: %s", a.pub.id, a.pub.title);
        return;
    }
    if (c->spectator) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Spectated achievement %u: %s", a.pub.id, a.pub.title);
        return;
    }
    auto rec = std::make_shared<UnlockRecord>();
    rec->id = a.pub.id;
    rec->hardcore = hardcore;
    rec->hash = hash;
    rec->unlockClock = c->clock(c);
    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Awarding achievement %u: %s", a.pub.id, a.pub.title);
    if (c->settled)
        c->settled(ACH_SUBMISSION_SENT, 0, rec->id, 0, rec->hardcore, rec->hash.c_str(), c);
    sendUnlock(c, rec);
}

void submitEntry(ach_client_t* c, Game& g, Leaderboard& l)
{
    if (!c->hardcore) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Leaderboard %u entry submission not allowed in softcore", l.pub.id);
        return;
    }
    char text[24];
    ach_format_value(text, sizeof(text), l.value, l.format);
    if (c->spectator) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Spectated %s (%d) for leaderboard %u: %s", text, l.value, l.pub.id,
             l.pub.title);
        return;
    }
    auto rec = std::make_shared<EntryRecord>();
    rec->id = l.pub.id;
    rec->score = l.value;
    rec->hash = g.hash;
    rec->clock = c->clock(c);
    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Submitting %s (%d) for leaderboard %u: %s", text, l.value, l.pub.id,
         l.pub.title);
    if (c->settled)
        c->settled(ACH_SUBMISSION_SENT, 1, rec->id, rec->score, 1, rec->hash.c_str(), c);
    sendEntry(c, rec);
}

}  // namespace vantile::ach::detail
