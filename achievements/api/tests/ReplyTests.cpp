// Reply readers of every call, with their failure bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "achievements/api/Api.hpp"

using namespace vantile::ach;

namespace {

// Wraps text as a server reply without copying it. The result points into the string, so callers
// keep each body in a named variable until it has been processed; a temporary would be gone by
// then.
ach_api_server_response_t body(const std::string& text, int status = 200)
{
    return {text.data(), text.size(), status};
}

}  // namespace

// One response object is reused for five replies. Each process call is matched by a destroy, after
// failures too, and the destroy comes after the last check because the texts are read through the
// response.
TEST(AchReply, Login)
{
    std::string ok = "{\"Success\":true,\"User\":\"Name\",\"Token\":\"Tok\",\"Score\":12,\"SoftcoreScore\":3,"
                     "\"Messages\":2,\"AvatarUrl\":null,\"AvatarUpdatedAt\":1700000000}";
    ach_api_login_response_t r;
    auto sr = body(ok);
    EXPECT_EQ(ach_api_process_login_server_response(&r, &sr), 0);
    EXPECT_STREQ(r.username, "Name");
    EXPECT_STREQ(r.api_token, "Tok");
    // The body has no display name, so the value of User stands in for it.
    EXPECT_STREQ(r.display_name, "Name");
    EXPECT_EQ(r.score, 12u);
    EXPECT_EQ(r.score_softcore, 3u);
    EXPECT_EQ(r.num_unread_messages, 2u);
    // A null AvatarUrl is replaced by an address built from the user name on the media host.
    EXPECT_STREQ(r.avatar_url, "https://media.retroachievements.org/UserPic/Name.png");
    EXPECT_EQ(r.avatar_updated_at, 1700000000);
    ach_api_destroy_login_response(&r);

    // The server claims success but leaves out a required key. The result is an error code, and
    // succeeded is set back to 0 so that a caller testing just the flag is not misled.
    std::string noToken = "{\"Success\":true,\"User\":\"Name\"}";
    sr = body(noToken);
    EXPECT_EQ(ach_api_process_login_server_response(&r, &sr), ACH_MISSING_VALUE);
    EXPECT_STREQ(r.response.error_message, "Token not found in response");
    EXPECT_EQ(r.response.succeeded, 0);
    ach_api_destroy_login_response(&r);

    // The machine-readable Code decides the result, while the readable Error becomes the message.
    std::string bad = "{\"Success\":false,\"Error\":\"Invalid User/Password combination.\",\"Code\":\"invalid_credentials\"}";
    sr = body(bad, 401);
    EXPECT_EQ(ach_api_process_login_server_response(&r, &sr), ACH_INVALID_CREDENTIALS);
    EXPECT_STREQ(r.response.error_message, "Invalid User/Password combination.");
    ach_api_destroy_login_response(&r);

    // With no Code and status 200 the refusal is a well-formed reply, so the result is 0. Callers
    // must therefore look at succeeded before touching the fields: username is null here.
    std::string failed = "{\"Success\":false,\"Error\":\"Nope\"}";
    sr = body(failed);
    EXPECT_EQ(ach_api_process_login_server_response(&r, &sr), 0);
    EXPECT_EQ(r.response.succeeded, 0);
    EXPECT_EQ(r.username, nullptr);
    ach_api_destroy_login_response(&r);

    // A gateway page is no JSON, and its title is lifted out as the message.
    std::string html = "<html><title>502 Bad Gateway</title></html>";
    sr = body(html, 502);
    EXPECT_EQ(ach_api_process_login_server_response(&r, &sr), ACH_INVALID_JSON);
    EXPECT_STREQ(r.response.error_message, "502 Bad Gateway");
    ach_api_destroy_login_response(&r);
}

