#include "systems/apple2/disk/a2e_floppy.hpp"
#include "systems/apple2/a2e/a2e_start_log.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "emukit/Checksums.hpp"
#include "emukit/Coverage.hpp"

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
    // Every bit of a whole disk passes here, the same steps for any image: out of the
    // fuzz build's coverage.
    VANTILE_NO_COVERAGE void bits(uint32_t value, int count) { put(value, count); }
    void byte(uint8_t b) { bits(b, 8); }
    // Runs of bytes and sync bytes in one call each: a call per byte is most of a disk's
    // cost under the sanitizers.
    // The bytes that fit whole go in one store each, every track byte of the run made
    // of the two bytes across it; those past the capacity as put() takes them.
    VANTILE_NO_COVERAGE void bytes(const uint8_t* b, size_t n) {
        const uint32_t p = t.bit_count;
        const size_t fit = p >= A2E_TRACK_BITS_MAX ? 0 : std::min<size_t>(n, (A2E_TRACK_BITS_MAX - p) / 8);
        if (fit) {
            const int s = int(p & 7);
            uint8_t* d = &t.data[p >> 3];
            if (s == 0) {
                std::memcpy(d, b, fit);
            } else {
                d[0] = uint8_t((d[0] & ~(0xFF >> s)) | b[0] >> s);
                for (size_t k = 1; k < fit; ++k) d[k] = uint8_t(b[k - 1] << (8 - s) | b[k] >> s);
                d[fit] = uint8_t((d[fit] & ~(0xFF << (8 - s))) | b[fit - 1] << (8 - s));
            }
            t.bit_count = p + uint32_t(fit) * 8;
        }
        for (size_t k = fit; k < n; ++k) put(b[k], 8);
    }
    // The bytes of a track image (a .nib track) from `from` on, wrapping at its end.
    // Taken as the runs up to the track's end and on from its start, each through bytes().
    VANTILE_NO_COVERAGE void trackBytes(const uint8_t* track, size_t from, size_t n) {
        for (size_t at = from % A2E_TRACK_BYTES; n > 0; at = 0) {
            const size_t run = std::min(n, A2E_TRACK_BYTES - at);
            bytes(track + at, run);
            n -= run;
        }
    }
    // Sync bytes (ten bits, 1111111100) as the whole bytes of their bit stream, every
    // four a period of five bytes, then the bits left.
    VANTILE_NO_COVERAGE void sync(int n) {
        if (n <= 0) return;
        static constexpr uint8_t period[40] = {0xFF, 0x3F, 0xCF, 0xF3, 0xFC, 0xFF, 0x3F, 0xCF, 0xF3, 0xFC,
                                               0xFF, 0x3F, 0xCF, 0xF3, 0xFC, 0xFF, 0x3F, 0xCF, 0xF3, 0xFC,
                                               0xFF, 0x3F, 0xCF, 0xF3, 0xFC, 0xFF, 0x3F, 0xCF, 0xF3, 0xFC,
                                               0xFF, 0x3F, 0xCF, 0xF3, 0xFC, 0xFF, 0x3F, 0xCF, 0xF3, 0xFC};
        const size_t bits = size_t(n) * 10, whole = bits / 8;
        for (size_t done = 0; done < whole; done += sizeof period) bytes(period, std::min(sizeof period, whole - done));
        if (const int rest = int(bits % 8)) put(uint32_t(period[whole % 5] >> (8 - rest)), rest);
    }
    void fourAndFour(uint8_t v) {
        byte(uint8_t((v >> 1) | 0xAA));
        byte(uint8_t(v | 0xAA));
    }

