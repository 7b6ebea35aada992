#include "systems/apple2/disk/a2e_floppy.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emukit/Checksums.hpp"

namespace vantile::apple2 {

const uint8_t a2e_trans62[64] = {
    0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
    0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// Physical sector -> the sector's place in the file.
const uint8_t a2e_dos_order[16] = {0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15};
const uint8_t a2e_prodos_order[16] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};

namespace {

int detrans(uint8_t b) {
    for (int i = 0; i < 64; ++i)
        if (a2e_trans62[i] == b) return i;
    return -1;
}
uint8_t swap2(uint8_t x) { return uint8_t(((x & 1) << 1) | ((x >> 1) & 1)); }

// Appends bits to a track under construction; stops at the track's capacity.
struct TrackWriter {
    a2e_track_t& t;
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (t.bit_count >= A2E_TRACK_BITS_MAX) return;
            const uint32_t p = t.bit_count++;
            const uint8_t mask = uint8_t(0x80 >> (p & 7));
            if ((value >> i) & 1) t.data[p >> 3] |= mask;
            else t.data[p >> 3] &= uint8_t(~mask);
        }
    }
    void byte(uint8_t b) { bits(b, 8); }
    void sync(int n) {
        for (int i = 0; i < n; ++i) bits(0x3FC, 10);
    }
    void fourAndFour(uint8_t v) {
        byte(uint8_t((v >> 1) | 0xAA));
        byte(uint8_t(v | 0xAA));
    }
};

const uint8_t* sectorOrder(a2e_format format) { return format == a2e_format::po ? a2e_prodos_order : a2e_dos_order; }

void clearTrack(a2e_track_t& t) {
    t.flags = 0;
    t.bit_count = 0;
    std::memset(t.data, 0, sizeof t.data);
}

bool loadSectors(a2e_floppy_t* f, a2e_format format, const std::vector<uint8_t>& image) {
    if (image.size() != A2E_DSK_SIZE) return false;
    const uint8_t* order = sectorOrder(format);
    for (int t = 0; t < A2E_TRACKS; ++t) {
        a2e_track_t& track = f->tracks[t];
        clearTrack(track);
        track.flags = A2E_TRACK_MAPPED;
        TrackWriter w{track};
        for (int s = 0; s < 16; ++s) {
            w.sync(s == 0 ? 100 : 20);
            w.byte(0xD5), w.byte(0xAA), w.byte(0x96);
            w.fourAndFour(254), w.fourAndFour(uint8_t(t)), w.fourAndFour(uint8_t(s));
            w.fourAndFour(uint8_t(254 ^ t ^ s));
            w.byte(0xDE), w.byte(0xAA), w.byte(0xEB);
            w.sync(5);
            w.byte(0xFF);
            w.byte(0xD5), w.byte(0xAA), w.byte(0xAD);
            uint8_t nib[343];
            a2e_floppy_encode_sector(&image[size_t(t) * 4096 + size_t(order[s]) * 256], nib);
            for (uint8_t b : nib) w.byte(b);
            w.byte(0xDE), w.byte(0xAA), w.byte(0xEB);
            w.sync(1);
        }
    }
    return true;
}

