// Request bodies byte for byte, endpoints and image URLs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "achievements/api/Api.hpp"

using namespace vantile::ach;

namespace {

// Holds one request and destroys it at scope end. The member r is not initialised here, so an init
// call must run on it first; the refused calls below count on a failed init leaving something that
// can be destroyed.
struct Request {
    ach_api_request_t r;
    int result = 0;
    ~Request() { ach_api_destroy_request(&r); }
    // Returns a copy, with a marker for a request without a body so that a null pointer never
    // reaches std::string.
    std::string post() const { return r.post_data ? r.post_data : "<none>"; }
};

// Works out the expected checksum from plain text, so the tests show which parts are hashed and in
// what order. Sixteen bytes give 32 hex digits, plus one for the terminator.
std::string md5Of(const std::string& text)
{
    uint8_t d[16];
    char out[33];
    ach_md5(text.data(), text.size(), d);
    ach_format_md5(out, d);
    return out;
}

}  // namespace

TEST(AchRequest, LoginEncodingAndPasswordWipe)
{
    // A writable array, because the init call overwrites the password once it is in the body.
    char password[] = "p&ss w";
    ach_api_login_request_t p{"Some User", "", password};
    Request q;
    q.result = ach_api_init_login_request_hosted(&q.r, &p, nullptr);
    EXPECT_EQ(q.result, 0);
    EXPECT_STREQ(q.r.url, "https://retroachievements.org/dorequest.php");
    // Form encoding turns a space into + and the ampersand into %26, which keeps it from starting
    // a new parameter.
    EXPECT_EQ(q.post(), "r=login2&u=Some+User&p=p%26ss+w");
    EXPECT_STREQ(q.r.content_type, "application/x-www-form-urlencoded");
    // The explicit length keeps the zero bytes in the string, so six characters are compared.
    // Built from the bare pointer it would be empty and the loop would check nothing.
    for (char c : std::string(password, sizeof(password) - 1))
        EXPECT_EQ(c, '\0');

    // A non-empty token is sent as t in place of the password. With neither one the call is
    // refused and no body is built.
    ach_api_login_request_t t{"User", "TOKEN", nullptr};
    Request q2;
    EXPECT_EQ(ach_api_init_login_request_hosted(&q2.r, &t, nullptr), 0);
    EXPECT_EQ(q2.post(), "r=login2&u=User&t=TOKEN");
    ach_api_login_request_t none{"User", "", nullptr};
    Request q3;
    EXPECT_EQ(ach_api_init_login_request_hosted(&q3.r, &none, nullptr), ACH_INVALID_STATE);
    EXPECT_EQ(q3.r.post_data, nullptr);
    ach_api_login_request_t nouser{"", "T", nullptr};
    Request q4;
    EXPECT_EQ(ach_api_init_login_request_hosted(&q4.r, &nouser, nullptr), ACH_INVALID_STATE);
}

