/*
 * Resolves the folder on each request in a fixed order: launch override, folder remembered in this
 * run, stored path, default. The override is set in the constructor only and read without the
 * lock, which guards accessed_ and keeps it in step with the stored key.
 */
#include "app/library/FolderLocation.hpp"

#include "app/base/LaunchArguments.hpp"
#include "platform/UserDefaults.hpp"

#include <dirent.h>

namespace vantile::library {

bool isReadableFolder(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    ::closedir(dir);
    return true;
}

FolderLocation::FolderLocation(Setup setup, const std::vector<std::string>& arguments,
                               platform::UserDefaults& defaults,
                               std::function<std::filesystem::path(const std::string&)> documentsFolder)
    : setup_(std::move(setup)), defaults_(defaults), documentsFolder_(std::move(documentsFolder)) {
    if (auto value = LaunchArguments::valueAfter(arguments, setup_.flag)) override_ = std::filesystem::path(*value);
}

std::filesystem::path FolderLocation::url() {
    if (override_) return *override_;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (accessed_) return *accessed_;
        // The stored "bookmark" is the folder's absolute path; it resolves while the
        // folder can be listed.
        if (auto stored = defaults_.string(setup_.bookmarkKey); stored && !stored->empty()) {
            std::filesystem::path folder(*stored);
            if (folder.is_absolute() && isReadableFolder(folder)) {
                accessed_ = folder;
                return folder;
            }
            // Not put in accessed_, so the next call tries the stored path again and finds the
            // folder once it is back.
            if (setup_.keepUnresolved && folder.is_absolute()) return folder;
        }
    }
    return documentsFolder_(setup_.defaultName);
}

// A stored path that no longer resolves still counts as a choice, even while url() answers the
// default folder.
bool FolderLocation::isDefault() const { return !override_ && !defaults_.has(setup_.bookmarkKey); }

void FolderLocation::useDefault() {
    std::lock_guard<std::mutex> guard(lock_);
    accessed_.reset();
    defaults_.remove(setup_.bookmarkKey);
}

void FolderLocation::choose(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> guard(lock_);
    // Set before the path is made absolute, so the choice holds for this run even if that step
    // fails and nothing is stored.
    accessed_ = folder;
    // Only an absolute path can be found again at the next launch.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(folder, ec);
    if (!ec) defaults_.set(setup_.bookmarkKey, absolute.string());
}

}  // namespace vantile::library
