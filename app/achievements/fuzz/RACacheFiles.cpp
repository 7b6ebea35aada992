// The information service's cache files as the disk may hold them: a valid game record,
// hash and title file that the fuzz bytes edit (overwrite, XOR, cut), decoded as on start.
// A record that decodes must survive being written and read again unchanged.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/achievements/RAGameInfo.hpp"
#include "app/achievements/RAInfoService.hpp"

using namespace achievements;
using nlohmann::json;

namespace {

const std::string& validGame()
{
    static const std::string text = [] {
        RAAchievementInfo a{9001, "Thirty frames", "Let the demo run", 5, "https://x.test/b.png",
                            "https://x.test/b_lock.png", 50, 4, RAAchievementKind::win, false};
        RAGameInfo game{4242, "Vantile Demo", 7, "https://x.test/i.png",
                        {{1, "Core", true, {a, a}}, {2, "Bonus", false, {a}}}, 1700000000.25};
        return toJSON(game)->dump();
    }();
    return text;
}

const std::string validFiles[] = {
    R"({"2|/g/a.nes|16|1600000000|7,81":{"candidates":[{"hash":"0123456789abcdef0123456789abcdef","console":7}]}})",
    R"({"0123456789abcdef0123456789abcdef":{"id":4242,"date":1700000000.5}})",
    R"({"4242":{"title":"Vantile Demo","imageURL":"https://x.test/i.png"},"7":{"title":"Other"}})",
};

// Edits: [op, position, value] triples; op 0 overwrites, 1 XORs, 2 cuts the text short.
std::string edit(std::string text, const uint8_t*& data, size_t& size)
{
    while (size >= 3 && !text.empty()) {
        uint8_t op = data[0] % 4;
        size_t at = data[1] * text.size() / 256;
        uint8_t value = data[2];
        data += 3;
        size -= 3;
        if (op == 3)
            break;  // the rest edits the next file
        if (op == 0)
            text[at] = static_cast<char>(value);
        else if (op == 1)
            text[at] ^= static_cast<char>(value);
        else
            text.resize(at);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The folder goes with the process: a static's destructor runs as the program exits.
    static const struct CacheFolder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vantile-fuzz-ra-cache-" + std::to_string(getpid()));
        ~CacheFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cache;
    const std::filesystem::path& folder = cache.path;
    std::string game = edit(validGame(), data, size);
    auto parsed = json::parse(game, nullptr, false);
    if (auto record = gameInfo(parsed)) {
        auto again = toJSON(*record);
        if (!again || gameInfo(*again) != record)
            std::abort();
    }
    // The files read when the service starts.
    std::filesystem::create_directories(folder);
    const char* names[] = {"hashes.json", "gameids.json", "titles.json"};
    // Each file is removed and written anew: a file cut to nothing and written again is
    // flushed to the disk as it is closed (ext4 guards replaced contents so), most of an
    // input's time.
    for (int i = 0; i < 3; ++i) {
        std::error_code ec;
        std::filesystem::remove(folder / names[i], ec);
        std::ofstream(folder / names[i], std::ios::binary) << edit(validFiles[i], data, size);
    }
    RAInfoService service(folder);
    return 0;
}
