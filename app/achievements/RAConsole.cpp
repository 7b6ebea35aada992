/*
 * Translates the library's system names into the numeric console ids of the achievement runtime.
 * One constant table feeds both the lookup by name and the list of every id in use, while the disc
 * consoles are a separate set and the display name comes from the runtime. The tables are built on
 * first use and handed out by reference, so callers can keep those references while the program
 * runs.
 */
#include "app/achievements/RAConsole.hpp"

#include <map>

#include "achievements/runtime/Runtime.hpp"

namespace achievements::RAConsole {

namespace {
// Building the rows inside the function makes them ready whenever they are first needed, even
// during the start-up of other static objects.
const std::map<std::string, std::vector<uint32_t>>& table()
{
    static const std::map<std::string, std::vector<uint32_t>> rows = {
        {"nes", {7, 81}},         {"famicom", {7, 81}},      {"fds", {81, 7}},          {"snes", {3}},
        {"sfc", {3}},             {"n64", {2}},              {"gb", {4, 6}},            {"gbc", {6, 4}},
        {"gba", {5}},             {"mastersystem", {11}},    {"gamegear", {15}},        {"sg-1000", {33}},
        {"megadrive", {1}},       {"genesis", {1}},          {"pcengine", {8, 76}},     {"atari2600", {25}},
        {"apple2", {38}},         {"vectrex", {46}},         {"zxspectrum", {59}},      {"gameandwatch", {60}},
        {"supergrafx", {8}},      {"wonderswan", {53}},      {"wonderswancolor", {53}}, {"intellivision", {45}},
        {"cps1", {27}},           {"cps2", {27}},            {"cps3", {27}},            {"atari5200", {50}},
        {"atari7800", {51}},      {"atarilynx", {13}},       {"atarijaguar", {17}},     {"colecovision", {44}},
        {"odyssey2", {23}},       {"gc", {16}},              {"wii", {19}},             {"nds", {18, 78}},
        {"virtualboy", {28}},     {"sega32x", {10}},         {"segacd", {9}},           {"saturn", {39}},
        {"dreamcast", {40}},      {"pcenginecd", {76}},      {"pcfx", {49}},            {"ngp", {14}},
        {"ngpc", {14}},           {"zx81", {31}},            {"c64", {30}},             {"vic20", {34}},
        {"amstradcpc", {37}},     {"gx4000", {37}},          {"amiga", {35}},           {"amiga1200", {35}},
        {"amigacd32", {35}},      {"amigademos", {35}},      {"msx", {29}},             {"msx1", {29}},
        {"msx2", {29}},           {"pc88", {47}},            {"pc98", {48}},            {"x68000", {52}},
        {"x1", {64}},             {"3do", {43}},             {"cdi", {42}},             {"psx", {12}},
        {"ps2", {21}},            {"psp", {41}},             {"xbox", {22}},            {"dos", {26}},
        {"arcade", {27}},         {"atomiswave", {27}},      {"naomi", {27}},
    };
    return rows;
}
}  // namespace

// Needs the exact key, in lower case as in the table. The order of a row is kept: gb gives 4 then
// 6, gbc gives 6 then 4.
const std::vector<uint32_t>& ids(const std::string& librarySystem)
{
    // An unknown system gets this empty list, which outlives the call as the returned reference
    // requires.
    static const std::vector<uint32_t> none;
    auto it = table().find(librarySystem);
    return it == table().end() ? none : it->second;
}

const std::vector<uint32_t>& everyConsole()
{
    static const std::vector<uint32_t> all = [] {
        // The set drops ids shared by several systems, such as 27 for cps1 and arcade, and leaves
        // the result in ascending order.
        std::set<uint32_t> ids;
        for (const auto& [system, row] : table())
            ids.insert(row.begin(), row.end());
        return std::vector<uint32_t>(ids.begin(), ids.end());
    }();
    return all;
}

const std::set<uint32_t>& discConsoles()
{
    // Not derived from the table: 56, 77 and 82 belong to no row there, so a new disc system has
    // to be entered in both places.
    static const std::set<uint32_t> discs = {9, 12, 16, 19, 21, 22, 39, 40, 41, 42, 43, 49, 56, 76, 77, 82};
    return discs;
}

std::string name(uint32_t console)
{
    return vantile::ach::ach_console_name(console);
}

}  // namespace achievements::RAConsole
