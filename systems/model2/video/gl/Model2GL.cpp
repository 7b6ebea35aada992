/*
 * Draws a Model 2 frame at 2, 4 or 8 times its 496 x 384 size with OpenGL and copies it back to
 * main memory. The software tilemap code still makes the two layer pictures; polygons go up as
 * records in buffer textures, and the fragment shader does the texturing. Each frame is built in a
 * multisampled target in a fixed order: rear layers, opaque polygons, translucent polygons, front
 * layers. It is then resolved and read back. GL calls need the context current on the calling
 * thread, which current_ tracks between calls. When no GL renderer can be had, the software
 * picture is drawn instead.
 */
#include "systems/model2/video/gl/Model2GL.hpp"

#include "platform/headlessgl/HeadlessGL.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vantile::model2 {

namespace {

// Makes a full-screen strip from gl_VertexID alone, with no vertex data. Vertex 0 is the top left
// corner with tc (0, 0) and vertex 2 the bottom left with tc (0, 1), so the first row of the
// uploaded picture lands at the top.
const char* kLayerVertex = R"(#version 330 core
out vec2 tc;
void main() {
    float x = (gl_VertexID & 1) != 0 ? 1.0 : -1.0;
    float y = (gl_VertexID & 2) != 0 ? -1.0 : 1.0;
    tc = vec2((x + 1.0) * 0.5, (1.0 - y) * 0.5);
    gl_Position = vec4(x, y, 0.0, 1.0);
}
)";

// The front picture holds 0 where no layer pixel is; the discard leaves what was drawn before
// visible there. Pens have alpha 0xFF, so the rear picture covers everything.
const char* kLayerFragment = R"(#version 330 core
in vec2 tc;
uniform sampler2D layer;
out vec4 colour;
void main() {
    vec4 c = texture(layer, tc);
    if (c.a == 0.0) discard;
    colour = vec4(c.rgb, 1.0);
}
)";

// Polygon records: six RGBA32UI texels (24 words) each, in the order of Model2GPUPolygon.
const char* kPolyVertex = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 1) in float depthIn;
layout(location = 2) in vec2 uvIn;
layout(location = 3) in uint polyIn;
uniform usamplerBuffer polys;
out vec2 uv;
out float depth;
flat out uint poly;
void main() {
    float order = uintBitsToFloat(texelFetch(polys, int(polyIn) * 6 + 5).w);
    float w = max(depthIn, 1e-6);
    gl_Position = vec4((pos.x / 496.0 * 2.0 - 1.0) * w, (1.0 - pos.y / 384.0 * 2.0) * w, (2.0 * order - 1.0) * w, w);
    uv = uvIn;
    depth = depthIn;
    poly = polyIn;
}
)";

// field(k) reads word k of the record: field(22) is texel 5, component 2. Pixels outside the
// record's window go first; renderer 0 is a flat colour, the others sample the sheets. In texel(),
// x 5, y 3 at origin 0 gives word 257, low half, low byte, low nibble. Footprint axes of 6 and 2
// texels give 3 taps at level 1. For renderer 3, nibble 15 (240) is a hole; bit 23 marks solid
// texels through the lerps, and a pixel less than half solid is discarded. The intensity then goes
// through luma, colour and gamma tables.
const char* kPolyFragment = R"(#version 330 core
in vec2 uv;
in float depth;
flat in uint poly;
uniform usamplerBuffer polys;
uniform usamplerBuffer sheetA;
uniform usamplerBuffer sheetB;
uniform usamplerBuffer lumaTable;
uniform usamplerBuffer colourTable;
uniform usamplerBuffer gammaTable;
uniform float scale;
uniform float height;
uniform float alpha;
out vec4 colour;

int texWidth = 0, texHeight = 0, texX = 0, texY = 0, sheet0 = 0, sheet1 = 1, flags = 0, utexMinLOD = 0, utexX = 0, utexY = 0;

uint lerp(uint a, uint b, uint f) { return (a + (((b - a) * f) >> 8)) & 0x00FF00FFu; }

