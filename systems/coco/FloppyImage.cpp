#include "systems/coco/FloppyImage.hpp"

#include "chips/wd177x/WD177x.hpp"
#include "emukit/Coverage.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vantile::coco {

namespace {

// The Color Computer's sector interleave on an 18-sector track: file index -> slot.
constexpr int kInterleave[18] = {0, 11, 4, 15, 8, 1, 12, 5, 16, 9, 2, 13, 6, 17, 10, 3, 14, 7};

// A byte's 16 MFM cells after a cell of 0 (entries 0-255) or 1 (256-511): a clock cell
// of 1 only between two data cells of 0.
const std::array<std::array<uint8_t, 16>, 512> kByteCells = [] {
    std::array<std::array<uint8_t, 16>, 512> t{};
    for (int e = 0; e < 512; ++e) {
        uint8_t last = static_cast<uint8_t>(e >> 8);
        for (int i = 7; i >= 0; --i) {
            const uint8_t b = (e >> i) & 1;
            t[static_cast<size_t>(e)][static_cast<size_t>(14 - 2 * i)] = static_cast<uint8_t>((b | last) ^ 1);
            t[static_cast<size_t>(e)][static_cast<size_t>(15 - 2 * i)] = b;
            last = b;
        }
    }
    return t;
}();

// Bit cells while a track is built: one byte per cell, 1 or 0; every cell has one length.
// A track is a hundred thousand cells: each value's cells are made in a local block and
// appended at once, without the fuzz build's coverage hooks (the same steps for any data).
class Cells {
public:
    // The storage is kept from track to track (a whole disk builds dozens): under the
    // sanitizers each fresh block is zero filled and its pages faulted in again.
    explicit Cells(size_t capacity) : c_(kept()) {
        if (c_.size() < capacity) c_.resize(capacity);
    }
    size_t size() const { return n_; }
    const uint8_t* data() const { return c_.data(); }

    VANTILE_NO_COVERAGE void mfm(uint32_t value, int bits) {
        uint8_t last = n_ ? c_[n_ - 1] : 0;
        if (bits % 8 == 0 && bits <= 32) {  // whole bytes: their 16 cells from the table
            // Copies of a fixed size, which the sanitized build makes plain loads and
            // stores rather than a call each.
            reserve(static_cast<size_t>(bits) * 2);
            for (int j = bits / 8 - 1; j >= 0; --j) {
                const uint8_t v = static_cast<uint8_t>(value >> (8 * j));
                put16(kByteCells[static_cast<size_t>(last) << 8 | v].data());
                n_ += 16;
                last = v & 1;
            }
            return;
        }
        uint8_t block[64];
        int n = 0;
        for (int i = bits - 1; i >= 0; --i) {
            const uint8_t b = i < 32 ? (value >> i) & 1 : 0;
            block[n++] = static_cast<uint8_t>((b | last) ^ 1);
            block[n++] = b;
            last = b;
            if (n == 64) {
                append(block, n);
                n = 0;
            }
        }
        append(block, n);
    }
    // `count` bytes of one value, or `n` bytes from `p`, as mfm(byte, 8) each: room made
    // once for the run (a check of the room for each byte was much of a track's build).
    VANTILE_NO_COVERAGE void bytes(uint8_t value, int count) {
        if (count <= 0) return;
        reserve(static_cast<size_t>(count) * 16);
        uint8_t last = n_ ? c_[n_ - 1] : 0;
        for (int i = 0; i < count; ++i) {
            put16(kByteCells[static_cast<size_t>(last) << 8 | value].data());
            n_ += 16;
            last = value & 1;
        }
    }
    VANTILE_NO_COVERAGE void bytes(const uint8_t* p, size_t n) {
        reserve(n * 16);
        uint8_t last = n_ ? c_[n_ - 1] : 0;
        for (size_t i = 0; i < n; ++i) {
            put16(kByteCells[static_cast<size_t>(last) << 8 | p[i]].data());
            n_ += 16;
            last = p[i] & 1;
        }
    }
    VANTILE_NO_COVERAGE void raw(uint16_t pattern, int cells = 16) {
        uint8_t block[16];
        int n = 0;
        for (int i = 15; i >= 16 - cells && i >= 0; --i) block[n++] = (pattern >> i) & 1;
        append(block, n);
    }

private:
    // A byte's 16 cells at the end, room made: as two 8-byte moves, which the sanitized
    // build checks in place (a copy of 16 is a call into the sanitizer's memcpy there).
    [[gnu::always_inline]] void put16(const uint8_t* cells) {
        uint64_t a, b;
        std::memcpy(&a, cells, 8);
        std::memcpy(&b, cells + 8, 8);
        std::memcpy(c_.data() + n_, &a, 8);
        std::memcpy(c_.data() + n_ + 8, &b, 8);
    }
    void reserve(size_t k) {
        if (n_ + k > c_.size()) c_.resize(std::max(c_.size() * 2, n_ + k));
    }
    VANTILE_NO_COVERAGE void append(const uint8_t* block, int n) {
        const size_t k = static_cast<size_t>(n);
        reserve(k);
        std::memcpy(c_.data() + n_, block, k);
        n_ += k;
    }