private:
    // The bits go in as runs, each the rest of a byte at most: most significant first,
    // those past the capacity dropped. Inlined into the callers above in every build, so
    // it goes out of coverage with them.
    [[gnu::always_inline]] void put(uint32_t value, int count) {
        if (count <= 0 || t.bit_count >= A2E_TRACK_BITS_MAX) return;
        int n = int(std::min<uint32_t>(uint32_t(count), A2E_TRACK_BITS_MAX - t.bit_count));
        const uint64_t v = (uint64_t(value) >> (count - n)) & ((uint64_t(1) << n) - 1);
        while (n > 0) {
            const uint32_t p = t.bit_count;
            const int room = 8 - int(p & 7), k = std::min(room, n);
            const uint32_t run = uint32_t(v >> (n - k)) & ((1u << k) - 1);
            const uint32_t mask = ((1u << k) - 1) << (room - k);
            t.data[p >> 3] = uint8_t((t.data[p >> 3] & ~mask) | run << (room - k));
            t.bit_count = p + uint32_t(k);
            n -= k;
        }
    }
};

const uint8_t* sectorOrder(a2e_format format) { return format == a2e_format::po ? a2e_prodos_order : a2e_dos_order; }

void clearTrack(a2e_track_t& t) {
    t.flags = 0;
    t.bit_count = 0;
    std::memset(t.data, 0, sizeof t.data);
}

// The 342 six-bit values of a sector's data field, before translation.
void sixAndTwoValues(const uint8_t* b, uint8_t* v) {
    for (int j = 0; j < 86; ++j)
        v[j] = uint8_t(swap2(b[j]) | swap2(b[j + 86]) << 2 | swap2(b[(j + 172) & 255]) << 4);
    for (int i = 0; i < 256; ++i) v[86 + i] = uint8_t(b[i] >> 2);
}

bool loadSectors(a2e_floppy_t* f, a2e_format format, const std::vector<uint8_t>& image, const char* path) {
    if (image.size() != A2E_DSK_SIZE) return false;
    const bool log = a2e_start_log();
    if (log) std::printf("%s opening %s as %s.\n", "a2e_floppy_dsk_load", path, format == a2e_format::po ? "PO" : "DO");
    const uint8_t* order = sectorOrder(format);
    for (int t = 0; t < A2E_TRACKS; ++t) {
        a2e_track_t& track = f->tracks[t];
        clearTrack(track);
        track.flags = A2E_TRACK_MAPPED;
        TrackWriter w{track};
        for (int s = 0; s < 16; ++s) {
            a2e_sector_map_t& map = track.map[s];
            const uint32_t gap = track.bit_count;
            w.sync(s == 0 ? 100 : 20);
            map.hsync = track.bit_count - gap;
            map.header = track.bit_count;
            w.byte(0xD5), w.byte(0xAA), w.byte(0x96);
            w.fourAndFour(254), w.fourAndFour(uint8_t(t)), w.fourAndFour(uint8_t(s));
            w.fourAndFour(uint8_t(254 ^ t ^ s));
            w.byte(0xDE), w.byte(0xAA), w.byte(0xEB);
            const uint32_t between = track.bit_count;
            w.sync(5);
            w.byte(0xFF);
            map.dsync = track.bit_count - between;
            map.data = track.bit_count;
            w.byte(0xD5), w.byte(0xAA), w.byte(0xAD);
            const size_t at = size_t(t) * 4096 + size_t(order[s]) * 256;
            uint8_t nib[343], values[342];
            a2e_floppy_encode_sector(&image[at], nib);
            w.bytes(nib, sizeof nib);
            w.byte(0xDE), w.byte(0xAA), w.byte(0xEB);
            w.sync(1);
            // The values before translation: the first write-back after loading
            // rewrites the sectors of a dirty track once.
            sixAndTwoValues(&image[at], values);
            map.crc = a2e_floppy_crc(0xFFFF, values, 342);
            map.dsk_position = uint32_t(at);
        }
        if (t == 0 && log)
            std::printf("%s: track %2d has %d bits %d bytes\n", "a2e_floppy_dsk_load", t, int(track.bit_count),
                        int((track.bit_count + 7) / 8));
    }
    return true;
}