uint texel(int sheet, int ox, int oy, int x, int y) {
    int X = (ox + x) & 2047;
    int Y = (oy + y) & 2047;
    if (X >= 1024) { X -= 1024; Y ^= 1024; }
    int index = ((Y >> 1) * 256 + (X >> 2)) & 0x7FFFF;
    uint word = sheet == 0 ? texelFetch(sheetA, index).r : texelFetch(sheetB, index).r;
    uint part = ((X >> 1) & 1) != 0 ? word >> 16 : word & 0xFFFFu;
    uint b = (y & 1) != 0 ? part & 0xFFu : part >> 8;
    uint nib = (x & 1) != 0 ? b & 15u : (b >> 4) & 15u;
    return nib * 16u;
}

uint bilinear(int level, int u, int v, bool see) {
    int width, height, ox, oy, sheet;
    if (level >= 0) {
        width = texWidth >> level; height = texHeight >> level;
        ox = ((texX - 2048) >> level) & 2047; oy = ((texY - 1024) >> level) & 1023;
        sheet = (level & 1) != 0 ? sheet1 : sheet0;
        u >>= level; v >>= level;
    } else {
        width = 128; height = 128; ox = utexX; oy = utexY; sheet = sheet1;
        int s = 1 << utexMinLOD;
        u = int(uint(u) << uint(s)); v = int(uint(v) << uint(s));
    }
    if (width < 1 || height < 1) return 0u;
    if ((flags & 4) != 0 && (u & (width << 8)) != 0) u = ~u;
    if ((flags & 8) != 0 && (v & (height << 8)) != 0) v = ~v;
    u = int(uint(u) - 128u); v = int(uint(v) - 128u);
    uint fu = uint(u) & 255u, fv = uint(v) & 255u;
    int x0 = (u >> 8) & (width - 1), x1 = (x0 + 1) & (width - 1);
    int y0 = (v >> 8) & (height - 1), y1 = (y0 + 1) & (height - 1);
    if ((flags & 1) == 0 && x1 == 0) {
        if (fu >= 128u) { x0 = 0; x1 = 1; fu = 0u; } else { x1 = x0; x0 = x0 - 1; fu = 256u; }
    }
    if ((flags & 2) == 0 && y1 == 0) {
        if (fv >= 128u) { y0 = 0; y1 = 1; fv = 0u; } else { y1 = y0; y0 = y0 - 1; fv = 256u; }
    }
    uint t00 = texel(sheet, ox, oy, x0, y0), t01 = texel(sheet, ox, oy, x1, y0);
    uint t10 = texel(sheet, ox, oy, x0, y1), t11 = texel(sheet, ox, oy, x1, y1);
    if (see) {
        if (t00 != 240u) t00 += 0x800000u;
        if (t01 != 240u) t01 += 0x800000u;
        if (t10 != 240u) t10 += 0x800000u;
        if (t11 != 240u) t11 += 0x800000u;
        if (t00 == 240u) t00 = t01 & 0xFFu;
        if (t01 == 240u) t01 = t00 & 0xFFu;
        if (t10 == 240u) t10 = t11 & 0xFFu;
        if (t11 == 240u) t11 = t10 & 0xFFu;
    }
    uint top = lerp(t00, t01, fu), bottom = lerp(t10, t11, fu);
    if (see) {
        if (top == 240u) top = bottom & 0xFFu;
        if (bottom == 240u) bottom = top & 0xFFu;
    }
    return lerp(top, bottom, fv);
}

uint field(int k) { return texelFetch(polys, int(poly) * 6 + (k >> 2))[k & 3]; }
uint gammaOf(uint i) { return texelFetch(gammaTable, int(texelFetch(colourTable, int(i & 0x7FFFu)).r & 0xFFu)).r; }

