#pragma once
// A small zip writer for tests: stored or deflated members, with the offsets of every
// record kept so tests can damage exactly the field they mean.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"

namespace vantile::testing {

struct ZipMember {
    std::string name;
    std::vector<uint8_t> data;
    bool deflate = true;
};

struct BuiltZip {
    std::vector<uint8_t> bytes;
    std::vector<size_t> localHeaders;      // offset of each member's local header
    std::vector<size_t> directoryRecords;  // offset of each member's central record
    size_t endRecord = 0;

    void put16(size_t at, uint16_t v) {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    }
    void put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    }
    uint32_t get32(size_t at) const {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
};

inline std::vector<uint8_t> rawDeflate(const std::vector<uint8_t>& data, int level = 9) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::vector<uint8_t> out(deflateBound(&s, uLong(data.size())) + 16);
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = uInt(data.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline BuiltZip buildZip(const std::vector<ZipMember>& members, const std::string& comment = "") {
    BuiltZip zip;
    auto& b = zip.bytes;
    auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    auto text = [&](const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };

    struct Record { uint16_t method; uint32_t crc, packed, size, offset; };
    std::vector<Record> records;
    for (const ZipMember& m : members) {
        const std::vector<uint8_t> packed = m.deflate ? rawDeflate(m.data) : m.data;
        Record r{uint16_t(m.deflate ? 8 : 0), Checksums::crc32(m.data), uint32_t(packed.size()),
                 uint32_t(m.data.size()), uint32_t(b.size())};
        zip.localHeaders.push_back(b.size());
        u32(0x04034b50); u16(20); u16(0); u16(r.method); u16(0); u16(0);
        u32(r.crc); u32(r.packed); u32(r.size); u16(uint16_t(m.name.size())); u16(0);
        text(m.name);
        b.insert(b.end(), packed.begin(), packed.end());
        records.push_back(r);
    }
    const size_t directory = b.size();
    for (size_t i = 0; i < members.size(); ++i) {
        const Record& r = records[i];
        zip.directoryRecords.push_back(b.size());
        u32(0x02014b50); u16(20); u16(20); u16(0); u16(r.method); u16(0); u16(0);
        u32(r.crc); u32(r.packed); u32(r.size); u16(uint16_t(members[i].name.size())); u16(0); u16(0);
        u16(0); u16(0); u32(0); u32(r.offset);
        text(members[i].name);
    }
    const size_t directorySize = b.size() - directory;
    zip.endRecord = b.size();
    u32(0x06054b50); u16(0); u16(0); u16(uint16_t(members.size())); u16(uint16_t(members.size()));
    u32(uint32_t(directorySize)); u32(uint32_t(directory)); u16(uint16_t(comment.size()));
    text(comment);
    return zip;
}

inline std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

inline std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : v) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        byte = uint8_t(x);
    }
    return v;
}

}  // namespace vantile::testing
