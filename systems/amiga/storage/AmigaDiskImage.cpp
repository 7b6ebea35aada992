/*
 * Turns a plain or gzipped floppy image into 160 tracks of 11 sectors, and converts between those
 * sectors and the MFM words a drive reads and writes. load() fills bytes, and trackWordsOf()
 * encodes a track from them on first use and caches the result. writeTrack() and apply() change
 * bytes, so both also drop the cached track and add it to changed, the set saveData() writes out.
 * encodeTrack() and writeTrack() share one sector layout and must change together.
 */
#include "systems/amiga/storage/AmigaDiskImage.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace vantile::amiga {

namespace {

// Steps over the gzip header by hand, then inflates the deflate data that lies before the 8-byte
// trailer. Relies on load() passing at least 19 bytes.
std::vector<uint8_t> gunzip(const std::vector<uint8_t>& data) {
    const std::string damaged = "The .adz file is damaged.";
    size_t n = data.size();
    size_t pos = 10;
    uint8_t flags = data[3];
    if (flags & 4) {
        // The extra field starts with its own little-endian length: bytes 05 00 move pos from 10
        // to 17.
        if (n < 12) throw AmigaDiskImage::LoadError(damaged);
        pos += 2 + (data[10] | data[11] << 8);
    }
    // The name (8) precedes the comment (16); each ends with a zero byte, which is skipped too.
    for (int bit : {8, 16}) {
        if (!(flags & bit)) continue;
        while (pos < n && data[pos]) ++pos;
        if (pos < n) ++pos;
    }
    if (flags & 2) pos += 2;
    // n < 8 is tested first because n - 8 is unsigned and would wrap to a huge value.
    if (n < 8 || pos >= n - 8) throw AmigaDiskImage::LoadError(damaged);
    uint32_t isize = uint32_t(data[n - 4]) | uint32_t(data[n - 3]) << 8 | uint32_t(data[n - 2]) << 16 |
                     uint32_t(data[n - 1]) << 24;
    // The limit exceeds two image sizes (1,802,240), so a packed high-density disk still reaches
    // its own message in load().
    if (isize < 1 || isize > 4000000) throw AmigaDiskImage::LoadError(damaged);
    // Every byte is written or the file refused: a kept image buffer where the size is an image's.
    std::vector<uint8_t> out = SpareBuffers<uint8_t>::shared().take(isize);
    out.resize(isize);
    z_stream z{};
    // Negative window bits make zlib expect raw deflate, as the gzip header is already behind pos.
    if (inflateInit2(&z, -15) != Z_OK) throw AmigaDiskImage::LoadError("The .adz file could not be unpacked.");
    z.next_in = const_cast<uint8_t*>(data.data() + pos);
    z.avail_in = static_cast<uInt>(n - 8 - pos);
    z.next_out = out.data();
    z.avail_out = isize;
    int rc = inflate(&z, Z_FINISH);
    size_t produced = isize - z.avail_out;
    inflateEnd(&z);
    // The size must match exactly: a longer stream runs out of room before Z_STREAM_END, a shorter
    // one leaves produced below isize.
    if (rc != Z_STREAM_END || produced != isize) throw AmigaDiskImage::LoadError("The .adz file could not be unpacked.");
    return out;
}

// MFM clock bits for a long of data bits (even positions), given the previous data bit.
uint32_t mfm(uint32_t v, bool& previousBit) {
    v &= 0x55555555u;
    // A clock bit is 1 only between two 0 data bits: v = 0 gives 0xAAAAAAAA, or 0x2AAAAAAA after a
    // long that ended in 1.
    uint32_t clocks = ~(v << 1 | v >> 1) & 0xAAAAAAAAu;
    if (previousBit) clocks &= 0x7FFFFFFFu;
    // bit 31's lower neighbour is bit 30 (included by v << 1); its upper one is the previous long's bit 0
    previousBit = v & 1;
    return v | clocks;
}

}  // namespace