void main() {
    vec2 p = vec2(gl_FragCoord.x / scale, (height - gl_FragCoord.y) / scale);
    if (p.x < uintBitsToFloat(field(2)) || p.y < uintBitsToFloat(field(3)) || p.x >= uintBitsToFloat(field(4)) ||
        p.y >= uintBitsToFloat(field(5)))
        discard;
    int renderer = int(field(0));
    if (renderer == 0) {
        uint c = field(6);
        colour = vec4(float((c >> 16) & 0xFFu), float((c >> 8) & 0xFFu), float(c & 0xFFu), 0.0) / 255.0;
        colour.a = alpha;
        return;
    }
    texWidth = int(field(7)); texHeight = int(field(8)); texX = int(field(9)); texY = int(field(10));
    sheet0 = int(field(11)); sheet1 = int(field(12)); flags = int(field(13));
    utexMinLOD = int(field(14)); utexX = int(field(15)); utexY = int(field(16));
    int texLOD = int(field(17)), luma = int(field(18)), lumaBase = int(field(19));
    bool see = renderer == 3;
    vec2 sx = dFdx(uv), sy = dFdy(uv);
    float lx = length(sx), ly = length(sy);
    float major = max(lx, ly), minor = max(min(lx, ly), 1e-6);
    int taps = clamp(int(ceil(major / minor)), 1, 8);
    int size = min(texWidth, texHeight);
    int top = -1;
    for (int s = size; s > 0; s >>= 1) ++top;
    int maxLevel = size > 0 ? top - 1 : 0;
    float lod = clamp(log2(max(major / float(taps), 1e-6)), 0.0, float(max(maxLevel, 0)));
    int level = int(floor(lod));
    uint blend = uint((lod - float(level)) * 256.0);
    int mml = -texLOD + int(floor(log2(max(depth, 1e-6)) * 256.0));
    bool micro = (flags & 16) != 0 && mml < 0;
    uint microBlend = uint(min((-mml) >> utexMinLOD, 127));
    vec2 axis = lx >= ly ? sx : sy;
    float intensity = 0.0, solidity = 0.0;
    for (int i = 0; i < taps; ++i) {
        vec2 q = uv + axis * ((float(i) + 0.5) / float(taps) - 0.5);
        int u = int(floor(q.x * 256.0)), v = int(floor(q.y * 256.0));
        uint t = bilinear(level, u, v, see);
        if (blend > 0u && level < maxLevel) t = lerp(t, bilinear(level + 1, u, v, see), blend);
        if (micro) t = lerp(t, bilinear(-1, u, v, see), microBlend);
        intensity += float(t & 0xFFu);
        solidity += float((t >> 16) & 0xFFu) / 128.0;
    }
    intensity /= float(taps);
    solidity /= float(taps);
    if (see && solidity < 0.5) discard;
    uint ti = uint(intensity);
    uint lv = texelFetch(lumaTable, int((uint(lumaBase) + (ti >> 1)) & 0x7FFFu)).r;
    uint l = min((lv * uint(luma)) >> 8, 63u);
    vec3 c = vec3(float(gammaOf(field(20) + l)), float(gammaOf(field(21) + l)), float(gammaOf(field(22) + l))) / 255.0;
    colour = vec4(c, alpha);
}
)";

// One index serves as buffer, buffer texture and texture unit. The tables and units arrays in
// build must keep this order, and kTables must stay last because it is the count.
enum Table { kPolys, kSheet0, kSheet1, kLuma, kColour, kGamma, kTables };

}  // namespace

// The GL names start at 0, which the glDelete calls ignore, so a half-built set can be released.
// polyBytes and vertexBytes are the allocated sizes of the two buffers that grow, not the bytes in
// use.
struct Model2GL::Objects {
    GLuint layerProgram = 0, polyProgram = 0;
    GLuint msaaFBO = 0, resolveFBO = 0;
    GLuint msaaColour = 0, msaaDepth = 0, resolved = 0;
    GLuint lowTexture = 0, highTexture = 0;
    GLuint buf[kTables] = {}, tbo[kTables] = {};
    GLuint vao = 0, vbo = 0;
    size_t polyBytes = 0, vertexBytes = 0;
};

Model2GL::Model2GL() = default;

// Returns null on failure, with the reason in `why` if given. On success the context is left
// current on no thread, so the renderer may be made on one thread and used on another.
std::unique_ptr<Model2GL> Model2GL::create(int scale, std::string* why, ContextMaker make) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return std::unique_ptr<Model2GL>();
    };
    if (!scaleAllowed(scale)) return fail("scale " + std::to_string(scale) + " is not 2, 4 or 8");
    std::string reason;
    auto gl = make ? make(&reason) : platform::HeadlessGL::create(&reason);
    if (!gl) return fail(reason.empty() ? "no OpenGL context" : reason);
    std::unique_ptr<Model2GL> r(new Model2GL());
    r->gl_ = std::move(gl);
    // The new context is taken to be current here already: build makes GL calls without a
    // makeCurrent of its own.
    r->current_ = std::this_thread::get_id();
    r->scale_ = scale;
    r->width_ = 496 * scale;
    r->height_ = 384 * scale;
    // The objects must go while the context is still current. Resetting gl_ afterwards makes the
    // destructor skip its own clean-up.
    if (!r->build(why)) {
        r->releaseObjects();
        r->gl_->release();
        r->gl_.reset();
        return nullptr;
    }
    r->gl_->release();
    // A default thread id equals no running thread, so the first render call sees a mismatch and
    // makes the context current on its own thread.
    r->current_ = std::thread::id();
    return r;
}