    static std::vector<uint8_t>& kept() {
        thread_local std::vector<uint8_t> storage;
        return storage;
    }

    std::vector<uint8_t>& c_;
    size_t n_ = 0;
};

// `n` positions into `out`, its storage kept where large enough: sized, then one memcpy
// (an assign of a range is a memmove, which the sanitizers run byte by byte).
void copyInto(std::vector<uint32_t>& out, const uint32_t* from, size_t n) {
    out.resize(n);
    if (n) std::memcpy(out.data(), from, n * sizeof(uint32_t));
}

// One cell's step of fluxOf below: a position stored for a 1 cell, the next cell's
// position in quotient and remainder.
struct FluxSteps {
    uint32_t* e;
    int64_t q, r;
    const int64_t stepQ, stepR, d;
};
// The position is stored for every cell and kept only for a 1 (cells are 0 or 1): a
// branch on the cell would be mispredicted for a good share of a track's cells.
[[gnu::always_inline]] inline void fluxCell(FluxSteps& f, uint8_t one) {
    *f.e = static_cast<uint32_t>(f.q);
    f.e += one;
    f.q += f.stepQ;
    f.r += f.stepR;
    if (f.r >= f.d) {
        ++f.q;
        f.r -= f.d;
    }
}

// Flux changes in the middle of each 1 cell, scaled onto one revolution: cell k's is
// (2k + 1) * revolution / (2 * count), rounded down, kept as a quotient and remainder
// that step from cell to cell (a division a cell cost more than the rest of a load).
// The cells are read eight at a time and the positions gathered in a buffer kept from
// track to track, then copied out at once into the track's own storage.
VANTILE_NO_COVERAGE void fluxOf(const uint8_t* c, size_t count, int64_t revolution, std::vector<uint32_t>& out) {
    if (count == 0) {
        out.clear();
        return;
    }
    thread_local std::vector<uint32_t> scratch;
    if (scratch.size() < count + 1) scratch.resize(count + 1);  // the store past the last 1 cell
    const int64_t d = 2 * static_cast<int64_t>(count), step = 2 * revolution;
    FluxSteps f{scratch.data(), revolution / d, revolution % d, step / d, step % d, d};
    // Whole blocks copied with a fixed size, which the sanitized build keeps in
    // registers (a copy of a size known only when running is a call); the last few
    // cells one by one.
    size_t k = 0;
    if (std::endian::native == std::endian::little && f.r == 0 && f.stepR == 0) {
        // Every position a whole number of units (a track of 100,000 cells): cell k's is
        // f.q + k * f.stepQ, so each block of eight visits only its 1 cells.
        for (; k + 8 <= count; k += 8) {
            uint64_t block;
            std::memcpy(&block, c + k, 8);
            const int64_t base = f.q + static_cast<int64_t>(k) * f.stepQ;
            for (uint64_t ones = block & 0x0101010101010101u; ones; ones &= ones - 1)
                *f.e++ = static_cast<uint32_t>(base + (std::countr_zero(ones) / 8) * f.stepQ);
        }
        f.q += static_cast<int64_t>(k) * f.stepQ;
    } else {
        for (; k + 8 <= count; k += 8) {
            uint8_t block[8];
            std::memcpy(block, c + k, 8);
            for (size_t j = 0; j < 8; ++j) fluxCell(f, block[j]);
        }
    }
    for (; k < count; ++k) fluxCell(f, c[k]);
    copyInto(out, scratch.data(), static_cast<size_t>(f.e - scratch.data()));
}

}  // namespace

FloppyImage::FloppyImage(int t, int h) : tracks(t), heads(h), buffers(static_cast<size_t>(t * h)) {}

