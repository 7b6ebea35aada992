#pragma once
// The Model 2 geometrizer: walks the display list the game leaves in buffer RAM, rebuilds
// polygon commands in its command FIFO, transforms and lights stored models, clips and
// depth-sorts the frame's polygons, and draws them with its software rasteriser (or
// exports them for the GPU renderer). The board's memories are reached through
// `Model2PictureMemory`, a set of views the board points at its own storage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantile::model2 {

// The board memories the picture reads. A view that is absent or shorter than the size
// named reads as zeros (the geometrizer substitutes a zero block), so a half-wired board
// draws nothing rather than reading past its storage.
struct Model2PictureMemory {
    std::span<const uint8_t> bufferRAM;     // 128 KiB: the display list
    std::span<const uint32_t> textureRAM0;  // 2 MiB each: the two texture sheets
    std::span<const uint32_t> textureRAM1;
    std::span<const uint8_t> luma;          // 32 KiB: 256 tables of 128 levels
    std::span<const uint16_t> palette;      // 8,192 words: tilemap pens then polygon colours
    std::span<const uint16_t> colourTable;  // 32,768 words: red, green and blue banks
    std::span<const uint16_t> tileRAM;      // 64 KiB: pages, line scrolls, scroll words, masks
    std::span<const uint16_t> charRAM;      // 512 KiB: 16,384 characters of 8 x 8 nibbles
    uint32_t geoReadStart = 0;              // byte address of the list's first word

    static constexpr size_t kBufferBytes = 0x20000;
    static constexpr size_t kSheetWords = 0x80000;
    static constexpr size_t kLumaBytes = 0x8000;
    static constexpr size_t kPaletteWords = 0x2000;
    static constexpr size_t kColourWords = 0x8000;
    static constexpr size_t kTileWords = 0x8000;
    static constexpr size_t kCharWords = 0x40000;
};

struct Model2Vertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};

struct Model2Polygon {
    int32_t next = -1;
    int numVertices = 3;
    uint16_t z = 0;
    std::array<uint16_t, 4> texheader{};
    uint8_t luma = 0;
    int32_t texlod = 0;
    std::array<int16_t, 4> viewport{};
    std::array<int16_t, 2> center{};
    uint8_t window = 0;
};

struct Model2Plane {
    float nx = 0, ny = 0, nz = 0, distance = 0;
};

struct Model2TexParam {
    float diffuse = 0, ambient = 0;
    uint32_t specularControl = 0;
    float specularScale = 0;
};

// What one polygon needs for shading, decoded from its texture header.
struct Model2Extra {
    int lumabase = 0, colorbase = 0;
    bool checker = false;
    int sheet0 = 0, sheet1 = 0;
    int texwidth = 0, texheight = 0, texx = 0, texy = 0;
    bool wrapx = false, wrapy = false, mirrorx = false, mirrory = false;
    bool utex = false;
    int utexminlod = 0, utexx = 0, utexy = 0;
    int32_t texlod = 0;
    int luma = 0;
    std::array<uint16_t, 4> header{};
};

struct Model2Setup {
    std::array<Model2Vertex, 8> v;
    int count = 0;
    int renderer = 0;
    int clipX0 = 0, clipX1 = 0, clipY0 = 0, clipY1 = 0;  // inclusive
    Model2Extra e;
};

// GPU records, shared byte for byte with the GL program (96 and 24 bytes).
struct Model2GPUPolygon {
    int32_t renderer, checker;
    float clipX0, clipY0, clipX1, clipY1;
    uint32_t solidColor;
    int32_t texWidth, texHeight, texX, texY;
    int32_t sheet0, sheet1, flags;
    int32_t utexMinLOD, utexX, utexY, texLOD;
    int32_t luma, lumaBase;
    int32_t colorR, colorG, colorB;
    float order;
};
static_assert(sizeof(Model2GPUPolygon) == 96);

struct Model2GPUVertex {
    float x, y, w, u, v;
    uint32_t poly;
};
static_assert(sizeof(Model2GPUVertex) == 24);

class Model2Geometry {
public:
    static constexpr int kWidth = 496, kHeight = 384, kStride = 512;
    static constexpr int kMaxPolygons = 32767;
    static constexpr uint32_t kListBound = 32768;

