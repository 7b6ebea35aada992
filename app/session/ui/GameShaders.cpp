/*
 * Supplies the GLSL source for drawing a game picture into a rectangle and for blending one
 * picture with another. Two macros hold the uniform block and the fetch function; literal
 * concatenation pastes them into the sources, so the full look and the plain picture read the same
 * uniforms and sample alike. videoVertex hands `position` to either fragment source, which turns
 * it into source texels for fetch. The accumulate pair stands apart, with its own plain uniforms
 * and no scaling. No GL call is made here: compiling, filling the block, binding textures and
 * drawing are left to the user of these strings.
 */
#include "app/session/ui/GameShaders.hpp"

namespace vantile::session::GameShaders {

namespace {
// The std140 rules fix the byte offsets, so whatever fills the buffer must keep this order and
// these types: the four vec2 sit at 0, 8, 16 and 24, the four uint at 32 to 44, and the fourteen
// floats run from 48 to 104. Inserting a member shifts all that follow it. Vertex and fragment
// stages must declare the block identically to link, which is why both take it from this one text.
#define VIDEO_UNIFORMS                                                              \
    "layout(std140) uniform VideoUniforms {\n"                                      \
    "    vec2 textureSize;\n"                                                       \
    "    vec2 drawableSize;\n"                                                      \
    "    vec2 pictureOrigin;\n"                                                     \
    "    vec2 pictureSize;\n"                                                       \
    "    uint smoothing;\n"                                                         \
    "    uint frameCounter;\n"                                                      \
    "    uint lookOn;\n"                                                            \
    "    uint tint;\n"                                                              \
    "    float curvature, vignette, scanlines, mask, glow, lumaBlur, chromaBlur;\n" \
    "    float crosstalk, subcarrier, noise, ghost, lcdGrid, corner, reserved;\n"   \
    "} u;\n"
}  // namespace

// The fragment stage's inputs and its reading of the picture in each sampling mode
// (SAMPLING_MODE: the uniform's, or one mode fixed when the program is built).
#define VIDEO_FETCH                                                                       \
    "noperspective in vec2 position;\n"                                                                 \
    "out vec4 colour;\n"                                                                  \
    "uniform sampler2D picture;\n"                                                        \
    "\n"                                                                                  \
    "// uv in texels of the source picture.\n"                                            \
    "vec3 fetch(vec2 texel) {\n"                                                          \
    "    if (SAMPLING_MODE == 0u) {\n"                                                      \
    "        ivec2 t = clamp(ivec2(floor(texel)), ivec2(0), ivec2(u.textureSize) - 1);\n" \
    "        return texelFetch(picture, t, 0).rgb;\n"                                     \
    "    }\n"                                                                             \
    "    if (SAMPLING_MODE == 1u) {\n"                                                      \
    "        // Sharp: whole texels inside, a one-output-pixel blend at their edges.\n"   \
    "        vec2 scale = max(u.pictureSize / u.textureSize, vec2(1.0));\n"               \
    "        vec2 base = floor(texel);\n"                                                 \
    "        vec2 d = fract(texel) - 0.5;\n"                                              \
    "        vec2 range = 0.5 - 0.5 / scale;\n"                                           \
    "        vec2 f = (d - clamp(d, -range, range)) * scale + 0.5;\n"                     \
    "        return texture(picture, (base + f) / u.textureSize).rgb;\n"                  \
    "    }\n"                                                                             \
    "    return texture(picture, texel / u.textureSize).rgb;\n"                           \
    "}\n"

// Two triangles over the picture rectangle; `position` is in picture pixels from its
// top-left corner, which is what the fragment stage needs for lines, masks and grids.
const char* const videoVertex = "#version 330 core\n" VIDEO_UNIFORMS R"(
noperspective out vec2 position;
void main() {
    const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));
    vec2 c = corners[gl_VertexID];
    position = c * u.pictureSize;
    vec2 pixel = u.pictureOrigin + position;
    vec2 ndc = pixel / u.drawableSize * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
}
)";

