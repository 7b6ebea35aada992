#include "app/library/RomFolder.hpp"

#include "app/base/AppPaths.hpp"
#include "app/base/LaunchArguments.hpp"
#include "platform/UserDefaults.hpp"

namespace vantile::library {

namespace {
// A chosen folder that went away keeps its path: the rescan then reports it missing
// and keeps the library, where the default folder would have emptied it.
FolderLocation::Setup romSetup() { return {RomFolder::bookmarkKeyName, "--roms", "ROMs", true}; }
}  // namespace

RomFolder& RomFolder::shared() {
    static RomFolder folder(LaunchArguments::get(), platform::UserDefaults::standard());
    return folder;
}

RomFolder::RomFolder(const std::vector<std::string>& arguments, platform::UserDefaults& defaults)
    : RomFolder(arguments, defaults, AppPaths::documentsFolder) {}

RomFolder::RomFolder(const std::vector<std::string>& arguments, platform::UserDefaults& defaults,
                     std::function<std::filesystem::path(const std::string&)> documentsFolder)
    : FolderLocation(romSetup(), arguments, defaults, std::move(documentsFolder)) {}

}  // namespace vantile::library
