#pragma once
// Flat interface to reading 7z archives (decoding by libarchive). The handle is
// opaque; indices count every file of the archive, directories included. A handle is
// used by one thread at a time.
//
// libarchive stands where the LZMA SDK's 7z reader would: the system's packages carry
// only the SDK's LZMA coder (lzma-dev: LzmaDec and LzmaEnc, which the CHD reader uses),
// not its archive reader, while libarchive reads 7z with every coder games are packed
// with. It streams, so in place of one unpacked folder the cache keeps the last member
// and the reader's place: members extracted in archive order, as the library's reader
// does, still decode a solid folder once; going back to an earlier member reopens.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sevenzip_archive sevenzip_archive;

// Opens the archive at a UTF-8 path; NULL when the file can't be opened, isn't a 7z
// archive, or its directory is damaged or over the ceilings.
sevenzip_archive* sevenzip_open(const char* path);
// Opens an archive held in memory (the bytes are copied).
sevenzip_archive* sevenzip_open_memory(const uint8_t* bytes, size_t size);
// Frees everything the handle holds; NULL is ignored.
void sevenzip_close(sevenzip_archive* archive);

uint32_t sevenzip_count(const sevenzip_archive* archive);
// 1 for a directory, else 0 (also for an index out of range).
int sevenzip_is_directory(const sevenzip_archive* archive, uint32_t index);
// Unpacked size in bytes; 0 for an index out of range.
uint64_t sevenzip_size(const sevenzip_archive* archive, uint32_t index);
// The stored CRC-32 with *has_crc set to 1, or 0 with *has_crc set to 0 when the
// archive keeps none for the member (or the index is out of range).
uint32_t sevenzip_crc(const sevenzip_archive* archive, uint32_t index, int32_t* has_crc);
// Copies the member's UTF-8 name into out while it and a NUL fit in capacity (the NUL
// only when the whole name fits); returns the bytes the name needs including the NUL,
// 0 for an index out of range.
size_t sevenzip_name(const sevenzip_archive* archive, uint32_t index, char* out, size_t capacity);
// Unpacks one member: 0 with *data and *size set, 1 on any failure (damage, checksum
// mismatch, encryption, a member over the size ceiling). A member without data gives
// 0 with *data NULL. The bytes stay valid until the next extract or close.
int sevenzip_extract(sevenzip_archive* archive, uint32_t index, const uint8_t** data, size_t* size);
// The same for only the member's first `first` bytes (all of it when it holds no more),
// unpacked no further; a member's start is not checked against its CRC.
int sevenzip_extract_first(sevenzip_archive* archive, uint32_t index, uint64_t first, const uint8_t** data,
                           size_t* size);

#ifdef __cplusplus
}
#endif