// One .nib track re-laid as bits: its address and data fields with sync gaps of our
// own, the bytes between them dropped. False when the track gave no bits worth keeping.
bool nibTrack(a2e_track_t& track, const uint8_t* src, int t, bool quiet = false) {
    clearTrack(track);
    TrackWriter w{track};
    auto at = [src](size_t i) { return src[i % A2E_TRACK_BYTES]; };
    auto dec44 = [&](size_t i) { return uint8_t((at(i) << 1 & 0xAA) | (at(i + 1) & 0x55)); };
    uint16_t hmap = 0, dmap = 0;
    int sector = -1, lastTrack = t;
    uint32_t fieldEnd = 0;
    bool wantData = false, first = true;
    // The marks FF D5 AA 96 (address) and FF D5 AA AD (data), all four bytes past the end
    // of the last field taken: found from each D5 on (memchr) rather than by shifting
    // every byte of the track through a register. `from` is where a mark's D5 may lie next.
    for (size_t from = 1; from < A2E_TRACK_BYTES;) {
        const void* d5 = std::memchr(src + from, 0xD5, A2E_TRACK_BYTES - from);
        if (!d5) break;
        const size_t j = size_t(static_cast<const uint8_t*>(d5) - src);
        if (j + 2 >= A2E_TRACK_BYTES) break;
        from = j + 1;
        if (src[j - 1] != 0xFF || src[j + 1] != 0xAA || src[j + 2] != (wantData ? 0xAD : 0x96)) continue;
        size_t i = j + 2;  // the mark's last byte
        if (!wantData) {
            const uint8_t s = dec44(i + 5);
            if (s > 15) continue;  // not an address field of a 16-sector track
            w.sync(first ? 40 : 20);
            first = false;
            a2e_sector_map_t& map = track.map[s];
            map.hsync = track.bit_count - fieldEnd;
            map.header = track.bit_count + 8;
            w.trackBytes(src, i - 3, 15);
            fieldEnd = track.bit_count;
            sector = s;
            lastTrack = dec44(i + 3);
            hmap = uint16_t(hmap | 1u << s);
            i += 11, wantData = true;
        } else {
            w.sync(4);
            a2e_sector_map_t& map = track.map[sector];
            map.dsync = track.bit_count - fieldEnd;
            map.data = track.bit_count + 8;
            map.nib_position = uint32_t((i + 1) % A2E_TRACK_BYTES);
            uint8_t nib[342];
            for (size_t k = 0; k < 342; ++k) nib[k] = at(i + 1 + k);
            map.crc = a2e_floppy_crc(0xFFFF, nib, 342);
            w.trackBytes(src, i - 3, 350);
            fieldEnd = track.bit_count;
            dmap = uint16_t(dmap | 1u << sector);
            i += 346, wantData = false;
        }
        from = i + 2;  // the next mark's FF from the byte after this field on
    }
    if (hmap == 0xFFFF && dmap == 0xFFFF) track.flags |= A2E_TRACK_MAPPED;
    else if (!quiet)
        std::printf("%s: track %2d incomplete? (header 0x%04x data 0x%04x)\n", "a2e_floppy_nib_render_track", lastTrack,
                    unsigned(uint16_t(~hmap)), unsigned(uint16_t(~dmap)));
    return track.bit_count >= 100;
}

