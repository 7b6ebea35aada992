#pragma once
// One disc segment's pictures: an MPEG-2 video elementary stream read with positioned
// reads, an index of where each group of pictures (GOP) starts, and a cache of the
// last four decoded GOPs. Decoding happens a whole GOP at a time on the video's own
// worker thread ("VT LD video") with libmpeg2; the emulation thread only looks
// pictures up and queues GOPs. Pictures are shared and never change once made, so
// one handed out stays valid however the cache moves on.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantile::laserdisc {

using Picture = std::shared_ptr<const std::vector<uint32_t>>;

// Bytes at positions of a stream; short reads at its end.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int64_t size() const = 0;
    // Copies up to `count` bytes from `offset`; returns how many it got.
    virtual size_t readAt(int64_t offset, uint8_t* into, size_t count) const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
    size_t readAt(int64_t offset, uint8_t* into, size_t count) const override;

private:
    std::span<const uint8_t> bytes_;
};

// Reads with pread, so a file that shrinks under the reader only gives short reads.
class FileSource final : public ByteSource {
public:
    static std::unique_ptr<FileSource> open(const std::string& path);
    ~FileSource() override;
    int64_t size() const override { return size_; }
    size_t readAt(int64_t offset, uint8_t* into, size_t count) const override;

private:
    FileSource(int fd, int64_t size) : fd_(fd), size_(size) {}
    int fd_;
    int64_t size_;
};

struct VideoIndex {
    std::vector<int64_t> gopFirstFrame;
    std::vector<int64_t> gopOffset;
    int64_t frameCount = 0;
};

class LaserdiscVideo {
public:
    static constexpr size_t cacheSize = 4;
    // Larger index files and GOPs than any disc has are not read.
    static constexpr int64_t maxIndexBytes = int64_t(64) << 20;
    static constexpr int64_t maxGOPBytes = int64_t(16) << 20;

    // None when the stream cannot be read, is not MPEG-2 video of at most 1920 x 1088,
    // or has no group of pictures starting at picture 0.
    static std::unique_ptr<LaserdiscVideo> open(const std::string& m2vPath, const std::string& datPath,
                                                const std::optional<std::string>& indexCache);
    static std::unique_ptr<LaserdiscVideo> open(std::unique_ptr<ByteSource> stream, const std::string& datPath,
                                                const std::optional<std::string>& indexCache);
    ~LaserdiscVideo();
    LaserdiscVideo(const LaserdiscVideo&) = delete;
    LaserdiscVideo& operator=(const LaserdiscVideo&) = delete;

    // Picture n in stream order, or none when it is out of range or its GOP is not
    // decoded yet (it is queued then, after the GOP that follows it).
    Picture frame(int64_t n);
    // Returns once every GOP queued so far has been decoded.
    void waitIdle();

    int width() const { return width_; }
    int height() const { return height_; }
    int frameRateCode() const { return frameRateCode_; }
    int64_t frameCount() const { return index_.frameCount; }
    const VideoIndex& index() const { return index_; }
    // The GOPs in the cache, oldest first, and how many decodes ran (for tests).
    std::vector<int64_t> cachedGOPs() const;
    int64_t decodes() const;

    // The index file format shared by the file beside the stream and the cache. An
    // index is trusted only when it matches the stream's size, its offsets rise, lie
    // inside the stream and each point at a picture start code.
    static std::optional<VideoIndex> readIndex(std::span<const uint8_t> file, const ByteSource& stream);
    static std::optional<VideoIndex> readIndexFile(const std::optional<std::string>& path, const ByteSource& stream);
    static std::optional<VideoIndex> scan(const ByteSource& stream);
    static std::vector<uint8_t> indexBytes(const VideoIndex& index, int64_t streamSize);
    // Written to a temporary file beside `path` and renamed over it; false on failure.
    static bool writeIndex(const VideoIndex& index, int64_t streamSize, const std::string& path);

    // BT.601 studio range (Y 16-235, Cb/Cr 16-240) to 0xFFRRGGBB.
    static uint32_t rgb(int y, int cb, int cr);
    // A decode's answer: an empty slot repeats the one before it, a first empty one is black.
    static std::vector<Picture> fillSlots(std::vector<Picture> slots, int width, int height);

private:
    struct Coded {
        int64_t start, end;  // offsets in the GOP's buffer
        int temporal, type;
    };
    struct GOPBytes {
        std::vector<uint8_t> bytes;
        int64_t base = 0;  // stream offset of bytes[0]
        std::vector<Coded> pictures;
        bool closedHeader(const Coded& c) const;
    };

    LaserdiscVideo() = default;
    void request(int64_t gop);
    GOPBytes pictures(int64_t gop) const;
    bool isOpen(int64_t gop, const GOPBytes& g) const;
    std::optional<std::vector<Picture>> decode(int64_t gop);
    void work();

    int width_ = 0, height_ = 0, frameRateCode_ = 0;
    std::unique_ptr<ByteSource> stream_;
    std::vector<uint8_t> sequenceHeader_;
    VideoIndex index_;

    // Owned by the worker.
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;

    mutable std::mutex lock_;  // guards cache_, pending_, decodes_
    std::deque<std::pair<int64_t, std::vector<Picture>>> cache_;
    std::set<int64_t> pending_;
    int64_t decodes_ = 0;

    std::mutex queueLock_;  // guards tasks_ and stopping_
    std::condition_variable queueWake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace vantile::laserdisc