// Shows that a missing key is not handled alike by the calls: the hash lookup returns 0 with
// succeeded cleared, while the unlock list returns ACH_MISSING_VALUE.
TEST(AchReply, ResolveHashPingUnlocks)
{
    ach_api_resolve_hash_response_t h;
    std::string ok = "{\"Success\":true,\"GameID\":1446}";
    auto sr = body(ok);
    EXPECT_EQ(ach_api_process_resolve_hash_server_response(&h, &sr), 0);
    EXPECT_EQ(h.game_id, 1446u);
    ach_api_destroy_resolve_hash_response(&h);
    // Without GameID the call itself does not fail. The problem is visible in succeeded and the
    // message, so checking the return value alone would miss it and game_id must not be used.
    std::string missing = "{\"Success\":true}";
    sr = body(missing);
    EXPECT_EQ(ach_api_process_resolve_hash_server_response(&h, &sr), 0);
    EXPECT_EQ(h.response.succeeded, 0);
    EXPECT_STREQ(h.response.error_message, "GameID not found in response");
    ach_api_destroy_resolve_hash_response(&h);

    ach_api_ping_response_t p;
    // Named even though it is empty, since the reply struct takes its data pointer. With no body
    // to read, the message comes from the status.
    std::string empty;
    sr = body(empty, 523);
    EXPECT_EQ(ach_api_process_ping_server_response(&p, &sr), ACH_NO_RESPONSE);
    EXPECT_STREQ(p.response.error_message, "Could not connect to server.");
    ach_api_destroy_ping_response(&p);

    ach_api_fetch_user_unlocks_response_t u;
    // The ids have one, two and three digits, so reading the last one correctly depends on
    // stepping over elements of different lengths.
    std::string unl = "{\"Success\":true,\"UserUnlocks\":[1,22,333]}";
    sr = body(unl);
    EXPECT_EQ(ach_api_process_fetch_user_unlocks_server_response(&u, &sr), 0);
    ASSERT_EQ(u.num_achievement_ids, 3u);
    EXPECT_EQ(u.achievement_ids[2], 333u);
    ach_api_destroy_fetch_user_unlocks_response(&u);
    // A missing list is an error rather than a list of zero ids, which keeps a broken reply from
    // looking like a player without unlocks.
    std::string noArr = "{\"Success\":true}";
    sr = body(noArr);
    EXPECT_EQ(ach_api_process_fetch_user_unlocks_server_response(&u, &sr), ACH_MISSING_VALUE);
    EXPECT_STREQ(u.response.error_message, "UserUnlocks not found in response");
    ach_api_destroy_fetch_user_unlocks_response(&u);
}

// Award replies are judged by more than the Success flag, and a leaderboard reply has its values
// one level down, inside Response. Both are released through their embedded response.
TEST(AchReply, AwardAndLeaderboardEntry)
{
    ach_api_award_achievement_response_t a;
    // Success is false, yet the achievement is held, which is what the caller wanted. The reply is
    // turned into a success and its scores, id and remaining count are read as usual.
    std::string already = "{\"Success\":false,\"Error\":\"User already has this achievement unlocked.\",\"Score\":119,"
                          "\"SoftcoreScore\":5,\"AchievementID\":56481,\"AchievementsRemaining\":11}";
    auto sr = body(already);
    EXPECT_EQ(ach_api_process_award_achievement_server_response(&a, &sr), 0);
    EXPECT_EQ(a.response.succeeded, 1);
    EXPECT_EQ(a.new_player_score, 119u);
    EXPECT_EQ(a.new_player_score_softcore, 5u);
    EXPECT_EQ(a.awarded_achievement_id, 56481u);
    EXPECT_EQ(a.achievements_remaining, 11u);
    ach_api_destroy_response(&a.response);
    // AchievementsRemaining is absent here. The default is the largest 32-bit value and not 0,
    // because 0 would say that nothing is left to unlock.
    std::string ok = "{\"Success\":true,\"Score\":1}";
    sr = body(ok);
    EXPECT_EQ(ach_api_process_award_achievement_server_response(&a, &sr), 0);
    EXPECT_EQ(a.achievements_remaining, 0xFFFFFFFFu);
    ach_api_destroy_response(&a.response);
    // Any other refusal stays one. The Score of 1 in the body is not taken over, so
    // new_player_score remains 0.
    std::string other = "{\"Success\":false,\"Error\":\"Nope\",\"Score\":1}";
    sr = body(other);
    EXPECT_EQ(ach_api_process_award_achievement_server_response(&a, &sr), 0);
    EXPECT_EQ(a.response.succeeded, 0);
    EXPECT_EQ(a.new_player_score, 0u);
    ach_api_destroy_response(&a.response);

    ach_api_submit_lboard_entry_response_t l;
    // NumEntries arrives in quotes and is still read as 17, unlike the plain unsigned reader,
    // which treats a quoted number as unusable. Score is negative to show that submitted scores
    // are signed.
    std::string lb = "{\"Success\":true,\"Response\":{\"Score\":-5,\"BestScore\":3,\"RankInfo\":{\"Rank\":2,"
                     "\"NumEntries\":\"17\"},\"TopEntries\":[{\"User\":\"A\",\"Rank\":1,\"Score\":9},"
                     "{\"User\":\"B\",\"Rank\":2,\"Score\":3}]}}";
    sr = body(lb);
    EXPECT_EQ(ach_api_process_submit_lboard_entry_server_response(&l, &sr), 0);
    EXPECT_EQ(l.submitted_score, -5);
    EXPECT_EQ(l.best_score, 3);
    EXPECT_EQ(l.new_rank, 2u);
    EXPECT_EQ(l.num_entries, 17u);
    // Fatal on mismatch, because the lines below index into top_entries.
    ASSERT_EQ(l.num_top_entries, 2u);
    EXPECT_STREQ(l.top_entries[1].username, "B");
    EXPECT_EQ(l.top_entries[0].score, 9);
    ach_api_destroy_response(&l.response);
    // Rank data is required even when both scores are present, and the message names the absent
    // object.
    std::string noRank = "{\"Success\":true,\"Response\":{\"Score\":1,\"BestScore\":1}}";
    sr = body(noRank);
    EXPECT_EQ(ach_api_process_submit_lboard_entry_server_response(&l, &sr), ACH_MISSING_VALUE);
    EXPECT_STREQ(l.response.error_message, "RankInfo not found in response");
    ach_api_destroy_response(&l.response);
}

