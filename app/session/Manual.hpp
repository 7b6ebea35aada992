#pragma once
// Game manuals: PDF files kept per game in the documents folder under
// "Vantile/Media/manual/<system identifier>/<name>.pdf". Opening one publishes a
// ManualRequest that the manual viewer shows; a manual that is not there is fetched
// first (the fetch is supplied by the library; without one there is no manual).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantile::session {

struct ManualRequest {
    uint64_t id = 0;  // new for every request: the same manual opened twice shows twice
    std::filesystem::path path;
    std::string title;
};

// What the manual needs of the library record of a game.
struct ManualGame {
    std::string systemID;
    std::string title;
    std::optional<std::string> canonical;
    std::string fileTitle;
};

struct ManualResult {
    enum class Kind { ready, failed, none };
    Kind kind = Kind::none;
    std::filesystem::path path;  // ready
    std::string message;         // failed
};

// The folder of a system's manuals; absent for an identifier that is not a plain name.
std::optional<std::filesystem::path> manualFolder(const std::filesystem::path& documents, const std::string& systemID);
// The file name: the canonical name, else the file title, with & * / : ` < > ? \ | " made "_", and ".pdf".
std::string manualFileName(const ManualGame& game);

class ManualOpener {
public:
    using Fetch = std::function<void(const ManualGame&, std::function<void(ManualResult)>)>;

    std::filesystem::path documents;
    // Downloads a missing manual and answers on the main thread; absent: no service.
    Fetch fetch;
    // Display text of a title.
    std::function<std::string(const std::string&)> displayTitle = [](const std::string& t) { return t; };

    // Where the outcome goes (the app model's fields).
    std::function<void(ManualRequest)> onRequest;
    std::function<void(const std::string&)> onNotice;
    std::function<void(const std::string& title, const std::string& text)> onDialog;

    void open(const ManualGame& game);

private:
    uint64_t nextID_ = 1;
};

}  // namespace vantile::session
