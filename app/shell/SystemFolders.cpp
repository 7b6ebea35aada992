#include "app/shell/SystemFolders.hpp"

#include "app/library/GameSystem.hpp"

namespace vantile::shell {

std::vector<SystemFolderLine> systemFolderLines() {
    std::vector<SystemFolderLine> out;
    for (const auto& system : library::GameSystem::all()) {
        // The system's id is one of its folders: the one the other texts name.
        std::string others;
        for (const auto& folder : system.folders) {
            if (folder == system.id) continue;
            others += (others.empty() ? "" : ", ") + folder;
        }
        out.push_back({"ROMs/" + system.id, others.empty() ? system.name : system.name + " (or " + others + ")"});
    }
    return out;
}

}  // namespace vantile::shell
