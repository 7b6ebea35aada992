/*
 * Turns parameter structs into HTTP requests and server replies into typed response structs. A
 * reply first goes through ach_json_parse_server_response, which fills a table of field
 * descriptors in one pass; each getter then converts the text behind one descriptor. Descriptors
 * borrow the reply body, so the body must stay in place until the last getter has run. Strings
 * handed out are copies in the response's buffer, constants, or the caller's own default. Most
 * operations come as three calls: init with a host, process with the server's reply, and destroy
 * for the response.
 */
#pragma once
// The service's request builders and reply readers, on a small JSON reader of our own
// that validates a reply once and points descriptors straight into its text.

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

// ---- JSON reading ----
struct ach_json_field_t {
    // Half-open range into the reply text. A string keeps its quotes, so "abc" spans five bytes. A
    // null value_start means the field was not in the object.
    const char* value_start;
    const char* value_end;
    // A terminated literal when set by ACH_JSON_FIELD, but a pointer into the reply, ended only by
    // name_len, when filled by ach_json_get_next_field. Getters compare names with strcmp, so the
    // second kind needs a terminated name put in before it reaches a getter.
    const char* name;
    size_t name_len;
    // Number of elements for an array or members for an object, and 0 for any other value.
    uint32_t array_size;
};
// sizeof counts the literal's terminator, hence the minus one: "Success" gives 8 - 1 = 7. Pass a
// string literal, since a char pointer would yield the pointer's size instead.
#define ACH_JSON_FIELD(n) {nullptr, nullptr, n, sizeof(n) - 1, 0}

struct ach_json_iterator_t {
    // Readers advance json and leave end alone. After a failed read json rests wherever the walk
    // stopped, so the iterator should not be used to carry on.
    const char* json;
    const char* end;
};

struct ach_api_server_response_t {
    // Read by body_length, so no terminator is needed. When the status code is -1 or -2 the body
    // is taken as error text, not as a reply.
    const char* body;
    size_t body_length;
    int http_status_code;
};

struct ach_api_response_t {
    // Separate from the returned code. A reply with "Success":false and no "Code" parses with
    // ACH_OK and succeeded 0, so callers have to test both.
    int succeeded;
    // Either text in the buffer below or a string literal, so it must never be freed by itself. It
    // stays null when neither the reply nor the status code offers a message.
    const char* error_message;
    const char* error_code;
    ach_buffer_t buffer;
};

// The table must begin with "Success" and "Error", in that order, or the call returns
// ACH_INVALID_STATE. An optional "Code" is honoured only in third place; the operation's own
// fields follow.
int ach_json_parse_server_response(ach_api_response_t* response, const ach_api_server_response_t* server_response,
                                   ach_json_field_t* fields, size_t field_count);
// Reads one value of any kind. The cursor must already be on its first byte, since leading space
// is refused here.
int ach_json_parse_field(ach_json_iterator_t* iterator, ach_json_field_t* field);
// Reads one "name": value pair and the space after it. The following comma or brace is left for
// the caller to step over.
int ach_json_get_next_field(ach_json_iterator_t* iterator, ach_json_field_t* field);
// Fills the descriptors whose names occur in the object and leaves the others with a null
// value_start, so missing members are no error here. Unknown members are validated and counted but
// otherwise dropped. fields_seen may be null.
int ach_json_parse_object(ach_json_iterator_t* iterator, ach_json_field_t* fields, size_t field_count,
                          uint32_t* fields_seen);
// For objects whose member names are not known ahead. Start with the cursor on the opening brace
// and call until it returns 0, which means either the end or malformed text.
int ach_json_get_next_object_field(ach_json_iterator_t* iterator, ach_json_field_t* field);
// Call once per element on an iterator from one of the array getters, which place it just past the
// opening bracket.
int ach_json_get_array_entry_value(ach_json_field_t* field, ach_json_iterator_t* iterator);
// The same descriptor table can serve each entry, because its values are cleared at the start of
// each object. Convert one entry's fields before reading the next.
int ach_json_get_array_entry_object(ach_json_field_t* fields, size_t field_count, ach_json_iterator_t* iterator);

