#include "systems/saturn/video/RotationBG.hpp"

#include "systems/saturn/video/VDP2.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vantile::saturn::RotationBG {

namespace {

// Bits hi..lo of w as a signed value (the top bit is the sign).
int64_t signedField(uint32_t w, int hi, int lo) {
    const int bits = hi - lo + 1;
    const uint64_t v = (uint64_t(w) >> lo) & ((uint64_t(1) << bits) - 1);
    return int64_t(v ^ (uint64_t(1) << (bits - 1))) - (int64_t(1) << (bits - 1));
}

constexpr uint32_t cellBytes[8] = {32, 64, 128, 128, 256, 256, 256, 256};

struct Dot {
    uint32_t colour, index, value;
    bool rgb, opaque;
};

// Everything a line of one rotation layer needs from the registers.
struct Settings {
    uint8_t priority, baseCC;
    uint32_t count;
    bool bigCells, oneWord, drawTransparent, bitmap, tallBitmap;
    uint16_t pnc;
    uint32_t cramOffset, pageSize, bitmapPalette;
    uint8_t bitmapBits;
    VDP2::Special sp;
};

Settings settings(const VDP2& v, bool rbg1) {
    Settings s{};
    const uint16_t chr = rbg1 ? v.reg(0x028) : v.reg(0x02A);
    s.priority = uint8_t(v.reg(rbg1 ? 0x0F8 : 0x0FC) & 7);
    s.count = rbg1 ? (chr >> 4) & 7 : (chr >> 12) & 7;
    const bool enable = (v.reg(0x0EC) >> (rbg1 ? 0 : 4)) & 1;
    const uint8_t ratio = uint8_t(v.reg(rbg1 ? 0x108 : 0x10C) & 31);
    s.baseCC = uint8_t((enable ? 0x80 : 0) | (s.count >= 3 ? 0x40 : 0) | ratio);
    s.drawTransparent = (v.reg(0x020) >> (rbg1 ? 8 : 12)) & 1;
    s.sp = v.special(rbg1 ? 0 : 4);
    s.cramOffset = (v.reg(rbg1 ? 0x0E4 : 0x0E6) & 7) * 256;
    s.bigCells = rbg1 ? chr & 1 : (chr >> 8) & 1;
    s.pnc = v.reg(rbg1 ? 0x030 : 0x038);
    s.oneWord = s.pnc & 0x8000;
    s.pageSize = s.bigCells ? (s.oneWord ? 0x800 : 0x1000) : (s.oneWord ? 0x2000 : 0x4000);
    s.bitmap = !rbg1 && (chr & 0x200);
    s.tallBitmap = chr & 0x400;
    s.bitmapBits = uint8_t(v.reg(0x02E));
    s.bitmapPalette = uint32_t(s.bitmapBits & 7) * 256;
    return s;
}

// Dot i of a character row or bitmap starting at byte a, as the normal backgrounds read it.
Dot fetch(const VDP2& v, const Settings& s, uint32_t a, uint32_t i, uint32_t paletteBase) {
    Dot d{};
    switch (s.count) {
    case 0: {
        const uint8_t b = v.v8(a + (i >> 1));
        d.value = i & 1 ? b & 15 : b >> 4;
        break;
    }
    case 1: d.value = v.v8(a + i); break;
    case 2: d.value = v.v16(a + 2 * i) & 0x7FF; break;
    case 3: {
        const uint16_t w = v.v16(a + 2 * i);
        return {VDP2::rgb555(w), 0, 0, true, bool(w & 0x8000)};
    }
    default: {
        const uint32_t w = v.v32(a + 4 * i);  // flag, blue, green, red
        return {(w & 0xFF) << 16 | (w & 0xFF00) | ((w >> 16) & 0xFF), 0, 0, true, bool(w & 0x80000000u)};
    }
    }
    d.index = (s.count == 1 ? (paletteBase & 0x700) | d.value : paletteBase + d.value) + s.cramOffset;
    if (s.count == 2) d.index = d.value + s.cramOffset;
    d.colour = v.cramColour(d.index);
    d.opaque = d.value != 0;
    return d;
}

// A decoded pattern name: where its character starts and how it is drawn.
struct Name {
    uint32_t character, palette;
    bool vflip, hflip, spPriority, spCC;
};

Name oneWordName(const Settings& s, uint16_t w) {
    Name n{};
    const uint16_t pnc = s.pnc;
    n.palette = s.count == 0 ? ((pnc >> 1) & 0x70) | (w >> 12) : (w >> 8) & 0x70;
    if (pnc & 0x4000) {
        n.character = s.bigCells ? (uint32_t(w & 0xFFF) << 2) | (pnc & 3) : (w & 0xFFFu) | ((uint32_t(pnc) << 10) & 0x7000);
    } else {
        n.vflip = w & 0x800;
        n.hflip = w & 0x400;
        n.character = s.bigCells ? (uint32_t(w & 0x3FF) << 2) | (pnc & 3) | (((pnc >> 2) & 7u) << 12)
                                 : (w & 0x3FFu) | ((uint32_t(pnc) << 10) & 0x7C00);
    }
    n.spPriority = pnc & 0x200;
    n.spCC = pnc & 0x100;
    return n;
}

Name twoWordName(uint32_t w) {
    return {w & 0x7FFF, (w >> 16) & 0x7F, bool(w & 0x80000000u), bool(w & 0x40000000u), bool(w & 0x20000000u),
            bool(w & 0x10000000u)};
}

// Byte address of the character row holding map dot (xm, ym) of a name, and the column.
uint32_t rowAddress(const Settings& s, const Name& n, uint32_t xm, uint32_t ym, uint32_t& column) {
    const uint32_t cb = cellBytes[s.count], rowBytes = cb / 8;
    if (s.bigCells) {
        const uint32_t cx = (xm & 15) ^ (n.hflip ? 15 : 0), cy = (ym & 15) ^ (n.vflip ? 15 : 0);
        column = cx & 7;
        return (((cy >> 2) & 2) | (cx >> 3)) * cb + n.character * 32 + (cy & 7) * rowBytes;
    }
    column = (xm & 7) ^ (n.hflip ? 7 : 0);
    return n.character * 32 + ((ym & 7) ^ (n.vflip ? 7 : 0)) * rowBytes;
}

// a mod m in [0, m) for a power of two m (the map and plane sizes).
int64_t floorMod(int64_t a, int64_t m) { return a & (m - 1); }

}  // namespace

