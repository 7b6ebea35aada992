// Stream layer of the MPEG-1 video decoder: input buffering, the resumable parse
// state machine, sequence, group and picture headers, and the picture exchange.
#include "systems/cdi/mpeg/mpeg_video_decoder.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "emukit/Coverage.hpp"

namespace vantile::cdi::mpeg {

// Planes are sized once for the largest picture, in whole macroblocks: 352 × 240 gives 22 × 15, so
// 84,480 luma bytes and 21,120 for each chroma plane. Smaller pictures use the front of the same
// planes.
mpeg_video::mpeg_video(int maximum_width, int maximum_height)
    : m_maximum_width(maximum_width), m_maximum_height(maximum_height) {
    const uint32_t w = uint32_t(maximum_width + 15) / 16, h = uint32_t(maximum_height + 15) / 16;
    m_luma_bytes = 256 * w * h;
    m_chroma_bytes = 64 * w * h;
    for (auto& f : m_frames) {
        f.y.assign(m_luma_bytes, 0);
        f.cb.assign(m_chroma_bytes, 0);
        f.cr.assign(m_chroma_bytes, 0);
    }
    // The factors of a one-dimensional inverse DCT, with x the sample and u the frequency; the
    // constant term has its own weight of 1/(2√2).
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u)
            m_idct_basis[x][u] = u == 0 ? 1.0 / (2.0 * std::sqrt(2.0)) : std::cos((2 * x + 1) * u * std::numbers::pi / 16) / 2;
    clear();
}

// Goes back to the freshly built decoder without releasing the planes. With the size at 0,
// pictures are refused until a sequence header arrives.
void mpeg_video::clear() {
    reset_input();
    m_width = m_height = m_mb_width = m_mb_height = m_luma_stride = m_chroma_stride = 0;
    m_frame_rate = 0;
    m_picture_rate_code = 0;
    m_time_code = 0;
    m_closed_gop = m_sequence_pending = m_group_pending = false;
    std::memcpy(m_intra_matrix, default_intra_matrix, 64);
    std::memset(m_non_intra_matrix, 16, 64);
    m_coding_type = 0;
    m_temporal_reference = 0;
    m_follows_sequence_header = m_follows_group = false;
    m_full_pel_forward = m_full_pel_backward = false;
    m_forward_f = m_backward_f = m_quantizer_scale = 0;
    for (int& p : m_dc_predictor) p = 1024;
    m_forward_vector = m_backward_vector = {};
    m_last_forward = m_last_backward = false;
    // Whole stores in one call each: the fuzz build instruments a byte loop.
    for (auto& f : m_frames)
        for (auto* plane : {&f.y, &f.cb, &f.cr})
            if (!plane->empty()) std::memset(plane->data(), 0, plane->size());
}

// Forgets buffered bytes and the place in the stream, but keeps the picture size, the matrices and
// the planes, so decoding can pick up at the next picture without a new sequence header.
void mpeg_video::reset_input() {
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_buffer_bytes = m_bit_position = 0;
    m_state = scan;
    m_in_picture = m_picture_has_slice = m_slice_start = false;
    m_slice_code = 0;
    m_address_escape = 0;
    m_input = nullptr;
    m_input_size = m_input_taken = 0;
    m_ends_sequence = m_sequence_pending = false;
    m_macroblock_address = -1;
}

// ---- bit reader ----

uint32_t mpeg_video::peek(int count) {
    assert(count >= 0 && count <= 32);
    // Moves input into the buffer until enough bits are there. Bytes moved before limit_hit stay
    // in the buffer, so a repeated step finds them again.
    while (m_buffer_bytes * 8 - m_bit_position < uint32_t(count)) {
        if (m_input_taken >= m_input_size) throw limit_hit{};
        // A step that needs more than the buffer can hold could never finish, so it counts as a
        // bad stream instead of waiting for more input.
        if (m_buffer_bytes >= buffer_capacity) throw invalid_stream{};
        m_buffer[m_buffer_bytes++] = m_input[m_input_taken++];
    }
    if (count == 0) return 0;
    // The five bytes from the position's byte, the first highest, in one load (the spare
    // bytes past the buffer keep it inside): one check under the sanitizers, not five.
    uint64_t raw;
    std::memcpy(&raw, m_buffer + (m_bit_position >> 3), 8);
    if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap64(raw);
    const uint64_t word = raw >> 24;
    // Five bytes are enough: up to 7 bits of offset plus 32 wanted make 39. The left shift lines
    // up the first wanted bit and the mask removes what it pushed above the count. At offset 3
    // with a count of 5, the result is the low five bits of the first byte.
    return uint32_t(word << (m_bit_position & 7) >> (40 - count)) & uint32_t((uint64_t(1) << count) - 1);
}

