#pragma once
// The System 22 renderer: the polygon engine plus the board's span functions (System 22
// polygons, Super System 22 polygons, sprites), the texture look-up tables, and the scene
// store, a 16-way radix tree over 24-bit keys whose walk draws back to front.

#include "systems/namco22/models/PolyManager.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantile::namco22 {

enum class sys22_scenenode_type : int { inner = 0, quad = 1, sprite = 2 };

struct sys22_quad_vertex {
    float x = 0, y = 0, z = 0;
    int32_t u = 0, v = 0, bri = 0;
};

struct sys22_quad {
    int32_t view_x = 0, view_y = 0;
    int32_t clip_top = 0, clip_bottom = 0, clip_left = 0, clip_right = 0;
    int32_t texture_bank = 0, color = 0, color_mode = 0, fog_index = 0, fog_select = 0;
    int32_t object_attributes = 0, object_pen_mode = 0;
    uint8_t direct = 0;
    std::array<sys22_quad_vertex, 4> vertex{};
};

struct sys22_sprite {
    int32_t tile = 0, color = 0, above_text = 0;
    uint8_t fade_enable = 0;
    int32_t flip_x = 0, flip_y = 0, link_type = 0, columns = 0, rows = 0, x_pos = 0, y_pos = 0;
    int32_t clip_min_x = 0, clip_max_x = 0, clip_min_y = 0, clip_max_y = 0;
    int32_t size_x = 0, size_y = 0, translucency = 0, cz = 0;
};

struct sys22_scenenode {
    sys22_scenenode_type type = sys22_scenenode_type::inner;
    sys22_scenenode* next = nullptr;
    uint32_t key = 0;  // the 24-bit key it was placed under
    std::array<sys22_scenenode*, 16> child{};
    sys22_quad quad;
    sys22_sprite sprite;
};

// Texture tables built at start-up; the renderer reads them.
struct Namco22Textures {
    std::vector<uint16_t> tile_map;   // 1 048 576 tile numbers
    std::vector<uint8_t> tile_attr;   // 1 048 576 four-bit attributes
    std::span<const uint8_t> tiles;   // region "textile", 256 bytes a tile
    std::span<const uint8_t> sprites; // region "sprite", 1024 bytes a sprite
    std::array<std::array<uint8_t, 256>, 16> address{};

    Namco22Textures() = default;
    Namco22Textures(const Namco22Textures&) = delete;
    Namco22Textures& operator=(const Namco22Textures&) = delete;
    ~Namco22Textures();

    // Builds the tables from the regions; `rewrite` for the game types whose tile map
    // entries without attribute bit 0 take bit 15 instead.
    void build(std::span<const uint8_t> textilemap, std::span<const uint8_t> textile, std::span<const uint8_t> sprite,
               bool rewrite);
    // One texel: tile numbers past the loaded tile data read 0.
    uint8_t texel(int bank, int32_t tu, int32_t tv) const {
        const uint32_t index = (static_cast<uint32_t>(bank) & 15) << 16 | (static_cast<uint32_t>(tv >> 4) & 0xFF) << 8 |
                               (static_cast<uint32_t>(tu >> 4) & 0xFF);
        const size_t off = static_cast<size_t>(tile_map[index]) * 256 + address[tile_attr[index] & 15][(tv & 15) << 4 | (tu & 15)];
        return off < tiles.size() ? tiles[off] : 0;
    }
};

// The blending rule: other colour o weighted f + 1 of 256, c weighted 255 - f.
inline uint32_t blend_argb(uint32_t c, const std::array<int, 4>& o, int f) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const int shift = 24 - 8 * k;
        const int cc = static_cast<int>((c >> shift) & 0xFF);
        const int v = (o[static_cast<size_t>(k)] * (f + 1) + cc * (255 - f)) >> 8;
        out |= static_cast<uint32_t>(v & 0xFF) << shift;
    }
    return out;
}

// Scratch of the Super System 22 spans: the fog or cue blend's weights per 16-bit
// channel lane (c x keep + add, >> 8). Held here rather than in the span's registers,
// which the pixel loop has too few of.
struct ss22_span_scratch {
    alignas(16) uint16_t keep[8];
    alignas(16) uint16_t add[8];
    // The rows take the loop built for AVX2 and BMI2 (see `use_host_rows`).
    bool host_rows;
};

class sys22_renderer : public PolyManager {
public:
    static constexpr int kWidth = 640, kHeight = 480;

    explicit sys22_renderer(const Namco22Textures& textures) : textures_(textures) { use_host_rows(true); }
    ~sys22_renderer() override;

