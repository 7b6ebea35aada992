// The enhanced System 22 renderer on OpenGL 3.3 core.
#include "systems/namco22/gl/Namco22GL.hpp"

#include "platform/headlessgl/HeadlessGL.hpp"

#include <cstdio>
#include <cstring>

namespace vantile::namco22 {

namespace {

// Builds its corners from gl_VertexID alone, so no attributes are read: vertices 0 to 3 land on
// (-1, 1), (1, 1), (-1, -1) and (1, -1), which a four vertex triangle strip turns into the whole
// target. The layer and final programs share it, and both recover their pixel from gl_FragCoord.
const char* kLayerVertex = R"(#version 330 core
void main() {
    float x = (gl_VertexID & 1) != 0 ? 1.0 : -1.0;
    float y = (gl_VertexID & 2) != 0 ? -1.0 : 1.0;
    gl_Position = vec4(x, y, 0.0, 1.0);
}
)";

// The picture underneath: nearest texel of the 640 x 480 layer, rows top first.
const char* kLayerFragment = R"(#version 330 core
uniform sampler2D layer;
uniform float scale;
uniform float height;
uniform float overDefault;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 over;
void main() {
    ivec2 p = ivec2(int(gl_FragCoord.x / scale), int((height - gl_FragCoord.y) / scale));
    p = clamp(p, ivec2(0), ivec2(639, 479));
    colour = vec4(texelFetch(layer, p, 0).rgb, 1.0);
    over = vec4(overDefault, 0.0, 0.0, 1.0);
}
)";

// Positions come in as 640 x 480 pixels with y running down, so y is negated on the way to clip
// space: (320, 240) becomes (0, 0) and (0, 0) becomes (-1, 1). The parameters are noperspective
// because w is fixed at 1 and the fragment shader does its own divide by params.x. The record
// number must stay flat, as it is an index.
const char* kPolyVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 params;
layout(location = 2) in uint poly;
noperspective out vec4 vParams;
flat out uint vPoly;
void main() {
    gl_Position = vec4(position.x / 640.0 * 2.0 - 1.0, 1.0 - position.y / 480.0 * 2.0, 0.0, 1.0);
    vParams = params;
    vPoly = poly;
}
)";

// Each record is 28 words, floats stored as raw bits. params.x is 1/z and the others are already
// divided by z, so multiplying by z restores u, v and shade; a shade of 64 is neutral (64 * 4 /
// 256 = 1). A texture pixel takes up to 8 bilinear samples: footprints of 3 and 2 texels give 6.
// Sprites are cut out by their nearest pixel, and pen 0xFF gets no weight in the filter, so its
// colour cannot bleed into edges. Flag 64 selects the order of fog and shading. In blend, f is the
// share of c, hence 255 minus the depth factor.
const char* kPolyFragment = R"(#version 330 core
noperspective in vec4 vParams;
flat in uint vPoly;
uniform usamplerBuffer polys;
uniform usamplerBuffer tilemap;
uniform usamplerBuffer tileattr;
uniform usamplerBuffer tiles;
uniform usamplerBuffer sprites;
uniform usamplerBuffer pens;
uniform usamplerBuffer cz;
uniform float scale;
uniform float height;
uniform uint tileBytes;
uniform uint spriteBytes;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outOver;

int base;
uint P(int k) { return texelFetch(polys, base + k).r; }
int PI(int k) { return int(P(k)); }
float PF(int k) { return uintBitsToFloat(P(k)); }

vec3 pen(int i) {
    uint c = texelFetch(pens, i & 0x7FFF).r;
    return vec3(float((c >> 16) & 0xFFu), float((c >> 8) & 0xFFu), float(c & 0xFFu));
}
vec3 blend(vec3 c, vec3 o, float f) { return (c * f + o * (256.0 - f)) / 256.0; }

