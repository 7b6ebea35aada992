/*
 * Maps disk image files into memory, attaches them to drives and copies 512-byte blocks between
 * them and a 64K memory bank. The system keeps one list of files, which it owns, and one of
 * drives, whose storage is the caller's. Writes to block images leave the image alone: they go to
 * an overlay, a second file beside the image with a bitmap of changed blocks, and reads pick the
 * overlay or the image block by block. Drives are registered first, then a file is loaded and
 * given to a drive, which from then on disposes of it when another replaces it.
 */
#include "systems/apple2/disk/a2e_dd.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace vantile::apple2 {

namespace {

constexpr uint32_t kOverlayMagic = 0x41324F56;  // "VO2A"
// 280 blocks of 512 bytes. An image of exactly this size gets no overlay, so its writes go to the
// image itself.
constexpr uint32_t kFloppyBytes = 143360;

// Works byte by byte, so neither alignment nor the host's byte order matters.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void md5(const uint8_t* data, size_t size, uint8_t out[16]) {
    unsigned int len = 16;
    if (EVP_Digest(data, size, out, &len, EVP_md5(), nullptr) != 1) std::memset(out, 0, 16);
}

uint32_t bitmapWords(uint32_t blocks) { return (blocks + 63) / 64; }
// A 64-byte header, the bitmap in whole 64-bit words, then room for every block. For 1600 blocks
// that is 64 + 25 x 8 + 819200 = 819464 bytes.
size_t overlaySize(uint32_t blocks) { return 64 + 8 * size_t(bitmapWords(blocks)) + 512 * size_t(blocks); }

bool isBlockImage(const a2e_dd_file_t* f) { return f && f->format == A2E_DD_PO && f->size != kFloppyBytes; }

// The block count comes from the header, which must therefore be checked or filled in before this
// call. The pointers lead into the file's memory and are good until it is disposed of;
// a2e_dd_file_dispose clears them for registered drives.
void attachOverlay(a2e_dd_t* d, a2e_dd_file_t* f) {
    d->overlay.file = f;
    d->overlay.header = f->start;
    d->overlay.bitmap = f->start + 64;
    d->overlay.blocks = f->start + 64 + 8 * size_t(bitmapWords(le32(f->start + 12)));
}

void dropOverlay(a2e_dd_t* d) {
    if (d->overlay.file) a2e_dd_file_dispose(d->dd, d->overlay.file);
    d->overlay = {};
}

a2e_dd_file_t* addFile(a2e_dd_system_t* dd, a2e_dd_file_t* f) {
    f->next = dd->files;
    dd->files = f;
    return f;
}

}  // namespace

// Forgets both lists without releasing anything, so it is for a system that holds no files.
void a2e_dd_system_init(a2e_dd_system_t* dd) { *dd = {}; }

void a2e_dd_system_dispose(a2e_dd_system_t* dd) {
    while (dd->files) a2e_dd_file_dispose(dd, dd->files);
    // Cleared last, because disposing of a file walks the drives to clear their pointers to it.
    dd->drives = nullptr;
}

// Appends in array order after drives already registered. The list links through the array itself,
// so the array must stay in place as long as the system uses it.
void a2e_dd_register_drives(a2e_dd_system_t* dd, a2e_dd_t* drives, int count) {
    a2e_dd_t** at = &dd->drives;
    while (*at) at = &(*at)->next;
    for (int i = 0; i < count; ++i) {
        drives[i].next = nullptr;
        drives[i].dd = dd;
        *at = &drives[i];
        at = &drives[i].next;
    }
}

// Upper and lower case are equal, and 0 means unknown. The match runs to the end of the path, so
// "games.d/disk" compares ".d/disk" and finds nothing.
uint8_t a2e_dd_format_of(const std::string& pathname) {
    const size_t dot = pathname.rfind('.');
    if (dot == std::string::npos) return 0;
    static const struct {
        const char* suffix;
        uint8_t format;
    } kSuffixes[] = {{".po", 3}, {".hdv", 3}, {".2mg", 4}, {".dsk", 5}, {".do", 6}, {".nib", 7}, {".woz", 8}};
    for (const auto& s : kSuffixes)
        if (strcasecmp(pathname.c_str() + dot, s.suffix) == 0) return s.format;
    return 0;
}