// The order of steps matters. Blur, fringes and ghost work in YIQ, the tint then recolours that
// result, and lines, mask and grid darken last so that nothing smears them. Those three use the
// unwarped `position`, so they stay aligned with output pixels while the picture curves. A blur
// width of 0 gives the middle sample weight 1, which keeps the sums from dividing by zero. With
// curvature 0.1, a corner (dot 2) is scaled by 1.5 and lands at 1.25, outside the picture, hence
// black. GLSL matrices are written column by column, so each YIQ row reads down the columns.
const char* const videoFragment = "#version 330 core\n#define SAMPLING_MODE u.smoothing\n" VIDEO_UNIFORMS VIDEO_FETCH R"(
const mat3 toYIQ = mat3(0.299, 0.596, 0.211, 0.587, -0.274, -0.523, 0.114, -0.322, 0.312);
const mat3 fromYIQ = mat3(1.0, 1.0, 1.0, 0.956, -0.272, -1.106, 0.621, -0.647, 1.703);

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void main() {
    vec2 perTexel = u.pictureSize / u.textureSize;  // output pixels per source pixel
    vec2 uv = position / u.pictureSize;
    if (u.lookOn == 0u) {
        colour = vec4(fetch(uv * u.textureSize), 1.0);
        return;
    }

    // Curved glass: barrel-warp the picture; what falls outside is black.
    vec2 c = uv * 2.0 - 1.0;
    c *= 1.0 + u.curvature * 2.5 * dot(c, c);
    vec2 warped = c * 0.5 + 0.5;
    if (any(lessThan(warped, vec2(0.0))) || any(greaterThan(warped, vec2(1.0)))) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec2 texel = warped * u.textureSize;

    // Composite video: brightness and colour smeared along the line by their own widths,
    // colour fringes where brightness changes, a faint ghost to the right.
    vec3 centre = fetch(texel);
    vec3 yiq = toYIQ * centre;
    if (u.lumaBlur > 0.0 || u.chromaBlur > 0.0 || u.crosstalk > 0.0 || u.ghost > 0.0) {
        float ySum = 0.0, yWeight = 0.0;
        vec2 iqSum = vec2(0.0);
        float iqWeight = 0.0;
        for (int k = -3; k <= 3; ++k) {
            vec3 s = toYIQ * fetch(texel + vec2(float(k) * 0.5, 0.0));
            float x = float(k) * 0.5;
            float wy = u.lumaBlur > 0.0 ? exp(-x * x / (2.0 * u.lumaBlur * u.lumaBlur)) : (k == 0 ? 1.0 : 0.0);
            float wc = u.chromaBlur > 0.0 ? exp(-x * x / (2.0 * u.chromaBlur * u.chromaBlur)) : (k == 0 ? 1.0 : 0.0);
            ySum += s.x * wy;
            yWeight += wy;
            iqSum += s.yz * wc;
            iqWeight += wc;
        }
        yiq = vec3(ySum / yWeight, iqSum / iqWeight);
        if (u.crosstalk > 0.0) {
            float slope = luma(fetch(texel + vec2(0.5, 0.0))) - luma(fetch(texel - vec2(0.5, 0.0)));
            float phase = u.subcarrier * (floor(texel.x) + floor(texel.y)) + float(u.frameCounter % 2u) * 3.14159265;
            yiq.yz += u.crosstalk * slope * vec2(cos(phase), sin(phase));
        }
        if (u.ghost > 0.0) yiq.x += u.ghost * luma(fetch(texel - vec2(3.0, 0.0)));
    }
    vec3 rgb = fromYIQ * yiq;

    if (u.noise > 0.0) rgb += u.noise * 0.15 * (hash(floor(position) + float(u.frameCounter % 1024u)) - 0.5);

    // Handheld screens.
    if (u.tint == 1u) {
        rgb = mix(vec3(0.06, 0.22, 0.06), vec3(0.61, 0.74, 0.06), clamp(luma(rgb), 0.0, 1.0));
    } else if (u.tint == 2u) {
        rgb = pow(clamp(rgb, 0.0, 1.0), vec3(1.15));
        rgb = mat3(0.82, 0.08, 0.06, 0.12, 0.80, 0.14, 0.06, 0.12, 0.80) * rgb;
        rgb = rgb * 0.94 + 0.03;
    }

    // Light bleeding around bright areas.
    if (u.glow > 0.0) {
        vec3 around = (fetch(texel + vec2(1.0, 0.0)) + fetch(texel - vec2(1.0, 0.0)) +
                       fetch(texel + vec2(0.0, 1.0)) + fetch(texel - vec2(0.0, 1.0))) * 0.25;
        rgb += u.glow * max(around - 0.5, vec3(0.0));
    }

    // Dark gaps between the lines: the lower half of every source line, once a line
    // covers at least two output pixels.
    vec2 inTexel = fract(position / perTexel);
    float lineFade = clamp(perTexel.y - 1.0, 0.0, 1.0);
    if (inTexel.y >= 0.5) rgb *= 1.0 - u.scanlines * lineFade;

    // Aperture grille: each output column favours one primary.
    if (u.mask > 0.0) {
        int column = int(floor(position.x)) % 3;
        vec3 m = vec3(1.0 - u.mask);
        m[column] = 1.0;
        rgb *= m;
    }

    // LCD: the first output row and column of every source pixel is the gap.
    if (u.lcdGrid > 0.0 && min(perTexel.x, perTexel.y) >= 2.0) {
        vec2 within = position - floor(position / perTexel) * perTexel;
        if (within.x < 1.0 || within.y < 1.0) rgb *= 1.0 - u.lcdGrid;
    }

    // Darker edges and rounded corners of the tube.
    if (u.vignette > 0.0) rgb *= 1.0 - u.vignette * pow(dot(c, c) * 0.5, 1.5);
    if (u.corner > 0.0) {
        vec2 halfSize = u.pictureSize * 0.5;
        float radius = u.corner * min(u.pictureSize.x, u.pictureSize.y);
        vec2 q = abs(c * halfSize) - (halfSize - radius);
        float outside = length(max(q, 0.0)) - radius;
        rgb *= 1.0 - smoothstep(-1.0, 1.0, outside);
    }
    colour = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
)";

