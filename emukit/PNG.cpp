/*
 * Encoding packs pixels into bytes, points one row pointer at each line and lets libpng write
 * through a callback into a growing vector. Decoding checks the signature, has libpng convert the
 * image to four bytes per pixel, checks the size and only then allocates and fills the pixels.
 * Errors inside libpng jump back to the small setjmp functions, which return false, and the
 * callers turn that into an empty or absent result.
 */
#include "emukit/PNG.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

// libpng reports errors by longjmp. Every function that calls setjmp below keeps only
// trivially destructible locals, and all C++ objects live in its callers, so a jump
// never skips a destructor.

namespace vantile::PNG {

namespace {

void quietWarning(png_structp, png_const_charp) {}

// An error callback must not return to libpng. The jump lands in whichever function last called
// setjmp on this png, so one of those must still be running when libpng can fail.
void failWith(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// ---- writing

struct WriteSink {
    std::vector<uint8_t>* out;
};

// An exception must not travel through libpng's C frames, so a failed insert becomes a libpng
// error and writeImage returns false.
void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<WriteSink*>(png_get_io_ptr(png));
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

// Without a flush callback libpng falls back to its own, which treats the io pointer as a FILE;
// here that pointer is a WriteSink.
void flushNothing(png_structp) {}

bool writeImage(png_structp png, png_infop info, int width, int height, int colorType, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// rowBytes: packed 8-bit samples per row, already in file order.
std::vector<uint8_t> encodeRows(const std::vector<uint8_t>& pixels, int width, int height, int channels) {
    std::vector<uint8_t> out;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels.data() + stride * static_cast<size_t>(y));

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failWith, quietWarning);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    // The sink lives on this stack frame and libpng holds its address, so it has to outlast
    // writeImage.
    WriteSink sink{&out};
    png_set_write_fn(png, &sink, writeBytes, flushNothing);
    bool ok = writeImage(png, info, width, height, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                         rows.data());
    png_destroy_write_struct(&png, &info);
    // On failure out may already hold part of a file, so it is dropped.
    if (!ok) return {};
    return out;
}

// Also bounds the buffer arithmetic of the encoders: at most 16384 * 16384 * 4 = 2^30 bytes.
bool sizeFits(int width, int height) {
    return width >= 1 && height >= 1 && width <= maxDimension && height <= maxDimension;
}

// ---- reading

struct ReadSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void readBytes(png_structp png, png_bytep into, png_size_t length) {
    auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
    // position never exceeds size, so the subtraction cannot wrap, whereas position + length
    // could. With size 100 and position 90, a request for 20 bytes fails because only 10 are left.
    if (length > src->size - src->position) png_error(png, "truncated");
    std::memcpy(into, src->data + src->position, length);
    src->position += length;
}

struct Header {
    png_uint_32 width;
    png_uint_32 height;
    size_t rowBytes;
};

// Reads the header and sets the conversions to 8-bit RGBA.
bool readHeader(png_structp png, png_infop info, Header* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    // The tests use the file's own depth and colour type, not the converted ones. A 16-bit grey
    // image is stripped to 8 bits, spread to RGB and given a filler byte: four bytes per pixel.
    if (depth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // The fourth byte comes from the file's alpha, from its tRNS chunk or, failing both, from this
    // filler; adding it beside either of the others would make pixels too wide.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    // Has to follow all the conversions: it applies them to info, so that png_get_rowbytes reports
    // the converted row size.
    png_read_update_info(png, info);
    header->width = width;
    header->height = height;
    header->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readPixels(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

// Frees the libpng structs on every return from decode, including the one where info could not be
// created.
struct ReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadGuard() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

}  // namespace

std::vector<uint32_t> Image::argb() const {
    std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Stops at the end of a short rgba; the pixels left over stay 0.
    for (size_t i = 0; i < out.size() && i * 4 + 3 < rgba.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        // Bytes 10 20 30 FF (hex) become 0xFF102030.
        out[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
    }
    return out;
}

std::vector<uint8_t> encode(const uint32_t* argb, int width, int height) {
    if (!argb || !sizeFits(width, height)) return {};
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        uint32_t p = argb[i];
        rgb[i * 3] = static_cast<uint8_t>(p >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(p);
    }
    return encodeRows(rgb, width, height, 3);
}

std::vector<uint8_t> encodeRGBA(const uint8_t* rgba, int width, int height) {
    if (!rgba || !sizeFits(width, height)) return {};
    std::vector<uint8_t> copy(rgba, rgba + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return encodeRows(copy, width, height, 4);
}

std::optional<Image> decode(std::span<const uint8_t> bytes, int64_t maxPixels) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
    ReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failWith, quietWarning);
    if (!guard.png) return std::nullopt;
    guard.info = png_create_info_struct(guard.png);
    if (!guard.info) return std::nullopt;
    // Makes libpng itself reject larger dimensions while it reads the header.
    png_set_user_limits(guard.png, maxDimension, maxDimension);
    png_set_chunk_malloc_max(guard.png, 8u << 20);  // ancillary chunks (text, profiles) stay small

    // Starts at 0 although the signature was checked above, because libpng reads those eight bytes
    // again.
    ReadSource source{bytes.data(), bytes.size(), 0};
    png_set_read_fn(guard.png, &source, readBytes);

    Header header{};
    if (!readHeader(guard.png, guard.info, &header)) return std::nullopt;
    // Multiplied in 64 bits and compared before any pixel memory is allocated, so a tiny file
    // claiming a huge image costs little.
    int64_t pixels = int64_t(header.width) * int64_t(header.height);
    if (header.width < 1 || header.height < 1 || header.width > maxDimension || header.height > maxDimension ||
        pixels > maxPixels)
        return std::nullopt;
    // The buffer and the row pointers assume four bytes per pixel; any other row size would not
    // match what libpng writes.
    if (header.rowBytes != size_t(header.width) * 4) return std::nullopt;

    Image image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    try {
        image.rgba.assign(header.rowBytes * header.height, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = image.rgba.data() + header.rowBytes * y;
    if (!readPixels(guard.png, rows.data())) return std::nullopt;
    return image;
}

}  // namespace vantile::PNG
