/*
 * Opens an MPEG-2 stream, finds where its groups of pictures (GOPs) start, and serves single
 * pictures decoded a GOP at a time on a worker thread. frame looks the picture up in a small cache
 * and queues the GOPs it needs through request; work runs those tasks, and decode's result goes
 * into the cache for a later call of frame. lock_ guards the cache, the pending set and the decode
 * count, while queueLock_ guards the task queue and the stop flag. The index and the stream are
 * set in open and only read afterwards, so the worker uses them without a lock.
 */
#include "systems/laserdisc/LaserdiscVideo.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/Unchecked.hpp"

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <system_error>

namespace vantile::laserdisc {

namespace {

// These are the bytes that follow the 00 00 01 prefix of an MPEG start code.
constexpr uint8_t pictureCode = 0x00, sequenceCode = 0xB3, endCode = 0xB7, gopCode = 0xB8;

int64_t le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return static_cast<int64_t>(v);
}

// Writes the lowest byte first whatever the machine's own order, as le64 reads it. A value of -1
// becomes eight FF bytes and reads back as -1, which the index uses for a picture that starts no
// GOP.
void put64(std::vector<uint8_t>& out, int64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

// A read cut short by the end of the stream counts as no match, so an offset in the last three
// bytes is refused.
bool pictureStartAt(const ByteSource& stream, int64_t offset) {
    uint8_t b[4];
    return stream.readAt(offset, b, 4) == 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == pictureCode;
}

// libmpeg2 fills process-wide tables when a decoder is made.
std::mutex& libraryLock() {
    static std::mutex m;
    return m;
}

}  // namespace

size_t MemorySource::readAt(int64_t offset, uint8_t* into, size_t count) const {
    // Checked before the subtraction below, which would otherwise go negative and turn into a huge
    // unsigned count.
    if (offset < 0 || offset >= size()) return 0;
    const size_t n = std::min(count, static_cast<size_t>(size() - offset));
    std::memcpy(into, bytes_.data() + offset, n);
    return n;
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Opening a folder read-only succeeds, so the type has to be checked as well. The test runs on
    // the open descriptor, so it describes the very file that will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<int64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

size_t FileSource::readAt(int64_t offset, uint8_t* into, size_t count) const {
    size_t done = 0;
    while (done < count) {
        // pread takes its own offset and leaves the file position alone, so reads do not disturb
        // each other. It may return less than asked, hence the loop; at the end of the file or on
        // an error the caller gets the short count.
        const ssize_t n = ::pread(fd_, into + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// ---- Index ----

std::optional<VideoIndex> LaserdiscVideo::readIndex(std::span<const uint8_t> file, const ByteSource& stream) {
    // The layout is a 16-byte head, with the stream size in its second half, then one 8-byte entry
    // per picture. A file of 40 bytes therefore describes three pictures, and one of 16 describes
    // none and is refused.
    if (file.size() <= 16 || file.size() % 8 != 0) return std::nullopt;
    const int64_t size = stream.size();
    if (le64(file.data() + 8) != size) return std::nullopt;
    VideoIndex index;
    index.frameCount = static_cast<int64_t>((file.size() - 16) / 8);
    int64_t last = -1;
    for (int64_t i = 0; i < index.frameCount; ++i) {
        const int64_t offset = le64(file.data() + 16 + 8 * i);
        if (offset < 0) continue;
        // Offsets must rise strictly: pictures() takes the distance between neighbouring ones as
        // the size of a GOP.
        if (offset >= size || offset <= last) return std::nullopt;
        last = offset;
        index.gopFirstFrame.push_back(i);
        index.gopOffset.push_back(offset);
    }
    // Picture 0 must start a GOP, or frame could choose a GOP that begins after the picture asked
    // for and get a negative position in it.
    if (index.gopFirstFrame.empty() || index.gopFirstFrame[0] != 0) return std::nullopt;
    // An index of another stream of the same size would decode garbage.
    for (int64_t offset : index.gopOffset)
        if (!pictureStartAt(stream, offset)) return std::nullopt;
    return index;
}

std::optional<VideoIndex> LaserdiscVideo::readIndexFile(const std::optional<std::string>& path, const ByteSource& stream) {
    if (!path) return std::nullopt;
    auto file = FileSource::open(*path);
    // The size is checked before a buffer of that size is allocated.
    if (!file || file->size() > maxIndexBytes) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
    if (file->readAt(0, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
    return readIndex(bytes, stream);
}

std::optional<VideoIndex> LaserdiscVideo::scan(const ByteSource& stream) {
    const int64_t n = stream.size();
    if (n < 5) return std::nullopt;
    VideoIndex index;
    constexpr int64_t chunk = 1 << 20;
    // A stream shorter than a chunk is read whole into a buffer its size: a zeroed
    // megabyte for every short stream cost more than scanning it.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(chunk, n) + 8));
    int64_t bufferStart = 0, bufferEnd = 0;
    int64_t pictures = 0;
    bool sawGOP = false;
    for (int64_t p = 0; p + 4 < n;) {
        // The refill starts at p itself, not at the old end of the buffer, so a start code lying
        // across the boundary is seen whole.
        if (p + 4 > bufferEnd) {
            bufferStart = p;
            bufferEnd = p + static_cast<int64_t>(stream.readAt(p, buffer.data(), buffer.size()));
            if (p + 4 > bufferEnd) break;  // the stream shrank
        }
        const uint8_t* b = buffer.data() + (p - bufferStart);
        // With a third byte above 1, no 00 00 01 can begin at p, p + 1 or p + 2, so all three are
        // passed over at once.
        if (b[2] > 1) {
            p += 3;
        } else if (b[0] == 0 && b[1] == 0 && b[2] == 1) {
            if (b[3] == gopCode) sawGOP = true;
            else if (b[3] == pictureCode) {
                // Only the first picture after a GOP header opens an entry, and the offset stored
                // is the picture's, not the header's. Every picture is counted, which gives each
                // GOP its first picture number.
                if (sawGOP) {
                    index.gopFirstFrame.push_back(pictures);
                    index.gopOffset.push_back(p);
                }
                ++pictures;
                sawGOP = false;
            }
            p += 4;
        } else {
            p += 1;
        }
    }
    // Refuses a stream without a GOP header before a picture, and one with pictures ahead of its
    // first GOP header, since nothing could decode those.
    if (index.gopFirstFrame.empty() || index.gopFirstFrame[0] != 0) return std::nullopt;
    index.frameCount = pictures;
    return index;
}

std::vector<uint8_t> LaserdiscVideo::indexBytes(const VideoIndex& index, int64_t streamSize) {
    // Every picture gets an entry, -1 unless it starts a GOP: three pictures with GOPs at 0 and 2
    // give offset, -1, offset.
    std::vector<int64_t> entries(static_cast<size_t>(index.frameCount), -1);
    for (size_t g = 0; g < index.gopFirstFrame.size(); ++g)
        if (index.gopFirstFrame[g] >= 0 && index.gopFirstFrame[g] < index.frameCount)
            entries[static_cast<size_t>(index.gopFirstFrame[g])] = index.gopOffset[g];
    std::vector<uint8_t> out = {3, 1, 0, 0, 0, 0, 0, 0};
    put64(out, streamSize);
    for (int64_t e : entries) put64(out, e);
    return out;
}

bool LaserdiscVideo::writeIndex(const VideoIndex& index, int64_t streamSize, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
    // The index is written beside its target and then renamed over it, so a reader never finds it
    // half written. The process id keeps two running programs from writing to the same temporary
    // file. open ignores a failure here, which only means scanning again next time.
    const fs::path temporary = target.string() + ".tmp" + std::to_string(::getpid());
    const std::vector<uint8_t> bytes = indexBytes(index, streamSize);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings out a write error, such as a full disk, before the rename can put a
        // short file in place.
        if (!out.flush()) {
            out.close();
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, target, error);
    if (error) fs::remove(temporary, error);
    return !error;
}

// ---- Opening ----

std::unique_ptr<LaserdiscVideo> LaserdiscVideo::open(const std::string& m2vPath, const std::string& datPath,
                                                     const std::optional<std::string>& indexCache) {
    auto file = FileSource::open(m2vPath);
    if (!file) return nullptr;
    return open(std::move(file), datPath, indexCache);
}

std::unique_ptr<LaserdiscVideo> LaserdiscVideo::open(std::unique_ptr<ByteSource> stream, const std::string& datPath,
                                                     const std::optional<std::string>& indexCache) {
    const int64_t size = stream->size();
    if (size <= 64) return nullptr;
    std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(size, 4096)));
    if (stream->readAt(0, head.data(), head.size()) != head.size()) return nullptr;
    if (head[0] != 0 || head[1] != 0 || head[2] != 1 || head[3] != sequenceCode) return nullptr;
    std::unique_ptr<LaserdiscVideo> video(new LaserdiscVideo());
    // Width and height are 12 bits each and share the middle byte: 2D 01 E0 gives 45 * 16 + 0 =
    // 720 and 1 * 256 + 224 = 480.
    video->width_ = head[4] * 16 + (head[5] >> 4);
    video->height_ = (head[5] & 0x0F) * 256 + head[6];
    video->frameRateCode_ = head[7] & 0x0F;
    if (video->width_ < 1 || video->width_ > 1920 || video->height_ < 1 || video->height_ > 1088) return nullptr;
    const int64_t limit = static_cast<int64_t>(head.size());
    int64_t i = 4;
    // Everything before the first GOP or picture code is kept, extensions included, because decode
    // feeds it to a freshly reset decoder before each GOP.
    for (; i + 4 < limit; ++i)
        if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1 && (head[i + 3] == gopCode || head[i + 3] == pictureCode))
            break;
    video->sequenceHeader_.assign(head.begin(), head.begin() + i);

    // Both index files are checked against the stream itself, and one that fails is treated as
    // absent. The scan reads the whole stream, so it comes last, and its result is saved only to
    // the cache path, never over the .dat file.
    std::optional<VideoIndex> index = readIndexFile(datPath, *stream);
    if (!index) index = readIndexFile(indexCache, *stream);
    if (!index) {
        index = scan(*stream);
        if (index && indexCache) writeIndex(*index, size, *indexCache);
    }
    if (!index) return nullptr;
    video->index_ = std::move(*index);
    video->stream_ = std::move(stream);
    return video;
}

LaserdiscVideo::~LaserdiscVideo() {
    {
        std::lock_guard<std::mutex> g(queueLock_);
        stopping_ = true;
        tasks_.clear();  // queued decodes of a video going away do nothing
    }
    queueWake_.notify_all();
    // The join comes after queueLock_ is released, since the worker needs that lock to see
    // stopping_. A decode already running is finished first, and the members it uses must outlive
    // it.
    if (worker_.joinable()) worker_.join();
}

// ---- The worker ----

struct LaserdiscVideo::Decoder {
    mpeg2dec_t* dec = nullptr;
    ~Decoder() {
        if (dec) mpeg2_close(dec);
    }
};

void LaserdiscVideo::work() {
    // "Vantile laserdisc video" in short: a thread's name holds at most 15 characters
    // here, and a longer one is refused.
    pthread_setname_np(pthread_self(), "VT LD video");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> g(queueLock_);
            // The condition is tested before sleeping, so a task queued before the worker got here
            // is not missed.
            queueWake_.wait(g, [&] { return stopping_ || !tasks_.empty(); });
            if (stopping_) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run without queueLock_, so that request can go on queueing while a decode takes its
        // time.
        task();
    }
    decoder_.reset();  // made and closed on this thread only
}

void LaserdiscVideo::waitIdle() {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard<std::mutex> g(queueLock_);
        if (stopping_ || !worker_.joinable()) return;  // nothing was ever queued
        // One worker takes tasks in order, so this marker runs only after everything queued before
        // it. It may refer to the local promise because the function waits for it.
        tasks_.push_back([&done] { done.set_value(); });
    }
    queueWake_.notify_one();
    finished.wait();
}

void LaserdiscVideo::request(int64_t gop) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // frame asks again on every call, so a GOP that is queued, being decoded or already cached
        // is turned away here.
        if (pending_.count(gop)) return;
        for (const auto& entry : cache_)
            if (entry.first == gop) return;
        pending_.insert(gop);
    }
    {
        std::lock_guard<std::mutex> g(queueLock_);
        // The worker starts with the first decode, so a disc of many segments only runs
        // threads for the streams it shows.
        if (!worker_.joinable()) {
            try {
                worker_ = std::thread([this] { work(); });
            } catch (const std::system_error&) {
                // lock_ is taken here with queueLock_ held. No code may nest them the other way
                // round, or two threads could block each other; that is why the first block of
                // this function gives up lock_ before the queue is touched.
                std::lock_guard<std::mutex> guard(lock_);
                pending_.erase(gop);  // asked again next frame
                return;
            }
        }
        tasks_.push_back([this, gop] {
            // Decoded before lock_ is taken, so a caller of frame never waits for a decode.
            std::optional<std::vector<Picture>> pictures = decode(gop);
            std::lock_guard<std::mutex> guard(lock_);
            // Cleared on failure too, so that a later call of frame can ask for the GOP again.
            pending_.erase(gop);
            ++decodes_;
            if (!pictures) return;
            std::erase_if(cache_, [gop](const auto& entry) { return entry.first == gop; });
            cache_.emplace_back(gop, std::move(*pictures));
            // The entry stored longest ago goes first; being looked up does not renew it.
            if (cache_.size() > cacheSize) cache_.pop_front();
        });
    }
    queueWake_.notify_one();
}