uint32_t mpeg_video::available_bits() const {
    // Input beyond four bytes is not counted. That still covers the 23 bits macroblock_end looks
    // for, and it keeps a huge input from overflowing the 32-bit sum.
    return m_buffer_bytes * 8 - m_bit_position + 8 * uint32_t(std::min<size_t>(m_input_size - m_input_taken, 4));
}

namespace {
// The buffer's bytes from `whole` on moved to its start and the `whole` after them
// cleared. The buffer mostly holds a few bytes: then a loop, where the two calls would
// each have their ranges checked under the sanitizers (the same loop whatever the
// stream, so no coverage hooks in the fuzz build).
VANTILE_NO_COVERAGE void drop_front(uint8_t* buffer, uint32_t bytes, uint32_t whole) {
    // Copying upwards from the front is what makes the overlapping move work in the loop; the
    // memmove below does not depend on direction. `whole` must not exceed `bytes`.
    if (bytes <= 16) {
        for (uint32_t i = whole; i < bytes; ++i) buffer[i - whole] = buffer[i];
        for (uint32_t i = bytes - whole; i < bytes; ++i) buffer[i] = 0;
        return;
    }
    std::memmove(buffer, buffer + whole, bytes - whole);
    std::memset(buffer + (bytes - whole), 0, whole);
}
// Where in `in` the byte lies that completes a start code prefix (0, 0, 1) after `a`, `b`
// and the bytes before it, or `count` if none does; `a` and `b` become the two bytes
// before it (the last two of all where none does).
VANTILE_NO_COVERAGE size_t find_start_code(const uint8_t* in, size_t count, uint8_t& a, uint8_t& b) {
    // Worked on in locals and written back once. With a = 0xFF, b = 0 and input 0, 1, the first
    // byte shifts in, the second completes the prefix, and the result is 1 with both bytes at 0.
    uint8_t x = a, y = b;
    size_t i = 0;
    for (; i < count; ++i) {
        if (x == 0 && y == 0 && in[i] == 1) break;
        x = y;
        y = in[i];
    }
    a = x;
    b = y;
    return i;
}
}  // namespace

void mpeg_video::drop_consumed_bytes() {
    const uint32_t whole = m_bit_position >> 3;
    if (whole == 0) return;
    drop_front(m_buffer, m_buffer_bytes, whole);
    m_buffer_bytes -= whole;
    m_bit_position &= 7;
    // The dropped bytes can no longer be returned to, so the point to retry from moves along with
    // the data. Without this, running out of input during a search would rewind to a position that
    // no longer fits the buffer.
    m_step_start = m_bit_position;
}

// ---- state machine ----