bool loadNib(a2e_floppy_t* f, const std::vector<uint8_t>& image, const char* path) {
    if (image.size() != A2E_NIB_SIZE) return false;
    if (a2e_start_log()) std::printf("%s: loading NIB %s\n", "a2e_floppy_nib_load", path);
    for (int t = 0; t < A2E_TRACKS; ++t)
        if (!nibTrack(f->tracks[t], &image[size_t(t) * A2E_TRACK_BYTES], t)) {
            std::printf("%s: %s: Invalid track %d has zero bits!\n", "a2e_floppy_nib_load", path, t);
            return false;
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

// What the image says about itself; printed only.
void printWozInfo(const std::vector<uint8_t>& d, const WozChunks& c) {
    const size_t info = 20;
    if (d.size() < info + 46 || std::memcmp(&d[12], "INFO", 4) != 0) return;
    char creator[33] = {};
    std::memcpy(creator, &d[info + 5], 32);
    for (int i = 31; i >= 0 && (creator[i] == ' ' || creator[i] == 0); --i) creator[i] = 0;
    if (d[3] == '2')
        std::printf("WOZ: version %d, type %d, sides %d, largest track %d, optimal bit timing: %d\n", d[info], d[info + 1],
                    d[info + 37], int(le16(d, info + 44)) * 512, d[info + 39]);
    else
        std::printf("WOZ: version %d, type %d\n", d[info], d[info + 1]);
    std::printf("WOZ: creator '%s'\n", creator);
    std::printf("WOZ: track map %4.4s size %d\n", reinterpret_cast<const char*>(&d[c.tmap - 8]), int(c.tmapSize));
    std::printf("WOZ: Track chunk %4.4s size %d\n", reinterpret_cast<const char*>(&d[c.trks - 8]), int(c.trksSize));
}

bool loadWoz(a2e_floppy_t* f, a2e_format format, const std::vector<uint8_t>& d, const char* path) {
    if (a2e_start_log()) std::printf("%s: loading WOZ %s\n", "a2e_floppy_woz_load", path);
    if (d.size() < 4 || std::memcmp(d.data(), "WOZ", 3) != 0) {
        char magic[5] = {};
        if (!d.empty()) std::memcpy(magic, d.data(), std::min<size_t>(d.size(), 4));
        std::printf("%s: not a WOZ file %4.4s\n", "a2e_floppy_woz_load", magic);
        return false;
    }
    const WozChunks c = findChunks(d);
    if (!c.ok) return false;
    if (a2e_start_log()) printWozInfo(d, c);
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

// Sector writers: the decoded sector into a sector image, the disk bytes into a .nib.
void dskWriteSector(int t, int s, const a2e_sector_map_t& map, const uint8_t* nib, std::vector<uint8_t>& image) {
    uint8_t data[256];
    if (a2e_floppy_decode_sector(nib, data) != 0 || size_t(map.dsk_position) + 256 > image.size()) {
        std::printf("%s: T %2d S %2d has errors -- not writing sector\n", "_a2e_floppy_dsk_write_sector", t, s);
        return;
    }
    std::printf("%s: T %2d S %2d has changed, writing sector\n", "_a2e_floppy_dsk_write_sector", t, s);
    std::memcpy(&image[map.dsk_position], data, 256);
}

void nibWriteSector(int t, int s, const a2e_sector_map_t& map, const uint8_t* nib, std::vector<uint8_t>& image) {
    std::printf("%s: T %2d S %2d has changed, writing sector\n", "_a2e_floppy_nib_write_sector", t, s);
    const size_t base = size_t(t) * A2E_TRACK_BYTES;
    for (size_t k = 0; k < 343; ++k) image[base + (map.nib_position + k) % A2E_TRACK_BYTES] = nib[k];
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
    sixAndTwoValues(b, v);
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

bool a2e_floppy_load(a2e_floppy_t* f, a2e_format format, const std::vector<uint8_t>& image, const char* path) {
    a2e_floppy_init(f);
    if (!path) path = "";
    bool ok = false;
    switch (format) {
    case a2e_format::dsk:
    case a2e_format::po: ok = loadSectors(f, format, image, path); break;
    case a2e_format::nib: ok = loadNib(f, image, path); break;
    case a2e_format::woz1:
    case a2e_format::woz2: ok = loadWoz(f, format, image, path); break;
    default: std::printf("%s: unsupported format %d\n", "a2e_floppy_load", int(format)); break;
    }
    if (!ok) a2e_floppy_init(f);
    return ok;
}

// A byte at a time from a table of the eight bit steps: every sector of a loaded disk
// is summed, bit by bit most of a whole disk's load under the sanitizers.
uint16_t a2e_floppy_crc(uint16_t crc, const uint8_t* bytes, size_t n) {
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned v = 0; v < 256; ++v) {
            uint16_t c = uint16_t(v << 8);
            for (int k = 0; k < 8; ++k) c = uint16_t(c & 0x8000 ? c << 1 ^ 0x1021 : c << 1);
            t[v] = c;
        }
        return t;
    }();
    const uint16_t* steps = table.data();  // indexed in place: the array's operator is a call unoptimized
    for (size_t i = 0; i < n; ++i) crc = uint16_t(crc << 8 ^ steps[(crc >> 8 ^ bytes[i]) & 0xFF]);
    return crc;
}

// Called bit run after bit run while a track is mapped: out of the fuzz build's coverage
// hooks, the same steps for every track.
// The bits are read as runs, each the rest of a byte at most and none past the track's end.
VANTILE_NO_COVERAGE uint32_t a2e_floppy_read_track_bits(const a2e_track_t& t, uint32_t pos, int count) {
    uint32_t v = 0;
    if (!t.bit_count) return 0;
    pos %= t.bit_count;
    while (count > 0) {
        const int room = 8 - int(pos & 7);
        const int k = int(std::min({uint32_t(room), uint32_t(count), t.bit_count - pos}));
        v = v << k | (uint32_t(t.data[pos >> 3]) >> (room - k) & ((1u << k) - 1));
        pos += uint32_t(k);
        if (pos == t.bit_count) pos = 0;
        count -= k;
    }
    return v;
}

int a2e_floppy_read_sector_nibbles(const a2e_track_t& t, const a2e_sector_map_t& map, uint8_t out[343]) {
    int skipped = 0;
    uint32_t pos = map.data + 24;
    for (int k = 0; k < 343; ++k) {
        uint32_t b = a2e_floppy_read_track_bits(t, pos, 8);
        // A zero where a byte should start is a spurious bit; a track of zeros ends it.
        while (!(b & 0x80) && skipped <= int(t.bit_count)) ++pos, ++skipped, b = a2e_floppy_read_track_bits(t, pos, 8);
        out[k] = uint8_t(b);
        pos += 8;
    }
    return skipped;
}

int a2e_floppy_map_track(const a2e_track_t& t, int track, a2e_sector_map_t map[16], uint32_t* found, int verbose) {
    *found = 0;
    if (!t.bit_count || t.bit_count > A2E_TRACK_BITS_MAX || (t.flags & A2E_TRACK_NOISE)) return -1;
    const uint32_t n = t.bit_count;
    auto bits = [&](uint64_t p, int count) { return a2e_floppy_read_track_bits(t, uint32_t(p % n), count); };
    auto fourAndFour = [&](uint64_t p) { return uint8_t((bits(p, 8) << 1 | 1) & bits(p + 8, 8)); };
    int headers = 0, last = -1;
    uint16_t hmap = 0, dmap = 0;
    uint64_t pos = 0, lastEnd = 0;
    bool looped = false;
    auto count = [&] { return __builtin_popcount(hmap); };
    for (;;) {
        if (pos >= n && !looped) {
            looped = true;
            if (verbose & 1)
                std::printf("%s: T%2d has %d sectors hmap:%04x dmap:%04x LOOPING\n", "a2e_floppy_map_track", track, count(),
                            hmap, dmap);
        }
        if (pos >= 2 * uint64_t(n)) {
            if (verbose & 1)
                std::printf("%s: T%2d has %d sectors hmap:%04x dmap:%04x\n", "a2e_floppy_map_track", track, count(), hmap, dmap);
            return -1;
        }
        // The next sync byte: eight ones and two zeros.
        uint32_t tries = 0;
        while (pos < 2 * uint64_t(n) && tries < 10000 && bits(pos, 10) != 0x3FC) ++pos, ++tries;
        if (tries >= 10000 || pos >= 2 * uint64_t(n)) {
            if (verbose & 1)
                std::printf("%s: T%2d has %d sectors hmap:%04x dmap:%04x\n", "a2e_floppy_map_track", track, count(), hmap, dmap);
            return -1;
        }
        // The run of 9- and 10-bit sync bytes from there.
        const uint64_t run = pos;
        uint64_t q = pos;
        while (q - run < 2000 && bits(q, 8) == 0xFF && bits(q + 8, 1) == 0) q += bits(q + 9, 1) == 0 ? 10 : 9;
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
                if ((hmap >> sec & 1) && !(dmap >> sec & 1)) {
                    if (verbose & 1)
                        std::printf("T%2d S%2d DUPLICATE sector pos:%5d hmap:%04x dmap:%04x\n", track, sec, int(q % n), hmap, dmap);
                    return -1;
                }
                if (++headers > 16) {
                    if (verbose & 1) std::printf("T%2d S%2d Too many sectors\n", track, sec);
                    return -1;
                }
                hmap = uint16_t(hmap | 1 << sec);
                map[sec].hsync = uint32_t(q - run);
                map[sec].header = uint32_t(q % n);
                last = sec;
                lastEnd = q + 112;
            }
            pos = q + 112;
        } else if (mark == 0xD5AAAD) {
            if (last >= 0) {
                dmap = uint16_t(dmap | 1 << last);
                map[last].dsync = uint32_t(q > lastEnd ? q - lastEnd : 0);
                map[last].data = uint32_t(q % n);
            }
            last = -1;
            pos = q + 2792;
        } else {
            pos = q + 10;
        }
        *found = hmap | uint32_t(dmap) << 16;
        if (hmap == 0xFFFF && dmap == 0xFFFF) return 0;
    }
}