// Never waits. Null means that n is out of range or its GOP is not decoded yet, and the caller is
// expected to ask again.
Picture LaserdiscVideo::frame(int64_t n) {
    if (n < 0 || n >= index_.frameCount) return nullptr;
    const auto& first = index_.gopFirstFrame;
    int64_t lo = 0, hi = static_cast<int64_t>(first.size()) - 1;
    // Finds the last GOP starting at or before n. The middle is rounded up because lo = mid would
    // otherwise never advance once lo and hi are neighbours. With GOPs at 0, 12 and 24, picture 15
    // ends in GOP 1, at position 3.
    while (lo < hi) {
        const int64_t mid = (lo + hi + 1) / 2;
        if (n < first[static_cast<size_t>(mid)]) hi = mid - 1;
        else lo = mid;
    }
    const int64_t g = lo;
    Picture answer;
    bool cached = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& entry : cache_)
            if (entry.first == g) {
                cached = true;
                const auto& pictures = entry.second;
                const size_t i = static_cast<size_t>(n - first[static_cast<size_t>(g)]);
                // The index may promise more pictures than were found in the GOP; the last one
                // then stands in for the rest.
                if (!pictures.empty()) answer = i < pictures.size() ? pictures[i] : pictures.back();
                break;
            }
    }
    // Asked for on every call, so that the next GOP has the length of this one to be decoded
    // before playback reaches it.
    if (g + 1 < static_cast<int64_t>(first.size())) request(g + 1);
    if (!cached) request(g);
    return answer;
}

