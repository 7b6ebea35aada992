/*
 * Reads a disc stored as hunks (equal runs of CD frames) in a version 5 CHD file. Constructing a
 * CHDFile checks the header and unpacks the hunk map into memory, and later reads depend on that
 * map. A frame read finds its hunk, decodes it into a one-hunk cache unless it is there already,
 * and copies out one 2,352-byte sector. Consecutive reads within a hunk therefore cost one decode,
 * while the cache and scratch buffers are overwritten as reads move between hunks. openDisc turns
 * the file's track texts into a CDImage whose tracks share the opened file.
 */
#include "emukit/Text.hpp"
#include "emukit/cdimage/CHDFile.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "emukit/cdimage/CDDecoders.h"

namespace vantile::cdimage {

namespace {

// The tags are the ASCII letters read as a big-endian number: 0x43 0x48 0x54 0x52 spells CHTR.
constexpr uint32_t tagCHTR = 0x43485452;
constexpr uint32_t tagCHT2 = 0x43485432;
// Bounds the walk along the metadata chain, so entries that link back to an earlier one cannot
// loop forever.
constexpr int maxMetadataEntries = 1000;
constexpr uint32_t maxTrackTextBytes = 1 << 16;
constexpr int64_t maxTrackValue = std::numeric_limits<int32_t>::max();
constexpr uint8_t syncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Big-endian integer of up to 8 bytes: 01 02 gives 0x0102.
uint64_t be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Fills from the last byte backwards, so only the low `bytes` bytes of `v` are kept.
void putBE(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

// Most significant bit first; past the end of the data it yields zero bits.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t peek(int n) {
        // A field width of 0 is legal in the map and yields 0 without touching the stream; it
        // would otherwise mean a shift by 32 below, which is undefined.
        if (n < 1) return 0;
        if (n > 32) return 0;
        // Unread bits sit at the top of buffer_ and a new byte goes just below them: with 3 bits
        // held it is shifted left by 21. Stopping above 24 held bits keeps that shift from going
        // negative.
        while (bits_ < n && bits_ <= 24) {
            uint32_t byte = offset_ < size_ ? data_[offset_] : 0;
            buffer_ |= byte << (24 - bits_);
            ++offset_;
            bits_ += 8;
        }
        return n == 32 ? buffer_ : buffer_ >> (32 - n);
    }

    void drop(int n) {
        if (n <= 0) return;
        n = std::min(n, bits_);
        // Shifting a 32-bit value by 32 is undefined, so emptying a full buffer is a case of its
        // own.
        buffer_ = n >= 32 ? 0 : buffer_ << n;
        bits_ -= n;
    }

    uint32_t read(int n) {
        uint32_t v = peek(n);
        drop(n);
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    // Left-aligned: the next bit of the stream is bit 31, and bits_ tells how many of the top bits
    // are real.
    uint32_t buffer_ = 0;
    int bits_ = 0;
    size_t offset_ = 0;
};

// Canonical Huffman code of the compressed map: 16 symbols, codes of up to 8 bits.
class Huffman {
public:
    static constexpr int codes = 16;
    static constexpr int maxBits = 8;

