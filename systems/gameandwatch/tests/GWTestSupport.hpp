#pragma once
// Small helpers of the Game & Watch tests: tar version 7 archives built in memory,
// bzip2 packing, pictures in the run-length format, and packages of test scripts.

#include "systems/gameandwatch/bsreader.hpp"

#include <bzlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vantile::gw::test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A version 7 archive of the given entries, ended by two zero blocks.
inline Bytes tar(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out;
    for (const auto& [name, data] : entries) {
        uint8_t header[512] = {};
        std::memcpy(header, name.data(), std::min<size_t>(name.size(), 100));
        std::snprintf(reinterpret_cast<char*>(header + 100), 8, "0000644");
        std::snprintf(reinterpret_cast<char*>(header + 124), 12, "%011o", static_cast<unsigned>(data.size()));
        out.insert(out.end(), header, header + 512);
        out.insert(out.end(), data.begin(), data.end());
        out.resize((out.size() + 511) / 512 * 512, 0);
    }
    out.resize(out.size() + 1024, 0);
    return out;
}

inline Bytes bzip2(const Bytes& in, int blockSize = 9) {
    unsigned size = static_cast<unsigned>(in.size() + in.size() / 100 + 1024);
    Bytes out(size);
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                             const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                             static_cast<unsigned>(in.size()), blockSize, 0, 0);
    out.resize(size);
    return out;
}

inline Bytes coded(const std::string& lua) { return bytesOf(bsencode(lua)); }

// A picture file: width, height, then per row a list of (code, pixels) runs; a code 0
// run's pixel list gives only its length through its size.
struct PicRun {
    int code;
    std::vector<uint16_t> pixels;
};
inline Bytes picture(int width, const std::vector<std::vector<PicRun>>& rows) {
    auto put16 = [](Bytes& b, uint32_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    };
    auto put32 = [](Bytes& b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    };
    Bytes data, offsets;
    uint32_t used = 0;
    for (const auto& row : rows) {
        put32(offsets, static_cast<uint32_t>(data.size()));
        put16(data, 1);
        put16(data, static_cast<uint32_t>(row.size()));
        for (const PicRun& r : row) {
            put16(data, uint32_t(r.code) << 13 | uint32_t(r.pixels.size()));
            if (r.code) {
                for (uint16_t p : r.pixels) put16(data, p);
                used += static_cast<uint32_t>(r.pixels.size());
            }
        }
    }
    Bytes out;
    put16(out, static_cast<uint32_t>(width));
    put16(out, static_cast<uint32_t>(rows.size()));
    put32(out, used);
    out.insert(out.end(), offsets.begin(), offsets.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A solid picture of one colour and code.
inline Bytes solid(int width, int height, uint16_t colour, int code = 4) {
    std::vector<std::vector<PicRun>> rows(size_t(height), {PicRun{code, std::vector<uint16_t>(size_t(width), colour)}});
    return picture(width, rows);
}

}  // namespace vantile::gw::test
