// Flat interface of the MPEG-1 video decoder used by the cartridge's video chip.
// Every function is safe to call with any stream bytes: no exception leaves them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantile::cdi {

struct cmpeg_video_handle;

// Results of cmpeg_video_decode and cmpeg_video_complete_picture.
enum cmpeg_video_result : int {
    cmpeg_video_picture_header = 0,  // call again with the picture's areas
    cmpeg_video_picture_done = 1,    // the picture was copied into `current`
    cmpeg_video_sequence_end = 2,
    cmpeg_video_need_data = 3,
    cmpeg_video_stream_error = 4,
};

// A caller-owned picture: Y, then Cb, then Cr, packed (see cmpeg_video_area_bytes).
struct cmpeg_video_area {
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

struct cmpeg_video_areas {
    cmpeg_video_area current, forward, backward;
};

struct cmpeg_video_picture_info {
    int width = 0, height = 0;
    double frame_rate = 0;
};

// Null when a limit is not positive or memory runs out.
cmpeg_video_handle* cmpeg_video_create(int maximum_width, int maximum_height);
void cmpeg_video_destroy(cmpeg_video_handle* handle);

int cmpeg_video_decode(cmpeg_video_handle* handle, const uint8_t* data, size_t size, size_t* consumed,
                       const cmpeg_video_areas& areas, cmpeg_video_picture_info* info);
int cmpeg_video_complete_picture(cmpeg_video_handle* handle, const cmpeg_video_areas& areas,
                                 cmpeg_video_picture_info* info);

// Bytes one picture area needs for the current sequence (0 before a sequence header).
uint32_t cmpeg_video_area_bytes(const cmpeg_video_handle* handle);

uint32_t cmpeg_video_coding_type(const cmpeg_video_handle* handle);
uint32_t cmpeg_video_temporal_reference(const cmpeg_video_handle* handle);
bool cmpeg_video_picture_ends_sequence(const cmpeg_video_handle* handle);
bool cmpeg_video_picture_follows_sequence_header(const cmpeg_video_handle* handle);
bool cmpeg_video_picture_follows_group(const cmpeg_video_handle* handle);
uint32_t cmpeg_video_picture_rate_code(const cmpeg_video_handle* handle);
uint32_t cmpeg_video_time_code(const cmpeg_video_handle* handle);

void cmpeg_video_clear(cmpeg_video_handle* handle);
void cmpeg_video_reset_input(cmpeg_video_handle* handle);

size_t cmpeg_video_state_bytes(const cmpeg_video_handle* handle);
void cmpeg_video_save(const cmpeg_video_handle* handle, uint8_t* destination);
// The state in parts, for a caller that writes the planes straight from the decoder: its
// fields (the first cmpeg_video_state_bytes less the planes' bytes), then plane `index`
// of cmpeg_video_planes in order (each frame's luma, blue and red).
inline constexpr int cmpeg_video_planes = 9;
size_t cmpeg_video_field_bytes(const cmpeg_video_handle* handle);
void cmpeg_video_save_fields(const cmpeg_video_handle* handle, uint8_t* destination);
const uint8_t* cmpeg_video_plane(const cmpeg_video_handle* handle, int index, size_t* bytes);
// False (decoder unchanged) when the size is wrong or a field holds a value no
// decoding reaches; `error` (optional) then names the field. With `planes` false
// (fuzz-only) the planes are left as they are: the caller knows they hold the state's.
bool cmpeg_video_load(cmpeg_video_handle* handle, const uint8_t* source, size_t size, const char** error = nullptr,
                      bool planes = true);
// Whether cmpeg_video_load would take the state, leaving the decoder as it is.
bool cmpeg_video_check(const cmpeg_video_handle* handle, const uint8_t* source, size_t size, const char** error = nullptr);

}  // namespace vantile::cdi
