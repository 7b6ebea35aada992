/*
 * Turns a game's frame file into a sorted list of opened segments, and does the arithmetic that
 * leads from a disc frame to a picture and a sound position. readDisc reads the text, has
 * parseFrameFile split it, opens the stream and soundtrack of each line, and sorts what opened by
 * first frame. segmentOf depends on that order; the index it gives picks the segment whose first
 * frame pictureOf and soundPositionOf then count from. Nothing here keeps state between calls.
 */
#include "systems/laserdisc/LaserdiscDisc.hpp"

#include "emukit/EmulatorError.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantile::laserdisc {

namespace {

// Strict UTF-8 to code points; false for ill-formed input.
bool decode(std::string_view s, std::u32string& out) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t cp;
        if (c < 0x80) extra = 0, cp = c;
        else if (c >= 0xC2 && c < 0xE0) extra = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c < 0xF0) extra = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c < 0xF5) extra = 3, cp = c & 0x07;
        else return false;
        // The index of the sequence's last byte is i + extra, so text that ends in the middle of a
        // character is refused before the loop reads past it.
        if (extra > 0 && i + static_cast<size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // The lead byte test already stops overlong two-byte forms by starting at 0xC2; longer
        // ones show only in the finished value. E0 9F BF gives 0x7FF, which fits two bytes, and is
        // refused, as are surrogates and values above 0x10FFFF.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// Takes code points that decode has accepted, so it checks nothing itself. U+00E9 becomes C3 A9:
// 0xE9 >> 6 is 3, and the low six bits are 0x29.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isNewline(char32_t c) { return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Only a dot inside the last path component counts, and not as its first character: "a.b/c" and
// "disc/.m2v" come back unchanged, "disc/a.m2v" becomes "disc/a".
std::string withoutExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1))
        return path;
    return path.substr(0, dot);
}

std::string joined(const std::string& directory, const std::string& component) {
    if (directory.empty() || directory.back() == '/') return directory + component;
    return directory + "/" + component;
}

}  // namespace

std::optional<FrameFile> parseFrameFile(std::string_view text, bool* notUTF8) {
    std::u32string cps;
    if (!decode(text, cps)) {
        if (notUTF8) *notUTF8 = true;
        return std::nullopt;
    }
    std::vector<std::string> lines;
    size_t i = 0;
    while (i <= cps.size()) {
        size_t j = i;
        while (j < cps.size() && !isNewline(cps[j])) ++j;
        size_t a = i, b = j;
        while (a < b && isSpace(cps[a])) ++a;
        while (b > a && isSpace(cps[b - 1])) --b;
        if (b > a) {
            std::string line;
            for (size_t k = a; k < b; ++k) encode(cps[k], line);
            lines.push_back(std::move(line));
        }
        if (j >= cps.size()) break;
        i = j + 1;  // a CR LF pair leaves an empty line, which is dropped
    }
    if (lines.empty()) return std::nullopt;
    FrameFile out;
    // The directory line is kept whole, inner spaces included; only the lines after it are split
    // into fields.
    out.directory = lines[0];
    for (size_t k = 1; k < lines.size(); ++k) {
        std::vector<std::string> fields;
        std::string field;
        for (char c : lines[k]) {
            if (c == ' ' || c == '\t') {
                if (!field.empty()) fields.push_back(std::move(field));
                field.clear();
            } else {
                field += c;
            }
        }
        if (!field.empty()) fields.push_back(std::move(field));
        if (fields.size() < 2) continue;
        std::string_view number = fields[0];
        // from_chars takes a minus sign but no plus, so a leading plus is removed first.
        if (!number.empty() && number[0] == '+') number.remove_prefix(1);
        int64_t frame = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
        // The number must fill its whole field: "12a" stops before the a, and a value too large
        // for 64 bits sets the error. Either way only this line is skipped.
        if (number.empty() || error != std::errc() || end != number.data() + number.size()) continue;
        std::string name = fields[1];
        for (size_t f = 2; f < fields.size(); ++f) name += " " + fields[f];
        out.lines.push_back({frame, std::move(name)});
    }
    return out;
}

std::optional<std::string> indexCachePath(const std::optional<std::string>& dataDirectory, const std::string& game,
                                          const std::string& file) {
    if (!dataDirectory || file.empty() || file[0] == '/') return std::nullopt;
    std::stringstream parts(file);
    for (std::string component; std::getline(parts, component, '/');)
        if (component == "..") return std::nullopt;
    // A stream in a subfolder keeps it: game "g" and file "sub/a.m2v" give
    // "laserdisc/g-sub/a.idx", whose folder writeIndex creates.
    return joined(*dataDirectory, "laserdisc/" + game + "-" + withoutExtension(file) + ".idx");
}