int a2e_floppy_sector0_sync(const a2e_track_t& t) {
    a2e_sector_map_t map[16];
    uint32_t found;
    if (a2e_floppy_map_track(t, 0, map, &found, 0) != 0) return -1;
    // The run ends at the prologue: it started that many bits before it.
    const uint32_t n = t.bit_count;
    return int((map[0].header + n - map[0].hsync % n) % n);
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
    // The sector map turns with the bits.
    for (auto& s : t.map) {
        s.header = (s.header + t.bit_count - uint32_t(start)) % t.bit_count;
        s.data = (s.data + t.bit_count - uint32_t(start)) % t.bit_count;
    }
    t.flags |= A2E_TRACK_DIRTY;
    ++f->seed_dirty;
    return 1;
}

void a2e_floppy_remap(a2e_floppy_t* f, a2e_format format, const std::vector<uint8_t>& image) {
    const bool sectors = (format == a2e_format::dsk || format == a2e_format::po) && image.size() == A2E_DSK_SIZE;
    const bool nib = format == a2e_format::nib && image.size() == A2E_NIB_SIZE;
    for (int t = 0; t < A2E_TRACKS; ++t) {
        a2e_track_t& track = f->tracks[t];
        if (!(track.flags & A2E_TRACK_MAPPED)) continue;
        a2e_sector_map_t found[16];
        uint32_t mask;
        if ((!sectors && !nib) || a2e_floppy_map_track(track, t, found, &mask, 0) != 0) {
            track.flags &= uint8_t(~A2E_TRACK_MAPPED);
            continue;
        }
        if (nib) {
            a2e_track_t scratch;  // only its map is wanted
            nibTrack(scratch, &image[size_t(t) * A2E_TRACK_BYTES], t, true);
            if (!(scratch.flags & A2E_TRACK_MAPPED)) {
                track.flags &= uint8_t(~A2E_TRACK_MAPPED);
                continue;
            }
            for (int s = 0; s < 16; ++s) found[s].nib_position = scratch.map[s].nib_position;
        }
        const uint8_t* order = sectorOrder(format);
        for (int s = 0; s < 16; ++s) {
            a2e_sector_map_t& map = found[s];
            if (sectors) map.dsk_position = uint32_t(t) * 4096 + uint32_t(order[s]) * 256;
            uint8_t bytes[343];
            a2e_floppy_read_sector_nibbles(track, map, bytes);
            map.crc = a2e_floppy_crc(0xFFFF, bytes, 342);
            // What a dirty track holds may not be in the file yet.
            if (track.flags & A2E_TRACK_DIRTY) map.crc = uint16_t(~map.crc);
            track.map[s] = map;
        }
    }
}

