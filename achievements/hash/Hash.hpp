/*
 * Declares what the hashing methods share: an iterator that gives one game by path, by bytes in
 * memory or both, and functions that pick bytes of that game and feed them to MD5. A method takes
 * the iterator as const, reads files and tracks through the wrappers that also take it, and writes
 * its text to hash. An MD5 context runs from ach_md5_init through its appends to
 * ach_hash_finalize, or to ach_md5_release when the method gives up. The cartridge methods return
 * zero on failure, which lets one method pass another's result straight up.
 */
#pragma once
// Game hashing: the MD5 text the service knows a game by, over a console-specific
// selection of the game's bytes.

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

namespace vantile::ach {

// Declared ahead because the callback table takes iterator pointers while the iterator holds the
// callback table by value.
struct ach_hash_iterator;

// Handles are untyped pointers, so a handle must go back to functions of the same set that opened
// it: file handles to seek, tell, read and close, track handles to the sector and track functions.
struct ach_hash_callbacks {
    void (*verbose_message)(const char* message, const ach_hash_iterator* iterator);
    void (*error_message)(const char* message, const ach_hash_iterator* iterator);
    void* (*open)(const char* path);
    void (*seek)(void* handle, int64_t offset, int origin);
    int64_t (*tell)(void* handle);
    // The result is the number of bytes that arrived. Methods compare it with count, and a smaller
    // number ends a hashing loop or, for a required header, fails the method.
    size_t (*read)(void* handle, void* buffer, size_t count);
    void (*close)(void* handle);
    void* (*open_track)(const char* path, uint32_t track);
    size_t (*read_sector)(void* track_handle, uint32_t sector, void* buffer, size_t count);
    void (*close_track)(void* track_handle);
    uint32_t (*first_track_sector)(void* track_handle);
    void* (*open_track_iterator)(const char* path, uint32_t track, const ach_hash_iterator* iterator);
    int (*get_cia_normal_key)(uint8_t common_key_index, uint8_t out_normal_key[16]);
    int (*get_ncch_normal_keys)(const uint8_t key_y[16], uint8_t key_slot, const uint8_t* program_id,
                                uint8_t out_primary_key[16], uint8_t out_secondary_key[16]);
};

// The memory-stream source of one iterator (kept per iterator so hashes on several
// threads never share it).
struct ach_hash_memory_source {
    const uint8_t* data;
    size_t size;
};

struct ach_hash_iterator {
    // Null means there are no bytes in memory. ach_hash_neogeo_cart and ach_hash_arduboy test for
    // that and turn to the path, while methods such as ach_hash_lynx read the buffer directly and
    // need it set.
    const uint8_t* buffer;
    size_t buffer_size;
    // A slot is one byte wide, so it can hold ids up to 255 although the hash functions take
    // console_id as uint32_t.
    uint8_t consoles[12];
    int index;
    char* path;  // owned copy, or the caller's text in the generate-from-file form
    void* userdata;
    // Held by value, so changing the table of one iterator leaves other iterators as they were.
    ach_hash_callbacks callbacks;
    ach_hash_memory_source memory_source;
    uint8_t owns_path;
    uint8_t from_buffered_file;  // the buffer was read from the path: never back to the file dispatch
};

// Special track requests of the CD reader.
constexpr uint32_t ACH_HASH_CDTRACK_FIRST_DATA = 4294967295u;
// The special requests count down from the top of uint32_t, far above the 99 tracks a CD can have,
// so a real track number can't be mistaken for one.
constexpr uint32_t ACH_HASH_CDTRACK_LAST = 4294967294u;
constexpr uint32_t ACH_HASH_CDTRACK_LARGEST = 4294967293u;
constexpr uint32_t ACH_HASH_CDTRACK_FIRST_OF_SECOND_SESSION = 4294967292u;

// 67108864 bytes. The N64 and .neo file methods hash only this much of longer data, so changing
// the value changes the hashes of games above the smaller of the two limits.
constexpr size_t ACH_HASH_MAX_SIZE = 64u * 1024 * 1024;
// A ZIP central directory larger than this is refused.
constexpr uint32_t ACH_HASH_MAX_ZIP_DIRECTORY = 16u * 1024 * 1024;

void ach_hash_initialize_iterator(ach_hash_iterator* iterator, const char* path, const uint8_t* buffer, size_t size);
void ach_hash_merge_callbacks(ach_hash_iterator* iterator, const ach_hash_callbacks* callbacks);
void ach_hash_destroy_iterator(ach_hash_iterator* iterator);
int ach_hash_iterate(char hash[33], ach_hash_iterator* iterator);
// In this and the other functions hash must have room for 33 chars, the 32 hex digits of an MD5
// and the terminator. The array size in a parameter is not enforced, since it decays to a pointer.
int ach_hash_generate(char hash[33], uint32_t console_id, ach_hash_iterator* iterator);
int ach_hash_generate_from_buffer(char hash[33], uint32_t console_id, const uint8_t* buffer, size_t size);
int ach_hash_generate_from_file(char hash[33], uint32_t console_id, const char* path);

// ---- internals shared by the methods ----
struct ach_md5_ctx {
    // A pointer to OpenSSL's context, so a copy of this struct refers to the same running hash.
    // Pass it by address, as the ZIP and DOSZ code does to add several archives to one hash.
    EVP_MD_CTX* ctx;
};
// Appends made in several calls hash the same as one call with the joined bytes, which is why
// methods are free to read in chunks of their own size.
void ach_md5_init(ach_md5_ctx* md5);
void ach_md5_append(ach_md5_ctx* md5, const void* data, size_t size);
void ach_md5_finish(ach_md5_ctx* md5, uint8_t digest[16]);
void ach_md5_release(ach_md5_ctx* md5);  // for a context abandoned unfinished

int ach_hash_from_buffer(char hash[33], uint32_t console_id, const ach_hash_iterator* iterator);
int ach_hash_from_file(char hash[33], uint32_t console_id, const ach_hash_iterator* iterator);
// The cartridge methods end here once they have chosen where the data starts: data and size are
// what remains after a header, and may differ from the iterator's own buffer.
int ach_hash_buffer(char hash[33], const uint8_t* data, size_t size, const ach_hash_iterator* iterator);
int ach_hash_whole_file(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_buffered_file(char hash[33], uint32_t console_id, const ach_hash_iterator* iterator);
// Last step of a method that built its own context. Its result is returned as the method's result,
// and the method doesn't touch the context afterwards.
int ach_hash_finalize(const ach_hash_iterator* iterator, ach_md5_ctx* md5, char hash[33]);
int ach_hash_generate_from_playlist(char hash[33], uint32_t console_id, const ach_hash_iterator* iterator);
char* ach_hash_get_first_item_from_playlist(const ach_hash_iterator* iterator);

void* ach_file_open(const ach_hash_iterator* iterator, const char* path);
// Callers pass 0 for the start of the file and 2 for its end, the usual values of SEEK_SET and
// SEEK_END. Seeking to the end and then calling ach_file_tell is how they learn a file's size.
void ach_file_seek(const ach_hash_iterator* iterator, void* handle, int64_t offset, int origin);
int64_t ach_file_tell(const ach_hash_iterator* iterator, void* handle);
size_t ach_file_read(const ach_hash_iterator* iterator, void* handle, void* buffer, size_t count);
void ach_file_close(const ach_hash_iterator* iterator, void* handle);

const char* ach_path_get_filename(const char* path);
const char* ach_path_get_extension(const char* path);
bool ach_path_compare_extension(const char* path, const char* ext);
// Swaps in place. stop is one past the last byte, so callers pass buffer plus the count just read.
void ach_hash_byteswap16(uint8_t* buffer, const uint8_t* stop);
void ach_hash_byteswap32(uint8_t* buffer, const uint8_t* stop);

void ach_hash_iterator_verbose(const ach_hash_iterator* iterator, const char* message);
// The attribute lets the compiler check arguments from the third on against the format. Sizes must
// therefore match it, which is why callers cast them to unsigned for %u.
void ach_hash_iterator_verbose_formatted(const ach_hash_iterator* iterator, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Methods return this value directly as their own failure, and callers such as ach_hash_arduboyfx
// test for zero.
int ach_hash_iterator_error(const ach_hash_iterator* iterator, const char* message);
int ach_hash_iterator_error_formatted(const ach_hash_iterator* iterator, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Joins a name from a sheet or playlist to the folder of `sheet`; null for names that
// are absolute or climb out of that folder.
char* ach_hash_resolve_relative(const char* sheet, const char* name, size_t name_length);

// ---- cartridge and file methods ----
int ach_hash_snes(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_nes(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_pce(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_lynx(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_7800(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_scv(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_n64(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_nintendo_ds(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_neogeo_cart(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_arcade(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_arduboy(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_arduboyfx(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_ms_dos(char hash[33], const ach_hash_iterator* iterator);
using ach_hash_zip_filter = int (*)(const char* name, size_t name_length, uint64_t uncompressed_size, void* context);
// Filter results: 0 hashes the entry, a positive value leaves it out and a negative one stops the
// scan and fails the call. A null filter takes every file entry. The name passed in has no
// terminator, so a filter must use name_length.
int ach_hash_zip_file(ach_md5_ctx* md5, void* file, const ach_hash_iterator* iterator, ach_hash_zip_filter filter,
                      void* filter_context);

// ---- disc methods ----
int ach_hash_3do(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_dreamcast(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_psx(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_ps2(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_psp(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_ps3(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_sega_cd(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_pce_cd(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_pce_track(char hash[33], void* track, const ach_hash_iterator* iterator);
int ach_hash_pcfx_cd(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_neogeo_cd(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_jaguar_cd(char hash[33], const ach_hash_iterator* iterator);
uint32_t ach_hash_find_playstation_executable(const ach_hash_iterator* iterator, void* track, const char* key,
                                              const char* prefix, char name[64], uint32_t* size);

// ---- GameCube, Wii, 3DS ----
int ach_hash_gamecube(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_wii(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_nintendo_3ds(char hash[33], const ach_hash_iterator* iterator);
int ach_hash_nintendo_disc_partition(ach_md5_ctx* md5, const ach_hash_iterator* iterator, void* file, uint32_t partition,
                                     uint8_t shift);
bool ach_aes128_cbc_decrypt(const uint8_t key[16], uint8_t iv[16], uint8_t* data, size_t size);
bool ach_aes128_ecb_encrypt(const uint8_t key[16], const uint8_t* in, uint8_t* out, size_t size);
void ach_aes128_ctr_xcrypt(const uint8_t key[16], uint8_t counter[16], uint8_t* data, size_t size);

// ---- CD reader and ISO 9660 ----
void* ach_cdreader_open_track_iterator(const char* path, uint32_t track, const ach_hash_iterator* iterator);
size_t ach_cdreader_read_sector(void* track_handle, uint32_t sector, void* buffer, size_t count);
void ach_cdreader_close_track(void* track_handle);
uint32_t ach_cdreader_first_track_sector(void* track_handle);
void* ach_cd_open_track(const ach_hash_iterator* iterator, uint32_t track);
size_t ach_cd_read_sector(const ach_hash_iterator* iterator, void* track, uint32_t sector, void* buffer, size_t count);
void ach_cd_close_track(const ach_hash_iterator* iterator, void* track);
uint32_t ach_cd_first_track_sector(const ach_hash_iterator* iterator, void* track);
uint32_t ach_cd_find_file_sector(const ach_hash_iterator* iterator, void* track, const char* path, uint32_t* size);
int ach_hash_cd_file(ach_md5_ctx* md5, const ach_hash_iterator* iterator, void* track, uint32_t sector,
                     const char* name, uint32_t size, const char* description);

}  // namespace vantile::ach
