// Drives a client through sign-in, loading, frames, unlocks, entries and retries while
// every server reply comes from the fuzz bytes: a game definition of valid shape whose
// definitions and replies the bytes rewrite, so the client's handling goes deep.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "achievements/client/Client.hpp"

using namespace vantile::ach;

namespace {

struct Run {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t ram[256] = {};
    uint64_t now = 0;

    // Past the end of the input this yields 0, so a run that has used up its bytes stays defined:
    // a later request reads mode 0, which serverCall answers with status 503.
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::string text(size_t max)
    {
        size_t n = byte() % (max + 1);
        std::string s;
        while (n-- && pos < size) {
            char c = static_cast<char>(data[pos++]);
            // Swapping quotes and backslashes for x keeps the text inside the JSON string it is
            // spliced into, so the structure around it in gameReply holds whatever the bytes are.
            s.push_back(c == '"' || c == '\\' ? 'x' : c);
        }
        return s;
    }
};
// The client's callbacks are plain functions, so they reach the current input through this
// pointer. It must be set before the client is created and stay set until the client is destroyed.
Run* run = nullptr;

std::string gameReply()
{
    // Achievement 101 takes its whole condition from the input, while 102 keeps a fixed measured
    // condition and varies just the target from 0 to 255, so one definition has a known shape.
    std::string ach = "{\"ID\":101,\"Title\":\"A\",\"Description\":\"d\",\"Flags\":3,\"Points\":5,\"MemAddr\":\"" +
                      run->text(40) + "\",\"Author\":\"me\",\"BadgeName\":\"1\",\"Created\":1,\"Modified\":2},"
                      "{\"ID\":102,\"Title\":\"B\",\"Description\":\"d\",\"Flags\":3,\"Points\":5,\"MemAddr\":\"M:0xH0001=" +
                      std::to_string(run->byte()) + "\",\"Author\":\"me\",\"BadgeName\":\"1\",\"Created\":1,\"Modified\":2}";
    std::string lb = "{\"ID\":7,\"Title\":\"L\",\"Description\":\"d\",\"Mem\":\"STA:0xH0002=1::CAN:0xH0003=1::SUB:0xH0004=1::VAL:" +
                     run->text(20) + "\",\"Format\":\"SCORE\"},{\"ID\":8,\"Title\":\"M\",\"Description\":\"d\",\"Mem\":\"STA:0xH0002=1::CAN:0=1::SUB:0xH0004=1::VAL:0xH0005\",\"Format\":\"TIME\"}";
    return "{\"Success\":true,\"GameId\":42,\"Title\":\"G\",\"ConsoleId\":7,\"ImageIconUrl\":\"u\",\"RichPresencePatch\":\"" +
           run->text(30) + "\",\"Sets\":[{\"AchievementSetId\":42,\"GameId\":42,\"Title\":\"G\",\"Type\":\"core\","
           "\"ImageIconUrl\":\"u\",\"Achievements\":[" + ach + "],\"Leaderboards\":[" + lb + "]}]}";
}

void serverCall(const ach_api_request_t* request, ach_client_server_callback_t callback, void* data, ach_client_t*)
{
    std::string post = request->post_data ? request->post_data : "";
    std::string body;
    // The low three bits pick the status and bit 3 the body, independently: 0x02 gives 200 with a
    // built reply, 0x0A gives 200 with raw text, 0x08 gives 503 with raw text. The startsession
    // branch ignores bit 3.
    uint8_t mode = run->byte();
    int status = (mode & 7) == 0 ? 503 : (mode & 7) == 1 ? -2 : 200;
    if (post.find("r=login2") != std::string::npos)
        body = (mode & 8) ? run->text(60) : "{\"Success\":true,\"User\":\"U\",\"Token\":\"T\"}";
    else if (post.find("r=achievementsets") != std::string::npos)
        body = (mode & 8) ? run->text(80) : gameReply();
    else if (post.find("r=gameid") != std::string::npos)
        body = (mode & 8) ? run->text(40) : "{\"Success\":true,\"GameID\":" + std::to_string(run->byte() % 3 * 21) + "}";
    else if (post.find("r=startsession") != std::string::npos)
        body = "{\"Success\":true,\"HardcoreUnlocks\":[{\"ID\":" + std::to_string(run->byte() % 4 + 100) +
               ",\"When\":1}],\"Unlocks\":[]}";
    else
        body = (mode & 8) ? run->text(80)
                          : "{\"Success\":true,\"Score\":1,\"AchievementID\":101,\"AchievementsRemaining\":0,"
                            "\"Response\":{\"Score\":3,\"BestScore\":4,\"RankInfo\":{\"Rank\":1,\"NumEntries\":\"2\"},"
                            "\"TopEntries\":[{\"User\":\"A\",\"Rank\":1,\"Score\":9}]}}";
    ach_api_server_response_t s{body.c_str(), body.size(), status};
    // The callback runs inside the client's own request, so a follow-up request re-enters
    // serverCall before this one returns. The response points into body, which lives just as long
    // as this call.
    callback(&s, data);
}

uint32_t readMemory(uint32_t address, uint8_t* buffer, uint32_t n, ach_client_t*)
{
    for (uint32_t i = 0; i < n; ++i) {
        // Stopping at the first byte outside ram gives a short count: address 254 with n 4 copies
        // two bytes and returns 2.
        if (address + i >= sizeof(run->ram))
            return i;
        buffer[i] = run->ram[address + i];
    }
    return n;
}

uint64_t clock(const ach_client_t*) { return run->now; }
void onEvent(const ach_client_event_t*, ach_client_t*) {}
void done(int, const char*, ach_client_t*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run r{data, size};
    run = &r;
    ach_client_t* c = ach_client_create(readMemory, serverCall);
    ach_client_set_get_time_millisecs(c, clock);
    ach_client_set_event_handler(c, onEvent);
    uint8_t flags = r.byte();
    ach_client_set_hardcore_enabled(c, flags & 1);
    ach_client_set_spectator_mode_enabled(c, flags & 2);
    ach_client_begin_login_with_password(c, "U", "p", done, nullptr);
    uint8_t rom[16] = {};
    // Console 0 with a path of several candidate consoles tries each while unknown.
    if (flags & 4)
        ach_client_begin_identify_and_load_game(c, 0, "game.dsk", rom, sizeof(rom), done, nullptr);
    else
        ach_client_begin_identify_and_load_game(c, 7, nullptr, rom, sizeof(rom), done, nullptr);
    for (int frame = 0; frame < 64 && r.pos < r.size; ++frame) {
        uint8_t op = r.byte();
        // The low three bits choose address 0 to 7, which covers the fixed addresses in gameReply,
        // and the upper five move the clock. An op of 0x1A writes address 2, the start condition
        // of both boards, and adds 3 * 500 = 1500 ms.
        r.ram[op & 7] = r.byte();
        r.now += (op >> 3) * 500;
        ach_client_do_frame(c);
        if (op == 0xFF) {
            std::vector<uint8_t> blob(ach_client_progress_size(c));
            ach_client_serialize_progress_sized(c, blob.data(), blob.size());
            // Overwriting one byte in seven leaves most of the saved state intact, so the restore
            // can get past its first fields before it meets a changed one.
            for (size_t i = 0; i < blob.size() && r.pos < r.size; i += 7)
                blob[i] = r.byte();
            ach_client_deserialize_progress_sized(c, blob.data(), blob.size());
        } else if (op == 0xFD) {
            rom[r.byte() & 15] = r.byte();
            ach_client_begin_identify_and_change_media(c, (r.byte() & 1) ? "disc.nes" : nullptr, rom, sizeof(rom),
                                                       done, nullptr);
        } else if (op == 0xFE) {
            // Turning hardcore on halts processing until a reset, so the reset follows at once and
            // later frames still do work.
            ach_client_set_hardcore_enabled(c, !ach_client_get_hardcore_enabled(c));
            ach_client_reset(c);
        }
    }
    ach_client_achievement_list_t* list = ach_client_create_achievement_list(c, r.byte() & 3, r.byte() & 1);
    ach_client_destroy_achievement_list(list);
    ach_client_destroy(c);
    run = nullptr;
    return 0;
}
