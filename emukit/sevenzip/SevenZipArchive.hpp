#pragma once
// A 7z archive opened for reading: its members (directories left out) and unpacking
// one at a time into memory. One thread at a time per object.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sevenzip_archive;

namespace vantile {

class SevenZipArchive {
public:
    struct Entry {
        uint32_t index = 0;  // position in the archive's file list, directories counted
        std::string name;    // stored path, UTF-8
        int64_t size = 0;
        std::optional<uint32_t> crc;
    };

    // Absent when the file can't be opened or is no readable 7z archive.
    static std::unique_ptr<SevenZipArchive> open(const std::string& path);
    // The same over an archive held in memory (the bytes are copied).
    static std::unique_ptr<SevenZipArchive> open(std::span<const uint8_t> bytes);

    ~SevenZipArchive();
    SevenZipArchive(const SevenZipArchive&) = delete;
    SevenZipArchive& operator=(const SevenZipArchive&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }

    // The member's bytes; absent when it can't be unpacked (damage, checksum mismatch,
    // encryption, over the size ceiling) or has no data. With `first`, only that many of
    // its first bytes, unpacked no further (and not checked against its CRC).
    std::optional<std::vector<uint8_t>> extract(const Entry& entry, uint64_t first = UINT64_MAX);

private:
    explicit SevenZipArchive(sevenzip_archive* handle) : handle_(handle) {}
    static std::unique_ptr<SevenZipArchive> adopt(sevenzip_archive* handle);

    sevenzip_archive* handle_;
    std::vector<Entry> entries_;
};

}  // namespace vantile