    // Scene store.
    sys22_scenenode* new_scenenode(uint32_t key, sys22_scenenode_type type);
    // A quad node under `key` whose quad fields the caller sets, every one of them: a
    // recycled node keeps what it held (the display list's quads, which fill the whole
    // record, skip clearing it). Inline, as the walk makes one for every quad.
    sys22_scenenode* new_quad_node(uint32_t key) {
        // Quads of an object often share all but the last digit of their key: the inner
        // node above the last leaves is kept until the walk empties the scene.
        sys22_scenenode* node = last_parent_;
        if ((key & 0xFFFFF0) != last_parent_key_) {
            node = leaf_parent(key);
            last_parent_ = node;
            last_parent_key_ = key & 0xFFFFF0;
        }
        if (!free_list_) grow_nodes();
        sys22_scenenode* n = free_list_;
        free_list_ = n->next;
        n->type = sys22_scenenode_type::quad;
        n->key = key & 0xFFFFFF;
        sys22_scenenode*& head = node->child[key & 15];
        n->next = head;
        head = n;
        return n;
    }
    // Visits every queued node back to front (larger keys first, equal keys newest first),
    // empties the scene and puts the nodes on the free list.
    template <class Fn>
    void walk_scene(Fn&& draw) {
        last_parent_key_ = kNoParent;
        for (int i = 15; i >= 0; --i) {
            sys22_scenenode* c = root_.child[static_cast<size_t>(i)];
            root_.child[static_cast<size_t>(i)] = nullptr;
            if (c) walk_node(c, 1, draw);
        }
    }
    size_t free_nodes() const;
    size_t allocated_nodes() const { return node_blocks_.size() * kNodeBlock; }

    // Whether the host can run the Super System 22 rows built for AVX2 and BMI2 (with a
    // fast `pext`), and whether they are used; false takes the SSE2 loop (the tests
    // compare the two). The pictures are the same either way.
    static bool host_rows_available();
    void use_host_rows(bool on) { scratch_.host_rows = on && host_rows_available(); }

    // The alpha pen of the Super System 22 mixer (byte 0x10).
    int alpha_pen = 0;

    static void renderscanline_poly(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int thread);
    static void renderscanline_poly_ss22(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int thread);
    static void renderscanline_sprite(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int thread);
    // The same for all rows of a work unit at once, as `wait` runs them: the Super System
    // 22 one keeps colours between calls of one run (pens are not to change within it),
    // while a row drawn through renderscanline_poly_ss22 starts afresh.
    static void renderunit_poly(void* self, int32_t first_y, const PolyExtent* e, uint32_t count, const sys22_object_data& o, int thread);
    static void renderunit_sprite(void* self, int32_t first_y, const PolyExtent* e, uint32_t count, const sys22_object_data& o, int thread);
    static void renderunit_poly_ss22(void* self, int32_t first_y, const PolyExtent* e, uint32_t count, const sys22_object_data& o,
                                     int thread);
    // The Super System 22 rows of a triangle queued through renderunit_poly_ss22, which the
    // set-up leaves to this function to work out (see `walker`); the same pixels.
    static void renderwalk_poly_ss22(void* self, const PolyWalkPiece* pieces, uint32_t count, const sys22_object_data& o, int thread);

    const Namco22Textures& textures() const { return textures_; }

protected:
    WalkFn walker(UnitFn fn) const override;

private:
    static constexpr size_t kNodeBlock = 256;
    sys22_scenenode* alloc_node(sys22_scenenode_type type);
    // Puts a new block of nodes on the free list.
    void grow_nodes();
    // The inner node whose children are the leaves of `key`'s last digit, made as needed.
    sys22_scenenode* leaf_parent(uint32_t key) {
        sys22_scenenode* node = &root_;
        for (int level = 0; level < 5; ++level) {
            sys22_scenenode*& c = node->child[(key >> (20 - 4 * level)) & 15];
            if (!c) c = alloc_node(sys22_scenenode_type::inner);
            node = c;
        }
        return node;
    }
    void free_node(sys22_scenenode* n) {
        n->type = sys22_scenenode_type::inner;
        n->next = free_list_;
        free_list_ = n;
    }

    template <class Fn>
    void walk_node(sys22_scenenode* node, int depth, Fn& draw) {
        if (depth < 6) {
            for (int i = 15; i >= 0; --i) {
                sys22_scenenode* c = node->child[static_cast<size_t>(i)];
                if (c) walk_node(c, depth + 1, draw);
            }
            free_node(node);
            return;
        }
        while (node) {
            sys22_scenenode* next = node->next;
            draw(*node);
            free_node(node);
            node = next;
        }
    }

    const Namco22Textures& textures_;
    // The spans of this renderer run on one thread at a time (`wait`).
    ss22_span_scratch scratch_{};
    // The Super System 22 span function last chosen, for this record in this run.
    const sys22_object_data* body_object_ = nullptr;
    uint32_t body_run_ = 0;
    void (*body_)() = nullptr;
    // The same for walked triangles (hosts with SSE2 only).
    [[maybe_unused]] const sys22_object_data* walk_object_ = nullptr;
    [[maybe_unused]] uint32_t walk_run_ = 0;
    [[maybe_unused]] void (*walk_body_)() = nullptr;
    sys22_scenenode root_;
    sys22_scenenode* free_list_ = nullptr;
    // The inner node new_quad_node last put a quad under, and its key without the last
    // digit (kNoParent after the walk).
    static constexpr uint32_t kNoParent = 0xFFFFFFFFu;
    sys22_scenenode* last_parent_ = nullptr;
    uint32_t last_parent_key_ = kNoParent;
    std::vector<std::unique_ptr<sys22_scenenode[]>> node_blocks_;
};

}  // namespace vantile::namco22
