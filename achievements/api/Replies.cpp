// Reply readers of every call.
#include <cstdlib>
#include <cstring>

#include "achievements/api/Api.hpp"

namespace vantile::ach {

namespace {

// Puts a reply into its empty state. The buffer is set up after the memset because the other order
// would wipe it again. Each reader below calls this first, so after an early return the fields not
// yet reached are zero or null and the destroy call has a valid buffer to work on. Whatever the
// reply held before is overwritten, not released, so destroy a used reply before passing it in
// again.
template <typename T>
void clearReply(T* reply)
{
    std::memset(static_cast<void*>(reply), 0, sizeof(T));
    ach_buffer_init(&reply->response.buffer);
}

// Shared fallback for texts that must not be null. It points at a literal, so nothing may write
// through it; the title check in readAchievements compares against this address before cutting a
// marker in place.
const char* kEmpty = "";

}  // namespace

// Fields are addressed by their position in the table (User is fields[3], Token fields[4]), so
// inserting or moving an entry means changing every index below. User and Token are mandatory;
// scores, message count and avatar data have defaults.
int ach_api_process_login_server_response(ach_api_login_response_t* r, const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {
        ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("Code"), ACH_JSON_FIELD("User"),
        ACH_JSON_FIELD("Token"), ACH_JSON_FIELD("Score"), ACH_JSON_FIELD("SoftcoreScore"), ACH_JSON_FIELD("Messages"),
        ACH_JSON_FIELD("AvatarUrl"), ACH_JSON_FIELD("AvatarUpdatedAt"),
    };
    // The last argument is the number of table entries and must change together with the table.
    int result = ach_json_parse_server_response(&r->response, sr, fields, 10);
    // Two outcomes end here: a reply that could not be read gives an error code, while a readable
    // refusal gives ACH_OK with succeeded at 0. Callers therefore have to check both.
    if (result != ACH_OK || !r->response.succeeded)
        return result;
    if (!ach_json_get_required_string(&r->username, &r->response, &fields[3], "User"))
        return ACH_MISSING_VALUE;
    if (!ach_json_get_required_string(&r->api_token, &r->response, &fields[4], "Token"))
        return ACH_MISSING_VALUE;
    ach_json_get_optional_unum(&r->score, &fields[5], "Score", 0);
    ach_json_get_optional_unum(&r->score_softcore, &fields[6], "SoftcoreScore", 0);
    ach_json_get_optional_unum(&r->num_unread_messages, &fields[7], "Messages", 0);
    // Both names share one pointer, so a change to the text behind one shows in the other.
    r->display_name = r->username;
    ach_json_get_optional_string(&r->avatar_url, &r->response, &fields[8], "AvatarUrl", nullptr);
    // Null is the default requested above and means that no address came. The replacement is built
    // from the user name, so username has to be read before this point.
    if (!r->avatar_url)
        r->avatar_url = ach_api_build_avatar_url(&r->response.buffer, ACH_IMAGE_TYPE_USER, r->username);
    ach_json_get_optional_timet(&r->avatar_updated_at, &fields[9], "AvatarUpdatedAt", 0);
    return ACH_OK;
}

// Ends the life of everything allocated from the reply's buffer, such as a built avatar address.
// Copy out texts that must outlive the reply before calling it.
void ach_api_destroy_login_response(ach_api_login_response_t* r) { ach_buffer_destroy(&r->response.buffer); }

// Unlike the login reader, this one goes on to GameID even when the server refused the call.
int ach_api_process_resolve_hash_server_response(ach_api_resolve_hash_response_t* r, const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("GameID")};
    int result = ach_json_parse_server_response(&r->response, sr, fields, 3);
    if (result != ACH_OK)
        return result;
    // The result is not checked, so a reply without GameID still returns ACH_OK. Callers need to
    // look at succeeded and game_id as well as at the return code.
    ach_json_get_required_unum(&r->game_id, &r->response, &fields[2], "GameID");
    return ACH_OK;
}

void ach_api_destroy_resolve_hash_response(ach_api_resolve_hash_response_t* r) { ach_buffer_destroy(&r->response.buffer); }

