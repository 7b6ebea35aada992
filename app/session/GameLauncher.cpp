#include "app/session/GameLauncher.hpp"

#include "app/achievements/RetroAchievements.hpp"

#include "app/library/BIOSLibrary.hpp"
#include "app/base/AppPaths.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/Text.hpp"
#include "emulation/Emulation.hpp"
#include "emukit/SystemSettings.hpp"
#include "platform/Files.hpp"
#include "platform/UserDefaults.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>

namespace vantile::session::GameLauncher {

namespace fs = std::filesystem;
using S = BuiltInSystem;

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
std::string lastComponent(const std::string& path) { return fs::path(path).filename().string(); }
std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lower(name.substr(dot + 1));
}
std::string stem(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
std::vector<std::string> sortedFolder(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
// Every occurrence of `from` replaced by `to`, built afresh rather than in place.
std::string replacingAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    size_t start = 0;
    for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out += to;
    }
    out.append(text, start, std::string::npos);
    return out;
}
bool containsIgnoringCase(const std::string& hay, const std::string& needle) {
    return lower(hay).find(lower(needle)) != std::string::npos;
}

void copyPlayOptions(BuiltInSystem system) {
    auto& settings = PlaySettings::shared();
    auto& defaults = settings.defaults();
    switch (system) {
        case S::gameboy:
        case S::gameboycolor:
            GameBoySettings::superGameBoy = settings.superGameBoy();
            GameBoySettings::superGameBoyForColour = defaults.boolean("Super Game Boy For Colour", false);
            break;
        case S::vectrex:
            VectrexSettings::overlays = settings.vectrexOverlays();
            VectrexSettings::periodLook = defaults.boolean("Period Look " + rawValue(system), false);
            break;
        case S::virtualBoy: {
            auto v = defaults.value("Virtual Boy Display");
            int64_t n = (v && v->is_number_integer()) ? v->get<int64_t>() : 0;
            auto mode = (n >= 0 && n <= 2) ? virtualBoyDisplay(static_cast<int>(n)) : std::nullopt;
            VirtualBoySettings::display = mode.value_or(VirtualBoyDisplay::singleView);
            break;
        }
        case S::model2:
            Model2Settings::enhancedScale = settings.enhancedScale();
            break;
        case S::namco22:
            Namco22Settings::enhancedScale = std::min(settings.enhancedScale(), 4);
            break;
        default:
            break;
    }
}

BIOSLoader firmwareLookup() {
    return [](const std::vector<std::string>& names) { return library::BIOSLibrary::shared().load(names); };
}

// Disc systems open their image by path; the loader reads none of it up front.
bool takesDiscRoute(BuiltInSystem system, const std::string& path) {
    return opensDiscByPath(system, extensionOf(lastComponent(path)));
}

// A file's size and its first and last mebibyte, continued into `crc`.
uint32_t sampleFile(uint32_t crc, const fs::path& file) {
    constexpr uint64_t piece = 1 << 20;
    std::error_code ec;
    uint64_t size = fs::file_size(file, ec);
    if (ec) return crc;
    uint8_t sizeBytes[8];
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<uint8_t>(size >> (8 * i));
    crc = Checksums::crc32Update(crc, sizeBytes);
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(size, piece)));
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    crc = Checksums::crc32Update(crc, std::span<const uint8_t>(buffer.data(), static_cast<size_t>(in.gcount())));
    if (size > piece) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(std::max(size - piece, piece)));
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        crc = Checksums::crc32Update(crc, std::span<const uint8_t>(buffer.data(), static_cast<size_t>(in.gcount())));
    }
    return crc;
}
}  // namespace