// Returns 1 with a null *out for a JSON null, so a result of 1 does not promise a usable pointer.
int ach_json_get_string(const char** out, ach_buffer_t* buffer, const ach_json_field_t* field, const char* field_name);
// Unlike ach_json_get_string, treats null as missing. An empty string still passes.
int ach_json_get_required_string(const char** out, ach_api_response_t* response, const ach_json_field_t* field,
                                 const char* field_name);
// The default is used as given, not copied, so it must live as long as the response. A JSON null
// that is present leaves *out null and does not bring in the default.
void ach_json_get_optional_string(const char** out, ach_api_response_t* response, const ach_json_field_t* field,
                                  const char* field_name, const char* default_value);
int ach_json_get_num(int32_t* out, const ach_json_field_t* field, const char* field_name);
int ach_json_get_required_num(int32_t* out, ach_api_response_t* response, const ach_json_field_t* field,
                              const char* field_name);
// Accepts only values that start with a digit, so -1, +1 and quoted numbers all return 0.
int ach_json_get_unum(uint32_t* out, const ach_json_field_t* field, const char* field_name);
int ach_json_get_required_unum(uint32_t* out, ach_api_response_t* response, const ach_json_field_t* field,
                               const char* field_name);
// The default also replaces a value of the wrong kind, such as null or a quoted number, without
// any error being recorded.
void ach_json_get_optional_unum(uint32_t* out, const ach_json_field_t* field, const char* field_name,
                                uint32_t default_value);
// Reads whole part and fraction but no exponent form. A whole part too large for 64 bits is
// clamped here, where the integer getters refuse it.
int ach_json_get_float(float* out, const ach_json_field_t* field, const char* field_name);
void ach_json_get_optional_float(float* out, const ach_json_field_t* field, const char* field_name,
                                 float default_value);
int ach_json_get_required_timet(time_t* out, ach_api_response_t* response, const ach_json_field_t* field,
                                const char* field_name);
// A value outside the 64-bit range gives the default too, never a clamped time.
void ach_json_get_optional_timet(time_t* out, const ach_json_field_t* field, const char* field_name,
                                 time_t default_value);
// A single character is false only if it is 0; longer values must be true or false, in any letter
// case. Anything else, such as null or 10, leaves the default.
void ach_json_get_optional_bool(int* out, const ach_json_field_t* field, const char* field_name, int default_value);
int ach_json_get_required_array(uint32_t* num_entries, ach_json_iterator_t* iterator, ach_api_response_t* response,
                                const ach_json_field_t* field, const char* field_name);
// On success the iterator covers the elements up to and including the closing bracket. On failure
// the count is 0 and the iterator is left untouched, so do not read from it.
int ach_json_get_optional_array(uint32_t* num_entries, ach_json_iterator_t* iterator, const ach_json_field_t* field,
                                const char* field_name);
// Returns an ACH_ code, not the 1 or 0 of its neighbours, so ACH_OK (zero) is success. Use the
// entries only after ACH_OK.
int ach_json_get_required_unum_array(uint32_t** entries, uint32_t* num_entries, ach_api_response_t* response,
                                     const ach_json_field_t* field, const char* field_name);
// Opens an object nested in a field already found, and stores its member count in
// field->array_size. A value that is not a well-formed object is reported as missing.
int ach_json_get_required_object(ach_json_field_t* fields, size_t field_count, ach_api_response_t* response,
                                 ach_json_field_t* field, const char* field_name);
// Compares in place without using a buffer, which suits testing a type or flag name before
// deciding how to read the rest.
int ach_json_field_string_matches(const ach_json_field_t* field, const char* text);
// Changes the descriptor itself, so read the full string first if both it and the file name are
// wanted.
void ach_json_extract_filename(ach_json_field_t* field);
// For a terminated text whose length is not known. Bytes after the object's closing brace are not
// counted.
size_t ach_json_get_object_string_length(const char* json);
int ach_json_convert_error_code(const char* code);
void ach_json_extract_html_error(ach_api_response_t* response, const ach_api_server_response_t* server_response);
// Writes one to six bytes, returns how many, and adds no terminator. dst must have room for the
// longest form the code point needs.
int ach_json_ucs32_to_utf8(uint8_t* dst, uint32_t code_point);

// ---- requests ----
struct ach_api_host_t {
    const char* host;
    const char* media_host;
};