namespace {

// Turns the Type text into a number from 0 to 3. An unknown text gives 0, the same as an empty
// one, so a type added by the server later is read as untyped instead of failing the whole set.
// For example, "progression" gives 2.
uint32_t achievementType(const ach_json_field_t* field)
{
    if (ach_json_field_string_matches(field, ""))
        return 0;
    if (ach_json_field_string_matches(field, "missable"))
        return 1;
    if (ach_json_field_string_matches(field, "progression"))
        return 2;
    if (ach_json_field_string_matches(field, "win_condition"))
        return 3;
    return 0;
}

// Cuts a leading or trailing "[m]" marker from a title (in place); true when found.
bool stripMissableMarker(char* title)
{
    size_t n = std::strlen(title);
    // A shorter title cannot hold the marker, and n - 3 further down is unsigned and would wrap to
    // a huge offset.
    if (n < 3)
        return false;
    // The leading marker is tried first and ends the function, so a title with a marker at both
    // ends loses only the first.
    if (std::memcmp(title, "[m]", 3) == 0) {
        size_t skip = 3;
        // Stops at the terminator at the latest, since that is not a space.
        while (title[skip] == ' ')
            ++skip;
        // Source and target overlap, which needs memmove rather than memcpy. The + 1 carries the
        // terminator along: "[m] Boss" has n = 8 and skip = 4, so 5 bytes move and "Boss" is left.
        std::memmove(title, title + skip, n - skip + 1);
        return true;
    }
    if (std::memcmp(title + n - 3, "[m]", 3) == 0) {
        // "Boss [m]" has n = 8, so end starts at 5, drops to 4 over the space, and the terminator
        // written there leaves "Boss". The end > 0 test covers titles with nothing but spaces
        // before the marker.
        size_t end = n - 3;
        while (end > 0 && title[end - 1] == ' ')
            --end;
        title[end] = '\0';
        return true;
    }
    return false;
}

// Fills set->achievements, which the caller must have allocated and zeroed for num_achievements
// entries. If the iterator runs out early the loop ends without an error: the remaining entries
// stay zeroed and the count is not lowered.
int readAchievements(ach_api_achievement_set_definition_t* set, ach_json_iterator_t* it, ach_api_response_t* response)
{
    ach_json_field_t fields[] = {
        ACH_JSON_FIELD("ID"), ACH_JSON_FIELD("Title"), ACH_JSON_FIELD("Description"), ACH_JSON_FIELD("Flags"),
        ACH_JSON_FIELD("Points"), ACH_JSON_FIELD("MemAddr"), ACH_JSON_FIELD("Author"), ACH_JSON_FIELD("BadgeName"),
        ACH_JSON_FIELD("Created"), ACH_JSON_FIELD("Modified"), ACH_JSON_FIELD("Type"), ACH_JSON_FIELD("Rarity"),
        ACH_JSON_FIELD("RarityHardcore"), ACH_JSON_FIELD("BadgeURL"), ACH_JSON_FIELD("BadgeLockedURL"),
    };
    // Remembers the previous entry's author as raw reply text plus the string made from it.
    // Neighbouring achievements by the same author then share one string instead of each adding a
    // copy to the buffer. Only the directly preceding author is remembered, so A, B, A reads A
    // twice.
    const char* lastAuthorStart = "";
    size_t lastAuthorLen = 0;
    const char* lastAuthor = kEmpty;
    for (uint32_t i = 0; i < set->num_achievements; ++i) {
        ach_api_achievement_definition_t* a = &set->achievements[i];
        if (!ach_json_get_array_entry_object(fields, 15, it))
            break;
        // The chain stops at the first value that is missing, leaving the later members of this
        // entry zeroed.
        if (!ach_json_get_required_unum(&a->id, response, &fields[0], "ID") ||
            !ach_json_get_required_unum(&a->points, response, &fields[4], "Points") ||
            !ach_json_get_required_unum(&a->category, response, &fields[3], "Flags") ||
            !ach_json_get_required_string(&a->title, response, &fields[1], "Title") ||
            !ach_json_get_required_string(&a->description, response, &fields[2], "Description") ||
            !ach_json_get_required_string(&a->definition, response, &fields[5], "MemAddr"))
            return ACH_MISSING_VALUE;
        // A missing Author has length 0, which would equal the initial lastAuthorLen. The separate
        // value_start test in the condition below keeps it from counting as a match and sends it
        // to the reading branch.
        size_t authorLen = fields[6].value_start ? size_t(fields[6].value_end - fields[6].value_start) : 0;
        if (fields[6].value_start && authorLen == lastAuthorLen &&
            std::memcmp(fields[6].value_start, lastAuthorStart, authorLen) == 0) {
            a->author = lastAuthor;
        } else {
            // On failure the required reader is run for its effect on response, not for its
            // result; ACH_MISSING_VALUE is returned either way.
            if (!ach_json_get_string(&a->author, &response->buffer, &fields[6], "Author")) {
                ach_json_get_required_string(&a->author, response, &fields[6], "Author");
                return ACH_MISSING_VALUE;
            }
            // A read can succeed and still leave a null pointer, so null is replaced before the
            // author is remembered and shared with later entries.
            if (!a->author)
                a->author = kEmpty;
            lastAuthor = a->author;
            lastAuthorStart = fields[6].value_start;
            lastAuthorLen = authorLen;
        }
        if (!ach_json_get_required_string(&a->badge_name, response, &fields[7], "BadgeName") ||
            !ach_json_get_required_timet(&a->created, response, &fields[8], "Created") ||
            !ach_json_get_required_timet(&a->updated, response, &fields[9], "Modified"))
            return ACH_MISSING_VALUE;
        // Must come before the marker check, because a marker in the title overrules the Type
        // field: "Boss [m]" with type "win_condition" first gets 3 and ends as 1.
        a->type = achievementType(&fields[10]);
        // The cut happens directly in the stored title, hence the const_cast. It relies on that
        // text being writable, so the literal behind kEmpty is excluded.
        if (a->title != kEmpty && stripMissableMarker(const_cast<char*>(a->title)))
            a->type = 1;
        ach_json_get_optional_float(&a->rarity, &fields[11], "Rarity", 100.0f);
        ach_json_get_optional_float(&a->rarity_hardcore, &fields[12], "RarityHardcore", 100.0f);
        ach_json_get_optional_string(&a->badge_url, response, &fields[13], "BadgeURL", nullptr);
        // An absent and an empty address are treated alike. The replacement is derived from
        // badge_name, which is why that mandatory value is read earlier. The locked badge below
        // follows the same rule with its own image type.
        if (!a->badge_url || !*a->badge_url)
            a->badge_url = ach_api_build_avatar_url(&response->buffer, ACH_IMAGE_TYPE_ACHIEVEMENT, a->badge_name);
        ach_json_get_optional_string(&a->badge_locked_url, response, &fields[14], "BadgeLockedURL", nullptr);
        if (!a->badge_locked_url || !*a->badge_locked_url)
            a->badge_locked_url =
                ach_api_build_avatar_url(&response->buffer, ACH_IMAGE_TYPE_ACHIEVEMENT_LOCKED, a->badge_name);
    }
    return ACH_OK;
}

// Counterpart of readAchievements with the same contract: the array is allocated and zeroed by the
// caller, and an early end of the list leaves zeroed entries and returns ACH_OK.
int readLeaderboards(ach_api_achievement_set_definition_t* set, ach_json_iterator_t* it, ach_api_response_t* response)
{
    ach_json_field_t fields[] = {
        ACH_JSON_FIELD("ID"), ACH_JSON_FIELD("Title"), ACH_JSON_FIELD("Description"), ACH_JSON_FIELD("Mem"),
        ACH_JSON_FIELD("Format"), ACH_JSON_FIELD("LowerIsBetter"), ACH_JSON_FIELD("Hidden"),
    };
    for (uint32_t i = 0; i < set->num_leaderboards; ++i) {
        ach_api_leaderboard_definition_t* l = &set->leaderboards[i];
        if (!ach_json_get_array_entry_object(fields, 7, it))
            break;
        if (!ach_json_get_required_unum(&l->id, response, &fields[0], "ID"))
            return ACH_MISSING_VALUE;
        // Format is taken straight from the reply text instead of through a string reader, as it
        // is only needed for a moment and would otherwise use buffer space. The presence check
        // therefore has to be done by hand.
        if (!fields[4].value_start)
            return ACH_MISSING_VALUE;
        const char* f = fields[4].value_start;
        size_t flen = size_t(fields[4].value_end - f);
        // The raw value still has its quotes. "VALUE" with quotes is 7 characters; moving the
        // start by one and shortening by two leaves the 5 inside.
        if (flen >= 2 && f[0] == '"') {
            ++f;
            flen -= 2;
        }
        // The raw text is not terminated, so it is copied to a local array first. At most 14
        // characters are accepted, which fit into the 16 bytes together with the terminator. A
        // longer name is not cut short but becomes ACH_FORMAT_VALUE.
        if (flen < 15) {
            char name[16];
            std::memcpy(name, f, flen);
            name[flen] = '\0';
            l->format = ach_parse_format(name);
        } else {
            l->format = ACH_FORMAT_VALUE;
        }
        if (!ach_json_get_required_string(&l->title, response, &fields[1], "Title") ||
            !ach_json_get_required_string(&l->description, response, &fields[2], "Description") ||
            !ach_json_get_required_string(&l->definition, response, &fields[3], "Mem"))
            return ACH_MISSING_VALUE;
        // Serves both optional reads in turn, because the reader writes an int while the members
        // are uint8_t. It has no start value and depends on the reader storing the default 0 when
        // the field is absent.
        int flag;
        ach_json_get_optional_bool(&flag, &fields[5], "LowerIsBetter", 0);
        l->lower_is_better = uint8_t(flag);
        ach_json_get_optional_bool(&flag, &fields[6], "Hidden", 0);
        l->hidden = uint8_t(flag);
    }
    return ACH_OK;
}

}  // namespace

