/*
 * Reads a 7z archive's header for its files' names and CRCs without unpacking any file. readHeader
 * checks the 32-byte start, fetches the header through the caller's read function, unwraps packed
 * headers with liblzma and passes the plain one to parseHeader. Parser walks the bytes in strict
 * order and throws Damaged on anything unexpected, which readHeader turns into an absent result.
 * Sizes and coder memory are held against the shared limits() before they are used to allocate or
 * decode.
 */
#include "emukit/sevenzip/SevenZipHeader.hpp"

#include <lzma.h>

#include <algorithm>
#include <string_view>

#include "emukit/Checksums.hpp"

namespace vantile::sevenzip {

// Returns a reference to the one shared value, so a change made through it applies to later reads.
Limits& limits() {
    static Limits value;
    return value;
}

namespace {

enum Property : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kName = 0x11,
    kEncodedHeader = 0x17,
};

// The lengths are given explicitly because this id is a zero byte: built from the bare literal,
// the view would be empty and would match a coder with a zero-length id.
const std::string_view methodCopy("\x00", 1);
const std::string_view methodLZMA("\x03\x01\x01", 3);
const std::string_view methodLZMA2("\x21", 1);
const std::string_view methodPPMd("\x03\x04\x01", 3);

// The method is a view into the header bytes being parsed, so a Coder must not be used after that
// buffer is replaced. The properties are copied.
struct Coder {
    std::string_view method;
    std::vector<uint8_t> properties;
    uint64_t inStreams = 1, outStreams = 1;
};

struct Folder {
    std::vector<Coder> coders;
    std::vector<uint64_t> unpackSizes;  // one per coder output stream
    std::vector<uint64_t> boundOutputs;  // outputs that feed another coder
    std::optional<uint32_t> crc;
    uint64_t streams = 1;                // files packed in this folder