// Deleting GL names needs a current context, so it is taken first unless this thread already holds
// it. A null gl_ means create has cleaned up.
Model2GL::~Model2GL() {
    if (gl_) {
        if (current_ != std::this_thread::get_id()) gl_->makeCurrent();
        releaseObjects();
        gl_->release();
    }
}

// The context must be current. Resetting o_ at the end makes a second call do nothing, and makes
// render return false.
void Model2GL::releaseObjects() {
    if (!o_) return;
    Objects& o = *o_;
    glDeleteProgram(o.layerProgram);
    glDeleteProgram(o.polyProgram);
    GLuint fbos[] = {o.msaaFBO, o.resolveFBO};
    glDeleteFramebuffers(2, fbos);
    GLuint rbs[] = {o.msaaColour, o.msaaDepth, o.resolved};
    glDeleteRenderbuffers(3, rbs);
    GLuint texs[] = {o.lowTexture, o.highTexture};
    glDeleteTextures(2, texs);
    glDeleteTextures(kTables, o.tbo);
    glDeleteBuffers(kTables, o.buf);
    glDeleteBuffers(1, &o.vbo);
    glDeleteVertexArrays(1, &o.vao);
    o_.reset();
}

// Makes everything that outlives a frame. It stops at the first failure and leaves what exists in
// o_ for create to release.
bool Model2GL::build(std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    o_ = std::make_unique<Objects>();
    Objects& o = *o_;
    GLint maxBuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &maxBuffer);
    // The limit counts texels, not bytes. 32,768 polygons at 6 texels each need 196,608, and a
    // sheet needs one texel per 32-bit word; OpenGL 3.3 itself promises only 65,536.
    if (maxBuffer < 32768 * 6 || maxBuffer < int(Model2PictureMemory::kSheetWords))
        return fail("GL_MAX_TEXTURE_BUFFER_SIZE " + std::to_string(maxBuffer) + " is too small");
    struct Prog {
        GLuint* out;
        const char* vs;
        const char* fs;
    } progs[] = {{&o.layerProgram, kLayerVertex, kLayerFragment}, {&o.polyProgram, kPolyVertex, kPolyFragment}};
    // Each program name is stored straight into Objects, so if the second fails to build, the
    // first is still found and deleted.
    for (const Prog& p : progs) {
        std::string log;
        *p.out = platform::HeadlessGL::buildProgram(p.vs, p.fs, &log);
        if (!*p.out) {
            std::printf("Model 2: the enhanced renderer's shaders did not build: %s\n", log.c_str());
            return fail("the enhanced renderer's shaders did not build: " + log);
        }
    }
    auto renderbuffer = [&](GLuint& rb, GLenum format, int samples) {
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        // Zero samples selects plain storage. The colour and depth buffers of one framebuffer must
        // have the same sample count, or it is incomplete.
        if (samples) glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width_, height_);
        else glRenderbufferStorage(GL_RENDERBUFFER, format, width_, height_);
    };
    renderbuffer(o.msaaColour, GL_RGBA8, 4);
    // Both halves are used: the stencil picks the winning opaque fragment, and the depth then
    // tells translucent polygons what lies in front of them.
    renderbuffer(o.msaaDepth, GL_DEPTH32F_STENCIL8, 4);
    renderbuffer(o.resolved, GL_RGBA8, 0);
    glGenFramebuffers(1, &o.msaaFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, o.msaaFBO);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, o.msaaColour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, o.msaaDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return fail("the multisampled targets cannot be made");
    // Multisampled pixels cannot be read back directly, so render resolves them into this
    // single-sampled target first.
    glGenFramebuffers(1, &o.resolveFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, o.resolveFBO);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, o.resolved);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return fail("the resolved target cannot be made");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (GLuint* tex : {&o.lowTexture, &o.highTexture}) {
        glGenTextures(1, tex);
        glBindTexture(GL_TEXTURE_2D, *tex);
        // This format pair matches the pens' layout, alpha in the top byte: 0xFF102030 is red
        // 0x10, green 0x20, blue 0x30. Only storage is made here; render fills it each frame.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 496, 384, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        // Nearest sampling turns a layer pixel into a solid scale x scale block and keeps alpha at
        // exactly 0 or 1 for the shader's discard. The default minifying filter would also need
        // mipmaps, which these textures lack.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    const auto& gamma = Model2Geometry::gammaTable();
    // Rows follow the Table order. The record buffer starts with room for 4,096 polygons of 96
    // bytes (six texels of 16); gamma is the only table filled here, and render never uploads it
    // again.
    struct TableSpec {
        size_t bytes;
        GLenum format;
        const void* data;
    } tables[kTables] = {{4096 * 96, GL_RGBA32UI, nullptr},
                         {Model2PictureMemory::kSheetWords * 4, GL_R32UI, nullptr},
                         {Model2PictureMemory::kSheetWords * 4, GL_R32UI, nullptr},
                         {Model2PictureMemory::kLumaBytes, GL_R8UI, nullptr},
                         {Model2PictureMemory::kColourWords * 2, GL_R16UI, nullptr},
                         {256, GL_R8UI, gamma.data()}};
    glGenBuffers(kTables, o.buf);
    glGenTextures(kTables, o.tbo);
    for (int i = 0; i < kTables; ++i) {
        glBindBuffer(GL_TEXTURE_BUFFER, o.buf[i]);
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(tables[i].bytes), tables[i].data, GL_DYNAMIC_DRAW);
        glBindTexture(GL_TEXTURE_BUFFER, o.tbo[i]);
        glTexBuffer(GL_TEXTURE_BUFFER, tables[i].format, o.buf[i]);
    }
    o.polyBytes = 4096 * 96;
    glGenVertexArrays(1, &o.vao);
    glGenBuffers(1, &o.vbo);
    // The vertex array remembers the attribute layout and the buffer it reads, so render only
    // binds it again. Growing the buffer keeps its name, so these pointers stay valid.
    glBindVertexArray(o.vao);
    glBindBuffer(GL_ARRAY_BUFFER, o.vbo);
    glBufferData(GL_ARRAY_BUFFER, 4096, nullptr, GL_DYNAMIC_DRAW);
    o.vertexBytes = 4096;
    glEnableVertexAttribArray(0);
    // The byte offsets 0, 8, 12 and 20 must match the field order of Model2GPUVertex and the
    // locations in the polygon vertex shader.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Model2GPUVertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, sizeof(Model2GPUVertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Model2GPUVertex), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(3);
    // The integer form is required: the shader takes a uint, and the plain call would convert the
    // polygon index to float.
    glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, sizeof(Model2GPUVertex), reinterpret_cast<void*>(20));
    glBindVertexArray(0);
    // glUniform acts on the program in use, so each program is selected before its values are set.
    // They stay with the program; only alpha changes per draw.
    glUseProgram(o.layerProgram);
    glUniform1i(glGetUniformLocation(o.layerProgram, "layer"), 0);
    glUseProgram(o.polyProgram);
    const char* units[kTables] = {"polys", "sheetA", "sheetB", "lumaTable", "colourTable", "gammaTable"};
    for (int i = 0; i < kTables; ++i) glUniform1i(glGetUniformLocation(o.polyProgram, units[i]), i);
    glUniform1f(glGetUniformLocation(o.polyProgram, "scale"), float(scale_));
    // gl_FragCoord counts rows from the bottom, while the record's window counts from the top; the
    // shader uses the height to flip it.
    glUniform1f(glGetUniformLocation(o.polyProgram, "height"), float(height_));
    glUseProgram(0);
    // GL keeps an error until it is asked for, so one check here covers all the allocations above.
    if (glGetError() != GL_NO_ERROR) return fail("a texture or buffer cannot be made");
    return true;
}

