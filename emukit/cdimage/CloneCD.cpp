/*
 * Turns the text of a .ccd file into a track list over one raw image file of 2,352 bytes per
 * sector. The text is first split into named sections, then two passes read them: the
 * table-of-contents entries come first, and the per-track sections add modes and pregaps and
 * supply a track only where no entry did. The sorted map that results is walked once to give each
 * track its bounds, mode and byte offset, with one file object shared by all tracks.
 */
#include "emukit/Text.hpp"
#include "emukit/cdimage/CloneCD.hpp"

#include <charconv>
#include <map>
#include <vector>

namespace vantile::cdimage::CloneCD {

namespace {

constexpr uint64_t maxDescriptionBytes = 1 << 20;

// Section names and keys are stored in upper case, so `get` must be asked in upper case; a
// repeated key keeps its last value.
struct Section {
    std::string name;
    std::map<std::string, std::string> values;

    std::optional<std::string> get(const std::string& key) const {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
};

struct TOCTrack {
    int64_t position = 0;
    bool data = false;
};

}  // namespace

// `from_chars` doesn't take a "0x" prefix, so the first two characters are skipped. The whole
// remainder must parse: "0xa2" gives 162, while "0xa2 " or a value above INT64_MAX is absent.
std::optional<int64_t> number(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    if (text->size() > 2 && (*text)[0] == '0' && ((*text)[1] == 'x' || (*text)[1] == 'X')) {
        uint64_t value = 0;
        const char* begin = text->data() + 2;
        const char* end = text->data() + text->size();
        auto [ptr, ec] = std::from_chars(begin, end, value, 16);
        if (ec != std::errc() || ptr != end || value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    return text::decimal(*text);
}

std::shared_ptr<CDImage> open(const std::string& path) {
    const std::string name = fileName(path);
    bool tooLarge = false;
    auto bytes = readSmallFile(path, maxDescriptionBytes, &tooLarge);
    if (tooLarge) throw CDImageError::unsupported(name + " is over 1 MiB, larger than any CloneCD description.");
    if (!bytes) throw CDImageError::unreadable("Couldn't read " + name + ".");

    std::vector<Section> sections;
    for (const std::string& raw : text::lines(decodeText(*bytes))) {
        std::string line = text::trimmed(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back(Section{uppercased(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        size_t eq = line.find('=');
        // Lines before the first section heading have no section to go to and are dropped, as are
        // lines without "=".
        if (eq == std::string::npos || sections.empty()) continue;
        sections.back().values[uppercased(text::trimmed(line.substr(0, eq)))] = text::trimmed(line.substr(eq + 1));
    }

    // Track positions and lead-out come from the first session's table of contents.
    // Positions are kept within 32 bits so the byte offsets below cannot overflow.
    auto position = [](std::optional<int64_t> v) -> std::optional<int64_t> {
        if (v && (*v < INT32_MIN || *v > INT32_MAX)) return std::nullopt;
        return v;
    };
    std::map<int64_t, TOCTrack> toc;
    std::map<int64_t, int64_t> modes;
    std::map<int64_t, int64_t> pregaps;
    std::optional<int64_t> leadOut;
    for (const Section& s : sections) {
        if (s.name.rfind("ENTRY", 0) != 0) continue;
        auto point = number(s.get("POINT"));
        if (!point) continue;
        auto session = number(s.get("SESSION"));
        // An entry that names no session counts as part of the first.
        if (session && *session != 1) continue;
        auto plba = position(number(s.get("PLBA")));
        // Points 1 to 99 are tracks and 0xA2 is the lead-out; other points are passed over. Bit 2
        // of the control value marks a data track, so 4 is data and 0 is audio.
        if (*point >= 1 && *point <= 99 && plba) {
            auto control = number(s.get("CONTROL"));
            toc[*point] = TOCTrack{*plba, control && (*control & 4) != 0};
        } else if (*point == 0xA2 && plba) {
            leadOut = plba;
        }
    }
    for (const Section& s : sections) {
        if (s.name.rfind("TRACK ", 0) != 0) continue;
        auto track = text::decimal(text::trimmed(s.name.substr(6)));
        if (!track) continue;
        auto mode = number(s.get("MODE"));
        if (mode) modes[*track] = *mode;
        auto index0 = position(number(s.get("INDEX 0")));
        if (index0) pregaps[*track] = *index0;
        // The mode and pregap above are recorded even for a track the entries already placed; only
        // its position is left alone.
        if (toc.count(*track)) continue;
        auto index1 = position(number(s.get("INDEX 1")));
        // Only real track numbers make tracks; others would not fit a table of contents.
        if (index1 && *track >= 0 && *track <= 99) toc[*track] = TOCTrack{*index1, mode && *mode != 0};
    }
    if (toc.empty()) throw CDImageError::unreadable(name + " lists no tracks.");

    size_t dot = name.find_last_of('.');
    std::string imageName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".img";
    auto imagePath = SectorFile::find(imageName, path);
    if (!imagePath) throw CDImageError::unreadable("The image file for " + name + " (.img) isn't there.");
    auto file = std::make_shared<SectorFile>(*imagePath);
    int64_t sectorsInFile = static_cast<int64_t>(file->size() / 2352);
    int64_t discLeadOut = leadOut.value_or(sectorsInFile);

    std::vector<CDImage::Track> tracks;
    for (auto it = toc.begin(); it != toc.end(); ++it) {
        int64_t number = it->first;
        CDImage::Track t;
        t.number = static_cast<int>(number);
        t.start = it->second.position;
        // The pregap never begins after the track: INDEX 0 at 14,850 with a start of 15,000 gives
        // 14,850, and without INDEX 0 the pregap is empty.
        t.pregap = pregaps.count(number) ? std::min(t.start, pregaps[number]) : t.start;
        auto next = std::next(it);
        if (next == toc.end()) {
            t.end = discLeadOut;
        } else {
            int64_t nextStart = next->second.position;
            // A track ends where the next one's pregap begins, so the gap belongs to the later
            // track and the two don't overlap.
            t.end = pregaps.count(next->first) ? std::min(nextStart, pregaps[next->first]) : nextStart;
        }
        if (!it->second.data) {
            t.mode = CDImage::Mode::audio;
        } else {
            uint8_t head[16];
            // Byte 15 of a raw sector, after 12 sync and 3 address bytes, holds its mode. A
            // negative start is raised to 0 before the cast, which would otherwise make a huge
            // offset.
            file->read(static_cast<uint64_t>(std::max<int64_t>(t.start, 0)) * 2352, 16, head);
            if (head[15] == 2 || (modes.count(number) && modes[number] == 2))
                t.mode = CDImage::Mode::mode2;
            else
                t.mode = CDImage::Mode::mode1;
        }
        // Sectors before 0 have no bytes in the image. A pregap at -150 is therefore stored from
        // sector 0, byte 0, while one at 14,850 is stored from byte 34,927,200.
        t.storedFrom = std::max<int64_t>(t.pregap, 0);
        t.source = CDImage::FileSource{file, static_cast<uint64_t>(t.storedFrom) * 2352, 2352};
        tracks.push_back(t);
    }
    return std::make_shared<CDImage>(std::move(tracks), discLeadOut, path);
}

}  // namespace vantile::cdimage::CloneCD