// Each block fills a parameter struct by position and compares the whole body, so the order of the
// parameters counts as much as their values.
TEST(AchRequest, EveryCallBody)
{
    const char* hash = "0123456789abcdef0123456789abcdef";
    {
        // The user and token are supplied but do not appear in the body: this lookup is anonymous.
        ach_api_resolve_hash_request_t p{"u", "t", hash};
        Request q;
        EXPECT_EQ(ach_api_init_resolve_hash_request_hosted(&q.r, &p, nullptr), 0);
        EXPECT_EQ(q.post(), std::string("r=gameid&m=") + hash);
        ach_api_resolve_hash_request_t e{"u", "t", ""};
        Request q2;
        EXPECT_EQ(ach_api_init_resolve_hash_request_hosted(&q2.r, &e, nullptr), ACH_INVALID_STATE);
    }
    {
        ach_api_fetch_game_sets_request_t p{"u", "t", 0, hash};
        Request q;
        EXPECT_EQ(ach_api_init_fetch_game_sets_request_hosted(&q.r, &p, nullptr), 0);
        EXPECT_EQ(q.post(), std::string("r=achievementsets&u=u&t=t&m=") + hash);
        // The hash is still set, but a non-zero game id takes precedence and the hash is left out.
        p.game_id = 1234;
        Request q2;
        EXPECT_EQ(ach_api_init_fetch_game_sets_request_hosted(&q2.r, &p, nullptr), 0);
        EXPECT_EQ(q2.post(), "r=achievementsets&u=u&t=t&g=1234");
        ach_api_fetch_game_sets_request_t e{"u", "t", 0, ""};
        Request q3;
        EXPECT_EQ(ach_api_init_fetch_game_sets_request_hosted(&q3.r, &e, nullptr), ACH_INVALID_STATE);
        ach_api_fetch_game_sets_request_t nt{"u", "", 5, ""};
        Request q4;
        EXPECT_EQ(ach_api_init_fetch_game_sets_request_hosted(&q4.r, &nt, nullptr), ACH_INVALID_STATE);
        EXPECT_EQ(q4.r.post_data, nullptr);
    }
    {
        ach_api_start_session_request_t p{"u", "t", 7, hash, 1};
        Request q;
        EXPECT_EQ(ach_api_init_start_session_request_hosted(&q.r, &p, nullptr), 0);
        EXPECT_EQ(q.post(), std::string("r=startsession&u=u&t=t&g=7&h=1&m=") + hash + "&l=12.5");
        // Without a hash the hardcore flag is dropped as well, although it is 1 here.
        ach_api_start_session_request_t n{"u", "t", 7, "", 1};
        Request q2;
        EXPECT_EQ(ach_api_init_start_session_request_hosted(&q2.r, &n, nullptr), 0);
        EXPECT_EQ(q2.post(), "r=startsession&u=u&t=t&g=7&l=12.5");
    }
    {
        ach_api_ping_request_t p{"u", "t", 7, hash, "Level 1 & more", 1};
        Request q;
        EXPECT_EQ(ach_api_init_ping_request_hosted(&q.r, &p, nullptr), 0);
        EXPECT_EQ(q.post(), std::string("r=ping&u=u&t=t&g=7&m=") + hash + "&h=1&x=Level+1+%26+more");
        // Same rule as for a session: no hash, no h=1. An empty presence text also leaves out x.
        // The test of large bodies shows that h=0 is still sent without a hash.
        ach_api_ping_request_t n{"u", "t", 7, "", "", 1};
        Request q2;
        EXPECT_EQ(ach_api_init_ping_request_hosted(&q2.r, &n, nullptr), 0);
        EXPECT_EQ(q2.post(), "r=ping&u=u&t=t&g=7");
    }
    {
        ach_api_award_achievement_request_t p{"User", "t", 1234, 1, hash, 0};
        Request q;
        EXPECT_EQ(ach_api_init_award_achievement_request_hosted(&q.r, &p, nullptr), 0);
        // The checksum covers the id, the user name and the flag, run together without separators.
        EXPECT_EQ(q.post(), std::string("r=awardachievement&u=User&t=t&a=1234&h=1&m=") + hash + "&v=" + md5Of("1234User1"));
        // A delay adds o to the body and extends the hashed text by the id again and the seconds:
        // "1234User0", then "1234", then "5".
        p.seconds_since_unlock = 5;
        p.hardcore = 0;
        Request q2;
        EXPECT_EQ(ach_api_init_award_achievement_request_hosted(&q2.r, &p, nullptr), 0);
        EXPECT_EQ(q2.post(),
                  std::string("r=awardachievement&u=User&t=t&a=1234&h=0&m=") + hash + "&o=5&v=" + md5Of("1234User012345"));
    }
    {
        ach_api_submit_lboard_entry_request_t p{"User", "t", 99, -1, "", 0};
        Request q;
        EXPECT_EQ(ach_api_init_submit_lboard_entry_request_hosted(&q.r, &p, nullptr), 0);
        EXPECT_EQ(q.post(), "r=submitlbentry&u=User&t=t&i=99&s=-1&v=" + md5Of("99User-1"));
        // Here the delay alone is appended to the hashed text, without repeating the id:
        // "99User-1" becomes "99User-18".
        p.seconds_since_completion = 8;
        Request q2;
        EXPECT_EQ(ach_api_init_submit_lboard_entry_request_hosted(&q2.r, &p, nullptr), 0);
        EXPECT_EQ(q2.post(), "r=submitlbentry&u=User&t=t&i=99&s=-1&o=8&v=" + md5Of("99User-18"));
    }
    {
        // The flag is passed as 7 and sent as 1, since any non-zero value means hardcore.
        ach_api_fetch_user_unlocks_request_t p{"u", "t", 3, 7};
        Request q;
        EXPECT_EQ(ach_api_init_fetch_user_unlocks_request_hosted(&q.r, &p, nullptr), 0);
        EXPECT_EQ(q.post(), "r=unlocks&u=u&t=t&g=3&h=1");
    }
    {
        ach_api_fetch_all_user_progress_request_t p{"u", "t", 7};
        Request q;
        EXPECT_EQ(ach_api_init_fetch_all_user_progress_request_hosted(&q.r, &p, nullptr), 0);
        EXPECT_EQ(q.post(), "r=allprogress&u=u&t=t&c=7");
        p.console_id = 0;
        Request q2;
        EXPECT_EQ(ach_api_init_fetch_all_user_progress_request_hosted(&q2.r, &p, nullptr), ACH_INVALID_STATE);
    }
    {
        uint32_t ids[] = {1, 22, 333};
        ach_api_fetch_game_titles_request_t p{ids, 3};
        Request q;
        EXPECT_EQ(ach_api_init_fetch_game_titles_request_hosted(&q.r, &p, nullptr), 0);
        EXPECT_EQ(q.post(), "r=gameinfolist&g=1,22,333");
        // The pointer is valid but the count is 0, and a query for no games is refused.
        ach_api_fetch_game_titles_request_t e{ids, 0};
        Request q2;
        EXPECT_EQ(ach_api_init_fetch_game_titles_request_hosted(&q2.r, &e, nullptr), ACH_INVALID_STATE);
    }
}

