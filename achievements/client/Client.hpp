#pragma once
// The achievement client: signs the player in, loads a game's achievement sets, runs
// them frame by frame, raises events and submits unlocks and leaderboard entries with
// retries. The host supplies memory reads, the server call and a clock.

#include <cstdint>
#include <ctime>

#include "achievements/api/Api.hpp"
#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

struct ach_client_t;
struct ach_hash_callbacks;

using ach_client_read_memory_func_t = uint32_t (*)(uint32_t address, uint8_t* buffer, uint32_t num_bytes,
                                                    ach_client_t* client);
using ach_client_server_callback_t = void (*)(const ach_api_server_response_t* response, void* callback_data);
using ach_client_server_call_t = void (*)(const ach_api_request_t* request, ach_client_server_callback_t callback,
                                          void* callback_data, ach_client_t* client);
using ach_client_callback_t = void (*)(int result, const char* error_message, ach_client_t* client, void* userdata);
using ach_client_message_callback_t = void (*)(const char* message, const ach_client_t* client);
using ach_client_get_time_millisecs_t = uint64_t (*)(const ach_client_t* client);

enum : uint8_t {
    ACH_CLIENT_LOG_LEVEL_NONE = 0,
    ACH_CLIENT_LOG_LEVEL_ERROR = 1,
    ACH_CLIENT_LOG_LEVEL_WARN = 2,
    ACH_CLIENT_LOG_LEVEL_INFO = 3,
    ACH_CLIENT_LOG_LEVEL_VERBOSE = 4,
};

struct ach_client_user_t {
    const char* display_name;
    const char* username;
    const char* token;
    uint32_t score;
    uint32_t score_softcore;
    uint32_t num_unread_messages;
    const char* avatar_url;
    time_t avatar_updated_at;
};

struct ach_client_game_t {
    uint32_t id;
    uint32_t console_id;
    const char* title;
    const char* hash;
    const char* badge_name;
    const char* badge_url;
};

struct ach_client_subset_t {
    uint32_t id;
    const char* title;
    char badge_name[16];
    uint32_t num_achievements;
    uint32_t num_leaderboards;
    const char* badge_url;
};

enum : uint8_t {
    ACH_CLIENT_ACHIEVEMENT_STATE_INACTIVE = 0,
    ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE = 1,
    ACH_CLIENT_ACHIEVEMENT_STATE_UNLOCKED = 2,
    ACH_CLIENT_ACHIEVEMENT_STATE_DISABLED = 3,
};
enum : uint8_t {
    ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE = 1,
    ACH_CLIENT_ACHIEVEMENT_CATEGORY_UNOFFICIAL = 2,
};
enum : uint8_t {
    ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE = 1,
    ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE = 2,
    ACH_CLIENT_ACHIEVEMENT_UNLOCKED_BOTH = 3,
};
enum : uint8_t {
    ACH_CLIENT_ACHIEVEMENT_BUCKET_UNKNOWN = 0,
    ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED = 1,
    ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED = 2,
    ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED = 3,
    ACH_CLIENT_ACHIEVEMENT_BUCKET_UNOFFICIAL = 4,
    ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED = 5,
    ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE = 6,
    ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE = 7,
    ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED = 8,
};

struct ach_client_achievement_t {
    const char* title;
    const char* description;
    char badge_name[8];
    char measured_progress[24];
    float measured_percent;
    uint32_t id;
    uint32_t points;
    time_t unlock_time;
    uint8_t state;
    uint8_t category;
    uint8_t bucket;
    uint8_t unlocked;
    float rarity;
    float rarity_hardcore;
    uint8_t type;
    const char* badge_url;
    const char* badge_locked_url;
};

enum : uint8_t {
    ACH_CLIENT_LEADERBOARD_STATE_INACTIVE = 0,
    ACH_CLIENT_LEADERBOARD_STATE_ACTIVE = 1,
    ACH_CLIENT_LEADERBOARD_STATE_TRACKING = 2,
    ACH_CLIENT_LEADERBOARD_STATE_DISABLED = 3,
};

struct ach_client_leaderboard_t {
    const char* title;
    const char* description;
    const char* tracker_value;
    uint32_t id;
    uint8_t state;
    uint8_t format;
    uint8_t lower_is_better;
};

struct ach_client_leaderboard_tracker_t {
    char display[24];
    uint32_t id;
};

struct ach_client_leaderboard_scoreboard_entry_t {
    const char* username;
    uint32_t rank;
    char score[24];
};