// Reads the game's own data first, then each set with its achievements and leaderboards. The order
// matters, because sets fall back to or share the game's title and image. Everything allocated
// goes into the reply's buffer, so an error halfway leaves a partly filled reply that still needs
// its destroy call.
int ach_api_process_fetch_game_sets_server_response(ach_api_fetch_game_sets_response_t* r,
                                                    const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {
        ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("Code"), ACH_JSON_FIELD("GameId"),
        ACH_JSON_FIELD("Title"), ACH_JSON_FIELD("ConsoleId"), ACH_JSON_FIELD("ImageIconUrl"),
        ACH_JSON_FIELD("RichPresenceGameId"), ACH_JSON_FIELD("RichPresencePatch"), ACH_JSON_FIELD("Sets"),
    };
    int result = ach_json_parse_server_response(&r->response, sr, fields, 10);
    if (result != ACH_OK || !r->response.succeeded)
        return result;
    ach_api_response_t* response = &r->response;
    if (!ach_json_get_required_unum(&r->id, response, &fields[3], "GameId") ||
        !ach_json_get_required_unum(&r->console_id, response, &fields[5], "ConsoleId") ||
        !ach_json_get_required_string(&r->title, response, &fields[4], "Title"))
        return ACH_MISSING_VALUE;
    // Copied because extracting the file name narrows the field it is given. The address is read
    // from the full field and the name from the narrowed copy. Neither result is checked, so a
    // game without an icon does not stop the reading.
    ach_json_field_t imageField = fields[6];
    ach_json_get_required_string(&r->image_url, response, &fields[6], "ImageIconUrl");
    ach_json_extract_filename(&imageField);
    ach_json_get_required_string(&r->image_name, response, &imageField, "ImageIconUrl");
    ach_json_get_optional_string(&r->rich_presence_script, response, &fields[8], "RichPresencePatch", kEmpty);
    // Covers a field that is present but yields no text, so the script pointer is never null on
    // success.
    if (!r->rich_presence_script)
        r->rich_presence_script = kEmpty;
    // Falls back to the game's own id, so r->id must already have been read.
    ach_json_get_optional_unum(&r->rich_presence_game_id, &fields[7], "RichPresenceGameId", r->id);

    ach_json_iterator_t setsIt;
    // A game without sets is a valid reply: the count is forced to 0, sets stays null and the call
    // succeeds.
    if (!ach_json_get_optional_array(&r->num_sets, &setsIt, &fields[9], "Sets") || r->num_sets == 0) {
        r->num_sets = 0;
        return ACH_OK;
    }
    r->sets = static_cast<ach_api_achievement_set_definition_t*>(
        ach_buffer_alloc(&response->buffer, size_t(r->num_sets) * sizeof(ach_api_achievement_set_definition_t)));
    if (!r->sets)
        return ACH_OUT_OF_MEMORY;
    // The loop below can stop early or return an error, and zeroing first gives the sets it did
    // not reach null pointers and zero counts.
    std::memset(r->sets, 0, size_t(r->num_sets) * sizeof(ach_api_achievement_set_definition_t));
    ach_json_field_t setFields[] = {
        ACH_JSON_FIELD("AchievementSetId"), ACH_JSON_FIELD("GameId"), ACH_JSON_FIELD("Title"), ACH_JSON_FIELD("Type"),
        ACH_JSON_FIELD("ImageIconUrl"), ACH_JSON_FIELD("Achievements"), ACH_JSON_FIELD("Leaderboards"),
    };
    for (uint32_t i = 0; i < r->num_sets; ++i) {
        ach_api_achievement_set_definition_t* set = &r->sets[i];
        if (!ach_json_get_array_entry_object(setFields, 7, &setsIt))
            break;
        if (!ach_json_get_required_unum(&set->id, response, &setFields[0], "AchievementSetId") ||
            !ach_json_get_required_unum(&set->game_id, response, &setFields[1], "GameId"))
            return ACH_MISSING_VALUE;
        // Only a missing Title key is an error. If the key is there but gives no usable text,
        // reading goes on and the game's title is used below.
        if (!ach_json_get_required_string(&set->title, response, &setFields[2], "Title") && setFields[2].value_start == nullptr)
            return ACH_MISSING_VALUE;
        // The failed required read above may have marked the whole reply as failed, so succeeded
        // and error_message are put back once the fallback applies. The set then shares the game's
        // title pointer.
        if (!set->title || !*set->title) {
            set->title = r->title;
            response->succeeded = 1;
            response->error_message = nullptr;
        }
        // A set often shows the game's own image. In that case both pointers are shared and
        // nothing is added to the buffer; otherwise address and file name are read separately,
        // with the address mandatory.
        if (r->image_url && ach_json_field_string_matches(&setFields[4], r->image_url)) {
            set->image_url = r->image_url;
            set->image_name = r->image_name;
        } else {
            if (!ach_json_get_required_string(&set->image_url, response, &setFields[4], "ImageIconUrl"))
                return ACH_MISSING_VALUE;
            ach_json_field_t img = setFields[4];
            ach_json_extract_filename(&img);
            ach_json_get_optional_string(&set->image_name, response, &img, "ImageIconUrl", kEmpty);
            if (!set->image_name)
                set->image_name = kEmpty;
        }
        // An absent or unknown Type ends up as ACH_SET_BONUS, so only an explicit "core" makes a
        // core set.
        if (ach_json_field_string_matches(&setFields[3], "core"))
            set->type = ACH_SET_CORE;
        else if (ach_json_field_string_matches(&setFields[3], "bonus"))
            set->type = ACH_SET_BONUS;
        else if (ach_json_field_string_matches(&setFields[3], "specialty"))
            set->type = ACH_SET_SPECIALTY;
        else if (ach_json_field_string_matches(&setFields[3], "exclusive"))
            set->type = ACH_SET_EXCLUSIVE;
        else
            set->type = ACH_SET_BONUS;

        // Both lists must be present even when they are empty; an empty one gives a count of 0 and
        // skips its block below. The iterators are filled here and used up later by the two read
        // functions.
        ach_json_iterator_t achIt, lbIt;
        if (!ach_json_get_required_array(&set->num_achievements, &achIt, response, &setFields[5], "Achievements") ||
            !ach_json_get_required_array(&set->num_leaderboards, &lbIt, response, &setFields[6], "Leaderboards"))
            return ACH_MISSING_VALUE;
        // one reservation for the set's texts, estimated from the reply (never below zero)
        int64_t estimate = int64_t(setFields[5].value_end - setFields[5].value_start) + 24 * int64_t(set->num_achievements) +
                           int64_t(setFields[6].value_end - setFields[6].value_start) - 20 * int64_t(set->num_leaderboards);
        // Signed arithmetic is needed because the leaderboard part is subtracted. With 1000
        // characters for 10 achievements and 500 for 40 leaderboards the sum is 1000 + 240 + 500 -
        // 800 = 940, but many leaderboards with little text can push it below zero, and a negative
        // value cast to size_t would become enormous.
        if (estimate < 0)
            estimate = 0;
        // Reserving is only a head start. An estimate of 0 or one at or above ACH_MAX_ALLOCATION
        // skips it without an error and leaves the space to the individual allocations; a
        // reservation that is tried and fails ends the call.
        if (estimate > 0 && estimate < int64_t(ACH_MAX_ALLOCATION) && !ach_buffer_reserve(&response->buffer, size_t(estimate)))
            return ACH_OUT_OF_MEMORY;
        if (set->num_achievements) {
            set->achievements = static_cast<ach_api_achievement_definition_t*>(ach_buffer_alloc(
                &response->buffer, size_t(set->num_achievements) * sizeof(ach_api_achievement_definition_t)));
            if (!set->achievements)
                return ACH_OUT_OF_MEMORY;
            std::memset(set->achievements, 0, size_t(set->num_achievements) * sizeof(ach_api_achievement_definition_t));
            if ((result = readAchievements(set, &achIt, response)) != ACH_OK)
                return result;
        }
        if (set->num_leaderboards) {
            set->leaderboards = static_cast<ach_api_leaderboard_definition_t*>(ach_buffer_alloc(
                &response->buffer, size_t(set->num_leaderboards) * sizeof(ach_api_leaderboard_definition_t)));
            if (!set->leaderboards)
                return ACH_OUT_OF_MEMORY;
            std::memset(set->leaderboards, 0, size_t(set->num_leaderboards) * sizeof(ach_api_leaderboard_definition_t));
            if ((result = readLeaderboards(set, &lbIt, response)) != ACH_OK)
                return result;
        }
    }
    return ACH_OK;
}