bool loadNib(a2e_floppy_t* f, const std::vector<uint8_t>& image) {
    if (image.size() != A2E_NIB_SIZE) return false;
    for (int t = 0; t < A2E_TRACKS; ++t) {
        a2e_track_t& track = f->tracks[t];
        clearTrack(track);
        std::memcpy(track.data, &image[size_t(t) * A2E_TRACK_BYTES], A2E_TRACK_BYTES);
        track.bit_count = A2E_TRACK_BITS_MAX;
    }
    return true;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

// Where a WOZ file keeps its TMAP and TRKS chunks; found by walking the chunk list.
struct WozChunks {
    size_t tmap = 0, tmapSize = 0, trks = 0, trksSize = 0;
    bool ok = false;
};

WozChunks findChunks(const std::vector<uint8_t>& d) {
    WozChunks c;
    if (d.size() < 12 || std::memcmp(d.data(), "WOZ", 3) != 0 || (d[3] != '1' && d[3] != '2')) return c;
    if (d[4] != 0xFF || d[5] != 0x0A || d[6] != 0x0D || d[7] != 0x0A) return c;
    size_t at = 12;
    bool info = false;
    while (at + 8 <= d.size()) {
        const uint32_t size = le32(d, at + 4);
        const size_t body = at + 8;
        if (size > d.size() - body) return c;  // a chunk past the file's end
        if (std::memcmp(&d[at], "INFO", 4) == 0) info = size >= 60;
        else if (std::memcmp(&d[at], "TMAP", 4) == 0) c.tmap = body, c.tmapSize = size;
        else if (std::memcmp(&d[at], "TRKS", 4) == 0) c.trks = body, c.trksSize = size;
        at = body + size;
    }
    c.ok = info && c.tmap && c.tmapSize >= 160 && c.trks;
    return c;
}

bool loadWoz(a2e_floppy_t* f, a2e_format format, const std::vector<uint8_t>& d) {
    const WozChunks c = findChunks(d);
    if (!c.ok) return false;
    // The header's CRC-32 of everything after it; 0 means the writer left it out (as
    // the write-back does), any other value must match.
    const uint32_t stored = uint32_t(d[8]) | uint32_t(d[9]) << 8 | uint32_t(d[10]) << 16 | uint32_t(d[11]) << 24;
    if (stored != 0 && stored != Checksums::crc32(std::span<const uint8_t>(d).subspan(12))) return false;
    uint8_t ids[A2E_QTRACKS];
    bool named[A2E_TRACKS] = {};
    for (int q = 0; q < A2E_QTRACKS; ++q) {
        const uint8_t e = d[c.tmap + size_t(q)];
        if (e == 0xFF) ids[q] = A2E_NOISE_TRACK;
        else if (e >= A2E_TRACKS) return false;
        else ids[q] = e, named[e] = true;
    }
    for (int q = A2E_QTRACKS; q < 160; ++q)
        if (d[c.tmap + size_t(q)] != 0xFF && d[c.tmap + size_t(q)] >= A2E_TRACKS) return false;
    // Check every named track before taking any.
    struct Src {
        size_t at;
        uint32_t bits;
    } src[A2E_TRACKS] = {};
    for (int t = 0; t < A2E_TRACKS; ++t) {
        if (!named[t]) continue;
        if (format == a2e_format::woz1) {
            const size_t rec = c.trks + size_t(t) * 6656;
            if (size_t(t + 1) * 6656 > c.trksSize) return false;
            const uint16_t used = le16(d, rec + 6646), bits = le16(d, rec + 6648);
            if (used > 6646 || bits == 0 || bits > uint32_t(used) * 8) return false;
            src[t] = {rec, bits};
        } else {
            if (c.trksSize < 160 * 8) return false;
            const size_t e = c.trks + size_t(t) * 8;
            const uint32_t block = le16(d, e), blocks = le16(d, e + 2), bits = le32(d, e + 4);
            if (bits == 0 || bits > A2E_TRACK_BITS_MAX || block < 3 || (bits + 7) / 8 > blocks * 512u) return false;
            if (size_t(block + blocks) * 512 > d.size()) return false;
            src[t] = {size_t(block) * 512, bits};
        }
    }
    std::memcpy(f->track_id, ids, sizeof ids);
    for (int t = 0; t < A2E_TRACKS; ++t) {
        a2e_track_t& track = f->tracks[t];
        clearTrack(track);
        if (!named[t]) {
            track.flags = A2E_TRACK_NOISE;
            continue;
        }
        std::memcpy(track.data, &d[src[t].at], (src[t].bits + 7) / 8);
        track.bit_count = src[t].bits;
    }
    return true;
}

// Reads the disk bytes of a track as the controller's latch would see them, from bit
// `start`, for `count` bits (positions wrap around the track).
std::vector<uint8_t> latchBytes(const a2e_track_t& t, uint32_t start, uint32_t count, std::vector<uint32_t>* at) {
    std::vector<uint8_t> out;
    uint8_t latch = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = (start + i) % t.bit_count;
        latch = uint8_t((latch << 1) | a2e_track_bit(t, p));
        if (latch & 0x80) {
            out.push_back(latch);
            if (at) at->push_back(start + i);
            latch = 0;
        }
    }
    return out;
}

