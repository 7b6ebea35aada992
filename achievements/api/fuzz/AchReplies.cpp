// Fuzzes every reply reader with the body bytes; the first byte picks the reader and
// the status code.
#include <cstdint>
#include <string>

#include "achievements/api/Api.hpp"

using namespace vantile::ach;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int statuses[] = {200, 401, 500, 522, -2, 0, 523, 404};
    ach_api_server_response_t sr{reinterpret_cast<const char*>(data + 1), size - 1, statuses[(data[0] >> 4) & 7]};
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
        std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        ach_api_start_session_response_t r;
        ach_api_process_start_session_response(&r, text.c_str());
        ach_api_destroy_start_session_response(&r);
        break;
    }
    }
    return 0;
}