// One call covers all sets. Titles and images shared between the game and its sets need no
// separate handling, since no set has a buffer of its own.
void ach_api_destroy_fetch_game_sets_response(ach_api_fetch_game_sets_response_t* r) { ach_buffer_destroy(&r->response.buffer); }

namespace {

// Reads one list of unlocks into a new array in the reply's buffer. An absent or empty list counts
// as no unlocks: null pointer, count 0, ACH_OK. Within an entry both ID and When are mandatory. If
// the list ends before the count is reached, the rest stays zeroed.
int readUnlocks(ach_api_unlock_entry_t** out, uint32_t* count, ach_json_field_t* field, const char* name,
                ach_api_response_t* response)
{
    ach_json_iterator_t it;
    *out = nullptr;
    if (!ach_json_get_optional_array(count, &it, field, name) || *count == 0) {
        *count = 0;
        return ACH_OK;
    }
    *out = static_cast<ach_api_unlock_entry_t*>(ach_buffer_alloc(&response->buffer, size_t(*count) * sizeof(ach_api_unlock_entry_t)));
    if (!*out)
        return ACH_OUT_OF_MEMORY;
    std::memset(*out, 0, size_t(*count) * sizeof(ach_api_unlock_entry_t));
    ach_json_field_t fields[] = {ACH_JSON_FIELD("ID"), ACH_JSON_FIELD("When")};
    for (uint32_t i = 0; i < *count; ++i) {
        if (!ach_json_get_array_entry_object(fields, 2, &it))
            break;
        if (!ach_json_get_required_unum(&(*out)[i].achievement_id, response, &fields[0], "ID") ||
            !ach_json_get_required_timet(&(*out)[i].when, response, &fields[1], "When"))
            return ACH_MISSING_VALUE;
    }
    return ACH_OK;
}

}  // namespace