uint8_t fromFourAndFour(uint8_t a, uint8_t b) { return uint8_t(((a << 1) | 1) & b); }

void writeSectorsBack(a2e_floppy_t* f, int t, a2e_format format, std::vector<uint8_t>& image) {
    const a2e_track_t& track = f->tracks[t];
    if (track.bit_count < 1000) return;
    const uint8_t* order = sectorOrder(format);
    // Two turns, so fields across the track's end are read whole.
    std::vector<uint32_t> at;
    const auto bytes = latchBytes(track, 0, track.bit_count * 2, &at);
    bool done[16] = {};
    for (size_t i = 0; i + 11 < bytes.size(); ++i) {
        if (at[i] >= track.bit_count) break;  // fields that start in the second turn were seen in the first
        if (bytes[i] != 0xD5 || bytes[i + 1] != 0xAA || bytes[i + 2] != 0x96) continue;
        const uint8_t vol = fromFourAndFour(bytes[i + 3], bytes[i + 4]);
        const uint8_t trk = fromFourAndFour(bytes[i + 5], bytes[i + 6]);
        const uint8_t sec = fromFourAndFour(bytes[i + 7], bytes[i + 8]);
        const uint8_t sum = fromFourAndFour(bytes[i + 9], bytes[i + 10]);
        if ((vol ^ trk ^ sec) != sum || trk != t || sec > 15 || done[sec]) continue;
        // The data field follows within a few dozen bytes.
        for (size_t j = i + 11; j + 3 + 343 <= bytes.size() && j < i + 60; ++j) {
            if (bytes[j] != 0xD5 || bytes[j + 1] != 0xAA || bytes[j + 2] != 0xAD) continue;
            uint8_t data[256];
            if (a2e_floppy_decode_sector(&bytes[j + 3], data) == 0) {
                std::memcpy(&image[size_t(t) * 4096 + size_t(order[sec]) * 256], data, 256);
                done[sec] = true;
            }
            break;
        }
    }
}

void writeNibBack(a2e_floppy_t* f, int t, std::vector<uint8_t>& image) {
    const a2e_track_t& track = f->tracks[t];
    if (track.bit_count == 0) return;
    // One turn of disk bytes from the first sync run; never more than the file's track.
    uint32_t start = 0;
    for (uint32_t p = 0; p < track.bit_count; ++p) {
        uint32_t w = 0;
        for (int k = 0; k < 10; ++k) w = (w << 1) | uint32_t(a2e_track_bit(track, (p + uint32_t(k)) % track.bit_count));
        if (w == 0x3FC) {
            start = p;
            break;
        }
    }
    auto bytes = latchBytes(track, start, track.bit_count, nullptr);
    bytes.resize(A2E_TRACK_BYTES, 0xFF);
    std::memcpy(&image[size_t(t) * A2E_TRACK_BYTES], bytes.data(), A2E_TRACK_BYTES);
}

void writeWozBack(a2e_floppy_t* f, int t, a2e_format format, std::vector<uint8_t>& image) {
    const WozChunks c = findChunks(image);
    if (!c.ok) return;
    const a2e_track_t& track = f->tracks[t];
    const uint32_t bytes = (track.bit_count + 7) / 8;
    if (format == a2e_format::woz1) {
        const size_t rec = c.trks + size_t(t) * 6656;
        if (size_t(t + 1) * 6656 > c.trksSize || bytes > 6646) return;
        std::memcpy(&image[rec], track.data, bytes);
        image[rec + 6646] = uint8_t(bytes), image[rec + 6647] = uint8_t(bytes >> 8);
        image[rec + 6648] = uint8_t(track.bit_count), image[rec + 6649] = uint8_t(track.bit_count >> 8);
    } else {
        const size_t e = c.trks + size_t(t) * 8;
        const uint32_t block = le16(image, e), blocks = le16(image, e + 2);
        if (bytes > blocks * 512u || size_t(block + blocks) * 512 > image.size()) return;
        std::memcpy(&image[size_t(block) * 512], track.data, bytes);
    }
    std::memset(&image[8], 0, 4);  // the CRC no longer holds
}

}  // namespace

