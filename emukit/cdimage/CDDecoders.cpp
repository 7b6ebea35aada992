/*
 * Decodes one LZMA or FLAC hunk held in memory into a buffer whose size the caller already knows,
 * and reports plain success or failure. LZMA takes a single library call with a properties block
 * built here. FLAC runs through a stream decoder whose callbacks share one FlacJob, with a made-up
 * stream header copied in front of the input. Success in both cases means that the output came out
 * at exactly the wanted length.
 */
#include "emukit/cdimage/CDDecoders.h"

#include <FLAC/stream_decoder.h>

#include <cstdlib>
#include <cstring>

#include "LzmaDec.h"

extern "C" void* cdd_alloc(void*, size_t size) { return std::malloc(size); }
extern "C" void cdd_free(void*, void* pointer) { std::free(pointer); }

extern "C" int cdd_lzma_decode(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                               size_t destinationLength) {
    // A raw stream carries no properties, so they are built here: one byte for (pb * 5 + lp) * 9 +
    // lc, here (2 * 5 + 0) * 9 + 3 = 93 = 0x5D, then the dictionary size, low byte first.
    uint32_t dictionary = destinationLength < 4096 ? 4096u : static_cast<uint32_t>(destinationLength);
    Byte props[LZMA_PROPS_SIZE] = {0x5D, static_cast<Byte>(dictionary), static_cast<Byte>(dictionary >> 8),
                                   static_cast<Byte>(dictionary >> 16), static_cast<Byte>(dictionary >> 24)};
    ISzAlloc alloc = {cdd_alloc, cdd_free};
    SizeT outLength = destinationLength;
    SizeT inLength = sourceLength;
    ELzmaStatus status;
    SRes result = LzmaDecode(destination, &outLength, source, &inLength, props, LZMA_PROPS_SIZE, LZMA_FINISH_END,
                             &status, &alloc);
    // Both lengths are in/out arguments, so outLength now holds what was really written; a stream
    // that ends early fails here even if the decoder raised no error.
    return result == SZ_OK && outLength == destinationLength ? 1 : 0;
}

namespace {

// STREAMINFO for 44.1 kHz stereo 16-bit with nothing else known, put before the hunk.
constexpr uint8_t streamHeader[42] = {
    'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22, 0x00, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00, 0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

// Handed to the callbacks as their context pointer, so it must outlive the decoder. `position`
// counts bytes handed out, not bytes decoded, since the decoder buffers its input.
struct FlacJob {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    int16_t* out;
    size_t wanted;  // samples, both channels
    size_t written = 0;
    bool failed = false;
};

FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context) {
    auto* job = static_cast<FlacJob*>(context);
    size_t left = job->size - job->position;
    if (left == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    size_t n = *bytes < left ? *bytes : left;
    std::memcpy(buffer, job->data + job->position, n);
    job->position += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus writeSamples(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                            const FLAC__int32* const buffer[], void* context) {
    auto* job = static_cast<FlacJob*>(context);
    // The copy below reads two channels and narrows to 16 bits, so a frame of another shape has to
    // stop the decode first.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
        job->failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // `wanted` is even and `written` moves by two, so the second store stays in range. With 588
    // pairs wanted, a 1,152-sample block stops at i = 588 and the rest is dropped.
    for (unsigned i = 0; i < frame->header.blocksize && job->written < job->wanted; ++i) {
        job->out[job->written++] = static_cast<int16_t>(buffer[0][i]);
        job->out[job->written++] = static_cast<int16_t>(buffer[1][i]);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC would look for the next frame after an error and carry on, leaving a gap in the sound;
// the flag ends the loop instead.
void reportError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
    static_cast<FlacJob*>(context)->failed = true;
}

}  // namespace

extern "C" int cdd_flac_decode(const uint8_t* source, size_t sourceLength, int16_t* destination, size_t pairs) {
    auto* stream = static_cast<uint8_t*>(cdd_alloc(nullptr, sourceLength + sizeof streamHeader));
    if (!stream) return 0;
    std::memcpy(stream, streamHeader, sizeof streamHeader);
    if (sourceLength) std::memcpy(stream + sizeof streamHeader, source, sourceLength);

    FlacJob job{stream, sourceLength + sizeof streamHeader, 0, destination, pairs * 2};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    bool ok = decoder && FLAC__stream_decoder_init_stream(decoder, readBytes, nullptr, nullptr, nullptr, nullptr,
                                                          writeSamples, nullptr, reportError,
                                                          &job) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    // Stop as soon as the hunk's samples are in: what follows them is subchannel data.
    while (ok && !job.failed && job.written < job.wanted) {
        size_t before = job.written;
        size_t consumed = job.position;
        if (!FLAC__stream_decoder_process_single(decoder)) break;
        FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
        // A metadata block yields no samples, and a frame may come wholly from buffered input, so
        // neither sign alone proves a stall.
        if (job.written == before && job.position == consumed && state == FLAC__STREAM_DECODER_READ_FRAME) break;
    }
    if (decoder) {
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
    }
    cdd_free(nullptr, stream);
    return ok && !job.failed && job.written == job.wanted ? 1 : 0;
}