std::optional<FloppyImage::JVCGeometry> FloppyImage::jvcGeometry(size_t length, const std::vector<uint8_t>& bytes) {
    JVCGeometry g;
    g.headerSize = static_cast<int>(length % 256);
    if (length < 1 || g.headerSize > 4 || bytes.size() < static_cast<size_t>(g.headerSize)) return std::nullopt;
    if (g.headerSize == 0) {
        if (length >= 382'464) return std::nullopt;
        g.sectorsPerTrack = 18;
        g.sectorSize = 256;
        g.heads = 1;
        g.firstSector = 1;
        g.tracks = static_cast<int>(length / 4608);
    } else {
        g.sectorsPerTrack = bytes[0];
        g.heads = g.headerSize >= 2 ? bytes[1] : 1;
        // The size code the controller's ID field can express: 128 to 1,024 bytes.
        const int code = g.headerSize >= 3 ? bytes[2] : 1;
        if (code > 3) return std::nullopt;
        g.sectorSize = 128 << code;
        g.firstSector = g.headerSize >= 4 ? bytes[3] : 1;
        if (g.sectorsPerTrack == 0 || g.heads == 0) return std::nullopt;
        const size_t t = (length - static_cast<size_t>(g.headerSize)) / static_cast<size_t>(g.sectorSize) /
                         static_cast<size_t>(g.sectorsPerTrack) / static_cast<size_t>(g.heads);
        if (t > 82) return std::nullopt;
        g.tracks = static_cast<int>(t);
    }
    const size_t body = static_cast<size_t>(g.heads) * static_cast<size_t>(g.sectorsPerTrack) *
                        static_cast<size_t>(g.sectorSize) * static_cast<size_t>(g.tracks);
    if (body != length - static_cast<size_t>(g.headerSize)) return std::nullopt;
    return g;
}

std::optional<FloppyImage> FloppyImage::loadJVC(const std::vector<uint8_t>& file, int driveTracks, int driveHeads) {
    FloppyImage image(driveTracks, driveHeads);
    if (!loadJVC(file, driveTracks, driveHeads, image)) return std::nullopt;
    return image;
}

bool FloppyImage::loadJVC(const std::vector<uint8_t>& file, int driveTracks, int driveHeads, FloppyImage& image) {
    std::vector<uint8_t> data = file;
    const size_t whole = static_cast<size_t>(driveTracks) * 4608;
    if (!data.empty() && data.size() % 256 == 0 && data.size() % 4608 != 0 && data.size() < whole)
        data.resize((data.size() / 4608 + 1) * 4608, 0);
    const auto g = jvcGeometry(data.size(), data);
    if (!g || g->sectorsPerTrack * g->sectorSize > 10'000 || g->tracks > driveTracks || g->heads > driveHeads)
        return false;
    // Every track unformatted but those built, each keeping its storage (a built track
    // is written over whole: emptied first, it would be zero filled again).
    image.tracks = driveTracks;
    image.heads = driveHeads;
    image.buffers.resize(static_cast<size_t>(driveTracks * driveHeads));
    for (int t = 0; t < driveTracks; ++t)
        for (int h = 0; h < driveHeads; ++h)
            if (t >= g->tracks || h >= g->heads) image.buffers[static_cast<size_t>(t * driveHeads + h)].clear();
    image.writtenTracks.clear();
    image.loaded = false;
    size_t at = static_cast<size_t>(g->headerSize);
    const int n = g->sectorsPerTrack;
    for (int t = 0; t < g->tracks; ++t)
        for (int h = 0; h < g->heads; ++h) {
            std::vector<Sector> slots(static_cast<size_t>(n));
            for (int s = 0; s < n; ++s) {
                Sector sec;
                sec.track = t;
                sec.head = h;
                sec.sector = g->firstSector + s;
                sec.size = g->sectorSize == 1024 ? 3 : g->sectorSize / 256;
                sec.actualSize = g->sectorSize;
                sec.data.assign(static_cast<size_t>(g->sectorSize), 0);
                for (size_t i = 0; i < sec.data.size() && at + i < data.size(); ++i) sec.data[i] = data[at + i];
                at += static_cast<size_t>(g->sectorSize);
                // The interleave is the 18-sector format's; other tracks keep file order.
                const int slot = n == 18 ? kInterleave[s] : s;
                slots[static_cast<size_t>(slot)] = std::move(sec);
            }
            if (!image.buildWDTrackMFM(t, h, 100'000, slots, 22, 32, 24))
                image.buffers[static_cast<size_t>(t * driveHeads + h)].clear();
        }
    image.finishLoading();
    return true;
}

void FloppyImage::finishLoading() {
    asLoaded.resize(buffers.size());
    for (size_t i = 0; i < buffers.size(); ++i) copyInto(asLoaded[i], buffers[i].data(), buffers[i].size());
    writtenTracks.clear();
    loaded = true;
}

void FloppyImage::resetToLoaded() {
    // Only written tracks differ from the loaded ones (the saved state holds just those),
    // so only they are copied back: a whole disk is megabytes, and each state load resets.
    if (!loaded) {
        buffers = asLoaded;
    } else {
        for (int index : writtenTracks) buffers[static_cast<size_t>(index)] = asLoaded[static_cast<size_t>(index)];
    }
    writtenTracks.clear();
}

const std::vector<uint32_t>& FloppyImage::buffer(int track, int head) const {
    static const std::vector<uint32_t> empty;
    if (track < 0 || track >= tracks || head < 0 || head >= heads) return empty;
    return buffers[static_cast<size_t>(track * heads + head)];
}

void FloppyImage::setBuffer(int track, int head, std::vector<uint32_t> entries) {
    if (track < 0 || track >= tracks || head < 0 || head >= heads) return;
    const int index = track * heads + head;
    buffers[static_cast<size_t>(index)] = std::move(entries);
    if (loaded) writtenTracks.insert(index);
}

bool FloppyImage::buildWDTrackMFM(int track, int head, int cellCount, const std::vector<Sector>& sectors, int gap3,
                                  int gap1, int gap2) {
    Cells cells(static_cast<size_t>(std::max(cellCount, 0)) + 64);
    cells.bytes(0x4E, gap1);
    const int64_t n = static_cast<int64_t>(sectors.size());
    int64_t total = 0;
    for (const auto& s : sectors) total += s.actualSize;
    const int64_t etpos = static_cast<int64_t>(cells.size()) + (total + n * (gap2 + 40)) * 16;
    if (cellCount < etpos) return false;
    if (n > 1 && cellCount < etpos + gap3 * (n - 1) * 16) gap3 = static_cast<int>(((cellCount - etpos) / 16) / (n - 1));
    for (int64_t i = 0; i < n; ++i) {
        const Sector& s = sectors[static_cast<size_t>(i)];
        const bool last = i == n - 1;
        cells.bytes(0x00, 12);
        for (int k = 0; k < 3; ++k) cells.raw(0x4489);
        const uint8_t id[8] = {0xA1, 0xA1, 0xA1, 0xFE, static_cast<uint8_t>(s.track), static_cast<uint8_t>(s.head),
                               static_cast<uint8_t>(s.sector), static_cast<uint8_t>(s.size)};
        for (int k = 3; k < 8; ++k) cells.mfm(id[k], 8);
        uint16_t crc = chips::WD177x::crc16(id, 8);
        if (s.badAddrCRC) crc ^= 0xFFFF;
        cells.mfm(crc, 16);
        cells.bytes(0x4E, gap2);
        if (!s.hasData) {
            const int fill = s.actualSize + 18 + (last ? 0 : gap3);
            if (fill > 0) cells.bytes(0x4E, fill);
            continue;
        }
        cells.bytes(0x00, 12);
        for (int k = 0; k < 3; ++k) cells.raw(0x4489);
        const uint8_t mark = s.deleted ? 0xF8 : 0xFB;
        cells.mfm(mark, 8);
        // The field as the CRC covers it: the marks, then the data (zeros past the
        // sector's own bytes).
        const size_t size = static_cast<size_t>(std::max(s.actualSize, 0));
        std::vector<uint8_t> field(4 + size, 0);
        field[0] = field[1] = field[2] = 0xA1;
        field[3] = mark;
        if (const size_t own = std::min(size, s.data.size())) std::memcpy(field.data() + 4, s.data.data(), own);
        cells.bytes(field.data() + 4, size);
        crc = chips::WD177x::crc16(field.data(), field.size());
        if (s.badDataCRC) crc ^= 0xFFFF;
        cells.mfm(crc, 16);
        if (!last) cells.bytes(0x4E, gap3);
    }
    // Gap bytes while fewer than 16 cells are left, counted at once.
    if (const int64_t left = cellCount - 15 - static_cast<int64_t>(cells.size()); left > 0)
        cells.bytes(0x4E, static_cast<int>((left + 15) / 16));
    const int64_t r = cellCount - static_cast<int64_t>(cells.size());
    if (r > 0) cells.raw(0x9254, static_cast<int>(r));
    if (track < 0 || track >= tracks || head < 0 || head >= heads) return false;
    const int index = track * heads + head;
    fluxOf(cells.data(), cells.size(), int64_t{revolution}, buffers[static_cast<size_t>(index)]);
    if (loaded) writtenTracks.insert(index);
    return true;
}

}  // namespace vantile::coco