int mpeg_video::decode(const uint8_t* data, size_t size, size_t* consumed, const cmpeg_video_areas& areas,
                       cmpeg_video_picture_info* info) {
    // The input is borrowed for this call only and the pointer is cleared before returning; what
    // is still needed later has been moved to the buffer. Null data counts as no input.
    m_input = data;
    m_input_size = data ? size : 0;
    m_input_taken = 0;
    int result = cmpeg_video_need_data;
    for (;;) {
        // A step is all or nothing: it either completes, or the position and these values are put
        // back and it runs again from its first bit when more input arrives. A new member that a
        // step changes before its last read has to be saved here too.
        m_step_start = m_bit_position;
        const int escape_before = m_address_escape;
        const uint32_t scale_before = m_quantizer_scale;
        const motion_vector forward_before = m_forward_vector, backward_before = m_backward_vector;
        try {
            const bool done = run_step(result, areas);
            drop_consumed_bytes();
            if (done) break;
        } catch (const limit_hit&) {
            // Retry the whole step on the next call; keep every byte given.
            m_bit_position = m_step_start;
            m_address_escape = escape_before;
            m_quantizer_scale = scale_before;
            m_forward_vector = forward_before;
            m_backward_vector = backward_before;
            // Takes the rest of the input as far as it fits, so the caller need not offer those
            // bytes again. What does not fit stays out of the consumed count.
            while (m_input_taken < m_input_size && m_buffer_bytes < buffer_capacity)
                m_buffer[m_buffer_bytes++] = m_input[m_input_taken++];
            drop_consumed_bytes();
            result = cmpeg_video_need_data;
            break;
        } catch (const invalid_stream&) {
            abandon_picture();
            // A step that failed without moving would fail again at the same place. Giving up at
            // least a byte, or what the buffer holds, lets repeated calls get past it.
            if (m_bit_position == m_step_start)
                m_bit_position = std::min(m_step_start + 8, m_buffer_bytes * 8);
            drop_consumed_bytes();
            result = cmpeg_video_stream_error;
            break;
        }
    }
    *consumed = m_input_taken;
    m_input = nullptr;
    m_input_size = m_input_taken = 0;
    // Relies on the order of the result codes: those up to the sequence end fill in the picture
    // info.
    if (result <= cmpeg_video_sequence_end) report(info);
    return result;
}

// The resync state differs from scan in one point: nonzero bits before the next byte boundary are
// ignored instead of raising another error.
void mpeg_video::abandon_picture() {
    m_picture_has_slice = m_in_picture = false;
    m_state = resync;
}

void mpeg_video::report(cmpeg_video_picture_info* info) const {
    if (!info) return;
    info->width = m_width;
    info->height = m_height;
    info->frame_rate = m_frame_rate;
}

// One step of the machine; true when the call returns with `result`.
bool mpeg_video::run_step(int& result, const cmpeg_video_areas& areas) {
    // The next state is set only after the step's reads have succeeded, so a step cut short is
    // entered again through the same case.
    switch (m_state) {
    case scan:
    case resync: return scan_start_code(result, areas);
    // The header is parsed again from its start whenever input runs out, so the buffer must have
    // room for all of it: up to 1,088 bits, or 136 bytes, with both matrices sent.
    case sequence_header: read_sequence_header(); m_state = scan; return false;
    case group_header: read_group_header(); m_state = scan; return false;
    // Returns before the picture starts. The caller can look at the coding type and then choose
    // the areas for the next call, which start_picture copies from.
    case picture_header:
        read_picture_header();
        m_state = picture_start;
        result = cmpeg_video_picture_header;
        return true;
    case picture_start: start_picture(areas); m_state = picture_extra; return false;
    case picture_extra:
    case slice_extra:
        while (get(1)) get(8);
        // Both states skip flagged extra bytes in the same way and differ only in what follows.
        m_state = m_state == picture_extra ? scan : macroblock_address;
        return false;
    case slice_header: {
        const uint32_t scale = get(5);
        if (scale == 0) throw invalid_stream{};
        m_quantizer_scale = scale;
        // Points one before the first macroblock of the slice's row, because addresses are coded
        // as increments. With 22 macroblocks per row, slice 3 sets 43, and an increment of 1 gives
        // 44.
        m_macroblock_address = (m_slice_code - 1) * m_mb_width - 1;
        // Prediction starts afresh in each slice, so an error in one does not carry into the next.
        for (int& p : m_dc_predictor) p = 1024;
        m_forward_vector = m_backward_vector = {};
        m_last_forward = m_last_backward = false;
        m_address_escape = 0;
        m_picture_has_slice = m_slice_start = true;
        m_state = slice_extra;
        return false;
    }
    case macroblock_address: decode_address(); m_state = macroblock; return false;
    case macroblock:
        decode_macroblock();
        m_slice_start = false;
        m_state = macroblock_end;
        return false;
    case macroblock_end: {
        // After the last macroblock nothing more is read. This lets complete_picture deliver a
        // picture whose stream ends right here.
        if (m_macroblock_address == picture_macroblocks() - 1) {
            m_state = scan;
            return false;
        }
        const uint32_t a = available_bits();
        if (a == 0) throw limit_hit{};
        const int n = int(std::min<uint32_t>(a, 23));
        // 23 zero bits mean that a start code is coming. With fewer bits at hand, a single 1
        // already rules that out and decoding goes on; all zeros leave it open, so the step waits
        // for more input.
        if (peek(n) == 0) {
            if (n < 23) throw limit_hit{};
            m_state = scan;
        } else {
            m_state = macroblock_address;
        }
        return false;
    }
    default: throw invalid_stream{};
    }
}