struct ach_api_request_t {
    const char* url;
    const char* post_data;
    const char* content_type;
    ach_buffer_t buffer;
};
// Releases (and wipes) everything a request holds.
void ach_api_destroy_request(ach_api_request_t* request);
const char* ach_api_default_host();
const char* ach_api_default_media_host();

struct ach_url_builder_t {
    char* write;
    char* start;
    char* end;
    ach_buffer_t* buffer;
    int result;
};
// Ties the builder to its buffer, so it has to come before any append or finalize call.
void ach_url_builder_init(ach_url_builder_t* builder, ach_buffer_t* buffer, size_t estimated_size);
// The append calls return void, so a caller cannot learn of a failure from the call itself.
void ach_url_builder_append(ach_url_builder_t* builder, const char* data, size_t len);
void ach_url_builder_append_encoded_str(ach_url_builder_t* builder, const char* text);
void ach_url_builder_append_param_equals(ach_url_builder_t* builder, const char* param);
void ach_url_builder_append_unum_param(ach_url_builder_t* builder, const char* param, uint32_t value);
void ach_url_builder_append_num_param(ach_url_builder_t* builder, const char* param, int32_t value);
void ach_url_builder_append_str_param(ach_url_builder_t* builder, const char* param, const char* value);
const char* ach_url_builder_finalize(ach_url_builder_t* builder);

void ach_api_url_build_dorequest_url(ach_api_request_t* request, const ach_api_host_t* host);
int ach_api_url_build_dorequest(ach_url_builder_t* builder, const char* api, const char* username,
                                const char* api_token);

struct ach_api_login_request_t {
    const char* username;
    const char* api_token;
    // Not const, because wiping writes through the pointer. It must point at writable memory,
    // never at a literal.
    char* password;  // wiped once the request is built
};
struct ach_api_login_response_t {
    const char* username;
    const char* api_token;
    uint32_t score;
    uint32_t score_softcore;
    uint32_t num_unread_messages;
    const char* display_name;
    const char* avatar_url;
    time_t avatar_updated_at;
    ach_api_response_t response;
};
int ach_api_init_login_request_hosted(ach_api_request_t* request, ach_api_login_request_t* api_params,
                                      const ach_api_host_t* host);
int ach_api_process_login_server_response(ach_api_login_response_t* response,
                                          const ach_api_server_response_t* server_response);
void ach_api_destroy_login_response(ach_api_login_response_t* response);

struct ach_api_resolve_hash_request_t {
    const char* username;
    const char* api_token;
    const char* game_hash;
};
struct ach_api_resolve_hash_response_t {
    uint32_t game_id;
    ach_api_response_t response;
};
int ach_api_init_resolve_hash_request_hosted(ach_api_request_t* request, const ach_api_resolve_hash_request_t* api_params,
                                             const ach_api_host_t* host);
int ach_api_process_resolve_hash_server_response(ach_api_resolve_hash_response_t* response,
                                                 const ach_api_server_response_t* server_response);
void ach_api_destroy_resolve_hash_response(ach_api_resolve_hash_response_t* response);

struct ach_api_fetch_game_sets_request_t {
    const char* username;
    const char* api_token;
    uint32_t game_id;
    const char* game_hash;
};
struct ach_api_achievement_definition_t {
    uint32_t id;
    uint32_t points;
    uint32_t category;
    const char* title;
    const char* description;
    const char* definition;
    const char* author;
    const char* badge_name;
    time_t created;
    time_t updated;
    uint32_t type;
    float rarity;
    float rarity_hardcore;
    const char* badge_url;
    const char* badge_locked_url;
};
struct ach_api_leaderboard_definition_t {
    uint32_t id;
    int32_t format;
    const char* title;
    const char* description;
    const char* definition;
    uint8_t lower_is_better;
    uint8_t hidden;
};
struct ach_api_achievement_set_definition_t {
    uint32_t id;
    uint32_t game_id;
    const char* title;
    const char* image_name;
    const char* image_url;
    // Each array is paired with the count declared after it. No destroy call takes a single set,
    // so these arrays go with the whole response.
    ach_api_achievement_definition_t* achievements;
    uint32_t num_achievements;
    ach_api_leaderboard_definition_t* leaderboards;
    uint32_t num_leaderboards;
    uint8_t type;
};
// Fixed to uint8_t, the width of the set definition's type member, so a value is stored there
// without narrowing.
enum : uint8_t { ACH_SET_CORE = 0, ACH_SET_BONUS = 1, ACH_SET_SPECIALTY = 2, ACH_SET_EXCLUSIVE = 3 };
struct ach_api_fetch_game_sets_response_t {
    uint32_t id;
    uint32_t console_id;
    const char* title;
    const char* image_name;
    const char* image_url;
    const char* rich_presence_script;
    uint32_t rich_presence_game_id;
    ach_api_achievement_set_definition_t* sets;
    uint32_t num_sets;
    ach_api_response_t response;
};
int ach_api_init_fetch_game_sets_request_hosted(ach_api_request_t* request,
                                                const ach_api_fetch_game_sets_request_t* api_params,
                                                const ach_api_host_t* host);