// Texel (x, y) of the texture bank (already x 4096); numbers past the tile data read 0.
int texel(int x, int y, int bank) {
    x &= 0xFFF;
    y = (y & 0xFFF) | bank;
    int t = ((y * 16) & 0xFFF00) | (x >> 4);
    uint a = texelFetch(tileattr, t).r;
    int cx = x & 15, cy = y & 15;
    if ((a & 4u) != 0u) cx = 15 - cx;
    if ((a & 2u) != 0u) cy = 15 - cy;
    if ((a & 8u) != 0u) { int s = cx; cx = cy; cy = s; }
    uint addr = texelFetch(tilemap, t).r * 256u + uint(cy * 16 + cx);
    return addr < tileBytes ? int(texelFetch(tiles, int(addr)).r) : 0;
}

vec3 texColour(ivec2 t, int bank, int pens0, int mask, int shift) {
    return pen(pens0 + ((texel(t.x, t.y, bank) >> shift) & mask));
}

vec3 bilinear(vec2 uv, int bank, int pens0, int mask, int shift) {
    vec2 q = uv - 0.5;
    vec2 f = fract(q);
    ivec2 i = ivec2(floor(q));
    vec3 a = texColour(i, bank, pens0, mask, shift), b = texColour(i + ivec2(1, 0), bank, pens0, mask, shift);
    vec3 c = texColour(i + ivec2(0, 1), bank, pens0, mask, shift), d = texColour(i + ivec2(1, 1), bank, pens0, mask, shift);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

int spritePixel(int sbase, ivec2 p) {
    p = clamp(p, ivec2(0), ivec2(31));
    return int(texelFetch(sprites, sbase + p.y * 32 + p.x).r);
}

void main() {
    float z = 1.0 / vParams.x;
    vec2 uv = vParams.yz * z;
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    base = int(vPoly) * 28;
    vec2 at = vec2(gl_FragCoord.x / scale, (height - gl_FragCoord.y) / scale);
    if (at.x < PF(0) || at.y < PF(1) || at.x >= PF(2) || at.y >= PF(3)) discard;
    vec3 fog = vec3(PF(4), PF(5), PF(6)), fade = vec3(PF(7), PF(8), PF(9)), polyc = vec3(PF(10), PF(11), PF(12));
    int flags = PI(13), pens0 = PI(14), mask = PI(15), shift = PI(16), bank = PI(17);
    float fogFactor = float(PI(18)), fadeFactor = float(PI(19));
    int czBank = PI(20), czDelta = PI(21), alphaFactor = PI(22), alphaPen = PI(23), over = PI(24);
    int sbase = PI(25);
    vec3 colour;
    int nearest = 0;
    if ((flags & 32) != 0) {
        vec2 s = uv - vec2(float(PI(26)), float(PI(27)));
        if (uint(sbase) + 1024u > spriteBytes) discard;
        nearest = spritePixel(sbase, ivec2(s));
        if (nearest == 0xFF) discard;
        vec2 q = s - 0.5;
        vec2 f = fract(q);
        ivec2 i = ivec2(floor(q));
        vec3 sum = vec3(0.0);
        float weight = 0.0;
        for (int k = 0; k < 4; ++k) {
            ivec2 o = ivec2(k & 1, k >> 1);
            int px = spritePixel(sbase, i + o);
            float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
            if (px != 0xFF) { sum += pen(pens0 + px) * w; weight += w; }
        }
        colour = sum / max(weight, 0.0001);
        if (fogFactor != 255.0) colour = blend(colour, fog, fogFactor);
        if (fadeFactor != 255.0) colour = blend(colour, fade, fadeFactor);
    } else {
        if ((flags & 1) != 0) {
            float n = ceil(max(length(dx), 1.0) * max(length(dy), 1.0));
            int count = int(clamp(n, 1.0, 8.0));
            vec3 sum = vec3(0.0);
            for (int k = 0; k < count; ++k) {
                vec2 off = vec2(0.0);
                if (count > 1) {
                    float ox = (float(k) + 0.5) / float(count) - 0.5;
                    float oy = fract(float(k) * 0.618034 + 0.5) - 0.5;
                    off = dx * ox + dy * oy;
                }
                sum += bilinear(uv + off, bank, pens0, mask, shift);
            }
            colour = sum / float(count);
            nearest = texel(int(uv.x), int(uv.y), bank);
        } else {
            colour = pen(pens0);
        }
        float shade = floor(vParams.w * z) * 4.0 / 256.0;
        if ((flags & 64) == 0) {
            if (fogFactor != 255.0) colour = blend(colour, fog, fogFactor);
            if ((flags & 2) != 0) colour = min(colour * shade, vec3(255.0));
        } else {
            if ((flags & 2) != 0) colour = min(colour * shade, vec3(255.0));
            if ((flags & 4) != 0) {
                int c = min(int(z) >> 8, 0x1FFF);
                int factor = int(texelFetch(cz, czBank * 0x2000 + max(c, 0)).r) + czDelta;
                if (factor > 0) colour = blend(colour, fog, 255.0 - float(min(factor, 255)));
            } else if (fogFactor != 255.0) {
                colour = blend(colour, fog, fogFactor);
            }
            if ((flags & 8) != 0) colour = min(colour * polyc / 256.0, vec3(255.0));
            if (fadeFactor != 255.0) colour = blend(colour, fade, fadeFactor);
        }
    }
    float alpha = 1.0;
    if (alphaFactor != 255 && ((flags & 16) != 0 || nearest == alphaPen)) alpha = float(alphaFactor) / 256.0;
    outColour = vec4(colour / 255.0, alpha);
    outOver = vec4(float(over), 0.0, 0.0, 1.0);
}
)";

