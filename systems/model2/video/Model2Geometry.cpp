// The display-list walk, the command FIFO, stored models and polygon processing.
#include "systems/model2/video/Model2Geometry.hpp"

#include "emukit/Coverage.hpp"

#include "systems/model2/video/Model2PictureDiagnostics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vantile::model2 {

namespace {

// A masked start address reaches 32,767 at most, so the 256 extra words let a model that begins
// near the end run on before Source::read starts returning zeros.
constexpr size_t kPolygonRAMWords = 33024;

float asFloat(uint32_t w) { return std::bit_cast<float>(w); }
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
// A FIFO vertex word holds the top 24 bits of a single.
float vertexFloat(uint32_t w) { return asFloat(w << 8); }
// The low eight mantissa bits are lost and vertexFloat brings them back as zeros: 1.0f is
// 0x3F800000, travels as 0x3F8000 and returns exact.
uint32_t vertexWord(float f) { return bits(f) >> 8; }

// Sign-extends the low twelve bits: 0x7FF gives 2047 and 0xFFF gives -1. Higher bits fall off in
// the left shift, so callers need not mask.
int16_t twelveBits(uint32_t v) { return static_cast<int16_t>(static_cast<int32_t>(v << 20) >> 20); }

}  // namespace

Model2Geometry::Model2Geometry(std::span<const uint8_t> polygons, std::span<const uint8_t> textures)
    : polys(32768), polyVerts(262144), sorted(65536, -1), textureRAM(65536), logRAM(32768),
      polygonRAM0(kPolygonRAMWords), polygonRAM1(kPolygonRAMWords), dest(262144),
      zeros_(Model2PictureMemory::kSheetWords) {
    // A trailing partial word is ignored. The bytes are joined low byte first, and the 256 zero
    // words after the region let a model run a little past the last masked address.
    const size_t romWords = polygons.size() / 4;
    polygonROM.assign(romWords + 256, 0);
    for (size_t i = 0; i < romWords; ++i)
        polygonROM[i] = uint32_t(polygons[4 * i]) | uint32_t(polygons[4 * i + 1]) << 8 |
                        uint32_t(polygons[4 * i + 2]) << 16 | uint32_t(polygons[4 * i + 3]) << 24;
    // Guards the subtraction for an empty region, where romWords - 1 would wrap. As a mask it
    // covers the whole region only when the word count is a power of two.
    polygonROMMask = polygons.size() < 8 ? 0 : romWords - 1;
    const size_t texWords = textures.size() / 2;
    // processPolygon masks the base address and then adds an offset of up to 7, so the padding
    // keeps a read that starts on the last word inside the vector.
    textureROM.assign(texWords + 16, 0);
    for (size_t i = 0; i < texWords; ++i) textureROM[i] = uint16_t(textures[2 * i] | textures[2 * i + 1] << 8);
    textureROMMask = textures.size() < 4 ? 0 : texWords - 1;
    polygonZ = 1e10f;
    // Empty views point every memory at zeros_, so the raw pointers are usable before the board
    // attaches its own storage.
    attach(Model2PictureMemory{});
}

Model2Geometry::~Model2Geometry() = default;

// Memory clears, whose coverage tells the fuzzer nothing.
VANTILE_NO_COVERAGE void Model2Geometry::reset() {
    crtcX = crtcY = 0;
    renderX = 90;
    renderY = -8;
    masterZClip = 0;
    viewport = {};
    center = {};
    centerSel = 0;
    reverse = 0;
    zAdjust = 0;
    polygonZ = 1e10f;
    curCommand = 0;
    commandBuffer = {};
    commandIndex = 0;
    polyCount = 0;
    // The old range has to be cleared before minZ and maxZ are reset below. With no polygons
    // stored, 65535 > 0 and the fill is skipped. polys and polyVerts can keep old data, since they
    // are reached through these bucket heads.
    if (minZ <= maxZ) std::fill(sorted.begin() + minZ, sorted.begin() + maxZ + 1, -1);
    minZ = 65535;
    maxZ = 0;
    curWindow = 0;
    mode = 0;
    matrix = {};
    focusX = focusY = 0;
    light = Model2Vertex{};
    lod = 0;
    coefTable = {};
    texParams = {};
    // All-zero planes accept every finite vertex (0 <= 0), so until a window command rebuilds them
    // polygons go through unclipped.
    clipPlanes = {};
    rendererCount = {};
    pixelCount = {};
    lumaZero = 0;
    renderDone = false;
    commandsWalked = 0;
    walkBound = kListBound;
    // memset, which the sanitizers check once per memory rather than once per word.
    std::memset(textureRAM.data(), 0, textureRAM.size() * sizeof(textureRAM[0]));
    std::memset(logRAM.data(), 0, logRAM.size() * sizeof(logRAM[0]));
    std::memset(polygonRAM0.data(), 0, polygonRAM0.size() * sizeof(polygonRAM0[0]));
    std::memset(polygonRAM1.data(), 0, polygonRAM1.size() * sizeof(polygonRAM1[0]));
    // The caches are keyed by drawing pass: a new pass looks nothing up from an old one.
    ++pass_;
    attach(Model2PictureMemory{});
}