// Covers the two ways in: a bare C string, as for stored text, and a reply with an explicit length
// and status.
TEST(AchReply, StartSessionAndStoredText)
{
    std::string text = "{\"Success\":true,\"HardcoreUnlocks\":[{\"ID\":5,\"When\":1700000001}],"
                       "\"Unlocks\":[{\"ID\":6,\"When\":1700000002},{\"ID\":7,\"When\":1700000003}],\"ServerNow\":1700000004}"
                       "trailing bytes";
    ach_api_start_session_response_t s;
    // This form gets no length, so the end of the reply must be found from the text itself. The
    // bytes after the closing brace are ignored and do not make it malformed.
    EXPECT_EQ(ach_api_process_start_session_response(&s, text.c_str()), 0);
    // The two lists are kept apart and have different lengths, so swapping them would be noticed.
    ASSERT_EQ(s.num_hardcore_unlocks, 1u);
    ASSERT_EQ(s.num_unlocks, 2u);
    EXPECT_EQ(s.hardcore_unlocks[0].achievement_id, 5u);
    EXPECT_EQ(s.unlocks[1].when, 1700000003);
    EXPECT_EQ(s.server_now, 1700000004);
    ach_api_destroy_start_session_response(&s);
    // The unlock has an ID but no When, and HardcoreUnlocks and ServerNow are absent as well. Just
    // the result code is checked, not which key is reported first.
    std::string bad = "{\"Success\":true,\"Unlocks\":[{\"ID\":6}]}";
    auto sr = body(bad);
    EXPECT_EQ(ach_api_process_start_session_server_response(&s, &sr), ACH_MISSING_VALUE);
    ach_api_destroy_start_session_response(&s);
}

