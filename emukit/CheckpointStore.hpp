#pragma once
// Save states the player keeps on disk, one file per checkpoint, for one game of one
// system. Files live in <base>/Checkpoints/<system>/<game>-<CRC-32>/, <system> being
// the system's folder name that its saves and ROMs use too ("gb", "virtualboy"), and are
// named after the local time they were taken (yyyyMMdd-HHmmss-SSS.checkpoint). The
// folders of earlier versions (the system's raw name, "gameboy", and a disc game's CRC
// of 0) are still read, so no checkpoint kept there is lost. Each file:
//   header "VTCheckpoint" version 1, system raw value (byte block), CRC-32 (u32),
//   creation time (f64 seconds since 1970), thumbnail PNG (byte block, empty when
//   none), packed state (byte block), nothing after.
// A checkpoint of a game with achievements also has the achievement client's progress
// (hit counts, remembered values) in a file of its own beside it, named after it with
// ".progress" added ("<name>.checkpoint.progress"), so the checkpoint file keeps its one
// layout and every version reads it; listings leave the progress files out. Each:
//   header "VTCheckpointProgress" version 1, CRC-32 (u32) and length (u64) of the
//   checkpoint file it belongs to, progress (byte block), nothing after.
// It is written after its checkpoint, so a progress file never stands alone while a save
// is under way; one whose checkpoint is gone or was replaced is not used.
// The store keeps no list in memory and no lock; every call reads the folder anew, and
// writes are atomic, so its calls may run on any thread at the same time.

#include "emukit/BuiltInSystem.hpp"
#include "emukit/StateThumbnail.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantile {

struct Checkpoint {
    std::string id;  // the file name
    std::chrono::system_clock::time_point created;
    std::optional<StateThumbnail> thumbnail;
    std::filesystem::path url;  // the file
};

class CheckpointStore {
public:
    static constexpr std::string_view tag = "VTCheckpoint";
    static constexpr int64_t version = 1;
    static constexpr std::string_view fileExtension = ".checkpoint";
    static constexpr std::string_view progressTag = "VTCheckpointProgress";
    static constexpr int64_t progressVersion = 1;
    static constexpr std::string_view progressExtension = ".progress";
    // Longest progress read back; a large set's is a few kilobytes.
    static constexpr uint64_t maxProgressSize = 16u << 20;

    // Computes the folder; touches nothing on disk.
    CheckpointStore(BuiltInSystem system, std::string_view gameName, uint32_t romCRC,
                    const std::filesystem::path& baseDirectory);

    // Where new checkpoints go.
    const std::filesystem::path& folder() const { return folder_; }
    // The system's folder below Checkpoints: its first folder name, as its saves use.
    static std::string systemFolder(BuiltInSystem system);
    // Also lists (and loads and removes) the checkpoints kept under an earlier identity
    // of the same game; new ones still go to folder().
    void alsoRead(uint32_t earlierCRC);
    // Removes the hidden temporary files of writes that will never finish (their
    // process is gone, or an earlier version wrote them) from the folders read, those
    // of the game's other names with the same CRC too (a save made under the library's
    // title, the next start by the file's name); returns how many. Writes still under
    // way, of this or another running process, stay. Progress files whose checkpoint is
    // gone (removed by an earlier version) go too.
    int removeLeftovers() const;
    const std::string& system() const { return system_; }
    uint32_t romCRC() const { return romCRC_; }

    // The game's checkpoints, newest first, also those kept under another name of the
    // game with the same CRC; files that are not this game's checkpoints are left out.
    // Empty when the folder does not exist.
    std::vector<Checkpoint> list() const;

