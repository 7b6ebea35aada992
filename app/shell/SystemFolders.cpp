#include "app/shell/SystemFolders.hpp"

#include "app/library/GameSystem.hpp"

namespace vantile::shell {

std::vector<SystemFolderLine> systemFolderLines() {
    std::vector<SystemFolderLine> out;
    for (const auto& system : library::GameSystem::all()) {
        // The system's id is one of its folders and the one every other text names: the
        // paragraph above the list, the empty library, the bundled demo library's folders
        // and the checkpoints' folders. A line naming a catalogue's first folder instead
        // ("ROMs/genesis") would contradict them all, so the id leads and the other names
        // the scan also reads follow it in brackets.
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
