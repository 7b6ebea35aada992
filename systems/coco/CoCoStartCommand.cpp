// The command that starts a disk: a program chosen from the disk's directory (track 17
// of a JVC image, sectors 3-11) by the game's title and a list of usual start names.

#include "systems/coco/CoCoCore.hpp"

#include <cctype>

namespace vantile::coco {

namespace {

// A string of blanks only comes out empty, and the directory scan uses that to skip entries
// without a name.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// Accepts ASCII from space to 0x5E, so no lower case, and no quote, which would end the file name
// early in the typed command. An empty string passes, so the caller tests the name for that
// itself.
bool typeable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x5E || c == '"') return false;
    return true;
}

// Names without a dot go ahead of the rest; after that the order of the candidates decides, not
// the order on the disk. If none matches exactly, the longest dotless name of three or more
// characters that begins the key wins: for key SPACERACE, SPACER beats SPA.
std::optional<std::string> choose(const std::vector<std::string>& files, const std::vector<std::string>& candidates,
                                  const std::string& key) {
    std::vector<std::string> ordered;
    for (const auto& f : files)
        if (f.find('.') == std::string::npos) ordered.push_back(f);
    for (const auto& f : files)
        if (f.find('.') != std::string::npos) ordered.push_back(f);
    for (const auto& c : candidates) {
        if (c.empty()) continue;
        for (const auto& f : ordered)
            if (f == c) return f;
    }
    std::optional<std::string> best;
    for (const auto& f : ordered)
        if (f.find('.') == std::string::npos && f.size() > 2 && key.rfind(f, 0) == 0 && (!best || f.size() > best->size()))
            best = f;
    return best;
}

}  // namespace

std::string CoCoCore::startCommand(const std::vector<uint8_t>& bytes, const std::string& title) {
    const size_t length = bytes.size();
    // Sectors are 256 bytes, so the remainder is the size of the header: an image of 161282 bytes
    // leaves 2, and bytes[1] then gives the sides, with 0 taken as 1.
    const size_t header = length % 256;
    size_t sides = 1;
    if (header < 2) {
        // The first three bytes, high byte first, equal the image's own count of sectors.
        if (header == 0 && length >= 256 &&
            length == 256 * (static_cast<size_t>(bytes[0]) * 65536 + static_cast<size_t>(bytes[1]) * 256 + bytes[2]))
            return "DOS\r";
    } else {
        sides = bytes[1] > 1 ? bytes[1] : 1;
    }
    std::vector<std::string> basic, machineCode;
    // 17 tracks of 18 sectors of 256 bytes make 78336 bytes for each side.
    const size_t base = header + sides * 78336;
    bool ended = false;
    for (size_t s = 3; s <= 11 && !ended; ++s) {
        const size_t from = base + (s - 1) * 256;
        if (from + 256 > length) break;
        for (size_t e = 0; e < 8; ++e) {
            const uint8_t* entry = bytes.data() + from + e * 32;
            if (entry[0] == 0) continue;
            if (entry[0] == 0xFF) {
                ended = true;
                break;
            }
            std::string name, ext;
            for (int i = 0; i < 8; ++i) name += static_cast<char>(entry[i] & 0x7F);
            for (int i = 8; i < 11; ++i) ext += static_cast<char>(entry[i] & 0x7F);
            name = trimmed(name);
            ext = trimmed(ext);
            if (name.empty() || !typeable(name) || !typeable(ext)) continue;
            // BAS and BIN are left off because RUN and LOADM supply them; files of other types are
            // dropped.
            if (entry[11] == 0) basic.push_back(ext.empty() || ext == "BAS" ? name : name + "." + ext);
            else if (entry[11] == 2) machineCode.push_back(ext.empty() || ext == "BIN" ? name : name + "." + ext);
        }
    }
    if (basic.empty() && machineCode.empty()) {
        const size_t os = header + sides * 156672;
        if (os + 256 <= length && bytes[os] == 'O' && bytes[os + 1] == 'S') return "DOS\r";
        return "DIR\r";
    }
    std::string cut = title.substr(0, title.find_first_of("(["));
    std::vector<std::string> words;
    std::string word;
    // Punctuation vanishes and letters become capitals: "Bob's Maze (Alt)" gives BOBS and MAZE,
    // and the key BOBSMAZE.
    auto flush = [&] {
        std::string kept;
        for (unsigned char c : word)
            if (std::isalnum(c) && c < 0x80) kept += static_cast<char>(std::toupper(c));
        if (!kept.empty()) words.push_back(kept);
        word.clear();
    };
    for (char c : cut) {
        if (c == ' ') flush();
        else word += c;
    }
    flush();
    std::string key;
    for (const auto& p : words) key += p;
    // Disk names hold eight characters, hence the cuts; choose() skips the empty entries that a
    // title without letters or digits leaves.
    std::vector<std::string> candidates = {key.substr(0, 8), words.empty() ? "" : words[0].substr(0, 8),
                                           "AUTOEXEC", "RUNME", "RUN ME", "MENU", "START", "BOOT", "LOADER", "LOAD",
                                           "GO", "RUN", "INTRO", "MAIN"};
    const auto runText = [](const std::string& n) { return "RUN\"" + n + "\"\r"; };
    const auto machineText = [](const std::string& n) { return "LOADM\"" + n + "\":EXEC\r"; };
    if (auto f = choose(basic, candidates, key)) return runText(*f);
    if (auto f = choose(machineCode, candidates, key)) return machineText(*f);
    if (!basic.empty()) {
        for (const auto& f : basic)
            if (f.find('.') == std::string::npos) return runText(f);
        return runText(basic.front());
    }
    // The list has an entry here: basic is empty, and the case of both being empty returned
    // earlier.
    return machineText(machineCode.front());
}

}  // namespace vantile::coco
