#pragma once
// A 5.25-inch floppy as bit tracks, built from the image formats the drive takes
// (.dsk/.do/.po sector images, .nib, WOZ 1 and 2) and written back into them.
#include <cstdint>
#include <string>
#include <vector>

namespace vantile::apple2 {

constexpr int A2E_TRACKS = 35;
constexpr int A2E_QTRACKS = 140;
constexpr int A2E_NOISE_TRACK = 35;
constexpr uint32_t A2E_TRACK_BITS_MAX = 53248;  // 6,656 bytes a track
constexpr uint32_t A2E_TRACK_BYTES = A2E_TRACK_BITS_MAX / 8;
constexpr size_t A2E_DSK_SIZE = 143360;
constexpr size_t A2E_NIB_SIZE = 232960;

enum class a2e_format : uint8_t { none = 0, dsk = 3, po = 5, nib = 7, woz1 = 8, woz2 = 9 };

enum : uint8_t { A2E_TRACK_DIRTY = 1, A2E_TRACK_MAPPED = 2, A2E_TRACK_NOISE = 4 };

// Where one sector's fields lie on its track, and the CRC of its data as last loaded
// or written back: write-back writes only the sectors whose CRC changed.
struct a2e_sector_map_t {
    uint32_t hsync = 0;         // sync bits before the address field
    uint32_t dsync = 0;         // sync bits between the address and the data field
    uint32_t header = 0;        // bit position of the address field's D5
    uint32_t data = 0;          // bit position of the data field's D5
    uint16_t crc = 0;           // CRC-16 of the data field's first 342 values
    uint32_t dsk_position = 0;  // the sector's 256 bytes in a .dsk/.do/.po file
    uint32_t nib_position = 0;  // the data field's first byte after D5 AA AD in the .nib file's track
};

struct a2e_track_t {
    uint8_t flags = A2E_TRACK_NOISE;
    uint32_t bit_count = 0;
    a2e_sector_map_t map[16];  // valid when flags has A2E_TRACK_MAPPED
    uint8_t data[A2E_TRACK_BYTES] = {};
};

struct a2e_floppy_t {
    uint8_t write_protect = 0;  // bit 0 user, bit 1 the image file is read-only
    uint8_t motor = 0;
    uint8_t stepper = 0;        // last phase turned on, 0-3
    uint8_t qtrack = 15;        // head position in quarter tracks, 0-139
    uint32_t bit_position = 0;
    uint32_t seed = 0x2545F491;
    uint32_t seed_dirty = 0;    // grows with every change of the bits
    uint32_t seed_saved = 0;    // seed_dirty at the last write-back
    uint8_t track_id[A2E_QTRACKS] = {};
    a2e_track_t tracks[A2E_TRACKS + 1];
};

void a2e_floppy_init(a2e_floppy_t* f);
int a2e_floppy_track(const a2e_floppy_t* f);  // the track under the head, 35 for none

// The format a file of this name and contents is; none when it is none of them.
a2e_format a2e_floppy_format(const std::string& name, const std::vector<uint8_t>& image);
// Builds the tracks from an image; false (floppy left empty) when the image is not
// a well-formed one of its format. `path` names the image in the printed lines.
bool a2e_floppy_load(a2e_floppy_t* f, a2e_format format, const std::vector<uint8_t>& image, const char* path = "");
// Writes the dirty tracks back into the image; false when the floppy is write-protected.
// Sector images and .nib take the sectors whose CRC changed (every decodable sector
// with `all`, for a file known to be behind the bits); WOZ takes whole tracks.
bool a2e_floppy_update_tracks(a2e_floppy_t* f, a2e_format format, std::vector<uint8_t>& image, bool all = false);
// Rebuilds the sector maps of the mapped tracks from their bits (a snapshot keeps
// the bits only), with the sectors' places in `image`; a track that no longer maps
// loses its map. The next write-back rewrites the sectors of the tracks that are dirty.
void a2e_floppy_remap(a2e_floppy_t* f, a2e_format format, const std::vector<uint8_t>& image);
// One mapped track, sector by sector, through the format's sector writer.
void a2e_floppy_write_track(a2e_floppy_t* f, int track, a2e_format format, std::vector<uint8_t>& image, bool all);

// CRC-16/CCITT-FALSE (polynomial 0x1021, no reflection, no final XOR) from `seed`.
uint16_t a2e_floppy_crc(uint16_t seed, const uint8_t* bytes, size_t n);
// `count` bits (at most 32) from `pos`, first bit highest; positions wrap on the track.
uint32_t a2e_floppy_read_track_bits(const a2e_track_t& t, uint32_t pos, int count);
// The 343 disk bytes of a sector's data field; returns the spurious zero bits skipped.
int a2e_floppy_read_sector_nibbles(const a2e_track_t& t, const a2e_sector_map_t& map, uint8_t out[343]);
// Finds every address and data field on a track as the sync runs lead to them:
// 0 with all sixteen found, else -1 (what was found is in `map`, flagged in `found`
// bit s for a header, bit 16 + s for its data). Prints its misses when `verbose` bit 0.
int a2e_floppy_map_track(const a2e_track_t& t, int track, a2e_sector_map_t map[16], uint32_t* found, int verbose);

// Where sector 0's sync run starts on a track, in bits; -1 when the track does not
// hold all sixteen address and data fields.
int a2e_floppy_sector0_sync(const a2e_track_t& t);
// Rotates a track so sector 0's sync run starts at bit 0 and marks it dirty, when it
// starts more than 10 bits later; prints what it did under `name` (the miss always,
// the rotation when `verbose`). 1 rotated, 0 left, -1 no sync.
int a2e_floppy_resync_track(a2e_floppy_t* f, int track, bool verbose, const char* name);

// 6-and-2 helpers, shared with the tests.
extern const uint8_t a2e_trans62[64];
void a2e_floppy_encode_sector(const uint8_t* in256, uint8_t* out343);
int a2e_floppy_decode_sector(const uint8_t* in343, uint8_t* out256);
extern const uint8_t a2e_dos_order[16];
extern const uint8_t a2e_prodos_order[16];

inline int a2e_track_bit(const a2e_track_t& t, uint32_t pos) { return (t.data[pos >> 3] >> (7 - (pos & 7))) & 1; }

}  // namespace vantile::apple2
