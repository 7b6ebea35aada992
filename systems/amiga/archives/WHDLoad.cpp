/*
 * Turns the entries of a game archive into the file list, volume name and command line of a
 * bootable disk. WHDLoad::prepare picks the slave, fetches the WHDLoad program through the
 * caller's loader, reads options from the slave's icon, and builds the command line that it then
 * writes into S/Startup-Sequence. The support table drives which further files are asked for and
 * where they go. Paths are compared through lower() when looking for the slave, its icon and its
 * data folder, while the bytes written to the disk keep their case.
 */
#include "systems/amiga/archives/WHDLoad.hpp"

#include "systems/amiga/archives/DiskObject.hpp"
#include "systems/amiga/archives/LHA.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vantile::amiga {

namespace {

// Works on single Latin-1 bytes, where a small letter lies 0x20 above its capital (0xC4 becomes
// 0xE4). UTF-8 text would be corrupted by it.
std::string lower(std::string s) {
    for (char& ch : s) {
        auto c = static_cast<unsigned char>(ch);
        // ASCII and the Latin-1 capitals (but the multiplication sign)
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) ch = static_cast<char>(c + 0x20);
    }
    return s;
}

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Empty parts are left out, so leading, trailing and doubled slashes do no harm: "a//b/" gives "a"
// and "b". An empty path gives an empty list.
std::vector<std::string> pieces(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// Strips blanks, tabs and the Latin-1 no-break space (0xA0) from both ends; a string of nothing
// else becomes empty.
std::string trimmed(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || static_cast<unsigned char>(c) == 0xA0; };
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::optional<std::vector<uint8_t>> readHostFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::vector<uint8_t> data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad()) return std::nullopt;
    return data;
}

}  // namespace

WHDError WHDError::noSlave() {
    return {Kind::noSlave, "This archive holds no WHDLoad slave (a .slave file), so Vantile cannot start it."};
}
WHDError WHDError::noWHDLoad() {
    return {Kind::noWHDLoad,
            "WHDLoad games need WHDLoad itself: put its C/WHDLoad program in a WHDLoad folder in Settings \u25B8 BIOS "
            "(the C, Devs, Libs and S folders of an existing WHDLoad installation will do)."};
}

// The table is built once, on the first call. WHDLoad itself must stay the first entry, because
// prepare() takes the program's names from support()[0]; the other entries are optional, and
// prepare() leaves out those the loader does not find.
const std::vector<WHDLoad::Support>& WHDLoad::support() {
    static const std::vector<Support> list = [] {
        std::vector<Support> l;
        l.push_back({{"WHDLoad/C/WHDLoad", "WHDLoad/WHDLoad/C/WHDLoad"}, "C/WHDLoad", true});
        for (const char* n : {"Assign", "MakeDir", "Execute", "Delete", "Type", "Copy", "List", "Dir", "Rename",
                              "MemClear", "xfdDecrunch", "IconX", "ClickNot"})
            l.push_back({{std::string("WHDLoad/C/") + n}, std::string("C/") + n, false});
        for (const char* n : {"system-configuration", "system-configuration-default", "system-configuration-native",
                              "Monitors/NTSC", "Monitors/PAL"})
            l.push_back({{std::string("WHDLoad/Devs/") + n}, std::string("Devs/") + n, false});
        for (const char* n :
             {"xfdmaster", "xpkmaster", "lowlevel", "reqtools", "asl", "commodities", "parm", "mathieeedoubbas"})
            l.push_back({{std::string("WHDLoad/Libs/") + n + ".library"}, std::string("Libs/") + n + ".library", false});
        for (const char* n : {"xpkDLTA", "xpkSQSH", "xpkFAST", "xpkHUFF", "xpkHFMN", "xpkIMPL", "xpkRLEN", "xpkSHRI",
                              "xpkNONE", "xpkDUKE", "xpkSMPL", "xpkNUKE", "xpkRAKE", "xpkCBR0", "xpkMASH", "xpkFRLE"})
            l.push_back({{std::string("WHDLoad/Libs/compressors/") + n + ".library"},
                         std::string("Libs/compressors/") + n + ".library", false});
        const std::pair<const char*, const char*> kicks[] = {{"kick33180.A500", "amiga-os-120.rom"},
                                                             {"kick34005.A500", "amiga-os-130.rom"},
                                                             {"kick40063.A600", "amiga-os-310-a600.rom"},
                                                             {"kick40068.A1200", "amiga-os-310-a1200.rom"},
                                                             {"kick40068.A4000", "amiga-os-310-a4000.rom"}};
        // A Kickstart image may be supplied under its WHDLoad name, inside the WHDLoad folder or
        // beside it, or under the ROM file name paired with it above. On the disk it gets the
        // WHDLoad name in each case. The .RTB file that goes with it has no such third name.
        for (auto [k, r] : kicks) {
            std::string kick(k);
            l.push_back({{"WHDLoad/Devs/Kickstarts/" + kick, kick, r}, "Devs/Kickstarts/" + kick, false});
            l.push_back({{"WHDLoad/Devs/Kickstarts/" + kick + ".RTB", kick + ".RTB"}, "Devs/Kickstarts/" + kick + ".RTB",
                         false});
        }
        return l;
    }();
    return list;
}

