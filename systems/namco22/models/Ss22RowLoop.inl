// The Super System 22 row loop, included twice by Sys22Renderer.cpp: once for any x86-64
// host (SSE2) and once compiled for hosts with AVX2 and BMI2 (NS22_ROWS_BMI2), each in a
// namespace of its own. The steps below are the two builds' forms of the same operations.

#if defined(NS22_ROWS_BMI2)
using d4 = double __attribute__((vector_size(32)));
static_assert(offsetof(PolyTriangle, o12) == offsetof(PolyTriangle, o03) + 16 && offsetof(PolyTriangle, dx12) == offsetof(PolyTriangle, dx03) + 16 &&
              offsetof(PolyTriangle, dy12) == offsetof(PolyTriangle, dy03) + 16);
#endif

// A walked triangle's clip columns, as the row ends below take them.
#if defined(NS22_ROWS_BMI2)
struct RowClip {
    __m128i low, high;  // lanes (first column, INT32_MIN) and (INT32_MAX, end column)
};
inline RowClip row_clip(int32_t first, int32_t end) {
    return {_mm_setr_epi32(first, std::numeric_limits<int32_t>::min(), 0, 0), _mm_setr_epi32(std::numeric_limits<int32_t>::max(), end, 0, 0)};
}
#else
struct RowClip {
    int32_t first, end;
};
inline RowClip row_clip(int32_t first, int32_t end) { return {first, end}; }
#endif

// A walked row's first and end pixel, as poly_triangle_row_at<true> gives them.
inline void row_ends(const RowClip& clip, PolyTriangle::d2 edge_x, PolyTriangle::d2 edge_y, PolyTriangle::d2 edge_slope, double yc, int32_t& start,
                     int32_t& end) {
#if defined(NS22_ROWS_BMI2)
    // x - 0.5 rounded up, the left edge first, then clipped.
    const __m128d h = reinterpret_cast<__m128d>(edge_x + (yc - edge_y) * edge_slope - 0.5);
    const __m128d other = _mm_shuffle_pd(h, h, 1);
    const __m128d ends = _mm_ceil_pd(_mm_unpacklo_pd(_mm_min_pd(h, other), _mm_max_pd(h, other)));
    const __m128i clipped = _mm_min_epi32(_mm_max_epi32(_mm_cvttpd_epi32(ends), clip.low), clip.high);
    const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(clipped));
    start = static_cast<int32_t>(static_cast<uint32_t>(both));
    end = static_cast<int32_t>(static_cast<uint32_t>(both >> 32));
#else
    poly_triangle_row_at<true>(clip.first, clip.end, edge_x, edge_y, edge_slope, yc, start, end);
#endif
}

// A walked row's narrowed start values at pixel x, lanes 1/z, i/z, u/z, v/z.
inline f4 row_starts(const PolyTriangle& tri, int32_t x, double yc) {
#if defined(NS22_ROWS_BMI2)
    // All four planes at once, each as origin + dpdx * x + dpdy * y.
    d4 origin, dx, dy;
    std::memcpy(&origin, &tri.o03, sizeof(origin));
    std::memcpy(&dx, &tri.dx03, sizeof(dx));
    std::memcpy(&dy, &tri.dy03, sizeof(dy));
    const double sx = x + 0.5;
    return __builtin_convertvector(origin + dx * sx + dy * yc, f4);
#else
    return poly_triangle_starts(tri, x, yc);
#endif
}

// Bit 0 of a row's priority bytes; most rows are short, so eight at a time in a word.
inline void row_priority(uint8_t* pri, int32_t x0, int32_t x1, uint64_t over8, uint8_t over) {
    if (std::endian::native == std::endian::little && x1 - x0 <= 8 && x0 + 8 <= sys22_renderer::kWidth) {
        const auto n = static_cast<unsigned>(x1 - x0);
        uint64_t word;
        std::memcpy(&word, pri + x0, 8);
#if defined(NS22_ROWS_BMI2)
        const uint64_t span = _bzhi_u64(~0ull, 8 * n);
        word = (word & ~(span & 0x0101010101010101ull)) | (over8 & span);
#else
        word = (word & kPriorityKeep[n]) | (over8 & kPrioritySpan[n]);
#endif
        std::memcpy(pri + x0, &word, 8);
        return;
    }
#if defined(NS22_ROWS_BMI2)
    // Up to 32 in one vector.
    if (x1 - x0 <= 32 && x0 + 32 <= sys22_renderer::kWidth) {
        const __m256i place = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                               26, 27, 28, 29, 30, 31);
        const __m256i in_row = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(x1 - x0)), place);
        auto* at = reinterpret_cast<__m256i*>(pri + x0);
        const __m256i bytes = _mm256_loadu_si256(at);
        const __m256i set = _mm256_or_si256(_mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(0xFE))), _mm256_set1_epi8(static_cast<char>(over)));
        _mm256_storeu_si256(at, _mm256_blendv_epi8(bytes, set, in_row));
        return;
    }
