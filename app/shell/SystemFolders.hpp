#pragma once
// The list of system folders the help on adding games shows: one line per system, the
// folder its games go in (the name the demo library and the checkpoints use) and the
// other names the scan reads for it as well.

#include <string>
#include <vector>

namespace vantile::shell {

struct SystemFolderLine {
    std::string folder;  // "ROMs/nes"
    std::string system;  // "Nintendo Entertainment System (or famicom, fds)"
};

std::vector<SystemFolderLine> systemFolderLines();

}  // namespace vantile::shell