const std::string& WHDLoad::defaultPrefs() {
    // SavePath and CoreDumpPath rely on the WHDSaves: and T: assigns that the Startup-Sequence
    // from prepare() makes, so a change to either name has to be made in both places.
    static const std::string prefs =
        "; Vantile's global options for WHDLoad\nButtonWait\nCoreDumpPath=T:\nNoNetwork\nNoWriteCache\n"
        "SavePath=WHDSaves:\nReadDelay=0\nWriteDelay=75\nConfigDelay=0\nSplashDelay=0";
    return prefs;
}

// The asterisk is the AmigaDOS escape character, so it has to be doubled itself: a*b becomes
// "a**b", and a quote inside the name becomes *".
std::string WHDLoad::quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '*') out += "**";
        else if (c == '"') out += "*\"";
        else if (c == '\n') out += "*N";
        else out += c;
    }
    return out + "\"";
}

std::string WHDLoad::toolTypeArguments(const std::vector<std::string>& toolTypes) {
    std::string out;
    for (const auto& raw : toolTypes) {
        std::string t = trimmed(raw);
        if (t.empty()) continue;
        bool skip = false;
        // These prefixes are matched with their case as written; they drop comments, bracketed or
        // disabled tool types and icon image data.
        for (const char* prefix : {";", "(", "*", "IM1=", "IM2=", "ICON"}) skip = skip || t.starts_with(prefix);
        if (skip) continue;
        size_t eq = t.find('=');
        std::string before = eq == std::string::npos ? t : t.substr(0, eq);
        std::string after = eq == std::string::npos ? std::string() : t.substr(eq + 1);
        // For a tool type that begins with "=", the text after the sign serves as the key.
        std::string key = !before.empty() ? before : after;
        std::string k = lower(key);
        // prepare() puts the slave's name and Preload on the command line itself, so the icon's
        // own would appear twice.
        if (k == "slave" || k == "preload") continue;
        // A value with a space would fall apart into several arguments: Custom1=a b becomes
        // Custom1="a b".
        if (eq != std::string::npos && after.find(' ') != std::string::npos) t = before + "=\"" + after + "\"";
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

WHDGame WHDLoad::prepare(const std::vector<uint8_t>& archive, const SupportLoader& loadSupport) {
    return prepare(LHA::extract(archive), loadSupport);
}

// The result refers to an element of entries and is valid only as long as that vector is
// unchanged. The choice does not depend on the archive's order of different paths:
// Game/Game.slave, one folder deep, wins over Game/extra/A.slave, and paths of equal depth are
// compared byte by byte.
const LHAEntry& WHDLoad::slave(const std::vector<LHAEntry>& entries) {
    // The shallowest .slave file, then the first by path.
    const LHAEntry* chosen = nullptr;
    auto depth = [](const LHAEntry& e) { return std::count(e.pathBytes.begin(), e.pathBytes.end(), uint8_t('/')); };
    for (const auto& e : entries) {
        if (e.isDirectory || !lower(text(e.pathBytes)).ends_with(".slave")) continue;
        if (!chosen || depth(e) < depth(*chosen) || (depth(e) == depth(*chosen) && e.pathBytes < chosen->pathBytes))
            chosen = &e;
    }
    if (!chosen) throw WHDError::noSlave();
    return *chosen;
}

WHDGame WHDLoad::prepare(const std::vector<LHAEntry>& entries, const SupportLoader& loadSupport) {
    // 1. The slave.
    const LHAEntry* chosen = &slave(entries);
    WHDGame game;
    auto parts = pieces(text(chosen->pathBytes));
    game.slave = parts.empty() ? text(chosen->pathBytes) : parts.back();
    // Game/sub/X.slave leaves "Game/sub" as the folder; for a slave at the top the loop does not
    // run and the folder stays empty.
    for (size_t i = 0; i + 1 < parts.size(); ++i) game.gameFolder += (i ? "/" : "") + parts[i];

    // 2. The WHDLoad program.
    std::optional<std::vector<uint8_t>> program = loadSupport ? loadSupport(support()[0].names) : std::nullopt;
    // A file named by this environment variable replaces the loader's program. If it cannot be
    // read, the loader's result stands.
    if (const char* file = std::getenv("AMIGA_WHDLOAD_FILE"))
        if (auto own = readHostFile(file)) program = std::move(own);
    if (!program) throw WHDError::noWHDLoad();

    // 4. Options from the slave's icon, and the data folder.
    const std::string folderPrefix = game.gameFolder.empty() ? "" : game.gameFolder + "/";
    // The icon is looked for beside the slave: Game/Foo.slave leads to Game/Foo.info, in whatever
    // case. Without one the options stay empty.
    std::string stem = game.slave;
    if (size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
    const std::string icon = lower(folderPrefix + stem + ".info");
    std::string options;
    for (const auto& e : entries)
        if (lower(text(e.pathBytes)) == icon) {
            options = toolTypeArguments(DiskObject::toolTypes(e.data));
            break;
        }
    const std::string dataPath = lower(folderPrefix + "data");
    bool hasData = false;
    // The folder may have an entry of its own or show only in the paths of the files inside it, so
    // two passes look for both.
    for (const auto& e : entries) {
        std::string p = lower(text(e.pathBytes));
        while (p.ends_with("/")) p.pop_back();
        if (e.isDirectory && p == dataPath) hasData = true;
    }
    for (const auto& e : entries)
        if (!hasData && lower(text(e.pathBytes)).starts_with(dataPath + "/")) hasData = true;

    // 5. The command line.
    game.arguments = "WHDLoad " + quoted(game.slave) + " Preload";
    // A data folder named in the icon has priority over the default one.
    if (hasData && lower(options).find("data=") == std::string::npos) game.arguments += " Data=data";
    if (!options.empty()) game.arguments += " " + options;
    // This replaces the whole line, options included. It has to happen before the script is
    // written, which copies game.arguments.
    if (const char* line = std::getenv("AMIGA_WHD_LINE")) game.arguments = line;

    // 3. The file list.
    for (const char* dir : {"C", "S", "L", "Libs", "Devs", "T", "WHDSaves"}) game.files.push_back({bytes(dir), true, {}, 0});
    // The program is already loaded, perhaps from the environment's file, so the loop below passes
    // over its table entry.
    game.files.push_back({bytes("C/WHDLoad"), false, std::move(*program), 0});
    for (const auto& s : support()) {
        if (s.path == "C/WHDLoad") continue;
        if (auto found = loadSupport ? loadSupport(s.names) : std::nullopt)
            game.files.push_back({bytes(s.path), false, std::move(*found), 0});
    }
    for (auto& e : entries) game.files.push_back({std::move(e.pathBytes), e.isDirectory, std::move(e.data), 0});

    // 6. The Startup-Sequence.
    std::string script = "; Vantile: starts this WHDLoad game\nFailAt 21\nMakeDir RAM:ENV RAM:T >NIL:\n"
                         "Assign ENV: RAM:ENV >NIL:\nAssign T: RAM:T >NIL:\nAssign WHDSaves: SYS:WHDSaves >NIL:\n";
    // The slave's name and Data=data are relative, so the script changes to the game's folder
    // before it starts WHDLoad.
    if (!game.gameFolder.empty()) script += "CD " + quoted("SYS:" + game.gameFolder) + "\n";
    script += game.arguments + "\n";
    game.files.push_back({bytes("S/Startup-Sequence"), false, bytes(script), 0});

    // 7. Default prefs unless the archive brings its own.
    const auto prefsPath = bytes("S/WHDLoad.prefs");
    // This test must come after the archive's entries have joined the list, or a prefs file among
    // them would be missed and a second one added.
    bool havePrefs = std::any_of(game.files.begin(), game.files.end(), [&](const HDFile& f) { return f.path == prefsPath; });
    if (!havePrefs) game.files.push_back({prefsPath, false, bytes(defaultPrefs()), 0});

    // 8. The volume name.
    auto folderParts = pieces(game.gameFolder);
    // Amiga volume names hold at most 30 characters. Only the top folder counts: Games/Foo gives
    // "Games".
    game.volume = folderParts.empty() ? "WHD" : folderParts[0].substr(0, 30);
    return game;
}

}  // namespace vantile::amiga