    // Writes one checkpoint file (replacing one of the same name), then its progress
    // file when `progress` is given (else a progress file of that name is removed); the
    // checkpoint is returned only once both are in the folder. Absent on failure, with
    // `error` (when given) naming the folder and the system's reason; a checkpoint whose
    // progress file could not be written is removed again.
    std::optional<Checkpoint> save(std::span<const uint8_t> state, const std::optional<StateThumbnail>& thumbnail,
                                   std::chrono::system_clock::time_point date, std::string* error = nullptr,
                                   const std::optional<std::vector<uint8_t>>& progress = std::nullopt) const;

    // The checkpoint's state, or absent when its file is missing, unreadable or damaged.
    std::optional<std::vector<uint8_t>> state(const Checkpoint& checkpoint) const;
    // The same, with a sentence naming the file for the player when it fails.
    std::optional<std::vector<uint8_t>> state(const Checkpoint& checkpoint, std::string& error) const;

    // The state and the progress kept with it: the progress is absent when the checkpoint
    // has no progress file, or one that is damaged or belongs to another checkpoint file.
    struct Contents {
        std::vector<uint8_t> state;
        std::optional<std::vector<uint8_t>> progress;
    };
    std::optional<Contents> contents(const Checkpoint& checkpoint, std::string& error) const;

    // Removes the checkpoint's file and its progress file; only files of this store's
    // folder ending in ".checkpoint" (and their progress files) are touched. Failures
    // are ignored.
    void remove(const Checkpoint& checkpoint) const;

    // The progress file of a checkpoint file.
    static std::filesystem::path progressFile(const std::filesystem::path& checkpointFile);
    // The bytes of a progress file for the checkpoint file `checkpointFile`; empty when
    // the progress is too large for the format.
    static std::vector<uint8_t> encodeProgress(std::span<const uint8_t> checkpointFile,
                                               std::span<const uint8_t> progress);
    // The progress of a progress file when it belongs to `checkpointFile`, or absent.
    static std::optional<std::vector<uint8_t>> readProgress(std::span<const uint8_t> file,
                                                            std::span<const uint8_t> checkpointFile);

    // File-system-safe game name: path separators, NUL and control or format
    // characters become "-"; at most 80 characters and 246 bytes; "game" when empty.
    static std::string cleanName(std::string_view gameName);
    static std::string folderName(std::string_view gameName, uint32_t romCRC);
    // yyyyMMdd-HHmmss-SSS.checkpoint in the local time zone.
    static std::string fileName(std::chrono::system_clock::time_point date);

    // The fields before the packed state, or absent when the bytes are not a checkpoint.
    struct FileHeader {
        std::string system;
        uint32_t romCRC = 0;
        double created = 0;  // seconds since 1970
        std::vector<uint8_t> thumbnail;
    };
    static std::optional<FileHeader> readHeader(std::span<const uint8_t> file);
    // The unpacked state of a whole checkpoint file, or absent.
    static std::optional<std::vector<uint8_t>> readState(std::span<const uint8_t> file);
    // The bytes of a checkpoint file; empty when a field is too large for the format.
    static std::vector<uint8_t> encode(std::string_view system, uint32_t romCRC, double created,
                                       std::span<const uint8_t> thumbnailPNG, std::span<const uint8_t> state);

private:
    struct Place {
        std::filesystem::path folder;
        uint32_t romCRC;
    };
    void addPlace(const std::filesystem::path& folder, uint32_t romCRC);
    // The places, and the folders of the same game under another name (its file renamed,
    // or started from another copy): those ending in "-<its CRC>", for a CRC other than 0.
    std::vector<Place> placesNow() const;
    // The whole checkpoint file, with the player's sentence when it cannot be used.
    std::optional<std::vector<uint8_t>> readFile(const Checkpoint& checkpoint, std::string& error) const;

    std::filesystem::path folder_;
    std::string system_;
    uint32_t romCRC_;
    std::string gameName_;
    std::filesystem::path checkpoints_;  // <base>/Checkpoints
    std::vector<std::string> systemFolders_;
    std::vector<Place> places_;  // folder_ first
};

}  // namespace vantile