TEST(AchRequest, BigBodiesGrowTheBuilder)
{
    // Letters need no escaping, so the body is exactly the prefix and 2000 characters. The request
    // struct borrows the pointer, so rp must outlive the init call.
    std::string rp(2000, 'a');
    ach_api_ping_request_t p{"u", "t", 7, "", rp.c_str(), 0};
    Request q;
    EXPECT_EQ(ach_api_init_ping_request_hosted(&q.r, &p, nullptr), 0);
    EXPECT_EQ(q.post(), "r=ping&u=u&t=t&g=7&h=0&x=" + rp);
}

// Plain http survives when it is written out and the host is a loopback name or address, with or
// without a port. A bare localhost gets https, and so does a longer name that merely begins with
// localhost, so the whole host part has to match.
TEST(AchRequest, HostsAreHttpsUnlessLoopback)
{
    struct Case {
        const char* host;
        const char* url;
    } cases[] = {
        {"example.org", "https://example.org/dorequest.php"},
        {"http://example.org", "https://example.org/dorequest.php"},
        {"https://example.org", "https://example.org/dorequest.php"},
        {"http://localhost:8080", "http://localhost:8080/dorequest.php"},
        {"http://127.0.0.1", "http://127.0.0.1/dorequest.php"},
        {"http://[::1]:80", "http://[::1]:80/dorequest.php"},
        {"localhost", "https://localhost/dorequest.php"},
        {"http://localhost.evil.org", "https://localhost.evil.org/dorequest.php"},
    };
    for (const Case& c : cases) {
        ach_api_host_t host{c.host, nullptr};
        ach_api_ping_request_t p{"u", "t", 7, "", "", 0};
        Request q;
        EXPECT_EQ(ach_api_init_ping_request_hosted(&q.r, &p, &host), 0);
        EXPECT_STREQ(q.r.url, c.url) << c.host;
    }
}

TEST(AchRequest, ImageUrls)
{
    // The type picks the folder: 1 Images, 2 and 3 Badge, with _lock added for 3, and 4 UserPic.
    // Names are escaped, so a slash or question mark cannot change the path. The default host in
    // either scheme maps to its media host; another host serves its own images unless media is
    // given.
    struct Case {
        const char* host;
        const char* media;
        uint32_t type;
        const char* name;
        const char* url;
    } cases[] = {
        {nullptr, nullptr, 1, "012345", "https://media.retroachievements.org/Images/012345.png"},
        {nullptr, nullptr, 2, "12345", "https://media.retroachievements.org/Badge/12345.png"},
        {nullptr, nullptr, 3, "12345", "https://media.retroachievements.org/Badge/12345_lock.png"},
        {nullptr, nullptr, 4, "Some User", "https://media.retroachievements.org/UserPic/Some+User.png"},
        {nullptr, nullptr, 4, "../../x?y#z", "https://media.retroachievements.org/UserPic/..%2f..%2fx%3fy%23z.png"},
        {"http://retroachievements.org", nullptr, 1, "1", "https://media.retroachievements.org/Images/1.png"},
        {"https://retroachievements.org", nullptr, 1, "1", "https://media.retroachievements.org/Images/1.png"},
        {"myhost.org", nullptr, 1, "1", "https://myhost.org/Images/1.png"},
        {"http://localhost", nullptr, 1, "1", "http://localhost/Images/1.png"},
        {"x.org", "media.x.org", 2, "9", "https://media.x.org/Badge/9.png"},
    };
    for (const Case& c : cases) {
        ach_api_host_t host{c.host, c.media};
        ach_api_fetch_image_request_t p{c.name, c.type};
        Request q;
        // When a row gives neither host, a null pointer is passed, which exercises the built-in
        // defaults and not a struct of nulls.
        EXPECT_EQ(ach_api_init_fetch_image_request_hosted(&q.r, &p, c.host || c.media ? &host : nullptr), 0);
        EXPECT_STREQ(q.r.url, c.url);
        // An image is fetched by its address alone, so there must be no body.
        EXPECT_EQ(q.r.post_data, nullptr);
    }
    ach_api_fetch_image_request_t bad{"1", 5};
    Request q;
    EXPECT_EQ(ach_api_init_fetch_image_request_hosted(&q.r, &bad, nullptr), ACH_INVALID_STATE);
    ach_api_fetch_image_request_t empty{"", 1};
    // Declared without the Request wrapper, so no destroy runs on it after the refusal of the
    // empty name.
    ach_api_request_t untouched;
    EXPECT_EQ(ach_api_init_fetch_image_request_hosted(&untouched, &empty, nullptr), ACH_INVALID_STATE);
}