const char* kFinalFragment = R"(#version 330 core
uniform sampler2D colourTex;
uniform sampler2D overTex;
uniform sampler2D textAdd;
uniform sampler2D textMul;
uniform sampler2D gamma;
uniform float scale;
uniform float height;
uniform vec3 fadeGain;
uniform vec3 floorLevel;
out vec4 result;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 c = texelFetch(colourTex, p, 0).rgb;
    float o = texelFetch(overTex, p, 0).r;
    ivec2 q = clamp(ivec2(int(gl_FragCoord.x / scale), int((height - gl_FragCoord.y) / scale)), ivec2(0), ivec2(639, 479));
    vec3 withText = texelFetch(textAdd, q, 0).rgb + c * texelFetch(textMul, q, 0).rgb;
    c = c + (withText - c) * o;
    c = min(max(c, floorLevel) * fadeGain, vec3(1.0));
    vec3 g = (c * 255.0 + 0.5) / 256.0;
    result = vec4(texture(gamma, vec2(g.r, 0.5)).r, texture(gamma, vec2(g.g, 0.5)).g, texture(gamma, vec2(g.b, 0.5)).b, 1.0);
}
)";

}  // namespace

// The GL names owned by one renderer. Each starts at 0, which the glDelete calls ignore, so a half
// built set can be released in the same way as a full one.
struct Namco22GL::Objects {
    GLuint layerProgram = 0, polyProgram = 0, finalProgram = 0;
    GLuint msaaFBO = 0, msaaColour = 0, msaaOver = 0;
    GLuint resolveFBO = 0, colourTex = 0, overTex = 0;
    GLuint finalFBO = 0, finalTex = 0;
    GLuint background = 0, textAdd = 0, textMul = 0, gamma = 0;
    // Buffer textures: buffer and texture of each.
    GLuint buf[7] = {}, tbo[7] = {};  // polys, tilemap, tileattr, tiles, sprites, pens, cz
    GLuint vao = 0, vbo = 0;
    // Both capacities are in bytes and must match the storage last given to the buffers, since
    // render relies on them before it writes.
    size_t polyCapacity = 0, vertexCapacity = 0;
};