// Only raw pointers are kept, so the storage behind the views must outlive their use here. A view
// that is too short is replaced whole by zeros_, which is sized for a texture sheet, the largest
// block read.
void Model2Geometry::attach(const Model2PictureMemory& m) {
    const auto* z8 = reinterpret_cast<const uint8_t*>(zeros_.data());
    const auto* z16 = reinterpret_cast<const uint16_t*>(zeros_.data());
    buffer_ = m.bufferRAM.size() >= Model2PictureMemory::kBufferBytes ? m.bufferRAM.data() : z8;
    tex_[0] = m.textureRAM0.size() >= Model2PictureMemory::kSheetWords ? m.textureRAM0.data() : zeros_.data();
    tex_[1] = m.textureRAM1.size() >= Model2PictureMemory::kSheetWords ? m.textureRAM1.data() : zeros_.data();
    luma_ = m.luma.size() >= Model2PictureMemory::kLumaBytes ? m.luma.data() : z8;
    pal_ = m.palette.size() >= Model2PictureMemory::kPaletteWords ? m.palette.data() : z16;
    xlat_ = m.colourTable.size() >= Model2PictureMemory::kColourWords ? m.colourTable.data() : z16;
    geoReadStart_ = m.geoReadStart;
}

// One aligned 32-bit load (buffer RAM is little-endian, as the host is): a single check
// under AddressSanitizer rather than four, for every word of the walk.
inline uint32_t Model2Geometry::listWord(uint32_t index) const {
    static_assert(std::endian::native == std::endian::little);
    uint32_t w;
    // The mask wraps the byte offset within 128 KiB and keeps it aligned: index 32768 becomes byte
    // 0x20000, which masks to 0 and reads the first word again.
    std::memcpy(&w, buffer_ + ((4 * index) & 0x1FFFC), 4);
    return w;
}

