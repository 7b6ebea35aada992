// MPEG-1 audio layer I/II decoding: header, allocations, scale factors, requantisation
// and the polyphase synthesis filter, all in double precision.

#include "systems/cdi/mpeg/mpeg_audio.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <numbers>
#include <vector>

#include "emukit/Coverage.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::cdi {

namespace {

// Entries 0 to 3 belong to the plain two-bit index; readAMMHeader adds 4 when the ID bit is 0. A
// rate of 0 marks an index that the header readers refuse.
constexpr int s_sample_rates[8] = {44100, 48000, 32000, 0, 22050, 24000, 16000, 0};
// Sub-bands of allocation tables B.2a, B.2b, B.2c, B.2d and of the low-sampling-rate table.
constexpr int s_total_band_counts[5] = {27, 30, 8, 12, 30};
// Indexed by the mode extension when the mode is 1: from this sub-band on, one code is sent for
// both channels, while the scale factors stay separate.
constexpr int s_joint_band_counts[4] = {4, 8, 12, 16};

// Which layer II allocation table a header selects: per-channel bit rate and sample rate
// as ISO/IEC 11172-3 lays them out; -1 where no table applies.
struct ParamIndexTable {
    // Indexed by channels minus 1, sample rate index and bit rate code.
    int8_t v[2][4][16];
};
// Sorts by the bit rate left for one channel. Stereo at code 10 is 192 kbit/s, so 96 per channel:
// table 0 at 48 kHz and table 1 at the other two rates. Mono at code 1 is 32, which gives table 3
// at 32 kHz and table 2 elsewhere.
constexpr ParamIndexTable makeParamIndex() {
    constexpr int kbits[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    ParamIndexTable t{};
    for (int ch = 0; ch < 2; ++ch)
        for (int sr = 0; sr < 4; ++sr)
            for (int br = 0; br < 16; ++br) {
                int8_t& e = t.v[ch][sr][br];
                e = -1;
                if (sr == 3 || br == 15) continue;
                // These codes are 32, 48, 56 and 80 kbit/s, which layer II does not allow for two
                // channels.
                if (ch == 1 && (br == 1 || br == 2 || br == 3 || br == 5)) continue;
                // Codes above 10 are more than 192 kbit/s, too much for a single channel in layer
                // II.
                if (ch == 0 && br > 10) continue;
                const int perChannel = ch == 1 ? kbits[br] / 2 : kbits[br];
                // Code 0 is free format and names no rate, so it must skip both comparisons; its 0
                // would otherwise count as a very low rate.
                if (br != 0 && perChannel <= 48) e = sr == 2 ? 3 : 2;
                else if (br != 0 && perChannel <= 80) e = 0;
                else e = sr == 1 ? 0 : 1;
            }
    return t;
}
constexpr ParamIndexTable s_layer2_param_index = makeParamIndex();

// Quantisation classes: levels, bits of a grouped triplet code (0: three separate codes
// of `bits` each), and bits b of the requantisation rule C × (D + (v − 2^(b−1)) / 2^(b−1)).
struct BandInfo {
    int levels;
    int groupBits;
    int bits;
    double c;
    double d;
};
// The constants centre the levels on zero. For band(3, 5, 2), c is 4/3 and d is 0.5, so codes 0, 1
// and 2 become -2/3, 0 and 2/3. For the ungrouped band(7, 0, 3), c is 8/7 and d is 0.25, and the
// middle code 3 gives 8/7 × (0.25 - 1/4) = 0.
constexpr BandInfo band(int levels, int groupBits, int bits) {
    const double full = double(1 << bits);
    return {levels, groupBits, bits, full / levels, groupBits ? 0.5 : 2.0 / full};
}
// The allocation rows refer to these entries by position, so reordering them changes the meaning
// of each row.
constexpr BandInfo s_band_infos[17] = {
    band(3, 5, 2),      band(5, 7, 3),       band(7, 0, 3),       band(9, 10, 4),      band(15, 0, 4),
    band(31, 0, 5),     band(63, 0, 6),      band(127, 0, 7),     band(255, 0, 8),     band(511, 0, 9),
    band(1023, 0, 10),  band(2047, 0, 11),   band(4095, 0, 12),   band(8191, 0, 13),   band(16383, 0, 14),
    band(32767, 0, 15), band(65535, 0, 16),
};

// Allocation rows: the class of each allocation code (code 0 allocates nothing).
struct AllocationRow {
    // The width of the allocation code. Only the first 2^bits classes can be reached; the shorter
    // rows leave the others at 0, which would be a real class and not silence.
    int bits;
    int8_t classes[16];
};
constexpr AllocationRow rowA0{4, {-1, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr AllocationRow rowA1{4, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr AllocationRow rowA2{3, {-1, 0, 1, 2, 3, 4, 5, 16}};
constexpr AllocationRow rowA3{2, {-1, 0, 1, 16}};
constexpr AllocationRow rowC0{4, {-1, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr AllocationRow rowC1{3, {-1, 0, 1, 3, 4, 5, 6, 7}};
constexpr AllocationRow rowL0{4, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
constexpr AllocationRow rowL2{2, {-1, 0, 1, 3}};

// Tables 0 and 1 share their rows, as do 2 and 3; the pairs differ only in how many sub-bands
// s_total_band_counts gives them. Any other index takes the low-rate rows, so the header readers
// have to limit it to 0 to 4 first.
const AllocationRow& allocationRow(int table, int band) {
    switch (table) {
    case 0:
    case 1:
        return band < 3 ? rowA0 : band < 11 ? rowA1 : band < 23 ? rowA2 : rowA3;
    case 2:
    case 3:
        return band < 2 ? rowC0 : rowC1;
    default:
        return band < 4 ? rowL0 : band < 11 ? rowC1 : rowL2;
    }
}

// The smooth half of the synthesis window (0 … 256), in units of 2^-16; the window is
// symmetric about 256 and changes sign every 64 taps.
constexpr int32_t s_window_half[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5,
    -5, -6, -7, -7, -8, -9, -10, -11, -13, -14, -16, -17, -19, -21, -24, -26,
    -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183, -190, -196, -202, -208,
    -213, -218, -222, -225, -227, -228, -228, -227, -224, -221, -215, -208, -200, -189, -177, -163,
    -146, -127, -106, -83, -57, -29, 2, 36, 72, 111, 153, 197, 244, 294, 347, 401,
    459, 519, 581, 645, 711, 779, 848, 919, 991, 1064, 1137, 1210, 1283, 1356, 1428, 1498,
    1567, 1634, 1698, 1759, 1817, 1870, 1919, 1962, 2001, 2032, 2057, 2075, 2085, 2087, 2080, 2063,
    2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
    -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    -6574, -5959, -5288, -4561, -3776, -2935, -2037, -1082, -70, 998, 2122, 3300, 4533, 5818, 7154, 8540,
    9975, 11455, 12980, 14548, 16155, 17799, 19478, 21189, 22929, 24694, 26482, 28289, 30112, 31947, 33791, 35640,
    37489, 39336, 41176, 43006, 44821, 46617, 48390, 50137, 51853, 53534, 55178, 56778, 58333, 59838, 61289, 62684,
    64019, 65290, 66494, 67629, 68692, 69679, 70590, 71420, 72169, 72835, 73415, 73908, 74313, 74630, 74856, 74992,
    75038,

};

struct Tables {
    double scalefactors[64];
    double window[512];
    double matrix[32][32];  // [k][i]: the k-th band's share of the i-th value
    Tables() {
        // Three steps halve the factor: index 0 is 2.0, index 3 is 1.0, index 6 is 0.5. The last
        // index gets 0.0, so any six bits read from a stream find an entry and this one silences
        // its band.
        for (int i = 0; i < 63; ++i) scalefactors[i] = std::pow(2.0, 1.0 - i / 3.0);
        scalefactors[63] = 0.0;
        for (int i = 0; i < 512; ++i) {
            // Taps past the centre mirror back, so tap 300 takes entry 212.
            const double h = s_window_half[i <= 256 ? i : 512 - i] / 65536.0;
            window[i] = (i / 64) % 2 ? -h : h;
        }
        // cos(i(2k+1)π/64) for i below 32 is enough: synthesise gets the other phases from these
        // by sign and reflection.
        for (int i = 0; i < 32; ++i)
            for (int k = 0; k < 32; ++k) matrix[k][i] = std::cos(i * (2 * k + 1) * std::numbers::pi / 64.0);
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}

// Scales to 16 bits: 0.25 becomes 8192.5 and is cut to 8192. NaN and out-of-range values must be
// dealt with before the cast, because converting them to int is undefined in C++.
int16_t toSample(double x) {
    const double v = x * 32768.0 + 0.5;
    if (v != v) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<int16_t>(static_cast<int>(v));
}

}  // namespace

// A bit cursor over [position, limit); a read past the limit sets `failed` and gives 0.
struct mpeg_audio::Bits {
    const uint8_t* base;
    // Counted in bits from base, as is the limit; 64 bits wide so that sums and differences of int
    // positions cannot overflow.
    int64_t position;
    int64_t limit;
    // Chooses which end of a byte is read first. The bits still join into a value with the
    // earliest one highest: a byte of 0x01 read as two bits gives 2 with this set and 0 without.
    bool lsbFirst;
    bool failed = false;

    int64_t remaining() const { return limit - position; }
    // Does not look at the limit, so a caller has to make sure that a bit remains.
    uint32_t bit() {
        const uint8_t byte = base[position >> 3];
        const int shift = lsbFirst ? int(position & 7) : 7 - int(position & 7);
        ++position;
        return (byte >> shift) & 1u;
    }
    // Once a read has failed, later ones fail too and the position stays put. Callers can
    // therefore read a whole run of fields and test `failed` once; the zeros they get meanwhile
    // are valid table indices.
    uint32_t read(int n) {
        if (failed || remaining() < n) {
            failed = true;
            return 0;
        }
        uint32_t v = 0;
        if (lsbFirst) {
            for (int i = 0; i < n; ++i) v = (v << 1) | bit();
            return v;
        }
        // Whole runs of a byte at a time, most significant bit first.
        while (n > 0) {
            // From position 4, a read of 12 takes the low 4 bits of the first byte and then all 8
            // of the next.
            const int offset = int(position & 7);
            const int take = n < 8 - offset ? n : 8 - offset;
            const uint32_t byte = base[position >> 3];
            v = (v << take) | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
            position += take;
            n -= take;
        }
        return v;
    }
};

// The memory at base is not copied, so it has to outlive the decoder; what it holds when a frame
// is decoded is what gets read. An alignment of 0 or less leaves the end position unrounded.
mpeg_audio::mpeg_audio(const uint8_t* base, uint32_t accepted, bool lsbFirst, int positionAlign)
    : base_(base), accepted_(accepted), lsbFirst_(lsbFirst), positionAlign_(positionAlign) {
    // Builds the shared tables now, so that the first decoded frame does not have to.
    tables();
    clear();
}

void mpeg_audio::clear() {
    for (auto& h : history_) h.fill(0.0);
    // Sixteen vectors of 32 values reach from the position up to 1023, so 512 is the highest
    // position that fits the history.
    historyPosition_ = {512, 512};
}

// Called with the sync word, ID and layer bits already consumed. The reads follow the order of the
// bits in the stream, so unused fields are read as well to keep the later ones in place.
bool mpeg_audio::readStandardHeader(Bits& bits, Header& h, bool layer2) const {
    // A set bit means that no CRC follows the header.
    const bool protection = bits.read(1);
    const int bitRate = int(bits.read(4));
    h.sampleRateIndex = int(bits.read(2));
    bits.read(2);  // padding, private
    h.mode = int(bits.read(2));
    h.modeExtension = int(bits.read(2));
    bits.read(4);  // copyright, original, emphasis
    if (!protection) bits.read(16);  // the CRC, not checked
    if (bits.failed) return false;
    h.channels = h.mode == 3 ? 1 : 2;
    // Sample rate index 3 is reserved: there is no rate to play it at.
    if (h.sampleRateIndex == 3) return false;
    if (layer2) {
        // The table index decides the width of the allocation codes that follow, so a combination
        // without a table cannot be parsed further.
        h.paramIndex = s_layer2_param_index.v[h.channels - 1][h.sampleRateIndex][bitRate];
        if (h.paramIndex < 0) return false;
        h.steps = 36;
    } else {
        h.steps = 12;
    }
    return true;
}

// Reads the variant in which a frame may be shorter than 36 steps. A short frame gives its length
// in the header: a count of 5 and a remainder of 2 make 17 steps.
bool mpeg_audio::readAMMHeader(Bits& bits, Header& h, bool id0, int defaultIndex) const {
    const bool fullSize = bits.read(1);
    const int count = int(bits.read(4));
    // Moves to the second half of the rate table when the ID bit is 0.
    h.sampleRateIndex = int(bits.read(2)) + (id0 ? 4 : 0);
    const int remainder = int(bits.read(2));
    h.mode = int(bits.read(2));
    h.modeExtension = int(bits.read(2));
    if (fullSize) {
        h.steps = 36;
        h.paramIndex = defaultIndex;
        // A full frame takes its table from the caller, but the three bits are still there and
        // have to be passed over.
        bits.read(3);
    } else {
        h.steps = remainder + 3 * count;
        h.paramIndex = int(bits.read(3));
    }
    bits.read(1);
    if (bits.failed) return false;
    h.channels = h.mode == 3 ? 1 : 2;
    // Only the tables that exist, and no more steps than three scale-factor parts cover.
    if (h.paramIndex < 0 || h.paramIndex > 4 || h.steps > 36) return false;
    return s_sample_rates[h.sampleRateIndex] != 0;
}

bool mpeg_audio::decode_buffer(int& position, int limit, int16_t* output, int& samples, int& rate, int& channels,
                               int defaultIndex) {
    // Subtracting in 64 bits avoids overflow for extreme limits. Sixteen bits also guarantee that
    // the first 12-bit read succeeds.
    if (position < 0 || int64_t(limit) - position < 16) return false;
    Bits bits{base_, position, limit, lsbFirst_};
    uint32_t window = bits.read(12);
    Header h;
    // Slides a 12-bit window one bit at a time, so a sync word is found at any bit offset and not
    // just on byte boundaries.
    for (;;) {
        while (window != 0xFFF && bits.remaining() > 0) window = ((window << 1) | bits.bit()) & 0xFFF;
        // Three bits for the frame kind and one more for the slide below, since bit() does not
        // check the limit itself.
        if (window != 0xFFF || bits.remaining() < 4) return false;
        // The ID bit followed by the two layer bits: 7 is ID 1 with layer I, 6 is ID 1 with layer
        // II, 2 is ID 0 with layer II.
        const uint32_t kind = bits.read(3);
        bool ok = false;
        if (kind == 7 && (accepted_ & acceptLayer1)) {
            h.kind = 1;
            ok = true;
        } else if (kind == 6 && (accepted_ & (acceptLayer2 | acceptLayer2Id0 | acceptAMM))) {
            h.kind = 2;
            ok = true;
        } else if (kind == 2 && (accepted_ & (acceptLayer2Id0 | acceptAMM))) {
            h.kind = 2;
            ok = true;
        }
        if (ok) {
            // The standard layout wins when both are accepted. With acceptLayer2 and acceptAMM
            // set, kind 6 is read as a standard header and kind 2 as an AMM one.
            const bool standard = h.kind == 1 || (kind == 6 ? (accepted_ & (acceptLayer2 | acceptLayer2Id0)) != 0
                                                            : (accepted_ & acceptLayer2Id0) != 0);
            if (standard) {
                // A header that does not hold up ends the call; the search is not resumed behind
                // it.
                if (!readStandardHeader(bits, h, h.kind == 2)) return false;
            } else if (!readAMMHeader(bits, h, kind == 2, defaultIndex)) {
                return false;
            }
            break;
        }
        // Puts the kind bits back and moves on by a single bit. In a run of 13 or more ones, a
        // sync word that overlaps the rejected one is still seen this way.
        bits.position -= 3;
        window = ((window << 1) | bits.bit()) & 0xFFF;
    }

    const bool decoded = h.kind == 1 ? decodeLayer1(bits, h, output) : decodeLayer2(bits, h, output);
    if (!decoded || bits.failed) return false;

    int64_t end = bits.position;
    // Rounds up in bits: with an alignment of 32, an end of 100 becomes 128. The result is then
    // held to the limit, which need not be aligned.
    if (positionAlign_ > 0) end = (end + positionAlign_ - 1) / positionAlign_ * positionAlign_;
    // The caller's position, rate, channels and samples are written only once the whole frame has
    // decoded, so a failed call leaves all four as they were.
    position = int(end < limit ? end : limit);
    rate = s_sample_rates[h.sampleRateIndex];
    channels = h.channels;
    samples = 32 * h.steps;
    return true;
}

// Reads all allocations, then all scale factors, then twelve rounds of samples, which is the order
// in the stream. Each round goes straight through the synthesis filter, so no frame of sub-band
// values is stored.
bool mpeg_audio::decodeLayer1(Bits& bits, const Header& h, int16_t* output) {
    const Tables& t = tables();
    const int nch = h.channels;
    // Without joint stereo the bound is 32 and no band is shared; this also covers mono.
    const int bound = h.mode == 1 ? s_joint_band_counts[h.modeExtension] : 32;
    int allocation[2][32] = {};
    double scale[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < nch; ++ch) allocation[ch][sb] = int(bits.read(4));
        } else {
            allocation[0][sb] = allocation[1][sb] = int(bits.read(4));
        }
    }
    // Only bands with an allocation have a scale factor in the stream. Shared bands still have one
    // per channel, which keeps their left and right levels apart.
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (allocation[ch][sb]) scale[ch][sb] = t.scalefactors[bits.read(6)];
    if (bits.failed) return false;

    double bands[2][32];
    for (int step = 0; step < 12; ++step) {
        for (int sb = 0; sb < 32; ++sb) {
            const int shared = sb >= bound ? 1 : nch;
            for (int ch = 0; ch < shared; ++ch) {
                const int a = allocation[ch][sb];
                if (!a) {
                    bands[ch][sb] = 0.0;
                    if (sb >= bound) bands[1][sb] = 0.0;
                    continue;
                }
                // An allocation of a means codes of a + 1 bits. With a = 1, full is 4 and the
                // codes 0, 1 and 2 become -2/3, 0 and 2/3.
                const double full = double(1u << (a + 1));
                const double v = double(bits.read(a + 1));
                const double fraction = (2.0 * v - full + 2.0) / (full - 1.0);
                bands[ch][sb] = fraction * scale[ch][sb];
                // One code serves both channels, each with its own scale factor.
                if (sb >= bound) bands[1][sb] = fraction * scale[1][sb];
            }
        }
        // Checked before the filter runs, so zeros from failed reads do not enter the history.
        if (bits.failed) return false;
        // Channels are interleaved: in stereo, step 1 of the second channel starts at 64 + 1 = 65
        // and fills every other value.
        for (int ch = 0; ch < nch; ++ch) synthesise(ch, bands[ch], output + step * 32 * nch + ch, nch);
    }
    return true;
}

bool mpeg_audio::decodeLayer2(Bits& bits, const Header& h, int16_t* output) {
    const Tables& t = tables();
    const int nch = h.channels;
    const int total = s_total_band_counts[h.paramIndex];
    int bound = total;
    // The bound may not pass the table's end. Table 2 has 8 sub-bands, so a joint bound of 12
    // leaves it at 8 and nothing is shared.
    if (h.mode == 1 && s_joint_band_counts[h.modeExtension] < total) bound = s_joint_band_counts[h.modeExtension];

    int8_t cls[2][32];
    // Class -1 means that nothing was sent. In mono the second channel keeps it throughout.
    for (int sb = 0; sb < 32; ++sb) cls[0][sb] = cls[1][sb] = -1;
    for (int sb = 0; sb < total; ++sb) {
        const AllocationRow& row = allocationRow(h.paramIndex, sb);
        if (sb < bound) {
            for (int ch = 0; ch < nch; ++ch) cls[ch][sb] = row.classes[bits.read(row.bits)];
        } else {
            cls[0][sb] = cls[1][sb] = row.classes[bits.read(row.bits)];
        }
    }
    int selection[2][32] = {};
    // The selection comes for all bands before the first scale factor, so it needs a pass of its
    // own.
    for (int sb = 0; sb < total; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (cls[ch][sb] >= 0) selection[ch][sb] = int(bits.read(2));
    double scale[2][32][3] = {};
    for (int sb = 0; sb < total; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
            if (cls[ch][sb] < 0) continue;
            double* s = scale[ch][sb];
            // The selection says how many factors were sent for the three parts: three, two with
            // the first pair shared, one for all, or two with the last pair shared. The reads must
            // stay separate statements in this order.
            switch (selection[ch][sb]) {
            case 0:
                s[0] = t.scalefactors[bits.read(6)];
                s[1] = t.scalefactors[bits.read(6)];
                s[2] = t.scalefactors[bits.read(6)];
                break;
            case 1:
                s[0] = s[1] = t.scalefactors[bits.read(6)];
                s[2] = t.scalefactors[bits.read(6)];
                break;
            case 2:
                s[0] = s[1] = s[2] = t.scalefactors[bits.read(6)];
                break;
            default:
                s[0] = t.scalefactors[bits.read(6)];
                s[1] = s[2] = t.scalefactors[bits.read(6)];
                break;
            }
        }
    if (bits.failed) return false;

    // One triplet per sub-band covers three steps.
    double bands[2][3][32] = {};
    // Sub-bands past the table's total are never written here and keep the zeros they started
    // with, as the filter expects all 32.
    for (int step = 0; step < h.steps; step += 3) {
        // Twelve steps share a scale factor: steps 0 to 11 use part 0, 12 to 23 part 1 and 24 to
        // 35 part 2.
        const int part = step / 12;
        for (int sb = 0; sb < total; ++sb) {
            const int shared = sb >= bound ? 1 : nch;
            for (int ch = 0; ch < shared; ++ch) {
                const int c = cls[ch][sb];
                if (c < 0) {
                    for (int k = 0; k < 3; ++k) bands[ch][k][sb] = 0.0;
                    if (sb >= bound)
                        for (int k = 0; k < 3; ++k) bands[1][k][sb] = 0.0;
                    continue;
                }
                const BandInfo& info = s_band_infos[c];
                uint32_t v[3];
                if (info.groupBits) {
                    // Three values are packed as digits in base `levels`, the first one lowest.
                    // With 3 levels, code 14 unpacks to 2, 1, 1, since 2 + 3 × 1 + 9 × 1 = 14.
                    uint32_t code = bits.read(info.groupBits);
                    for (uint32_t& x : v) {
                        x = code % uint32_t(info.levels);
                        code /= uint32_t(info.levels);
                    }
                } else {
                    for (uint32_t& x : v) x = bits.read(info.bits);
                }
                const double half = double(1u << (info.bits - 1));
                for (int k = 0; k < 3; ++k) {
                    const double fraction = info.c * (info.d + (double(v[k]) - half) / half);
                    bands[ch][k][sb] = fraction * scale[ch][sb][part];
                    if (sb >= bound) bands[1][k][sb] = fraction * scale[1][sb][part];
                }
            }
        }
        if (bits.failed) return false;
        // A short frame need not be a multiple of 3. With 17 steps the last triplet starts at 15:
        // all three values are read, but only two are played.
        const int count = h.steps - step < 3 ? h.steps - step : 3;
        for (int k = 0; k < count; ++k)
            for (int ch = 0; ch < nch; ++ch)
                synthesise(ch, bands[ch][k], output + (step + k) * 32 * nch + ch, nch);
    }
    return true;
}

// The polyphase synthesis of ISO/IEC 11172-3 with the history kept as the 32 matrixed
// values per step: the standard's 64-value vector V is those 32 with signs and mirrors.
// history[p + 32 t] holds the vector of t steps ago (t = 0 … 15).
// Fixed loops whatever the stream: no coverage hooks per product in the fuzz build.
VANTILE_NO_COVERAGE void mpeg_audio::synthesise(int channel, const double* bands, int16_t* output, int stride) {
    const Tables& t = tables();
    double* history = history_[size_t(channel)].data();
    const int p = historyPosition_[size_t(channel)];
    // The new vector goes in front of the older ones. The sums below read up to x + 511, so the
    // position must not exceed 512.
    double* x = history + p;
    // Each sum runs in the same order as written out value by value; the loops are
    // only turned so that the values are formed side by side.
    double matrixed[32] = {};
    for (int k = 0; k < 32; ++k) {
        const double band = bands[k];
        for (int i = 0; i < 32; ++i) matrixed[i] = matrixed[i] + t.matrix[k][i] * band;
    }
    for (int i = 0; i < 32; ++i) x[i] = matrixed[i];

    double sums[32] = {};
    for (int i = 0; i < 8; ++i) {
        const double* a = x + 64 * i;  // the vector of 2i steps ago
        const double* b = a + 32;      // and of 2i + 1
        double va[32], vb[32];
        // Rebuilds the first half of the standard's V from stored cosines. Entry j stands for
        // phase 16 + j; phase 32 is zero for all bands, and above it cos((64 - m)θ) = -cos(mθ), so
        // j = 17 takes -a[31].
        for (int j = 0; j < 16; ++j) va[j] = a[16 + j];
        va[16] = 0.0;
        for (int j = 17; j < 32; ++j) va[j] = -a[48 - j];
        // The second half stands for phases 48 + j. They mirror about 64, where the cosine is -1:
        // j = 0 takes -b[16], j = 16 takes -b[0] and j = 17 takes -b[1].
        for (int j = 0; j <= 16; ++j) vb[j] = -b[16 - j];
        for (int j = 17; j < 32; ++j) vb[j] = -b[j - 16];
        const double* w = t.window + 64 * i;
        for (int j = 0; j < 32; ++j) sums[j] = sums[j] + (w[j] * va[j] + w[32 + j] * vb[j]);
    }
    for (int j = 0; j < 32; ++j) output[j * stride] = toSample(sums[j]);
    // At the bottom, the newest 15 vectors move up to 544 and the next one is written just below
    // them at 512. The 480 values are all the next call needs besides its own, and the move comes
    // once in 17 calls instead of on each.
    if (p == 0) {
        std::memmove(history + 544, history, 480 * sizeof(double));
        historyPosition_[size_t(channel)] = 512;
    } else {
        historyPosition_[size_t(channel)] = p - 32;
    }
}

void mpeg_audio::save(StateWriter& w) const {
    // A double goes into the stream as its little-endian 8 bytes, so on a little-endian
    // host a history is written in one copy (thousands of single writes otherwise, on
    // every save and every load's backup).
    for (const auto& h : history_)
        if constexpr (std::endian::native == std::endian::little)
            w.raw(h.data(), sizeof h);
        else
            for (double v : h) w.f64(v);
    // The positions come last because load reads them after both histories.
    for (int32_t p : historyPosition_) w.i32(p);
}

// Everything is read into local copies first and taken over only after the last check, so a
// refusal halfway leaves the filter as it was.
bool mpeg_audio::load(StateReader& r) {
    decltype(history_) history;
    decltype(historyPosition_) positions;
    // Matrixed sub-band values stay far below this: 32 bands of at most 4 each.
    constexpr double reach = 1024.0;
    for (auto& h : history)
        for (double& v : h) {
            v = r.f64();
            // The separate test for finite values matters: a NaN compares false with the limit and
            // would pass it.
            if (!std::isfinite(v) || std::fabs(v) > reach) return false;
        }
    for (int32_t& p : positions) {
        p = r.i32();
        // synthesise uses the position as an array offset and steps down by 32 until it meets
        // exactly 0. Any other value would index outside the history or miss the wrap.
        if (p < 0 || p > 512 || p % 32 != 0) return false;
    }
    if (!r.ok()) return false;
    history_ = history;
    historyPosition_ = positions;
    return true;
}

struct cmpeg_audio_t {
    mpeg_audio decoder;
};

// A failed allocation comes back as a null handle, since an exception may not leave a noexcept
// function. The other functions accept such a handle.
cmpeg_audio_t* cmpeg_audio_create(const uint8_t* base, uint32_t accepted, bool lsb_first, int position_align) noexcept {
    try {
        return new cmpeg_audio_t{mpeg_audio(base, accepted, lsb_first, position_align)};
    } catch (...) {
        return nullptr;
    }
}

void cmpeg_audio_destroy(cmpeg_audio_t* handle) noexcept { delete handle; }

bool cmpeg_audio_decode_buffer(cmpeg_audio_t* handle, int* position, int limit, int16_t* output, int* samples,
                               int* rate, int* channels, int default_index) noexcept {
    if (!handle || !position || !output || !samples || !rate || !channels) return false;
    try {
        return handle->decoder.decode_buffer(*position, limit, output, *samples, *rate, *channels, default_index);
    } catch (...) {
        return false;
    }
}

void cmpeg_audio_clear(cmpeg_audio_t* handle) noexcept {
    if (handle) handle->decoder.clear();
}

// The size is a constant, so the handle is not looked at and may be null.
int cmpeg_audio_state_bytes(const cmpeg_audio_t*) noexcept { return mpeg_audio::stateBytes; }

void cmpeg_audio_save(const cmpeg_audio_t* handle, uint8_t* destination) noexcept {
    if (!handle || !destination) return;
    try {
        // The writer's storage kept from save to save: a fresh one is new memory to fault
        // in on every save under the sanitizers.
        thread_local std::vector<uint8_t> kept;
        // The kept storage goes into the writer and comes back after the copy. If the save throws,
        // the destination has not been touched yet, since the copy comes last.
        StateWriter w(std::move(kept));
        handle->decoder.save(w);
        std::memcpy(destination, w.data.data(), w.data.size());
        kept = std::move(w.data);
    } catch (...) {
    }
}

bool cmpeg_audio_load(cmpeg_audio_t* handle, const uint8_t* source, size_t length) noexcept {
    // An exact length is required, so a cut or extended state is refused before anything is
    // parsed.
    if (!handle || !source || length != size_t(mpeg_audio::stateBytes)) return false;
    try {
        StateReader r(source, length);
        return handle->decoder.load(r) && r.remaining() == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace vantile::cdi