int ach_api_process_fetch_game_sets_server_response(ach_api_fetch_game_sets_response_t* response,
                                                    const ach_api_server_response_t* server_response);
void ach_api_destroy_fetch_game_sets_response(ach_api_fetch_game_sets_response_t* response);

struct ach_api_start_session_request_t {
    const char* username;
    const char* api_token;
    uint32_t game_id;
    const char* game_hash;
    uint32_t hardcore;
};
struct ach_api_unlock_entry_t {
    uint32_t achievement_id;
    time_t when;
};
struct ach_api_start_session_response_t {
    ach_api_unlock_entry_t* hardcore_unlocks;
    // Its count is num_unlocks; the two lists have separate counts, declared in the same order as
    // the pointers.
    ach_api_unlock_entry_t* unlocks;
    uint32_t num_hardcore_unlocks;
    uint32_t num_unlocks;
    time_t server_now;
    ach_api_response_t response;
};
int ach_api_init_start_session_request_hosted(ach_api_request_t* request,
                                              const ach_api_start_session_request_t* api_params,
                                              const ach_api_host_t* host);
int ach_api_process_start_session_server_response(ach_api_start_session_response_t* response,
                                                  const ach_api_server_response_t* server_response);
// Gets neither length nor status, so the text has to show its own end, which is the case
// ach_json_get_object_string_length deals with.
int ach_api_process_start_session_response(ach_api_start_session_response_t* response, const char* server_response);
void ach_api_destroy_start_session_response(ach_api_start_session_response_t* response);

struct ach_api_ping_request_t {
    const char* username;
    const char* api_token;
    uint32_t game_id;
    const char* game_hash;
    const char* rich_presence;
    uint32_t hardcore;
};
struct ach_api_ping_response_t {
    ach_api_response_t response;
};
int ach_api_init_ping_request_hosted(ach_api_request_t* request, const ach_api_ping_request_t* api_params,
                                     const ach_api_host_t* host);
int ach_api_process_ping_server_response(ach_api_ping_response_t* response,
                                         const ach_api_server_response_t* server_response);
void ach_api_destroy_ping_response(ach_api_ping_response_t* response);

struct ach_api_award_achievement_request_t {
    const char* username;
    const char* api_token;
    uint32_t achievement_id;
    uint32_t hardcore;
    const char* game_hash;
    // Unsigned, so it can carry only an elapsed time; a negative difference would turn into a huge
    // number.
    uint32_t seconds_since_unlock;
};
struct ach_api_award_achievement_response_t {
    uint32_t awarded_achievement_id;
    uint32_t new_player_score;
    uint32_t new_player_score_softcore;
    uint32_t achievements_remaining;
    ach_api_response_t response;
};
int ach_api_init_award_achievement_request_hosted(ach_api_request_t* request,
                                                  const ach_api_award_achievement_request_t* api_params,
                                                  const ach_api_host_t* host);
int ach_api_process_award_achievement_server_response(ach_api_award_achievement_response_t* response,
                                                      const ach_api_server_response_t* server_response);

struct ach_api_submit_lboard_entry_request_t {
    const char* username;
    const char* api_token;
    uint32_t leaderboard_id;
    // Signed, unlike ranks and ids, so negative scores can be carried.
    int32_t score;
    const char* game_hash;
    uint32_t seconds_since_completion;
};
struct ach_api_lboard_entry_t {
    const char* username;
    uint32_t rank;
    int32_t score;
};
struct ach_api_submit_lboard_entry_response_t {
    int32_t submitted_score;
    int32_t best_score;
    uint32_t new_rank;
    uint32_t num_entries;
    ach_api_lboard_entry_t* top_entries;
    uint32_t num_top_entries;
    ach_api_response_t response;
};
int ach_api_init_submit_lboard_entry_request_hosted(ach_api_request_t* request,
                                                    const ach_api_submit_lboard_entry_request_t* api_params,
                                                    const ach_api_host_t* host);
