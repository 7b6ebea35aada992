// The captured frame: instead of rasterising, the scene walk records screen-space
// triangles with their render records, and the layers around them are prepared for a
// GPU renderer to compose.
#include "systems/namco22/models/Namco22Driver.hpp"

#include "emukit/Coverage.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::namco22 {

namespace {

// Turns a frame into lists and planes for a GPU: three vertices per triangle, each with the index
// of a record holding its clip, colours and texture settings, plus a background picture and two
// text planes. screen_update_gpu prepares the background, sets capturing while the scene is
// walked, then builds the text planes and gamma table. capture_quad and capture_sprite append to
// the lists meanwhile. The text planes work as a pair, one multiplying what lies below and one
// adding colour. The finished frame only borrows storage from the driver and its capture, so it is
// good until the next capture.
Namco22GPUPoly base_record(const sys22_object_data& o, const PolyRect& clip) {
    Namco22GPUPoly p{};
    p.clipX0 = static_cast<float>(clip.min_x);
    p.clipY0 = static_cast<float>(clip.min_y);
    // The clip's maximum is inclusive and the record's edge is exclusive, hence the 1: a max_x of
    // 99 becomes an edge at 100.
    p.clipX1 = static_cast<float>(clip.max_x + 1);
    p.clipY1 = static_cast<float>(clip.max_y + 1);
    p.fogR = static_cast<float>(o.fog_color[1]);
    p.fogG = static_cast<float>(o.fog_color[2]);
    p.fogB = static_cast<float>(o.fog_color[3]);
    p.fadeR = static_cast<float>(o.fade_color[1]);
    p.fadeG = static_cast<float>(o.fade_color[2]);
    p.fadeB = static_cast<float>(o.fade_color[3]);
    // The record holds the complement of the object's factor, so 40 is stored as 215 and 255 as 0.
    p.fogFactor = 255 - o.fog_factor;
    p.fadeFactor = 255 - o.fade_factor;
    p.over = 1 - (o.over_text & 1);
    return p;
}

// `v` sized to `size` words, `n` of them from `from` on all `value`: whole planes (or
// their rows a band draws), whose coverage tells the fuzzer nothing. Doubling copies:
// under the sanitizers a copy is checked once, a store each time.
VANTILE_NO_COVERAGE void fill_words(std::vector<uint32_t>& v, size_t size, size_t from, size_t n, uint32_t value) {
    v.resize(size);
    // An empty band may start at the very end of the vector, where the first store would fall
    // outside it.
    if (n == 0) return;
    uint32_t* p = v.data() + from;
    p[0] = value;
    for (size_t done = 1; done < n;) {
        // Never copies more than is already filled, so source and target cannot overlap, as memcpy
        // requires. For ten words the filled count goes 1, 2, 4, 8, 10.
        const size_t c = std::min(done, n - done);
        std::memcpy(p + done, p, c * sizeof(uint32_t));
        done += c;
    }
}

int ch(uint32_t c, int k) { return static_cast<int>((c >> (16 - 8 * k)) & 0xFF); }
// Each channel keeps its low eight bits and does not saturate: 256 comes out as 0.
uint32_t rgb(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(r & 0xFF) << 16 | static_cast<uint32_t>(g & 0xFF) << 8 | static_cast<uint32_t>(b & 0xFF);
}

}  // namespace

