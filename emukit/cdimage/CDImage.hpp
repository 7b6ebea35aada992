#pragma once
// One opened CD: tracks laid out on the disc's sector numbering (LBA 0 is absolute
// time 00:02:00), each backed by a source holding some or all of its sectors. Reads
// always deliver whole 2,352-byte raw sectors, rebuilding sync, header, EDC and ECC
// where the image keeps only user data.

#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantile::cdimage {

// The error every disc-image reader throws; it carries one complete sentence.
class CDImageError : public std::exception {
public:
    enum class Kind { unreadable, unsupported };

    CDImageError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    static CDImageError unreadable(std::string text) { return {Kind::unreadable, std::move(text)}; }
    static CDImageError unsupported(std::string text) { return {Kind::unsupported, std::move(text)}; }

    Kind kind() const { return kind_; }
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Kind kind_;
    std::string text_;
};

// Read-only file with positioned reads, shared by every disc-image reader.
class SectorFile {
public:
    // Throws CDImageError::unreadable "Couldn't open <name>." when it cannot be opened.
    explicit SectorFile(const std::string& path);
    ~SectorFile();
    SectorFile(const SectorFile&) = delete;
    SectorFile& operator=(const SectorFile&) = delete;

    const std::string& path() const { return path_; }
    int32_t descriptor() const { return descriptor_; }
    uint64_t size() const { return size_; }

    // True when exactly `count` bytes were read; missing bytes are zero-filled.
    bool read(uint64_t offset, int64_t count, uint8_t* into) const;

    // The path of a file a sheet names, looked up beside the sheet (then in any letter
    // case). Names that are absolute or climb out of the sheet's folder are not found.
    static std::optional<std::string> find(const std::string& name, const std::string& besides);

private:
    std::string path_;
    int32_t descriptor_ = -1;
    uint64_t size_ = 0;
};

class CHDFile;
class PBPFile;

class CDImage {
public:
    static constexpr int sectorBytes = 2352;

    enum class Mode { audio, mode1, mode2 };

    struct FileSource {
        std::shared_ptr<SectorFile> file;
        uint64_t offset;  // byte offset of the sector at storedFrom
        int sectorSize;
    };
    struct CHDSource {
        std::shared_ptr<CHDFile> chd;
        int64_t frame;  // CHD frame holding storedFrom
        int sectorSize;
    };
    struct PBPSource {
        std::shared_ptr<PBPFile> pbp;
        int64_t sector;  // container sector holding storedFrom
    };
    using Source = std::variant<FileSource, CHDSource, PBPSource>;

    struct Track {
        int number = 1;
        Mode mode = Mode::mode1;
        int64_t pregap = 0;  // first LBA of the track's area
        int64_t start = 0;   // LBA of index 01
        int64_t end = 0;     // first LBA after the track
        Source source;
        int64_t storedFrom = 0;
        int64_t storedCount = std::numeric_limits<int64_t>::max();

        bool isAudio() const { return mode == Mode::audio; }
        int control() const { return isAudio() ? 0 : 4; }
    };

    struct MSF {
        int minute = 0, second = 0, frame = 0;
        bool operator==(const MSF&) const = default;
    };

    struct CheckResult {
        bool edc = false;
        bool ecc = false;
    };

    CDImage(std::vector<Track> tracks, int64_t leadOut, std::string path,
            std::optional<std::string> discID = std::nullopt);

    // Opens a disc by extension: cue, ccd, chd, pbp, iso/bin/img. `disc` picks the
    // disc of a multi-disc PBP (counted from 0); other formats ignore it.
    static std::shared_ptr<CDImage> open(const std::string& path, int disc = 0);
    static std::shared_ptr<CDImage> openRaw(const std::string& path);
    static std::shared_ptr<CDImage> openPBP(const std::string& path, int disc);
    // Discs in a .pbp file; 1 for any other file or a damaged one.
    static int discCount(const std::string& path);

    const std::vector<Track>& tracks() const { return tracks_; }
    int64_t leadOut() const { return leadOut_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& discID() const { return discID_; }

    int firstTrack() const;
    int lastTrack() const;
    std::optional<size_t> trackIndex(int64_t lba) const;
    std::optional<Track> track(int number) const;

    // The first track file that ends in part of a sector (past its last track's whole
    // sectors), by its file name; none when every file holds whole sectors.
    std::optional<std::string> fileWithPartSector() const;
    // The first track number the disc lists twice, if any.
    std::optional<int> repeatedTrackNumber() const;
    // What keeps a drive from reading the disc whole, said to follow "<name> is not a whole
    // <system> disc: ": a file that ends in part of a sector, a track listed twice or after
    // a later one, a track of no sectors (its sheet starts it past the end of its file or
    // of the track after it), a data track of raw sectors (its first starting with the sync
    // pattern) that its sheet gives 2,048 or 2,336 bytes, so that no sector read would hold
    // its data. None for a disc read whole.
    std::optional<std::string> wholeDiscFault() const;

    // Writes 2,352 bytes (zeros at least). False when the LBA is in no track or a read failed.
    bool readSector(int64_t lba, uint8_t* into) const;
    std::array<uint8_t, 12> subchannelQ(int64_t lba) const;

    static MSF msf(int64_t count);
    static int64_t lba(int minute, int second, int frame);
    static void makeHeader(int64_t lba, Mode mode, uint8_t* into);
    static void generateEDC(uint8_t* sector);
    static void generateECC(uint8_t* sector);
    static uint32_t edc(const uint8_t* bytes, int64_t count);
    static CheckResult check(const uint8_t* sector);

private:
    std::vector<Track> tracks_;
    int64_t leadOut_ = 0;
    std::string path_;
    std::optional<std::string> discID_;
    mutable size_t lastTrackIndex_ = 0;
};

// Helpers the readers share.
std::string fileName(const std::string& path);
std::string lowercased(std::string text);
std::string uppercased(std::string text);
// Decodes text as UTF-8, or as ISO Latin-1 when it is not valid UTF-8; the result is UTF-8.
std::string decodeText(const std::vector<uint8_t>& bytes);
// Decodes text as UTF-8, replacing each invalid byte with U+FFFD.
std::string decodeUTF8Replacing(const std::vector<uint8_t>& bytes);
// A data file of a disc (.bin, .img, .sub) chosen on its own: the cue sheet or the
// CloneCD description of the same name beside it when there is one (the cue sheet first
// unless `cloneCDFirst`); any other path comes back unchanged. An .iso is a whole disc of
// its own, read as the file the user chose.
std::string sheetBeside(const std::string& path, bool cloneCDFirst = false);
// Reads a whole small text file; absent when it cannot be read or exceeds `limit` bytes
// (then `tooLarge`, when given, tells the two apart).
std::optional<std::vector<uint8_t>> readSmallFile(const std::string& path, uint64_t limit, bool* tooLarge = nullptr);

}  // namespace vantile::cdimage

namespace vantile {
using cdimage::CDImage;
using cdimage::CDImageError;
using cdimage::SectorFile;
}  // namespace vantile