// In the progress reply the game ids are the keys of an object, not values, so entries are found
// by walking the members in the order they are written.
TEST(AchReply, AllProgressAndTitles)
{
    ach_api_fetch_all_user_progress_response_t p;
    // The key "228" becomes game_id 228 of the second entry. UnlockedHardcore is optional: the
    // first game lacks it and gets 0.
    std::string text = "{\"Success\":true,\"Response\":{\"1\":{\"Achievements\":10,\"Unlocked\":3},\"228\":"
                       "{\"Achievements\":5,\"Unlocked\":5,\"UnlockedHardcore\":4}}}";
    auto sr = body(text);
    EXPECT_EQ(ach_api_process_fetch_all_user_progress_server_response(&p, &sr), 0);
    ASSERT_EQ(p.num_entries, 2u);
    EXPECT_EQ(p.entries[1].game_id, 228u);
    EXPECT_EQ(p.entries[1].num_unlocked_achievements_hardcore, 4u);
    EXPECT_EQ(p.entries[0].num_unlocked_achievements_hardcore, 0u);
    ach_api_destroy_fetch_all_user_progress_response(&p);
    // An object without members is a valid answer for a player with no progress and gives zero
    // entries. The space inside it must be skipped and not taken for a member.
    std::string empty = "{\"Success\":true,\"Response\":{ }}";
    sr = body(empty);
    EXPECT_EQ(ach_api_process_fetch_all_user_progress_server_response(&p, &sr), 0);
    EXPECT_EQ(p.num_entries, 0u);
    ach_api_destroy_fetch_all_user_progress_response(&p);
    std::string missing = "{\"Success\":true}";
    sr = body(missing);
    EXPECT_EQ(ach_api_process_fetch_all_user_progress_server_response(&p, &sr), ACH_MISSING_VALUE);
    EXPECT_STREQ(p.response.error_message, "Response not found in response");
    ach_api_destroy_fetch_all_user_progress_response(&p);
    // Response is present, but the value for game 1 is a number where an object is needed, so the
    // whole reply is refused.
    std::string notObject = "{\"Success\":true,\"Response\":{\"1\":5}}";
    sr = body(notObject);
    EXPECT_EQ(ach_api_process_fetch_all_user_progress_server_response(&p, &sr), ACH_MISSING_VALUE);
    ach_api_destroy_fetch_all_user_progress_response(&p);

    ach_api_fetch_game_titles_response_t t;
    // The first title has just an icon path, from which both the bare image name and a full
    // address on the media host are made. The second also carries ImageUrl, which is used as it
    // stands.
    std::string titles = "{\"Success\":true,\"Response\":[{\"ID\":1,\"Title\":\"One\",\"ImageIcon\":\"/Images/000001.png\"},"
                         "{\"ID\":2,\"Title\":\"Two\",\"ImageIcon\":\"/Images/000002.png\",\"ImageUrl\":\"https://x/2.png\"}]}";
    sr = body(titles);
    EXPECT_EQ(ach_api_process_fetch_game_titles_server_response(&t, &sr), 0);
    ASSERT_EQ(t.num_entries, 2u);
    EXPECT_STREQ(t.entries[0].image_name, "000001");
    EXPECT_STREQ(t.entries[0].image_url, "https://media.retroachievements.org/Images/000001.png");
    EXPECT_STREQ(t.entries[1].image_url, "https://x/2.png");
    ach_api_destroy_fetch_game_titles_response(&t);
    // A refusal without Response is an error code here, where the login and game set calls return
    // 0 and clear succeeded.
    std::string failure = "{\"Success\":false,\"Error\":\"x\"}";
    sr = body(failure);
    EXPECT_EQ(ach_api_process_fetch_game_titles_server_response(&t, &sr), ACH_MISSING_VALUE);
    ach_api_destroy_fetch_game_titles_response(&t);
}

