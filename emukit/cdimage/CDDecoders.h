#pragma once
/* Flat functions between the CHD reader and the LZMA and FLAC decoders. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raw LZMA (lc 3, lp 0, pb 2, dictionary = destination length, at least 4 KiB) into
   exactly destinationLength bytes. 1 on success, else 0. */
int cdd_lzma_decode(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength);

/* FLAC frames without stream marker or metadata, 44.1 kHz stereo 16-bit, into exactly
   `pairs` interleaved stereo sample pairs. 1 on success, else 0. */
int cdd_flac_decode(const uint8_t* source, size_t sourceLength, int16_t* destination, size_t pairs);

/* The C heap, as the allocator handed to the LZMA decoder. */
void* cdd_alloc(void* context, size_t size);
void cdd_free(void* context, void* pointer);

#ifdef __cplusplus
}
#endif
