#include "app/screens/EmptyLibrary.hpp"

namespace vantile::screens {

using Role = shell::Palette::Role;

double EmptyLibrary::gap(Kind row, Kind next) {
    auto instruction = [](Kind k) { return k == Kind::heading || k == Kind::instruction || k == Kind::note; };
    return instruction(row) && instruction(next) ? kInstructionSpacing : kSpacing;
}

std::vector<EmptyLibrary::Row> EmptyLibrary::rows(bool scanning, const std::string& status,
                                                  const std::string& documents) {
    std::vector<Row> out;
    if (scanning) {
        out.push_back({Kind::title, "Looking for games\u2026", "", 18, true, Role::text});
        if (!status.empty()) out.push_back({Kind::status, status, "", 14, false, Role::secondary});
        return out;
    }
    out.push_back({Kind::title, "No games found yet", "", 22, true, Role::text});
    // On a desktop the two folders are copied, not carried over from another computer by
    // cable: the steps name the folder they go into and the file manager, in place of a
    // phone or tablet to connect.
    out.push_back({Kind::heading, "Copy two folders into " + documents + ":", "", 16, true, Role::text});
    out.push_back({Kind::instruction,
                   "ROMs, with a folder for each system inside it, named by the system's short name: "
                   "ROMs/nes, ROMs/snes, ROMs/megadrive (or genesis), ROMs/gb, ROMs/gbc, ROMs/gba, ROMs/pcengine, "
                   "ROMs/amiga, ROMs/c64\u2026",
                   "ROMs", 15, false, Role::text});
    out.push_back({Kind::instruction, "bios, your BIOS files (for the systems that need them).", "bios", 15, false,
                   Role::text});
    out.push_back({Kind::note, "Copy them with your file manager or any copy command, then choose Look Again.", "", 15,
                   false, Role::secondary});
    out.push_back({Kind::buttons, "", "", 15, true, Role::text});
    out.push_back({Kind::settingsLink, "Or choose a folder you already have, in Settings", "", 13, false, Role::accent});
    return out;
}

}  // namespace vantile::screens