#endif
    priority_row(pri, x0, x1, over);
}

// From a pixel's u (low half) and v (high half): the bits naming its tile (compared with
// the last pixel's) and its texel's place in the tile.
#if defined(NS22_ROWS_BMI2)
// The masks are read from memory: the compiler would spend registers on them.
constexpr uint64_t kTileBits = 0x00000FF000000FF0ull, kTexelBits = 0x0000000F0000000Full;
#endif
inline uint64_t tile_key_of(uint64_t uv) {
#if defined(NS22_ROWS_BMI2)
    // The tile's u bits land in 0-7 and its v bits in 8-15: the key is the index.
    uint64_t key;
    asm("pext %2, %1, %0" : "=r"(key) : "r"(uv), "m"(kTileBits));
    return key;
#else
    return uv & 0x00000FF000000FF0ull;
#endif
}
inline size_t tile_index_of(uint64_t key) {
#if defined(NS22_ROWS_BMI2)
    return key;
#else
    // The key's u bits shifted down to 0-7 and its v bits to 8-15.
    return static_cast<uint32_t>(key >> 4) | static_cast<uint32_t>(key >> 28);
#endif
}
inline size_t texel_place_of(uint64_t uv) {
#if defined(NS22_ROWS_BMI2)
    uint64_t place;
    asm("pext %2, %1, %0" : "=r"(place) : "r"(uv), "m"(kTexelBits));
    return place;
#else
    return (static_cast<uint32_t>(uv >> 28) & 0xF0u) | (static_cast<uint32_t>(uv) & 15u);
#endif
}

// A pen's channels in the high bytes of 16-bit lanes.
inline __m128i pen_high_bytes(const uint32_t* pen) {
#if defined(NS22_ROWS_BMI2)
    // The compiler does not fold the load into the widening itself.
    __m128i words;
    asm("vpmovzxbw %1, %0" : "=x"(words) : "m"(*pen));
    return _mm_slli_epi16(words, 8);
#else
    return _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_cvtsi32_si128(static_cast<int>(*pen)));
#endif
}

// A shaded channel held to at most 255.
inline __m128i at_most_255(__m128i px) {
#if defined(NS22_ROWS_BMI2)
    return _mm_min_epu16(px, _mm_set1_epi16(0xFF));
#else
    // Adding 0xFF00 with saturation and taking it off again.
    const __m128i kFF00 = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    return _mm_subs_epu16(_mm_adds_epu16(px, kFF00), kFF00);
#endif
}

// A pixel's raw cue level, w >> 8. The SSE2 loop takes it from the converted lanes (lane
// 0 holds w); the BMI2 loop keeps 1/z x w (near 1) in lane 0 and converts w on its own,
// where a w the conversion cannot take gives kLostLevel, which is never kept as the level
// and sends the row to be redrawn.
#if defined(NS22_ROWS_BMI2)
constexpr bool kLevelCanBeLost = true;
inline int raw_level(float w, __m128i) { return _mm_cvttss_si32(_mm_set_ss(w)) >> 8; }
#else
constexpr bool kLevelCanBeLost = false;
inline int raw_level(float, __m128i v) { return _mm_cvtsi128_si32(v) >> 8; }
#endif
constexpr int kLostLevel = std::numeric_limits<int32_t>::min() >> 8;

