/*
 * Turns JPEG bytes into RGBA pixels and back with libjpeg, and scales pictures down by area.
 * Pixels pass between the functions as an RGBAImage without row padding, so row y starts at byte y
 * * width * 4. libjpeg reports a fatal error through a callback that must not return, so each
 * codec function sets a jump point first and answers with an empty result when it is reached.
 * Scaling works out the weights for each axis once, then applies them across and down.
 */
#include "platform/ImageCodec.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace vantile::platform {

namespace {

// base must stay the first member: libjpeg hands back a pointer to it, and onError casts that to
// the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg's own handler would end the process. This one jumps back to the setjmp of the running
// codec function.
void onError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(err->jump, 1);
}
void onMessage(j_common_ptr, int) {}
void onOutput(j_common_ptr) {}

}  // namespace

std::optional<RGBAImage> decodeJPEG(std::span<const uint8_t> bytes, int64_t maxPixels) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    jpeg_decompress_struct info{};
    ErrorManager err{};
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    err.base.output_message = onOutput;
    // Locals changed after setjmp are unreliable after the jump: the picture lives on
    // the heap behind a pointer set before it.
    auto image = std::make_unique<RGBAImage>();
    // Gives 0 when set and 1 after onError jumps here. It must come before the first libjpeg call
    // that can fail; info starts zeroed so that destroying it works even if creation failed.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), (unsigned long)bytes.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    // Checked before the pixel buffer is sized. The side limit alone would let 16384 x 16384
    // through, about 268 million pixels, so the product is tested too, in 64 bits. At the default
    // cap 4096 x 4096 just fits.
    if (info.image_width < 1 || info.image_height < 1 || info.image_width > maxPictureDimension ||
        info.image_height > maxPictureDimension || int64_t(info.image_width) * info.image_height > maxPixels) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    // Reading the header chooses a default output format, so this has to come after it and before
    // decompression starts.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    image->width = int(info.output_width);
    image->height = int(info.output_height);
    image->rgba.resize(size_t(image->width) * image->height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->rgba.data() + size_t(info.output_scanline) * image->width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return std::move(*image);
}

std::vector<uint8_t> encodeJPEG(const RGBAImage& image, int quality) {
    // The exact size match keeps the row pointers below inside the buffer.
    if (image.width < 1 || image.height < 1 || image.rgba.size() != size_t(image.width) * image.height * 4) return {};
    jpeg_compress_struct info{};
    ErrorManager err{};
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    err.base.output_message = onOutput;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    // The defaults depend on the input colour space set above and reset the quality, so this call
    // sits between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(image.rgba.data()) + size_t(info.next_scanline) * image.width * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Finishing puts the final buffer address and length in out and size, so the copy cannot be
    // made earlier.
    std::vector<uint8_t> result(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return result;
}

namespace {

// Weights of the source cells each output cell covers along one axis.
struct Span {
    // Source index that weights[0] belongs to; weights[k] goes with first + k.
    int first;
    std::vector<float> weights;
};

// Splits from cells into to equal stretches and weighs each cell by the share it fills. For 5 to 2
// the scale is 2.5: output 0 covers 0 to 2.5 and gets 0.4, 0.4, 0.2 from cell 0; output 1 gets
// 0.2, 0.4, 0.4 from cell 2.
std::vector<Span> spans(int from, int to) {
    std::vector<Span> list(to);
    double scale = double(from) / to;
    for (int i = 0; i < to; ++i) {
        double a = i * scale, b = (i + 1) * scale;
        int first = int(std::floor(a));
        // The limit keeps a rounding error in b from reaching past the last cell.
        int last = std::min(from - 1, int(std::ceil(b)) - 1);
        list[i].first = first;
        for (int s = first; s <= last; ++s) {
            double cover = std::min(b, double(s + 1)) - std::max(a, double(s));
            list[i].weights.push_back(float(cover / scale));
        }
    }
    return list;
}

}  // namespace

RGBAImage shrunk(const RGBAImage& image, int width) {
    if (image.width <= width || width < 1) return image;
    int height = int(std::lround(double(width) * image.height / image.width));
    // A very flat picture would round to no rows: 1000 x 3 at width 100 gives 0.3, so 0.
    height = std::max(height, 1);
    auto xs = spans(image.width, width);
    auto ys = spans(image.height, height);
    // Horizontal pass into floats, then vertical.
    std::vector<float> mid(size_t(width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.rgba.data() + size_t(y) * image.width * 4;
        float* out = mid.data() + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            float acc[4] = {};
            for (size_t k = 0; k < xs[x].weights.size(); ++k) {
                const uint8_t* p = row + size_t(xs[x].first + int(k)) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * xs[x].weights[k];
            }
            for (int c = 0; c < 4; ++c) out[x * 4 + c] = acc[c];
        }
    }
    RGBAImage result;
    result.width = width;
    result.height = height;
    result.rgba.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        uint8_t* out = result.rgba.data() + size_t(y) * width * 4;
        for (int x = 0; x < width * 4; ++x) {
            float acc = 0;
            for (size_t k = 0; k < ys[y].weights.size(); ++k)
                acc += mid[size_t(ys[y].first + int(k)) * width * 4 + x] * ys[y].weights[k];
            // Rounding happens only here, once. Float weights may add up to slightly more than 1,
            // so the clamp keeps white from wrapping round.
            out[x] = uint8_t(std::clamp(std::lround(acc), 0L, 255L));
        }
    }
    return result;
}

}  // namespace vantile::platform
