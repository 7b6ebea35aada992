// Saved state of the MPEG-1 video decoder: a fixed little-endian field layout followed
// by the nine planes. Loading reads field by field and refuses any value the decoder
// itself never produces, so a damaged state cannot steer plane copies or indexing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "systems/cdi/mpeg/mpeg_video_decoder.hpp"

namespace vantile::cdi::mpeg {

namespace {

// Converts the decoder to and from a flat byte image. Saving sends the fixed fields through an
// advancing write cursor, then copies the nine planes. Loading checks the total size, reads the
// fields in the same order into a local struct, tests them singly and against each other, and only
// then commits them and, on request, the planes. The image carries no tags or field lengths, so
// the write list and the read list must change together, in order and width. Neither cursor checks
// bounds.
struct writer {
    uint8_t* p;
    void bytes(const void* s, size_t n) {
        std::memcpy(p, s, n);
        p += n;
    }
    void u8(uint32_t v) { *p++ = uint8_t(v); }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint32_t v) { u16(v), u16(v >> 16); }
    void i32(int v) { u32(uint32_t(v)); }
    // Copies the bit pattern rather than converting the value, so a double comes back bit for bit;
    // the low word goes first.
    void f64(double v) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        u32(uint32_t(b)), u32(uint32_t(b >> 32));
    }
};

struct reader {
    const uint8_t* p;
    const char* error = nullptr;
    // Keeps the first failure only and lets reading go on, so the cursor stays in step with the
    // layout. The caller tests error once, after the last fixed field.
    void fail(const char* what) {
        if (!error) error = what;
    }
    void bytes(void* d, size_t n) {
        std::memcpy(d, p, n);
        p += n;
    }
    uint32_t u8() { return *p++; }
    uint32_t u16() { return u8() | u8() << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    int i32() { return int(u32()); }
    // Accepts exactly 0 or 1. Any other byte records the failure and yields false, so no odd value
    // reaches a bool.
    bool flag(const char* what) {
        const uint32_t v = u8();
        if (v > 1) fail(what);
        return v == 1;
    }
    double f64() {
        const uint64_t lo = u32(), hi = u32();
        const uint64_t b = lo | hi << 32;
        double v;
        std::memcpy(&v, &b, 8);
        return v;
    }
};

// Passes 0 or a power of two up to 64: for 48, 48 & 47 is 32, so it is refused. Zero passes here
// because the range may be unset; the picture checks in load refuse it where a picture type needs
// it.
bool valid_f(uint32_t f) { return f == 0 || (f <= 64 && (f & (f - 1)) == 0); }
bool valid_vector(const motion_vector& v) { return v.x >= -1024 && v.x < 1024 && v.y >= -1024 && v.y < 1024; }

}  // namespace

// The destination needs room for fixed_state_bytes plus all nine planes; nothing here checks it.
void mpeg_video::save(uint8_t* destination) const {
    save_fields(destination);
    uint8_t* p = destination + fixed_state_bytes;
    for (int i = 0; i < 9; ++i) {
        const auto [from, bytes] = plane(i);
        std::memcpy(p, from, bytes);
        p += bytes;
    }
}

// Maps a flat index to a frame and a component: index 4 gives frame 1 and its cb plane. The
// pointer refers to the decoder's own storage. load reads the planes in this same order.
std::pair<const uint8_t*, size_t> mpeg_video::plane(int index) const {
    const frame& f = m_frames[std::clamp(index / 3, 0, 2)];
    switch (index % 3) {
    case 0: return {f.y.data(), m_luma_bytes};
    case 1: return {f.cb.data(), m_chroma_bytes};
    default: return {f.cr.data(), m_chroma_bytes};
    }
}

// The bytes written here must add up to fixed_state_bytes, because save places the first plane at
// that offset.
void mpeg_video::save_fields(uint8_t* destination) const {
    writer w{destination};
    // The whole capacity is written whatever m_buffer_bytes says, which keeps every later field at
    // a constant offset.
    w.bytes(m_buffer, buffer_capacity);
    w.u32(m_buffer_bytes);
    w.u32(m_bit_position);
    w.u8(m_state);
    w.u8(m_in_picture);
    w.u8(m_picture_has_slice);
    w.u8(m_slice_start);
    w.u8(m_slice_code);
    w.i32(m_address_escape);
    w.i32(m_width);
    w.i32(m_height);
    w.i32(m_mb_width);
    w.i32(m_mb_height);
    w.i32(m_luma_stride);
    w.i32(m_chroma_stride);
    w.f64(m_frame_rate);
    w.u8(m_picture_rate_code);
    w.u32(m_time_code);
    w.u8(m_closed_gop);
    w.u8(m_sequence_pending);
    w.u8(m_group_pending);
    w.bytes(m_intra_matrix, 64);
    w.bytes(m_non_intra_matrix, 64);
    w.u32(m_coding_type);
    w.u16(m_temporal_reference);
    w.u8(m_ends_sequence);
    w.u8(m_follows_sequence_header);
    w.u8(m_follows_group);
    w.u8(m_full_pel_forward);
    w.u8(m_full_pel_backward);
    w.u32(m_forward_f);
    w.u32(m_backward_f);
    w.u32(m_quantizer_scale);
    w.i32(m_macroblock_address);
    for (int p : m_dc_predictor) w.i32(p);
    w.i32(m_forward_vector.x);
    w.i32(m_forward_vector.y);
    w.i32(m_backward_vector.x);
    w.i32(m_backward_vector.y);
    w.u8(m_last_forward);
    w.u8(m_last_backward);
}