void Model2Geometry::parseDisplayList() {
    polyCount = 0;
    // Only the keys of the last frame can hold a polygon.
    if (minZ <= maxZ) std::fill(sorted.begin() + minZ, sorted.begin() + maxZ + 1, -1);
    minZ = 65535;
    maxZ = 0;
    polygonZ = 1e10f;
    curWindow = 0;
    renderDone = false;

    // The index runs unmasked (reads wrap inside the buffer); the walk, and every command
    // that takes a count from the list, ends at the 32,768-word bound.
    uint64_t i = (geoReadStart_ >> 2) & 0x7FFF;
    auto word = [&](uint64_t k) { return listWord(static_cast<uint32_t>(k)); };
    // Words left before the bound, or 0 when the operands already start past it, so the unsigned
    // subtraction cannot wrap.
    auto available = [&](uint64_t first) { return first < kListBound ? kListBound - first : 0; };
    uint32_t commands = 0;
    while (true) {
        const uint32_t w = word(i);
        if (w & 0x80000000u) {
            // A set top bit is a jump to a byte address: 0x80000100 continues at word 64. The
            // target is below the list bound, so a list can loop, and it is the command count that
            // ends such a walk.
            i = (w & 0x1FFFF) >> 2;
        } else {
            // The low five bits choose the command. The FIFO sees only the low four as its command
            // number and takes bit 4 as reverse and bits 6-7 as the centre, which is why 1 and 17
            // share a case and h is pushed whole.
            const uint32_t h = w >> 23;
            switch (h & 31) {
                case 0: push(h); i += 1; break;
                case 1:
                case 17: {
                    push(h);
                    push(word(i + 1));
                    push(word(i + 2));
                    const uint32_t address = word(i + 3);
                    // A count of zero means the model runs until its own end marker, with 0xFFFFF
                    // polygons as the ceiling.
                    const uint32_t n = word(i + 4);
                    Source src{};
                    if (address & 0x1000000) src = {polygonRAM1.data(), polygonRAM1.size(), address & 0x7FFFu};
                    else if (address & 0x800000) src = {polygonROM.data(), polygonROM.size(), address & polygonROMMask};
                    else src = {polygonRAM0.data(), polygonRAM0.size(), address & 0x7FFFu};
                    parseStored(src, n ? n : 0xFFFFF, !(mode & 2), mode & 1);
                    i += 5;
                    break;
                }
                case 2:
                case 18: {
                    // Subtracting one turns 2 into 1 and 18 into 17, so an inline model enters the
                    // FIFO as the same polygon command a stored one uses, with reverse still in
                    // bit 4.
                    push(h - 1);
                    push(word(i + 1));
                    push(word(i + 2));
                    for (int k = 3; k <= 8; ++k) push(word(i + k) >> 8);
                    i += 9;
                    while (i < kListBound) {
                        const uint32_t a = word(i++);
                        if ((a & 3) == 0) break;
                        push(a & 0xFFFFFF);
                        // After the attribute come a luma word, a detail word and one point (5
                        // words), or two points for a quad (8). These must agree with the 14 and
                        // 17 words push waits for.
                        const int n = (a & 1) ? 8 : 5;
                        for (int k = 0; k < n; ++k) push(word(i + k) >> 8);
                        i += n;
                    }
                    // A zero attribute closes the FIFO's polygon command when the loop stopped at
                    // the bound or at a marker. Without it the next command word would be taken
                    // for an attribute.
                    push(0);
                    break;
                }
                case 3:
                case 19:
                    push(h);
                    for (int k = 1; k <= 6; ++k) {
                        const uint32_t v = word(i + k);
                        // Packs two 16-bit halves into one 24-bit word of two 12-bit fields:
                        // 0x01F00180 becomes 0x1F0180, which push decodes as 496 and 384.
                        push(((v >> 4) & 0xFFF000) | (v & 0xFFF));
                    }
                    curWindow += 1;
                    i += 7;
                    break;
                case 4: {
                    const uint64_t n = std::min<uint64_t>(word(i + 2), available(i + 3));
                    push(h);
                    push(word(i + 1));
                    // The clamped count goes to the FIFO, not the list's own, so it waits for
                    // exactly the words that follow and is idle again afterwards.
                    push(static_cast<uint32_t>(n));
                    for (uint64_t k = 0; k < n; ++k) push(word(i + 3 + k));
                    i += 3 + n;
                    break;
                }
                case 5:
                case 21: {
                    const uint32_t target = word(i + 1);
                    const uint32_t n = std::min<uint32_t>(word(i + 2), 0x10000);
                    auto& ram = (target & 0x1000000) ? polygonRAM1 : polygonRAM0;
                    // Words that would land past the end of the RAM are dropped, yet the walk
                    // still steps over all n of them, keeping it aligned on the next command.
                    const uint32_t a = target & 0x7FFF;
                    for (uint32_t k = 0; k < n; ++k)
                        if (a + k < kPolygonRAMWords) ram[a + k] = word(i + 3 + k);
                    i += 3 + uint64_t(n);
                    break;
                }
                case 6: {
                    uint32_t index = word(i + 1) >> 2;
                    // Each entry takes two words. Rounding up keeps a last pair whose first word
                    // is inside the bound: 5 words left allow 3 entries.
                    const uint64_t n = std::min<uint64_t>(word(i + 2), (available(i + 3) + 1) / 2);
                    for (uint64_t k = 0; k < n; ++k, ++index) {
                        const uint32_t p = word(i + 3 + 2 * k);
                        const uint32_t c = word(i + 4 + 2 * k);
                        // From the low byte up the fields are diffuse, ambient, specular scale and
                        // specular control: 0x02403080 gives 128, 48, 64 and 2.
                        texParams[index & 31] = {float(p & 0xFF), float((p >> 8) & 0xFF), p >> 24, float((p >> 16) & 0xFF)};
                        coefTable[index & 31] = asFloat(c);
                        if (Model2PictureDiagnostics::texParamLog) std::printf("texparam %d = %08X\n", int(index & 31), p);
                    }
                    i += 3 + 2 * n;
                    break;
                }
                case 7: case 23: mode = word(i + 1); i += 2; break;
                case 8: case 24: push(h); push(word(i + 1) >> 8); i += 2; break;
                case 9: case 25: focusX = asFloat(word(i + 1)); focusY = asFloat(word(i + 2)); i += 3; break;
                case 10:
                case 26: light = {asFloat(word(i + 1)), asFloat(word(i + 2)), asFloat(word(i + 3)), 0, 0}; i += 4; break;
                case 11:
                case 27:
                    for (int k = 0; k < 12; ++k) matrix[size_t(k)] = asFloat(word(i + 1 + uint64_t(k)));
                    i += 13;
                    break;
                case 12:
                // Replaces the translation alone, elements 9 to 11, and leaves the nine rotation
                // elements of the last full matrix in force.
                case 28:
                    for (int k = 0; k < 3; ++k) matrix[size_t(9 + k)] = asFloat(word(i + 1 + uint64_t(k)));
                    i += 4;
                    break;
                case 13: i += 3; break;
                // The skip is computed in 64 bits, so a huge count carries i past the bound and
                // ends the walk instead of wrapping back into the list.
                case 14: i += 34 + 3 * uint64_t(word(i + 33)); break;
                case 15:
                // The pushed word has zero in its low four bits, so an idle FIFO stays idle. The
                // return bypasses the counter below, hence the + 1.
                case 31: push(0xFF000000u); commandsWalked = commands + 1; return;
                case 16: case 30: i += 2; break;
                case 20: {
                    const uint64_t n = std::min<uint64_t>(word(i + 2) & 0x3FFFFFFF, available(i + 3));
                    push(h);
                    push(word(i + 1));
                    // Each list word carries four bytes, sent lowest first as separate FIFO words,
                    // so the count pushed is n * 4.
                    push(static_cast<uint32_t>(n * 4));
                    for (uint64_t k = 0; k < n; ++k) {
                        const uint32_t v = word(i + 3 + k);
                        for (int b = 0; b < 4; ++b) push((v >> (8 * b)) & 0xFF);
                    }
                    i += 3 + n;
                    break;
                }
                case 22: lod = asFloat(word(i + 1)); i += 2; break;
                case 29: i += 3 + 3 * uint64_t(word(i + 2)); break;
                default: break;
            }
        }
        ++commands;
        // The index test stops a list that runs straight off the end, the command test one that
        // keeps jumping back.
        if (i >= kListBound || commands >= walkBound) break;
    }
    commandsWalked = commands;
}