void a2e_floppy_write_track(a2e_floppy_t* f, int t, a2e_format format, std::vector<uint8_t>& image, bool all) {
    a2e_track_t& track = f->tracks[t];
    if (!(track.flags & A2E_TRACK_MAPPED) || !track.bit_count) {
        std::printf("%s: track %d has no map\n", "a2e_floppy_write_track", t);
        return;
    }
    const uint32_t n = track.bit_count;
    // The track mapped again, once, should a field have moved further than a rewrite
    // a little off its old place takes it (a track formatted anew).
    a2e_sector_map_t fresh[16];
    uint32_t found = 0;
    bool remapped = false;
    for (int s = 0; s < 16; ++s) {
        a2e_sector_map_t& map = track.map[s];
        // The field may have moved a few bits when it was written: look around.
        if (a2e_floppy_read_track_bits(track, map.data, 24) != 0xD5AAAD) {
            const uint32_t from = (map.data + n - 24) % n;
            bool moved = false;
            for (uint32_t k = 0; k < 100 && !moved; ++k)
                if (a2e_floppy_read_track_bits(track, from + k, 24) == 0xD5AAAD) map.data = (from + k) % n, moved = true;
            if (!moved) {
                if (!remapped) a2e_floppy_map_track(track, t, fresh, &found, 0), remapped = true;
                if (found >> (16 + s) & 1) {
                    map.header = fresh[s].header, map.hsync = fresh[s].hsync;
                    map.data = fresh[s].data, map.dsync = fresh[s].dsync;
                    moved = true;
                }
            }
            if (!moved) {
                std::printf("%s: track %2d sector %2d not found %08x\n", "a2e_floppy_write_track", t, s,
                            a2e_floppy_read_track_bits(track, map.data, 32));
                continue;
            }
        }
        uint8_t nib[343];
        if (const int skipped = a2e_floppy_read_sector_nibbles(track, map, nib))
            std::printf("%s: T %2d S %2d has %d spurious zeroes\n", "a2e_floppy_write_track", t, s, skipped);
        const uint16_t crc = a2e_floppy_crc(0xFFFF, nib, 342);
        if (crc == map.crc && !all) continue;
        if (format == a2e_format::nib) nibWriteSector(t, s, map, nib, image);
        else dskWriteSector(t, s, map, nib, image);
        map.crc = crc;
    }
}

