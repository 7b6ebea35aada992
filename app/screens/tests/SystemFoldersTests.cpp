// The help's list of system folders is the one the scan reads: a game put in a folder
// the list names is found as the list's system, and the folders the help's and the
// empty library's texts name are the list's.
#include "app/library/GameSystem.hpp"
#include "app/library/RomScanner.hpp"
#include "app/screens/EmptyLibrary.hpp"
#include "app/shell/SystemFolders.hpp"
#include "emukit/CheckpointStore.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

using namespace vantile;
using namespace vantile::shell;

TEST(SystemFolders, TheHelpsListIsTheOneTheScanReads) {
    auto lines = systemFolderLines();
    const auto& systems = library::GameSystem::all();
    ASSERT_EQ(lines.size(), systems.size());
    auto root = std::filesystem::temp_directory_path() / ("vantile-system-folders-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::set<std::string> listed;
    for (size_t i = 0; i < systems.size(); ++i) {
        const auto& system = systems[i];
        SCOPED_TRACE(system.id);
        ASSERT_EQ(lines[i].folder.rfind("ROMs/", 0), 0u);
        std::string folder = lines[i].folder.substr(5);
        listed.insert(folder);
        EXPECT_EQ(lines[i].system.rfind(system.name, 0), 0u);
        // The name the demo library lays out and the checkpoints are kept under.
        EXPECT_EQ(folder, system.id);
        EXPECT_EQ(library::GameSystem::forFolder(folder), &system);
        // Every other name the scan reads is said on the line.
        for (const auto& other : system.folders)
            if (other != folder) EXPECT_NE(lines[i].system.find(other), std::string::npos) << other;
        // A file the system plays, where the line says.
        std::string extension = system.extensions.front();
        ASSERT_TRUE(platform::writeFileAtomically(root / "ROMs" / folder / ("Game." + extension),
                                                  std::vector<uint8_t>{1, 2, 3}));
    }
    auto result = library::RomScanner::scan(root / "ROMs", nullptr);
    for (const auto& system : systems) {
        SCOPED_TRACE(system.id);
        auto it = result.games.find(system.id);
        ASSERT_NE(it, result.games.end()) << "nothing found in ROMs/" << system.id;
        ASSERT_EQ(it->second.size(), 1u);
        EXPECT_EQ(it->second[0].path, system.id + "/Game." + system.extensions.front());
    }
    std::filesystem::remove_all(root);

    // The folders the texts above the list name.
    for (const auto& row : screens::EmptyLibrary::rows(false, "", "/docs")) {
        for (size_t at = row.text.find("ROMs/"); at != std::string::npos; at = row.text.find("ROMs/", at + 5)) {
            size_t end = row.text.find_first_of(",\u2026 ", at + 5);
            std::string folder = row.text.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
            EXPECT_TRUE(listed.count(folder)) << "the empty library names ROMs/" << folder;
        }
    }
}

// The checkpoints of a system's games lie under the folder name the list gives it.
TEST(SystemFolders, CheckpointsAreKeptUnderTheListedName) {
    for (const auto& line : systemFolderLines()) {
        const auto* system = library::GameSystem::forFolder(line.folder.substr(5));
        ASSERT_TRUE(system) << line.folder;
        if (vantileSystems(system->core).empty()) continue;  // a system Vantile does not play keeps none
        EXPECT_EQ("ROMs/" + CheckpointStore::systemFolder(system->core), line.folder);
    }
}
