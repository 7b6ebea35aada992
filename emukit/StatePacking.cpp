#include "emukit/StatePacking.hpp"

#include <zstd.h>

#include <memory>

namespace vantile::StatePacking {

namespace {

// Fast level: packing runs every few seconds of play and must stay well under a frame.
constexpr int compressionLevel = 1;
// A zstd block yields at most 128 KiB and costs at least 4 bytes (an RLE block), so no
// honest frame expands more than this per byte.
constexpr uint64_t maxExpansion = 128 * 1024 / 4;
constexpr size_t maxKeptScratch = 16u << 20;

struct ContextDeleter {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// One context per thread, reused, so packing does not allocate its tables every time.
ZSTD_CCtx* compressor() {
    thread_local std::unique_ptr<ZSTD_CCtx, ContextDeleter> context = [] {
        std::unique_ptr<ZSTD_CCtx, ContextDeleter> c(ZSTD_createCCtx());
        if (c) {
            ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, compressionLevel);
            ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1);
            ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 1);
        }
        return c;
    }();
    return context.get();
}

ZSTD_DCtx* decompressor() {
    thread_local std::unique_ptr<ZSTD_DCtx, ContextDeleter> context(ZSTD_createDCtx());
    return context.get();
}

}  // namespace

std::vector<uint8_t> pack(std::span<const uint8_t> state) {
    if (!state.empty()) {
        if (ZSTD_CCtx* c = compressor()) {
            // Compress into a per-thread scratch buffer that is kept (up to a size worth
            // keeping), so only the smaller result is fresh memory.
            thread_local std::vector<uint8_t> kept;
            std::vector<uint8_t> oneOff;
            size_t bound = ZSTD_compressBound(state.size());
            std::vector<uint8_t>& scratch = bound <= maxKeptScratch ? kept : oneOff;
            if (scratch.size() < bound) scratch.resize(bound);
            size_t n = ZSTD_compress2(c, scratch.data(), bound, state.data(), state.size());
            // An error counts as having no compressed form.
            if (!ZSTD_isError(n) && n < state.size()) {
                std::vector<uint8_t> out;
                out.reserve(1 + n);
                out.push_back(1);
                out.insert(out.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
                return out;
            }
            ZSTD_CCtx_reset(c, ZSTD_reset_session_only);
        }
    }
    std::vector<uint8_t> out;
    out.reserve(1 + state.size());
    out.push_back(0);
    out.insert(out.end(), state.begin(), state.end());
    return out;
}

std::optional<std::vector<uint8_t>> unpack(std::span<const uint8_t> packed) {
    if (packed.empty()) return std::nullopt;
    std::span<const uint8_t> payload = packed.subspan(1);
    if (packed[0] == 0) return std::vector<uint8_t>(payload.begin(), payload.end());
    if (packed[0] != 1) return std::nullopt;

    // Exactly one frame, nothing after it, with a declared size we are willing to hold.
    if (ZSTD_findFrameCompressedSize(payload.data(), payload.size()) != payload.size()) return std::nullopt;
    unsigned long long size = ZSTD_getFrameContentSize(payload.data(), payload.size());
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
    if (size > maxStateSize || size > (payload.size() + 1) * maxExpansion) return std::nullopt;

    ZSTD_DCtx* d = decompressor();
    if (!d) return std::nullopt;
    std::vector<uint8_t> state(static_cast<size_t>(size));
    size_t n = ZSTD_decompressDCtx(d, state.data(), state.size(), payload.data(), payload.size());
    if (ZSTD_isError(n) || n != size) {
        ZSTD_DCtx_reset(d, ZSTD_reset_session_only);
        return std::nullopt;
    }
    return state;
}

}  // namespace vantile::StatePacking