// Hardcore and other unlocks arrive as two separate lists of the same shape, so one helper reads
// both, and each list may be absent without failing the session.
int ach_api_process_start_session_server_response(ach_api_start_session_response_t* r,
                                                  const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("Unlocks"),
                                 ACH_JSON_FIELD("HardcoreUnlocks"), ACH_JSON_FIELD("ServerNow")};
    int result = ach_json_parse_server_response(&r->response, sr, fields, 5);
    if (result != ACH_OK || !r->response.succeeded)
        return result;
    // The result is tested as a plain truth value, which works because ACH_OK is zero.
    if ((result = readUnlocks(&r->hardcore_unlocks, &r->num_hardcore_unlocks, &fields[3], "HardcoreUnlocks", &r->response)))
        return result;
    if ((result = readUnlocks(&r->unlocks, &r->num_unlocks, &fields[2], "Unlocks", &r->response)))
        return result;
    // 0 means that the server sent no time, so check for it before calculating a clock difference.
    ach_json_get_optional_timet(&r->server_now, &fields[4], "ServerNow", 0);
    return ACH_OK;
}

// Entry point for callers that have only the text. The length is worked out from the JSON object
// itself, so the text must begin with that object.
int ach_api_process_start_session_response(ach_api_start_session_response_t* r, const char* text)
{
    ach_api_server_response_t sr{text, ach_json_get_object_string_length(text), 0};
    return ach_api_process_start_session_server_response(r, &sr);
}