namespace {

// Out of line: push_back takes the word by reference, and a local whose address is taken
// costs every call a guarded stack frame under AddressSanitizer.
[[gnu::noinline]] void logPush(std::vector<uint32_t>& log, uint32_t word) { log.push_back(word); }

}  // namespace

void Model2Geometry::push(uint32_t word) {
    if (pushLog) logPush(*pushLog, word);
    // A curCommand of 0 means the FIFO is idle and this word names a command. Otherwise it is an
    // operand, stored in the next slot, and each case below returns until enough have arrived.
    if (curCommand == 0) {
        curCommand = word & 15;
        commandIndex = 0;
        if (curCommand == 1) {
            reverse = (word >> 4) & 1;
            centerSel = static_cast<int>((word >> 6) & 3);
        }
        return;
    }
    if (commandIndex < 32) commandBuffer[size_t(commandIndex)] = word;
    commandIndex += 1;
    switch (curCommand) {
        case 1: {
            // Slots 0 and 1 hold the texture coordinate and header addresses, 2-4 and 5-7 the two
            // points of the shared edge, and 8 the attribute.
            if (commandIndex < 9) return;
            const uint32_t attribute = commandBuffer[8];
            if ((attribute & 3) == 0) {
                curCommand = 0;
                return;
            }
            const int need = (attribute & 1) ? 17 : 14;
            if (commandIndex < need) return;
            processPolygon((attribute & 1) ? 4 : 3, attribute);
            // Rewinds to the attribute slot, so the next polygon reuses slots 0 to 7, where
            // processPolygon has left the advanced addresses and the next shared edge.
            commandIndex = 8;
            return;
        }
        case 3:
            if (commandIndex < 6) return;
            viewport = {twelveBits(commandBuffer[0] >> 12), twelveBits(commandBuffer[0]), twelveBits(commandBuffer[1] >> 12),
                        twelveBits(commandBuffer[1])};
            for (int k = 0; k < 4; ++k)
                center[size_t(k)] = {twelveBits(commandBuffer[size_t(2 + k)] >> 12), twelveBits(commandBuffer[size_t(2 + k)])};
            // The planes depend on both the viewport and the four centres, so this has to follow
            // both assignments.
            rebuildClipPlanes();
            curCommand = 0;
            return;
        case 4: {
            if (commandIndex < 2) return;
            // Only the count word arrives with the index at 2. Data words arrive at 3 and step it
            // back, so a zero count ends the upload here before any data is expected.
            if (commandIndex == 2) {
                if (commandBuffer[1] == 0) curCommand = 0;
                return;
            }
            // References into the buffer: address and count are updated in place and carry the
            // upload's progress from one push to the next.
            uint32_t& address = commandBuffer[0];
            uint32_t& count = commandBuffer[1];
            if (address & 0x800000) textureRAM[address & 0xFFFF] = uint16_t(word);
            else logRAM[address & 0x7FFF] = uint8_t(word);
            address += 1;
            count -= 1;
            commandIndex -= 1;
            if (count == 0) curCommand = 0;
            return;
        }
        case 8:
            zAdjust = static_cast<int32_t>(word << 8);
            curCommand = 0;
            return;
        default: curCommand = 0; return;
    }
}