AmigaDiskImage AmigaDiskImage::load(const std::vector<uint8_t>& raw, const std::string& name) {
    const bool packed = raw.size() >= 19 && raw[0] == 0x1F && raw[1] == 0x8B;
    std::vector<uint8_t> unpacked = packed ? gunzip(raw) : std::vector<uint8_t>();
    const std::vector<uint8_t>& data = packed ? unpacked : raw;
    auto startsWith = [&](const char* tag) { return data.size() >= 4 && std::equal(tag, tag + 4, data.begin()); };
    AmigaDiskImage image;
    image.name = name;
    // The bytes in a kept image's storage (a fresh 880 KiB is a new mapping whose pages
    // all fault in), the rest of the disk cleared.
    auto keep = [&] {
        // Once unpacked is moved away, data refers to an emptied vector, hence the return before
        // the copy below.
        if (unpacked.capacity() == imageSize && unpacked.size() == imageSize) {
            image.bytes = std::move(unpacked);
            return;
        }
        image.bytes = SpareBuffers<uint8_t>::shared().take(imageSize);
        image.bytes.resize(imageSize);
        std::memcpy(image.bytes.data(), data.data(), data.size());
        std::memset(image.bytes.data() + data.size(), 0, imageSize - data.size());
    };
    // Exact size is tested before the tags, so a full-size image is accepted whatever its first
    // bytes. The tags come before the short-image rule, so a tagged file whose size is a multiple
    // of 512 is not padded into a disk.
    if (data.size() == imageSize) {
        keep();
    } else if (data.size() == 2 * imageSize) {
        throw LoadError(name + " is a high-density Amiga disk; the Amiga 500's drive reads 880 KB disks.");
    } else if (startsWith("CAPS")) {
        throw LoadError(name + " is an IPF image; Vantile plays .adf and .adz disks.");
    } else if (startsWith("DMS!")) {
        throw LoadError(name + " is a DMS (Disk Masher) archive; unpack it to an .adf first.");
    } else if (!data.empty() && data.size() < imageSize && data.size() % 512 == 0) {
        keep();
    } else {
        throw LoadError(name + " is not an Amiga disk image (an .adf is 901120 bytes).");
    }
    return image;
}

AmigaDiskImage::~AmigaDiskImage() {
    if (bytes.capacity() == imageSize) SpareBuffers<uint8_t>::shared().give(std::move(bytes));
}

// Each sector takes 272 longs: gap 1, sync 1, info 2, label 8, header sum 2, data sum 2, data 256.
// Eleven make 5,984 words, and padding fills the other 350 of trackWords. Needs bytes at full
// image size and t from 0 to 159.
std::vector<uint16_t> AmigaDiskImage::encodeTrack(int t) const {
    std::vector<uint32_t> longs;
    longs.reserve(trackWords / 2 + 1);
    const uint8_t* track = bytes.data() + size_t(t) * trackBytes;
    bool prev = false;
    auto put = [&](uint32_t dataBits) { longs.push_back(mfm(dataBits, prev)); };
    auto odd = [](uint32_t v) { return (v >> 1) & 0x55555555u; };
    auto even = [](uint32_t v) { return v & 0x55555555u; };
    for (int s = 0; s < 11; ++s) {
        put(0);                                        // gap
        longs.push_back(0x44894489u);                  // sync
        // The sync long bypasses mfm() because its clock pattern is deliberately irregular; it
        // ends in a 1 bit, which the next long's first clock must take into account.
        prev = true;
        // Track 5, sector 3 gives 0xFF050308; the last byte counts the sectors left up to the gap,
        // this one included.
        uint32_t info = 0xFF000000u | uint32_t(t) << 16 | uint32_t(s) << 8 | uint32_t(11 - s);
        put(odd(info));
        put(even(info));
        for (int i = 0; i < 8; ++i) put(0);            // label
        uint32_t headerSum = odd(info) ^ even(info);
        put(odd(headerSum));
        put(even(headerSum));
        const uint8_t* sector = track + s * 512;
        uint32_t x = 0;
        uint32_t dataLongs[128];
        for (int k = 0; k < 128; ++k) {
            const uint8_t* p = sector + 4 * k;
            dataLongs[k] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            x ^= dataLongs[k];
        }
        // Folding the XOR of the whole longs equals XORing all their odd and even halves, which is
        // what the checksum covers.
        uint32_t dataSum = ((x >> 1) ^ x) & 0x55555555u;
        put(odd(dataSum));
        put(even(dataSum));
        for (int k = 0; k < 128; ++k) put(odd(dataLongs[k]));
        for (int k = 0; k < 128; ++k) put(even(dataLongs[k]));
    }
    std::vector<uint16_t> words;
    words.reserve(trackWords);
    for (uint32_t l : longs) {
        words.push_back(static_cast<uint16_t>(l >> 16));
        words.push_back(static_cast<uint16_t>(l));
    }
    // the gap long of sector 0 follows no data bit; others follow the last data long's bit 0
    words.resize(trackWords, 0xAAAA);
    return words;
}

