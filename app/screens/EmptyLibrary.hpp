#pragma once
// What the home screen shows with no shelves: a looking state while a scan runs, and
// otherwise how to fill the library, with buttons to look again, read the help or
// choose a folder in the settings.

#include "app/shell/Palette.hpp"

#include <string>
#include <vector>

namespace vantile::screens {

struct EmptyLibrary {
    static constexpr double kMaxWidth = 560;
    static constexpr double kPadding = 26;
    static constexpr double kSpacing = 14;

    enum class Kind { title, status, heading, instruction, note, buttons, settingsLink };
    enum class Action { none, lookAgain, help, settings };
    struct Row {
        Kind kind;
        std::string text;
        std::string bold;  // a leading run drawn bold, part of `text`
        double size;
        bool semibold;
        shell::Palette::Role colour;
    };
    static constexpr double kInstructionSpacing = 10;  // inside the block of instructions
    static constexpr double kPillPadding = 16, kPillPaddingY = 10;
    // The space between a row and the next: the column's spacing, or the instructions'
    // own between two of their lines.
    static double gap(Kind row, Kind next);
    // The rows for the scan state; `documents` is the folder the ROMs and bios go in.
    static std::vector<Row> rows(bool scanning, const std::string& status, const std::string& documents);

    struct Pill {
        const char* title;
        bool filled;
        Action action;
    };
    static constexpr Pill kPills[2] = {{"Look Again", true, Action::lookAgain},
                                       {"How to Add Games", false, Action::help}};
};

}  // namespace vantile::screens
