// Request builders: the URL builder, the endpoint, every call's parameters and image URLs.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "achievements/api/Api.hpp"

namespace vantile::ach {

namespace {

// buildImageUrl compares the caller's host with these strings byte for byte, so a trailing slash
// or another letter case does not match. The default request URL further down repeats the host as
// its own literal; a change here has to be made there too.
const char* kHost = "https://retroachievements.org";
const char* kHostPlain = "http://retroachievements.org";
const char* kMediaHost = "https://media.retroachievements.org";

// The volatile pointer forces each store to happen. Without it the compiler could drop writes to
// memory that is released right afterwards. A count of zero writes nothing.
void wipe(void* p, size_t n)
{
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--)
        *v++ = 0;
}

// Every request body carries the token or the password, so only loopback hosts (a local
// test server) may be reached in plain HTTP; every other host is upgraded to https.
bool isLoopbackHttp(const char* url)
{
    if (strncasecmp(url, "http://", 7) != 0)
        return false;
    const char* h = url + 7;
    for (const char* name : {"localhost", "127.", "[::1]"}) {
        size_t n = std::strlen(name);
        if (strncasecmp(h, name, n) == 0) {
            // The comparison matched n characters, so h[n] is at worst the terminator and can be
            // read. For "localhost" the next character has to end the host name: "localhost:8080"
            // and "localhost/x" match, "localhost.example" does not.
            char after = h[n];
            if (name[n - 1] == '.' || after == '\0' || after == ':' || after == '/')
                return true;
        }
    }
    return false;
}

// Writes the scheme and host part of `host` into the builder: https unless it is a
// loopback host written with plain http.
void appendHost(ach_url_builder_t* b, const char* host)
{
    const char* scheme = std::strstr(host, "://");
    // With no scheme the host gets https, even a loopback one: "localhost:8080" needs an explicit
    // http prefix to be reached in plain HTTP.
    if (!scheme) {
        ach_url_builder_append(b, "https://", 8);
        ach_url_builder_append(b, host, std::strlen(host));
    } else if (strncasecmp(host, "http://", 7) == 0 && !isLoopbackHttp(host)) {
        ach_url_builder_append(b, "https://", 8);
        ach_url_builder_append(b, host + 7, std::strlen(host + 7));
    } else {
        ach_url_builder_append(b, host, std::strlen(host));
    }
}

// Runs before anything else touches the request. It does not release what an earlier use left
// behind, so a request that is reused has to be destroyed first.
void initRequest(ach_api_request_t* request)
{
    std::memset(request, 0, sizeof(*request));
    // Has to follow the memset, which would otherwise erase the state the buffer has just been
    // given.
    ach_buffer_init(&request->buffer);
}

// Closes the form body and turns the builder's state into the call's return code. On failure
// post_data and content_type stay null. The content type is a literal and the body lives in the
// request's buffer, so neither is freed separately.
int finishPost(ach_api_request_t* request, ach_url_builder_t* builder)
{
    request->post_data = ach_url_builder_finalize(builder);
    if (!request->post_data)
        return builder->result ? builder->result : ACH_OUT_OF_MEMORY;
    request->content_type = "application/x-www-form-urlencoded";
    return ACH_OK;
}

// Writes 32 hex digits and a terminator, hence the 33 characters the caller has to provide.
void md5Text(char out[33], const char* text)
{
    uint8_t digest[16];
    ach_md5(text, std::strlen(text), digest);
    ach_format_md5(out, digest);
}

}  // namespace

const char* ach_api_default_host() { return kHost; }
const char* ach_api_default_media_host() { return kMediaHost; }

// The walk starts at the chunk embedded in the buffer and follows the links, and it has to finish
// before ach_buffer_destroy gives the chunks up. The three pointers are cleared last because the
// URL and body may point into that released memory.
void ach_api_destroy_request(ach_api_request_t* request)
{
    // requests may carry a password or token: clear every chunk before release
    for (ach_buffer_chunk_t* c = &request->buffer.chunk; c; c = c->next)
        wipe(c->start, size_t(c->end - c->start));
    ach_buffer_destroy(&request->buffer);
    request->url = request->post_data = request->content_type = nullptr;
}