void ach_api_destroy_start_session_response(ach_api_start_session_response_t* r) { ach_buffer_destroy(&r->response.buffer); }

// There is nothing to read beyond success or error, so the parse result is handed straight back. A
// refusal has to be recognised by succeeded.
int ach_api_process_ping_server_response(ach_api_ping_response_t* r, const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error")};
    return ach_json_parse_server_response(&r->response, sr, fields, 2);
}

void ach_api_destroy_ping_response(ach_api_ping_response_t* r) { ach_buffer_destroy(&r->response.buffer); }

// An unlock the server already knows is turned into a success, so repeating an award, for instance
// after a lost reply, ends the same way as the first attempt.
int ach_api_process_award_achievement_server_response(ach_api_award_achievement_response_t* r,
                                                      const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("Score"),
                                 ACH_JSON_FIELD("SoftcoreScore"), ACH_JSON_FIELD("AchievementID"),
                                 ACH_JSON_FIELD("AchievementsRemaining")};
    int result = ach_json_parse_server_response(&r->response, sr, fields, 6);
    if (result != ACH_OK)
        return result;
    if (!r->response.succeeded) {
        const char* m = r->response.error_message;
        // Compares only the first 16 characters, the exact length of "User already has", so
        // whatever follows may vary. Any other refusal, or one without a message, returns ACH_OK
        // with succeeded still 0 and the values below left at zero.
        if (!m || std::strncmp(m, "User already has", 16) != 0)
            return ACH_OK;
        // error_message is kept, so a non-null message does not mean failure here; succeeded
        // decides.
        r->response.succeeded = 1;
    }
    ach_json_get_optional_unum(&r->awarded_achievement_id, &fields[4], "AchievementID", 0);
    ach_json_get_optional_unum(&r->new_player_score, &fields[2], "Score", 0);
    ach_json_get_optional_unum(&r->new_player_score_softcore, &fields[3], "SoftcoreScore", 0);
    // The default differs from 0 on purpose of meaning: 0 says none are left, 0xFFFFFFFF says the
    // server gave no number.
    ach_json_get_optional_unum(&r->achievements_remaining, &fields[5], "AchievementsRemaining", 0xFFFFFFFF);
    return ACH_OK;
}

