// Helpers of the MPEG-1 video decoder tests: a caller that keeps the reference
// pictures as the video chip does, a bit writer for hand-made streams, and files.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "systems/cdi/mpeg/mpeg_video.hpp"

namespace vantile::cdi::mpeg_test {

inline std::vector<uint8_t> readData(const std::string& name) {
    std::ifstream in(std::string(MPEG_VIDEO_TEST_DATA) + "/" + name, std::ios::binary);
    // The stream buffer iterators keep whitespace bytes. A file that cannot be opened gives an
    // empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Picture {
    uint32_t type = 0, temporal = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> data;  // Y, Cb, Cr planes of the decoder's area layout
    bool operator==(const Picture&) const = default;
};

// Feeds a decoder and keeps its two anchor pictures, newest last.
struct Caller {
    cmpeg_video_handle* handle;
    std::vector<Picture> pictures;  // decode order
    std::vector<uint8_t> current, older, newer;
    std::vector<int> results;
    uint32_t type = 0, temporal = 0;
    int errors = 0, sequenceEnds = 0;
    std::vector<uint8_t> fillForMissing;  // reference used when no anchor exists yet
    // Gives the filler byte for each index; a new function takes effect at the next picture
    // header.
    std::function<uint8_t(size_t)> missingPattern = [](size_t) { return uint8_t(128); };

    explicit Caller(int maxW = 768, int maxH = 576) : handle(cmpeg_video_create(maxW, maxH)) {}
    ~Caller() { cmpeg_video_destroy(handle); }
    // A copy would share the handle, and both destructors would destroy it.
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Points into the vector without copying, so an area is good only until that vector is
    // resized. That is why areas() is built afresh for each decode call.
    static cmpeg_video_area area(std::vector<uint8_t>& v) { return {v.empty() ? nullptr : v.data(), uint32_t(v.size())}; }
    cmpeg_video_areas areas() {
        cmpeg_video_areas a;
        a.current = area(current);
        // P pictures predict from the newest anchor. B pictures sit between the two anchors, so
        // they take the older one as forward and the newer one as backward.
        if (type == 2) a.forward = area(newer.empty() ? fillForMissing : newer);
        if (type == 3) {
            a.forward = area(older.empty() ? fillForMissing : older);
            a.backward = area(newer.empty() ? fillForMissing : newer);
        }
        return a;
    }
    void done(int w, int h) {
        pictures.push_back({type, temporal, w, h, current});
        if (type != 3) {
            // The order matters: setting newer first would leave both anchors holding the current
            // picture.
            older = newer;
            newer = current;
        }
    }
    void feed(const uint8_t* p, size_t n) {
        for (;;) {
            size_t used = 0;
            cmpeg_video_picture_info info;
            const int r = cmpeg_video_decode(handle, p, n, &used, areas(), &info);
            results.push_back(r);
            p += used;
            n -= used;
            if (r == cmpeg_video_picture_header) {
                // Type and size have to be set before the loop decodes again, since areas() reads
                // both.
                type = cmpeg_video_coding_type(handle);
                temporal = cmpeg_video_temporal_reference(handle);
                current.assign(cmpeg_video_area_bytes(handle), 0);
                fillForMissing.resize(current.size());
                for (size_t i = 0; i < current.size(); ++i) fillForMissing[i] = missingPattern(i);
            } else if (r == cmpeg_video_picture_done) {
                done(info.width, info.height);
            } else if (r == cmpeg_video_sequence_end) {
                ++sequenceEnds;
            } else if (r == cmpeg_video_stream_error) {
                ++errors;
            } else if (n == 0) {
                // Running out of input ends the loop only when the result is none of the events
                // above; after an event the decoder is called again even with n at 0, as it may
                // hold buffered input.
                return;
            }
        }
    }
    void feed(const std::vector<uint8_t>& v) { feed(v.data(), v.size()); }
    void finish() {
        cmpeg_video_picture_info info;
        if (cmpeg_video_complete_picture(handle, areas(), &info) == cmpeg_video_picture_done) done(info.width, info.height);
    }
    // Pictures in display order: each anchor waits for the next one.
    std::vector<Picture> displayOrder() const {
        std::vector<Picture> out;
        // Decode order I0 P3 B1 B2 comes out as I0 B1 B2 P3: P3 releases I0, the B pictures pass
        // straight through, and P3 is released at the end.
        const Picture* pending = nullptr;
        for (const auto& p : pictures) {
            if (p.type == 3) {
                out.push_back(p);
            } else {
                if (pending) out.push_back(*pending);
                pending = &p;
            }
        }
        if (pending) out.push_back(*pending);
        return out;
    }
};

// Most significant bit first, as the stream is read.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int bits = 0;
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            // put(5, 3) on an empty writer sets 0x80 and 0x20, giving the byte 0xA0.
            if (value >> i & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
    // Characters other than 0 and 1 are skipped, so a pattern may contain spaces.
    void put(const char* pattern) {
        for (const char* c = pattern; *c; ++c)
            if (*c == '0' || *c == '1') put(uint32_t(*c == '1'), 1);
    }
    void align() {
        while (bits % 8) put(0, 1);
    }
    void startCode(uint32_t code) {
        // Start codes begin on a byte boundary; the gap is filled with zero bits.
        align();
        put(0x000001, 24);
        put(code, 8);
    }
    void sequenceHeader(int w, int h, int rate = 3) {
        startCode(0xB3);
        put(uint32_t(w), 12);
        put(uint32_t(h), 12);
        put(1, 4);
        put(uint32_t(rate), 4);
        put(0x3FFFF, 18);
        put(1, 1);
        put(20, 10);
        put(0, 1);
        put(0, 1);
        // This bit and the one before it say that no quantizer matrices follow.
        put(0, 1);
    }
    void pictureHeader(int type, int temporal = 0, int forwardCode = 1, int backwardCode = 1) {
        startCode(0x00);
        put(uint32_t(temporal), 10);
        put(uint32_t(type), 3);
        put(0xFFFF, 16);
        // The four bits are the full-pel flag and a three-bit code, so 1 to 7 leave the flag
        // clear.
        if (type == 2 || type == 3) put(uint32_t(forwardCode), 4);
        if (type == 3) put(uint32_t(backwardCode), 4);
        put(0, 1);
    }
    void slice(int row, int scale) {
        // Rows count from 0 but slice codes from 1, so row 0 gets code 0x01.
        startCode(uint32_t(row + 1));
        put(uint32_t(scale), 5);
        put(0, 1);
    }
};

}  // namespace vantile::cdi::mpeg_test