struct ach_client_leaderboard_scoreboard_t {
    uint32_t leaderboard_id;
    char submitted_score[24];
    char best_score[24];
    uint32_t new_rank;
    uint32_t num_entries;
    ach_client_leaderboard_scoreboard_entry_t* top_entries;
    uint32_t num_top_entries;
};

struct ach_client_server_error_t {
    const char* error_message;
    const char* api;
    int result;
    uint32_t related_id;
};

enum : uint32_t {
    ACH_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED = 1,
    ACH_CLIENT_EVENT_LEADERBOARD_STARTED = 2,
    ACH_CLIENT_EVENT_LEADERBOARD_FAILED = 3,
    ACH_CLIENT_EVENT_LEADERBOARD_SUBMITTED = 4,
    ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW = 5,
    ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE = 6,
    ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW = 7,
    ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE = 8,
    ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE = 9,
    ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_SHOW = 10,
    ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_HIDE = 11,
    ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_UPDATE = 12,
    ACH_CLIENT_EVENT_LEADERBOARD_SCOREBOARD = 13,
    ACH_CLIENT_EVENT_RESET = 14,
    ACH_CLIENT_EVENT_GAME_COMPLETED = 15,
    ACH_CLIENT_EVENT_SERVER_ERROR = 16,
    ACH_CLIENT_EVENT_DISCONNECTED = 17,
    ACH_CLIENT_EVENT_RECONNECTED = 18,
    ACH_CLIENT_EVENT_SUBSET_COMPLETED = 19,
};

struct ach_client_event_t {
    uint32_t type;
    ach_client_achievement_t* achievement;
    ach_client_leaderboard_t* leaderboard;
    ach_client_leaderboard_tracker_t* leaderboard_tracker;
    ach_client_leaderboard_scoreboard_t* leaderboard_scoreboard;
    ach_client_server_error_t* server_error;
    ach_client_subset_t* subset;
};
using ach_client_event_handler_t = void (*)(const ach_client_event_t* event, ach_client_t* client);

// Told of every unlock (kind 0) and leaderboard entry (kind 1) the client submits:
// phase 0 as it is first sent, 1 once the service took it (or already held it), 2 once
// the service refused it for good. Lets the host keep submissions across runs.
enum : int { ACH_SUBMISSION_SENT = 0, ACH_SUBMISSION_ACCEPTED = 1, ACH_SUBMISSION_REFUSED = 2 };
using ach_client_submission_t = void (*)(int phase, int kind, uint32_t id, int32_t score, int hardcore,
                                         const char* game_hash, ach_client_t* client);

struct ach_client_async_handle_t {
    volatile int aborted;
};

// The HTTP status the host reports when no answer came and a retry is worthwhile.
constexpr int ACH_CLIENT_NO_ANSWER = -2;

ach_client_t* ach_client_create(ach_client_read_memory_func_t read_memory, ach_client_server_call_t server_call);
void ach_client_destroy(ach_client_t* client);
void ach_client_enable_logging(ach_client_t* client, int level, ach_client_message_callback_t callback);
void ach_client_set_event_handler(ach_client_t* client, ach_client_event_handler_t handler);
void ach_client_set_userdata(ach_client_t* client, void* userdata);
void* ach_client_get_userdata(const ach_client_t* client);
void ach_client_set_allow_background_memory_reads(ach_client_t* client, int allowed);
void ach_client_set_host(ach_client_t* client, const char* hostname);
// The clock retries, pings and the progress indicator run on (a monotonic milliseconds
// clock unless set).
void ach_client_set_get_time_millisecs(ach_client_t* client, ach_client_get_time_millisecs_t clock);
void ach_client_set_submission_observer(ach_client_t* client, ach_client_submission_t callback);

ach_client_async_handle_t* ach_client_begin_login_with_password(ach_client_t* client, const char* username,
                                                                const char* password, ach_client_callback_t callback,
                                                                void* userdata);
ach_client_async_handle_t* ach_client_begin_login_with_token(ach_client_t* client, const char* username,
                                                             const char* token, ach_client_callback_t callback,
                                                             void* userdata);
void ach_client_logout(ach_client_t* client);
const ach_client_user_t* ach_client_get_user_info(const ach_client_t* client);

ach_client_async_handle_t* ach_client_begin_identify_and_load_game(ach_client_t* client, uint32_t console_id,
                                                                   const char* file_path, const uint8_t* data,
                                                                   size_t data_size, ach_client_callback_t callback,
                                                                   void* userdata);