    // `polygons` and `textures` are the set's "polygons" and "textures" regions.
    Model2Geometry(std::span<const uint8_t> polygons, std::span<const uint8_t> textures);
    ~Model2Geometry();
    Model2Geometry(const Model2Geometry&) = delete;
    Model2Geometry& operator=(const Model2Geometry&) = delete;

    // Points the geometrizer at the board's memories (kept until the next call).
    void attach(const Model2PictureMemory& memory);
    // Back to the state it was built in: every register, stored model, texture and
    // the frame's polygons (the fuzz programs reuse one geometrizer, whose memories are
    // costly to allocate, for inputs that must not see each other).
    void reset();

    // Walks this frame's display list (the board calls it at the start of vertical blank).
    void parseDisplayList();
    // One word into the command FIFO.
    void push(uint32_t word);

    // Software picture: draws the frame's polygons (once per list) and lays them over
    // `out`, a 496 x 384 picture holding the layers behind the 3-D picture.
    void render(uint32_t* out);
    // Fuzz-only: a drawing pass of the 3-D picture on lines [firstLine, endLine) alone,
    // those rows as render draws them and every other row of `out` as it was (a fuzz
    // program choosing a band of the picture, where drawing all of it was most of an
    // input's time under the sanitizers). The next render draws the whole picture again.
    void renderLines(uint32_t* out, int firstLine, int endLine);
    // The frame's polygons as GPU records, in drawing order.
    void exportForGPU(std::vector<Model2GPUPolygon>& polygons, std::vector<Model2GPUVertex>& vertices);

    // Pieces the tests and the GPU renderer reach.
    static uint16_t floatToZ(float z, int32_t adjust);
    static int clip(const Model2Vertex* in, int n, const Model2Plane& plane, Model2Vertex* out);
    static int32_t pixelRound(float t);  // the pixel-centre rule, saturating
    bool setup(int index, Model2Setup& s) const;
    uint32_t bilinear(const Model2Extra& e, int level, int32_t u, int32_t v, bool translucent) const;
    // Colour of a textured pixel at depth z; false for a see-through texel.
    // The filtered sample of a textured pixel at depth z, detail levels and micro-texture applied.
    uint32_t sample(const Model2Extra& e, bool seeThrough, float z, int32_t u, int32_t v) const;
    bool texturedColour(const Model2Extra& e, int renderer, float z, int32_t u, int32_t v, uint32_t& colour) const;
    uint32_t flatColour(const Model2Extra& e) const;
    static int32_t lz(float z);
    static const std::array<uint8_t, 256>& gammaTable();

    // Board-written registers.
    int16_t crtcX = 0, crtcY = 0, renderX = 90, renderY = -8;
    uint8_t masterZClip = 0;

    // State, open to the tests and the GPU renderer.
    std::array<int16_t, 4> viewport{};
    std::array<std::array<int16_t, 2>, 4> center{};
    int centerSel = 0;
    uint32_t reverse = 0;
    int32_t zAdjust = 0;
    float polygonZ = 0;
    uint32_t curCommand = 0;
    std::array<uint32_t, 32> commandBuffer{};
    int commandIndex = 0;
    int polyCount = 0;
    int minZ = 65535, maxZ = 0;
    int curWindow = 0;
    uint32_t mode = 0;
    std::array<float, 12> matrix{};
    float focusX = 0, focusY = 0;
    Model2Vertex light;
    float lod = 0;
    std::array<float, 32> coefTable{};
    std::array<Model2TexParam, 32> texParams{};
    std::array<std::array<Model2Plane, 4>, 4> clipPlanes{};
    std::array<int, 4> rendererCount{};  // with SM2_3DSTATS: polygons set up per renderer
    std::array<int, 4> pixelCount{};     // with SM2_3DSTATS: textured pixels per renderer
    int lumaZero = 0;                    // with SM2_3DSTATS: luma products below 256
    bool renderDone = false;
    uint32_t commandsWalked = 0;  // commands of the last walk
    // Commands a walk takes at most: the board's 32,768, or fewer where a fuzz program
    // lets its input choose (a looping list is otherwise 32,768 commands every input).
    uint32_t walkBound = kListBound;
    std::vector<uint32_t>* pushLog = nullptr;  // when set, every FIFO word is appended (tests)