void Namco22Driver::capture_quad(const sys22_object_data& o, int n, const PolyVertex* v, const PolyRect& clip) {
    if (clip.empty() || n < 3 || !capture) return;
    Namco22GPUPoly p = base_record(o, clip);
    p.polyR = static_cast<float>(o.poly_color[1]);
    p.polyG = static_cast<float>(o.poly_color[2]);
    p.polyB = static_cast<float>(o.poly_color[3]);
    p.flags = (o.texture_enable ? 1 : 0) | (o.shade_enable ? 2 : 0) | (o.depth_cue_enable ? 4 : 0) |
              (o.poly_color_enable ? 8 : 0) | (o.alpha_all ? 16 : 0) | (is_super ? 64 : 0);
    const int mode = o.color_mode;
    p.pens = o.pen_index;
    // Bit 2 selects 2-bit texels and wins over bit 1, which selects 4-bit ones; with neither, the
    // whole byte is the pen. Small texels use pens near the end of the 256, and bit 3 moves them
    // 16 further. Mode 5 gives mask 3 and shift 4, so bits 5 and 4 of the byte choose among pens
    // 0xEC to 0xEF.
    if (mode & 4) {
        p.pens += 0xEC + ((mode & 8) ? 16 : 0);
        p.penMask = 3;
        p.penShift = 2 * (3 - (mode & 3));
    } else if (mode & 2) {
        p.pens += 0xE0 + ((mode & 8) ? 16 : 0);
        p.penMask = 15;
        p.penShift = (mode & 1) ? 0 : 4;
    } else {
        p.penMask = 255;
        p.penShift = 0;
    }
    p.bank = o.texture_bank * 4096;
    if (o.depth_cue_enable) {
        p.czBank = o.depth_cue_bank;
        p.czDelta = o.depth_cue_adjust;
    }
    p.alphaFactor = is_super ? 255 - o.alpha : 255;
    p.alphaPen = is_super ? mix.alpha_pen : 0;
    // Taken before the push, so it equals the position the record is about to get.
    const uint32_t index = static_cast<uint32_t>(capture->polys.size());
    capture->polys.push_back(p);
    auto put = [&](const PolyVertex& s) {
        capture->vertices.push_back(Namco22GPUVertex{static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.p[0]),
                                                  static_cast<float>(s.p[1]), static_cast<float>(s.p[2]), static_cast<float>(s.p[3]), index});
    };
    // A fan around vertex 0: n vertices give n - 2 triangles, so four give 0,1,2 and 0,2,3.
    for (int k = 1; k + 1 < n; ++k) {
        put(v[0]);
        put(v[k]);
        put(v[k + 1]);
    }
}

void Namco22Driver::capture_sprite(const sys22_object_data& o, const PolyVertex* v, const PolyRect& clip) {
    if (clip.empty() || !capture) return;
    Namco22GPUPoly p = base_record(o, clip);
    // 0x60 is the 64 that capture_quad sets for Super System 22 plus 32, which quads leave clear.
    p.flags = 0x60 | (o.alpha_all ? 16 : 0);
    p.pens = o.pen_index;
    p.penMask = 255;
    p.alphaFactor = o.alpha;
    p.alphaPen = mix.alpha_pen;
    p.spriteBase = static_cast<int32_t>(o.sprite_offset);
    p.flipX = o.flip_x;
    p.flipY = o.flip_y;
    const uint32_t index = static_cast<uint32_t>(capture->polys.size());
    capture->polys.push_back(p);
    // The same two triangles as a four-vertex fan. The place where quads pass p[0] is fixed at 1,
    // so the sprite's own p[0] and p[1] move up one place.
    for (int k : {0, 1, 2, 0, 2, 3})
        capture->vertices.push_back(Namco22GPUVertex{static_cast<float>(v[k].x), static_cast<float>(v[k].y), 1.0f,
                                                  static_cast<float>(v[k].p[0]), static_cast<float>(v[k].p[1]), 0.0f, index});
}

void Namco22Driver::screen_update_gpu_rows(Namco22GPUFrame& frame, int first, int end) {
    // The primitives are captured, not drawn: the renderer keeps all its rows.
    const RowsOnly rows(*this, first, end, false);
    // The row limit is tied to the life of the local above, so it holds for the whole of this
    // call.
    screen_update_gpu(frame);
}