// Tells the client another disc or file went in: an unknown medium turns hardcore off
// (-30), a known one only changes the hash the game reports.
ach_client_async_handle_t* ach_client_begin_identify_and_change_media(ach_client_t* client, const char* file_path,
                                                                       const uint8_t* data, size_t data_size,
                                                                       ach_client_callback_t callback, void* userdata);
void ach_client_unload_game(ach_client_t* client);
// Gives up a sign-in, load or media change still in flight: its callback never runs.
// A handle that has finished is ignored.
void ach_client_abort_async(ach_client_t* client, ach_client_async_handle_t* handle);

// Host hooks (all optional). The identify hook may name a game for a hash the service
// does not know (0: none); the game-data hook sees every game-data reply once the sets
// are built; the hashing callbacks replace file access and messages while identifying.
using ach_client_identify_hash_func_t = uint32_t (*)(uint32_t console_id, const char* hash, ach_client_t* client,
                                                     void* load_userdata);
using ach_client_game_data_func_t = void (*)(const ach_api_server_response_t* server_response,
                                             const ach_api_fetch_game_sets_response_t* response, ach_client_t* client,
                                             void* load_userdata);
void ach_client_set_identify_unknown_hash_hook(ach_client_t* client, ach_client_identify_hash_func_t hook);
void ach_client_set_game_data_hook(ach_client_t* client, ach_client_game_data_func_t hook);
void ach_client_set_hash_callbacks(ach_client_t* client, const ach_hash_callbacks* callbacks);
// Spectating runs achievements and leaderboards without a session, submitting nothing;
// it cannot be turned off while the game loaded that way stays loaded.
void ach_client_set_spectator_mode_enabled(ach_client_t* client, int enabled);
int ach_client_get_spectator_mode_enabled(const ach_client_t* client);
const ach_client_game_t* ach_client_get_game_info(const ach_client_t* client);

void ach_client_do_frame(ach_client_t* client);
void ach_client_idle(ach_client_t* client);
void ach_client_reset(ach_client_t* client);
int ach_client_is_processing_required(ach_client_t* client);
void ach_client_set_hardcore_enabled(ach_client_t* client, int enabled);
int ach_client_get_hardcore_enabled(const ach_client_t* client);
void ach_client_set_encore_mode_enabled(ach_client_t* client, int enabled);
int ach_client_can_pause(ach_client_t* client, uint32_t* frames_remaining);
size_t ach_client_progress_size(ach_client_t* client);
int ach_client_serialize_progress_sized(ach_client_t* client, uint8_t* buffer, size_t buffer_size);
int ach_client_deserialize_progress_sized(ach_client_t* client, const uint8_t* serialized, size_t serialized_size);
uint32_t ach_client_peek_le(uint32_t address, uint32_t num_bytes, void* client);

// Achievement list and game summary.
struct ach_client_game_summary_t {
    uint32_t num_core_achievements;
    uint32_t num_unofficial_achievements;
    uint32_t num_unlocked_achievements;
    uint32_t num_unsupported_achievements;
    uint32_t points_core;
    uint32_t points_unlocked;
    int64_t beaten_time;     // seconds since 1970; 0 while not beaten
    int64_t completed_time;  // seconds since 1970; 0 while not completed
};
void ach_client_get_user_game_summary(const ach_client_t* client, ach_client_game_summary_t* summary);
void ach_client_subset_get_user_game_summary(const ach_client_t* client, const ach_client_subset_t* set,
                                             ach_client_game_summary_t* summary);
int ach_client_has_achievements(ach_client_t* client);
// The loaded game's set of this id, or null.
const ach_client_subset_t* ach_client_get_subset_info(ach_client_t* client, uint32_t subset_id);

struct ach_client_achievement_bucket_t {
    ach_client_achievement_t** achievements;
    uint32_t num_achievements;
    const char* label;
    uint32_t subset_id;
    uint8_t bucket_type;
};
struct ach_client_achievement_list_t {
    ach_client_achievement_bucket_t* buckets;
    uint32_t num_buckets;
};
enum : int {
    ACH_CLIENT_ACHIEVEMENT_LIST_GROUPING_LOCK_STATE = 0,
    ACH_CLIENT_ACHIEVEMENT_LIST_GROUPING_PROGRESS = 1,
};
// `category` is a mask of the achievement categories to list. By progress, the
// game-wide buckets (active challenges, recently unlocked, almost there, unsynced) come
// first; then each set's locked, unofficial, unsupported and unlocked ones.
ach_client_achievement_list_t* ach_client_create_achievement_list(ach_client_t* client, int category, int grouping);
void ach_client_destroy_achievement_list(ach_client_achievement_list_t* list);

}  // namespace vantile::ach