void Model2Geometry::rebuildClipPlanes() {
    // No local arrays: indexed ones cost every call a guarded stack frame under the
    // sanitizers, and fuzzed lists set windows by the thousand.
    static constexpr float nx[4] = {1, -1, 0, 0}, ny[4] = {0, 0, -1, 1};
    // Each plane passes through the eye and one viewport edge, for points whose x and y already
    // include the focus. With a centre at 248 and a left edge at 0, a is 248, and x = -248 at z =
    // 1 lies on the plane. Dividing by h gives unit normals.
    for (size_t i = 0; i < 4; ++i) {
        const int cx = center[i][0], cy = center[i][1];
        for (size_t p = 0; p < 4; ++p) {
            const float a = p == 0 ? float(cx - viewport[0]) : p == 1 ? float(viewport[2] - cx) : p == 2 ? float(viewport[3] - cy)
                                                                                                         : float(cy - viewport[1]);
            const float h = std::sqrt(1.0f + a * a);
            clipPlanes[i][p] = {nx[p] / h, ny[p] / h, a / h, 0};
        }
    }
}

Model2Vertex Model2Geometry::Source::point() {
    Model2Vertex p;
    p.x = asFloat(read());
    p.y = asFloat(read());
    p.z = asFloat(read());
    return p;
}