uint32_t discIdentity(const std::string& path) {
    uint32_t crc = Checksums::crc32(std::span<const uint8_t>());
    std::string ext = extensionOf(lastComponent(path));
    std::error_code ec;
    bool tracks = false;
    // A cue sheet names the track files that hold the disc: they are the disc, whatever
    // the sheet and its files are called.
    if (ext == "cue" && fs::file_size(path, ec) <= 256 * 1024 && !ec) {
        if (auto bytes = platform::readFile(path)) {
            fs::path folder = fs::path(path).parent_path();
            for (const std::string& raw : text::lines(std::string(bytes->begin(), bytes->end()))) {
                std::string line = text::trimmed(raw);
                if (lower(line.substr(0, 5)) != "file ") continue;
                auto open = line.find('"'), close = line.rfind('"');
                if (open == std::string::npos || close <= open) continue;
                std::string name = line.substr(open + 1, close - open - 1);
                if (name.empty() || name.find('/') != std::string::npos || !fs::is_regular_file(folder / name, ec)) continue;
                crc = sampleFile(crc, folder / name);
                tracks = true;
            }
        }
    } else if (ext == "ccd" && fs::is_regular_file(fs::path(path).replace_extension(".img"), ec)) {
        crc = sampleFile(crc, fs::path(path).replace_extension(".img"));
        tracks = true;
    }
    return tracks ? crc : sampleFile(crc, path);
}