// Walks down nested objects: the reply holds Response, which holds the scores, RankInfo and
// TopEntries. Each level has its own field table, filled from a field of the level above, so the
// order of the steps is fixed.
int ach_api_process_submit_lboard_entry_server_response(ach_api_submit_lboard_entry_response_t* r,
                                                        const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("Response")};
    int result = ach_json_parse_server_response(&r->response, sr, fields, 3);
    if (result != ACH_OK || !r->response.succeeded)
        return result;
    ach_api_response_t* response = &r->response;
    ach_json_field_t responseFields[] = {ACH_JSON_FIELD("Score"), ACH_JSON_FIELD("BestScore"),
                                         ACH_JSON_FIELD("RankInfo"), ACH_JSON_FIELD("TopEntries")};
    if (!ach_json_get_required_object(responseFields, 4, response, &fields[2], "Response"))
        return ACH_MISSING_VALUE;
    if (!ach_json_get_required_num(&r->submitted_score, response, &responseFields[0], "Score") ||
        !ach_json_get_required_num(&r->best_score, response, &responseFields[1], "BestScore"))
        return ACH_MISSING_VALUE;
    ach_json_field_t rankFields[] = {ACH_JSON_FIELD("Rank"), ACH_JSON_FIELD("NumEntries")};
    if (!ach_json_get_required_object(rankFields, 2, response, &responseFields[2], "RankInfo") ||
        !ach_json_get_required_unum(&r->new_rank, response, &rankFields[0], "Rank"))
        return ACH_MISSING_VALUE;
    // NumEntries is read as text and converted afterwards: "1234" becomes 1234, and text without
    // leading digits becomes 0 without an error.
    const char* numEntries;
    if (!ach_json_get_required_string(&numEntries, response, &rankFields[1], "NumEntries"))
        return ACH_MISSING_VALUE;
    r->num_entries = uint32_t(std::strtoul(numEntries, nullptr, 10));
    ach_json_iterator_t it;
    if (!ach_json_get_required_array(&r->num_top_entries, &it, response, &responseFields[3], "TopEntries"))
        return ACH_MISSING_VALUE;
    // An empty ranking is valid and leaves top_entries null. The count stays as announced even if
    // the loop stops early, with zeroed entries at the end whose username is null.
    if (r->num_top_entries) {
        r->top_entries = static_cast<ach_api_lboard_entry_t*>(
            ach_buffer_alloc(&response->buffer, size_t(r->num_top_entries) * sizeof(ach_api_lboard_entry_t)));
        if (!r->top_entries)
            return ACH_OUT_OF_MEMORY;
        std::memset(r->top_entries, 0, size_t(r->num_top_entries) * sizeof(ach_api_lboard_entry_t));
        ach_json_field_t entryFields[] = {ACH_JSON_FIELD("User"), ACH_JSON_FIELD("Rank"), ACH_JSON_FIELD("Score")};
        for (uint32_t i = 0; i < r->num_top_entries; ++i) {
            if (!ach_json_get_array_entry_object(entryFields, 3, &it))
                break;
            ach_api_lboard_entry_t* e = &r->top_entries[i];
            if (!ach_json_get_required_string(&e->username, response, &entryFields[0], "User") ||
                !ach_json_get_required_unum(&e->rank, response, &entryFields[1], "Rank") ||
                !ach_json_get_required_num(&e->score, response, &entryFields[2], "Score"))
                return ACH_MISSING_VALUE;
        }
    }
    return ACH_OK;
}

// The list is mandatory here, unlike the lists in the session reply. The array reader sets pointer
// and count together, and its result is returned unchanged.
int ach_api_process_fetch_user_unlocks_server_response(ach_api_fetch_user_unlocks_response_t* r,
                                                       const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("UserUnlocks")};
    int result = ach_json_parse_server_response(&r->response, sr, fields, 3);
    if (result != ACH_OK || !r->response.succeeded)
        return result;
    return ach_json_get_required_unum_array(&r->achievement_ids, &r->num_achievement_ids, &r->response, &fields[2],
                                            "UserUnlocks");
}

void ach_api_destroy_fetch_user_unlocks_response(ach_api_fetch_user_unlocks_response_t* r)
{
    ach_buffer_destroy(&r->response.buffer);
}

