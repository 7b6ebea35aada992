/*
 * Wraps a libvorbisfile decoder in a heap object that callers hold as an opaque pointer. Opening
 * reads the format and length once, so the getters need no further library calls. Reading decodes
 * stereo straight into the caller's buffer and passes other channel counts through a scratch
 * buffer that the object owns and closing frees.
 */
#include "systems/laserdisc/CVorbis.hpp"

#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <new>

namespace vantile::laserdisc {

struct CVorbisFile {
    OggVorbis_File vf;
    bool opened = false;
    int channels = 0;
    long rate = 0;
    int64_t length = 0;
    int16_t* scratch = nullptr;
    long scratchFrames = 0;
};

CVorbisFile* cvorbis_open(const char* path) {
    auto* f = new (std::nothrow) CVorbisFile();
    if (!f) return nullptr;
    if (ov_fopen(path, &f->vf) == 0) {
        f->opened = true;
        const vorbis_info* info = ov_info(&f->vf, -1);
        if (info && info->channels > 0) {
            f->channels = info->channels;
            f->rate = info->rate;
            f->length = ov_pcm_total(&f->vf, -1);
            return f;
        }
    }
    // Serves both failures: opened tells the close whether the library holds anything that
    // ov_clear must release.
    cvorbis_close(f);
    return nullptr;
}

void cvorbis_close(CVorbisFile* f) {
    if (!f) return;
    if (f->opened) ov_clear(&f->vf);
    std::free(f->scratch);
    delete f;
}

long cvorbis_rate(const CVorbisFile* f) { return f->rate; }
int64_t cvorbis_length(const CVorbisFile* f) { return f->length; }

int cvorbis_seek(CVorbisFile* f, int64_t frame) { return ov_pcm_seek(&f->vf, frame); }

long cvorbis_read(CVorbisFile* f, int16_t* out, long maxFrames) {
    if (maxFrames < 1) return 0;
    const int ch = f->channels;
    int16_t* into = out;
    // Other layouts cannot decode into out: more than two channels would overrun it, and mono
    // samples would be overwritten while being doubled.
    if (ch != 2) {
        if (f->scratchFrames < maxFrames) {
            std::free(f->scratch);
            f->scratch = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(maxFrames) * ch));
            // Recording 0 after a failed allocation makes the next read try again.
            f->scratchFrames = f->scratch ? maxFrames : 0;
            if (!f->scratch) return -1;
        }
        into = f->scratch;
    }
    long bytes;
    int section = 0;
    do {
        // Asks for little-endian, 16-bit, signed samples. One call may return fewer frames than
        // asked for, and a gap in the data, OV_HOLE, is skipped by reading on.
        bytes = ov_read(&f->vf, reinterpret_cast<char*>(into), static_cast<int>(maxFrames * 2 * ch), 0, 2, 1, &section);
    } while (bytes == OV_HOLE);
    if (bytes < 1) return bytes;
    // Bytes to frames: 4096 bytes of stereo are 4096 / 4 = 1024 frames.
    const long frames = bytes / (2 * ch);
    if (ch == 1) {
        for (long i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = into[i];
    } else if (ch > 2) {
        for (long i = 0; i < frames; ++i) {
            out[2 * i] = into[i * ch];
            out[2 * i + 1] = into[i * ch + 1];
        }
    }
    return frames;
}

}  // namespace vantile::laserdisc
