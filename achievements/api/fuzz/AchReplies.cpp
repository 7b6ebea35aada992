// Fuzzes every reply reader with the body bytes; the first byte picks the reader and
// the status code.
#include <cstdint>
#include <string>

#include "achievements/api/Api.hpp"

using namespace vantile::ach;

namespace {

// Valid replies the fuzz bytes are spliced into (by reader), so that parsing reaches deep.
const char* const kSeeds[] = {
    "{\"Success\":true,\"User\":\"N\",\"Token\":\"T\",\"Score\":1,\"AvatarUrl\":null}",
    "{\"Success\":true,\"GameID\":1446}",
    "{\"Success\":true,\"GameId\":1,\"Title\":\"G\",\"ConsoleId\":7,\"ImageIconUrl\":\"https://m/Images/1.png\","
    "\"Sets\":[{\"AchievementSetId\":1,\"GameId\":1,\"Title\":null,\"Type\":\"core\",\"ImageIconUrl\":\"x\","
    "\"Achievements\":[{\"ID\":100,\"Title\":\"[m] C\",\"Description\":\"d\",\"Flags\":3,\"Points\":5,"
    "\"MemAddr\":\"0xH1=1\",\"Author\":\"Me\",\"BadgeName\":\"001\",\"Created\":1,\"Modified\":2}],"
    "\"Leaderboards\":[{\"ID\":1,\"Title\":\"\",\"Description\":\"\",\"Mem\":\"\",\"Format\":\"VALUE\"}]}]}",
    "{\"Success\":true,\"HardcoreUnlocks\":[{\"ID\":5,\"When\":1}],\"Unlocks\":[{\"ID\":6,\"When\":2}]}",
    "{\"Success\":false,\"Error\":\"x\",\"Code\":\"expired_token\"}",
    "{\"Success\":false,\"Error\":\"User already has\",\"Score\":1,\"AchievementsRemaining\":3}",
    "{\"Success\":true,\"Response\":{\"Score\":-5,\"BestScore\":3,\"RankInfo\":{\"Rank\":2,\"NumEntries\":\"17\"},"
    "\"TopEntries\":[{\"User\":\"A\",\"Rank\":1,\"Score\":9}]}}",
    "{\"Success\":true,\"UserUnlocks\":[1,2,3]}",
    "{\"Success\":true,\"Response\":{\"1\":{\"Achievements\":10,\"Unlocked\":3}}}",
    "{\"Success\":true,\"Response\":[{\"ID\":1,\"Title\":\"T\",\"ImageIcon\":\"/Images/1.png\"}]}",
    "{\"Success\":true,\"Unlocks\":[]}",
};

}  // namespace

// Splits the first byte into a mode bit (0x80), a reader (the whole byte modulo 11) and a status
// index (bits 4 to 6). 0x14 is 20, so it picks reader 9 with status 401 and the remaining bytes as
// the raw body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Eight entries, one for each value of the three-bit index used below.
    static const int statuses[] = {200, 401, 500, 522, -2, 0, 523, 404};
    std::string spliced;
    // The second byte chooses the cut, so a lone first byte falls through to the raw path with an
    // empty body.
    if ((data[0] & 0x80) && size >= 2) {
        // a valid reply for the chosen reader with the fuzz bytes inserted at a chosen place
        std::string seed = kSeeds[data[0] % 11];
        // The extra 1 lets the cut fall behind the last character too. Seed 1 has 30 characters,
        // so a byte of 56 gives 56 % 31 = 25, right after the last colon: inserting "9" turns 1446
        // into 91446.
        size_t cut = data[1] % (seed.size() + 1);
        spliced = seed.substr(0, cut) + std::string(reinterpret_cast<const char*>(data + 2), size - 2) + seed.substr(cut);
    }
    // An empty string marks raw mode, since the seeds are not empty and a splice of zero bytes
    // still yields the whole seed. A raw body has no terminator, so readers have to keep to the
    // given length.
    const char* bodyData = spliced.empty() ? reinterpret_cast<const char*>(data + 1) : spliced.data();
    size_t bodySize = spliced.empty() ? size - 1 : spliced.size();
    // Spliced bodies get status 200, as a valid reply would. The struct points into `data` or
    // `spliced`, and both outlive the switch.
    ach_api_server_response_t sr{bodyData, bodySize, (data[0] & 0x80) ? 200 : statuses[(data[0] >> 4) & 7]};
    // Case numbers follow the order of kSeeds: a new reader needs a seed at the same index and
    // both uses of 11 raised. Return codes are ignored and the response is destroyed either way,
    // so a reader must leave it destroyable after a failed parse.
    switch (data[0] % 11) {
    case 0: { ach_api_login_response_t r; ach_api_process_login_server_response(&r, &sr); ach_api_destroy_login_response(&r); break; }
    case 1: { ach_api_resolve_hash_response_t r; ach_api_process_resolve_hash_server_response(&r, &sr); ach_api_destroy_resolve_hash_response(&r); break; }
    case 2: { ach_api_fetch_game_sets_response_t r; ach_api_process_fetch_game_sets_server_response(&r, &sr); ach_api_destroy_fetch_game_sets_response(&r); break; }
    case 3: { ach_api_start_session_response_t r; ach_api_process_start_session_server_response(&r, &sr); ach_api_destroy_start_session_response(&r); break; }
    case 4: { ach_api_ping_response_t r; ach_api_process_ping_server_response(&r, &sr); ach_api_destroy_ping_response(&r); break; }
    case 5: { ach_api_award_achievement_response_t r; ach_api_process_award_achievement_server_response(&r, &sr); ach_api_destroy_response(&r.response); break; }
    case 6: { ach_api_submit_lboard_entry_response_t r; ach_api_process_submit_lboard_entry_server_response(&r, &sr); ach_api_destroy_response(&r.response); break; }
    case 7: { ach_api_fetch_user_unlocks_response_t r; ach_api_process_fetch_user_unlocks_server_response(&r, &sr); ach_api_destroy_fetch_user_unlocks_response(&r); break; }
    case 8: { ach_api_fetch_all_user_progress_response_t r; ach_api_process_fetch_all_user_progress_server_response(&r, &sr); ach_api_destroy_fetch_all_user_progress_response(&r); break; }
    case 9: { ach_api_fetch_game_titles_response_t r; ach_api_process_fetch_game_titles_server_response(&r, &sr); ach_api_destroy_fetch_game_titles_response(&r); break; }
    case 10: {
        // the stored start-session text is read from a terminated copy
        std::string text(bodyData, bodySize);
        ach_api_start_session_response_t r;
        ach_api_process_start_session_response(&r, text.c_str());
        ach_api_destroy_start_session_response(&r);
        break;
    }
    }
    return 0;
}
