#pragma once
// Game information kept on disk so each game is asked about once: one record file or
// one ".none" marker per game, the 3-D box pictures and the manuals. The network calls
// (box3D, manual) block: run them off the UI thread.

#include "app/library/Game.hpp"
#include "app/library/Pictures.hpp"
#include "app/library/ScreenScraper.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vantile::library {

// The file-name stem for a text that may be long: the text itself when it fits in
// 200 bytes, else its first bytes (whole UTF-8 characters), "~" and a hash of `whole`,
// so that distinct long names stay distinct and every name stays under 255 bytes.
std::string fittedStem(const std::string& stem, const std::string& whole);

class InfoStore {
public:
    struct ManualResult {
        enum class Kind { ready, failed, none };
        Kind kind = Kind::none;
        std::filesystem::path file;  // ready
        std::string message;         // failed
    };
    struct Environment {
        std::filesystem::path infoFolder;   // application support/Vantile/Info
        std::filesystem::path box3DFolder;  // caches/Box3D
        std::filesystem::path manualRoot;   // documents/Vantile/Media/manual
        ScreenScraper* scraper = nullptr;
        platform::HTTPClient* http = nullptr;
    };
    static Environment standardEnvironment();
    static InfoStore& shared();
    explicit InfoStore(Environment environment);

    // The game's id with "%" written "%25" and "/" written "%2F", fitted to the
    // file-name limit: distinct ids give distinct keys.
    static std::string key(const Game& game);
    // The manual's file stem: canonical name (else file title) with & * / : ` < > ? \ |
    // and the double quote replaced by "_", fitted to the file-name limit.
    static std::string manualName(const Game& game);

    // The information folder, created when missing (errors ignored).
    std::filesystem::path folder() const;
    bool isKnown(const std::string& key);
    void insertKnown(const std::string& key);

    std::optional<GameInfo> info(const Game& game);
    PicturePtr box3D(const Game& game, const GameInfo& info);
    // What the manual request says while game information is off (no usable screenscraper.json).
    static std::string offText();
    ManualResult manual(const Game& game);

    static constexpr uint64_t maxManualBytes = 256ull << 20;

private:
    void loadKnown();  // with lock_ held

    Environment env_;
    std::mutex lock_;
    bool loaded_ = false;
    std::set<std::string> known_;
};

}  // namespace vantile::library