void ach_api_destroy_response(ach_api_response_t* response) { ach_buffer_destroy(&response->buffer); }

// ---- URL builder ----

void ach_url_builder_init(ach_url_builder_t* b, ach_buffer_t* buffer, size_t estimated_size)
{
    // The room is reserved here but not claimed until ach_url_builder_finalize consumes it. Two
    // builders must therefore not be open on one buffer at once; the calls below finish the URL
    // before they start the body. The estimate is a starting size, not a limit.
    b->buffer = buffer;
    b->result = ACH_OK;
    uint8_t* room = ach_buffer_reserve(buffer, estimated_size);
    if (!room) {
        // A failed builder can still be passed to the append calls: they see the error in result
        // and do nothing, and finalize returns null. Callers can thus chain appends and check once
        // at the end.
        b->write = b->start = b->end = nullptr;
        b->result = ACH_OUT_OF_MEMORY;
        return;
    }
    b->start = b->write = reinterpret_cast<char*>(room);
    b->end = b->start + estimated_size;
}

namespace {

// Makes sure `amount` more bytes fit behind the text, growing the room if needed. The first error
// sticks: once result is set, this returns false and the text stops changing.
bool makeRoom(ach_url_builder_t* b, size_t amount)
{
    if (b->result != ACH_OK)
        return false;
    size_t used = size_t(b->write - b->start);
    size_t capacity = size_t(b->end - b->start);
    if (capacity - used >= amount)
        return true;
    // Growth starts at 256 bytes and doubles from there until the text fits. With capacity 48, 40
    // bytes used and 20 wanted, the new capacity is 256.
    size_t newCapacity = capacity < 256 ? 256 : capacity * 2;
    while (newCapacity - used < amount)
        newCapacity *= 2;
    // Takes 32 bytes off when more than that would be left over, so the wanted amount still fits.
    // In the example 196 bytes are spare, and 224 are reserved.
    if (newCapacity - used - amount > 32)
        newCapacity -= 32;
    // the reservation may move the text: copy it, then clear the old room
    uint8_t* room = ach_buffer_reserve(b->buffer, newCapacity);
    if (!room) {
        b->result = ACH_OUT_OF_MEMORY;
        return false;
    }
    char* dst = reinterpret_cast<char*>(room);
    // An unchanged address means the room grew in place and the text is already where it belongs.
    // Otherwise the two ranges may overlap, which is why memmove is used, and the old range is
    // cleared only if it lies wholly apart from the new one: clearing an overlap would erase text
    // just copied.
    if (dst != b->start) {
        std::memmove(dst, b->start, used);
        if (dst >= b->start + used || dst + used <= b->start)
            wipe(b->start, used);
    }
    b->start = dst;
    // The write position is kept as an offset, since pointers into the old room are no longer
    // valid after a move.
    b->write = dst + used;
    b->end = dst + newCapacity;
    return true;
}

}  // namespace

// `data` must not point into the builder's own text: makeRoom may move and clear that text before
// the copy. The length is explicit, so a terminator is copied only when it is counted in.
void ach_url_builder_append(ach_url_builder_t* b, const char* data, size_t len)
{
    if (!makeRoom(b, len))
        return;
    std::memcpy(b->write, data, len);
    b->write += len;
}

void ach_url_builder_append_encoded_str(ach_url_builder_t* b, const char* text)
{
    static const char hex[] = "0123456789abcdef";
    // Reserves the worst case of three output characters per input byte up front, so the loop can
    // write without further checks. "a b&" reserves 12 and writes the 6 characters "a+b%26".
    size_t n = std::strlen(text);
    if (!makeRoom(b, n * 3))
        return;
    // Bytes are read as unsigned so that values from 0x80 up, as in UTF-8 text, give a valid index
    // into the digits: 0xC3 becomes "%c3". A signed char could give a negative index.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            *b->write++ = char(c);
        } else if (c == ' ') {
            *b->write++ = '+';
        } else {
            *b->write++ = '%';
            *b->write++ = hex[c >> 4];
            *b->write++ = hex[c & 15];
        }
    }
}