void Namco22Driver::screen_update_gpu(Namco22GPUFrame& frame) {
    const bool due = frame_housekeeping();
    update_mixer();
    update_pens();
    if (is_super) update_depth_cue_tables();
    // The rows the planes are made for (all but in screen_update_gpu_rows).
    const size_t count = static_cast<size_t>(kWidth) * kHeight;
    const size_t first = static_cast<size_t>(rows_first) * kWidth, stop = static_cast<size_t>(rows_end) * kWidth, n = stop - first;
    // The text loops below find their pixels by the marks in this map, so marks left from the last
    // frame would bring old text back.
    std::memset(priority_map.data() + first, 0, n);
    clear_text_spans();
    if (!capture) capture = std::make_unique<ns22_gpu_capture>();
    ns22_gpu_capture& cap = *capture;
    const int L = mix.layers;
    if (!is_super) {
        fill_words(picture, picture.size(), first, n, pens[static_cast<size_t>(mix.bg_palbase | 0xFF)]);
    } else {
        uint32_t bg = rgb(mix.bg_color[0], mix.bg_color[1], mix.bg_color[2]);
        if ((mix.super_flags & 1) && mix.fade_factor) bg = blend_argb(bg, {0, mix.fade_color[0], mix.fade_color[1], mix.fade_color[2]}, mix.fade_factor) | 0xFF000000u;
        fill_words(picture, picture.size(), first, n, bg);
        if (L & 4) draw_text_layer();
    }
    cap.polys.clear();
    cap.vertices.clear();
    // Black to add and white to multiply is the neutral pair, which leaves a pixel without text as
    // it was.
    fill_words(cap.text_add, count, first, n, 0xFF000000u);
    fill_words(cap.text_mul, count, first, n, 0xFFFFFFFFu);
    capturing = true;
    if (is_super && (L & 2)) draw_sprites();
    if (due && (!is_super || (L & 1))) {
        simulate_slavedsp();
        if (renderer) renderer->wait("draw_polygons");
    }
    try {
        render_scene();
    } catch (...) {
        // Cleared before the fault travels on, so that drawing after it is not taken for part of a
        // capture.
        capturing = false;
        throw;
    }
    capturing = false;

    if (!is_super) {
        // The text layer goes into the planes, not the picture.
        cap.kept.assign(picture.begin(), picture.end());
        draw_text_layer_only();
        // Puts the copy made before the text was drawn back as the picture. The two vectors trade
        // storage, so pointers to the picture taken earlier no longer refer to it.
        picture.swap(cap.kept);
        const bool shadows = (mix.flags & 0x100) != 0;
        // The priorities through a local: each access through the driver is a type check
        // under the sanitizers, for every pixel of the screen.
        const uint8_t* priority = priority_map.data();
        for (size_t i = first; i < stop; ++i) {
            // The next pixel of the text layer: a scan, not a test per pixel.
            const void* next = std::memchr(priority + i, 2, stop - i);
            if (!next) break;
            i = static_cast<size_t>(static_cast<const uint8_t*>(next) - priority);
            const uint16_t t = text_bitmap[i];
            const int low = t & 0xFF;
            // Pens 0xFC to 0xFE are shadows: they add nothing and scale what lies below by one of
            // three colours, 0xFD using entry 1. Other pens cover it completely, with a multiplier
            // of black.
            if (shadows && low >= 0xFC && low <= 0xFE) {
                const auto& m = mix.shadow[static_cast<size_t>(low - 0xFC)];
                cap.text_add[i] = 0xFF000000u;
                cap.text_mul[i] = rgb(m[0], m[1], m[2]);
            } else {
                cap.text_add[i] = pens[t & 0x7FFF] | 0xFF000000u;
                cap.text_mul[i] = 0xFF000000u;
            }
        }
        const auto& g = mix.gain;
        // A gain of 0x100 is 1.0, and the general branch would give the same values. There 0x180
        // becomes a fade of 1.5 with a floor of 1/255, and 0x80 becomes 0.5 with no floor.
        if (g[0] == 0x100 && g[1] == 0x100 && g[2] == 0x100) {
            frame.fadeR = frame.fadeG = frame.fadeB = 1.0f;
            frame.floorR = frame.floorG = frame.floorB = 0.0f;
        } else {
            float* fade[3] = {&frame.fadeR, &frame.fadeG, &frame.fadeB};
            float* floor[3] = {&frame.floorR, &frame.floorG, &frame.floorB};
            for (size_t k = 0; k < 3; ++k) {
                *fade[k] = static_cast<float>(g[k]) / 256.0f;
                *floor[k] = g[k] > 0x100 ? 1.0f / 255.0f : 0.0f;
            }
        }
        const auto& gamma = regions[4];
        // Red, green and blue tables of 256 bytes lie one after another, so green 16 is byte 272.
        // An entry beyond the region's end maps to itself, which makes an empty region a straight
        // line.
        auto table = [&gamma](int c, int v) { const size_t at = static_cast<size_t>(c * 256 + v); return at < gamma.size() ? gamma[at] : v; };
        for (int i = 0; i < 256; ++i) cap.gamma[static_cast<size_t>(i)] = rgb(table(0, i), table(1, i), table(2, i));
        frame.overDefault = 1;
        frame.czTables = nullptr;
    } else {
        if (L & 4) {
            // The cast relies on is_super being set only for a Namco22SDriver.
            const uint32_t cs = static_cast<const Namco22SDriver*>(this)->chipselect;
            const bool spot_on = (spot_control & 1) && (cs & 0xC000);
            const int spot_factor = mix.spot_factor > 0x100 ? (mix.spot_factor & 0xFF) : 0;
            const bool fade = (mix.super_flags & 2) && mix.fade_factor;
            const uint8_t* priority = priority_map.data();
            for (size_t i = first; i < stop; ++i) {
                const void* next = std::memchr(priority + i, 4, stop - i);
                if (!next) break;
                i = static_cast<size_t>(static_cast<const uint8_t*>(next) - priority);
                const uint16_t t = text_bitmap[i];
                uint32_t c;
                int pen_value;
                if (spot_on) {
                    // Each pen has four words, and bits 8 and 9 of text_palbase choose among them;
                    // only the low byte counts. Below 0x80 it replaces the pen.
                    const int s = spot_ram[(static_cast<size_t>((mix.text_palbase >> 8) & 3) + 4 * static_cast<size_t>(t & 0xFF)) & 2047] & 0xFF;
                    if (s >= 0x80) {
                        // Such a pixel only darkens what lies below; its add value stays black
                        // from the fill. With s 0xC0 and factor 0x80 the reduction is 64 and f is
                        // 192. The cap at 255 covers a reduction of 0, which would give 256.
                        const int f = std::min(256 - (((s & 0x7F) * spot_factor) >> 7), 255);
                        cap.text_mul[i] = 0xFF000000u | static_cast<uint32_t>(f) * 0x010101u;
                        continue;
                    }
                    c = pens[static_cast<size_t>(mix.text_palbase | s) & 0x7FFF];
                    pen_value = s;
                } else {
                    c = pens[t & 0x7FFF];
                    pen_value = t;
                }
                if (fade) c = blend_argb(c, {0, mix.fade_color[0], mix.fade_color[1], mix.fade_color[2]}, mix.fade_factor);
                const int a = mix.text_alpha;
                // Blending applies if the pen's low nibble matches or its low byte lies in the
                // inclusive range. At alpha 64 a channel of 200 adds 149 and the multiplier is 65.
                if (a && ((pen_value & 0x0F) == (mix.text_alpha_nibble & 0x0F) ||
                          ((pen_value & 0xFF) >= mix.text_alpha_lo && (pen_value & 0xFF) <= mix.text_alpha_hi))) {
                    cap.text_add[i] = rgb((ch(c, 0) * (255 - a)) >> 8, (ch(c, 1) * (255 - a)) >> 8, (ch(c, 2) * (255 - a)) >> 8);
                    cap.text_mul[i] = 0xFF000000u | static_cast<uint32_t>(std::min(a + 1, 255)) * 0x010101u;
                } else {
                    cap.text_add[i] = c | 0xFF000000u;
                    cap.text_mul[i] = 0xFF000000u;
                }
            }
        }
        frame.fadeR = frame.fadeG = frame.fadeB = 1.0f;
        frame.floorR = frame.floorG = frame.floorB = 0.0f;
        for (size_t i = 0; i < 256; ++i) cap.gamma[i] = rgb(mixer(0x100 + i), mixer(0x200 + i), mixer(0x300 + i));
        cap.cz_copy.resize(4 * 8192);
        // Lays the four tables end to end in one block, so bank 2 begins at entry 16384.
        for (size_t b = 0; b < 4; ++b) std::copy(cz_tables[b].begin(), cz_tables[b].end(), cap.cz_copy.begin() + static_cast<std::ptrdiff_t>(8192 * b));
        frame.czTables = cap.cz_copy.data();
        frame.overDefault = 0;
    }
    // The pointers are taken only now because adding to the lists can move their storage.
    frame.polys = cap.polys.data();
    frame.polyCount = static_cast<uint32_t>(cap.polys.size());
    frame.vertices = cap.vertices.data();
    frame.vertexCount = static_cast<uint32_t>(cap.vertices.size());
    frame.picture = picture.data();
    frame.textAdd = cap.text_add.data();
    frame.textMul = cap.text_mul.data();
    frame.pens = pens.data();
    frame.gamma = cap.gamma.data();
}

}  // namespace vantile::namco22