    // The folder's result: the one output no other coder consumes.
    uint64_t unpackSize() const {
        // With two outputs and boundOutputs holding 0, output 1 is the result. If every output is
        // bound the answer is 0, which decodeHeader refuses.
        for (uint64_t i = 0; i < unpackSizes.size(); ++i)
            if (std::find(boundOutputs.begin(), boundOutputs.end(), i) == boundOutputs.end()) return unpackSizes[i];
        return 0;
    }
};

struct StreamsInfo {
    uint64_t packPosition = 0;
    std::vector<uint64_t> packSizes;
    std::vector<Folder> folders;
    std::vector<std::optional<uint32_t>> streamCRCs;  // one per unpacked stream
};

// Thrown from any depth of the parsing and caught only in readHeader, so the functions between
// need no error returns.
struct Damaged {};

// A forward-only cursor over bytes it does not own. Reads go through byte() or bytes(), which
// check the end before moving, so the callers need no bounds checks of their own.
class Parser {
public:
    Parser(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    uint8_t byte() {
        if (p_ >= end_) throw Damaged{};
        return *p_++;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
        return v;
    }
    // 7z's variable-length number: leading one bits of the first byte count the extra bytes.
    uint64_t number() {
        const uint8_t first = byte();
        uint8_t mask = 0x80;
        uint64_t value = 0;
        // The extra bytes come first, lowest first, and the first byte's leftover bits go on top.
        // For 0x81 0x02 the top bit asks for one extra byte, giving 0x02; the next bit is clear,
        // so 0x01 is placed at bit 8 and the result is 0x0102, or 258. A first byte of 0xFF takes
        // all eight extra bytes and adds no bits itself.
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) return value | (uint64_t(first & (mask - 1)) << (8 * i));
            value |= uint64_t(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // A count that must fit what is left of the header (each item takes a byte at least).
    uint64_t count(uint64_t limit) {
        const uint64_t n = number();
        if (n > limit || n > remaining()) throw Damaged{};
        return n;
    }
    std::string_view bytes(uint64_t n) {
        // Compared with what is left before the pointer moves, so a huge n can't carry p_ past the
        // end.
        if (n > remaining()) throw Damaged{};
        const std::string_view view(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return view;
    }
    void skip(uint64_t n) { bytes(n); }
    uint64_t remaining() const { return uint64_t(end_ - p_); }

    // The highest bit comes first: 0xA0 with n = 3 gives 1, 0, 1. A new byte is taken every eighth
    // bit, so unused low bits of the last one are ignored and n = 0 reads nothing.
    std::vector<bool> bits(uint64_t n) {
        std::vector<bool> v(n);
        uint8_t current = 0;
        for (uint64_t i = 0; i < n; ++i) {
            if (i % 8 == 0) current = byte();
            v[i] = (current >> (7 - i % 8)) & 1;
        }
        return v;
    }
    // An "all defined" byte, or a bit vector.
    std::vector<bool> definedBits(uint64_t n) {
        if (byte() != 0) return std::vector<bool>(n, true);
        return bits(n);
    }
    // Only items marked as defined have four bytes stored; the others stay absent, and the results
    // keep their positions.
    std::vector<std::optional<uint32_t>> digests(uint64_t n) {
        const std::vector<bool> defined = definedBits(n);
        std::vector<std::optional<uint32_t>> out(n);
        for (uint64_t i = 0; i < n; ++i)
            if (defined[i]) out[i] = u32();
        return out;
    }

    void expect(uint8_t id) {
        if (byte() != id) throw Damaged{};
    }

    // Reads one folder's coders and how they are chained. The unpack sizes are only given room
    // here: they are stored after the last folder, and streamsInfo fills them in.
    Folder folder() {
        Folder f;
        const uint64_t coders = count(64);
        if (coders == 0) throw Damaged{};
        uint64_t totalIn = 0, totalOut = 0;
        for (uint64_t i = 0; i < coders; ++i) {
            const uint8_t flags = byte();
            if (flags & 0xC0) throw Damaged{};  // alternative methods were never used
            Coder c;
            // The low four bits of the flags are the length of the method id; 0x10 announces
            // stream counts and 0x20 a block of properties. Without 0x10 the coder keeps one input
            // and one output.
            c.method = bytes(flags & 0x0F);
            if (flags & 0x10) {
                c.inStreams = count(64);
                c.outStreams = count(64);
            }
            if (flags & 0x20) {
                const std::string_view props = bytes(number());
                c.properties.assign(props.begin(), props.end());
            }
            totalIn += c.inStreams;
            totalOut += c.outStreams;
            f.coders.push_back(std::move(c));
        }
        // All outputs but one must feed an input, so there are totalOut - 1 links. This keeps the
        // subtraction for packed below from wrapping.
        if (totalOut == 0 || totalIn + 1 < totalOut) throw Damaged{};
        for (uint64_t i = 0; i + 1 < totalOut; ++i) {
            number();  // input index
            const uint64_t out = number();
            if (out >= totalOut) throw Damaged{};
            f.boundOutputs.push_back(out);
        }
        // Inputs not fed by a link come from packed streams. Two plain coders have 2 inputs and 2
        // outputs: one link and one packed stream. A single packed stream has no index stored, so
        // indices are read only when there are more.
        const uint64_t packed = totalIn - (totalOut - 1);
        if (packed > 1)
            for (uint64_t i = 0; i < packed; ++i) number();
        f.unpackSizes.resize(totalOut);
        return f;
    }

    // Each section is optional but the order is fixed. id always holds the byte read ahead, so a
    // missing section falls through to the next test, and the closing kEnd is consumed before
    // returning.
    StreamsInfo streamsInfo() {
        StreamsInfo s;
        uint8_t id = byte();
        if (id == kPackInfo) {
            s.packPosition = number();
            const uint64_t n = count(limits().maxFiles);
            id = byte();
            if (id == kSize) {
                for (uint64_t i = 0; i < n; ++i) s.packSizes.push_back(number());
                id = byte();
            }
            if (id == kCRC) {
                // The CRCs of the packed streams are read only to step over them.
                digests(n);
                id = byte();
            }
            if (id != kEnd) throw Damaged{};
            id = byte();
        }
        if (id == kUnpackInfo) {
            expect(kFolder);
            const uint64_t n = count(limits().maxFiles);
            if (byte() != 0) throw Damaged{};  // folders kept elsewhere: never written
            for (uint64_t i = 0; i < n; ++i) s.folders.push_back(folder());
            expect(kCodersUnpackSize);
            for (Folder& f : s.folders)
                for (uint64_t& size : f.unpackSizes) size = number();
            id = byte();
            if (id == kCRC) {
                const auto crcs = digests(n);
                for (uint64_t i = 0; i < n; ++i) s.folders[i].crc = crcs[i];
                id = byte();
            }
            if (id != kEnd) throw Damaged{};
            id = byte();
        }
        bool sawSubStreams = false;
        if (id == kSubStreamsInfo) {
            sawSubStreams = true;
            id = byte();
            if (id == kNumUnpackStream) {
                for (Folder& f : s.folders) f.streams = count(limits().maxFiles);
                id = byte();
            }
            uint64_t total = 0;
            for (const Folder& f : s.folders) {
                total += f.streams;
                // Tested after each addition, so the sum can't overflow, and it bounds the list
                // sized from missing below.
                if (total > limits().maxFiles) throw Damaged{};
            }
            if (id == kSize) {
                // A folder stores one size fewer than it has streams, as the last follows from the
                // folder's total. The sizes are not kept, only stepped over.
                for (const Folder& f : s.folders)
                    for (uint64_t i = 1; i < f.streams; ++i) number();
                id = byte();
            }
            // Streams whose CRC the folder doesn't already give have theirs listed here.
            uint64_t missing = 0;
            for (const Folder& f : s.folders)
                if (!(f.streams == 1 && f.crc)) missing += f.streams;
            // A folder's CRC covers its whole output, so it serves as a file's CRC only when the
            // folder holds one stream. A one-stream folder with a CRC followed by a folder of
            // three gives missing = 3, and the result is the folder's CRC and then the three
            // listed ones.
            std::vector<std::optional<uint32_t>> listed(missing);
            if (id == kCRC) {
                listed = digests(missing);
                id = byte();
            }
            if (id != kEnd) throw Damaged{};
            size_t next = 0;
            for (const Folder& f : s.folders) {
                if (f.streams == 1 && f.crc) {
                    s.streamCRCs.push_back(f.crc);
                } else {
                    for (uint64_t i = 0; i < f.streams; ++i) s.streamCRCs.push_back(listed[next++]);
                }
            }
            id = byte();
        }
        // Without this section every folder holds exactly one stream, so the folder's CRC is that
        // stream's.
        if (!sawSubStreams)
            for (const Folder& f : s.folders) s.streamCRCs.push_back(f.crc);
        if (id != kEnd) throw Damaged{};
        return s;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// The memory a coder would ask for must stay under the ceiling.
void checkCoders(const StreamsInfo& s) {
    for (const Folder& f : s.folders) {
        for (const Coder& c : f.coders) {
            uint64_t memory = 0;
            if (c.method == methodLZMA) {
                if (c.properties.size() < 5) throw Damaged{};
                // Bytes 1 to 4 hold the dictionary size, lowest byte first; byte 0 holds other
                // settings.
                memory = uint64_t(c.properties[1]) | uint64_t(c.properties[2]) << 8 |
                         uint64_t(c.properties[3]) << 16 | uint64_t(c.properties[4]) << 24;
            } else if (c.method == methodLZMA2) {
                if (c.properties.empty() || c.properties[0] > 40) throw Damaged{};
                const uint8_t p = c.properties[0];
                // LZMA2 packs the size into one byte: 24 gives 2 << 23, or 16 MiB, and 25 gives 3
                // << 23, or 24 MiB. 40 stands for the largest size, one byte short of 4 GiB.
                memory = p == 40 ? 0xFFFFFFFFu : uint64_t(2 | (p & 1)) << (p / 2 + 11);
            } else if (c.method == methodPPMd) {
                if (c.properties.size() < 5) throw Damaged{};
                memory = uint64_t(c.properties[1]) | uint64_t(c.properties[2]) << 8 |
                         uint64_t(c.properties[3]) << 16 | uint64_t(c.properties[4]) << 24;
            }
            if (memory > limits().maxDictionary) throw Damaged{};
        }
    }
}

// Unpacks an encoded header: one folder of one LZMA or LZMA2 coder (or stored), which is
// all any writer uses for headers.
std::vector<uint8_t> decodeHeader(const StreamsInfo& s, const ArchiveRead& read, uint64_t archiveSize) {
    if (s.folders.size() != 1 || s.packSizes.size() != 1 || s.folders[0].coders.size() != 1) throw Damaged{};
    const Folder& f = s.folders[0];
    const Coder& c = f.coders[0];
    const uint64_t packed = s.packSizes[0];
    const uint64_t unpacked = f.unpackSize();
    if (unpacked == 0 || unpacked > limits().maxHeaderSize) throw Damaged{};
    // packPosition counts from the end of the 32-byte start. In an archive of 1000 bytes, position
    // 900 leaves room for 68 packed bytes. The min keeps the subtraction from wrapping, and the
    // check bounds the allocation that follows.
    if (s.packPosition > archiveSize || packed > archiveSize - 32 - std::min(s.packPosition, archiveSize - 32))
        throw Damaged{};
    std::vector<uint8_t> input(packed);
    if (!read(32 + s.packPosition, packed, input.data())) throw Damaged{};

    std::vector<uint8_t> output(unpacked);
    if (c.method == methodCopy) {
        if (packed != unpacked) throw Damaged{};
        output = input;
    } else {
        lzma_options_lzma options{};
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        void* decoded = nullptr;
        if (c.method == methodLZMA) {
            filters[0].id = LZMA_FILTER_LZMA1;
        } else if (c.method == methodLZMA2) {
            filters[0].id = LZMA_FILTER_LZMA2;
        } else {
            throw Damaged{};
        }
        // liblzma allocates the options here and replaces the pointer to the local ones. The raw
        // decoder takes what it needs from them when it is set up, so they are freed right after,
        // whether or not that worked.
        if (lzma_properties_decode(&filters[0], nullptr, c.properties.data(), c.properties.size()) != LZMA_OK)
            throw Damaged{};
        decoded = filters[0].options;
        lzma_stream stream = LZMA_STREAM_INIT;
        const bool ready = lzma_raw_decoder(&stream, filters) == LZMA_OK;
        free(decoded);
        if (!ready) throw Damaged{};
        stream.next_in = input.data();
        stream.avail_in = input.size();
        stream.next_out = output.data();
        stream.avail_out = output.size();
        lzma_ret result = LZMA_OK;
        while (result == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) result = lzma_code(&stream, LZMA_RUN);
        // With the input used up and room left in the output, LZMA_FINISH lets the decoder hand
        // over what it still holds.
        if (result == LZMA_OK && stream.avail_out > 0) result = lzma_code(&stream, LZMA_FINISH);
        const bool full = stream.avail_out == 0;
        lzma_end(&stream);
        // The output must be filled exactly to the declared size. LZMA_OK is accepted too, because
        // the loop stops once the output is full, possibly before the decoder reports an end.
        if (!full || (result != LZMA_OK && result != LZMA_STREAM_END)) throw Damaged{};
    }
    // The folder's CRC is optional; without one, the unpacked bytes are judged only by whether
    // they parse.
    if (f.crc && Checksums::crc32(output) != *f.crc) throw Damaged{};
    return output;
}

// One UTF-16LE name, up to its terminating zero, as UTF-8. A surrogate without its
// partner becomes U+FFFD, as the decoder's converter would refuse the whole name.
std::string utf16Name(Parser& p) {
    std::string out;
    auto put = [&](uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    auto unit = [&] {
        // The low byte is read in its own statement because the operands of | have no fixed order
        // of evaluation.
        const uint8_t low = p.byte();
        return uint16_t(low | p.byte() << 8);
    };
    uint16_t c = unit();
    while (c != 0) {
        uint16_t next = 0;
        bool haveNext = false;
        if (c >= 0xD800 && c < 0xDC00) {
            next = unit();
            haveNext = true;
            if (next >= 0xDC00 && next < 0xE000) {
                // For example, D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                put(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (next - 0xDC00));
                c = unit();
                continue;
            }
            put(0xFFFD);
        } else if (c >= 0xDC00 && c < 0xE000) {
            put(0xFFFD);
        } else {
            put(c);
        }
        // After a lone high surrogate the unit read ahead is not lost but examined in its turn. It
        // may be the terminating zero, which ends the name.
        c = haveNext ? next : unit();
    }
    return out;
}

HeaderInfo parseHeader(Parser& p) {
    HeaderInfo info;
    uint8_t id = p.byte();
    // No writer puts archive properties in a header, and decoders disagree on how to
    // step over them: one that read them differently from us would size its tables
    // from bytes we took for something else. Refused.
    if (id == kArchiveProperties) throw Damaged{};
    if (id == kAdditionalStreamsInfo) {
        // These streams are parsed to move past them and checked against the limits; their
        // contents are not used.
        checkCoders(p.streamsInfo());
        id = p.byte();
    }
    StreamsInfo main;
    if (id == kMainStreamsInfo) {
        main = p.streamsInfo();
        checkCoders(main);
        id = p.byte();
    }
    if (id == kFilesInfo) {
        const uint64_t files = p.count(limits().maxFiles);
        std::vector<bool> emptyStream(files, false);
        for (;;) {
            const uint64_t type = p.number();
            if (type == kEnd) break;
            const uint64_t size = p.number();
            // Each property states its size, which is how types not handled here can be skipped.
            if (size > p.remaining()) throw Damaged{};
            if (type == kEmptyStream) {
                // A parser of its own confines the reading to this property. The outer one has
                // already moved past it, so it stays in step however many bytes are used.
                Parser bits(reinterpret_cast<const uint8_t*>(p.bytes(size).data()), size);
                emptyStream = bits.bits(files);
            } else if (type == kName) {
                Parser names(reinterpret_cast<const uint8_t*>(p.bytes(size).data()), size);
                if (names.byte() == 0) {  // else the names are stored elsewhere: none kept
                    for (uint64_t i = 0; i < files; ++i) info.names.push_back(utf16Name(names));
                }
            } else {
                p.skip(size);
            }
        }
        // Files without a stream take no CRC from the list. With files a, b, c where b is empty
        // and stream CRCs X, Y, the result is X, none, Y. More files with data than streams means
        // damage.
        size_t stream = 0;
        for (uint64_t i = 0; i < files; ++i) {
            if (emptyStream[i]) {
                info.crcs.push_back(std::nullopt);
            } else {
                if (stream >= main.streamCRCs.size()) throw Damaged{};
                info.crcs.push_back(main.streamCRCs[stream++]);
            }
        }
        id = p.byte();
    }
    if (id != kEnd) throw Damaged{};
    return info;
}

}  // namespace

// Every failure gives an absent result, including a failed read or allocation; an archive with no
// header at all gives an empty HeaderInfo instead.
std::optional<HeaderInfo> readHeader(const ArchiveRead& read, uint64_t archiveSize) {
    try {
        uint8_t start[32];
        if (archiveSize < 32 || !read(0, 32, start)) return std::nullopt;
        static const uint8_t signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
        if (!std::equal(signature, signature + 6, start)) return std::nullopt;
        // The last 20 bytes of the start hold the header's offset, size and CRC, lowest byte
        // first.
        Parser fields(start + 12, 20);
        uint64_t offset = 0, size = 0;
        for (int i = 0; i < 8; ++i) offset |= uint64_t(fields.byte()) << (8 * i);
        for (int i = 0; i < 8; ++i) size |= uint64_t(fields.byte()) << (8 * i);
        const uint32_t crc = fields.u32();
        if (size == 0) return HeaderInfo{};  // an empty archive
        // The offset counts from byte 32. Subtracting instead of adding avoids overflow with huge
        // values: an archive of 100 bytes and an offset of 60 allow at most 8 bytes of header.
        if (offset > archiveSize - 32 || size > archiveSize - 32 - offset || size > limits().maxHeaderSize)
            return std::nullopt;
        std::vector<uint8_t> header(size);
        if (!read(32 + offset, size, header.data()) || Checksums::crc32(header) != crc) return std::nullopt;

        // A packed header describes where the real one is and how it was packed; a
        // packed header inside a packed header is allowed but never nests deeply.
        for (int depth = 0; depth < 4; ++depth) {
            Parser p(header.data(), header.size());
            const uint8_t id = p.byte();
            if (id == kHeader) return parseHeader(p);
            if (id != kEncodedHeader) return std::nullopt;
            const StreamsInfo streams = p.streamsInfo();
            checkCoders(streams);
            // streams still points into the old header while this call runs; the buffer is
            // replaced only after it returns, and streams is not used again.
            header = decodeHeader(streams, read, archiveSize);
        }
        return std::nullopt;
    } catch (const Damaged&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace vantile::sevenzip