    std::vector<Model2Polygon> polys;    // 32,768
    std::vector<Model2Vertex> polyVerts;  // 8 per polygon
    std::vector<int32_t> sorted;      // 65,536 bucket heads
    std::vector<uint16_t> textureRAM;  // 65,536
    std::vector<uint8_t> logRAM;       // 32,768
    std::vector<uint32_t> polygonRAM0, polygonRAM1;  // 33,024 each
    std::vector<uint32_t> polygonROM;
    size_t polygonROMMask = 0;
    std::vector<uint16_t> textureROM;
    size_t textureROMMask = 0;
    // The 512-wide 3-D picture. A drawn pixel always has alpha 0xFF, so a non-zero pixel is
    // also the mark that the pixel is covered (first drawn wins).
    std::vector<uint32_t> dest;

private:
    // A polygon's texture levels worked out once, with the last four texels kept.
    struct Sampler {
        static constexpr int kLevels = 14;  // the micro-texture, then levels 0-12
        struct Level {
            const uint32_t* sheet = nullptr;
            int width = 0, height = 0, ox = 0, oy = 0;
            const uint8_t* decoded = nullptr;  // the level's texels, one byte each, once asked for
            bool asked = false;
        };
        Sampler(const Model2Geometry& g, const Model2Extra& e);
        void prepare(int level);
        const Model2Geometry& g;
        [[gnu::always_inline]] inline uint32_t bilinear(int level, int32_t u, int32_t v, bool translucent);
        [[gnu::always_inline]] uint32_t sample(bool see, float z, int32_t u, int32_t v);
        const Model2Extra& e;
        Level levels[kLevels];
        int maxLevel = 0, topLevel = 0;
    };
    struct Source {
        const uint32_t* words;
        size_t size;
        size_t index;
        uint32_t read() {
            const uint32_t w = index < size ? words[index] : 0;
            ++index;
            return w;
        }
        Model2Vertex point();
    };
    uint32_t listWord(uint32_t index) const;
    void parseStored(Source src, uint32_t count, bool normals, bool specular);
    void processPolygon(int vertexCount, uint32_t attribute);
    void rebuildClipPlanes();
    void renderPolygon(int index);
    void observe(const Model2Setup& s, int x, int y, float z, int32_t u, int32_t v, uint32_t t, uint32_t shade);
    template <typename Span>
    void rasterTriangle(const Model2Vertex& a, const Model2Vertex& b, const Model2Vertex& c, const Model2Setup& s,
                        Span&& span);
    template <typename Span>
    void rasterPolygon(const Model2Vertex* v, int n, const Model2Setup& s, Span&& span);
    void solidSpan(int y, int x0, int x1, uint32_t colour, bool checker);
    uint32_t colourOf(const Model2Extra& e, int l) const;
    uint32_t colourAt(uint32_t red, uint32_t green, uint32_t blue, int l) const;
    template <typename Fn>
    void walkDrawOrder(Fn&& fn) const;

    const uint8_t* buffer_ = nullptr;
    const uint32_t* tex_[2] = {nullptr, nullptr};
    const uint8_t* luma_ = nullptr;
    const uint16_t* pal_ = nullptr;
    const uint16_t* xlat_ = nullptr;
    uint32_t geoReadStart_ = 0;
    std::vector<uint32_t> zeros_;  // stands in for absent memories
    // Texture levels decoded to one byte per texel for one drawing pass: a texture is
    // usually sampled by many polygons and pixels, and the sheet's packed nibbles cost
    // several steps each to find.
    struct Decoded {
        const uint32_t* sheet = nullptr;
        int ox = 0, oy = 0, width = 0, height = 0;
        uint64_t pass = 0;
        std::vector<uint8_t> texels;
    };
    const uint8_t* decodedLevel(const uint32_t* sheet, int ox, int oy, int width, int height) const;
    mutable std::vector<Decoded> decoded_;
    mutable size_t decodedNext_ = 0;
    mutable uint64_t pass_ = 1;
    mutable std::vector<int32_t> drawOrder_;
    // Rows of `dest` the last drawing pass may have written (those its polygons' spans
    // cover): the next pass clears, and each picture takes, only those.
    int drawnY0_ = 0, drawnY1_ = kHeight - 1;
    int bandFirst_ = 0, bandEnd_ = kHeight;  // the rows a drawing pass draws (renderLines)
    std::array<uint32_t, 6> colourKey_{};
    std::array<uint32_t, 128> colourCache_{};
};

}  // namespace vantile::model2