// Response is an object with one member per game, the game id being the member's name, so the
// array readers used elsewhere do not fit and the members are walked one at a time.
int ach_api_process_fetch_all_user_progress_server_response(ach_api_fetch_all_user_progress_response_t* r,
                                                            const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("Response")};
    int result = ach_json_parse_server_response(&r->response, sr, fields, 3);
    if (result != ACH_OK || !r->response.succeeded)
        return result;
    ach_json_field_t* resp = &fields[2];
    // Checked by hand because no field table is applied to this object. Failure is therefore also
    // recorded by hand, with a literal that does not belong to the buffer.
    if (!resp->value_start || *resp->value_start != '{') {
        r->response.error_message = "Response not found in response";
        r->response.succeeded = 0;
        return ACH_MISSING_VALUE;
    }
    // For an object, array_size is used as the number of members and so fixes the size of the
    // entries array.
    r->num_entries = resp->array_size;
    if (r->num_entries == 0)
        return ACH_OK;
    r->entries = static_cast<ach_api_all_user_progress_entry_t*>(
        ach_buffer_alloc(&r->response.buffer, size_t(r->num_entries) * sizeof(ach_api_all_user_progress_entry_t)));
    if (!r->entries)
        return ACH_OUT_OF_MEMORY;
    std::memset(r->entries, 0, size_t(r->num_entries) * sizeof(ach_api_all_user_progress_entry_t));
    // Covers the whole object including its opening brace; each step of the loop below moves it on
    // by one member.
    ach_json_iterator_t it{resp->value_start, resp->value_end};
    ach_json_field_t member{};
    ach_json_field_t entryFields[] = {ACH_JSON_FIELD("Achievements"), ACH_JSON_FIELD("Unlocked"),
                                      ACH_JSON_FIELD("UnlockedHardcore")};
    for (uint32_t i = 0; i < r->num_entries; ++i) {
        if (!ach_json_get_next_object_field(&it, &member))
            break;
        ach_api_all_user_progress_entry_t* e = &r->entries[i];
        uint32_t id = 0;
        // The name is a piece of the reply text without a terminator, so name_len limits the loop.
        // "1446" builds up as 1, 14, 144, 1446. Reading stops at the first other character, and a
        // name that does not start with a digit gives 0.
        for (size_t k = 0; k < member.name_len && member.name[k] >= '0' && member.name[k] <= '9'; ++k)
            id = id * 10 + uint32_t(member.name[k] - '0');
        e->game_id = id;
        if (*member.value_start != '{')
            return ACH_MISSING_VALUE;
        // A second iterator limited to this member's value, so parsing the inner object does not
        // disturb the position in the outer one.
        ach_json_iterator_t inner{member.value_start, member.value_end};
        if (ach_json_parse_object(&inner, entryFields, 3, nullptr) != ACH_OK)
            return ACH_MISSING_VALUE;
        // Absent counts become 0. entryFields is reused for each game, so these reads have to
        // follow the parse of the same member.
        ach_json_get_optional_unum(&e->num_achievements, &entryFields[0], "Achievements", 0);
        ach_json_get_optional_unum(&e->num_unlocked_achievements, &entryFields[1], "Unlocked", 0);
        ach_json_get_optional_unum(&e->num_unlocked_achievements_hardcore, &entryFields[2], "UnlockedHardcore", 0);
    }
    return ACH_OK;
}

void ach_api_destroy_fetch_all_user_progress_response(ach_api_fetch_all_user_progress_response_t* r)
{
    ach_buffer_destroy(&r->response.buffer);
}

// Does not stop at a refusal by itself; what decides is whether the Response list is there. An
// empty list is a success with entries left null.
int ach_api_process_fetch_game_titles_server_response(ach_api_fetch_game_titles_response_t* r,
                                                      const ach_api_server_response_t* sr)
{
    clearReply(r);
    ach_json_field_t fields[] = {ACH_JSON_FIELD("Success"), ACH_JSON_FIELD("Error"), ACH_JSON_FIELD("Response")};
    int result = ach_json_parse_server_response(&r->response, sr, fields, 3);
    if (result != ACH_OK)
        return result;
    ach_json_iterator_t it;
    if (!ach_json_get_required_array(&r->num_entries, &it, &r->response, &fields[2], "Response"))
        return ACH_MISSING_VALUE;
    if (r->num_entries == 0)
        return ACH_OK;
    r->entries = static_cast<ach_api_game_title_entry_t*>(
        ach_buffer_alloc(&r->response.buffer, size_t(r->num_entries) * sizeof(ach_api_game_title_entry_t)));
    if (!r->entries)
        return ACH_OUT_OF_MEMORY;
    std::memset(r->entries, 0, size_t(r->num_entries) * sizeof(ach_api_game_title_entry_t));
    ach_json_field_t entryFields[] = {ACH_JSON_FIELD("ID"), ACH_JSON_FIELD("Title"), ACH_JSON_FIELD("ImageIcon"),
                                      ACH_JSON_FIELD("ImageUrl")};
    for (uint32_t i = 0; i < r->num_entries; ++i) {
        if (!ach_json_get_array_entry_object(entryFields, 4, &it))
            break;
        ach_api_game_title_entry_t* e = &r->entries[i];
        if (!ach_json_get_required_unum(&e->game_id, &r->response, &entryFields[0], "ID") ||
            !ach_json_get_required_string(&e->title, &r->response, &entryFields[1], "Title"))
            return ACH_MISSING_VALUE;
        // Narrows the field in place, so it must run before the read below. No copy is needed as
        // in the game sets reader, because the full path is not used again.
        ach_json_extract_filename(&entryFields[2]);
        if (!ach_json_get_required_string(&e->image_name, &r->response, &entryFields[2], "ImageIcon"))
            return ACH_MISSING_VALUE;
        ach_json_get_optional_string(&e->image_url, &r->response, &entryFields[3], "ImageUrl", nullptr);
        // Absent and empty addresses are both replaced by one built from image_name, which is
        // mandatory and already read at this point.
        if (!e->image_url || !*e->image_url)
            e->image_url = ach_api_build_avatar_url(&r->response.buffer, ACH_IMAGE_TYPE_GAME, e->image_name);
    }
    return ACH_OK;
}

void ach_api_destroy_fetch_game_titles_response(ach_api_fetch_game_titles_response_t* r)
{
    ach_buffer_destroy(&r->response.buffer);
}

}  // namespace vantile::ach