void a2e_floppy_encode_sector(const uint8_t* b, uint8_t* out) {
    uint8_t v[342];
    for (int j = 0; j < 86; ++j)
        v[j] = uint8_t(swap2(b[j]) | swap2(b[j + 86]) << 2 | swap2(b[(j + 172) & 255]) << 4);
    for (int i = 0; i < 256; ++i) v[86 + i] = uint8_t(b[i] >> 2);
    uint8_t prev = 0;
    for (int k = 0; k < 342; ++k) {
        out[k] = a2e_trans62[v[k] ^ prev];
        prev = v[k];
    }
    out[342] = a2e_trans62[prev];
}

int a2e_floppy_decode_sector(const uint8_t* in, uint8_t* out) {
    uint8_t v[342];
    uint8_t r = 0;
    for (int k = 0; k < 342; ++k) {
        const int d = detrans(in[k]);
        if (d < 0) return -1;
        r = uint8_t(r ^ d);
        v[k] = r;
    }
    const int check = detrans(in[342]);
    for (int i = 0; i < 256; ++i) {
        const uint8_t aux = v[i % 86];
        const int shift = i < 86 ? 0 : i < 172 ? 2 : 4;
        out[i] = uint8_t(v[86 + i] << 2 | swap2(uint8_t((aux >> shift) & 3)));
    }
    return check == r ? 0 : -1;
}

void a2e_floppy_init(a2e_floppy_t* f) {
    const uint8_t protect = f->write_protect & 6;
    const uint32_t seed = f->seed ? f->seed : 0x2545F491;
    *f = a2e_floppy_t{};
    f->write_protect = protect;
    f->seed = seed;
    for (int q = 0; q < A2E_QTRACKS; ++q) f->track_id[q] = uint8_t(q % 4 == 2 ? A2E_NOISE_TRACK : (q + 2) >> 2);
    f->track_id[138] = f->track_id[139] = A2E_NOISE_TRACK;
    for (auto& t : f->tracks) t.flags = A2E_TRACK_NOISE;
}

int a2e_floppy_track(const a2e_floppy_t* f) {
    const int t = f->qtrack < A2E_QTRACKS ? f->track_id[f->qtrack] : A2E_NOISE_TRACK;
    return t < A2E_TRACKS && f->tracks[t].bit_count ? t : A2E_NOISE_TRACK;
}

a2e_format a2e_floppy_format(const std::string& name, const std::vector<uint8_t>& image) {
    std::string ext;
    if (auto dot = name.rfind('.'); dot != std::string::npos) ext = name.substr(dot + 1);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "dsk" || ext == "do") return a2e_format::dsk;
    if (ext == "po") return a2e_format::po;
    if (ext == "nib") return a2e_format::nib;
    if (ext == "woz" && image.size() >= 4) {
        if (std::memcmp(image.data(), "WOZ1", 4) == 0) return a2e_format::woz1;
        if (std::memcmp(image.data(), "WOZ2", 4) == 0) return a2e_format::woz2;
    }
    return a2e_format::none;
}

bool a2e_floppy_load(a2e_floppy_t* f, a2e_format format, const std::vector<uint8_t>& image) {
    a2e_floppy_init(f);
    bool ok = false;
    switch (format) {
    case a2e_format::dsk:
    case a2e_format::po: ok = loadSectors(f, format, image); break;
    case a2e_format::nib: ok = loadNib(f, image); break;
    case a2e_format::woz1:
    case a2e_format::woz2: ok = loadWoz(f, format, image); break;
    default: break;
    }
    if (!ok) a2e_floppy_init(f);
    return ok;
}