std::vector<int64_t> LaserdiscVideo::cachedGOPs() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<int64_t> out;
    for (const auto& entry : cache_) out.push_back(entry.first);
    return out;
}

int64_t LaserdiscVideo::decodes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return decodes_;
}

// ---- Decoding ----

bool LaserdiscVideo::GOPBytes::closedHeader(const Coded& c) const {
    // Despite the name, this tells only whether a GOP header, 8 bytes long with its start code,
    // lies directly before the picture. The closed flag inside it is read by isOpen.
    if (c.start < 8) return false;
    const uint8_t* h = bytes.data() + c.start - 8;
    return h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == gopCode;
}

// Lists the coded pictures of a GOP in stream order, with positions counted from the start of
// `bytes`, not of the stream.
LaserdiscVideo::GOPBytes LaserdiscVideo::pictures(int64_t gop) const {
    GOPBytes out;
    const size_t g = static_cast<size_t>(gop);
    const int64_t begin = index_.gopOffset[g];
    int64_t end = g + 1 < index_.gopOffset.size() ? index_.gopOffset[g + 1] : stream_->size();
    end = std::min(end, begin + maxGOPBytes);
    // The 8 bytes before the first picture may be its GOP header.
    out.base = std::max<int64_t>(0, begin - 8);
    out.bytes.resize(static_cast<size_t>(end - out.base));
    // Shrinks the buffer to what was really read, so the search below stays within valid bytes.
    out.bytes.resize(stream_->readAt(out.base, out.bytes.data(), out.bytes.size()));
    const uint8_t* b = out.bytes.data();
    int64_t rangeEnd = static_cast<int64_t>(out.bytes.size());
    for (int64_t p = begin - out.base; p + 6 < rangeEnd;) {
        if (b[p + 2] > 1) {
            p += 3;
        } else if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1) {
            const uint8_t code = b[p + 3];
            if (code == pictureCode) {
                // The display position within the GOP is 10 bits across two bytes, followed by 3
                // bits of type, where 1 is I, 2 is P and 3 is B. Bytes 00 8A give position 2 and
                // type 1.
                out.pictures.push_back({p, 0, (b[p + 4] << 2) | (b[p + 5] >> 6), (b[p + 5] >> 3) & 7});
            } else if ((code == sequenceCode || code == endCode || code == gopCode) && !out.pictures.empty()) {
                // The next GOP's offset points at its picture, so this range also takes in the
                // headers before that picture. Stopping at the first of them keeps them out of the
                // last picture here.
                rangeEnd = p;
                break;
            }
            p += 4;
        } else {
            p += 1;
        }
    }
    for (size_t i = 0; i < out.pictures.size(); ++i)
        out.pictures[i].end = i + 1 < out.pictures.size() ? out.pictures[i + 1].start : rangeEnd;
    return out;
}

