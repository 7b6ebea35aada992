/*
 * Turns teletext codes into rows of 12 half-pixels. The constructor works out the smoothed letter
 * shapes once; after that characterData() takes the codes of a scan line from left to right, lets
 * controlCharacter() update the attributes and leaves the pattern in charData. Attributes build up
 * along the line, so resetLine() has to come before its first code, and no code may be skipped.
 */
#include "systems/bbcmicro/SAA5050.hpp"

namespace vantile::bbc {

namespace {
// A ROM line of 5 pixels as 12 half-pixels (bit 11 leftmost): pixel k fills half-pixels
// 2k and 2k+1; the two leftmost stay clear, the cell's gap.
uint16_t expand(uint8_t line) {
    // A line of 0x11, the two outer pixels, becomes 0x303.
    uint16_t out = 0;
    for (int k = 0; k < 5; ++k)
        if (line & (1 << k)) out |= static_cast<uint16_t>(3u << (2 * k));
    return out;
}
}  // namespace

SAA5050::SAA5050(const std::vector<uint8_t>& rom) {
    auto romLine = [&](int c, int line) -> uint16_t {
        size_t at = static_cast<size_t>((c - 32) * 10 + line);
        return expand(at < rom.size() ? rom[at] : 0);
    };
    for (int c = 32; c < 128; ++c) {
        for (int h = 0; h < 20; ++h) {
            uint16_t cur = romLine(c, h >> 1);
            uint16_t out = cur;
            // Odd half-lines look at the ROM line below and even ones at the line above. The first
            // and last have no neighbour inside the character.
            if (h != 0 && h != 19) {
                // Diagonal smoothing: a pixel here but not in the neighbouring line, beside
                // one that is there, fills the half-pixel between them.
                uint16_t nb = romLine(c, (h & 1) ? (h + 1) >> 1 : (h - 1) >> 1);
                uint16_t d = cur & static_cast<uint16_t>(~nb);
                // With pixel 0 here (0x003) and pixel 1 in the neighbour (0x00C), the shift gives
                // 0x006, the mask leaves 0x004, and the result is 0x007.
                out = static_cast<uint16_t>(cur | (((d >> 1) | (d << 1)) & nb));
            }
            rounded[static_cast<size_t>(c * 20 + h)] = out & 0xFFF;
        }
    }
}

// The double-height flags for whole rows are left alone, as they must last from one scan line to
// the next.
void SAA5050::resetLine() {
    bg = 0;
    fg = 7;
    holdChar = false;
    heldChar = 0x20;
    nextCharType = heldCharType = CharType::alphanumeric;
    graphics = separated = flash = dblHeight = false;
    bit = 11;
}

// Draws a block of two by three cells, 3, 4 and 3 ROM lines high. Bit 0x20 is no cell, since it
// marks the code as a graphic, so the last cell is 0x40. Separated cells lose their two left
// half-pixels and their bottom line.
uint16_t SAA5050::gfxData(int c, int line, bool sep) {
    int l = line >> 1;
    int leftBit, rightBit;
    if (l <= 2) leftBit = 0x01, rightBit = 0x02;
    else if (l <= 6) leftBit = 0x04, rightBit = 0x08;
    else leftBit = 0x10, rightBit = 0x40;
    if (sep && (l == 2 || l == 6 || l == 9)) return 0;
    uint16_t out = 0;
    if (c & leftBit) out |= sep ? 0x3C0 : 0xFC0;
    if (c & rightBit) out |= sep ? 0x00F : 0x03F;
    return out;
}

void SAA5050::controlCharacter(int c) {
    if (c >= 1 && c <= 7) {
        graphics = false;
        fg = c;
        nextCharType = CharType::alphanumeric;
    } else if (c >= 17 && c <= 23) {
        graphics = true;
        fg = c & 7;
        nextCharType = separated ? CharType::separated : CharType::contiguous;
    } else {
        switch (c) {
        case 8: flash = true; break;
        case 9: flash = false; break;
        case 12: dblHeight = false; break;
        case 13: dblHeight = dblHeightPrevRow = true; break;
        // Conceal also changes prevCol, the colour of the current cell, so hiding starts here and
        // lasts until the next colour code.
        case 24: fg = prevCol = bg; break;
        case 25:
            separated = false;
            nextCharType = graphics ? CharType::contiguous : CharType::alphanumeric;
            break;
        case 26:
            // The flag is kept in text mode too, for a later graphics colour to pick up.
            separated = true;
            nextCharType = graphics ? CharType::separated : CharType::alphanumeric;
            break;
        case 28: bg = 0; break;
        case 29: bg = fg; break;
        case 30: holdChar = true; break;
        case 31: holdChar = false; break;
        default: break;
        }
    }
}

void SAA5050::characterData(int c) {
    c &= 0x7F;
    // Height and flash act on this cell with their values from before its own code, and prevCol
    // likewise keeps the old colour.
    bool wasDbl = dblHeight, wasFlash = flash, wasGraphics = graphics, wasHold = holdChar;
    prevCol = fg;
    currCharType = nextCharType;
    if (c < 32) {
        controlCharacter(c);
        // With hold on, a control code in graphics mode shows the last graphic in place of a
        // space, unless this code changes the height.
        if (wasGraphics && (wasHold || holdChar) && wasDbl == dblHeight) {
            c = (heldChar >= 0x40 && heldChar < 0x60) ? 0x20 : heldChar;
            currCharType = heldCharType;
        } else {
            c = 0x20;
            heldChar = 0x20;
        }
    } else if (!graphics) {
        heldChar = 0x20;
    } else if (c & 0x20) {
        heldChar = c;
        heldCharType = currCharType;
    }
    int r = ra;
    if (wasDbl) r = dblHeightBottomRow ? (ra >> 1) + 10 : ra >> 1;
    if (wasFlash && (frameCount & 0x30) == 0) c = 0x20;
    // Text of normal height is blank in the lower row of a double-height pair.
    if (dblHeightBottomRow && !dblHeight) c = 0x20;
    if (currCharType != CharType::alphanumeric && (c & 0x20))
        charData = gfxData(c, r, currCharType == CharType::separated);
    else
        charData = pattern(c, r);
    code = c;
}

void SAA5050::save(StateWriter& w) const {
    for (int v : {code, heldChar, static_cast<int>(charData), bit, ra, bg, fg, prevCol}) w.integer(v);
    for (bool v : {graphics, separated, flash, dblHeight, dblHeightBottomRow, dblHeightPrevRow, holdChar})
        w.boolean(v);
    w.integer(frameCount);
    for (CharType t : {nextCharType, currCharType, heldCharType}) w.integer(static_cast<int>(t));
}

void SAA5050::load(StateReader& r) {
    int64_t v[8];
    for (auto& x : v) x = r.integer();
    bool b[7];
    for (auto& x : b) x = r.boolean();
    int64_t frames = r.integer();
    int64_t t[3];
    for (auto& x : t) x = r.integer();
    // ra and the held character index the shape table, so bad values are refused; the others are
    // masked into range.
    if (r.failed() || v[4] < 0 || v[4] >= 20 || v[1] < 0 || v[1] >= 128) {
        r.fail();
        return;
    }
    code = static_cast<int>(v[0] & 0x7F);
    heldChar = static_cast<int>(v[1]);
    charData = static_cast<uint16_t>(v[2] & 0xFFF);
    bit = static_cast<int>(v[3] & 15);
    ra = static_cast<int>(v[4]);
    bg = static_cast<int>(v[5] & 7);
    fg = static_cast<int>(v[6] & 7);
    prevCol = static_cast<int>(v[7] & 7);
    graphics = b[0], separated = b[1], flash = b[2], dblHeight = b[3];
    dblHeightBottomRow = b[4], dblHeightPrevRow = b[5], holdChar = b[6];
    frameCount = static_cast<int>(frames & 63);
    auto type = [](int64_t x) { return x == 1 || x == 2 ? static_cast<CharType>(x) : CharType::alphanumeric; };
    nextCharType = type(t[0]);
    currCharType = type(t[1]);
    heldCharType = type(t[2]);
}

}  // namespace vantile::bbc