namespace {
// These index buf and tbo and are also the texture units of the polygon program, so this order,
// the tables array in build and the sampler units set there have to change together.
enum { kPolys, kTileMap, kTileAttr, kTiles, kSprites, kPens, kCZ };
}

// Returns null on failure, with the reason in why if the caller passed one. On success the context
// is left current on no thread, so a renderer may be created on one thread and used on another.
std::unique_ptr<Namco22GL> Namco22GL::create(int scale, const Textures& textures, std::string* why,
                                             const ContextMaker& make) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return std::unique_ptr<Namco22GL>();
    };
    if (!scaleAllowed(scale)) return fail("scale " + std::to_string(scale) + " is not 2, 3, 4 or 8");
    std::string reason;
    // A supplied maker takes precedence over the headless context. Whichever is used must hand the
    // context over already current on this thread, because build issues GL calls without making it
    // current.
    auto gl = make ? make(&reason) : platform::HeadlessGL::create(&reason);
    if (!gl) return fail(reason.empty() ? "no OpenGL context" : reason);
    std::unique_ptr<Namco22GL> r(new Namco22GL());
    r->gl_ = std::move(gl);
    r->current_ = std::this_thread::get_id();
    r->scale_ = scale;
    // The multisampled, resolved and final targets and the picture read back all have this size; a
    // scale of 4 gives 2560 x 1920.
    r->width_ = 640 * scale;
    r->height_ = 480 * scale;
    if (!r->build(textures, why)) {
        // The objects are deleted here while the context is still current. That empties o_, so the
        // destructor that follows makes no GL calls.
        r->release_objects();
        return nullptr;
    }
    r->gl_->release();
    // A default thread id equals that of no running thread, so the first render is certain to make
    // the context current.
    r->current_ = std::thread::id();
    return r;
}

// Deleting GL objects needs a current context, so it is made current first unless this thread
// already holds it. A renderer whose build failed has no o_ and skips all of this.
Namco22GL::~Namco22GL() {
    if (gl_ && o_) {
        if (current_ != std::this_thread::get_id()) gl_->makeCurrent();
        release_objects();
        gl_->release();
    }
}

// The caller must have the context current. Resetting o_ makes a second call do nothing and makes
// a later render return false.
void Namco22GL::release_objects() {
    if (!o_) return;
    Objects& o = *o_;
    glDeleteProgram(o.layerProgram);
    glDeleteProgram(o.polyProgram);
    glDeleteProgram(o.finalProgram);
    GLuint fbos[] = {o.msaaFBO, o.resolveFBO, o.finalFBO};
    glDeleteFramebuffers(3, fbos);
    GLuint rbs[] = {o.msaaColour, o.msaaOver};
    glDeleteRenderbuffers(2, rbs);
    GLuint texs[] = {o.colourTex, o.overTex, o.finalTex, o.background, o.textAdd, o.textMul, o.gamma};
    glDeleteTextures(7, texs);
    glDeleteTextures(7, o.tbo);
    glDeleteBuffers(7, o.buf);
    glDeleteBuffers(1, &o.vbo);
    glDeleteVertexArrays(1, &o.vao);
    o_.reset();
}