std::optional<std::string> unsupportedReason(BuiltInSystem system) {
    // The sentences name what the emulator needs and blame no host: this build runs on
    // desktop systems, which forbid neither a process of its own nor a JIT.
    switch (system) {
        case S::openbor:
            return "OpenBOR needs a process of its own, so it is not in Vantile yet.";
        case S::n64:
        case S::psx:
            return displayName(system) + " needs a JIT, so it is not in Vantile yet.";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> diskSetName(const std::string& fileName, const std::vector<std::string>& extensions) {
    std::string ext = extensionOf(fileName);
    if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) return std::nullopt;
    std::string base = fileName.substr(0, fileName.size() - ext.size() - 1);
    static const std::regex marker(R"(\((Disk|Disc|Side)\b)", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(base, m, marker)) return std::nullopt;
    std::string before = text::trimmed(base.substr(0, static_cast<size_t>(m.position(0))));
    if (before.empty()) return std::nullopt;
    return lower(before) + "." + ext;
}

int64_t companionLimit(std::optional<BuiltInSystem> system, const std::string& name) {
    if (system)
        if (auto limit = ROMLoader::largestMember(*system, name)) return *limit;
    return companionCeiling;
}

int64_t batterySaveLimit(BuiltInSystem system, const std::string& path) {
    constexpr int64_t MiB = 1024 * 1024;
    // A cartridge's battery memory is never larger than the largest cartridge; a
    // computer's save also keeps the disks it wrote, the game's and its companions'
    // (twelve at most); a disc system's or a board's battery memory is a few KiB, and the
    // largest backup cartridge is far below 16 MiB.
    const std::optional<int64_t> medium = ROMLoader::largestImage(system, extensionOf(lastComponent(path)));
    switch (system) {
        case S::apple2:
        case S::amstradcpc:
        case S::atari800:
        case S::amiga:
        case S::amiga1200:
        case S::x68000:
        case S::vic20:
            return 12 * medium.value_or(16 * MiB) + MiB;
        case S::nes:
            // A cartridge's battery RAM: no board has more than 64 KiB, and a NES 2.0 header
            // gives at most 64 << 15 bytes, which the core keeps. A Disk System save holds
            // the disks it wrote, held to the largest disk file.
            if (extensionOf(lastComponent(path)) != "fds") return int64_t(64) << 15;
            return std::max(medium.value_or(16 * MiB), MiB);
        default:
            return std::max(medium.value_or(16 * MiB), MiB);
    }
}

std::vector<DiskFile> companionDisks(const std::string& path, const std::vector<std::string>& extensions, bool unpack,
                                     std::optional<BuiltInSystem> system) {
    std::string own = lastComponent(path);
    auto key = diskSetName(own, extensions);
    if (!key) return {};
    fs::path folder = fs::path(path).parent_path();
    std::vector<DiskFile> disks;
    for (const auto& name : sortedFolder(folder.empty() ? fs::path(".") : folder)) {
        if (disks.size() >= 11) break;
        if (name == own || diskSetName(name, extensions) != key) continue;
        std::string full = (folder / name).string();
        try {
            // Each is held to the largest medium of its kind, from its size before it is read.
            if (unpack) {
                auto loaded = system ? ROMLoader::load(full, *system) : ROMLoader::load(full);
                disks.push_back({loaded.name, std::move(loaded.data)});
            } else {
                disks.push_back({name, ROMLoader::readFile(full, companionLimit(system, name),
                                                           system.value_or(S::amiga))});
            }
        } catch (const std::exception&) {
            // An unreadable disk, or one larger than any of its kind, is left out.
        }
    }
    return disks;
}

std::vector<DiskFile> cartridgeParts(const std::string& path, std::optional<BuiltInSystem> system) {
    std::string own = lastComponent(path);
    auto at = lower(own).find("(part ");
    if (at == std::string::npos) return {};
    std::string prefix = own.substr(0, at);
    std::string ext = extensionOf(own);
    fs::path folder = fs::path(path).parent_path();
    std::vector<DiskFile> parts;
    for (const auto& name : sortedFolder(folder.empty() ? fs::path(".") : folder)) {
        if (parts.size() >= 4) break;
        if (name == own || name.rfind(prefix, 0) != 0 || extensionOf(name) != ext ||
            !containsIgnoringCase(name, "(Part "))
            continue;
        try {
            parts.push_back({name, ROMLoader::readFile((folder / name).string(), companionLimit(system, name),
                                                       system.value_or(S::vic20))});
        } catch (const std::exception&) {
            // An unreadable part, or one larger than any cartridge's, is left out.
        }
    }
    return parts;
}

std::vector<DiskFile> playlistDisks(const std::string& path, BuiltInSystem system) {
    // A playlist is a few lines; like a cue sheet, never over 1 MiB.
    std::vector<uint8_t> bytes;
    try {
        bytes = ROMLoader::readFile(path, 1 << 20, system);
    } catch (const std::system_error&) {
        return {};
    }
    std::error_code ec;
    fs::path base = fs::absolute(fs::path(path), ec).parent_path().lexically_normal();
    std::vector<DiskFile> disks;
    for (const std::string& raw : text::lines(std::string(bytes.begin(), bytes.end()))) {
        if (disks.size() >= 12) break;
        std::string line = text::trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        // As a cue sheet's files, an entry lies in the playlist's folder or below it,
        // however it is written (an absolute path, or one that climbs with "..").
        fs::path entry = (line[0] == '/' ? fs::path(line) : base / line).lexically_normal();
        auto [end, rest] = std::mismatch(base.begin(), base.end(), entry.begin(), entry.end());
        if (end != base.end() || rest == entry.end())
            throw EmulatorError::unsupportedROM(lastComponent(path) + " names " + line +
                                                ", which lies outside its folder; a " + displayName(system) +
                                                " playlist lists the disks beside it.");
        try {
            auto loaded = ROMLoader::load(entry.string(), system);
            disks.push_back({loaded.name, std::move(loaded.data)});
        } catch (const std::exception&) {
            // An entry that cannot be loaded, or larger than any disk, is left out.
        }
    }
    return disks;
}

std::string displayTitle(const EmulatorCore& core, const std::string& path) {
    S system = core.system();
    if (!playsWholeArchive(system) && system != S::pico8 && system != S::laserdisc) {
        std::string name = stem(lastComponent(path));
        if (!name.empty()) return name;
    }
    return core.title();
}

std::string savePath(const std::string& systemName, const std::string& path) {
    std::string file = lastComponent(path);
    // A Disk System disk keeps its extension in the save name, so that a cartridge and
    // a disk of the same name never share (and overwrite) one save file.
    std::string name = (systemName == "nes" && extensionOf(file) == "fds") ? file : stem(file);
    return (AppPaths::documents() / "Vantile" / "Saves" / systemName / (name + ".sav")).string();
}

std::string userFacingText(const std::string& errorText) {
    std::string text = replacingAll(errorText, "Settings \xE2\x96\xB8 BIOS", "Settings > BIOS folder");
    // "Choose the folder it is in in Settings" reads as a slip: "Choose its folder in".
    text = replacingAll(text, "the folder it is in in ", "its folder in ");
    return replacingAll(text, "the folder they are in in ", "their folder in ");
}

std::shared_ptr<GameSession> makeSession(BuiltInSystem system, const std::string& systemName, const std::string& path) {
    if (auto reason = unsupportedReason(system)) throw EmulatorError::unsupportedROM(*reason);
    copyPlayOptions(system);

    std::vector<uint8_t> bytes;
    std::unique_ptr<EmulatorCore> core;
    const std::string fileName = lastComponent(path);

    if (takesDiscRoute(system, path)) {
        ROMLoader::checkReadable(path, system);  // a pipe is refused, never waited on
        GameLocation::path = path;
        core = Emulation::makeCore(system, {}, fileName, firmwareLookup(), {});
    } else if (system == S::laserdisc) {
        GameLocation::path = path;
        fs::path data = AppPaths::documents() / "Vantile" / "Saves" / systemName;
        std::error_code ec;
        fs::create_directories(data, ec);
        GameLocation::dataDirectory = data.string();
        core = Emulation::makeCore(system, {}, fileName, [](const std::vector<std::string>&) {
            return std::optional<std::vector<uint8_t>>();
        }, {});
    } else {
        if (system == S::neogeo || system == S::stv || system == S::model2 || system == S::namco22)
            GameLocation::path = path;
        auto loaded = ROMLoader::load(path, system);
        bytes = std::move(loaded.data);
        std::string name = loaded.name;
        std::vector<DiskFile> companions;
        switch (system) {
            case S::apple2:
            case S::amstradcpc:
                companions = companionDisks(path, {"dsk", "do", "po", "nib", "woz"}, false, system);
                break;
            case S::atari800:
                companions = companionDisks(path, {"atr", "xfd"}, false, system);
                break;
            case S::amiga:
            case S::amiga1200:
                companions = companionDisks(path, {"adf", "adz"}, false, system);
                break;
            case S::x68000:
                if (extensionOf(fileName) == "m3u") {
                    auto listed = playlistDisks(path, system);
                    if (listed.empty()) throw EmulatorError::unsupportedROM(fileName + " lists no disk images.");
                    bytes = std::move(listed.front().data);
                    name = listed.front().name;
                    companions.assign(std::make_move_iterator(listed.begin() + 1), std::make_move_iterator(listed.end()));
                } else {
                    companions = companionDisks(path, {"dim", "xdf", "hdm", "2hd", "zip"}, true, system);
                }
                break;
            case S::vic20:
                companions = cartridgeParts(path, system);
                break;
            default:
                break;
        }
        try {
            core = Emulation::makeCore(system, bytes, name, firmwareLookup(), std::move(companions));
        } catch (const EmulatorError& refusal) {
            throw Emulation::inArchive(refusal, fileName, name);  // names the archive the player chose
        }
    }

    // A disc game read by path has no bytes here: its disc names it instead.
    bool disc = bytes.empty() && takesDiscRoute(system, path);
    uint32_t crc = disc ? discIdentity(path) : Checksums::crc32(bytes);
    std::string title = displayTitle(*core, path);
    // The achievement session reads the core, which the game session keeps alive until
    // after it has ended the achievement session.
    std::shared_ptr<RAGameSession> achievementSession;
    if (!bytes.empty())
        achievementSession = achievements::RetroAchievementsService::shared().makeSession(*core, bytes, fileName);
    auto session = std::make_shared<GameSession>(std::move(core), title, savePath(systemName, path));
    session->batterySaveLimit = batterySaveLimit(system, path);
    session->romCRC = crc;
    if (disc) session->earlierCRC = Checksums::crc32(std::span<const uint8_t>());
    if (achievementSession) {
        session->setAchievements(std::move(achievementSession));
        session->playSound = [](RASound sound) { achievements::RASounds::shared().play(sound); };
    }
    return session;
}

}  // namespace vantile::session::GameLauncher