// The reference stays valid until writeTrack() or apply() erases that track from the cache.
const std::vector<uint16_t>& AmigaDiskImage::trackWordsOf(int track) {
    track = std::clamp(track, 0, tracks - 1);
    auto it = cache_.find(track);
    if (it == cache_.end()) it = cache_.emplace(track, encodeTrack(track)).first;
    return it->second;
}

// Treats the words as a ring, so a sector running past the end continues at word 0. Syncs are
// found only on word boundaries.
void AmigaDiskImage::writeTrack(int t, const std::vector<uint16_t>& w) {
    size_t n = w.size();
    if (n == 0 || t < 0 || t >= tracks) return;
    auto at = [&](size_t i) -> uint32_t { return w[i % n]; };
    auto longAt = [&](size_t i) { return at(i) << 16 | at(i + 1); };
    bool stored = false;
    size_t i = 0;
    while (i < n) {
        if (at(i) == 0x4489 && at(i + 1) == 0x4489) {
            size_t j = i + 2;
            while (j < n && at(j) == 0x4489) ++j;
            // Reverses odd() and even(): halves 0x55000104 and 0x55050100 rejoin as 0xFF050308,
            // which is track 5, sector 3.
            uint32_t info = ((longAt(j) << 1) & 0xAAAAAAAAu) | (longAt(j + 2) & 0x55555555u);
            int sector = (info >> 8) & 0xFF, track = (info >> 16) & 0xFF;
            if (sector < 11 && track == t) {
                uint8_t* out = bytes.data() + (size_t(t) * 11 + sector) * 512;
                for (size_t k = 0; k < 128; ++k) {
                    // From the first word after the sync, info (4), label (16) and the two sums
                    // (8) put the odd halves at 28; their 256 words put the even halves at 284.
                    uint32_t o = longAt(j + 28 + 2 * k), e = longAt(j + 284 + 2 * k);
                    uint32_t v = ((o << 1) & 0xAAAAAAAAu) | (e & 0x55555555u);
                    out[4 * k] = uint8_t(v >> 24);
                    out[4 * k + 1] = uint8_t(v >> 16);
                    out[4 * k + 2] = uint8_t(v >> 8);
                    out[4 * k + 3] = uint8_t(v);
                }
                stored = true;
            }
            i = j + 4;
        } else {
            ++i;
        }
    }
    if (stored) {
        // The cached words are stale now; the next read encodes the track afresh from bytes.
        cache_.erase(t);
        changed.insert(t);
    }
}

std::optional<std::vector<uint8_t>> AmigaDiskImage::saveData() const {
    if (changed.empty()) return std::nullopt;
    StateWriter w;
    w.u32(Checksums::crc32(std::span<const uint8_t>(bytes.data(), 512)));
    w.i64(static_cast<int64_t>(changed.size()));
    for (int t : changed) {
        w.i64(t);
        w.raw(bytes.data() + size_t(t) * trackBytes, trackBytes);
    }
    return w.data;
}

void AmigaDiskImage::apply(const std::vector<uint8_t>& data) {
    StateReader r(data.data(), data.size());
    r.u32();
    uint64_t n = r.u64();
    // A negative count would read as a huge unsigned one, so the upper bound alone refuses both.
    if (!r.ok() || n > 160) return;
    std::vector<uint8_t> track(trackBytes);
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t t = r.u64();
        r.raw(track.data(), trackBytes);
        if (!r.ok() || t > 159) return;
        // Copied only after the whole record was read and its track checked, so a bad record
        // leaves the disk as it was.
        std::copy(track.begin(), track.end(), bytes.begin() + static_cast<ptrdiff_t>(t * trackBytes));
        cache_.erase(static_cast<int>(t));
        changed.insert(static_cast<int>(t));
    }
}

}  // namespace vantile::amiga