// Decoded dots of the characters the rotation layers meet, by the raw pattern name word:
// a floor shows a few names over and over, so each of their dots is decoded once while
// the registers, colour RAM and the character's bytes stay as they were.
struct DecodedCharacters {
    static constexpr int entries = 8;
    struct Entry {
        uint32_t word;
        bool used, over;  // over: the over pattern read as a one-word name by a two-word map
        Name name;
        uint32_t checked;  // the serial of the line that last found the bytes unchanged
        uint32_t base, size;
        uint8_t bytes[1024];  // the character's bytes when decoded (up to 4 cells of 256)
        uint64_t decoded[4], shown[4];  // one bit per dot of the (up to 16 x 16) cell
        uint32_t colour[256];
        uint8_t priority[256], cc[256];
        void gather(const VDP2& v, uint8_t* to) const {
            for (uint32_t j = 0; j < size; ++j) to[j] = v.vram[(base + j) & (VDP2::vramSize - 1)];
        }
    };
    struct Layer {
        Entry entry[entries];
        Entry& find(const VDP2& v, const Settings& s, uint32_t word, bool over, uint32_t serial) {
            Entry& e = entry[(word ^ (word >> 7) ^ (word >> 16)) & (entries - 1)];
            if (e.used && e.word == word && e.over == over) {
                if (e.checked == serial) return e;
                e.checked = serial;
                uint8_t now[1024];
                e.gather(v, now);
                if (std::memcmp(now, e.bytes, e.size) == 0) return e;
            }
            e.used = true;
            e.word = word;
            e.over = over;
            e.checked = serial;
            e.name = over || s.oneWord ? oneWordName(s, uint16_t(word)) : twoWordName(word);
            e.base = e.name.character * 32;
            e.size = (s.bigCells ? 4 : 1) * cellBytes[s.count];
            e.gather(v, e.bytes);
            for (int i = 0; i < 4; ++i) e.decoded[i] = e.shown[i] = 0;
            return e;
        }
    } layer[2];
    std::array<uint16_t, VDP2::registerCount> regs{};
    std::vector<uint8_t> cram = std::vector<uint8_t>(VDP2::cramSize);
    bool snapshot = false;
    uint32_t serial = 0;
    // At each line: everything decoded is dropped when a register or colour RAM changed.
    void begin(const VDP2& v) {
        ++serial;
        if (snapshot && regs == v.regs && std::memcmp(cram.data(), v.cram.data(), VDP2::cramSize) == 0) return;
        snapshot = true;
        regs = v.regs;
        std::memcpy(cram.data(), v.cram.data(), VDP2::cramSize);
        for (Layer& l : layer)
            for (Entry& e : l.entry) e.used = false;
    }
};

