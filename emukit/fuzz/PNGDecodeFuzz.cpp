#include "emukit/PNG.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The decoding happens inside libpng, which is not instrumented: from nothing the fuzzer
// barely finds a chunk libpng takes. The corpus starts from real files the encoder wrote
// (opaque and translucent, one pixel to a thumbnail), less their signature.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (auto [w, h] : {std::pair{1, 1}, std::pair{16, 8}, std::pair{64, 48}}) {
            std::vector<uint32_t> argb(size_t(w * h));
            for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | uint32_t(i * 0x010305u);
            auto opaque = vantile::PNG::encode(argb.data(), w, h);
            std::vector<uint8_t> rgba(argb.size() * 4);
            for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
            auto translucent = vantile::PNG::encodeRGBA(rgba.data(), w, h);
            for (auto* file : {&opaque, &translucent})
                if (file->size() > 8) seeds.emplace_back(file->begin() + 8, file->end());
        }
        return seeds;
    });
    return 0;
}

// The input follows the PNG signature, so the fuzzer spends its time on chunks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> file(signature, signature + 8);
    file.insert(file.end(), data, data + size);
    auto image = vantile::PNG::decode(file, int64_t(1) << 20);
    if (image && image->rgba.size() != size_t(image->width) * size_t(image->height) * 4) __builtin_trap();
    return 0;
}