// `low` and `high` need 496 x 384 pixels, `into` the scaled size. `into` is written only at the
// very end, so a false return leaves it as it was, though `low` and `high` may have changed.
bool Model2GL::render(Model2Geometry& geometry, Model2Video& video, const Model2PictureMemory& memory, uint32_t* low,
                      uint32_t* high, uint32_t* into) {
    if (!gl_ || !o_) return false;
    if (current_ != std::this_thread::get_id()) {
        if (!gl_->makeCurrent()) return false;
        current_ = std::this_thread::get_id();
    }
    Objects& o = *o_;
    video.attach(memory);
    video.renderLayers(low, high);
    for (auto [tex, px] : {std::pair{o.lowTexture, low}, std::pair{o.highTexture, high}}) {
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 496, 384, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
    }
    geometry.exportForGPU(polygons_, vertices_);
    opaque_.clear();
    translucent_.clear();
    // Opaque triangles keep the export's order, nearest first, which the stencil pass depends on.
    for (const Model2GPUVertex& v : vertices_)
        if (!polygons_[v.poly].checker) opaque_.push_back(v);
    // Whole triangles are taken from the last to the first, giving back to front with the corner
    // order intact. With 9 vertices, t runs 2, 1, 0 and copies vertices 6-8, 3-5, 0-2. The test
    // before the decrement ends the unsigned loop at zero.
    for (size_t t = vertices_.size() / 3; t-- > 0;)
        if (polygons_[vertices_[3 * t].poly].checker) translucent_.insert(translucent_.end(), &vertices_[3 * t], &vertices_[3 * t + 3]);

    // With no polygons the tables may stay stale, since drawPolygons returns on an empty list and
    // nothing samples them.
    if (!polygons_.empty()) {
        auto upload = [](GLuint buf, const void* data, size_t bytes) {
            glBindBuffer(GL_TEXTURE_BUFFER, buf);
            glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(bytes), data);
        };
        auto sized = [](std::span<const uint32_t> s, size_t n) { return s.size() >= n ? s.data() : nullptr; };
        // Stands in for a memory whose span is too short, so an upload does not read past its end.
        // One block serves every table, so it must be at least as long as the largest of them.
        static const std::vector<uint8_t> zeros(Model2PictureMemory::kSheetWords * 4, 0);
        const void* sheet0 = sized(memory.textureRAM0, Model2PictureMemory::kSheetWords);
        const void* sheet1 = sized(memory.textureRAM1, Model2PictureMemory::kSheetWords);
        upload(o.buf[kSheet0], sheet0 ? sheet0 : zeros.data(), Model2PictureMemory::kSheetWords * 4);
        upload(o.buf[kSheet1], sheet1 ? sheet1 : zeros.data(), Model2PictureMemory::kSheetWords * 4);
        upload(o.buf[kLuma], memory.luma.size() >= Model2PictureMemory::kLumaBytes ? memory.luma.data() : zeros.data(),
               Model2PictureMemory::kLumaBytes);
        upload(o.buf[kColour],
               memory.colourTable.size() >= Model2PictureMemory::kColourWords ? static_cast<const void*>(memory.colourTable.data())
                                                                              : zeros.data(),
               Model2PictureMemory::kColourWords * 2);
        const size_t bytes = polygons_.size() * sizeof(Model2GPUPolygon);
        glBindBuffer(GL_TEXTURE_BUFFER, o.buf[kPolys]);
        // Grows to twice the need, so a slowly rising count does not reallocate every frame. 5,000
        // polygons need 480,000 bytes, more than the initial 393,216, and get 960,000.
        if (o.polyBytes < bytes) {
            o.polyBytes = 2 * bytes;
            glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(o.polyBytes), nullptr, GL_DYNAMIC_DRAW);
            glBindTexture(GL_TEXTURE_BUFFER, o.tbo[kPolys]);
            glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, o.buf[kPolys]);
        }
        glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(bytes), polygons_.data());
    }

    glBindFramebuffer(GL_FRAMEBUFFER, o.msaaFBO);
    glViewport(0, 0, width_, height_);
    // glClear obeys the scissor and the depth and stencil masks, so these are opened first;
    // otherwise values of the last frame could survive.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindVertexArray(o.vao);

    // With depth and stencil tests off, a layer covers whatever is there and writes neither
    // buffer. The rear layer therefore leaves depth at 1 and stencil at 0 for the polygons.
    auto drawLayer = [&](GLuint tex) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glUseProgram(o.layerProgram);
        // drawPolygons leaves the last table's unit active, while the layer sampler reads unit 0.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    };
    auto drawPolygons = [&](const std::vector<Model2GPUVertex>& v, float alpha) {
        if (v.empty()) return;
        const size_t bytes = v.size() * sizeof(Model2GPUVertex);
        glBindBuffer(GL_ARRAY_BUFFER, o.vbo);
        // The data store is replaced only when too small. At 24 bytes a vertex, 300 vertices need
        // 7,200 bytes, beyond the first 4,096, and get 14,400.
        if (o.vertexBytes < bytes) {
            o.vertexBytes = 2 * std::max<size_t>(bytes, 4096);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(o.vertexBytes), nullptr, GL_DYNAMIC_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), v.data());
        glUseProgram(o.polyProgram);
        glUniform1f(glGetUniformLocation(o.polyProgram, "alpha"), alpha);
        for (int i = 0; i < kTables; ++i) {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_BUFFER, o.tbo[i]);
        }
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(v.size()));
    };

    drawLayer(o.lowTexture);
    // Opaque polygons, nearest first: the first fragment of each sample wins.
    glEnable(GL_DEPTH_TEST);
    // The depth test must be on for depth to be written at all; GL_ALWAYS lets the stencil alone
    // decide.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glEnable(GL_STENCIL_TEST);
    // A sample passes while its stencil is 0, and passing raises it to 1, which shuts out later
    // polygons. A discarded fragment does not count, so a farther polygon shows through texture
    // holes.
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    drawPolygons(opaque_, 1.0f);
    // Translucent polygons, back to front, blended where they lie in front of the opaque ones.
    glDisable(GL_STENCIL_TEST);
    // The vertex shader makes window depth equal to the record's order value, smaller being
    // nearer. Depth is tested but not written, so translucent polygons do not hide one another.
    glDepthFunc(GL_LESS);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that the target stays opaque: 0.5 + 1 x 0.5 = 1. Using the
    // colour factors would give 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    drawPolygons(translucent_, 0.5f);
    drawLayer(o.highTexture);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, o.msaaFBO);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, o.resolveFBO);
    // This averages the four samples of each pixel. A multisampled blit needs source and
    // destination rectangles of the same size.
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, o.resolveFBO);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const std::vector<uint32_t> px = platform::HeadlessGL::readPicture(0, 0, width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    if (glGetError() != GL_NO_ERROR || px.size() != size_t(width_) * size_t(height_)) return false;
    std::copy(px.begin(), px.end(), into);
    return true;
}