namespace {
// A map layer whose place moves by a fixed step each dot (set A, no per-dot coefficients):
// the name is read once per 8 x 8 block of the map the walk enters, and each dot of a
// character once a line.
void drawLinearMap(VDP2& v, const Settings& s, const Layout& lay, int64_t xp, int64_t yp, int64_t accX,
                   int64_t accY, int64_t stepX, int64_t stepY, int width, uint32_t* colours, uint8_t* priorities,
                   uint8_t* ccs, bool rbg1) {
    if (!v.rotationCache.p) v.rotationCache.p = std::make_shared<DecodedCharacters>();
    DecodedCharacters& all = *v.rotationCache.p;
    all.begin(v);
    DecodedCharacters::Layer& cache = all.layer[rbg1];
    const int64_t mapW = 4 * int64_t(lay.planeW), mapH = 4 * int64_t(lay.planeH);
    const int shiftW = lay.planeW == 1024 ? 10 : 9, shiftH = lay.planeH == 1024 ? 10 : 9;
    const uint32_t planeMask = lay.planeH == 1024 ? 3 : lay.planeW == 1024 ? 1 : 0;
    const uint32_t cellShift = s.bigCells ? 4 : 3, cellsPerRow = s.bigCells ? 32 : 64;
    const uint32_t dotMask = s.bigCells ? 15 : 7, dotRowShift = s.bigCells ? 4 : 3;
    // Reads the name at map dot (mx, my) (the over pattern outside the map) and finds its
    // decoded character; kept out of the dot loop so that stays in registers.
    auto enter = [&](bool overName, uint32_t mx, uint32_t my) __attribute__((noinline)) {
        uint32_t word;
        if (overName) {
            word = lay.overPattern;
        } else {
            const uint32_t xm = mx & (lay.planeW - 1), ym = my & (lay.planeH - 1);
            const uint32_t plane = lay.maps[size_t((my >> shiftH) * 4 + (mx >> shiftW))];
            const uint32_t page = ((((plane | lay.mapOffset << 6) & ~planeMask) * s.pageSize) & 0x7F800) +
                                  ((ym >> 9) * (lay.planeW >> 9) + (xm >> 9)) * s.pageSize;
            const uint32_t cell = ((ym & 0x1FF) >> cellShift) * cellsPerRow + ((xm & 0x1FF) >> cellShift);
            word = s.oneWord ? v.v16(page + cell * 2) : v.v32(page + cell * 4);
        }
        return &cache.find(v, s, word, overName && !s.oneWord, all.serial);
    };
    // Decodes dot i of a kept character, at map dot (xm, ym) of its plane.
    auto decode = [&](DecodedCharacters::Entry* e, uint32_t i, uint32_t xm, uint32_t ym) __attribute__((noinline)) {
        const Name& name = e->name;
        uint32_t column;
        const uint32_t a = rowAddress(s, name, xm, ym, column);
        const Dot t = fetch(v, s, a, column, name.palette * 16);
        const uint64_t bit = uint64_t(1) << (i & 63);
        e->decoded[i >> 6] |= bit;
        if (t.opaque || s.drawTransparent) e->shown[i >> 6] |= bit;
        e->colour[i] = t.colour;
        e->priority[i] = v.specialPriority(s.sp, s.priority, t.value, t.rgb, name.spPriority);
        e->cc[i] = v.specialCC(s.sp, s.baseCC, t.value, t.index, t.rgb, name.spCC);
    };
    DecodedCharacters::Entry* e = nullptr;
    auto put = [&](int x, uint32_t i) {
        if (!((e->shown[i >> 6] >> (i & 63)) & 1)) return;
        colours[x] = e->colour[i];
        priorities[x] = e->priority[i];
        ccs[x] = e->cc[i];
    };
    if (lay.over == 0) {
        // The map repeats: its size is a power of two, so wrapping is a mask.
        const uint32_t maskW = uint32_t(mapW - 1), maskH = uint32_t(mapH - 1);
        uint32_t lastBlock = ~0u;
        for (int x = 0; x < width; ++x) {
            const uint32_t mx = uint32_t((xp + (accX >> 16)) >> 10) & maskW;
            const uint32_t my = uint32_t((yp + (accY >> 16)) >> 10) & maskH;
            accX += stepX, accY += stepY;
            const uint32_t block = (my >> 3) << 12 | (mx >> 3);
            if (block != lastBlock) lastBlock = block, e = enter(false, mx, my);
            const uint32_t i = (my & dotMask) << dotRowShift | (mx & dotMask);
            if (!((e->decoded[i >> 6] >> (i & 63)) & 1)) decode(e, i, mx & (lay.planeW - 1), my & (lay.planeH - 1));
            put(x, i);
        }
        return;
    }
    uint64_t lastKey = ~uint64_t(0);
    for (int x = 0; x < width; ++x) {
        const int64_t X = (xp + (accX >> 16)) >> 10;
        const int64_t Y = (yp + (accY >> 16)) >> 10;
        accX += stepX, accY += stepY;
        int64_t mx = X, my = Y;
        bool overName = false;
        switch (lay.over) {
        case 1: overName = X < 0 || X >= mapW || Y < 0 || Y >= mapH; break;
        case 2:
            if (X < 0 || X >= mapW || Y < 0 || Y >= mapH) continue;
            break;
        default:
            if (X < 0 || X >= 512 || Y < 0 || Y >= 512) continue;
            break;
        }
        if (overName) mx = floorMod(X, 512), my = floorMod(Y, 512);
        const uint64_t key = uint64_t(overName) << 59 | uint64_t(uint32_t(my) >> 3) << 24 | uint64_t(uint32_t(mx) >> 3);
        if (key != lastKey) lastKey = key, e = enter(overName, uint32_t(mx), uint32_t(my));
        const uint32_t xm = uint32_t(mx) & (lay.planeW - 1), ym = uint32_t(my) & (lay.planeH - 1);
        const uint32_t i = (ym & dotMask) << dotRowShift | (xm & dotMask);
        if (!((e->decoded[i >> 6] >> (i & 63)) & 1)) decode(e, i, xm, ym);
        put(x, i);
    }
}

}  // namespace

