/*
 * Reads a sheet line by line into entries, then lays those entries out on a single disc timeline.
 * Reading depends on line order: a track belongs to the latest file line, and index and pregap
 * lines to the latest track. Times in the sheet count from the start of their own file, so the
 * layout loop carries a running base, the gaps that no file stores, and the previous track's byte
 * offset and sector size. Each track's end is filled in when the next track is placed, and the
 * last one ends with its file.
 */
#include "emukit/Text.hpp"
#include "emukit/cdimage/CueSheet.hpp"

#include <charconv>
#include <limits>

namespace vantile::cdimage::CueSheet {

namespace {

// Larger sheets are not CUE sheets; refusing them bounds what a hostile file costs.
constexpr uint64_t maxSheetBytes = 1 << 20;

// `index0` and `index1` are frames from the start of the file at `fileIndex`; `pregap` is a length
// that no file holds bytes for.
struct Entry {
    int number = 0;
    CDImage::Mode mode = CDImage::Mode::mode1;
    int sectorSize = 2352;
    std::optional<int64_t> index0;
    std::optional<int64_t> index1;
    int64_t pregap = 0;
    size_t fileIndex = 0;
};

struct Format {
    CDImage::Mode mode;
    int sectorSize;
};

// The type is matched without regard to case, and the size is the number of bytes the file keeps
// per sector; `sheet` serves only the error text.
Format format(const std::string& type, const std::string& sheet) {
    std::string upper = uppercased(type);
    if (upper == "AUDIO") return {CDImage::Mode::audio, 2352};
    if (upper == "MODE1/2352") return {CDImage::Mode::mode1, 2352};
    if (upper == "MODE1/2048") return {CDImage::Mode::mode1, 2048};
    if (upper == "MODE2/2352") return {CDImage::Mode::mode2, 2352};
    if (upper == "MODE2/2336") return {CDImage::Mode::mode2, 2336};
    throw CDImageError::unsupported(sheet + " has a " + type + " track, which Vantile doesn't read.");
}

// Sheets name files beside them; an absolute path or a ".." step would reach elsewhere.
bool leavesFolder(const std::string& name) {
    if (!name.empty() && name[0] == '/') return true;
    size_t at = 0;
    while (at <= name.size()) {
        size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        // Only a part that is exactly ".." counts: "a/../b" is refused, while "..b/c" passes.
        if (name.compare(at, slash - at, "..") == 0 && slash - at == 2) return true;
        at = slash + 1;
    }
    return false;
}

}  // namespace

// Quotes are dropped and keep blanks together, so FILE "My Disc.bin" BINARY gives three words. An
// unclosed quote runs to the end of the line, and an empty pair gives no word.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::optional<int64_t> time(const std::string& text) {
    std::vector<int64_t> numbers;
    size_t at = 0;
    while (at <= text.size()) {
        size_t colon = text.find(':', at);
        if (colon == std::string::npos) colon = text.size();
        if (auto n = text::decimal(text.substr(at, colon - at))) numbers.push_back(*n);
        at = colon + 1;
    }
    if (numbers.size() != 3) return std::nullopt;
    // Negative parts or a total past 32 bits are no time: such a line is ignored. No disc
    // has a time before its file's start, and one would give a negative byte offset; a
    // total past 32 bits would overflow the layout's sums of times and sector sizes.
    for (int64_t n : numbers)
        if (n < 0 || n > std::numeric_limits<int32_t>::max()) return std::nullopt;
    // At 75 frames a second, "01:30:10" is 90 * 75 + 10 = 6,760. The parts are each within 32 bits
    // here, so the 64-bit sum can't overflow.
    int64_t frames = (numbers[0] * 60 + numbers[1]) * 75 + numbers[2];
    if (frames > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return frames;
}

std::shared_ptr<CDImage> open(const std::string& path) {
    const std::string sheet = fileName(path);
    bool tooLarge = false;
    auto bytes = readSmallFile(path, maxSheetBytes, &tooLarge);
    if (tooLarge) throw CDImageError::unsupported(sheet + " is over 1 MiB, larger than any cue sheet.");
    if (!bytes) throw CDImageError::unreadable("Couldn't read " + sheet + ".");
    const std::string text = decodeText(*bytes);

    std::vector<std::shared_ptr<SectorFile>> files;
    std::vector<Entry> entries;

    for (const std::string& line : text::lines(text)) {
        std::vector<std::string> words = tokens(line);
        if (words.empty()) continue;
        std::string command = uppercased(words[0]);
        if (command == "FILE" && words.size() >= 2) {
            const std::string& name = words[1];
            // This test comes before the lookup, so a name that leads out of the folder is never
            // searched for.
            if (leavesFolder(name))
                throw CDImageError::unreadable(sheet + " names " + name + ", which lies outside its folder.");
            auto found = SectorFile::find(name, path);
            if (!found) throw CDImageError::unreadable(sheet + " names " + name + ", which isn't there.");
            if (words.size() >= 3 && uppercased(words[2]) != "BINARY" &&
                uppercased(words[2]) != "MOTOROLA")
                throw CDImageError::unsupported(sheet + " keeps a track as " + words[2] +
                                                "; Vantile reads only BINARY tracks.");
            // Each FILE line gets its own slot, even when it repeats a name, so the layout below
            // tells files apart by slot number.
            files.push_back(std::make_shared<SectorFile>(*found));
        } else if (command == "TRACK" && words.size() >= 3) {
            auto number = text::decimal(words[1]);
            // A track before any FILE line is skipped, which keeps `files.size() - 1` below from
            // wrapping round.
            if (!number || files.empty()) continue;
            if (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) continue;
            Format f = format(words[2], sheet);
            Entry entry;
            entry.number = static_cast<int>(*number);
            entry.mode = f.mode;
            entry.sectorSize = f.sectorSize;
            entry.fileIndex = files.size() - 1;
            entries.push_back(entry);
        } else if (command == "INDEX" && words.size() >= 3) {
            auto number = text::decimal(words[1]);
            auto frames = time(words[2]);
            if (!number || !frames || entries.empty()) continue;
            // Index numbers above 1 mark points inside a track and don't affect the layout, so
            // they are let go.
            if (*number == 1) entries.back().index1 = frames;
            if (*number == 0) entries.back().index0 = frames;
        } else if (command == "PREGAP" && words.size() >= 2) {
            auto frames = time(words[1]);
            if (frames && !entries.empty()) entries.back().pregap = *frames;
        }
    }
    if (entries.empty()) throw CDImageError::unreadable(sheet + " lists no tracks.");

    std::vector<CDImage::Track> tracks;
    // This base puts the first track's INDEX 01 at sector 0. With INDEX 01 at 150 the base is
    // -150, and an INDEX 00 at 0 then gives a pregap starting at -150.
    int64_t base = -entries[0].pregap - entries[0].index1.value_or(0);
    int64_t gaps = 0;
    int64_t offset = 0;
    int64_t first = 0;
    int64_t size = 2352;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (!e.index1)
            throw CDImageError::unreadable(sheet + ": track " + std::to_string(e.number) + " has no INDEX 01.");
        bool newFile = i > 0 && e.fileIndex != entries[i - 1].fileIndex;
        // `base + gaps + first` is where the previous track's stored sectors begin on the disc;
        // adding the sectors left in its file gives the new file's base. A lone first track at
        // time 0 in a file of 23,520,000 bytes puts the next file at 10,000. The offset is capped
        // at the file's size so that an index past the end adds nothing.
        if (newFile) {
            int64_t fileBytes = static_cast<int64_t>(files[entries[i - 1].fileIndex]->size());
            offset = std::min(offset, fileBytes);
            base = base + gaps + first + (fileBytes - offset) / size;
            gaps = 0;
            offset = 0;
        }
        int64_t f = e.index0.value_or(*e.index1);
        // Tracks in one file may differ in sector size, so the distance from the previous track is
        // counted in that track's size. Audio at frame 1,000 after a 2,048-byte data track starts
        // at byte 2,048,000, not 2,352,000.
        int64_t byteOffset = (i == 0 || newFile) ? f * e.sectorSize : offset + (f - first) * size;
        // The unstored gap is added before the anchor is taken, so it moves this track and the
        // later ones in the file. With a base of 0, PREGAP 150 and INDEX 01 at 1,000, the track
        // starts at 1,150 and its pregap at 1,000.
        gaps += e.pregap;
        int64_t anchor = base + gaps;

        CDImage::Track t;
        t.number = e.number;
        t.mode = e.mode;
        t.start = anchor + *e.index1;
        t.storedFrom = anchor + f;
        t.pregap = (e.index0 ? anchor + *e.index0 : t.start) - e.pregap;
        // An INDEX 00 after INDEX 01 would put stored sectors before a negative offset.
        t.source = CDImage::FileSource{files[e.fileIndex], static_cast<uint64_t>(std::max<int64_t>(byteOffset, 0)),
                                       e.sectorSize};
        if (!tracks.empty()) tracks.back().end = t.pregap;
        tracks.push_back(t);

        offset = byteOffset;
        first = f;
        size = e.sectorSize;
    }
    CDImage::Track& last = tracks.back();
    const auto& lastFile = std::get<CDImage::FileSource>(last.source);
    // `offset` and `size` now describe the last track, which runs to the end of its file; an
    // offset past that end counts as no sectors.
    int64_t remaining = static_cast<int64_t>(lastFile.file->size()) - offset;
    int64_t leadOut = last.storedFrom + std::max<int64_t>(remaining, 0) / size;
    last.end = leadOut;
    return std::make_shared<CDImage>(std::move(tracks), leadOut, path);
}

}  // namespace vantile::cdimage::CueSheet