// Feeds a model to the FIFO as if it had come inline, so the caller must already have pushed the
// command and both texture addresses. src is a copy, and reads beyond its memory return 0.
void Model2Geometry::parseStored(Source src, uint32_t count, bool normals, bool specular) {
    const auto& m = matrix;
    auto transform = [&](const Model2Vertex& p) {
        Model2Vertex r;
        r.x = ((p.x * m[0] + p.y * m[3]) + p.z * m[6]) + m[9];
        r.y = ((p.x * m[1] + p.y * m[4]) + p.z * m[7]) + m[10];
        r.z = ((p.x * m[2] + p.y * m[5]) + p.z * m[8]) + m[11];
        return r;
    };
    auto rotate = [&](const Model2Vertex& p) {
        Model2Vertex r;
        r.x = (p.x * m[0] + p.y * m[3]) + p.z * m[6];
        r.y = (p.x * m[1] + p.y * m[4]) + p.z * m[7];
        r.z = (p.x * m[2] + p.y * m[5]) + p.z * m[8];
        return r;
    };
    // The focus is applied only to what is pushed. A, B and P stay unscaled, because the normal
    // and the lighting are worked out from true positions.
    auto pushPoint = [&](const Model2Vertex& p) {
        push(vertexWord(p.x * focusX));
        push(vertexWord(p.y * focusY));
        push(vertexWord(p.z));
    };
    Model2Vertex A = transform(src.point());
    pushPoint(A);
    Model2Vertex B = transform(src.point());
    pushPoint(B);
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t a = src.read();
        // Only the low 18 bits go on. Bits 18-22 pick the lighting parameters and bits 27-31 the
        // detail coefficient, and both are used up here.
        push(a & 0x3FFFF);
        Model2Vertex N;
        if (normals) {
            N = rotate(src.point());
            if ((a & 3) == 0) break;
        } else {
            if ((a & 3) == 0) break;
            // The normal's three words are present in the record even when the mode ignores them,
            // so they must be stepped over.
            src.index += 3;
        }
        const Model2Vertex P = transform(src.point());
        if (!normals) {
            // The face normal is the cross product of B - A and P - A. A degenerate polygon gives
            // length zero and keeps a zero normal, which avoids a division by zero and leaves it
            // without diffuse light.
            const float ex = B.x - A.x, ey = B.y - A.y, ez = B.z - A.z;
            const float fx = P.x - A.x, fy = P.y - A.y, fz = P.z - A.z;
            N = {ey * fz - ez * fy, ez * fx - ex * fz, ex * fy - ey * fx, 0, 0};
            const float len2 = N.x * N.x + N.y * N.y + N.z * N.z;
            if (len2 != 0) {
                const float len = std::sqrt(len2);
                N.x /= len;
                N.y /= len;
                N.z /= len;
            }
        }
        const Model2Vertex& L = light;
        const Model2TexParam& t = texParams[(a >> 18) & 31];
        const float dotL = (N.x * L.x + L.y * N.y) + L.z * N.z;
        const float dotP = P.z * N.z + (P.y * N.y + P.x * N.x);
        // The eye is at the origin, so the sign of P·N tells which side faces it. The 256 ends up
        // in bit 23 of the luma word, which processPolygon tests for culling.
        const uint32_t face = dotP >= 0 ? 0 : 256;
        // Diffuse light counts only when eye and light are on the same side of the face, that is,
        // when both dot products share a sign.
        const float pl = dotP * dotL;
        const float d = (pl >= 0 || std::isnan(pl)) ? std::fabs(dotL) : 0.0f;
        float s = 0;
        if (specular) {
            // The z component of the light reflected about the normal, floored at zero. The
            // control value picks its power: 1 for r, 2-3 for its square, 4-6 for the fourth, 7
            // and up for the eighth. With r = 0.5, control 4 and scale 64, s is 4.
            float r = 2 * dotL * N.z - L.z;
            if (r < 0) r = 0;
            const uint32_t c = t.specularControl;
            if (c != 0) {
                float p = r;
                if (c >= 2) p = r * r;
                if (c >= 4) p = p * p;
                if (c >= 7) p = p * p;
                s = t.specularScale * p;
            }
        }
        float lum = s + (t.ambient + t.diffuse * d);
        uint32_t luma;
        // The range is tested before the cast, since converting a NaN or an out-of-range float to
        // an integer is undefined. Ambient 48, diffuse 128, d = 0.5 and s = 4 give 116.
        if (lum > 255) luma = 255;
        else if (lum > 0) luma = static_cast<uint32_t>(lum);
        else luma = 0;  // also NaN
        push((face + luma) << 15);
        const float zd = std::fabs(dotP) * coefTable[a >> 27] * lod;
        push(bits(zd) >> 8);
        pushPoint(P);
        Model2Vertex V = P;
        if (a & 1) {
            V = transform(src.point());
            pushPoint(V);
        } else {
            // A triangle's record still has room for a fourth point, so every record is ten words
            // long. V stays equal to P for the link step.
            src.index += 3;
        }
        if (!normals) {
            // Follows the slot copies at the end of processPolygon, so the next computed normal
            // uses the same shared edge the FIFO holds. The two must change together.
            switch ((a >> 8) & 3) {
                case 0:
                case 2: A = P; B = V; break;
                case 1: B = P; break;
                default: A = V; break;
            }
        }
    }
    // Ends the polygon command when the count ran out. After an end marker the FIFO is already
    // idle and ignores it.
    push(0);
}