bool mpeg_video::scan_start_code(int& result, const cmpeg_video_areas& areas) {
    if (m_bit_position & 7) {
        const int n = 8 - int(m_bit_position & 7);
        // The bits up to the byte boundary are stuffing and have to be zero, except after an
        // error, when the position may be anywhere.
        if (get(n) != 0 && m_state != resync) throw invalid_stream{};
    }
    for (bool dropped = false;;) {
        // Once the search holds two bytes after a drop (the third cleared), it takes in,
        // tests and drops one byte at a time: the same search over the input in one pass,
        // leaving the buffer and the input as those steps leave them.
        if (dropped && m_buffer_bytes == 2 && m_bit_position == 0) {
            const size_t left = m_input_size - m_input_taken;
            // The two buffered bytes are updated even when nothing is found. A prefix split
            // between two calls, such as 0, 0 at the end of one and 1 at the start of the next, is
            // therefore still recognised.
            const size_t at = left ? find_start_code(m_input + m_input_taken, left, m_buffer[0], m_buffer[1]) : 0;
            if (at == left) {
                m_input_taken = m_input_size;
                throw limit_hit{};
            }
            // Leaves the three prefix bytes at the start of the buffer, just as the slow path
            // does, so the read of the full code below works for both.
            m_buffer[2] = m_input[m_input_taken + at];
            m_buffer_bytes = 3;
            m_input_taken += at + 1;
            break;
        }
        if (peek(24) == 1) break;
        skip(8);
        drop_consumed_bytes();  // skipped bytes are gone for good, even if the search is cut short
        dropped = true;
    }
    // If the input ends right after the prefix, this throws before anything is skipped, and the
    // next call finds the prefix again.
    const uint32_t code = peek(32);
    if (m_in_picture) {
        if (code >= 0x101 && code <= 0x1AF) {
            skip(32);
            // Keeps the low byte, the slice's row counted from 1: code 0x103 gives 3.
            m_slice_code = uint8_t(code);
            m_state = slice_header;
            return false;
        }
        // Before the first slice, extension and user data codes are passed over; the search then
        // skips their contents. Any other code means a picture without slices, which is given up.
        if (!m_picture_has_slice) {
            if (code == 0x1B5 || code == 0x1B2) {
                skip(32);
                return false;
            }
            throw invalid_stream{};
        }
        // Any code other than a slice ends a picture that has slices. It is left unread, apart
        // from a sequence end, so the next call meets it again and handles it as the start of what
        // follows.
        if (!area_usable(areas.current)) throw invalid_stream{};
        copy_out(areas.current.data);
        m_in_picture = false;
        m_ends_sequence = code == 0x1B7;
        if (m_ends_sequence) skip(32);
        m_state = scan;
        result = cmpeg_video_picture_done;
        return true;
    }
    skip(32);
    // Set before the switch, so an unknown code is simply passed over. It also ends a resync,
    // since a start code has been found.
    m_state = scan;
    switch (code) {
    case 0x1B3: m_state = sequence_header; return false;
    case 0x1B8: m_state = group_header; return false;
    case 0x100: m_state = picture_header; return false;
    case 0x1B7: result = cmpeg_video_sequence_end; return true;
    default: return false;
    }
}