int ach_api_process_submit_lboard_entry_server_response(ach_api_submit_lboard_entry_response_t* response,
                                                        const ach_api_server_response_t* server_response);

struct ach_api_fetch_user_unlocks_request_t {
    const char* username;
    const char* api_token;
    uint32_t game_id;
    uint32_t hardcore;
};
struct ach_api_fetch_user_unlocks_response_t {
    // Pointer and count have the shape that ach_json_get_required_unum_array fills in.
    uint32_t* achievement_ids;
    uint32_t num_achievement_ids;
    ach_api_response_t response;
};
int ach_api_init_fetch_user_unlocks_request_hosted(ach_api_request_t* request,
                                                   const ach_api_fetch_user_unlocks_request_t* api_params,
                                                   const ach_api_host_t* host);
int ach_api_process_fetch_user_unlocks_server_response(ach_api_fetch_user_unlocks_response_t* response,
                                                       const ach_api_server_response_t* server_response);
void ach_api_destroy_fetch_user_unlocks_response(ach_api_fetch_user_unlocks_response_t* response);

struct ach_api_fetch_all_user_progress_request_t {
    const char* username;
    const char* api_token;
    uint32_t console_id;
};
struct ach_api_all_user_progress_entry_t {
    uint32_t game_id;
    uint32_t num_achievements;
    uint32_t num_unlocked_achievements;
    uint32_t num_unlocked_achievements_hardcore;
};
struct ach_api_fetch_all_user_progress_response_t {
    ach_api_all_user_progress_entry_t* entries;
    uint32_t num_entries;
    ach_api_response_t response;
};
int ach_api_init_fetch_all_user_progress_request_hosted(ach_api_request_t* request,
                                                        const ach_api_fetch_all_user_progress_request_t* api_params,
                                                        const ach_api_host_t* host);
int ach_api_process_fetch_all_user_progress_server_response(ach_api_fetch_all_user_progress_response_t* response,
                                                            const ach_api_server_response_t* server_response);
void ach_api_destroy_fetch_all_user_progress_response(ach_api_fetch_all_user_progress_response_t* response);

struct ach_api_fetch_game_titles_request_t {
    const uint32_t* game_ids;
    uint32_t num_game_ids;
};
struct ach_api_game_title_entry_t {
    uint32_t game_id;
    const char* title;
    const char* image_name;
    const char* image_url;
};
struct ach_api_fetch_game_titles_response_t {
    ach_api_game_title_entry_t* entries;
    uint32_t num_entries;
    ach_api_response_t response;
};
int ach_api_init_fetch_game_titles_request_hosted(ach_api_request_t* request,
                                                  const ach_api_fetch_game_titles_request_t* api_params,
                                                  const ach_api_host_t* host);
int ach_api_process_fetch_game_titles_server_response(ach_api_fetch_game_titles_response_t* response,
                                                      const ach_api_server_response_t* server_response);
void ach_api_destroy_fetch_game_titles_response(ach_api_fetch_game_titles_response_t* response);

// Values start at 1, so a zeroed image_type matches none of them.
enum : uint32_t {
    ACH_IMAGE_TYPE_GAME = 1,
    ACH_IMAGE_TYPE_ACHIEVEMENT = 2,
    ACH_IMAGE_TYPE_ACHIEVEMENT_LOCKED = 3,
    ACH_IMAGE_TYPE_USER = 4,
};
struct ach_api_fetch_image_request_t {
    const char* image_name;
    uint32_t image_type;
};
int ach_api_init_fetch_image_request_hosted(ach_api_request_t* request, const ach_api_fetch_image_request_t* api_params,
                                            const ach_api_host_t* host);
const char* ach_api_build_avatar_url(ach_buffer_t* buffer, uint32_t image_type, const char* image_name);

// Releases a reply's buffer (unlock and leaderboard-entry replies have no destroy of their own).
void ach_api_destroy_response(ach_api_response_t* response);

}  // namespace vantile::ach