// Walks a full reply with two sets, then smaller bodies that each change one aspect. The single
// response object is destroyed before each reuse, so references and pointers from an earlier reply
// end there.
TEST(AchReply, GameSets)
{
    // The first set leaves values to be filled in: its Title is null, one achievement has neither
    // Rarity nor BadgeURL, and both sets lack a separate presence game id. The two titles carry
    // the [m] marker at opposite ends.
    std::string text =
        "{\"Success\":true,\"GameId\":1,\"Title\":\"Game\",\"ConsoleId\":7,\"ImageIconUrl\":\"https://m/Images/000123.png\","
        "\"RichPresencePatch\":null,\"Sets\":[{\"AchievementSetId\":10,\"GameId\":1,\"Title\":null,\"Type\":\"core\","
        "\"ImageIconUrl\":\"https://m/Images/000123.png\",\"Achievements\":["
        "{\"ID\":100,\"Title\":\"[m] Careful\",\"Description\":\"d\",\"Flags\":3,\"Points\":5,\"MemAddr\":\"0xH1=1\","
        "\"Author\":\"Me\",\"BadgeName\":\"00123\",\"Created\":1,\"Modified\":2,\"Type\":\"progression\"},"
        "{\"ID\":101,\"Title\":\"Last [m]\",\"Description\":\"e\",\"Flags\":5,\"Points\":10,\"MemAddr\":\"0xH2=1\","
        "\"Author\":\"Me\",\"BadgeName\":\"00124\",\"Created\":3,\"Modified\":4,\"Type\":\"win_condition\",\"Rarity\":12.5,"
        "\"BadgeURL\":\"https://b/1.png\"}],"
        "\"Leaderboards\":[{\"ID\":200,\"Title\":\"LB\",\"Description\":\"ld\",\"Mem\":\"STA:0=1::CAN:0=1::SUB:0=1::VAL:0\","
        "\"Format\":\"SCORE\",\"LowerIsBetter\":true}]},"
        "{\"AchievementSetId\":11,\"GameId\":2,\"Title\":\"Bonus\",\"Type\":\"odd\",\"ImageIconUrl\":\"https://m/Images/9.png\","
        "\"Achievements\":[],\"Leaderboards\":[]}]}";
    ach_api_fetch_game_sets_response_t r;
    auto sr = body(text);
    ASSERT_EQ(ach_api_process_fetch_game_sets_server_response(&r, &sr), 0);
    EXPECT_EQ(r.id, 1u);
    EXPECT_EQ(r.console_id, 7u);
    EXPECT_STREQ(r.image_name, "000123");
    // A null script becomes an empty string, so this field can be read without a null check after
    // success.
    EXPECT_STREQ(r.rich_presence_script, "");
    EXPECT_EQ(r.rich_presence_game_id, 1u);
    ASSERT_EQ(r.num_sets, 2u);
    const ach_api_achievement_set_definition_t& s = r.sets[0];
    // A set without a title takes the name of the game.
    EXPECT_STREQ(s.title, "Game");
    EXPECT_EQ(s.type, ACH_SET_CORE);
    // Both sides are char pointers, so this compares addresses: equal image names within one reply
    // are stored once and shared.
    EXPECT_EQ(s.image_name, r.image_name);
    ASSERT_EQ(s.num_achievements, 2u);
    // The marker and the space beside it are removed from either end of the title. It also
    // outweighs the Type key: one entry says progression, the other win_condition, and both come
    // out as 1.
    EXPECT_STREQ(s.achievements[0].title, "Careful");
    EXPECT_EQ(s.achievements[0].type, 1u);
    EXPECT_STREQ(s.achievements[1].title, "Last");
    EXPECT_EQ(s.achievements[1].type, 1u);
    EXPECT_EQ(s.achievements[0].author, s.achievements[1].author);  // shared text
    // Missing rarity means 100 percent. The second achievement states 12.5 and keeps it.
    EXPECT_FLOAT_EQ(s.achievements[0].rarity, 100.0f);
    EXPECT_FLOAT_EQ(s.achievements[1].rarity, 12.5f);
    // With no address in the body, both badge addresses are built from BadgeName, the locked one
    // with a _lock suffix. An address that is supplied wins, as two lines below.
    EXPECT_STREQ(s.achievements[0].badge_url, "https://media.retroachievements.org/Badge/00123.png");
    EXPECT_STREQ(s.achievements[0].badge_locked_url, "https://media.retroachievements.org/Badge/00123_lock.png");
    EXPECT_STREQ(s.achievements[1].badge_url, "https://b/1.png");
    ASSERT_EQ(s.num_leaderboards, 1u);
    EXPECT_EQ(s.leaderboards[0].format, ACH_FORMAT_SCORE);
    EXPECT_EQ(s.leaderboards[0].lower_is_better, 1);
    // A type the reader does not recognise, here "odd", falls into the bonus group and is not an
    // error.
    EXPECT_EQ(r.sets[1].type, ACH_SET_BONUS);
    EXPECT_STREQ(r.sets[1].image_name, "9");
    ach_api_destroy_fetch_game_sets_response(&r);

    // many leaderboards with short texts: the reservation estimate would go below zero
    std::string lbs = "[";
    // The ids run from 1 to 50, so the entry at index 49 must carry 50; a lost or repeated entry
    // would shift it. The comma goes before each object but the first.
    for (int i = 0; i < 50; ++i)
        lbs += std::string(i ? "," : "") + "{\"ID\":" + std::to_string(i + 1) +
               ",\"Title\":\"\",\"Description\":\"\",\"Mem\":\"\",\"Format\":\"\"}";
    lbs += "]";
    std::string many = "{\"Success\":true,\"GameId\":1,\"Title\":\"G\",\"ConsoleId\":7,\"ImageIconUrl\":\"x\","
                       "\"Sets\":[{\"AchievementSetId\":1,\"GameId\":1,\"Title\":\"S\",\"ImageIconUrl\":\"x\","
                       "\"Achievements\":[],\"Leaderboards\":" + lbs + "}]}";
    sr = body(many);
    EXPECT_EQ(ach_api_process_fetch_game_sets_server_response(&r, &sr), 0);
    EXPECT_EQ(r.sets[0].num_leaderboards, 50u);
    EXPECT_EQ(r.sets[0].leaderboards[49].id, 50u);
    ach_api_destroy_fetch_game_sets_response(&r);

    // Format may be empty, as in the 50 entries above, but it may not be absent.
    std::string noFormat = "{\"Success\":true,\"GameId\":1,\"Title\":\"G\",\"ConsoleId\":7,\"ImageIconUrl\":\"x\","
                           "\"Sets\":[{\"AchievementSetId\":1,\"GameId\":1,\"Title\":\"S\",\"ImageIconUrl\":\"x\","
                           "\"Achievements\":[],\"Leaderboards\":[{\"ID\":1,\"Title\":\"\",\"Description\":\"\",\"Mem\":\"\"}]}]}";
    sr = body(noFormat);
    EXPECT_EQ(ach_api_process_fetch_game_sets_server_response(&r, &sr), ACH_MISSING_VALUE);
    ach_api_destroy_fetch_game_sets_response(&r);

    // A refused game lookup is a valid reply with no sets: the result is 0 and the server's text
    // is kept for display.
    std::string failed = "{\"Success\":false,\"Error\":\"Unknown game\"}";
    sr = body(failed);
    EXPECT_EQ(ach_api_process_fetch_game_sets_server_response(&r, &sr), 0);
    EXPECT_EQ(r.num_sets, 0u);
    EXPECT_STREQ(r.response.error_message, "Unknown game");
    ach_api_destroy_fetch_game_sets_response(&r);
}