// A scale that is not allowed, or a failed create, leaves gl_ null and the reason in why_. width_
// and height_ then keep their initial values, which must describe 496 x 384, as the software path
// writes that many pixels.
Model2Renderer::Model2Renderer(Model2Geometry& geometry, Model2Video& video, int scale, Model2GL::ContextMaker make)
    : geometry_(geometry), video_(video) {
    if (Model2GL::scaleAllowed(scale)) gl_ = Model2GL::create(scale, &why_, std::move(make));
    else why_ = "scale " + std::to_string(scale) + " draws the software picture";
    if (gl_) {
        width_ = gl_->width();
        height_ = gl_->height();
        // The layer pictures stay at the board's own size at any scale; the GPU enlarges them.
        low_.assign(496 * 384, 0);
        high_.assign(496 * 384, 0);
    }
    // Opaque black until the first successful draw.
    picture_.assign(size_t(width_) * size_t(height_), 0xFF000000u);
}

Model2Renderer::~Model2Renderer() = default;

// When a GL frame fails, picture_ keeps the previous one. The software path is no substitute at
// that point, because its row stride of 496 does not fit the scaled picture.
void Model2Renderer::draw(const Model2PictureMemory& memory) {
    if (gl_) {
        gl_->render(geometry_, video_, memory, low_.data(), high_.data(), picture_.data());
        return;
    }
    video_.attach(memory);
    video_.render(picture_.data());
}

}  // namespace vantile::model2