// Packs a depth into a 16-bit sort key, a 4-bit exponent over a 12-bit mantissa, that rises with
// z. With an adjust exponent of 127, 1.5 gives 0x1800 and 0.75 gives 0x0C00.
uint16_t Model2Geometry::floatToZ(float z, int32_t adjust) {
    const uint32_t b = bits(z);
    const int eAdj = (static_cast<uint32_t>(adjust) >> 23) & 0xFF;
    const uint32_t m = b & 0x7FFFFF;
    const uint32_t r = m + 0x400;
    // Rounding can overflow the mantissa. It then becomes zero and the exponent goes up by one.
    const int carry = m >= 0x7FFC00 ? 1 : 0;
    const uint32_t m12 = (carry ? (r >> 1) & 0x3FF800 : r) >> 11;
    if (b & 0x80000000u) return 0;
    const int e = int((b >> 23) & 0xFF) - eAdj + carry;
    if (e < -12) return 0;
    // Below the smallest exponent the leading one is made explicit and shifted down, so keys fade
    // evenly towards 0 instead of jumping.
    if (e < 0) return static_cast<uint16_t>((m12 | 0x1000) >> (-e));
    if (e > 14) return 0xFFFF;
    return static_cast<uint16_t>(((e + 1) << 12) | m12);
}

// Clips against one plane, keeping points on it. out needs room for 8 vertices and must not
// overlap in. A quad can gain one vertex per plane, so four planes reach exactly 8.
int Model2Geometry::clip(const Model2Vertex* in, int n, const Model2Plane& p, Model2Vertex* out) {
    int count = 0;
    auto append = [&](const Model2Vertex& v) {
        if (count < 8) out[count++] = v;
    };
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const Model2Vertex& a = in[i];
        const Model2Vertex& b = in[j];
        const float di = (p.nx * a.x + p.ny * a.y) + p.nz * a.z;
        const float dj = (p.nx * b.x + p.ny * b.y) + p.nz * b.z;
        const bool ii = p.distance <= di, ij = p.distance <= dj;
        if (ii) append(a);
        // An edge with one end inside adds its crossing point. The ends then differ, so the
        // divisor is not zero: di = 3, dj = -1 and distance 0 give t = 0.75. A NaN has no
        // crossing.
        if (ii != ij && !std::isnan(di) && !std::isnan(dj)) {
            const float t = (p.distance - di) / (dj - di);
            append({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.u + t * (b.u - a.u),
                    a.v + t * (b.v - a.v)});
        }
    }
    return count;
}