TEST(AchReply, SetReservationNeverGoesBelowZero)
{
    // short leaderboard entries make the text-length estimate negative: it is clamped, so
    // the parse reaches the entries and reports the missing key instead of running out of memory
    std::string lbs = "[";
    // Builds 40 empty objects, about as short as an entry can be, to push the estimate as low as
    // it will go.
    for (int i = 0; i < 40; ++i)
        lbs += i ? ",{}" : "{}";
    lbs += "]";
    std::string text = "{\"Success\":true,\"GameId\":1,\"Title\":\"G\",\"ConsoleId\":7,\"ImageIconUrl\":\"x\","
                       "\"Sets\":[{\"AchievementSetId\":1,\"GameId\":1,\"Title\":\"S\",\"ImageIconUrl\":\"x\","
                       "\"Achievements\":[],\"Leaderboards\":" + lbs + "}]}";
    ach_api_fetch_game_sets_response_t r;
    auto sr = body(text);
    EXPECT_EQ(ach_api_process_fetch_game_sets_server_response(&r, &sr), ACH_MISSING_VALUE);
    // ID is named because it is the first required key looked up in an entry.
    EXPECT_STREQ(r.response.error_message, "ID not found in response");
    ach_api_destroy_fetch_game_sets_response(&r);
}

TEST(AchReply, NumbersPastSixtyFourBitsAreRefusedOrDefaulted)
{
    ach_api_submit_lboard_entry_response_t l;
    // Twenty nines lie far below the lowest 64-bit value, about -9.2 * 10^18. The rest of the
    // reply is well formed, so the score must be the cause. The code is the one used for a missing
    // value, and the message tells the two apart.
    std::string lb = "{\"Success\":true,\"Response\":{\"Score\":-99999999999999999999,\"BestScore\":3,"
                     "\"RankInfo\":{\"Rank\":2,\"NumEntries\":\"17\"},\"TopEntries\":[]}}";
    auto sr = body(lb);
    EXPECT_EQ(ach_api_process_submit_lboard_entry_server_response(&l, &sr), ACH_MISSING_VALUE);
    EXPECT_STREQ(l.response.error_message, "Score is out of range in response");
    EXPECT_EQ(l.response.succeeded, 0);
    ach_api_destroy_response(&l.response);

    // An optional time past the range takes its default rather than a wrapped value.
    std::string login = "{\"Success\":true,\"User\":\"Name\",\"Token\":\"Tok\",\"AvatarUpdatedAt\":18446744073709551617}";
    ach_api_login_response_t r;
    sr = body(login);
    EXPECT_EQ(ach_api_process_login_server_response(&r, &sr), 0);
    EXPECT_EQ(r.avatar_updated_at, 0);
    ach_api_destroy_login_response(&r);
}