// Tells whether the GOP may open with B pictures that need the previous GOP. If its first coded
// picture is also shown first, there are none. Otherwise bit 0x40 of the header's last byte marks
// a closed GOP, and without a header directly before the picture it is taken as open. The GOP must
// hold at least one picture.
bool LaserdiscVideo::isOpen(int64_t gop, const GOPBytes& g) const {
    const Coded& first = g.pictures.front();
    if (gop < 1 || first.temporal < 1) return false;
    if (g.closedHeader(first)) return (g.bytes[static_cast<size_t>(first.start - 1)] & 0x40) == 0;
    return true;
}

// Called for every pixel a decode makes, the same way for each: no coverage hooks or
// sanitizer checks (it reads no memory, and byte-sized values cannot overflow it).
VANTILE_NO_COVERAGE VANTILE_UNCHECKED uint32_t LaserdiscVideo::rgb(int y, int cb, int cr) {
    // 16.16 fixed point: 1.164 Y, 1.596 Cr; 0.392 Cb, 0.813 Cr; 2.017 Cb.
    // The clipping written out here: a helper called from this unchecked function would
    // not be inlined into it.
    const int c = (y - 16) * 76309 + 32768, d = cb - 128, e = cr - 128;
    // In order red, green, blue. The 32768 in c is a half, for rounding. With neutral chroma of
    // 128, a y of 16 gives 0 and 235 gives 255.
    const int channels[3] = {c + 104597 * e, c - 25675 * d - 53279 * e, c + 132201 * d};
    uint32_t argb = 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        const int v = channels[k] >> 16;
        argb |= static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v) << (16 - 8 * k);
    }
    return argb;
}