// Makes everything that outlives a frame: programs, targets, tables, vertex layout and fixed
// uniforms. A failure returns at once and leaves the partly filled Objects for create to release.
bool Namco22GL::build(const Textures& t, std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    // The shader forms a 20 bit tile index from the coordinates and bank, so both tables need all
    // 0x100000 entries. Sprites are optional and are dealt with below.
    if (t.tile_map.size() < 0x100000 || t.tile_attr.size() < 0x100000 || t.tiles.empty()) return fail("the texture tables are missing");
    o_ = std::make_unique<Objects>();
    Objects& o = *o_;
    struct Prog {
        GLuint* out;
        const char* vs;
        const char* fs;
        const char* name;
    } progs[] = {{&o.layerProgram, kLayerVertex, kLayerFragment, "ns22_layer_fragment"},
                 {&o.polyProgram, kPolyVertex, kPolyFragment, "ns22_fragment"},
                 {&o.finalProgram, kLayerVertex, kFinalFragment, "ns22_final_fragment"}};
    for (const Prog& p : progs) {
        std::string log;
        *p.out = platform::HeadlessGL::buildProgram(p.vs, p.fs, &log);
        if (!*p.out) {
            std::printf("Namco 22: the enhanced renderer's pipeline %s: %s\n", p.name, log.c_str());
            return fail(std::string("the program of ") + p.name + " did not build: " + log);
        }
    }
    // Targets.
    glGenRenderbuffers(1, &o.msaaColour);
    glBindRenderbuffer(GL_RENDERBUFFER, o.msaaColour);
    // Four samples per pixel. The mask below uses the same count and size, as attachments with
    // differing sample counts would leave the framebuffer incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, width_, height_);
    glGenRenderbuffers(1, &o.msaaOver);
    glBindRenderbuffer(GL_RENDERBUFFER, o.msaaOver);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_R8, width_, height_);
    glGenFramebuffers(1, &o.msaaFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, o.msaaFBO);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, o.msaaColour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, o.msaaOver);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return fail("the multisampled targets cannot be made");
    // Allocates storage without contents. The minifying filter must be set explicitly, because
    // GL's default expects mipmaps and a single level texture would count as incomplete. The
    // filter only shapes the result for gamma, the one texture read with texture() rather than
    // texelFetch.
    auto texture2d = [](GLuint& tex, GLenum internal, int w, int h, GLenum format, GLint filter) {
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    };
    texture2d(o.colourTex, GL_RGBA8, width_, height_, GL_RGBA, GL_NEAREST);
    texture2d(o.overTex, GL_R8, width_, height_, GL_RED, GL_NEAREST);
    glGenFramebuffers(1, &o.resolveFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, o.resolveFBO);
    // The attachments have the same order as in the multisampled framebuffer, which lets render
    // resolve them index by index.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, o.colourTex, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, o.overTex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return fail("the resolved targets cannot be made");
    texture2d(o.finalTex, GL_RGBA8, width_, height_, GL_RGBA, GL_NEAREST);
    glGenFramebuffers(1, &o.finalFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, o.finalFBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, o.finalTex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return fail("the output picture cannot be made");
    texture2d(o.background, GL_RGBA8, 640, 480, GL_BGRA, GL_NEAREST);
    texture2d(o.textAdd, GL_RGBA8, 640, 480, GL_BGRA, GL_NEAREST);
    texture2d(o.textMul, GL_RGBA8, 640, 480, GL_BGRA, GL_NEAREST);
    texture2d(o.gamma, GL_RGBA8, 256, 1, GL_BGRA, GL_LINEAR);

    // Tables in buffer textures.
    tileBytes_ = static_cast<uint32_t>(t.tiles.size());
    spriteBytes_ = static_cast<uint32_t>(t.sprites.size());
    // With no sprites the buffer texture still gets four bytes of storage. The shader does not
    // read them, as spriteBytes is then passed as 0 and its range test discards the pixel.
    static const uint8_t kNoSprites[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Listed in the order of the enum above. Rows with null data only reserve space for render to
    // fill. The pens take 131072 bytes, 32768 words of 4, which is the range the shader's 0x7FFF
    // mask can reach; the cz row holds four tables of 0x2000 bytes.
    struct Table {
        const void* data;
        size_t bytes;
        GLenum format;
    } tables[7] = {{nullptr, 4096, GL_R32UI},
                   {t.tile_map.data(), 0x100000 * 2, GL_R16UI},
                   {t.tile_attr.data(), 0x100000, GL_R8UI},
                   {t.tiles.data(), t.tiles.size(), GL_R8UI},
                   {t.sprites.empty() ? kNoSprites : t.sprites.data(), t.sprites.empty() ? 4 : t.sprites.size(), GL_R8UI},
                   {nullptr, 131072, GL_R32UI},
                   {nullptr, 32768, GL_R8UI}};
    glGenBuffers(7, o.buf);
    glGenTextures(7, o.tbo);
    for (int i = 0; i < 7; ++i) {
        glBindBuffer(GL_TEXTURE_BUFFER, o.buf[i]);
        glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(tables[i].bytes), tables[i].data, GL_DYNAMIC_DRAW);
        glBindTexture(GL_TEXTURE_BUFFER, o.tbo[i]);
        // The texture refers to the buffer object, not to its present storage, so render can
        // reallocate the polygon buffer without attaching it again.
        glTexBuffer(GL_TEXTURE_BUFFER, tables[i].format, o.buf[i]);
    }
    // Must equal the size given to the polygon buffer in the table above.
    o.polyCapacity = 4096;
    glGenVertexArrays(1, &o.vao);
    glGenBuffers(1, &o.vbo);
    glBindVertexArray(o.vao);
    glBindBuffer(GL_ARRAY_BUFFER, o.vbo);
    glBufferData(GL_ARRAY_BUFFER, 4096, nullptr, GL_DYNAMIC_DRAW);
    o.vertexCapacity = 4096;
    glEnableVertexAttribArray(0);
    // The offsets 0, 8 and 24 spell out the vertex layout: two floats of position, four of
    // parameters, then the record number. A change to Namco22GPUVertex has to be repeated here.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Namco22GPUVertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Namco22GPUVertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribIPointer(2, 1, GL_UNSIGNED_INT, sizeof(Namco22GPUVertex), reinterpret_cast<void*>(24));
    glBindVertexArray(0);

    // Fixed uniforms.
    auto set_units = [](GLuint prog, std::initializer_list<std::pair<const char*, int>> units) {
        // glUniform calls act on the program in use, so it has to be selected before its units are
        // set.
        glUseProgram(prog);
        for (const auto& [name, unit] : units) glUniform1i(glGetUniformLocation(prog, name), unit);
        glUniform1f(glGetUniformLocation(prog, "scale"), 0);
    };
    set_units(o.layerProgram, {{"layer", 0}});
    // The units follow the enum, because render binds tbo[i] to unit i.
    set_units(o.polyProgram, {{"polys", 0}, {"tilemap", 1}, {"tileattr", 2}, {"tiles", 3}, {"sprites", 4}, {"pens", 5}, {"cz", 6}});
    set_units(o.finalProgram, {{"colourTex", 0}, {"overTex", 1}, {"textAdd", 2}, {"textMul", 3}, {"gamma", 4}});
    for (GLuint prog : {o.layerProgram, o.polyProgram, o.finalProgram}) {
        glUseProgram(prog);
        glUniform1f(glGetUniformLocation(prog, "scale"), static_cast<float>(scale_));
        glUniform1f(glGetUniformLocation(prog, "height"), static_cast<float>(height_));
    }
    glUseProgram(o.polyProgram);
    glUniform1ui(glGetUniformLocation(o.polyProgram, "tileBytes"), tileBytes_);
    // The buffer may hold four filler bytes, so the real count of 0 is passed when there are no
    // sprites.
    glUniform1ui(glGetUniformLocation(o.polyProgram, "spriteBytes"), t.sprites.empty() ? 0u : spriteBytes_);
    glUseProgram(0);
    // GL keeps an error until it is asked for, so this one check covers the allocations and
    // uniform calls above.
    if (glGetError() != GL_NO_ERROR) return fail("a texture or buffer cannot be made");
    // Opaque black, so the picture has its full size before the first frame is drawn.
    picture_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0xFF000000u);
    return true;
}