// The conversions of a row's pixels gathered so that one look at the row's end tells
// whether any gave INT32_MIN (NaN or out of the int range).
inline __m128i range_start() {
#if defined(NS22_ROWS_BMI2)
    return _mm_set1_epi32(std::numeric_limits<int32_t>::max());
#else
    return _mm_setzero_si128();
#endif
}
inline __m128i range_add(__m128i seen, __m128i v) {
#if defined(NS22_ROWS_BMI2)
    return _mm_min_epi32(seen, v);
#else
    return _mm_or_si128(seen, _mm_cmpeq_epi32(v, _mm_set1_epi32(std::numeric_limits<int32_t>::min())));
#endif
}
inline bool range_failed(__m128i seen) {
#if defined(NS22_ROWS_BMI2)
    return _mm_movemask_epi8(_mm_cmpeq_epi32(seen, _mm_set1_epi32(std::numeric_limits<int32_t>::min()))) != 0;
#else
    return _mm_movemask_epi8(seen) != 0;
#endif
}

// The Super System 22 span without the extra stages, on whole rows: 1/z, i/z, u/z and v/z
// are stepped together in one vector (each lane adds as the plain span does), and all
// four products with 1/z truncated at once. Shading and the fog or cue blend work on the
// four channels of a pixel as 16-bit lanes, without branches. A row with a value the
// truncation cannot take (NaN, out of the int range) is drawn again by the plain span,
// which saturates.
// Rows come as extents or, with `Walk`, are worked out here from the pieces' triangles.
template <bool Textured, bool Shaded, int Fog, bool BytePens, bool Walk>
void ss22_row_loop(const Namco22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, int32_t first_y, const PolyExtent* rows,
                   uint32_t count, const sys22_object_data& o, const PolyWalkPiece* pieces, uint32_t piece_count) {
    const PenChoice pc = pen_choice(o.color_mode);
    const uint32_t* pens = o.pens + pc.offset;
    // One register for the pen table, not its base and offset apart.
    asm("" : "+r"(pens));
    uint32_t* const picture = o.dest;
    uint8_t* const priority = o.priority_map;
    const uint8_t over = static_cast<uint8_t>(o.over_text & 0xFF);
    const uint32_t fog_colour = static_cast<uint32_t>((o.fog_color[1] & 0xFF) << 16 | (o.fog_color[2] & 0xFF) << 8 | (o.fog_color[3] & 0xFF));
    const __m128i zero = _mm_setzero_si128();
    const __m128i fog_words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(fog_colour)), zero);
    // The blend towards the fog colour as c * keep + add, >> 8; 256 and 0 leave c as it is.
    // The top byte's lane always comes out 0xFF.
    const __m128i colour_lanes = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0), opaque = _mm_setr_epi16(0, 0, 0, 0xFF00, 0, 0, 0, 0xFF00);
    auto blend_weights = [&](int f, __m128i& keep, __m128i& add) {
        keep = _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(255 - f)), colour_lanes);
        add = _mm_or_si128(_mm_mullo_epi16(fog_words, _mm_set1_epi16(static_cast<int16_t>(f + 1))), opaque);
    };
    // In the scratch: each pixel reads them as operands.
    __m128i& keep = *reinterpret_cast<__m128i*>(cache.keep);
    __m128i& add = *reinterpret_cast<__m128i*>(cache.add);
    keep = _mm_and_si128(_mm_set1_epi16(256), colour_lanes);
    add = opaque;
    if constexpr (Fog == 1) blend_weights(o.fog_factor, keep, add);
    const TexelFetch fetch(tex, o.texture_bank);
    // The bank's part of the tile map, and the last tile start that still has 256 texels.
    const uint16_t* bank_map = fetch.map + fetch.bank;
    const uint8_t* bank_attr = fetch.attr + fetch.bank;
    asm("" : "+r"(bank_map), "+r"(bank_attr));
    const ptrdiff_t last_full = static_cast<ptrdiff_t>(fetch.size) - 256;
    const uint8_t* const pen_of_texel = texel_pens(pc);
    const uint8_t* const cue_table = o.depth_cue_table;
    const int cue_adjust = o.depth_cue_adjust;
    // No raw level (w >> 8 of a pixel) matches the first.
    int cue_level = -1, cue_raw = std::numeric_limits<int32_t>::min();
    uint64_t tile_key = ~0ull;
    const uint8_t* tile_texels = kZeroTile;
    const uint8_t* tile_address = fetch.address[0].data();
    alignas(16) uint8_t partial[256];
    const uint64_t over8 = 0x0101010101010101ull * over;
    // The brightness lane held to 0..16383 (4 x that is the most shading tells apart;
    // NaN gives 0); NaN elsewhere becomes -inf, which the conversion finds out of range.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const __m128 low = _mm_setr_ps(-kInf, 0.0f, -kInf, -kInf), high = _mm_setr_ps(kInf, 16383.0f, kInf, kInf);
    // Walked triangles a piece at a time; extents in one go.
    for (uint32_t piece = 0; piece < (Walk ? piece_count : 1u); ++piece) {
    const PolyTriangle* tri = nullptr;
    if constexpr (Walk) {
        tri = pieces[piece].triangle;
        first_y = pieces[piece].first_y;
        count = pieces[piece].count;
        // The row loop takes triangles with `near` set and clip columns of 16 bits, whose
        // rows' ends are those an extent would hold; others go through extents.
        if (!tri->near || tri->clip_min_x < std::numeric_limits<int16_t>::min() || tri->clip_end_x > std::numeric_limits<int16_t>::max())
            [[unlikely]] {
            PolyExtent walked[PolyManager::kRowsPerUnit];
            for (uint32_t r = 0; r < count; ++r) walked_extent(*tri, first_y + static_cast<int32_t>(r), walked[r]);
            ss22_row_loop<Textured, Shaded, Fog, BytePens, false>(tex, alpha_pen, cache, run, first_y, walked, count, o, nullptr, 0);
            // That call left its own weights in the scratch: no level is known now.
            cue_level = -1, cue_raw = std::numeric_limits<int32_t>::min();
            continue;
        }
    }
    // Triangles from the set-up give their values narrowed already.
    const PolySteps* const steps = Walk ? &tri->steps : count ? static_cast<const PolySteps*>(rows[0].userdata) : nullptr;
    const f4 narrow_step = steps ? __builtin_shufflevector(*reinterpret_cast<const f4*>(steps->dpdx), *reinterpret_cast<const f4*>(steps->dpdx), 0, 3, 1, 2)
                                 : f4{};
    // The row's picture and priority rows step with it.
    uint32_t* dest = picture + static_cast<ptrdiff_t>(first_y) * sys22_renderer::kWidth;
    uint8_t* pri = priority + static_cast<ptrdiff_t>(first_y) * sys22_renderer::kWidth;
    const int32_t end_y = first_y + static_cast<int32_t>(count);
    // Walked rows: the section's edges are held while its rows last, and the row's centre
    // y + 0.5 is stepped (exactly) rather than converted each row.
    PolyTriangle::d2 edge_x{}, edge_y{}, edge_slope{};
    double yc = first_y + 0.5;
    // The picture's stores could alias the triangle's integer fields: they are read once.
    int32_t split = 0;
    RowClip clip{};
    if constexpr (Walk) {
        split = tri->split;
        clip = row_clip(tri->clip_min_x, tri->clip_end_x);
        const size_t k = first_y < split ? 0 : 1;
        edge_x = tri->edge_x[k], edge_y = tri->edge_y[k], edge_slope = tri->edge_slope[k];
    }
    for (int32_t y = first_y; y != end_y; ++y, yc += 1.0, dest += sys22_renderer::kWidth, pri += sys22_renderer::kWidth) {
        // Lanes 1/z, i/z, u/z, v/z.
        f4 p, d;
        int x0, x1;
        if constexpr (Walk) {
            if (y == split) edge_x = tri->edge_x[1], edge_y = tri->edge_y[1], edge_slope = tri->edge_slope[1];
            // Walked triangles here have `near` set and clip columns of 16 bits, so the
            // row's ends are those an extent would hold.
            row_ends(clip, edge_x, edge_y, edge_slope, yc, x0, x1);
            if (x0 >= x1) continue;
            p = row_starts(*tri, x0, yc);
            d = narrow_step;
        } else {
            const PolyExtent& e = rows[y - first_y];
            x0 = e.startx;
            x1 = e.stopx;
            if (x0 >= x1) continue;
            if (steps) {
                std::memcpy(&p, e.fstart, sizeof(p));
                p = __builtin_shufflevector(p, p, 0, 3, 1, 2);
                d = narrow_step;
            } else {
                p = f4{static_cast<float>(e.param[0].start), static_cast<float>(e.param[3].start), static_cast<float>(e.param[1].start),
                       static_cast<float>(e.param[2].start)};
                d = f4{static_cast<float>(e.param[0].dpdx), static_cast<float>(e.param[3].dpdx), static_cast<float>(e.param[1].dpdx),
                       static_cast<float>(e.param[2].dpdx)};
            }
        }
        // The priority bytes of the row first, so little stays live across the pixels.
        row_priority(pri, x0, x1, over8, over);
        __m128i out_of_range = range_start();
        // Counted up to 0 from the row's end: one register for the place and the count.
        uint32_t* const row_end = dest + x1;
        for (ptrdiff_t i = x0 - x1; i != 0; ++i) {
            const float w = 1.0f / p[0];
            f4 q = p * w;
#if !defined(NS22_ROWS_BMI2)
            q[0] = w;
#endif
            p += d;
            // Lanes: w (see raw_level), brightness, u, v; the conversion gives INT32_MIN
            // for NaN and values out of range, and such a row is redrawn.
            const __m128i v = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(reinterpret_cast<__m128>(q), low), high));
            out_of_range = range_add(out_of_range, v);
            uint32_t pen = 0;
            if constexpr (Textured) {
                // u in the low half, v in the high half; the bits naming the tile are
                // compared with the last pixel's before its entry is looked up.
                const uint64_t uv = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
                const uint64_t key = tile_key_of(uv);
                if (key != tile_key) {
                    tile_key = key;
                    const size_t index = tile_index_of(key);
                    const size_t base = static_cast<size_t>(bank_map[index]) * 256;
                    tile_address = fetch.address[bank_attr[index] & 15].data();
                    if (static_cast<ptrdiff_t>(base) <= last_full) [[likely]] {
                        tile_texels = fetch.tiles + base;
                    } else if (base >= fetch.size) {
                        tile_texels = kZeroTile;
                    } else {
                        // The last tile of data that ends inside it: the rest reads 0.
                        std::fill(std::begin(partial), std::end(partial), uint8_t{0});
                        std::copy(fetch.tiles + base, fetch.tiles + fetch.size, partial);
                        tile_texels = partial;
                    }
                }
                const int texel = tile_texels[tile_address[texel_place_of(uv)]];
                if constexpr (BytePens)
                    pen = static_cast<uint32_t>(texel);
                else
                    pen = pen_of_texel[texel];
            }
            if constexpr (Fog == 2) {
                const int raw = raw_level(w, v);
                if (raw != cue_raw && kLevelCanBeLost && raw == kLostLevel) [[unlikely]] {
                    out_of_range = range_add(out_of_range, _mm_set1_epi32(std::numeric_limits<int32_t>::min()));
                } else if (raw != cue_raw) {
                    cue_raw = raw;
                    const int k = std::clamp(raw, 0, 0x1FFF);
                    if (k != cue_level) {
                        cue_level = k;
                        const int f = cue_adjust + cue_table[k];
                        if (f > 0) {
                            blend_weights(std::min(f, 255), keep, add);
                        } else {
                            keep = _mm_and_si128(_mm_set1_epi16(256), colour_lanes);
                            add = opaque;
                        }
                    }
                }
            }
            uint32_t c = pens[pen];
            if constexpr (Shaded || Fog != 0) {
                __m128i px;
                if constexpr (Shaded) {
                    // s = 4 x the brightness; (c << 8) x s >> 16 is c x s >> 8, then at most 255.
                    const __m128i s = _mm_slli_epi16(_mm_shufflelo_epi16(v, 0xAA), 2);
                    px = at_most_255(_mm_mulhi_epu16(pen_high_bytes(pens + pen), s));
                } else {
                    px = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), zero);
                }
                if constexpr (Fog != 0) {
                    px = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(px, keep), add), 8);
                    c = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(px, px)));
                } else {
                    c = 0xFF000000u | static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(px, px)));
                }
            }
            row_end[i] = c;
        }
        if (range_failed(out_of_range)) [[unlikely]]
        {
            if constexpr (Walk) {
                PolyExtent walked;
                walked_extent(*tri, y, walked);
                ss22_span<Textured, Shaded, Fog, false, BytePens>(tex, alpha_pen, cache, run, y, &walked, 1, o);
            } else {
                ss22_span<Textured, Shaded, Fog, false, BytePens>(tex, alpha_pen, cache, run, y, rows + (y - first_y), 1, o);
            }
        }
    }
    }
}