void ach_url_builder_append_param_equals(ach_url_builder_t* b, const char* param)
{
    if (b->result != ACH_OK)
        return;
    // No separator goes before the first parameter or straight after a '?'. Testing for existing
    // text first keeps write[-1] from reading in front of the buffer.
    if (b->write > b->start && b->write[-1] != '?')
        ach_url_builder_append(b, "&", 1);
    // The name is copied without encoding, so it has to consist of characters that need none. The
    // value is left to the caller.
    ach_url_builder_append(b, param, std::strlen(param));
    ach_url_builder_append(b, "=", 1);
}

void ach_url_builder_append_unum_param(ach_url_builder_t* b, const char* param, uint32_t value)
{
    // Sixteen bytes hold the longest value, 4294967295, with its terminator. snprintf's return
    // value leaves the terminator out, so just the digits are appended.
    char text[16];
    int n = snprintf(text, sizeof(text), "%u", value);
    ach_url_builder_append_param_equals(b, param);
    ach_url_builder_append(b, text, size_t(n));
}

void ach_url_builder_append_num_param(ach_url_builder_t* b, const char* param, int32_t value)
{
    // The longest value is -2147483648, 11 characters, and the minus sign needs no encoding.
    char text[16];
    int n = snprintf(text, sizeof(text), "%d", value);
    ach_url_builder_append_param_equals(b, param);
    ach_url_builder_append(b, text, size_t(n));
}

void ach_url_builder_append_str_param(ach_url_builder_t* b, const char* param, const char* value)
{
    // `value` must not be null, because the encoder measures it with strlen. An empty value leaves
    // "name=" in the text.
    ach_url_builder_append_param_equals(b, param);
    ach_url_builder_append_encoded_str(b, value);
}

const char* ach_url_builder_finalize(ach_url_builder_t* b)
{
    // The length of 1 copies the empty string's terminator. It may still make the text grow, so
    // result is checked after this step and not before.
    ach_url_builder_append(b, "", 1);
    if (b->result != ACH_OK)
        return nullptr;
    // Claims the room up to and including the terminator. From here on the text lives as long as
    // the buffer, and the builder must not be appended to again, as new text would land behind the
    // terminator.
    ach_buffer_consume(b->buffer, reinterpret_cast<uint8_t*>(b->start), reinterpret_cast<uint8_t*>(b->write));
    return b->start;
}

// ---- endpoint ----

void ach_api_url_build_dorequest_url(ach_api_request_t* request, const ach_api_host_t* host)
{
    // Without a custom host the URL is a literal and takes nothing from the buffer, so it stays
    // valid whatever happens to the request.
    if (!host || !host->host) {
        request->url = "https://retroachievements.org/dorequest.php";
        return;
    }
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 64);
    appendHost(&b, host->host);
    ach_url_builder_append(&b, "/dorequest.php", 14);
    request->url = ach_url_builder_finalize(&b);
}

int ach_api_url_build_dorequest(ach_url_builder_t* b, const char* api, const char* username, const char* api_token)
{
    ach_url_builder_append_str_param(b, "r", api);
    if (!username || !*username || !api_token || !*api_token) {
        // The missing credentials are recorded in the builder as well as returned. The "r"
        // parameter already written therefore cannot reach a body, since finalize refuses a
        // builder with an error.
        b->result = ACH_INVALID_STATE;
        return ACH_INVALID_STATE;
    }
    ach_url_builder_append_str_param(b, "u", username);
    ach_url_builder_append_str_param(b, "t", api_token);
    return b->result;
}

// ---- calls ----

int ach_api_init_login_request_hosted(ach_api_request_t* request, ach_api_login_request_t* p, const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    // There is no early return below, because the password has to be wiped at the end even when
    // the arguments are rejected. The wipe hits the caller's own string: it must be writable, and
    // a retry needs the password entered again.
    int result = ACH_OK;
    // When both a password and a token are given, the password is sent and the token is left out.
    bool hasPassword = p->password && *p->password;
    if (!p->username || !*p->username || (!hasPassword && (!p->api_token || !*p->api_token))) {
        result = ACH_INVALID_STATE;
    } else {
        ach_url_builder_t b;
        ach_url_builder_init(&b, &request->buffer, 48);
        ach_url_builder_append_str_param(&b, "r", "login2");
        ach_url_builder_append_str_param(&b, "u", p->username);
        if (hasPassword)
            ach_url_builder_append_str_param(&b, "p", p->password);
        else
            ach_url_builder_append_str_param(&b, "t", p->api_token);
        result = finishPost(request, &b);
    }
    // The password lives on only in the request's post data (wiped when it is destroyed).
    if (p->password)
        wipe(p->password, std::strlen(p->password));
    return result;
}