// Collects everything in locals and stores it only after the last check. Neither a refused header
// nor one cut off by the end of input can leave a new size beside old matrices.
void mpeg_video::read_sequence_header() {
    const int width = int(get(12)), height = int(get(12));
    get(4);  // pel aspect ratio
    const uint32_t rate = get(4);
    get(18);  // bit rate
    if (!get(1)) throw invalid_stream{};
    get(10);  // vbv buffer size
    get(1);   // constrained parameters
    uint8_t intra[64], non_intra[64];
    if (get(1)) {
        // The values arrive in zigzag order and are stored in natural order, as the default matrix
        // is.
        for (int i = 0; i < 64; ++i) intra[zigzag_to_natural[i]] = uint8_t(get(8));
        // The first intra entry is fixed at 8, whatever the stream sent.
        intra[0] = 8;
    } else {
        std::memcpy(intra, default_intra_matrix, 64);
    }
    if (get(1)) {
        for (int i = 0; i < 64; ++i) non_intra[zigzag_to_natural[i]] = uint8_t(get(8));
    } else {
        std::memset(non_intra, 16, 64);
    }
    // The planes were allocated for the maximum size, so a larger picture would write past them.
    // The rate is used as an index into the nine entries below.
    if (width == 0 || height == 0 || width > m_maximum_width || height > m_maximum_height || rate < 1 || rate > 8)
        throw invalid_stream{};
    static const double rates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    m_width = width;
    m_height = height;
    // Rounds up to whole macroblocks: a width of 350 gives 22, and the strides follow from that
    // and not from the width itself.
    m_mb_width = (width + 15) / 16;
    m_mb_height = (height + 15) / 16;
    m_luma_stride = 16 * m_mb_width;
    m_chroma_stride = 8 * m_mb_width;
    std::memcpy(m_intra_matrix, intra, 64);
    std::memcpy(m_non_intra_matrix, non_intra, 64);
    m_picture_rate_code = uint8_t(rate);
    m_frame_rate = rates[rate];
    m_sequence_pending = true;
}

void mpeg_video::read_group_header() {
    // Looks at the 25 bits without consuming them, so the raw time code is kept whole while the
    // same bits are read again field by field for the range checks.
    const uint32_t time_code = peek(25);
    get(1);  // drop frame
    const uint32_t hours = get(5), minutes = get(6);
    if (!get(1)) throw invalid_stream{};
    const uint32_t seconds = get(6), pictures = get(6);
    if (hours >= 24 || minutes >= 60 || seconds >= 60 || pictures >= 60) throw invalid_stream{};
    const bool closed = get(1);
    get(1);  // broken link
    m_time_code = time_code;
    m_closed_gop = closed;
    m_group_pending = true;
}

void mpeg_video::read_picture_header() {
    // Without a sequence header the strides are 0 and there is nothing to decode into.
    if (m_width == 0 || m_height == 0) throw invalid_stream{};
    const uint32_t temporal = get(10), type = get(3);
    get(16);  // vbv delay
    bool full_forward = false, full_backward = false;
    uint32_t forward_f = 0, backward_f = 0;
    if (type == 0 || type > 4) throw invalid_stream{};
    // Types 2 and 3 carry a forward vector scale, and type 3 a backward one after it. The code is
    // an exponent plus one: 3 gives a factor of 4, and 7 the largest, 64.
    if (type == 2 || type == 3) {
        full_forward = get(1);
        const uint32_t code = get(3);
        if (code == 0) throw invalid_stream{};
        forward_f = 1u << (code - 1);
    }
    if (type == 3) {
        full_backward = get(1);
        const uint32_t code = get(3);
        if (code == 0) throw invalid_stream{};
        backward_f = 1u << (code - 1);
    }
    m_temporal_reference = uint16_t(temporal);
    m_coding_type = type;
    m_full_pel_forward = full_forward;
    m_full_pel_backward = full_backward;
    m_forward_f = forward_f;
    m_backward_f = backward_f;
    m_ends_sequence = false;
    // The flags set by the sequence and group headers pass to this picture and are then cleared,
    // so only the first picture after such a header carries them.
    m_follows_sequence_header = m_sequence_pending;
    m_follows_group = m_group_pending;
    m_sequence_pending = m_group_pending = false;
}