    // Reads the 16 code lengths as 4-bit values, with 1 as an escape. 1, 1 means a single length
    // of 1; 1, g, r means r + 3 symbols of length g, so 1, 0, 5 marks eight symbols as unused.
    // False means the table cannot be a valid code.
    bool importTreeRLE(BitReader& bits) {
        int symbol = 0;
        while (symbol < codes) {
            int f = static_cast<int>(bits.read(4));
            if (f != 1) {
                lengths_[symbol++] = f;
                continue;
            }
            int g = static_cast<int>(bits.read(4));
            if (g == 1) {
                lengths_[symbol++] = 1;
                continue;
            }
            int repeat = static_cast<int>(bits.read(4)) + 3;
            if (symbol + repeat > codes) return false;
            while (repeat--) lengths_[symbol++] = g;
        }
        int count[maxBits + 1] = {};
        for (int l : lengths_) {
            // A 4-bit length can reach 15, while `count` has slots only up to 8; the check must
            // come before the increment.
            if (l > maxBits) return false;
            count[l]++;
        }
        int start[maxBits + 1] = {};
        int current = 0;
        // Hands out first codes from the longest length to the shortest. Each pair of codes at one
        // length takes up one code at the next shorter one, so an odd sum leaves a code without a
        // partner and is refused, except at length 1. For lengths 1, 2, 2 the two long codes are
        // 00 and 01, and the short one is 1.
        for (int length = maxBits; length >= 1; --length) {
            int s = current + count[length];
            if ((s & 1) && length != 1) return false;
            start[length] = current;
            current = s / 2;
        }
        lookup_.fill(0);
        for (int sym = 0; sym < codes; ++sym) {
            int l = lengths_[sym];
            if (l < 1) continue;
            // A code shorter than 8 bits owns every slot that begins with it, so one 8-bit peek
            // finds it. Symbol 3 with the 2-bit code 01 fills slots 64 to 127 with (3 << 5) | 2 =
            // 98.
            int code = start[l]++;
            int first = code << (maxBits - l);
            int last = ((code + 1) << (maxBits - l)) - 1;
            // A damaged table can give codes past 8 bits; they have no lookup slots.
            for (int i = first; i <= last && i < 256; ++i)
                lookup_[i] = static_cast<uint16_t>((sym << 5) | l);
        }
        return true;
    }

