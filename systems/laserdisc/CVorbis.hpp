#pragma once
// A small flat interface over libvorbisfile: open a file, ask its rate and length in
// frames, seek to a frame and read interleaved 16-bit stereo (mono files on both
// channels, wider files their first two channels).

#include <cstdint>

namespace vantile::laserdisc {

struct CVorbisFile;

CVorbisFile* cvorbis_open(const char* path);
void cvorbis_close(CVorbisFile* file);
long cvorbis_rate(const CVorbisFile* file);
int64_t cvorbis_length(const CVorbisFile* file);
int cvorbis_seek(CVorbisFile* file, int64_t frame);
// Frames written (at least 1), 0 at the end of the file, negative on error.
long cvorbis_read(CVorbisFile* file, int16_t* out, long maxFrames);

}  // namespace vantile::laserdisc