int ach_api_init_resolve_hash_request_hosted(ach_api_request_t* request, const ach_api_resolve_hash_request_t* p,
                                             const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    if (!p->game_hash || !*p->game_hash)
        return ACH_INVALID_STATE;
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 48);
    // Neither user name nor token goes into this call, so it writes "r" itself and does not use
    // ach_api_url_build_dorequest.
    ach_url_builder_append_str_param(&b, "r", "gameid");
    ach_url_builder_append_str_param(&b, "m", p->game_hash);
    return finishPost(request, &b);
}

int ach_api_init_fetch_game_sets_request_hosted(ach_api_request_t* request, const ach_api_fetch_game_sets_request_t* p,
                                                const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    // Id 0 stands for "not given"; the hash is then required. If both are present the id is sent
    // and the hash ignored.
    if (p->game_id == 0 && (!p->game_hash || !*p->game_hash))
        return ACH_INVALID_STATE;
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 48);
    if (ach_api_url_build_dorequest(&b, "achievementsets", p->username, p->api_token) != ACH_OK)
        return b.result;
    if (p->game_id)
        ach_url_builder_append_unum_param(&b, "g", p->game_id);
    else
        ach_url_builder_append_str_param(&b, "m", p->game_hash);
    return finishPost(request, &b);
}

int ach_api_init_start_session_request_hosted(ach_api_request_t* request, const ach_api_start_session_request_t* p,
                                              const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    if (p->game_id == 0)
        return ACH_INVALID_STATE;
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 48);
    if (ach_api_url_build_dorequest(&b, "startsession", p->username, p->api_token) != ACH_OK)
        return b.result;
    ach_url_builder_append_unum_param(&b, "g", p->game_id);
    // Here "h" and "m" travel together: without a hash both are left out.
    if (p->game_hash && *p->game_hash) {
        ach_url_builder_append_unum_param(&b, "h", p->hardcore);
        ach_url_builder_append_str_param(&b, "m", p->game_hash);
    }
    ach_url_builder_append_str_param(&b, "l", ach_version_string());
    return finishPost(request, &b);
}

int ach_api_init_ping_request_hosted(ach_api_request_t* request, const ach_api_ping_request_t* p,
                                     const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    if (p->game_id == 0)
        return ACH_INVALID_STATE;
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 48);
    if (ach_api_url_build_dorequest(&b, "ping", p->username, p->api_token) != ACH_OK)
        return b.result;
    ach_url_builder_append_unum_param(&b, "g", p->game_id);
    // Unlike in the session start, "h" depends on the rich presence text and not on the hash. With
    // user N, token T, game 5 and neither optional text, the body is "r=ping&u=N&t=T&g=5".
    if (p->game_hash && *p->game_hash)
        ach_url_builder_append_str_param(&b, "m", p->game_hash);
    if (p->rich_presence && *p->rich_presence) {
        ach_url_builder_append_unum_param(&b, "h", p->hardcore);
        ach_url_builder_append_str_param(&b, "x", p->rich_presence);
    }
    return finishPost(request, &b);
}