// With apply false this only validates; with frames false the fields are replaced and the planes
// stay as they are. The size must cover the planes in either case. A refusal returns false with
// the decoder unchanged, and error may be null.
bool mpeg_video::load(const uint8_t* source, size_t size, const char** error, bool apply, bool frames) {
    auto refuse = [&](const char* what) {
        if (error) *error = what;
        return false;
    };
    // Has to come before any read, since the reader trusts its source to be long enough.
    if (size != state_bytes()) return refuse("state size does not match the decoder");

    // Everything goes into a copy of the fixed fields first; the decoder changes only
    // once every value has passed.
    mpeg_video& s = *this;
    struct fields {
        uint8_t buffer[buffer_capacity];
        uint32_t buffer_bytes, bit_position;
        uint32_t state;
        bool in_picture, has_slice, slice_start;
        uint32_t slice_code;
        int escape, width, height, mb_width, mb_height, luma_stride, chroma_stride;
        double frame_rate;
        uint32_t rate_code, time_code;
        bool closed_gop, sequence_pending, group_pending;
        uint8_t intra[64], non_intra[64];
        uint32_t coding_type, temporal_reference;
        bool ends_sequence, follows_sequence, follows_group, full_forward, full_backward;
        uint32_t forward_f, backward_f, scale;
        int address;
        int dc[3];
        motion_vector forward, backward;
        bool last_forward, last_backward;
    } f;
    reader r{source};
    r.bytes(f.buffer, buffer_capacity);
    f.buffer_bytes = r.u32();
    f.bit_position = r.u32();
    f.state = r.u8();
    f.in_picture = r.flag("in-picture flag");
    f.has_slice = r.flag("picture-has-slice flag");
    f.slice_start = r.flag("slice-start flag");
    f.slice_code = r.u8();
    f.escape = r.i32();
    f.width = r.i32();
    f.height = r.i32();
    f.mb_width = r.i32();
    f.mb_height = r.i32();
    f.luma_stride = r.i32();
    f.chroma_stride = r.i32();
    f.frame_rate = r.f64();
    f.rate_code = r.u8();
    f.time_code = r.u32();
    f.closed_gop = r.flag("closed-gop flag");
    f.sequence_pending = r.flag("sequence-pending flag");
    f.group_pending = r.flag("group-pending flag");
    r.bytes(f.intra, 64);
    r.bytes(f.non_intra, 64);
    f.coding_type = r.u32();
    f.temporal_reference = r.u16();
    f.ends_sequence = r.flag("ends-sequence flag");
    f.follows_sequence = r.flag("follows-sequence-header flag");
    f.follows_group = r.flag("follows-group flag");
    f.full_forward = r.flag("full-pel forward flag");
    f.full_backward = r.flag("full-pel backward flag");
    f.forward_f = r.u32();
    f.backward_f = r.u32();
    f.scale = r.u32();
    f.address = r.i32();
    for (int& p : f.dc) p = r.i32();
    f.forward.x = r.i32();
    f.forward.y = r.i32();
    f.backward.x = r.i32();
    f.backward.y = r.i32();
    f.last_forward = r.flag("last-forward flag");
    f.last_backward = r.flag("last-backward flag");
    if (r.error) return refuse(r.error);

    if (f.buffer_bytes > buffer_capacity) return refuse("buffer length beyond the buffer");
    // Equality is allowed and means everything buffered has been consumed: 10 bytes permit
    // positions 0 to 80.
    if (f.bit_position > 8 * f.buffer_bytes) return refuse("bit position outside the buffered bytes");
    if (f.state > resync) return refuse("parse state");
    // Both sizes zero means no sequence yet. A single zero does not count as that and fails the
    // range test below.
    const bool no_sequence = f.width == 0 && f.height == 0;
    if (!no_sequence && (f.width < 1 || f.height < 1 || f.width > m_maximum_width || f.height > m_maximum_height))
        return refuse("picture size beyond the decoder's maximum");
    // Derived values are recomputed rather than believed. A width of 352 gives 367 / 16 = 22
    // macroblocks and strides of 352 and 176; a width of 0 gives zeros throughout.
    if (f.mb_width != (f.width + 15) / 16 || f.mb_height != (f.height + 15) / 16 ||
        f.luma_stride != 16 * f.mb_width || f.chroma_stride != 8 * f.mb_width)
        return refuse("macroblock counts or strides do not follow from the picture size");
    const int count = f.mb_width * f.mb_height;
    // -1 is the position before the first macroblock. With no sequence the count is 0, so -1 is
    // the only address that passes.
    if (f.address < -1 || f.address >= std::max(count, 0)) return refuse("macroblock address");
    // Escapes add up in steps of 33, and a pending one must still land inside the picture. At
    // 352x240 there are 22 * 15 = 330 macroblocks, so address 290 with escape 33 passes (323) and
    // address 300 is refused (333).
    if (f.escape < 0 || f.escape % 33 != 0 || (f.escape > 0 && f.address + f.escape >= count))
        return refuse("macroblock address escape");
    if (!valid_f(f.forward_f) || !valid_f(f.backward_f)) return refuse("motion vector range");
    if (f.scale > 31) return refuse("quantiser scale");
    // One of the sequence header's rates, none above 60 (NaN refused too).
    if (!(f.frame_rate >= 0 && f.frame_rate <= 60)) return refuse("frame rate");
    if (f.rate_code > 8) return refuse("picture rate code");
    if (f.time_code >= 1u << 25) return refuse("time code");
    if (f.coding_type > 4) return refuse("picture coding type");
    if (f.temporal_reference > 1023) return refuse("temporal reference");
    if (f.slice_code > 0xAF) return refuse("slice code");
    for (int p : f.dc)
        if (p < -(1 << 24) || p > (1 << 24)) return refuse("DC predictor");
    if (!valid_vector(f.forward) || !valid_vector(f.backward)) return refuse("motion vector predictor");
    // A picture in progress needs a sequence, a picture type and the vector ranges it uses.
    const bool picture_states = f.state >= picture_extra && f.state <= macroblock_end;
    if (picture_states && !f.in_picture) return refuse("picture parse state outside a picture");
    // Type 2 needs the forward range and type 3 needs both; types 1 and 4 pass without either. The
    // picture_start state is held to this even when the in-picture flag is clear.
    if ((f.in_picture || f.state == picture_start) &&
        (no_sequence || f.coding_type == 0 || (f.coding_type == 2 && f.forward_f == 0) ||
         (f.coding_type == 3 && (f.forward_f == 0 || f.backward_f == 0))))
        return refuse("picture without its sequence or picture header");
    if (f.state >= macroblock_address && f.state <= macroblock_end && (f.scale == 0 || f.slice_code == 0))
        return refuse("macroblock state without a slice");
    // The frames' bytes take any value.
    if (!apply) return true;

    std::memcpy(s.m_buffer, f.buffer, buffer_capacity);
    // The array's tail past buffer_capacity is not part of the state, so it is cleared rather than
    // left with bytes from before the load.
    std::memset(s.m_buffer + buffer_capacity, 0, sizeof s.m_buffer - buffer_capacity);
    s.m_buffer_bytes = f.buffer_bytes;
    s.m_bit_position = f.bit_position;
    s.m_state = uint8_t(f.state);
    s.m_in_picture = f.in_picture;
    s.m_picture_has_slice = f.has_slice;
    s.m_slice_start = f.slice_start;
    s.m_slice_code = uint8_t(f.slice_code);
    s.m_address_escape = f.escape;
    s.m_width = f.width;
    s.m_height = f.height;
    s.m_mb_width = f.mb_width;
    s.m_mb_height = f.mb_height;
    s.m_luma_stride = f.luma_stride;
    s.m_chroma_stride = f.chroma_stride;
    s.m_frame_rate = f.frame_rate;
    s.m_picture_rate_code = uint8_t(f.rate_code);
    s.m_time_code = f.time_code;
    s.m_closed_gop = f.closed_gop;
    s.m_sequence_pending = f.sequence_pending;
    s.m_group_pending = f.group_pending;
    std::memcpy(s.m_intra_matrix, f.intra, 64);
    std::memcpy(s.m_non_intra_matrix, f.non_intra, 64);
    s.m_coding_type = f.coding_type;
    s.m_temporal_reference = uint16_t(f.temporal_reference);
    s.m_ends_sequence = f.ends_sequence;
    s.m_follows_sequence_header = f.follows_sequence;
    s.m_follows_group = f.follows_group;
    s.m_full_pel_forward = f.full_forward;
    s.m_full_pel_backward = f.full_backward;
    s.m_forward_f = f.forward_f;
    s.m_backward_f = f.backward_f;
    s.m_quantizer_scale = f.scale;
    s.m_macroblock_address = f.address;
    for (int i = 0; i < 3; ++i) s.m_dc_predictor[i] = f.dc[i];
    s.m_forward_vector = f.forward;
    s.m_backward_vector = f.backward;
    s.m_last_forward = f.last_forward;
    s.m_last_backward = f.last_backward;
    if (!frames) return true;
    // The reader now stands just past the fixed fields, where save put the first plane. The
    // lengths are the decoder's own, not taken from the loaded picture size, and match the size
    // check at the top.
    for (frame& fr : s.m_frames) {
        r.bytes(fr.y.data(), m_luma_bytes);
        r.bytes(fr.cb.data(), m_chroma_bytes);
        r.bytes(fr.cr.data(), m_chroma_bytes);
    }
    return true;
}

}  // namespace vantile::cdi::mpeg
