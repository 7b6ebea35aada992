#pragma once
// The disc of a laserdisc game folder: the frame file (the stream directory, then one
// line per segment giving its first disc frame and its MPEG-2 stream), the opened
// segments, and the rule mapping a disc frame to a segment, a picture and a
// soundtrack position.

#include "systems/laserdisc/LaserdiscAudio.hpp"
#include "systems/laserdisc/LaserdiscVideo.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantile::laserdisc {

struct LaserdiscSegment {
    int64_t firstFrame = 0;
    std::shared_ptr<LaserdiscVideo> video;
    std::shared_ptr<LaserdiscAudio> audio;  // none when the soundtrack is missing or unreadable
    double filmPerDiscFrame = 1.0;           // 0.8 for 23.976 and 24 picture-a-second streams
};

struct FrameFile {
    struct Line {
        int64_t firstFrame;
        std::string file;
    };
    std::string directory;
    std::vector<Line> lines;
};

// None when the text is not UTF-8 or holds no non-empty line.
std::optional<FrameFile> parseFrameFile(std::string_view text, bool* notUTF8 = nullptr);

// Where the index cache of stream `file` goes: none without a data directory, and none
// for names that could leave the cache folder (a ".." component, an absolute name).
std::optional<std::string> indexCachePath(const std::optional<std::string>& dataDirectory, const std::string& game,
                                          const std::string& file);

inline constexpr uintmax_t maxFrameFileBytes = 4u << 20;

// Throws EmulatorError for a missing, unreadable (or larger than 4 MiB) or empty frame file; the list may be
// empty. Sorted by first frame, lines of equal frames in file order.
std::vector<LaserdiscSegment> readDisc(const std::string& folder, const std::string& game,
                                       const std::optional<std::string>& dataDirectory);

// The member whose last path component, lower-cased, is `name`.
const std::vector<uint8_t>* find(const std::string& name, const std::map<std::string, std::vector<uint8_t>>& members);

// The mapping: the last segment starting at or before frame f (-1 for none), the
// picture of f in it, and the soundtrack frame of f's field.
int segmentOf(const std::vector<LaserdiscSegment>& segments, int64_t f);
int64_t pictureOf(const LaserdiscSegment& segment, int64_t f);
int64_t soundPositionOf(double sampleRate, int64_t f, int64_t firstFrame, int64_t field);
// The last disc frame a segment covers.
int64_t lastFrameOf(const LaserdiscSegment& segment);

}  // namespace vantile::laserdisc