int ach_api_init_award_achievement_request_hosted(ach_api_request_t* request,
                                                  const ach_api_award_achievement_request_t* p,
                                                  const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    if (p->achievement_id == 0)
        return ACH_INVALID_STATE;
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 96);
    if (ach_api_url_build_dorequest(&b, "awardachievement", p->username, p->api_token) != ACH_OK)
        return b.result;
    ach_url_builder_append_unum_param(&b, "a", p->achievement_id);
    // Any nonzero value is sent as 1. The digest below applies the same mapping, and the two have
    // to agree.
    ach_url_builder_append_unum_param(&b, "h", p->hardcore ? 1 : 0);
    if (p->game_hash && *p->game_hash)
        ach_url_builder_append_str_param(&b, "m", p->game_hash);
    if (p->seconds_since_unlock)
        ach_url_builder_append_unum_param(&b, "o", p->seconds_since_unlock);
    // The digest text joins the fields with no separators and uses the raw user name, not its
    // encoded form. Achievement 100 for user N in hardcore gives "100N1"; with 60 seconds passed
    // it is "100N110060", the id appearing a second time. The test on the seconds must match the
    // one that decides whether "o" is sent. The user name is known to be non-null here, as
    // ach_api_url_build_dorequest rejected the other case.
    char signed_text[256];
    if (p->seconds_since_unlock)
        snprintf(signed_text, sizeof(signed_text), "%u%s%d%u%u", p->achievement_id, p->username, p->hardcore ? 1 : 0,
                 p->achievement_id, p->seconds_since_unlock);
    else
        snprintf(signed_text, sizeof(signed_text), "%u%s%d", p->achievement_id, p->username, p->hardcore ? 1 : 0);
    char md5[33];
    md5Text(md5, signed_text);
    ach_url_builder_append_str_param(&b, "v", md5);
    return finishPost(request, &b);
}

int ach_api_init_submit_lboard_entry_request_hosted(ach_api_request_t* request,
                                                    const ach_api_submit_lboard_entry_request_t* p,
                                                    const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    if (p->leaderboard_id == 0)
        return ACH_INVALID_STATE;
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 96);
    if (ach_api_url_build_dorequest(&b, "submitlbentry", p->username, p->api_token) != ACH_OK)
        return b.result;
    ach_url_builder_append_unum_param(&b, "i", p->leaderboard_id);
    // Scores may be negative, hence the signed variant: -5 is sent as "s=-5".
    ach_url_builder_append_num_param(&b, "s", p->score);
    if (p->game_hash && *p->game_hash)
        ach_url_builder_append_str_param(&b, "m", p->game_hash);
    if (p->seconds_since_completion)
        ach_url_builder_append_unum_param(&b, "o", p->seconds_since_completion);
    // Built like the award digest, but with the score in place of the hardcore flag and the id
    // used once: board 7, user N, score -5 gives "7N-5", and "7N-560" with 60 seconds passed.
    char signed_text[256];
    if (p->seconds_since_completion)
        snprintf(signed_text, sizeof(signed_text), "%u%s%d%u", p->leaderboard_id, p->username, p->score,
                 p->seconds_since_completion);
    else
        snprintf(signed_text, sizeof(signed_text), "%u%s%d", p->leaderboard_id, p->username, p->score);
    char md5[33];
    md5Text(md5, signed_text);
    ach_url_builder_append_str_param(&b, "v", md5);
    return finishPost(request, &b);
}

int ach_api_init_fetch_user_unlocks_request_hosted(ach_api_request_t* request,
                                                   const ach_api_fetch_user_unlocks_request_t* p,
                                                   const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 48);
    if (ach_api_url_build_dorequest(&b, "unlocks", p->username, p->api_token) != ACH_OK)
        return b.result;
    ach_url_builder_append_unum_param(&b, "g", p->game_id);
    // Sent in both modes, as 0 or 1, so the parameter is present for softcore too.
    ach_url_builder_append_unum_param(&b, "h", p->hardcore ? 1 : 0);
    return finishPost(request, &b);
}

int ach_api_init_fetch_all_user_progress_request_hosted(ach_api_request_t* request,
                                                        const ach_api_fetch_all_user_progress_request_t* p,
                                                        const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    // Checked before a builder is opened, so a rejected call leaves the URL set and the post data
    // null.
    if (p->console_id == 0)
        return ACH_INVALID_STATE;
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 48);
    if (ach_api_url_build_dorequest(&b, "allprogress", p->username, p->api_token) != ACH_OK)
        return b.result;
    ach_url_builder_append_unum_param(&b, "c", p->console_id);
    return finishPost(request, &b);
}

