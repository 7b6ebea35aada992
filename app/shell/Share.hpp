#pragma once
// The program's shared files (licence texts, logo pictures): $VANTILE_SHARE when set,
// else share/vantile beside the installed program, else the source tree's copy.

#include <filesystem>

namespace vantile::shell {

std::filesystem::path shareFolder();

}  // namespace vantile::shell