// Uploads the frame, draws the scene multisampled, resolves it, composes text, fade and gamma, and
// reads the result into picture_. Any early return leaves picture_ untouched. The polys and
// vertices pointers must cover their counts whenever those are not zero; czTables may be null.
bool Namco22GL::render(const Namco22GPUFrame& f) {
    if (!gl_ || !o_ || !f.picture || !f.textAdd || !f.textMul || !f.pens || !f.gamma) return false;
    // Making a context current is only needed when the calling thread changes. If it fails,
    // current_ keeps its old value and the next call tries again.
    if (current_ != std::this_thread::get_id()) {
        if (!gl_->makeCurrent()) return false;
        current_ = std::this_thread::get_id();
    }
    Objects& o = *o_;
    // Overwrites the storage made in build, so w and h must stay within the sizes chosen there.
    auto upload = [](GLuint tex, const uint32_t* px, int w, int h) {
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, px);
    };
    upload(o.background, f.picture, 640, 480);
    upload(o.textAdd, f.textAdd, 640, 480);
    upload(o.textMul, f.textMul, 640, 480);
    upload(o.gamma, f.gamma, 256, 1);
    glBindBuffer(GL_TEXTURE_BUFFER, o.buf[kPens]);
    glBufferSubData(GL_TEXTURE_BUFFER, 0, 131072, f.pens);
    // Without new tables the shader goes on using those uploaded last.
    if (f.czTables) {
        glBindBuffer(GL_TEXTURE_BUFFER, o.buf[kCZ]);
        glBufferSubData(GL_TEXTURE_BUFFER, 0, 32768, f.czTables);
    }
    // The shader finds record k at word 28 * k, so Namco22GPUPoly has to be exactly 112 bytes.
    const size_t polyBytes = static_cast<size_t>(f.polyCount) * sizeof(Namco22GPUPoly);
    const size_t vertexBytes = static_cast<size_t>(f.vertexCount) * sizeof(Namco22GPUVertex);
    // A buffer that cannot grow keeps its old size (0 when it was lost), so the next
    // frame tries again rather than writing past it.
    bool clean = true;
    // Doubling keeps reallocation rare: a need of 5000 bytes allocates 10000, and a later 9000
    // fits as it is. The old contents are lost, which is harmless because the whole frame is
    // uploaded afterwards.
    auto grow = [&clean](GLenum target, GLuint buffer, size_t& capacity, size_t need) {
        if (need <= capacity) return;
        // Collects an error left by earlier calls so that it is not taken for a failed allocation.
        // Asking also clears it, so clean has to remember it for the check at the end of the
        // frame.
        if (glGetError() != GL_NO_ERROR) clean = false;
        glBindBuffer(target, buffer);
        glBufferData(target, static_cast<GLsizeiptr>(2 * need), nullptr, GL_DYNAMIC_DRAW);
        const bool made = glGetError() == GL_NO_ERROR;
        clean = clean && made;
        capacity = made ? 2 * need : 0;
    };
    grow(GL_TEXTURE_BUFFER, o.buf[kPolys], o.polyCapacity, polyBytes);
    grow(GL_ARRAY_BUFFER, o.vbo, o.vertexCapacity, vertexBytes);
    // Reached when a buffer could not grow. Nothing has been drawn yet, so the frame is dropped
    // whole.
    if (polyBytes > o.polyCapacity || vertexBytes > o.vertexCapacity) {
        glBindVertexArray(0);
        return false;
    }
    if (polyBytes) {
        glBindBuffer(GL_TEXTURE_BUFFER, o.buf[kPolys]);
        glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(polyBytes), f.polys);
    }
    if (vertexBytes) {
        glBindBuffer(GL_ARRAY_BUFFER, o.vbo);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertexBytes), f.vertices);
    }

    // Scene pass: the picture underneath, then the triangles in record order.
    glBindFramebuffer(GL_FRAMEBUFFER, o.msaaFBO);
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    glViewport(0, 0, width_, height_);
    // No depth test: overlap is settled by the order of the vertices, and a later triangle covers
    // an earlier one.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    const float black[4] = {0, 0, 0, 1}, overClear[4] = {static_cast<float>(f.overDefault), 0, 0, 1};
    glClearBufferfv(GL_COLOR, 0, black);
    glClearBufferfv(GL_COLOR, 1, overClear);
    glBindVertexArray(o.vao);
    glUseProgram(o.layerProgram);
    // The layer shader writes this to the mask under every pixel, so it decides whether text
    // applies where no polygon is drawn.
    glUniform1f(glGetUniformLocation(o.layerProgram, "overDefault"), static_cast<float>(f.overDefault));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, o.background);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (f.vertexCount >= 1) {
        glUseProgram(o.polyProgram);
        for (int i = 0; i < 7; ++i) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_BUFFER, o.tbo[i]);
        }
        // Only the colour target blends. A polygon's over value replaces the one beneath even
        // where it is translucent; blending it would leave a mixture of the two.
        glEnablei(GL_BLEND, 0);
        glDisablei(GL_BLEND, 1);
        // An alphaFactor of 128 gives an alpha of 0.5, an even mix with what is already drawn. The
        // alpha channel itself is simply replaced.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(f.vertexCount));
        glDisable(GL_BLEND);
    }
    // Resolve both targets.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, o.msaaFBO);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, o.resolveFBO);
    for (int i = 0; i < 2; ++i) {
        // A blit reads one attachment but writes to every enabled draw buffer, so each target is
        // resolved on its own with the other set to GL_NONE. Enabling both would put the colour
        // into the mask as well.
        glReadBuffer(both[i]);
        const GLenum none_or[2] = {i == 0 ? GLenum(GL_COLOR_ATTACHMENT0) : GLenum(GL_NONE), i == 1 ? GLenum(GL_COLOR_ATTACHMENT1) : GLenum(GL_NONE)};
        glDrawBuffers(2, none_or);
        // Source and destination rectangles are identical, as a multisample resolve does not allow
        // scaling.
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    // Final pass.
    glBindFramebuffer(GL_FRAMEBUFFER, o.finalFBO);
    // The final framebuffer has a single attachment, so just the first entry of both is used.
    glDrawBuffers(1, both);
    glUseProgram(o.finalProgram);
    glUniform3f(glGetUniformLocation(o.finalProgram, "fadeGain"), f.fadeR, f.fadeG, f.fadeB);
    glUniform3f(glGetUniformLocation(o.finalProgram, "floorLevel"), f.floorR, f.floorG, f.floorB);
    // In the order of the sampler units that build gave the final program.
    const GLuint texs[5] = {o.colourTex, o.overTex, o.textAdd, o.textMul, o.gamma};
    for (int i = 0; i < 5; ++i) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, texs[i]);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // A frame that did not draw cleanly is not read back: the picture stays the last good one.
    if (!clean || glGetError() != GL_NO_ERROR) {
        // Empties the error queue so that this frame's failure is not charged to the next one.
        while (glGetError() != GL_NO_ERROR) {
        }
        glBindVertexArray(0);
        glActiveTexture(GL_TEXTURE0);
        return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, o.finalFBO);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Read into buffers kept from frame to frame (GL's rows run bottom up), so the picture
    // keeps its storage.
    const size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
    // After the first frame the size is unchanged and resize allocates nothing.
    rows_.resize(w * h);
    picture_.resize(w * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows_.data());  // 0xAARRGGBB words
    // Turns the rows top first: at scale 2 there are 960 rows, and row 0 is copied from row 959.
    for (size_t row = 0; row < h; ++row) std::memcpy(&picture_[row * w], &rows_[(h - 1 - row) * w], w * 4);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE0);
    return glGetError() == GL_NO_ERROR;
}

}  // namespace vantile::namco22
