/*
 * Adds runs of decoded Ogg Vorbis frames to two float channels, keeping unread frames in a buffer
 * from one mix call to the next.
 */
#include "systems/laserdisc/LaserdiscAudio.hpp"

#include <algorithm>

namespace vantile::laserdisc {

std::unique_ptr<LaserdiscAudio> LaserdiscAudio::open(const std::string& oggPath) {
    CVorbisFile* f = cvorbis_open(oggPath.c_str());
    if (!f) return nullptr;
    if (cvorbis_rate(f) < 1 || cvorbis_length(f) < 1) {
        cvorbis_close(f);
        return nullptr;
    }
    std::unique_ptr<LaserdiscAudio> a(new LaserdiscAudio());
    a->file_ = f;
    a->sampleRate_ = static_cast<double>(cvorbis_rate(f));
    a->length_ = cvorbis_length(f);
    return a;
}

LaserdiscAudio::~LaserdiscAudio() { cvorbis_close(file_); }

void LaserdiscAudio::mix(int64_t p, int n, float* left, float* right, float leftGain, float rightGain) {
    if (p != nextPosition_) {
        const int64_t t = std::clamp<int64_t>(p, 0, length_);
        ++seeks_;
        // After a failed seek the buffer is placed at the end of the file, so the rest of the run
        // counts as silence before it.
        bufferStart_ = cvorbis_seek(file_, t) == 0 ? t : length_;
        bufferCount_ = bufferUsed_ = 0;
    }
    // Set even when the run ends early, so that following runs past the end do not seek each time.
    nextPosition_ = p + n;
    int done = 0;
    while (p < length_ && done < n) {
        int k;
        const int64_t at = bufferStart_ + bufferUsed_;
        // A run of 735 from -100 leaves 100 frames untouched, then adds 635 from frame 0.
        if (at > p) {
            k = static_cast<int>(std::min<int64_t>(at - p, n - done));  // silence before the buffer
        } else if (bufferUsed_ < bufferCount_) {
            k = std::min(n - done, bufferCount_ - bufferUsed_);
            const int16_t* s = buffer_.data() + 2 * bufferUsed_;
            for (int i = 0; i < k; ++i) {
                left[done + i] += s[2 * i] * leftGain;
                right[done + i] += s[2 * i + 1] * rightGain;
            }
            bufferUsed_ += k;
        } else {
            const long got = cvorbis_read(file_, buffer_.data(), bufferFrames);
            if (got < 1) break;
            // Moves past the buffer just used up; after a seek the count is 0, so the first read
            // stays at the position sought.
            bufferStart_ += bufferCount_;
            bufferCount_ = static_cast<int>(got);
            bufferUsed_ = 0;
            continue;
        }
        done += k;
        p += k;
    }
}

}  // namespace vantile::laserdisc
