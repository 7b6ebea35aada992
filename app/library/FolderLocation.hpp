#pragma once
// A folder the user may move: the one given at launch ("--roms DIR", "--bios DIR"),
// else the one the user chose (kept in the user defaults as its path), else a default
// folder in the documents. The ROM folder and the bios folder are two of these.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantile::platform {
class UserDefaults;
}

namespace vantile::library {

class FolderLocation {
public:
    struct Setup {
        std::string bookmarkKey;  // user-defaults key of the chosen folder
        std::string flag;         // launch argument naming a folder for this run
        std::string defaultName;  // documents subfolder used by default
        // A chosen folder that no longer resolves: true keeps answering its path (so
        // readers find it missing and change nothing), false falls back to the default.
        bool keepUnresolved = false;
    };

    FolderLocation(Setup setup, const std::vector<std::string>& arguments, platform::UserDefaults& defaults,
                   std::function<std::filesystem::path(const std::string&)> documentsFolder);

    // The folder now. Safe from any thread.
    std::filesystem::path url();
    // No launch folder and nothing stored.
    bool isDefault() const;
    void useDefault();
    void choose(const std::filesystem::path& folder);

    const std::optional<std::filesystem::path>& overrideFolder() const { return override_; }
    const std::string& bookmarkKey() const { return setup_.bookmarkKey; }

private:
    Setup setup_;
    platform::UserDefaults& defaults_;
    std::function<std::filesystem::path(const std::string&)> documentsFolder_;
    std::optional<std::filesystem::path> override_;
    mutable std::mutex lock_;
    std::optional<std::filesystem::path> accessed_;
};

// Whether `folder` is a folder this process can list.
bool isReadableFolder(const std::filesystem::path& folder);

}  // namespace vantile::library
