// The MPEG-1 video decoder behind the cmpeg_video_ functions. It is resumable: input
// is moved into a small buffer as the parser needs it, and a parse step cut short by
// the end of the data is retried from its start on the next call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "systems/cdi/mpeg/mpeg_video.hpp"

namespace vantile::cdi::mpeg {

struct motion_vector {
    int x = 0, y = 0;
};

class mpeg_video {
public:
    struct limit_hit {};       // the input ran out inside a parse step
    struct invalid_stream {};  // the stream breaks the syntax

    static constexpr uint32_t buffer_capacity = 1360;
    static constexpr size_t fixed_state_bytes = 1602;

    enum state : uint8_t {
        scan, sequence_header, group_header, picture_header, picture_start, picture_extra, slice_header,
        slice_extra, macroblock_address, macroblock, macroblock_end, resync,
    };

    struct frame {
        std::vector<uint8_t> y, cb, cr;
    };

    mpeg_video(int maximum_width, int maximum_height);

    int decode(const uint8_t* data, size_t size, size_t* consumed, const cmpeg_video_areas& areas,
               cmpeg_video_picture_info* info);
    int complete_picture(const cmpeg_video_areas& areas, cmpeg_video_picture_info* info);
    void clear();
    void reset_input();

    uint32_t area_bytes() const { return uint32_t(384 * m_mb_width * m_mb_height); }
    size_t state_bytes() const { return fixed_state_bytes + 3 * (size_t(m_luma_bytes) + 2 * size_t(m_chroma_bytes)); }
    void save(uint8_t* destination) const;
    // The state's fields alone (its first fixed_state_bytes), and plane `index` of the
    // nine that follow them (luma, blue and red of each frame in turn).
    void save_fields(uint8_t* destination) const;
    std::pair<const uint8_t*, size_t> plane(int index) const;
    // With `apply` false it only checks the state, changing nothing; with `frames` false
    // the planes are left as they are (a caller whose planes already hold the state's).
    bool load(const uint8_t* source, size_t size, const char** error, bool apply = true, bool frames = true);

    // Fields kept public for the flat accessors and tests of the macroblock layer.
    uint8_t m_buffer[buffer_capacity + 8] = {};  // 8 spare bytes let peek read whole words
    uint32_t m_buffer_bytes = 0;
    uint32_t m_bit_position = 0;
    uint8_t m_state = scan;
    bool m_in_picture = false;
    bool m_picture_has_slice = false;
    bool m_slice_start = false;
    uint8_t m_slice_code = 0;
    int m_address_escape = 0;

    const uint8_t* m_input = nullptr;
    size_t m_input_size = 0;
    size_t m_input_taken = 0;

    int m_maximum_width, m_maximum_height;
    uint32_t m_luma_bytes, m_chroma_bytes;

    int m_width = 0, m_height = 0;
    int m_mb_width = 0, m_mb_height = 0;
    int m_luma_stride = 0, m_chroma_stride = 0;
    double m_frame_rate = 0;
    uint8_t m_intra_matrix[64] = {};
    uint8_t m_non_intra_matrix[64] = {};
    uint8_t m_picture_rate_code = 0;
    uint32_t m_time_code = 0;
    bool m_closed_gop = false;
    bool m_sequence_pending = false, m_group_pending = false;
    uint32_t m_coding_type = 0;
    uint16_t m_temporal_reference = 0;
    bool m_ends_sequence = false;
    bool m_follows_sequence_header = false, m_follows_group = false;
    bool m_full_pel_forward = false, m_full_pel_backward = false;
    uint32_t m_forward_f = 0, m_backward_f = 0;
    uint32_t m_quantizer_scale = 0;
    int m_macroblock_address = -1;
    int m_dc_predictor[3] = {1024, 1024, 1024};
    motion_vector m_forward_vector, m_backward_vector;
    bool m_last_forward = false, m_last_backward = false;
    frame m_frames[3];
    double m_idct_basis[8][8];

    // Bit reader.
    uint32_t peek(int count);
    void skip(int count) { m_bit_position += uint32_t(count); }
    uint32_t get(int count) {
        const uint32_t v = peek(count);
        skip(count);
        return v;
    }
    uint32_t available_bits() const;
    void drop_consumed_bytes();

    // Macroblock layer (mpeg_video_macroblock.cpp).
    void decode_address();
    void decode_macroblock();
    void reconstruct_block(int index, const int* coefficients, int last, bool intra);
    void idct(const int* natural, int* out) const;
    void predict(bool forward, motion_vector fv, bool backward, motion_vector bv);
    void skipped_macroblock(int address);
    int picture_macroblocks() const { return m_mb_width * m_mb_height; }

private:
    bool run_step(int& result, const cmpeg_video_areas& areas);
    bool scan_start_code(int& result, const cmpeg_video_areas& areas);
    void read_sequence_header();
    void read_group_header();
    void read_picture_header();
    void start_picture(const cmpeg_video_areas& areas);
    bool area_usable(const cmpeg_video_area& area) const { return area.data && area.size >= area_bytes(); }
    void copy_in(frame& f, const uint8_t* area);
    void copy_out(uint8_t* area) const;
    void report(cmpeg_video_picture_info* info) const;
    void abandon_picture();

    uint32_t m_step_start = 0;  // bit position where the running step began
};

// Code tables: a lookup indexed by the next `length` bits gives the code's length
// (0: no code) and value.
struct vlc_entry {
    uint8_t length;
    int16_t value;
};
struct vlc_table {
    int length;
    std::vector<vlc_entry> entries;
};
struct dct_entry {
    uint8_t length;  // 0: no code
    int8_t run;      // -1: escape, -2: end of block
    int16_t level;
};

const vlc_table& address_increment_table();
const vlc_table& macroblock_type_table(uint32_t coding_type);
const vlc_table& coded_block_pattern_table();
const vlc_table& motion_code_table();
const vlc_table& dc_size_table(bool chrominance);
const std::vector<dct_entry>& dct_coefficient_table();  // 16-bit lookup, sign not included
extern const uint8_t zigzag_to_natural[64];
extern const uint8_t default_intra_matrix[64];  // natural order

}  // namespace vantile::cdi::mpeg
