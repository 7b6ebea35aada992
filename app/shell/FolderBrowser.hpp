#pragma once
// The in-app folder picker: starts at the folder in use, lists the parent and the
// sorted subfolders of the folder shown, offers a few places (home, documents, the
// removable drives, the root), opens a folder on confirm and picks the folder shown on
// options or the "Choose" hint; back cancels. A folder that cannot be read shows empty.

#include "app/session/MenuInput.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantile::shell {

// The name as text that is valid UTF-8: each byte that is not part of a valid sequence
// becomes U+FFFD.
std::string safeDisplayName(const std::string& raw);

class FolderBrowser {
public:
    struct Place {
        std::string label;
        std::filesystem::path path;
    };
    struct Row {
        std::string label;  // safe to show
        std::filesystem::path path;
        bool parent = false;
    };
    // Called once with the picked folder, or none when cancelled.
    using Done = std::function<void(const std::optional<std::filesystem::path>&)>;

    FolderBrowser(std::string title, std::filesystem::path start, std::vector<Place> places, Done done);

    static std::vector<Place> standardPlaces(const std::filesystem::path& documents);

    const std::string& title() const { return title_; }
    const std::filesystem::path& folder() const { return folder_; }
    const std::vector<Row>& rows() const { return rows_; }
    const std::vector<Place>& places() const { return places_; }
    int selected() const { return selected_; }
    // Rows the view shows at a time (Page Up and Page Down move that far).
    void setPageRows(int rows) { pageRows_ = rows; }
    bool finished() const { return finished_; }

    void open(const std::filesystem::path& folder);
    void hear(session::MenuCommand command);
    void tap(int index);  // selects and opens
    void choose();        // picks the folder shown
    void cancel();

private:
    void finish(const std::optional<std::filesystem::path>& result);

    std::string title_;
    std::filesystem::path folder_;
    std::vector<Place> places_;
    Done done_;
    std::vector<Row> rows_;
    int selected_ = 0;
    int pageRows_ = 8;
    int place_ = -1;
    bool finished_ = false;
};

}  // namespace vantile::shell