uint32_t tableAddress(const VDP2& v) {
    return ((uint32_t(v.reg(0x0BC)) << 17) | (uint32_t(v.reg(0x0BE)) << 1)) & 0x7FF7C;
}

Params readParams(const VDP2& v, uint32_t at) {
    auto w32 = [&](uint32_t o) { return v.v32((at + o) & 0x7FFFC); };
    auto w16 = [&](uint32_t o) { return signedField(v.v16((at + o) & 0x7FFFE), 13, 0); };
    Params p{};
    p.xst = signedField(w32(0x00), 28, 6);
    p.yst = signedField(w32(0x04), 28, 6);
    p.zst = signedField(w32(0x08), 28, 6);
    p.dxst = signedField(w32(0x0C), 18, 6);
    p.dyst = signedField(w32(0x10), 18, 6);
    p.dx = signedField(w32(0x14), 18, 6);
    p.dy = signedField(w32(0x18), 18, 6);
    p.a = signedField(w32(0x1C), 19, 6);
    p.b = signedField(w32(0x20), 19, 6);
    p.c = signedField(w32(0x24), 19, 6);
    p.d = signedField(w32(0x28), 19, 6);
    p.e = signedField(w32(0x2C), 19, 6);
    p.f = signedField(w32(0x30), 19, 6);
    p.px = w16(0x34), p.py = w16(0x36), p.pz = w16(0x38);
    p.cx = w16(0x3C), p.cy = w16(0x3E), p.cz = w16(0x40);
    p.mx = signedField(w32(0x44), 29, 6);
    p.my = signedField(w32(0x48), 29, 6);
    p.kx = signedField(w32(0x4C), 23, 0);
    p.ky = signedField(w32(0x50), 23, 0);
    p.kast = int64_t((w32(0x54) >> 6) & 0x3FFFFFF);
    p.dkast = signedField(w32(0x58), 25, 6);
    p.dkax = signedField(w32(0x5C), 25, 6);
    return p;
}

