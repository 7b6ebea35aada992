/*
 * Builds disc images in memory as CHD, PBP and ECM byte strings, along with the sectors, temporary
 * folders and file helpers that go with them. Sector contents come from a hash of position and
 * seed, so the same arguments give the same bytes and expected data can be regenerated instead of
 * stored. The CHD and PBP writers append to a growing byte vector, then patch or precompute the
 * offsets that point into it, so the order of appends is part of each format. Compression goes
 * through small wrappers that emit bare streams without container headers.
 */
#include "emukit/cdimage/testing/ImageWriters.hpp"

#include <FLAC/stream_encoder.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

#include "LzmaEnc.h"
#include "emukit/cdimage/CHDFile.hpp"

namespace vantile::cdimage::testing {

namespace {

// Shifts and odd multipliers are each reversible, so two different inputs never give the same
// 32-bit result; zero maps to zero.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Byte i depends only on key and i. The multiplier sets neighbouring keys far apart; with key + i
// alone, one sector would be the previous one shifted by a byte.
void fill(uint8_t* out, size_t count, uint32_t key) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(mix(key * 2654435761u + static_cast<uint32_t>(i)));
}

// Appends the low bytes of value, highest first: 0x1234 in 3 bytes gives 00 12 34. Higher bits are
// dropped without notice.
void putBE(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Overwrites in place, for header fields whose space is already reserved; the caller guarantees
// the room.
void putBEAt(uint8_t* p, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// Lowest byte first: 37632 (0x9300) in 2 bytes gives 00 93.
void putLE(uint8_t* p, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Packs values from the highest bit down, across byte borders. Writing 8 and then 3, each in 4
// bits, gives the byte 0x83. Unused low bits of the last byte stay zero.
class BitWriter {
public:
    void write(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A new byte starts only when a bit needs it, so the size is the bit count rounded up
            // to whole bytes.
            if (count_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t count_ = 0;
};

void* lzmaAlloc(void*, size_t size) { return std::malloc(size); }
void lzmaFree(void*, void* p) { std::free(p); }

// Encodes without the usual header: the property bytes are discarded and no end mark is written. A
// decoder must therefore already know lc 3, lp 0, pb 2, a sufficient dictionary size and the
// decoded length.
Bytes lzmaRaw(const Bytes& data) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = data.size() < 4096 ? 4096 : static_cast<UInt32>(data.size());
    props.lc = 3;
    props.lp = 0;
    props.pb = 2;
    props.numThreads = 1;
    props.writeEndMark = 0;
    // Half as much again plus 1024 bytes leaves room for data that grows when encoded; if it still
    // did not fit, the encoder would report an error and this would throw.
    Bytes out(data.size() + data.size() / 2 + 1024);
    SizeT outSize = out.size();
    Byte encodedProps[LZMA_PROPS_SIZE];
    SizeT propsSize = LZMA_PROPS_SIZE;
    ISzAlloc alloc = {lzmaAlloc, lzmaFree};
    if (LzmaEncode(out.data(), &outSize, data.data(), data.size(), &props, encodedProps, &propsSize, 0, nullptr, &alloc,
                   &alloc) != SZ_OK)
        throw std::runtime_error("LZMA encoding failed");
    out.resize(outSize);
    return out;
}

// libFLAC calls this for each piece of output and passes a sample count of 0 for anything that is
// not an audio frame.
FLAC__StreamEncoderWriteStatus flacWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t samples, uint32_t, void* context) {
    // Only frames go into a hunk: the stream marker and metadata are left out.
    if (samples > 0) static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// FLAC frames of big-endian 16-bit stereo samples.
Bytes flacFrames(const Bytes& data) {
    Bytes out;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    // Counted in stereo pairs of 4 bytes, so one full FLAC frame covers 9408 bytes, or four
    // sectors.
    FLAC__stream_encoder_set_blocksize(encoder, 2352);
    if (FLAC__stream_encoder_init_stream(encoder, flacWrite, nullptr, nullptr, nullptr, &out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("FLAC encoder failed to start");
    size_t pairs = data.size() / 4;
    std::vector<FLAC__int32> samples(pairs * 2);
    // The cast to 16 bits restores the sign: bytes FF FE become -2, not 65534.
    for (size_t i = 0; i < pairs * 2; ++i) samples[i] = static_cast<int16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<uint32_t>(pairs));
    // Finishing flushes the last, possibly shorter block through flacWrite, so out is complete
    // only after this call.
    FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    return out;
}

constexpr uint8_t syncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

}  // namespace

namespace {

// The folders made, removed as the process that made them exits (a child forked from it
// leaves them to it), so that no test or fuzz program leaves one in the temporary folder.
struct MadeFolders {
    std::mutex lock;
    std::vector<std::string> paths;
    // Taken when the object is built, which is on the first call of makeTempFolder.
    const pid_t owner = ::getpid();
    ~MadeFolders() {
        if (::getpid() != owner) return;
        // The error code overload keeps a failed removal from throwing out of a destructor during
        // exit.
        std::error_code ignored;
        for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
    }
};

// A function-local static is built on first use, safely even when threads race for it, and
// destroyed at normal exit.
MadeFolders& madeFolders() {
    static MadeFolders folders;
    return folders;
}

}  // namespace

std::string makeTempFolder() {
    MadeFolders& made = madeFolders();
    std::string pattern = (std::filesystem::temp_directory_path() / "vantile-cd-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path from here on.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    std::lock_guard<std::mutex> held(made.lock);
    made.paths.push_back(pattern);
    return pattern;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Negative window bits select raw deflate, with no zlib header or checksum. The buffer is at least
// deflateBound in size, so a single Z_FINISH call completes the stream.
Bytes deflateRaw(const Bytes& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Makes a full 2352-byte sector that is reproducible from its arguments. Audio is all filler; data
// sectors get a header, filler as user data and matching check bytes. Any mode other than audio
// and mode1 is built as Mode 2.
Bytes rawSector(int64_t lba, CDImage::Mode mode, uint32_t seed) {
    Bytes s(2352, 0);
    uint32_t key = seed * 0x9E3779B9u + static_cast<uint32_t>(lba);
    if (mode == CDImage::Mode::audio) {
        fill(s.data(), s.size(), key);
        return s;
    }
    CDImage::makeHeader(lba, mode, s.data());
    if (mode == CDImage::Mode::mode1) {
        fill(s.data() + 16, 2048, key);
        // The EDC must come first, because the ECC parity also covers the EDC bytes.
        CDImage::generateEDC(s.data());
        CDImage::generateECC(s.data());
        return s;
    }
    // Every fifth sector is Form 2, so a Mode 2 track mixes both forms: sectors 0, 5 and 10 are
    // Form 2, 1 to 4 Form 1.
    bool form2 = lba % 5 == 0;
    // File, channel, submode and coding; submode bit 0x20 marks Form 2 and 0x08 marks data. The
    // sector carries these four bytes twice.
    uint8_t sub[4] = {1, 0, static_cast<uint8_t>(form2 ? 0x20 : 0x08), 0};
    std::memcpy(s.data() + 16, sub, 4);
    std::memcpy(s.data() + 20, sub, 4);
    int size = form2 ? 2324 : 2048;
    fill(s.data() + 24, static_cast<size_t>(size), key);
    // The sum covers the 8 subheader bytes and the user data. It lands at 2072 in Form 1, leaving
    // the ECC area after it, and at 2348 in Form 2, where it ends the sector.
    uint32_t edc = CDImage::edc(s.data() + 16, size + 8);
    putLE(s.data() + 24 + size, edc, 4);
    if (!form2) CDImage::generateECC(s.data());
    return s;
}

Bytes userData(int64_t lba, uint32_t seed) {
    Bytes s = rawSector(lba, CDImage::Mode::mode1, seed);
    return Bytes(s.begin() + 16, s.begin() + 2064);
}

// Gives the 2352 bytes a CHD frame holds for a raw sector in a track of this type. Cooked types
// put their data at the start and leave the rest zero; audio has each byte pair swapped, so 34 12
// becomes 12 34. Types not named here keep the raw sector.
Bytes chdFrameData(const Bytes& raw, const std::string& type) {
    Bytes f(2352, 0);
    if (type == "AUDIO") {
        for (size_t i = 0; i < 2352; i += 2) {
            f[i] = raw[i + 1];
            f[i + 1] = raw[i];
        }
    } else if (type == "MODE1") {
        std::memcpy(f.data(), raw.data() + 16, 2048);
    } else if (type == "MODE2" || type == "MODE2_FORM_MIX") {
        std::memcpy(f.data(), raw.data() + 16, 2336);
    } else if (type == "MODE2_FORM1") {
        std::memcpy(f.data(), raw.data() + 24, 2048);
    } else {
        f = raw;
    }
    return f;
}

// Writes the header first with its map and metadata offsets blank, then hunks, map and metadata,
// filling in each offset once its position is known. The returned offsets let a caller find those
// parts in the bytes.
CHDImage writeCHD(const std::vector<CHDTrack>& tracks, const CHDOptions& options) {
    const int fph = options.framesPerHunk;
    // A frame is 2352 sector bytes plus 96 subchannel bytes; 8 frames make a hunk of 19584 bytes.
    const uint32_t hunkBytes = static_cast<uint32_t>(fph) * 2448;

    // Frames of the image, each track padded to a multiple of four.
    std::vector<Bytes> frames;
    std::vector<bool> audio;
    for (const CHDTrack& t : tracks) {
        // A track of 5 frames takes 8. The padding frames, like frames beyond the end of t.data,
        // have zero sector bytes.
        int64_t padded = (t.frames + 3) / 4 * 4;
        for (int64_t i = 0; i < padded; ++i) {
            Bytes frame(2448, 0);
            if (i < t.frames && static_cast<size_t>((i + 1) * 2352) <= t.data.size())
                std::memcpy(frame.data(), t.data.data() + i * 2352, 2352);
            // Subchannel bytes: something other than zeros, never read back.
            for (int k = 0; k < 96; ++k) frame[2352 + k] = static_cast<uint8_t>(i + k);
            frames.push_back(std::move(frame));
            audio.push_back(t.type == "AUDIO");
        }
    }
    // Rounded up, while the logical size below counts real frames only: 12 frames at 8 per hunk
    // give 2 hunks but 29376 bytes.
    int64_t hunkCount = (static_cast<int64_t>(frames.size()) + fph - 1) / fph;
    uint64_t logicalBytes = frames.size() * 2448;

    CHDImage image;
    image.hunkCount = hunkCount;
    Bytes& out = image.bytes;
    out.assign(124, 0);
    std::memcpy(out.data(), "MComprHD", 8);
    putBEAt(&out[8], 124, 4);
    putBEAt(&out[12], 5, 4);
    // Four zero codecs in the header are what tell a reader that the map is uncompressed.
    std::array<uint32_t, 4> compressors = options.compressedMap ? options.compressors : std::array<uint32_t, 4>{};
    for (int i = 0; i < 4; ++i) putBEAt(&out[16 + 4 * i], compressors[i], 4);
    putBEAt(&out[32], logicalBytes, 8);
    putBEAt(&out[56], hunkBytes, 4);
    putBEAt(&out[60], 2448, 4);

    // Slots past the last frame stay zero, so the final hunk is full size too.
    auto hunkData = [&](int64_t h) {
        Bytes d(hunkBytes, 0);
        for (int f = 0; f < fph; ++f) {
            size_t index = static_cast<size_t>(h * fph + f);
            if (index < frames.size()) std::memcpy(d.data() + f * 2448, frames[index].data(), 2448);
        }
        return d;
    };
    // One data frame makes the whole hunk count as data; empty slots past the end do not.
    auto allAudio = [&](int64_t h) {
        for (int f = 0; f < fph; ++f) {
            size_t index = static_cast<size_t>(h * fph + f);
            if (index < audio.size() && !audio[index]) return false;
        }
        return true;
    };

    image.hunkOffsets.assign(static_cast<size_t>(hunkCount), 0);
    if (!options.compressedMap) {
        // Hunk N lies at N x hunk bytes; hunk slot 0 holds the header.
        out.resize(hunkBytes, 0);
        Bytes map;
        for (int64_t h = 0; h < hunkCount; ++h) {
            image.hunkOffsets[static_cast<size_t>(h)] = out.size();
            // The map holds hunk numbers, not byte offsets. This divides evenly because out starts
            // at one hunk and grows by whole hunks, so hunk 0 gets entry 1.
            putBE(map, out.size() / hunkBytes, 4);
            Bytes d = hunkData(h);
            out.insert(out.end(), d.begin(), d.end());
        }
        image.mapOffset = out.size();
        out.insert(out.end(), map.begin(), map.end());
    } else {
        struct Entry {
            int type;
            uint64_t length, offset;
            uint16_t crc;
        };
        std::vector<Entry> entries;
        const uint64_t firstOffset = out.size();
        for (int64_t h = 0; h < hunkCount; ++h) {
            // Types 0 to 3 pick a slot in options.compressors, 4 stores the hunk plain, and 5 and
            // 6 refer to a target. With no plan, all-audio hunks use slot 2 and others slot 0.
            CHDHunk plan = options.plan ? options.plan(h, allAudio(h)) : CHDHunk{allAudio(h) ? 2 : 0, 0};
            Bytes d = hunkData(h);
            // Taken over the complete hunk before any stripping, so it matches only once a reader
            // has restored the sync and ECC bytes.
            uint16_t crc = CHDFile::crc16(d.data(), d.size());
            // A reference stores no data: its offset field carries the target, and its entry in
            // hunkOffsets stays 0.
            if (plan.type == 5 || plan.type == 6) {
                entries.push_back(Entry{plan.type, 0, plan.target, 0});
                continue;
            }
            image.hunkOffsets[static_cast<size_t>(h)] = out.size();
            if (plan.type == 4) {
                entries.push_back(Entry{4, hunkBytes, out.size(), crc});
                out.insert(out.end(), d.begin(), d.end());
                continue;
            }
            uint32_t codec = options.compressors[static_cast<size_t>(plan.type)];
            Bytes sectors, sub;
            // One bit per frame, rounded up to bytes; frame 10 is bit 2 of the second byte.
            Bytes flags((static_cast<size_t>(fph) + 7) / 8, 0);
            for (int f = 0; f < fph; ++f) {
                Bytes frame(d.begin() + f * 2448, d.begin() + f * 2448 + 2352);
                if (options.stripSyncAndECC && codec != CHDFile::cdfl &&
                    std::memcmp(frame.data(), syncPattern, 12) == 0 && frame[15] == 1) {
                    Bytes check = frame;
                    CDImage::generateECC(check.data());
                    // Stripping is allowed only if regenerating the ECC reproduces the frame
                    // exactly. Otherwise the reader would rebuild different bytes and the hunk CRC
                    // would fail.
                    if (check == frame) {
                        std::memset(frame.data(), 0, 12);
                        std::memset(frame.data() + 2076, 0, 2352 - 2076);
                        flags[static_cast<size_t>(f / 8)] |= static_cast<uint8_t>(1 << (f % 8));
                    }
                }
                sectors.insert(sectors.end(), frame.begin(), frame.end());
                sub.insert(sub.end(), d.begin() + f * 2448 + 2352, d.begin() + f * 2448 + 2448);
            }
            Bytes stored;
            Bytes subStream = deflateRaw(sub);
            // A FLAC hunk has neither flags nor a length: the subchannel stream simply follows the
            // last audio frame. This is why frames are not stripped for this codec.
            if (codec == CHDFile::cdfl) {
                stored = flacFrames(sectors);
                stored.insert(stored.end(), subStream.begin(), subStream.end());
            } else {
                Bytes main = codec == CHDFile::cdlz ? lzmaRaw(sectors) : deflateRaw(sectors);
                stored = flags;
                // The length field widens with the hunk size: 26 frames (63648 bytes) use 2 bytes,
                // 27 frames (66096) use 3.
                putBE(stored, main.size(), hunkBytes >= 65536 ? 3 : 2);
                stored.insert(stored.end(), main.begin(), main.end());
                stored.insert(stored.end(), subStream.begin(), subStream.end());
            }
            entries.push_back(Entry{plan.type, stored.size(), out.size(), crc});
            out.insert(out.end(), stored.begin(), stored.end());
        }

        // Runs after the hunks are written but before the CRC and the packed map, so the map CRC
        // agrees with whatever lengths and offsets stand here afterwards, while hunkOffsets keeps
        // the true positions.
        if (options.tamper)
            for (size_t h = 0; h < entries.size(); ++h)
                options.tamper(static_cast<int64_t>(h), entries[h].length, entries[h].offset);
        // Expanded map as the reader rebuilds it, for its CRC.
        Bytes expanded;
        for (const Entry& e : entries) {
            expanded.push_back(static_cast<uint8_t>(e.type));
            putBE(expanded, e.length, 3);
            putBE(expanded, e.offset, 6);
            putBE(expanded, e.crc, 2);
        }
        BitWriter bits;
        for (int i = 0; i < 16; ++i) bits.write(4, 4);  // every symbol a 4-bit code equal to itself
        // A reader also starts from type 0, so an opening run of type 0 can be a repeat code
        // without a literal first.
        int lastType = 0;
        for (size_t h = 0; h < entries.size();) {
            int type = entries[h].type;
            size_t run = 1;
            while (h + run < entries.size() && entries[h + run].type == type) ++run;
            // Code 8 covers 19 to 274 hunks, with the excess over 19 in two 4-bit halves. For 40
            // hunks of type 0 at the start, the excess is 21, written as 1 and 5.
            if (options.useRepeatCodes && type == lastType && run >= 19) {
                size_t n = std::min<size_t>(run, 1 + 2 + 16 + 255);
                size_t extra = n - 19;
                bits.write(8, 4);
                bits.write(extra >> 4, 4);
                bits.write(extra & 15, 4);
                h += n;
            } else if (options.useRepeatCodes && type == lastType && run >= 3) {
                // Code 7 covers 3 to 18 hunks, so n - 3 fits in 4 bits. Shorter runs are cheaper
                // or equal as literals.
                size_t n = std::min<size_t>(run, 18);
                bits.write(7, 4);
                bits.write(n - 3, 4);
                h += n;
            } else {
                // A change of type is written once as itself; the rest of its run may then use
                // repeat codes on the next pass.
                bits.write(static_cast<uint64_t>(type), 4);
                lastType = type;
                ++h;
            }
        }
        // The fields follow only after all the types, in hunk order. Stored hunks have no offset
        // here: a reader adds up lengths from firstOffset, so their data must lie in order without
        // gaps.
        for (const Entry& e : entries) {
            if (e.type <= 3) {
                bits.write(e.length, 24);
                bits.write(e.crc, 16);
            } else if (e.type == 4) {
                bits.write(e.crc, 16);
            } else {
                bits.write(e.offset, 24);
            }
        }
        image.mapOffset = out.size();
        putBE(out, bits.bytes().size(), 4);
        putBE(out, firstOffset, 6);
        putBE(out, CHDFile::crc16(expanded.data(), expanded.size()), 2);
        // These three widths describe the 24-bit length and target fields packed above and must
        // change together with them.
        out.push_back(24);
        out.push_back(24);
        out.push_back(24);
        out.push_back(0);
        out.insert(out.end(), bits.bytes().begin(), bits.bytes().end());
    }
    putBEAt(&out[40], image.mapOffset, 8);

    // Track metadata, one CHT2 entry per track, chained.
    image.metaOffset = out.size();
    putBEAt(&out[48], tracks.empty() ? 0 : image.metaOffset, 8);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const CHDTrack& t = tracks[i];
        std::string text = "TRACK:" + std::to_string(i + 1) + " TYPE:" + t.type + " SUBTYPE:NONE FRAMES:" +
                           std::to_string(t.frames) + " PREGAP:" + std::to_string(t.pregap) +
                           " PGTYPE:" + (t.pregapType.empty() ? "MODE1" : t.pregapType) +
                           " PGSUB:RW POSTGAP:" + std::to_string(t.postgap);
        Bytes data(text.begin(), text.end());
        data.push_back(0);
        // Computed before anything of this entry is appended, so out.size() is the entry's start.
        // The 16 bytes are tag, flags, length and next pointer; an entry at 50000 with 90 bytes of
        // text points to 50106. Zero ends the chain.
        uint64_t next = i + 1 < tracks.size() ? out.size() + 16 + data.size() : 0;
        putBE(out, 0x43485432, 4);
        out.push_back(1);
        putBE(out, data.size(), 3);
        putBE(out, next, 8);
        out.insert(out.end(), data.begin(), data.end());
    }
    return image;
}

// Writes 10-byte entries: first track, last track, lead-out, then one per track. The track list
// must not be empty, since its first and last elements are read.
Bytes tableOfContents(const std::vector<PBPTrack>& tracks, int64_t leadOut) {
    auto bcd = [](int64_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    auto msf = [&](uint8_t* p, int64_t lba) {
        // Disc time runs 150 sectors ahead of the sector number: sector 16 becomes 166, stored as
        // 00:02:16.
        int64_t a = lba + 150;
        p[0] = bcd(a / 4500);
        p[1] = bcd((a / 75) % 60);
        p[2] = bcd(a % 75);
    };
    // Room for exactly 102 entries, the three leading ones and 99 tracks. The size stays fixed
    // while entries are written, which keeps the returned pointers valid.
    Bytes toc(1020, 0);
    size_t used = 0;
    auto entry = [&](uint8_t control, uint8_t point) {
        uint8_t* e = &toc[used];
        used += 10;
        e[0] = control;
        e[2] = point;
        return e;
    };
    uint8_t* e = entry(tracks.front().audio ? 0x01 : 0x41, 0xA0);
    e[7] = bcd(tracks.front().number);
    e = entry(tracks.back().audio ? 0x01 : 0x41, 0xA1);
    e[7] = bcd(tracks.back().number);
    e = entry(0x01, 0xA2);
    msf(e + 7, leadOut);
    for (const PBPTrack& t : tracks) {
        e = entry(t.audio ? 0x01 : 0x41, bcd(t.number));
        msf(e + 3, t.pregap);
        msf(e + 7, t.start);
    }
    toc.resize(used);
    return toc;
}

// One disc puts its image straight after the header; any other number puts a title block first,
// with a table of image offsets.
Bytes writePBP(const std::vector<PBPDisc>& discs) {
    const uint64_t psar = 0x100;
    Bytes out(psar, 0);
    out[1] = 'P';
    out[2] = 'B';
    out[3] = 'P';
    putLE(&out[36], psar, 4);

    auto discImage = [](const PBPDisc& disc) {
        // Blocks begin at 0x100000, and the index before them has 32 bytes per block.
        Bytes image(0x100000, 0);
        std::memcpy(image.data(), "PSISOIMG0000", 12);
        std::memcpy(image.data() + 0x400, disc.discID.data(), std::min<size_t>(disc.discID.size(), 16));
        if (!disc.tracks.empty() || !disc.rawTOC.empty()) {
            Bytes toc = disc.rawTOC.empty() ? tableOfContents(disc.tracks, disc.leadOut) : disc.rawTOC;
            std::memcpy(image.data() + 0x800, toc.data(), std::min<size_t>(toc.size(), 1020));
        }
        size_t index = 0x4000;
        for (size_t at = 0; at < disc.stream.size(); at += 37632) {
            Bytes block(disc.stream.begin() + static_cast<std::ptrdiff_t>(at),
                        disc.stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 37632, disc.stream.size())));
            Bytes stored = block;
            // Plain storage works only for a full block, as its length is the sign for it. A short
            // last block is therefore deflated even when compress is off.
            if (disc.compress || block.size() != 37632) {
                stored = deflateRaw(block);
                if (stored.size() == 37632) stored.push_back(0);  // that length means "plain"
            }
            // Offsets count from the start of the block area, so the first block has offset 0.
            putLE(&image[index], image.size() - 0x100000, 4);
            putLE(&image[index + 4], stored.size(), 2);
            index += 32;
            image.insert(image.end(), stored.begin(), stored.end());
        }
        return image;
    };

    if (discs.size() == 1) {
        Bytes image = discImage(discs[0]);
        out.insert(out.end(), image.begin(), image.end());
        return out;
    }
    Bytes title(0x8000, 0);
    std::memcpy(title.data(), "PSTITLEIMG000000", 16);
    Bytes images;
    for (size_t i = 0; i < discs.size() && i < 5; ++i) {
        // Offsets are relative to the title block, and are taken before the image is appended: the
        // first is 0x8000. Discs after the fifth are left out.
        putLE(&title[0x200 + 4 * i], title.size() + images.size(), 4);
        Bytes image = discImage(discs[i]);
        images.insert(images.end(), image.begin(), image.end());
    }
    out.insert(out.end(), title.begin(), title.end());
    out.insert(out.end(), images.begin(), images.end());
    return out;
}

// Encodes each sector without the bytes a decoder can recompute. Only data sectors with correct
// EDC and ECC, and in Mode 2 two equal subheaders, come back unchanged.
Bytes ecmStream(const std::vector<Bytes>& sectors) {
    Bytes out = {'E', 'C', 'M', 0};
    // The type takes the low 2 bits and count - 1 follows, 5 bits first and then 7 per byte, with
    // the top bit meaning more to come. Type 0 with count 16 gives 0x3C; count 100 gives 0x8C
    // 0x03. The count must be at least 1.
    auto header = [&](int type, uint64_t count) {
        uint64_t n = count - 1;
        uint8_t b = static_cast<uint8_t>(type | (n & 31) << 2);
        n >>= 5;
        if (n) b |= 0x80;
        out.push_back(b);
        while (n) {
            uint8_t c = n & 0x7F;
            n >>= 7;
            if (n) c |= 0x80;
            out.push_back(c);
        }
    };
    for (const Bytes& s : sectors) {
        if (s[15] == 1) {
            header(1, 1);
            out.insert(out.end(), s.begin() + 12, s.begin() + 15);
            out.insert(out.end(), s.begin() + 16, s.begin() + 2064);
        } else {
            // Mode 2 records do not carry sync and header, so those 16 bytes go ahead as a literal
            // record.
            header(0, 16);
            out.insert(out.end(), s.begin(), s.begin() + 16);
            bool form2 = s[18] & 0x20;
            header(form2 ? 3 : 2, 1);
            out.insert(out.end(), s.begin() + 16, s.begin() + 20);
            out.insert(out.end(), s.begin() + 24, s.begin() + (form2 ? 2348 : 2072));
        }
    }
    // End marker: N = 0xFFFFFFFF.
    out.insert(out.end(), {0xFC, 0xFF, 0xFF, 0xFF, 0x7F});
    return out;
}

}  // namespace vantile::cdimage::testing