// The picture without a look: the one fetch, in one sampling mode. A software renderer
// runs every branch of a shader for every pixel, so the look's code and the other modes'
// fetches, skipped or not, would cost it several times the picture's own.
std::string plainFragment(VideoSmoothing smoothing) {
    // The text starts without a #version or SAMPLING_MODE line, because both must stand ahead of
    // it and the second differs per program. The look's uniforms stay declared but go unread. As
    // an example of sharp mode, take 320 texels drawn 640 pixels wide: pixel centre 101.5 becomes
    // texel 50.75, d is 0.25 and range is 0.25, so f is 0.5 and the exact middle of texel 50 is
    // read. At whole scales sharp therefore blends nothing; at others its blend relies on linear
    // filtering of the bound texture.
    static const char* const body = VIDEO_UNIFORMS VIDEO_FETCH R"(
void main() {
    colour = vec4(fetch(position / u.pictureSize * u.textureSize), 1.0);
}
)";
    // The enum's number goes straight into the shader, so it must agree with fetch's tests: 0 and
    // 1 pick their branches, and any other value falls through to the plain filtered read. Value 1
    // yields "#define SAMPLING_MODE 1u"; the u suffix is needed because GLSL 3.30 does not compare
    // int with uint. The string is returned by value, so keep it alive while a pointer from
    // c_str() is in use.
    return "#version 330 core\n#define SAMPLING_MODE " + std::to_string(static_cast<int>(smoothing)) + "u\n" + body;
}

// Needs no vertex attributes, just a draw of three vertices. IDs 0, 1 and 2 give p = (0,0), (2,0)
// and (0,2), hence corners (-1,-1), (3,-1) and (-1,3); clipping cuts the overhang, leaving the
// full target.
const char* const accumulateVertex = R"(#version 330 core
void main() {
    // One triangle that covers the whole target.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each pixel becomes fresh * (1 - persistence) + previous * persistence: 0 copies the new picture,
// and 0.25 turns white over black into 0.75. Texels are fetched at the target's own pixel
// coordinates, unscaled and unfiltered, so both textures must cover the target's size. The target
// must not be either input, since reading a texture while drawing into it is undefined in GL.
const char* const accumulateFragment = R"(#version 330 core
uniform float persistence;
uniform sampler2D fresh;
uniform sampler2D previous;
out vec4 colour;
void main() {
    ivec2 t = ivec2(gl_FragCoord.xy);
    vec4 now = texelFetch(fresh, t, 0);
    vec4 before = texelFetch(previous, t, 0);
    colour = vec4(mix(now.rgb, before.rgb, persistence), 1.0);
}
)";

}  // namespace vantile::session::GameShaders
