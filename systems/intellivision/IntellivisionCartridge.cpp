#include "systems/intellivision/IntellivisionCartridge.hpp"

#include "emukit/BuiltInSystem.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/SpareBuffers.hpp"

#include <span>

namespace vantile::intv {

const std::vector<IntellivisionMap>& IntellivisionMap::known() {
    // Only the rows whose dumps' checksums are on record; other cartridges go through
    // the layout by size.
    static const std::vector<IntellivisionMap> table = {
        {"Major League Baseball", {{0x5000, 4096, 0xDAB36628}}, false},
        {"USCF Chess", {{0x5000, 8192, 0x752FD927}}, true},
        {"MTE-201 Test Cartridge", {{0x5000, 4096, 0xDAB36628}, {0x7000, 4096, 0x5F0D7486}}, false},
        {"King of the Mountain (fixed?)", {{0x5000, 8192, 0x3634697B}, {0xD000, 8448, 0x2C7F5DE1}}, false},
        {"Quest", {{0x0000, 8192, 0x540281D5}, {0x5000, 8192, 0x6D5013DF}, {0xD000, 8192, 0x869CE44F}}, false},
    };
    return table;
}

std::optional<IntellivisionMap> IntellivisionMap::match(const std::vector<uint8_t>& bytes) {
    for (const auto& entry : known()) {
        size_t total = 0;
        for (const auto& s : entry.segments) total += 2 * static_cast<size_t>(s.words);
        // A dump may carry up to as much again of padding after the cartridge.
        if (bytes.size() < total || bytes.size() > 2 * total + 1) continue;
        size_t at = 0;
        bool all = true;
        for (const auto& s : entry.segments) {
            const size_t n = 2 * static_cast<size_t>(s.words);
            if (Checksums::crc32(std::span<const uint8_t>(bytes.data() + at, n)) != s.crc) {
                all = false;
                break;
            }
            at += n;
        }
        if (all) return entry;
    }
    return std::nullopt;
}

namespace {
// The empty address space, copied whole into each cartridge with memcpy: a fill is a
// store per word, and a vector's copy goes byte by byte under the sanitizers (a
// cartridge is laid out per game file loaded).
const std::vector<uint16_t>& noWords() {
    static const std::vector<uint16_t> zeros(65536, 0);
    return zeros;
}
}  // namespace

IntellivisionCartridge::IntellivisionCartridge() : mapped(65536, false) { SpareBuffers<uint16_t>::copy(words, noWords()); }

IntellivisionCartridge::~IntellivisionCartridge() { SpareBuffers<uint16_t>::shared().give(std::move(words)); }

void IntellivisionCartridge::check(const std::vector<uint8_t>& data, const std::string& fileName) {
    if (data.size() < 2)
        throw EmulatorError::unsupportedROM(fileName + " is not a " + displayName(BuiltInSystem::intellivision) +
                                            " cartridge.");
}

IntellivisionCartridge::IntellivisionCartridge(const std::vector<uint8_t>& data, const std::string& fileName)
    : IntellivisionCartridge() {
    check(data, fileName);
    if (readIntellicart(data)) return;
    if (auto entry = IntellivisionMap::match(data)) {
        size_t at = 0;
        for (const auto& s : entry->segments) {
            place(s.address, data, at, s.words);
            at += static_cast<size_t>(s.words);
        }
        hasRAM = entry->hasRAM;
        layout = entry->name;
        return;
    }
    layOutBySize(data);
}

// Copies `count` words of the file from word `firstWord` on to `address` onward, the
// address wrapping at the top of the space; stops where the file ends.
void IntellivisionCartridge::place(int address, const std::vector<uint8_t>& data, size_t firstWord, int count) {
    const size_t available = data.size() / 2;
    for (int i = 0; i < count && firstWord + static_cast<size_t>(i) < available; ++i) {
        const size_t w = firstWord + static_cast<size_t>(i);
        const auto a = static_cast<size_t>((address + i) & 0xFFFF);
        words[a] = static_cast<uint16_t>(data[2 * w] << 8 | data[2 * w + 1]);
        mapped[a] = true;
    }
}

bool IntellivisionCartridge::readIntellicart(const std::vector<uint8_t>& data) {
    if (data.size() < 3 || data[0] != 0xA8 || (data[1] ^ data[2]) != 0xFF) return false;
    const int count = data[1];
    size_t at = 3;
    for (int s = 0; s < count; ++s) {
        if (data.size() - at < 2) break;
        const int start = data[at] << 8;
        const int end = (data[at + 1] << 8) | 0xFF;
        if (end < start) break;
        const size_t n = static_cast<size_t>(end - start + 1);
        if ((data.size() - at - 2) / 2 < n) break;  // a truncated segment ends the image
        for (size_t i = 0; i < n; ++i) {
            const size_t b = at + 2 + 2 * i;
            words[static_cast<size_t>(start) + i] = static_cast<uint16_t>(data[b] << 8 | data[b + 1]);
            mapped[static_cast<size_t>(start) + i] = true;
        }
        at += 2 + 2 * n + 2;  // the segment's check word is not read
        if (at > data.size()) break;
    }
    hasRAM = false;
    layout = "Intellicart, " + std::to_string(count) + " segments";
    return true;
}

void IntellivisionCartridge::layOutBySize(const std::vector<uint8_t>& data) {
    const size_t total = data.size() / 2;
    struct Range {
        int address, words;
    };
    static const Range three[] = {{0x5000, 8192}, {0xD000, 4096}, {0xF000, 4096}};
    static const Range four[] = {{0x5000, 8192}, {0x9000, 8192}, {0xD000, 4096}, {0xF000, 4096}};
    const std::span<const Range> ranges = total > 16384 ? std::span<const Range>(four) : std::span<const Range>(three);
    size_t at = 0;
    for (const auto& range : ranges) {
        if (at >= total) break;
        place(range.address, data, at, range.words);
        at += static_cast<size_t>(range.words);
    }
    hasRAM = false;
    layout = "by size (" + std::to_string(total) + " words)";
}

}  // namespace vantile::intv