Line line(const Params& p, int64_t r) {
    // Right shifts of negative values are arithmetic (C++20).
    const int64_t x0 = p.xst + p.dxst * r - p.px * 1024;
    const int64_t y0 = p.yst + p.dyst * r - p.py * 1024;
    const int64_t z0 = p.zst - p.pz * 1024;
    Line l{};
    l.xsp = (p.a * x0 + p.b * y0 + p.c * z0) >> 10;
    l.ysp = (p.d * x0 + p.e * y0 + p.f * z0) >> 10;
    l.xp = (p.px - p.cx) * p.a + p.cx * 1024 + (p.py - p.cy) * p.b + (p.pz - p.cz) * p.c + p.mx;
    l.yp = (p.px - p.cx) * p.d + p.cy * 1024 + (p.py - p.cy) * p.e + (p.pz - p.cz) * p.f + p.my;
    l.dx = (p.dx * p.a + p.dy * p.b) >> 10;
    l.dy = (p.dx * p.d + p.dy * p.e) >> 10;
    l.ka = p.kast + p.dkast * r;
    return l;
}

Layout layout(const VDP2& v, int set) {
    Layout l{};
    const uint32_t size = uint32_t(v.reg(0x03A) >> (4 * set + 8));
    l.planeW = size & 1 ? 1024 : 512;
    l.planeH = size & 2 ? 1024 : 512;
    l.over = (size >> 2) & 3;
    l.mapOffset = (v.reg(0x03E) >> (4 * set)) & 7;
    const uint32_t first = set ? 0x060 : 0x050;
    for (uint32_t k = 0; k < 8; ++k) {
        const uint16_t r = v.reg(first + 2 * k);
        l.maps[2 * k] = uint8_t(r & 0x3F);
        l.maps[2 * k + 1] = uint8_t((r >> 8) & 0x3F);
    }
    l.overPattern = v.reg(set ? 0x0BA : 0x0B8);
    return l;
}