std::vector<LaserdiscSegment> readDisc(const std::string& folder, const std::string& game,
                                       const std::optional<std::string>& dataDirectory) {
    const std::string path = joined(folder, game + ".txt");
    // A frame file is a few lines; a huge one is not read into memory.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    std::ifstream in;
    if (!sizeError && size <= maxFrameFileBytes) in.open(path, std::ios::binary);
    std::stringstream text;
    const bool opened = in.is_open() && in.good();
    if (opened) text << in.rdbuf();
    bool notUTF8 = false;
    std::optional<FrameFile> frameFile;
    if (opened && !in.bad()) frameFile = parseFrameFile(text.str(), &notUTF8);
    // parseFrameFile returns nothing for two reasons, and notUTF8 tells them apart: undecodable
    // text is reported like a missing file, while blank text goes on to the "is empty" message.
    if (!opened || in.bad() || notUTF8)
        throw EmulatorError::unsupportedROM(game + ".laserdisc has no frame file (" + game + ".txt).");
    if (!frameFile) throw EmulatorError::unsupportedROM(game + ".txt is empty.");
    const std::string directory =
        frameFile->directory[0] == '/' ? frameFile->directory : joined(folder, frameFile->directory);
    std::vector<LaserdiscSegment> segments;
    for (const FrameFile::Line& line : frameFile->lines) {
        const std::string stream = joined(directory, line.file);
        const std::string stem = withoutExtension(stream);
        std::shared_ptr<LaserdiscVideo> video =
            LaserdiscVideo::open(stream, stem + ".dat", indexCachePath(dataDirectory, game, line.file));
        // A line whose stream does not open is dropped, so its disc frames fall to the segment
        // before it, if there is one.
        if (!video) continue;
        LaserdiscSegment s;
        s.firstFrame = line.firstFrame;
        s.filmPerDiscFrame = video->frameRateCode() == 1 || video->frameRateCode() == 2 ? 0.8 : 1.0;
        s.video = std::move(video);
        s.audio = LaserdiscAudio::open(stem + ".ogg");
        segments.push_back(std::move(s));
    }
    std::stable_sort(segments.begin(), segments.end(),
                     [](const LaserdiscSegment& a, const LaserdiscSegment& b) { return a.firstFrame < b.firstFrame; });
    return segments;
}

// Byte-wise, ASCII letters lower-cased: the names asked for are the ROM table's ASCII
// names, which no other Unicode spelling is canonically equivalent to.
const std::vector<uint8_t>* find(const std::string& name, const std::map<std::string, std::vector<uint8_t>>& members) {
    // Only the key is lower-cased, so `name` must be lower case already. If two folders hold the
    // same name, the first in map order wins. The pointer returned is into `members` and lasts no
    // longer than that entry.
    for (const auto& [key, bytes] : members) {
        std::string last = key.substr(key.find_last_of('/') == std::string::npos ? 0 : key.find_last_of('/') + 1);
        std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::tolower(c); });
        if (last == name) return &bytes;
    }
    return nullptr;
}

// Needs the order readDisc leaves. Searching from the end makes the later line win where two share
// a first frame.
int segmentOf(const std::vector<LaserdiscSegment>& segments, int64_t f) {
    for (int i = static_cast<int>(segments.size()) - 1; i >= 0; --i)
        if (segments[static_cast<size_t>(i)].firstFrame <= f) return i;
    return -1;
}

// At 0.8, disc frames 0 to 4 of a segment show pictures 0, 0, 1, 2 and 3, so one picture in each
// five frames repeats.
int64_t pictureOf(const LaserdiscSegment& s, int64_t f) {
    return static_cast<int64_t>(std::trunc(s.filmPerDiscFrame * static_cast<double>(f - s.firstFrame)));
}

// Field 0 lies half a disc frame further on than the other field. At 44100 Hz, ten frames into a
// segment, field 1 gives 14714.7, rounded to 14715, and field 0 gives 15450.
int64_t soundPositionOf(double sampleRate, int64_t f, int64_t firstFrame, int64_t field) {
    const double h = field == 0 ? 0.5 : 0.0;
    return static_cast<int64_t>(std::round(sampleRate * (static_cast<double>(f - firstFrame) + h) * 1001.0 / 30000.0));
}

// Inverts pictureOf: 100 pictures at 0.8 cover 125 disc frames, so the last is firstFrame + 124,
// which maps to picture 99. The segment must have a video, as those from readDisc do.
int64_t lastFrameOf(const LaserdiscSegment& s) {
    return s.firstFrame + static_cast<int64_t>(std::floor(static_cast<double>(s.video->frameCount()) / s.filmPerDiscFrame)) - 1;
}

}  // namespace vantile::laserdisc