    // Peeks a full 8 bits but drops only the length of the code found. A pattern without a code
    // has entry 0: it returns symbol 0 and consumes nothing, so callers must bound their own
    // loops, as decodeMap does by hunk count.
    int decode(BitReader& bits) const {
        uint16_t entry = lookup_[bits.peek(maxBits)];
        bits.drop(entry & 0x1F);
        return entry >> 5;
    }

private:
    std::array<int, codes> lengths_{};
    std::array<uint16_t, 256> lookup_{};
};

}  // namespace

// CRC-16 with polynomial 0x1021, starting from 0xFFFF, high bit first. The table holds the effect
// of eight shift steps for each byte value and is built once, on the first call.
uint16_t CHDFile::crc16(const uint8_t* bytes, size_t count) {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

std::string CHDFile::fourCC(uint32_t tag) {
    // The four bytes as UTF-8: a valid sequence stays, each byte of an invalid one
    // becomes the replacement character.
    return decodeUTF8Replacing({static_cast<uint8_t>(tag >> 24), static_cast<uint8_t>(tag >> 16),
                                static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)});
}

CHDFile::CHDFile(const std::string& path) : file_(std::make_shared<SectorFile>(path)) {
    const std::string name = fileName(path);
    uint8_t header[124];
    // The result can be ignored: bytes that could not be read are zero, so the signature test
    // below fails.
    file_->read(0, sizeof header, header);
    if (file_->size() < sizeof header || std::memcmp(header, "MComprHD", 8) != 0) throw CDImageError::unreadable(name + " is not a CHD file.");
    uint32_t version = static_cast<uint32_t>(be(header + 12, 4));
    if (version != 5)
        throw CDImageError::unsupported(name + " is a version " + std::to_string(version) +
                                        " CHD; Vantile reads version 5 (a CHD tool can convert it).");
    for (int i = 0; i < 4; ++i) compressors_[i] = static_cast<uint32_t>(be(header + 16 + 4 * i, 4));
    // A size of 2^63 or more turns negative here and is refused by the `< 1` test.
    int64_t logicalBytes = static_cast<int64_t>(be(header + 32, 8));
    uint64_t mapOffset = be(header + 40, 8);
    uint64_t metaOffset = be(header + 48, 8);
    hunkBytes_ = static_cast<uint32_t>(be(header + 56, 4));
    unitBytes_ = static_cast<uint32_t>(be(header + 60, 4));
    // The map offset must lie below the file size, because the map checks later subtract it from
    // that size without a sign.
    if (logicalBytes < 1 || mapOffset == 0 || mapOffset >= file_->size())
        throw CDImageError::unreadable(
            name + " is an unfinished CHD (the converter stopped before writing its map); convert the disc again.");
    // Zero is tested on its own since 0 % frameBytes would pass, and the hunk size is a divisor
    // further down.
    if (unitBytes_ != frameBytes || hunkBytes_ == 0 || hunkBytes_ % frameBytes != 0)
        throw CDImageError::unsupported(name + " is not a CD (its units are " + std::to_string(unitBytes_) + " bytes).");
    if (hunkBytes_ > maxHunkBytes)
        throw CDImageError::unreadable(name + " is damaged (its hunks of " + std::to_string(hunkBytes_) +
                                       " bytes are larger than any CD image uses).");
    // Has to precede the map allocation, whose size grows with the hunk count.
    if (logicalBytes > maxLogicalBytes)
        throw CDImageError::unreadable(name + " is damaged (it claims more data than a CD holds).");
    // A zero tag is an empty slot. decode sends every tag other than cdfl and cdlz to the deflate
    // path, so an unknown codec must be stopped here.
    for (uint32_t tag : compressors_) {
        if (tag != 0 && tag != cdlz && tag != cdzl && tag != cdfl)
            throw CDImageError::unsupported(name + " is compressed with " + fourCC(tag) + ", which Vantile doesn't read yet.");
    }
    // Rounds up so a partly filled last hunk counts: 25 bytes in hunks of 10 make 3.
    hunkCount_ = (logicalBytes + hunkBytes_ - 1) / hunkBytes_;
    framesPerHunk_ = static_cast<int>(hunkBytes_ / frameBytes);
    compressed_ = compressors_[0] != 0;
    metaOffset_ = metaOffset;
    cachedHunk_ = -1;
    // cache_ holds bare 2,352-byte sectors, while scratch_ holds hunks as the file stores them,
    // with frameBytes for each frame; the two strides must not be mixed.
    cache_.assign(static_cast<size_t>(framesPerHunk_) * CDImage::sectorBytes, 0);
    scratch_.assign(hunkBytes_, 0);

    if (!compressed_) {
        // The map has to lie inside the file.
        uint64_t mapBytes = static_cast<uint64_t>(hunkCount_) * 4;
        if (mapBytes > file_->size() - mapOffset) throw CDImageError::unreadable(name + "'s map is damaged.");
        map_.assign(mapBytes, 0);
        file_->read(mapOffset, static_cast<int64_t>(mapBytes), map_.data());
    } else {
        decodeMap(mapOffset, name);
    }
}

// Unpacks the bit-packed map into 12-byte entries: type (1 byte), length (3), offset or reference
// (6), CRC (2). The stream lists the types of all hunks first and their fields afterwards, hence
// two passes over one BitReader that must run in this order.
void CHDFile::decodeMap(uint64_t offset, const std::string& name) {
    uint8_t header[16];
    if (file_->size() - offset < 16 || !file_->read(offset, 16, header))
        throw CDImageError::unreadable(name + "'s map is damaged.");
    uint64_t mapBytes = be(header, 4);
    uint64_t firstOffset = be(header + 4, 6);
    uint16_t mapCRC = static_cast<uint16_t>(be(header + 10, 2));
    int lengthBits = header[12];
    int selfBits = header[13];
    int parentBits = header[14];
    // Limits the size before it is allocated, and the widths because BitReader returns 0 for
    // anything over 32 bits.
    if (mapBytes > file_->size() - offset - 16 || lengthBits > 32 || selfBits > 32 || parentBits > 32)
        throw CDImageError::unreadable(name + "'s map is damaged.");
    std::vector<uint8_t> bytes(mapBytes);
    file_->read(offset + 16, static_cast<int64_t>(mapBytes), bytes.data());
    BitReader bits(bytes.data(), bytes.size());

    Huffman huffman;
    if (!huffman.importTreeRLE(bits)) throw CDImageError::unreadable(name + "'s map is damaged.");

    map_.assign(static_cast<size_t>(hunkCount_) * 12, 0);
    int repeat = 0;
    uint8_t lastType = 0;
    for (int64_t hunk = 0; hunk < hunkCount_; ++hunk) {
        if (repeat > 0) {
            map_[hunk * 12] = lastType;
            --repeat;
            continue;
        }
        int s = huffman.decode(bits);
        // Symbols 7 and 8 repeat the last type for this hunk and for `repeat` more. The short form
        // covers runs of 3 to 18 hunks and the long one 19 to 274: high 1 and low 4 give 2 + 16 +
        // 16 + 4 = 38 further hunks. The high digit must be decoded first.
        if (s == 7) {
            map_[hunk * 12] = lastType;
            repeat = 2 + huffman.decode(bits);
        } else if (s == 8) {
            map_[hunk * 12] = lastType;
            int high = huffman.decode(bits);
            repeat = 2 + 16 + (high << 4) + huffman.decode(bits);
        } else {
            map_[hunk * 12] = static_cast<uint8_t>(s);
            lastType = static_cast<uint8_t>(s);
        }
    }

    // Hunks with data of their own carry no offset, as they lie back to back: from 1000, lengths
    // 300 and 200 give offsets 1000 and 1300, and the next starts at 1500.
    uint64_t running = firstOffset;
    uint64_t lastSelf = 0;
    uint64_t lastParent = 0;
    const uint64_t unitsPerHunk = hunkBytes_ / unitBytes_;
    for (int64_t hunk = 0; hunk < hunkCount_; ++hunk) {
        uint8_t* entry = &map_[hunk * 12];
        uint8_t type = entry[0];
        uint64_t length = 0, where = 0, crc = 0;
        switch (type) {
        // The type doubles as the index into compressors_.
        case 0: case 1: case 2: case 3:
            length = bits.read(lengthBits);
            where = running;
            crc = bits.read(16);
            running += length;
            break;
        // Stored plain, so the length is known and only the CRC is in the stream.
        case 4:
            length = hunkBytes_;
            where = running;
            crc = bits.read(16);
            running += hunkBytes_;
            break;
        // A copy of another hunk of this file; the value is a hunk number, not a byte offset.
        case 5:
            where = bits.read(selfBits);
            lastSelf = where;
            break;
        // A reference into a parent file, counted in units rather than hunks.
        case 6:
            where = bits.read(parentBits);
            lastParent = where;
            break;
        // Types 9 to 13 are short forms that cost no further bits; they are rewritten as 5 or 6 so
        // decodeHunk meets only the basic types. Type 10 means the hunk after the last one
        // referenced: after 40 come 41 and 42.
        case 9:
            type = 5;
            where = lastSelf;
            break;
        case 10:
            type = 5;
            where = ++lastSelf;
            break;
        // The same position in the parent: hunk 10 with 8 units per hunk is unit 80, and a type 13
        // after it gives 88.
        case 11:
            type = 6;
            where = static_cast<uint64_t>(hunk) * unitsPerHunk;
            lastParent = where;
            break;
        case 12:
            type = 6;
            where = lastParent;
            break;
        case 13:
            type = 6;
            where = lastParent + unitsPerHunk;
            lastParent = where;
            break;
        default:
            where = running;
            break;
        }
        entry[0] = type;
        putBE(entry + 1, length, 3);
        putBE(entry + 4, where, 6);
        putBE(entry + 10, crc, 2);
    }
    // The CRC covers the unpacked entries, not the packed stream, so the entry layout and the
    // rewritten types above cannot change without failing this test.
    if (crc16(map_.data(), map_.size()) != mapCRC)
        throw CDImageError::unreadable(name + "'s map is damaged (its CRC doesn't match).");
}

// Fills `into` with 2,352 bytes in every case, zeros when the frame is out of range; the result
// tells whether they are good.
bool CHDFile::readFrame(int64_t frame, uint8_t* into) {
    if (frame < 0 || frame / framesPerHunk_ >= hunkCount_) {
        std::memset(into, 0, CDImage::sectorBytes);
        return false;
    }
    int64_t hunk = frame / framesPerHunk_;
    bool ok = true;
    if (hunk != cachedHunk_) {
        ok = decodeHunk(hunk, 0);
        // No valid hunk is -1, so after a failure the next read decodes again instead of taking
        // the cache for good data.
        cachedHunk_ = ok ? hunk : -1;
    }
    std::memcpy(into, &cache_[static_cast<size_t>(frame - hunk * framesPerHunk_) * CDImage::sectorBytes],
                CDImage::sectorBytes);
    return ok;
}

bool CHDFile::decodeHunk(int64_t hunk, int depth) {
    if (!compressed_) {
        uint32_t entry = static_cast<uint32_t>(be(&map_[hunk * 4], 4));
        // In an uncompressed file the entry is the hunk's position counted in hunks (3 with hunks
        // of 19,584 bytes is offset 58,752), and 0 marks a hunk that was never stored and reads as
        // zeros.
        if (entry == 0) {
            std::fill(cache_.begin(), cache_.end(), 0);
            return true;
        }
        return readRaw(static_cast<uint64_t>(entry) * hunkBytes_, std::nullopt);
    }
    for (;;) {
        const uint8_t* entry = &map_[hunk * 12];
        uint8_t type = entry[0];
        uint32_t length = static_cast<uint32_t>(be(entry + 1, 3));
        uint64_t offset = be(entry + 4, 6);
        if (type <= 3) {
            // Compressed data never exceeds the hunk: the writer stores such hunks plain.
            if (length > hunkBytes_ || !file_->read(offset, length, scratch_.data())) return false;
            return decode(scratch_.data(), length, compressors_[type], framesPerHunk_);
        }
        if (type == 4) return readRaw(offset, static_cast<uint16_t>(be(entry + 10, 2)));
        if (type == 5) {
            // Follows at most eight references, which also ends a ring of hunks naming each other.
            // The target comes from the file, so it is checked before it indexes the map.
            if (depth >= 8 || offset >= static_cast<uint64_t>(hunkCount_)) return false;
            ++depth;
            hunk = static_cast<int64_t>(offset);
            continue;
        }
        // Parent references and unknown types end here: the sector data is zeros and the read
        // reports failure.
        std::fill(cache_.begin(), cache_.end(), 0);
        return false;
    }
}

// Copies the sectors even when the read or the CRC fails, so a caller gets the damaged bytes along
// with false. `crc` is absent for uncompressed files, whose 4-byte map entries have no room for
// one.
bool CHDFile::readRaw(uint64_t offset, std::optional<uint16_t> crc) {
    bool ok = file_->read(offset, hunkBytes_, scratch_.data());
    // A stored hunk's map CRC covers exactly these bytes, so damage shows here.
    if (ok && crc && crc16(scratch_.data(), hunkBytes_) != *crc) ok = false;
    for (int f = 0; f < framesPerHunk_; ++f)
        std::memcpy(&cache_[static_cast<size_t>(f) * CDImage::sectorBytes], &scratch_[static_cast<size_t>(f) * frameBytes],
                    CDImage::sectorBytes);
    return ok;
}

// Unpacks the sector data of one hunk into cache_. Audio hunks are one FLAC stream; the other
// codecs put a small header before theirs, naming the frames that need their sync and ECC rebuilt.
bool CHDFile::decode(const uint8_t* data, size_t size, uint32_t codec, int frames) {
    const size_t total = static_cast<size_t>(frames) * CDImage::sectorBytes;
    if (codec == cdfl) {
        // 16-bit stereo: 8 frames are 18,816 bytes, so 9,408 samples or 4,704 pairs. The samples
        // are written back high byte first.
        samples_.assign(total / 2, 0);
        bool ok = cdd_flac_decode(data, size, samples_.data(), total / 4) == 1;
        for (size_t i = 0; i < samples_.size(); ++i) {
            uint16_t s = static_cast<uint16_t>(samples_[i]);
            cache_[2 * i] = static_cast<uint8_t>(s >> 8);
            cache_[2 * i + 1] = static_cast<uint8_t>(s);
        }
        return ok;
    }
    // One flag bit per frame, rounded up to whole bytes, then the big-endian length of the sector
    // stream. Eight frames in a hunk below 65,536 bytes take 1 + 2 bytes, so the stream starts at
    // byte 3; larger hunks need a third length byte.
    const size_t flagBytes = (static_cast<size_t>(frames) + 7) / 8;
    const size_t lengthBytes = hunkBytes_ >= 65536 ? 3 : 2;
    // Must come before the subtraction below, which is unsigned and would wrap on a short hunk.
    if (size < flagBytes + lengthBytes) return false;
    size_t length = static_cast<size_t>(be(data + flagBytes, static_cast<int>(lengthBytes)));
    if (size - flagBytes - lengthBytes < length) return false;
    const uint8_t* stream = data + flagBytes + lengthBytes;
    bool ok;
    if (codec == cdlz) {
        ok = cdd_lzma_decode(stream, length, cache_.data(), total) == 1;
    } else {
        z_stream z{};
        // Negative window bits select raw deflate, with no zlib header or checksum.
        ok = inflateInit2(&z, -15) == Z_OK;
        if (ok) {
            z.next_in = const_cast<Bytef*>(stream);
            z.avail_in = static_cast<uInt>(length);
            z.next_out = cache_.data();
            z.avail_out = static_cast<uInt>(total);
            int result = inflate(&z, Z_FINISH);
            // With the output exactly full, inflate may stop before it has seen the end marker and
            // report Z_OK or Z_BUF_ERROR; the byte count decides whether the hunk is complete.
            ok = (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR) && z.total_out == total;
            inflateEnd(&z);
        }
    }
    for (int f = 0; f < frames; ++f) {
        // Flags run from the low bit up: frame 10 is bit 2 of byte 1. The ECC is computed from the
        // sector's contents, so this loop has to follow the unpacking.
        if (!(data[f / 8] & (1 << (f % 8)))) continue;
        uint8_t* sector = &cache_[static_cast<size_t>(f) * CDImage::sectorBytes];
        std::memcpy(sector, syncPattern, 12);
        CDImage::generateECC(sector);
    }
    return ok;
}

// Walks the chain of metadata entries, each with a 16-byte header: tag (4), a byte skipped here,
// length (3), offset of the next entry (8), where 0 ends the chain. Entries with other tags or
// oversized texts are passed over, but their links are still followed.
std::vector<CHDFile::TrackEntry> CHDFile::trackMetadata() const {
    std::vector<TrackEntry> entries;
    uint64_t offset = metaOffset_;
    for (int visited = 0; offset != 0 && visited < maxMetadataEntries; ++visited) {
        uint8_t header[16];
        if (!file_->read(offset, 16, header)) break;
        uint32_t tag = static_cast<uint32_t>(be(header, 4));
        uint32_t length = static_cast<uint32_t>(be(header + 5, 3));
        uint64_t next = be(header + 8, 8);
        if ((tag == tagCHTR || tag == tagCHT2) && length <= maxTrackTextBytes) {
            std::vector<uint8_t> data(length);
            if (file_->read(offset + 16, length, data.data())) {
                // The text may end in a NUL; anything from the first one on is dropped.
                auto nul = std::find(data.begin(), data.end(), 0);
                std::string text = decodeUTF8Replacing(std::vector<uint8_t>(data.begin(), nul));
                // The text is words of KEY:VALUE, such as "TRACK:1 TYPE:AUDIO FRAMES:1000".
                // Unknown keys and malformed words are skipped.
                TrackEntry entry;
                size_t at = 0;
                while (at < text.size()) {
                    size_t space = text.find(' ', at);
                    if (space == std::string::npos) space = text.size();
                    std::string word = text.substr(at, space - at);
                    at = space + 1;
                    size_t colon = word.find(':');
                    if (colon == std::string::npos || colon == 0 || colon + 1 == word.size()) continue;
                    // Further colons stay in the value; an empty piece leaves only one.
                    std::string key = word.substr(0, colon);
                    std::string value = word.substr(colon + 1);
                    // A number that does not parse becomes 0; for TRACK that makes the check below
                    // discard the entry.
                    auto number = [&] { return text::decimal(value).value_or(0); };
                    if (key == "TRACK") entry.number = number();
                    else if (key == "TYPE") entry.type = value;
                    else if (key == "FRAMES") entry.frames = number();
                    else if (key == "PREGAP") entry.pregap = number();
                    else if (key == "PGTYPE") entry.pregapType = value;
                    else if (key == "POSTGAP") entry.postgap = number();
                }
                if (entry.number > 0) entries.push_back(entry);
            }
        }
        offset = next;
    }
    return entries;
}

// Gives the mode and the bytes of each sector that the track really stores: MODE1 keeps 2,048 of
// user data, MODE1_RAW the full 2,352.
std::pair<CDImage::Mode, int> CHDFile::format(const std::string& type, const std::string& name) {
    if (type == "AUDIO") return {CDImage::Mode::audio, 2352};
    if (type == "MODE1_RAW") return {CDImage::Mode::mode1, 2352};
    if (type == "MODE1") return {CDImage::Mode::mode1, 2048};
    if (type == "MODE2_RAW") return {CDImage::Mode::mode2, 2352};
    if (type == "MODE2" || type == "MODE2_FORM_MIX") return {CDImage::Mode::mode2, 2336};
    if (type == "MODE2_FORM1") return {CDImage::Mode::mode2, 2048};
    throw CDImageError::unsupported(name + " has a " + type + " track, which Vantile doesn't read.");
}

// Lays the tracks end to end with two running sums: `position` counts sectors on the disc, `frame`
// counts frames in the file. They drift apart through pregaps, postgaps and padding that exist on
// one side only.
std::shared_ptr<CDImage> CHDFile::openDisc(const std::string& path) {
    const std::string name = fileName(path);
    auto chd = std::make_shared<CHDFile>(path);
    std::vector<TrackEntry> entries = chd->trackMetadata();
    if (entries.empty()) throw CDImageError::unreadable(name + " has no CD tracks.");
    // Sorting comes first because both sums depend on track order. Entries with equal numbers keep
    // their order in the file, and both stay in the list.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TrackEntry& a, const TrackEntry& b) { return a.number < b.number; });

    std::vector<CDImage::Track> tracks;
    int64_t position = 0;
    int64_t frame = 0;
    for (const TrackEntry& e : entries) {
        auto [mode, size] = format(e.type, name);
        // Counts outside 0 ... 2^31 - 1 are damage; refusing them keeps the sums below exact.
        for (int64_t v : {e.number, e.frames, e.pregap, e.postgap})
            if (v < 0 || v > maxTrackValue) throw CDImageError::unreadable(name + "'s track list is damaged.");
        // A pregap type starting with V means the pregap is stored and already counted in the
        // frames. At position 5000 with a pregap of 150 and 1000 frames, the track starts at 5150
        // and ends at 6000. Otherwise the pregap takes disc space only: stored data begins at 5150
        // and the track ends at 6150.
        int64_t hidden = e.pregapType.rfind("V", 0) == 0 ? 0 : e.pregap;
        CDImage::Track t;
        t.number = static_cast<int>(e.number);
        t.mode = mode;
        t.pregap = position;
        t.start = position + e.pregap;
        t.storedFrom = position + hidden;
        t.storedCount = e.frames;
        t.end = t.storedFrom + e.frames + e.postgap;
        // Each track holds a share of the file, which keeps it open for as long as a track refers
        // to it.
        t.source = CDImage::CHDSource{chd, frame, size};
        tracks.push_back(t);
        // Tracks are padded to a multiple of 4 frames in the file, so 1001 frames take up 1004.
        // The padding is not part of the disc, so `position` leaves it out.
        frame += (e.frames + 3) / 4 * 4;
        position = t.end;
    }
    // Moves the whole disc so that index 01 of the first track is LBA 0; a first pregap of 150
    // sectors then begins at -150.
    int64_t first = tracks.front().start;
    for (CDImage::Track& t : tracks) {
        t.pregap -= first;
        t.start -= first;
        t.end -= first;
        t.storedFrom -= first;
    }
    // Taken after the shift and before the list is moved away on the next line.
    int64_t leadOut = tracks.back().end;
    return std::make_shared<CDImage>(std::move(tracks), leadOut, path);
}

}  // namespace vantile::cdimage