void draw(VDP2& v, int y, int width, uint32_t* colours, uint8_t* priorities, uint8_t* ccs, bool rbg1) {
    const Settings s = settings(v, rbg1);
    if (s.priority == 0) return;
    const uint16_t tvmd = v.reg(VDP2::TVMD);
    const int r = (tvmd & 0xC0) == 0xC0 ? y / 2 : y;
    const int mode = rbg1 ? 1 : v.reg(0x0B0) & 3;

    // The two parameter sets with their line values, maps and coefficient settings.
    struct Set {
        Line line;
        Layout layout;
        Params params;
        bool coefficients, oneWordCoefficients, lineColour;
        int coefficientMode;
        uint32_t offset;
    } sets[2];
    const uint32_t table = tableAddress(v);
    const uint16_t ktctl = v.reg(0x0B4), ktaof = v.reg(0x0B6);
    const bool useB = mode == 1 || mode == 2 || mode == 3;
    for (int k = 0; k < (useB ? 2 : 1); ++k) {
        Set& st = sets[k];
        st.params = readParams(v, table | (k ? 0x80u : 0u));
        st.line = line(st.params, r);
        st.layout = layout(v, k);
        const uint32_t bits = uint32_t(ktctl >> (8 * k));
        st.coefficients = bits & 1;
        st.oneWordCoefficients = bits & 2;
        st.coefficientMode = int((bits >> 2) & 3);
        st.lineColour = !rbg1 && (bits & 0x10) && !(bits & 2) && (bits & 1);
        st.offset = (ktaof >> (8 * k)) & 7;
    }
    uint8_t windowTable = 0xFF;
    if (mode == 3 && !v.switches.noWindows) windowTable = VDP2::windowTable(uint8_t(v.reg(0x0D6) & 0x8F));
    const uint8_t* windowDots = v.windowDots();
    const bool coefficientsInCRAM = v.reg(0x00E) & 0x8000;

    if (v.switches.rbgLog && !rbg1 && !v.rbgLogged && (width >= 640 || r != y)) {
        v.rbgLogged = true;
        std::printf("RBG0 in high resolution or double interlace: width %d rpmd %d ktctl %X\n", width, mode, ktctl);
    }

    // Line colour per dot from two-word coefficients (RBG0 only).
    uint32_t* dotLineColour = nullptr;
    uint32_t lineColourIndex = 0;
    if (sets[0].lineColour || (useB && sets[1].lineColour)) {
        dotLineColour = v.dotLineColour.data();
        lineColourIndex = v.lineColourIndex(y);
        const uint32_t plain = v.cramColour(lineColourIndex);
        for (int x = 0; x < width; ++x) dotLineColour[x] = plain;
        v.dotLineColourOn = true;
    }

    uint64_t lastKey = ~uint64_t(0);
    Name name{};
    struct Coefficient {
        int64_t ka = INT64_MIN;
        int64_t value = 0;
        bool clear = false;
        uint32_t word32 = 0;
    } lastCoefficient[2];
    auto readCoefficient = [&](const Set& st, int64_t ka, Coefficient& co) {
        co.ka = ka;
        co.word32 = 0;
        if (coefficientsInCRAM) {
            const uint32_t a = 0x800 + uint32_t(ka & 0x3FF) * 2;
            const uint16_t w = uint16_t(v.cram[a] << 8 | v.cram[a + 1]);
            co.clear = w & 0x8000;
            co.value = signedField(w, 14, 0) * 64;
        } else if (st.oneWordCoefficients) {
            const uint16_t w = v.v16((uint32_t(ka & 0xFFFF) | ((st.offset << 16) & 0x3FFFF)) * 2);
            co.clear = w & 0x8000;
            co.value = signedField(w, 14, 0) * 64;
        } else {
            co.word32 = v.v32((uint32_t(ka & 0xFFFF) | ((st.offset << 16) & 0x1FFFF)) * 4);
            co.clear = co.word32 & 0x80000000u;
            co.value = signedField(co.word32, 23, 0);
        }
    };
    // Set A alone with one coefficient for the whole line: a transparent one clears it.
    if (mode == 0 && sets[0].coefficients && sets[0].params.dkax == 0) {
        readCoefficient(sets[0], sets[0].line.ka >> 10, lastCoefficient[0]);
        if (lastCoefficient[0].clear) return;
    }
    // The last dot fetched, kept while the character row and column stay (a magnified
    // floor shows each texel over several dots).
    uint32_t lastTexel = ~0u;
    uint32_t texelColour = 0;
    uint8_t texelPriority = 0, texelCC = 0;
    bool texelShown = false;
    // One dot of the layer from its place (X, Y) in set k's map or the bitmap.
    auto drawDot = [&](int x, int k, int64_t X, int64_t Y) {
        const Set& st = sets[k];
        const Layout& lay = st.layout;

        Dot d;
        bool spPriority, spCC;
        if (s.bitmap) {
            const int64_t heightDots = s.tallBitmap ? 512 : 256;
            int64_t bx = X, by = Y;
            if (lay.over == 0) {
                bx &= 0x1FF;
                by &= heightDots - 1;
            } else if (bx < 0 || bx >= 512 || by < 0 || by >= heightDots) {
                return;
            }
            d = fetch(v, s, lay.mapOffset << 17, uint32_t(bx + by * 512), s.bitmapPalette);
            spPriority = s.bitmapBits & 0x20;
            spCC = s.bitmapBits & 0x10;
        } else {
            const int64_t mapW = 4 * int64_t(lay.planeW), mapH = 4 * int64_t(lay.planeH);
            int64_t mx = X, my = Y;
            bool overName = false;
            switch (lay.over) {
            case 0: mx = floorMod(X, mapW), my = floorMod(Y, mapH); break;
            case 1: overName = X < 0 || X >= mapW || Y < 0 || Y >= mapH; break;
            case 2:
                if (X < 0 || X >= mapW || Y < 0 || Y >= mapH) return;
                break;
            default:
                if (X < 0 || X >= 512 || Y < 0 || Y >= 512) return;
                break;
            }
            if (overName) mx = floorMod(X, 512), my = floorMod(Y, 512);
            const uint32_t xm = uint32_t(mx) & (lay.planeW - 1), ym = uint32_t(my) & (lay.planeH - 1);
            // The name is read again only when the 8-dot cell row, the set or the map changes.
            const uint64_t key = uint64_t(k) << 60 | uint64_t(overName) << 59 | uint64_t(uint32_t(my)) << 24 |
                                 uint64_t(uint32_t(mx) >> 3);
            if (key != lastKey) {
                lastKey = key;
                lastTexel = ~0u;
                if (overName) {
                    name = oneWordName(s, lay.overPattern);
                } else {
                    // mx and my are inside the map here, so the plane is a shift away.
                    const int shiftW = lay.planeW == 1024 ? 10 : 9, shiftH = lay.planeH == 1024 ? 10 : 9;
                    const uint32_t plane = lay.maps[size_t((my >> shiftH) * 4 + (mx >> shiftW))];
                    const uint32_t mask = lay.planeH == 1024 ? 3 : lay.planeW == 1024 ? 1 : 0;
                    const uint32_t page = ((((plane | lay.mapOffset << 6) & ~mask) * s.pageSize) & 0x7F800) +
                                          ((ym >> 9) * (lay.planeW >> 9) + (xm >> 9)) * s.pageSize;
                    const uint32_t shift = s.bigCells ? 4 : 3;
                    const uint32_t cell = ((ym & 0x1FF) >> shift) * (s.bigCells ? 32 : 64) + ((xm & 0x1FF) >> shift);
                    name = s.oneWord ? oneWordName(s, v.v16(page + cell * 2)) : twoWordName(v.v32(page + cell * 4));
                }
            }
            uint32_t column;
            const uint32_t a = rowAddress(s, name, xm, ym, column);
            const uint32_t texel = a << 3 | column;
            if (texel != lastTexel) {
                lastTexel = texel;
                const Dot t = fetch(v, s, a, column, name.palette * 16);
                texelColour = t.colour;
                texelShown = t.opaque || s.drawTransparent;
                texelPriority = v.specialPriority(s.sp, s.priority, t.value, t.rgb, name.spPriority);
                texelCC = v.specialCC(s.sp, s.baseCC, t.value, t.index, t.rgb, name.spCC);
            }
            if (!texelShown) return;
            colours[x] = texelColour;
            priorities[x] = texelPriority;
            ccs[x] = texelCC;
            return;
        }
        if (!d.opaque && !s.drawTransparent) return;
        colours[x] = d.colour;
        priorities[x] = v.specialPriority(s.sp, s.priority, d.value, d.rgb, spPriority);
        ccs[x] = v.specialCC(s.sp, s.baseCC, d.value, d.index, d.rgb, spCC);
    };
    const bool halfDots = width >= 640;
    // Set A alone with its scale and shift fixed for the line (no coefficients, or one
    // for the whole line, without line colours): each dot's place is the last one plus a
    // fixed step of the same products.
    const bool linear = mode == 0 && !halfDots && !dotLineColour &&
                        (!sets[0].coefficients || sets[0].params.dkax == 0);
    int64_t linearX = 0, linearY = 0, stepX = 0, stepY = 0, linearXp = 0;
    if (linear) {
        const Set& st = sets[0];
        int64_t kx = st.params.kx, ky = st.params.ky;
        linearXp = st.line.xp;
        if (st.coefficients) {  // not transparent: that line ended above
            const int64_t value = lastCoefficient[0].value;
            switch (st.coefficientMode) {
            case 0: kx = ky = value; break;
            case 1: kx = value; break;
            case 2: ky = value; break;
            default: linearXp = value >> 6; break;
            }
        }
        linearX = st.line.xsp * kx, stepX = st.line.dx * kx;
        linearY = st.line.ysp * ky, stepY = st.line.dy * ky;
    }
    if (linear && !s.bitmap) {
        drawLinearMap(v, s, sets[0].layout, linearXp, sets[0].line.yp, linearX, linearY, stepX, stepY, width, colours,
                      priorities, ccs, rbg1);
        return;
    }
    for (int x = 0; x < width; ++x) {
        if (linear) {
            const Set& st = sets[0];
            const int64_t X = (linearXp + (linearX >> 16)) >> 10;
            const int64_t Y = (st.line.yp + (linearY >> 16)) >> 10;
            linearX += stepX, linearY += stepY;
            drawDot(x, 0, X, Y);
            continue;
        }
        const int64_t h = halfDots ? x / 2 : x;
        int k = mode != 1 && windowDots[x] < 8 && ((windowTable >> windowDots[x]) & 1) ? 0 : 1;
        int64_t kx = 0, ky = 0, xp = 0;
        bool transparent = false;
        for (;;) {
            const Set& st = sets[k];
            kx = st.params.kx, ky = st.params.ky, xp = st.line.xp;
            if (!st.coefficients) break;
            const int64_t ka = (st.line.ka + st.params.dkax * h) >> 10;
            // A coefficient is read again only when its address moves (once a line when
            // the table has no step per dot).
            Coefficient& co = lastCoefficient[k];
            if (ka != co.ka) readCoefficient(st, ka, co);
            const int64_t value = co.value;
            const bool clear = co.clear;
            const uint32_t word32 = co.word32;
            if (clear) {
                if (k == 0 && mode == 2) {
                    k = 1;
                    continue;
                }
                transparent = true;
                break;
            }
            switch (st.coefficientMode) {
            case 0: kx = ky = value; break;
            case 1: kx = value; break;
            case 2: ky = value; break;
            default: xp = value >> 6; break;
            }
            if (dotLineColour && st.lineColour && !coefficientsInCRAM)
                dotLineColour[x] = v.cramColour((lineColourIndex & ~0x7Fu) | ((word32 >> 24) & 0x7F));
            break;
        }
        if (transparent) continue;
        const Set& st = sets[k];
        const int64_t X = (xp + (((st.line.xsp + st.line.dx * h) * kx) >> 16)) >> 10;
        const int64_t Y = (st.line.yp + (((st.line.ysp + st.line.dy * h) * ky) >> 16)) >> 10;
        drawDot(x, k, X, Y);
    }
}

}  // namespace vantile::saturn::RotationBG
