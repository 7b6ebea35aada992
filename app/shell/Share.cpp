/*
 * Looks the folder up afresh at each call and returns the first candidate that applies, without
 * checking that an environment override exists.
 */
#include "app/shell/Share.hpp"

#include <cstdlib>
#include <system_error>

namespace vantile::shell {

std::filesystem::path shareFolder() {
    if (const char* v = std::getenv("VANTILE_SHARE"); v && *v) return v;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = exe.parent_path().parent_path() / "share" / "vantile";
        // The licenses subfolder marks an installed tree: /opt/x/bin/app leads to
        // /opt/x/share/vantile.
        if (std::filesystem::is_directory(installed / "licenses", ec)) return installed;
    }
    return VANTILE_SHARE_SOURCE;
}

}  // namespace vantile::shell