// An area holds the three planes back to back in whole macroblocks. At 352 × 240, cb starts at
// byte 84,480 and cr at 105,600. The sizes come from the current header, so area_usable has to be
// asked first.
void mpeg_video::copy_in(frame& f, const uint8_t* area) {
    const size_t luma = size_t(m_luma_stride) * 16 * size_t(m_mb_height);
    const size_t chroma = size_t(m_chroma_stride) * 8 * size_t(m_mb_height);
    std::memcpy(f.y.data(), area, luma);
    std::memcpy(f.cb.data(), area + luma, chroma);
    std::memcpy(f.cr.data(), area + luma + chroma, chroma);
}

void mpeg_video::copy_out(uint8_t* area) const {
    const size_t luma = size_t(m_luma_stride) * 16 * size_t(m_mb_height);
    const size_t chroma = size_t(m_chroma_stride) * 8 * size_t(m_mb_height);
    // Frame 0 is the picture being decoded; 1 and 2 hold the forward and backward references.
    std::memcpy(area, m_frames[0].y.data(), luma);
    std::memcpy(area + luma, m_frames[0].cb.data(), chroma);
    std::memcpy(area + luma + chroma, m_frames[0].cr.data(), chroma);
}

void mpeg_video::start_picture(const cmpeg_video_areas& areas) {
    const bool needs_forward = m_coding_type == 2 || m_coding_type == 3, needs_backward = m_coding_type == 3;
    // All areas are checked before the first copy, so a refusal leaves the frames as they were.
    if ((needs_forward && !area_usable(areas.forward)) || (needs_backward && !area_usable(areas.backward)) ||
        !area_usable(areas.current))
        throw invalid_stream{};
    if (needs_forward) copy_in(m_frames[1], areas.forward.data);
    if (needs_backward) copy_in(m_frames[2], areas.backward.data);
    // The current area is copied in as well, so parts of the picture that the slices do not write
    // go back out with what the area already held.
    copy_in(m_frames[0], areas.current.data);
    m_picture_has_slice = false;
    m_in_picture = true;
}

// Delivers a picture when no further start code is going to end it. Unless the last macroblock has
// been decoded, it reports that data is needed and changes nothing, so it may be called at any
// time.
int mpeg_video::complete_picture(const cmpeg_video_areas& areas, cmpeg_video_picture_info* info) {
    if (!m_in_picture || !m_picture_has_slice || m_state != scan || m_macroblock_address != picture_macroblocks() - 1)
        return cmpeg_video_need_data;
    if (!area_usable(areas.current)) {
        abandon_picture();
        return cmpeg_video_stream_error;
    }
    copy_out(areas.current.data);
    // With the picture closed here, the next start code is handled as a new header and does not
    // deliver the same picture twice.
    m_in_picture = m_ends_sequence = false;
    report(info);
    return cmpeg_video_picture_done;
}

}  // namespace vantile::cdi::mpeg

// ---- flat interface ----