// A flags value of 2 asks for write access, any other for reading. When writing is refused the
// file is opened for reading instead, so a caller that must write has to look at read_only.
a2e_dd_file_t* a2e_dd_file_load(a2e_dd_system_t* dd, const std::string& pathname, int flags) {
    static const char* fn = "a2e_dd_file_load";
    const bool wantWrite = flags == 2;
    // Opened, never created: a missing image is an error, not an empty file.
    int fd = ::open(pathname.c_str(), (wantWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    bool writable = wantWrite;
    if (fd < 0) {
        std::printf("%s: %s: Retrying Read only\n", fn, pathname.c_str());
        if (wantWrite) fd = ::open(pathname.c_str(), O_RDONLY | O_CLOEXEC);
        writable = false;
        if (fd < 0) {
            std::printf("%s: %s: Failed to open: %s\n", fn, pathname.c_str(), std::strerror(errno));
            return nullptr;
        }
    }
    struct stat st;
    // An empty file can't be mapped, and the upper limit keeps the size within the 32-bit field.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0x7FFFFFFF) {
        std::printf("%s: %s: %s\n", fn, pathname.c_str(), std::strerror(errno ? errno : EINVAL));
        ::close(fd);
        return nullptr;
    }
    // Stores into a shared mapping reach the file. The read-only mapping has no write permission,
    // and a store there would crash, so a2e_dd_write tests read_only first.
    void* p = ::mmap(nullptr, size_t(st.st_size), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                     writable ? MAP_SHARED : MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        std::printf("%s: %s: %s\n", fn, pathname.c_str(), std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    auto* f = new a2e_dd_file_t;
    f->pathname = pathname;
    f->fd = fd;
    f->size = uint32_t(st.st_size);
    f->read_only = writable ? 0 : 1;
    f->start = static_cast<uint8_t*>(p);
    f->format = a2e_dd_format_of(pathname);
    // A .2mg image has a 64-byte header before its blocks. map skips it, while start stays at the
    // base that munmap needs.
    f->map = f->start + (f->format == A2E_DD_2MG && f->size > 64 ? 64 : 0);
    const size_t dot = pathname.rfind('.');
    if (dot != std::string::npos) std::printf("%s: suffix %s, format %d\n", fn, pathname.c_str() + dot, f->format);
    return addFile(dd, f);
}

a2e_dd_file_t* a2e_dd_file_in_ram(a2e_dd_system_t* dd, const std::string& pathname, uint32_t size) {
    auto* f = new a2e_dd_file_t;
    f->pathname = pathname;
    f->format = A2E_DD_RAM;
    f->size = size;
    // Zero-filled, as a freshly extended file would be, and never of length 0.
    f->start = f->map = new uint8_t[size ? size : 1]();
    return addFile(dd, f);
}

// Unlinks the file and clears the drives' pointers before the memory goes, so no registered drive
// is left with a dead file or overlay. The caller's own pointer is dead afterwards.
void a2e_dd_file_dispose(a2e_dd_system_t* dd, a2e_dd_file_t* file) {
    if (!file) return;
    for (a2e_dd_file_t** at = &dd->files; *at; at = &(*at)->next)
        if (*at == file) {
            *at = file->next;
            break;
        }
    for (a2e_dd_t* d = dd->drives; d; d = d->next) {
        if (d->file == file) d->file = nullptr;
        if (d->overlay.file == file) d->overlay = {};
    }
    // A negative descriptor marks a file held in RAM, whose memory came from new[] and not from
    // mmap.
    if (file->fd < 0) {
        delete[] file->start;
    } else {
        ::munmap(file->start, file->size);
        ::close(file->fd);
    }
    delete file;
}

// A null file just empties the drive. Giving it the file it already holds changes nothing;
// otherwise the old file is disposed of, along with its overlay.
int a2e_dd_drive_load(a2e_dd_t* drive, a2e_dd_file_t* file) {
    if (drive->file == file) return 0;
    if (drive->file) {
        std::printf("%s: %s unloading %s\n", "a2e_dd_drive_load", drive->name.c_str(), drive->file->pathname.c_str());
        dropOverlay(drive);
        a2e_dd_file_dispose(drive->dd, drive->file);
        drive->file = nullptr;
    }
    if (!file) return 0;
    std::printf("%s: %s loading %s\n", "a2e_dd_drive_load", drive->name.c_str(), file->pathname.c_str());
    drive->file = file;
    // Having no overlay is normal here, since the first write makes one. A drive with ro set loads
    // none and reads the image's own blocks.
    if (!drive->ro && a2e_dd_overlay_load(drive) != 0)
        std::printf("%s: No overlay to load, we're fine for now\n", drive->name.c_str());
    return 0;
}

// The suffix is the file name's: a dot in a folder's name ("games.d/disk") is no suffix
// and must not cut the path there.
std::string a2e_dd_overlay_path(const std::string& pathname) {
    // "disks/game.po" and "disks/game.hdv" both give "disks/game.a2ov"; the size and digest checks
    // in a2e_dd_overlay_load tell whose overlay it is.
    const size_t dot = pathname.rfind('.');
    const size_t slash = pathname.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return pathname + ".a2ov";
    return pathname.substr(0, dot) + ".a2ov";
}

int a2e_dd_overlay_load(a2e_dd_t* drive) {
    a2e_dd_file_t* img = drive->file;
    if (!isBlockImage(img)) return -1;
    const std::string path = a2e_dd_overlay_path(img->pathname);
    // Tried for read and write first, because a2e_dd_file_load would fall back to a read-only
    // mapping, which can't take changed blocks.
    int probe = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (probe < 0) {
        std::printf("%s: overlay %s: %s\n", drive->name.c_str(), path.c_str(), std::strerror(errno));
        return -1;
    }
    ::close(probe);
    a2e_dd_file_t* f = a2e_dd_file_load(drive->dd, path, 2);
    if (!f) return -1;
    const uint32_t blocks = img->size >> 9;
    const char* fault = nullptr;
    uint8_t digest[16];
    // The order matters: the length is tested before any header field is read, and the digest,
    // which reads the whole image, comes last. It ties the overlay to the image's contents, so an
    // image changed elsewhere no longer matches.
    if (f->size < 64 || le32(f->start) != kOverlayMagic) fault = "invalid magic";
    else if (le32(f->start + 4) != 1) fault = "invalid version";
    else if (le32(f->start + 12) != blocks || f->size < overlaySize(blocks)) fault = "invalid size";
    else if (md5(img->start, img->size, digest), std::memcmp(digest, f->start + 16, 16) != 0) fault = "mismatched HASH!";
    if (fault) {
        std::printf("Overlay file %s has %s\n", path.c_str(), fault);
        // Releases the mapping; the rejected file itself stays on disk.
        a2e_dd_file_dispose(drive->dd, f);
        return -1;
    }
    attachOverlay(drive, f);
    return 0;
}

// Called on every write but does its work once per image. 0 also covers images that take no
// overlay, so the caller must still test overlay.file.
int a2e_dd_overlay_prepare(a2e_dd_t* drive) {
    a2e_dd_file_t* img = drive->file;
    if (!img) return -1;
    if (drive->overlay.file || !isBlockImage(img)) return 0;
    const std::string path = a2e_dd_overlay_path(img->pathname);
    std::printf("%s: %s Preparing Overlay file\n", drive->name.c_str(), path.c_str());
    const uint32_t blocks = img->size >> 9;
    const size_t size = overlaySize(blocks);
    // Private to the user, and never over an existing file: an overlay that belongs to
    // another image (or anything else of that name) stays as it is.
    a2e_dd_file_t* f = nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Extending the file fills it with zeros, so the bitmap starts with no block marked as
        // changed.
        const bool sized = ::ftruncate(fd, off_t(size)) == 0;
        ::close(fd);
        if (sized) f = a2e_dd_file_load(drive->dd, path, 2);
        // The header is written through the mapping below, so a read-only one is of no use. The
        // file removed here is one this call created, as O_EXCL guarantees.
        if (!f || f->read_only) {
            if (f) a2e_dd_file_dispose(drive->dd, f);
            f = nullptr;
            ::unlink(path.c_str());
        }
    }
    if (!f) {
        std::printf("%s: Failed to create overlay file %s: %s\n", drive->name.c_str(), path.c_str(),
                    std::strerror(fd < 0 ? errno : EIO));
        std::printf("%s: Allocating a RAM one, lost on quit!\n", drive->name.c_str());
        f = a2e_dd_file_in_ram(drive->dd, path, uint32_t(size));
    }
    std::memset(f->start, 0, 64);
    put32(f->start, kOverlayMagic);
    put32(f->start + 4, 1);
    put32(f->start + 12, blocks);
    // The digest stays right while the overlay is in use, because writes no longer touch the
    // image.
    md5(img->start, img->size, f->start + 16);
    attachOverlay(drive, f);
    return 0;
}

// bank must hold 65536 bytes, as addresses wrap from 0xFFFF to 0. The limit of 127 blocks, 65024
// bytes, keeps a transfer from wrapping onto itself. Blocks past the end are skipped and still
// return 0: 4 blocks from 1598 of a 1600-block image copy two.
int a2e_dd_read(a2e_dd_t* drive, uint8_t* bank, uint16_t addr, uint32_t block, uint32_t count) {
    a2e_dd_file_t* img = drive->file;
    if (!img) return -1;
    if (count > 127) count = 127;
    // The header before map is left out: a .2mg file of 819264 bytes has 1600 blocks.
    const uint32_t blocks = uint32_t((img->size - uint32_t(img->map - img->start)) >> 9);
    for (uint32_t k = 0; k < count && block + k < blocks; ++k) {
        const uint32_t b = block + k;
        // The highest bit of each byte is the lowest block: block 10 is byte 1, mask 0x20.
        // a2e_dd_write must use the same order.
        const bool changed = drive->overlay.file && (drive->overlay.bitmap[b >> 3] >> (7 - (b & 7)) & 1);
        const uint8_t* src = changed ? drive->overlay.blocks + 512 * size_t(b) : img->map + 512 * size_t(b);
        for (uint32_t i = 0; i < 512; ++i) bank[uint16_t(addr + 512 * k + i)] = src[i];
    }
    return 0;
}

int a2e_dd_write(a2e_dd_t* drive, const uint8_t* bank, uint16_t addr, uint32_t block, uint32_t count) {
    a2e_dd_file_t* img = drive->file;
    if (!img || drive->ro) return -1;
    a2e_dd_overlay_prepare(drive);
    if (count > 127) count = 127;
    const uint32_t blocks = uint32_t((img->size - uint32_t(img->map - img->start)) >> 9);
    for (uint32_t k = 0; k < count && block + k < blocks; ++k) {
        const uint32_t b = block + k;
        uint8_t* dst;
        if (drive->overlay.file) {
            // Marking the block needs no copy of the image's data first, since a write always
            // replaces all 512 bytes.
            drive->overlay.bitmap[b >> 3] = uint8_t(drive->overlay.bitmap[b >> 3] | 0x80 >> (b & 7));
            dst = drive->overlay.blocks + 512 * size_t(b);
        } else {
            // Reached for images without an overlay, where the bytes go straight into the mapped
            // file. read_only doesn't change during the loop, so this returns before any block is
            // copied.
            if (img->read_only) return -1;
            dst = img->map + 512 * size_t(b);
        }
        for (uint32_t i = 0; i < 512; ++i) dst[i] = bank[uint16_t(addr + 512 * k + i)];
    }
    return 0;
}

}  // namespace vantile::apple2