void Model2Geometry::processPolygon(int vertexCount, uint32_t attribute) {
    auto& w = commandBuffer;
    if (vertexCount == 3) {
        // Repeating the third point lets the link copies at the end treat triangles and quads
        // alike.
        w[14] = w[11];
        w[15] = w[12];
        w[16] = w[13];
    }
    auto vertexAt = [&](size_t k) { return Model2Vertex{vertexFloat(w[k]), vertexFloat(w[k + 1]), vertexFloat(w[k + 2]), 0, 0}; };
    // Slots 5 and 2 come in this order so that the four points run round the outline.
    Model2Vertex v[4] = {vertexAt(5), vertexAt(2), vertexAt(11), vertexAt(14)};
    float zmin = v[0].z, zmax = v[0].z;
    for (int k = 1; k < vertexCount; ++k) {
        zmin = std::min(zmin, v[k].z);
        zmax = std::max(zmax, v[k].z);
    }
    auto entry = [&](uint32_t address, uint32_t k) -> uint16_t {
        if (address & 0x800000) return textureRAM[(address + k) & 0xFFFF];
        return textureROM[(address & textureROMMask) + k];
    };
    const uint32_t t = w[0];
    for (int k = 0; k < vertexCount; ++k) {
        v[k].v = float(entry(t, uint32_t(2 * k)));
        v[k].u = float(entry(t, uint32_t(2 * k + 1)));
    }
    // Advanced even for a polygon that is then culled, or the rest of the strip would read the
    // wrong coordinates.
    w[0] += uint32_t(2 * vertexCount);
    const uint32_t h = w[1];
    const std::array<uint16_t, 4> header = {entry(h, 0), entry(h, 1), entry(h, 2), entry(h, 3)};
    if (Model2PictureDiagnostics::headerWatch == header[3])
        std::printf("header %04X %04X %04X %04X from %s %06X\n", header[0], header[1], header[2], header[3],
                    (h & 0x800000) ? "RAM" : "ROM", h & 0xFFFFFF);
    // Bits 12-16 are a signed step in headers of four words: 0 keeps the same header and 0x1F
    // moves back by one.
    const int32_t step = static_cast<int32_t>(attribute << 15) >> 27;
    w[1] += static_cast<uint32_t>(4 * step);

    const uint32_t lumaWord = w[9];
    const int link = (attribute >> 8) & 3;
    // Attribute bit 17 marks a polygon that is kept from both sides.
    const bool back = !(attribute & 0x20000) && (lumaWord & 0x800000);
    bool culled = false;
    bool nearTested = false;
    if (masterZClip != 255) {
        const double r = 1.0 / double(zmin);
        // With masterZClip at 10, zmin = 0.0625 gives 16 and is culled, while 0.125 gives 8 and
        // passes. The first two tests keep the cast to int32_t in range.
        if (std::isfinite(r) && std::fabs(r) < 2147483647.0 && int(masterZClip) < static_cast<int32_t>(r)) {
            culled = true;
            nearTested = true;
        }
    }
    if (!nearTested) culled = zmax < 0 || link == 0 || back;

    float depth;
    switch ((attribute >> 10) & 3) {
        case 0: depth = polygonZ; break;
        case 1: depth = zmin; break;
        case 2: depth = zmax; break;
        default: depth = 1e10f; break;
    }
    // Stored before the cull test takes effect, because a later polygon in mode 0 inherits this
    // depth even from one that is not drawn.
    polygonZ = depth;
    const uint32_t d = w[10];
    // d is the top 24 bits of a float, so this is its exponent in steps of 128 plus a table value
    // for the mantissa: 8.0 gives 384 + logRAM[0].
    const int32_t texlod = int32_t((d >> 8) & 0x7F80) - 0x3F80 + logRAM[d & 0x7FFF];

    if (!culled) {
        Model2Vertex a[8], b[8];
        std::copy(v, v + vertexCount, a);
        int n = vertexCount;
        // Most polygons lie inside all four planes, and clipping would hand them back unchanged.
        const auto& planes = clipPlanes[size_t(centerSel)];
        bool inside = true;
        for (int k = 0; k < n && inside; ++k)
            for (const Model2Plane& p : planes)
                if (!(p.distance <= (p.nx * a[k].x + p.ny * a[k].y) + p.nz * a[k].z)) {
                    inside = false;
                    break;
                }
        for (size_t p = 0; p < 4 && n > 0 && !inside; ++p) {
            n = clip(a, n, planes[p], b);
            std::copy(b, b + n, a);
        }
        // Clipping may leave nothing to draw, and polygons beyond kMaxPolygons are dropped.
        if (n >= 3 && polyCount < kMaxPolygons) {
            const uint16_t key = floatToZ(depth, zAdjust);
            const int index = polyCount++;
            std::copy(a, a + n, polyVerts.begin() + 8 * index);
            Model2Polygon& poly = polys[size_t(index)];
            // Polygons with equal keys form a list with the newest at its head: after 4 and then
            // 9, the bucket holds 9, whose next is 4.
            poly.next = sorted[key];
            poly.numVertices = n;
            poly.z = key;
            poly.texheader = header;
            poly.luma = uint8_t(lumaWord >> 15);
            poly.texlod = texlod;
            poly.viewport = viewport;
            poly.center = center[size_t(centerSel)];
            poly.window = uint8_t(curWindow);
            sorted[key] = index;
            minZ = std::min<int>(minZ, key);
            maxZ = std::max<int>(maxZ, key);
        }
    }
    // Slides the shared edge along the strip, for culled polygons too. Link 1 replaces the second
    // point with the third, link 3 the first with the fourth, and the others take both new points.
    switch (link) {
        case 1: std::copy(&w[11], &w[14], &w[5]); break;
        case 3: std::copy(&w[14], &w[17], &w[2]); break;
        default: std::copy(&w[11], &w[17], &w[2]); break;
    }
}

}  // namespace vantile::model2
