#pragma once
// Where the ROM folder is: the folder given with "--roms", else the folder the user
// chose, else "ROMs" in the documents. Every Game::path is relative to it.

#include "app/library/FolderLocation.hpp"

namespace vantile::library {

class RomFolder : public FolderLocation {
public:
    static RomFolder& shared();
    static constexpr const char* bookmarkKeyName = "ROM Folder Bookmark";

    RomFolder(const std::vector<std::string>& arguments, platform::UserDefaults& defaults);
    RomFolder(const std::vector<std::string>& arguments, platform::UserDefaults& defaults,
              std::function<std::filesystem::path(const std::string&)> documentsFolder);
};

}  // namespace vantile::library