namespace vantile::cdi {

struct cmpeg_video_handle {
    explicit cmpeg_video_handle(int w, int h) : decoder(w, h) {}
    mpeg::mpeg_video decoder;
};

cmpeg_video_handle* cmpeg_video_create(int maximum_width, int maximum_height) {
    // 4095 is the largest size that the 12-bit fields of a sequence header can express.
    if (maximum_width <= 0 || maximum_height <= 0 || maximum_width > 4095 || maximum_height > 4095) return nullptr;
    try {
        return new cmpeg_video_handle(maximum_width, maximum_height);
    } catch (...) {
        return nullptr;
    }
}

void cmpeg_video_destroy(cmpeg_video_handle* handle) { delete handle; }

int cmpeg_video_decode(cmpeg_video_handle* handle, const uint8_t* data, size_t size, size_t* consumed,
                       const cmpeg_video_areas& areas, cmpeg_video_picture_info* info) {
    // Starts out as everything consumed. With a null handle or an unexpected exception, a caller
    // looping over its input then still reaches the end.
    size_t taken = size;
    int result = cmpeg_video_stream_error;
    if (handle) {
        try {
            result = handle->decoder.decode(data, size, &taken, areas, info);
        } catch (...) {
            taken = size;
            result = cmpeg_video_stream_error;
        }
    }
    if (consumed) *consumed = taken;
    return result;
}

int cmpeg_video_complete_picture(cmpeg_video_handle* handle, const cmpeg_video_areas& areas,
                                 cmpeg_video_picture_info* info) {
    if (!handle) return cmpeg_video_stream_error;
    try {
        return handle->decoder.complete_picture(areas, info);
    } catch (...) {
        return cmpeg_video_stream_error;
    }
}

// The queries from here on answer 0 or false for a null handle, so a failed create needs no
// special treatment by the caller.
uint32_t cmpeg_video_area_bytes(const cmpeg_video_handle* h) { return h ? h->decoder.area_bytes() : 0; }
uint32_t cmpeg_video_coding_type(const cmpeg_video_handle* h) { return h ? h->decoder.m_coding_type : 0; }
uint32_t cmpeg_video_temporal_reference(const cmpeg_video_handle* h) { return h ? h->decoder.m_temporal_reference : 0; }
bool cmpeg_video_picture_ends_sequence(const cmpeg_video_handle* h) { return h && h->decoder.m_ends_sequence; }
bool cmpeg_video_picture_follows_sequence_header(const cmpeg_video_handle* h) {
    return h && h->decoder.m_follows_sequence_header;
}
bool cmpeg_video_picture_follows_group(const cmpeg_video_handle* h) { return h && h->decoder.m_follows_group; }
uint32_t cmpeg_video_picture_rate_code(const cmpeg_video_handle* h) { return h ? h->decoder.m_picture_rate_code : 0; }
uint32_t cmpeg_video_time_code(const cmpeg_video_handle* h) { return h ? h->decoder.m_time_code : 0; }
void cmpeg_video_clear(cmpeg_video_handle* h) {
    if (h) h->decoder.clear();
}
void cmpeg_video_reset_input(cmpeg_video_handle* h) {
    if (h) h->decoder.reset_input();
}
size_t cmpeg_video_state_bytes(const cmpeg_video_handle* h) { return h ? h->decoder.state_bytes() : 0; }
void cmpeg_video_save(const cmpeg_video_handle* h, uint8_t* destination) {
    if (h && destination) h->decoder.save(destination);
}
size_t cmpeg_video_field_bytes(const cmpeg_video_handle* h) { return h ? mpeg::mpeg_video::fixed_state_bytes : 0; }
void cmpeg_video_save_fields(const cmpeg_video_handle* h, uint8_t* destination) {
    if (h && destination) h->decoder.save_fields(destination);
}
const uint8_t* cmpeg_video_plane(const cmpeg_video_handle* h, int index, size_t* bytes) {
    // Set to 0 first, so a null result comes with a matching size.
    if (bytes) *bytes = 0;
    if (!h || index < 0 || index >= cmpeg_video_planes) return nullptr;
    const auto [at, count] = h->decoder.plane(index);
    if (bytes) *bytes = count;
    return at;
}
bool cmpeg_video_load(cmpeg_video_handle* h, const uint8_t* source, size_t size, const char** error, bool planes) {
    if (!h || !source) {
        if (error) *error = "no decoder or no state";
        return false;
    }
    try {
        // The fourth argument separates a real load from a mere check: cmpeg_video_check passes
        // false. Both go through one routine, so they judge a state by the same rules.
        return h->decoder.load(source, size, error, true, planes);
    } catch (...) {
        if (error) *error = "out of memory";
        return false;
    }
}
bool cmpeg_video_check(const cmpeg_video_handle* h, const uint8_t* source, size_t size, const char** error) {
    if (!h || !source) {
        if (error) *error = "no decoder or no state";
        return false;
    }
    // A check writes nothing.
    return const_cast<cmpeg_video_handle*>(h)->decoder.load(source, size, error, false);
}

}  // namespace vantile::cdi