// Leaves no slot null: a picture that did not decode shares the one before it, and a gap at the
// start is black.
std::vector<Picture> LaserdiscVideo::fillSlots(std::vector<Picture> slots, int width, int height) {
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i])
            slots[i] = i > 0 ? slots[i - 1]
                             : std::make_shared<const std::vector<uint32_t>>(static_cast<size_t>(width) * height,
                                                                             0xFF000000u);
    return slots;
}

// Runs on the worker only. The result is in display order although the stream is in coding order:
// each picture is fed with its display position plus one as a tag, and the tag that comes back
// with the finished picture selects its slot.
std::optional<std::vector<Picture>> LaserdiscVideo::decode(int64_t gop) {
    if (!decoder_) {
        std::lock_guard<std::mutex> g(libraryLock());
        decoder_ = std::make_unique<Decoder>();
        decoder_->dec = mpeg2_init();
    }
    mpeg2dec_t* dec = decoder_->dec;
    if (!dec) {
        // Dropped so that the next decode tries to make a decoder again.
        decoder_.reset();
        return std::nullopt;
    }
    GOPBytes current = pictures(gop);
    if (current.pictures.empty()) return std::nullopt;
    std::vector<Picture> slots(current.pictures.size());
    const mpeg2_info_t* info = mpeg2_info(dec);

    auto collect = [&] {
        for (;;) {
            const mpeg2_state_t state = mpeg2_parse(dec);
            // The decoder has used up its input and needs the next buffer; until then, one buffer
            // may yield several states.
            if (state == STATE_BUFFER) return;
            if (state != STATE_SLICE && state != STATE_END && state != STATE_INVALID_END) continue;
            const mpeg2_picture_t* shown = info->display_picture;
            if (!info->display_fbuf || !shown || !(shown->flags & PIC_FLAG_TAGS)) continue;
            const int64_t slot = static_cast<int64_t>(shown->tag) - 1;
            // Tag 0 gives slot -1, so pictures decoded only as references are left out, as are
            // positions beyond the pictures counted.
            if (slot < 0 || slot >= static_cast<int64_t>(slots.size()) || !info->sequence) continue;
            const mpeg2_sequence_t& seq = *info->sequence;
            auto pixels = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(width_) * height_, 0xFF000000u);
            // The decoder's size is rounded up to whole macroblocks, and its width is also the row
            // stride of the planes. The smaller of the two sizes is copied, and whatever is left
            // stays black.
            const int w = std::min<int>(width_, static_cast<int>(seq.width));
            const int h = std::min<int>(height_, static_cast<int>(seq.height));
            const bool halfHeight = seq.chroma_height < seq.height, halfWidth = seq.chroma_width < seq.width;
            const uint8_t* const* planes = info->display_fbuf->buf;
            for (int row = 0; row < h; ++row) {
                const uint8_t* yr = planes[0] + static_cast<size_t>(row) * seq.width;
                // Where chroma has half the height, two rows share one chroma row: rows 4 and 5
                // both use row 2. Columns work the same way below.
                const size_t crow = static_cast<size_t>(halfHeight ? row / 2 : row) * seq.chroma_width;
                const uint8_t* ur = planes[1] + crow;
                const uint8_t* vr = planes[2] + crow;
                uint32_t* out = pixels->data() + static_cast<size_t>(row) * width_;
                for (int x = 0; x < w; ++x) {
                    const int cx = halfWidth ? x / 2 : x;
                    out[x] = rgb(yr[x], ur[cx], vr[cx]);
                }
            }
            slots[static_cast<size_t>(slot)] = std::move(pixels);
        }
    };
    // libmpeg2 wants writable buffers that stay put until parsed: every chunk is fed
    // from memory owned here.
    auto feed = [&](uint8_t* begin, uint8_t* end, uint32_t tag) {
        // The tag is set before the buffer is handed over, so that it belongs to the picture in
        // that buffer.
        mpeg2_tag_picture(dec, tag, 0);
        mpeg2_buffer(dec, begin, end);
        collect();
    };
    // A full reset also forgets the sequence, so the stored header has to be fed before any
    // picture.
    mpeg2_reset(dec, 1);
    std::vector<uint8_t> header = sequenceHeader_;
    feed(header.data(), header.data() + header.size(), 0);
    auto submit = [&](GOPBytes& g, const Coded& c, uint32_t tag) {
        uint8_t* base = g.bytes.data();
        const int64_t from = c.type == 1 && g.closedHeader(c) ? c.start - 8 : c.start;
        feed(base + from, base + c.end, tag);
    };
    if (isOpen(gop, current)) {
        GOPBytes previous = pictures(gop - 1);
        auto firstI = std::find_if(previous.pictures.begin(), previous.pictures.end(),
                                   [](const Coded& c) { return c.type == 1; });
        for (auto it = firstI; it != previous.pictures.end(); ++it)
            if (it->type == 1 || it->type == 2) submit(previous, *it, 0);
    }
    // Pictures coded with positions 2, 0, 1 get tags 3, 1, 2 and land in slots 2, 0, 1.
    for (const Coded& c : current.pictures) submit(current, c, static_cast<uint32_t>(c.temporal + 1));
    // The decoder holds back the latest reference picture until another one follows; the end code
    // makes it hand over the last of the GOP.
    uint8_t endOfSequence[] = {0, 0, 1, endCode};
    feed(endOfSequence, endOfSequence + 4, 0);
    return fillSlots(std::move(slots), width_, height_);
}

}  // namespace vantile::laserdisc