int a2e_floppy_sector0_sync(const a2e_track_t& t) {
    if (!t.bit_count || t.bit_count > A2E_TRACK_BITS_MAX || (t.flags & A2E_TRACK_NOISE)) return -1;
    const uint32_t n = t.bit_count;
    auto bit = [&](uint64_t p) { return uint32_t(a2e_track_bit(t, uint32_t(p % n))); };
    auto bits = [&](uint64_t p, int count) {
        uint32_t v = 0;
        for (int k = 0; k < count; ++k) v = v << 1 | bit(p + uint64_t(k));
        return v;
    };
    auto fourAndFour = [&](uint64_t p) { return uint8_t((bits(p, 8) << 1 | 1) & bits(p + 8, 8)); };
    int hsync[16], headers = 0, last = -1;
    uint16_t hmap = 0, dmap = 0;
    uint64_t pos = 0;
    const uint64_t end = 2 * uint64_t(n);  // wraps once
    while (pos < end) {
        // The next sync byte: eight ones and two zeros.
        uint32_t tries = 0;
        while (pos < end && tries < 10000 && bits(pos, 10) != 0x3FC) ++pos, ++tries;
        if (pos >= end || tries >= 10000) return -1;
        // The run of 9- and 10-bit sync bytes from there.
        const uint64_t run = pos;
        uint64_t q = pos;
        while (q - run < 2000 && bits(q, 8) == 0xFF && bit(q + 8) == 0) q += bit(q + 9) == 0 ? 10 : 9;
        if (q - run < 20) {
            pos = run + 1;
            continue;
        }
        // A last whole 0xFF may sit between the run and its field's prologue.
        uint32_t mark = bits(q, 24);
        for (int k = 1; k <= 16 && mark != 0xD5AA96 && mark != 0xD5AAAD; ++k)
            if (bits(q + uint64_t(k), 24) == 0xD5AA96 || bits(q + uint64_t(k), 24) == 0xD5AAAD) q += uint64_t(k), mark = bits(q, 24);
        if (mark == 0xD5AA96) {
            const uint8_t vol = fourAndFour(q + 24), trk = fourAndFour(q + 40), sec = fourAndFour(q + 56),
                          sum = fourAndFour(q + 72);
            if ((vol ^ trk ^ sec) == sum && sec < 16) {
                if ((hmap >> sec & 1) && !(dmap >> sec & 1)) return -1;  // a header seen twice without data
                if (++headers > 16) return -1;
                hmap = uint16_t(hmap | 1 << sec);
                hsync[sec] = int(run % n);
                last = sec;
            }
            pos = q + 112;
        } else if (mark == 0xD5AAAD) {
            if (last >= 0) dmap = uint16_t(dmap | 1 << last);
            last = -1;
            pos = q + 2792;
        } else {
            pos = q + 10;
        }
        if (hmap == 0xFFFF && dmap == 0xFFFF) return hsync[0];
    }
    return -1;
}

int a2e_floppy_resync_track(a2e_floppy_t* f, int track, bool verbose, const char* name) {
    if (track < 0 || track >= A2E_TRACKS) return -1;
    a2e_track_t& t = f->tracks[track];
    const int start = a2e_floppy_sector0_sync(t);
    if (start < 0) {
        std::printf("%s: track %2d has no sync\n", name, track);
        return -1;
    }
    if (start <= 10) return 0;
    if (verbose) std::printf("%s: track %2d resync from bit %5d/%5d\n", name, track, start, int(t.bit_count));
    uint8_t rotated[A2E_TRACK_BYTES] = {};
    for (uint32_t i = 0; i < t.bit_count; ++i)
        if (a2e_track_bit(t, (i + uint32_t(start)) % t.bit_count)) rotated[i >> 3] |= uint8_t(0x80 >> (i & 7));
    std::memcpy(t.data, rotated, sizeof rotated);
    t.flags |= A2E_TRACK_DIRTY;
    ++f->seed_dirty;
    return 1;
}

bool a2e_floppy_update_tracks(a2e_floppy_t* f, a2e_format format, std::vector<uint8_t>& image) {
    if (f->write_protect & 6) return false;
    if (f->seed_dirty == f->seed_saved) return true;
    for (int t = 0; t < A2E_TRACKS; ++t) {
        a2e_track_t& track = f->tracks[t];
        if (!(track.flags & A2E_TRACK_DIRTY)) continue;
        if (format == a2e_format::dsk || format == a2e_format::po) {
            if (image.size() == A2E_DSK_SIZE) writeSectorsBack(f, t, format, image);
        } else if (format == a2e_format::nib) {
            if (image.size() == A2E_NIB_SIZE) writeNibBack(f, t, image);
        } else if (format == a2e_format::woz1 || format == a2e_format::woz2) {
            writeWozBack(f, t, format, image);
        }
        track.flags &= uint8_t(~A2E_TRACK_DIRTY);
    }
    f->seed_saved = f->seed_dirty;
    return true;
}

}  // namespace vantile::apple2