bool a2e_floppy_update_tracks(a2e_floppy_t* f, a2e_format format, std::vector<uint8_t>& image, bool all) {
    if (f->write_protect & 6) return false;
    if (f->seed_dirty == f->seed_saved) return true;
    for (int t = 0; t < A2E_TRACKS; ++t) {
        a2e_track_t& track = f->tracks[t];
        if (!(track.flags & A2E_TRACK_DIRTY)) continue;
        std::printf("%s: track %d is dirty, saving\n", "a2e_floppy_update_tracks", t);
        if (format == a2e_format::dsk || format == a2e_format::po) {
            if (image.size() == A2E_DSK_SIZE) a2e_floppy_write_track(f, t, format, image, all);
        } else if (format == a2e_format::nib) {
            if (image.size() == A2E_NIB_SIZE) a2e_floppy_write_track(f, t, format, image, all);
        } else if (format == a2e_format::woz1 || format == a2e_format::woz2) {
            writeWozBack(f, t, format, image);
        } else {
            std::printf("%s: unsupported format %d\n", "a2e_floppy_update_tracks", int(format));
        }
        track.flags &= uint8_t(~A2E_TRACK_DIRTY);
    }
    f->seed_saved = f->seed_dirty;
    return true;
}

}  // namespace vantile::apple2