int ach_api_init_fetch_game_titles_request_hosted(ach_api_request_t* request,
                                                  const ach_api_fetch_game_titles_request_t* p,
                                                  const ach_api_host_t* host)
{
    initRequest(request);
    ach_api_url_build_dorequest_url(request, host);
    if (p->num_game_ids == 0 || !p->game_ids)
        return ACH_INVALID_STATE;
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 48);
    ach_url_builder_append_str_param(&b, "r", "gameinfolist");
    // The list is written piece by piece after the equals sign: ids 1, 2 and 3 give "g=1,2,3" with
    // the commas unencoded. The longest piece, a comma and ten digits, fits the 16 bytes.
    ach_url_builder_append_param_equals(&b, "g");
    for (uint32_t i = 0; i < p->num_game_ids; ++i) {
        char text[16];
        int n = snprintf(text, sizeof(text), i ? ",%u" : "%u", p->game_ids[i]);
        ach_url_builder_append(&b, text, size_t(n));
    }
    return finishPost(request, &b);
}

namespace {

int buildImageUrl(ach_url_builder_t* b, const ach_api_fetch_image_request_t* p, const ach_api_host_t* host)
{
    // An explicit media host wins, then the request host, then the default. Custom hosts go
    // through appendHost and so get the same https rule as the other calls.
    if (host && host->media_host) {
        appendHost(b, host->media_host);
    } else if (host && host->host) {
        // the service's own address (either scheme) maps to its media address, always HTTPS
        if (std::strcmp(host->host, kHostPlain) == 0 || std::strcmp(host->host, kHost) == 0)
            ach_url_builder_append(b, kMediaHost, std::strlen(kMediaHost));
        else
            appendHost(b, host->host);
    } else {
        ach_url_builder_append(b, kMediaHost, std::strlen(kMediaHost));
    }
    const char* prefix;
    const char* suffix = ".png";
    switch (p->image_type) {
    case ACH_IMAGE_TYPE_GAME: prefix = "/Images/"; break;
    case ACH_IMAGE_TYPE_ACHIEVEMENT: prefix = "/Badge/"; break;
    case ACH_IMAGE_TYPE_ACHIEVEMENT_LOCKED:
        prefix = "/Badge/";
        suffix = "_lock.png";
        break;
    case ACH_IMAGE_TYPE_USER: prefix = "/UserPic/"; break;
    // This error is returned but not stored in the builder, which already holds the host part.
    // Callers have to check the return value, or finalize would hand out a URL without a path.
    default: return ACH_INVALID_STATE;
    }
    ach_url_builder_append(b, prefix, std::strlen(prefix));
    // names come from replies: encode them so they stay one path segment
    ach_url_builder_append_encoded_str(b, p->image_name);
    ach_url_builder_append(b, suffix, std::strlen(suffix));
    // Reports an append that ran out of memory. For a locked achievement with image name "001" the
    // path is now "/Badge/001_lock.png".
    return b->result;
}

}  // namespace

int ach_api_init_fetch_image_request_hosted(ach_api_request_t* request, const ach_api_fetch_image_request_t* p,
                                            const ach_api_host_t* host)
{
    if (!p->image_name || !*p->image_name)
        return ACH_INVALID_STATE;
    initRequest(request);
    ach_url_builder_t b;
    ach_url_builder_init(&b, &request->buffer, 64);
    int result = buildImageUrl(&b, p, host);
    if (result != ACH_OK)
        return result;
    request->url = ach_url_builder_finalize(&b);
    // An image request has a URL but no body, so post_data and content_type keep the nulls from
    // initRequest. The URL can be null here only because the terminator did not fit, hence the
    // fixed error code.
    return request->url ? ACH_OK : ACH_OUT_OF_MEMORY;
}

const char* ach_api_build_avatar_url(ach_buffer_t* buffer, uint32_t image_type, const char* image_name)
{
    if (!image_name || !*image_name)
        return nullptr;
    // Positional initialisation: it relies on the name being declared before the type in the
    // struct.
    ach_api_fetch_image_request_t p{image_name, image_type};
    ach_url_builder_t b;
    ach_url_builder_init(&b, buffer, 64);
    if (buildImageUrl(&b, &p, nullptr) != ACH_OK)
        return nullptr;
    // The text belongs to the caller's buffer and must not be freed on its own. Null covers a
    // missing name, an unknown type and a lack of memory alike.
    return ach_url_builder_finalize(&b);
}

}  // namespace vantile::ach
