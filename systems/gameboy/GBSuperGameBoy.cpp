/*
 * Decodes commands that a game sends bit by bit over the joypad select lines, and composes its
 * picture inside a coloured border. Writes reach joypWritten(), which gathers bits in command and
 * hands a complete command to execute(). That changes palettes, the attribute map (a palette
 * number for each 8x8 cell), the mask or the pad count, or starts a countdown to a transfer.
 * frameEnded() runs the countdown, lets receiveTransfer() read bulk data out of the screen's
 * pixels, stores the new shades and calls render(). New borders wait in the pending buffers until
 * render() swaps them in at the black point of a fade.
 */
#include "systems/gameboy/GBSuperGameBoy.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vantile::gb {

namespace {

// Turns a 15-bit colour, red in the low five bits, into ARGB. The fade is taken off each component
// and stops at 0, so 31 or more gives black. Repeating the top bits fills the 8-bit range: 31
// becomes 255 and 16 becomes 132. Alpha is always 0xFF, so no result is 0, the value drawBorder()
// uses for a transparent pixel.
uint32_t argb(uint16_t c, int fade = 0) {
    auto x = [&](int v) {
        v = std::max(0, v - fade);
        return static_cast<uint32_t>(v << 3 | v >> 2);
    };
    return 0xFF000000u | x(c & 31) << 16 | x((c >> 5) & 31) << 8 | x((c >> 10) & 31);
}

// The variable is looked up once, at the first call; changing it later has no effect.
bool logCommands() {
    static const bool on = std::getenv("GB_SGB_LOG") != nullptr;
    return on;
}

// The whole value must be a decimal number: unset, empty or with trailing characters, as in "12x",
// it gives the fallback.
int64_t numberFromEnvironment(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long long n = std::strtoll(v, &end, 10);
    return (end && *end == 0) ? n : fallback;
}

// The value "joyp" asks for the line log as well; logCommands() tests just for presence, so it
// turns the command log on too.
bool joypLogging() {
    const char* v = std::getenv("GB_SGB_LOG");
    return v && std::string(v) == "joyp";
}

}  // namespace

GBSuperGameBoy::GBSuperGameBoy()
    : logJoyp(joypLogging()),
      logFrom(numberFromEnvironment("GB_SGB_LOG_FROM", 0)),
      logTo(numberFromEnvironment("GB_SGB_LOG_TO", INT64_MAX)),
      output(width * height, 0xFF000000) {
    reset();
}

// Both ends of the frame window are included. logJoyp is not tested here, so that choice stays
// with the caller.
void GBSuperGameBoy::noteJoyp(bool write, uint8_t value, uint16_t pc) const {
    if (frame < logFrom || frame > logTo) return;
    std::fprintf(stderr, "P1 frame %lld pc %04X %s %02X (players %lld, current %lld, bits %lld)\n",
                 static_cast<long long>(frame), pc, write ? "write" : "read ", value,
                 static_cast<long long>(playerCount), static_cast<long long>(currentPlayer),
                 static_cast<long long>(writeIndex));
}

// Buffers are filled at the size they already have. The frame counter and the log settings are
// left alone, so logged frame numbers run on across a reset.
void GBSuperGameBoy::reset() {
    command.fill(0);
    writeIndex = 0;
    readyForWrite = readyForStop = false;
    lastSelect = 0x30;
    commandsDisabled = false;
    playerCount = 1;
    currentPlayer = 0;
    otherKeys.fill(0);
    for (int p = 0; p < 4; ++p) {
        palettes[static_cast<size_t>(4 * p)] = 0x67BF;
        palettes[static_cast<size_t>(4 * p + 1)] = 0x265B;
        palettes[static_cast<size_t>(4 * p + 2)] = 0x10B5;
        palettes[static_cast<size_t>(4 * p + 3)] = 0x2866;
    }
    std::fill(systemPalettes.begin(), systemPalettes.end(), 0);
    attributeMap.fill(0);
    std::fill(attributeFiles.begin(), attributeFiles.end(), 0);
    mask = 0;
    transferCountdown = 0;
    transfer = Transfer::lowTiles;
    std::fill(pendingTiles.begin(), pendingTiles.end(), 0);
    std::fill(pendingMap.begin(), pendingMap.end(), 0);
    std::fill(pendingPalettes.begin(), pendingPalettes.end(), 0);
    std::fill(tiles.begin(), tiles.end(), 0);
    std::fill(map.begin(), map.end(), 0);
    std::fill(borderPalettes.begin(), borderPalettes.end(), 0);
    borderAnimation = 0;
    hasBorder = false;
    std::fill(shades.begin(), shades.end(), 0);
    std::fill(output.begin(), output.end(), 0xFF000000);
    std::fill(borderLayer.begin(), borderLayer.end(), 0);
    // Forces the next render() to rebuild the layer and the picture's edges, which were just
    // wiped.
    borderDirty = true;
}

// Receives the select bits as written. Both lines low is a start pulse; after it, one line low and
// then both high sends a bit: 0x10 before 0x30 is a 1, 0x20 before 0x30 is a 0. A bit counts on
// the return to both high, so p, the previous state, tells its value.
void GBSuperGameBoy::joypWritten(uint8_t value) {
    uint8_t s = (value >> 4) & 3;
    uint8_t p = (lastSelect >> 4) & 3;
    lastSelect = value & 0x30;
    // Raising the 0x20 line moves on to the next pad. The mask wraps just for counts of 2 and 4,
    // hence the test for an even count. This stands before the commandsDisabled test, so pads keep
    // rotating once commands are off.
    if (!(p & 2) && (s & 2) && playerCount % 2 == 0) currentPlayer = (currentPlayer + 1) & (playerCount - 1);
    if (commandsDisabled) return;
    if (s == 0) {
        readyForWrite = false;
        // A pulse normally discards what was gathered. The exception is a finished packet whose
        // stop bit has been taken, with more to come: at writeIndex 128 or 256, say, the bits stay
        // and the next packet is appended.
        if (!(writeIndex != 0 && writeIndex % 128 == 0 && !readyForStop)) {
            writeIndex = 0;
            command.fill(0);
            readyForStop = false;
        }
        return;
    }
    if (s != 3) return;
    if (p == 0) {
        readyForWrite = true;
        return;
    }
    if ((p != 1 && p != 2) || !readyForWrite) return;
    // The bit after each 128 is the stop bit, and either value will do. The low three bits of the
    // first byte give the length in packets. A length of 0 is taken as 1 so that gathering ends;
    // execute() then ignores the command.
    if (readyForStop) {
        int n = command[0] & 7;
        if (n == 0) n = 1;
        if (writeIndex == 128 * n) {
            execute();
            writeIndex = 0;
            command.fill(0);
        }
        // Disarmed until the next start pulse, so stray bits between packets are not stored.
        readyForWrite = readyForStop = false;
        return;
    }
    // 896 bits are seven packets, the 112 bytes of command. Bits arrive lowest first: bit 10 lands
    // in byte 1 as value 4. Zeros need no store because the array was cleared beforehand.
    if (writeIndex < 896) {
        if (p == 1) command[static_cast<size_t>(writeIndex >> 3)] |= static_cast<uint8_t>(1 << (writeIndex & 7));
        ++writeIndex;
        if (writeIndex % 128 == 0) readyForStop = true;
    }
}

// The first byte holds the packet count in its low three bits and the code above them: 0x51 is
// code 0x0A in one packet. The count is not compared with what the code needs; bytes that were not
// sent read as 0.
void GBSuperGameBoy::execute() {
    int count = command[0] & 7;
    int code = command[0] >> 3;
    if (count == 0 || code >= 0x18) return;
    if (logCommands()) {
        int n = (count >= 2 && count <= 7) ? count : 1;
        std::fprintf(stderr, "SGB frame %lld command %02X:", static_cast<long long>(frame), code);
        for (int i = 0; i < 16 * n; ++i) std::fprintf(stderr, "%s%02X", i ? " " : " ", command[static_cast<size_t>(i)]);
        std::fprintf(stderr, "\n");
    }
    switch (code) {
    case 0x00: setPalettes(0, 1); break;
    case 0x01: setPalettes(2, 3); break;
    case 0x02: setPalettes(0, 3); break;
    case 0x03: setPalettes(1, 2); break;
    case 0x04: attributeBlocks(); break;
    case 0x05: attributeLines(); break;
    case 0x06: attributeDivide(); break;
    case 0x07: attributeCharacters(); break;
    case 0x0A: {
        for (int k = 0; k < 4; ++k) {
            // Nine-bit palette numbers, low byte first: 0x05, 0x01 is 261, whose colours start at
            // systemPalettes[1044]. The largest, 511, ends at entry 2047.
            int number = (command[static_cast<size_t>(1 + 2 * k)] | (command[static_cast<size_t>(2 + 2 * k)] & 1) << 8);
            for (int c = 0; c < 4; ++c)
                palettes[static_cast<size_t>(4 * k + c)] = systemPalettes[static_cast<size_t>(4 * number + c)];
        }
        // Colour 0 is common to the four palettes, and palette 0's wins.
        for (int k = 1; k < 4; ++k) palettes[static_cast<size_t>(4 * k)] = palettes[0];
        if (command[9] & 0x80) applyAttributeFile(command[9] & 63);
        if (command[9] & 0x40) mask = 0;
        break;
    }
    // The data is read from the screen at the third frameEnded() from now. Another transfer
    // command before then replaces the kind and restarts the count.
    case 0x0B: transfer = Transfer::palettes, transferCountdown = 3; break;
    case 0x0E:
        // Later commands are ignored until reset() or a loaded state clears the flag.
        if (command[1] & 4) commandsDisabled = true;
        break;
    case 0x11: {
        int n = command[1] & 3;
        playerCount = n + 1;
        // n doubles as the wrap mask. With three pads it is 2, so pad 1 becomes (1 + 1) & 2 = 2
        // and pad 0 stays 0; joypWritten() does not rotate an odd count.
        currentPlayer = (currentPlayer + (n + 1 == 3 ? 1 : 0)) & n;
        break;
    }
    case 0x13: transfer = (command[1] & 1) ? Transfer::highTiles : Transfer::lowTiles, transferCountdown = 3; break;
    case 0x14: transfer = Transfer::border, transferCountdown = 3; break;
    case 0x15: transfer = Transfer::attributes, transferCountdown = 3; break;
    case 0x16:
        applyAttributeFile(command[1] & 63);
        if (command[1] & 0x40) mask = 0;
        break;
    // 0 shows the game, 1 holds the last stored shades, 2 shows black and 3 shows colour 0.
    case 0x17: mask = command[1] & 3; break;
    default: break;
    }
}

// The first word becomes colour 0 of all four palettes, not just of a and b. Colours 1 to 3 follow
// at offsets 3, 5, 7 for a and 9, 11, 13 for b.
void GBSuperGameBoy::setPalettes(int a, int b) {
    uint16_t zero = word(1);
    for (int p = 0; p < 4; ++p) palettes[static_cast<size_t>(4 * p)] = zero;
    for (int c = 1; c < 4; ++c) {
        palettes[static_cast<size_t>(4 * a + c)] = word(1 + 2 * c);
        palettes[static_cast<size_t>(4 * b + c)] = word(7 + 2 * c);
    }
}

void GBSuperGameBoy::attributeBlocks() {
    int count = command[1];
    // Eighteen blocks of six bytes after the two leading ones end at byte 110, within command.
    if (count == 0 || count > 18) return;
    for (int k = 0; k < count; ++k) {
        int base = 2 + 6 * k;
        uint8_t control = command[static_cast<size_t>(base)];
        uint8_t pals = command[static_cast<size_t>(base + 1)];
        int x1 = command[static_cast<size_t>(base + 2)] & 31, y1 = command[static_cast<size_t>(base + 3)] & 31;
        int x2 = command[static_cast<size_t>(base + 4)] & 31, y2 = command[static_cast<size_t>(base + 5)] & 31;
        for (int y = 0; y < 18; ++y) {
            for (int x = 0; x < 20; ++x) {
                uint8_t& cell = attributeMap[static_cast<size_t>(20 * y + x)];
                // Corners may lie beyond the 20x18 map, as they are just compared. If x2 < x1 or
                // y2 < y1, every cell counts as outside.
                if (x < x1 || x > x2 || y < y1 || y > y2) {
                    if (control & 4) cell = (pals >> 4) & 3;
                } else if (x > x1 && x < x2 && y > y1 && y < y2) {
                    if (control & 1) cell = pals & 3;
                } else if (control & 2) {
                    cell = (pals >> 2) & 3;
                } else if ((control & 7) == 1) {
                    // Without its own control bit the edge follows the one area being set: the
                    // inside for control 1, the outside for control 4. With both, control 5, edge
                    // cells keep their palette.
                    cell = pals & 3;
                } else if ((control & 7) == 4) {
                    cell = (pals >> 4) & 3;
                }
            }
        }
    }
}

// Each byte paints a whole line: bit 7 picks a row over a column, bits 5 and 6 the palette, the
// rest the position. 0xC3 sets row 3 to palette 2. Where lines cross, the later byte wins;
// positions off the map are skipped. 110 bytes fill command exactly.
void GBSuperGameBoy::attributeLines() {
    int count = command[1];
    if (count == 0 || count > 110) return;
    for (int i = 0; i < count; ++i) {
        uint8_t b = command[static_cast<size_t>(2 + i)];
        int lineNumber = b & 31, pal = (b >> 5) & 3;
        if (!(b & 0x80)) {
            if (lineNumber < 20)
                for (int y = 0; y < 18; ++y) attributeMap[static_cast<size_t>(20 * y + lineNumber)] = static_cast<uint8_t>(pal);
        } else if (lineNumber < 18) {
            for (int x = 0; x < 20; ++x) attributeMap[static_cast<size_t>(20 * lineNumber + x)] = static_cast<uint8_t>(pal);
        }
    }
}

void GBSuperGameBoy::attributeDivide() {
    uint8_t b = command[1];
    int at = command[2] & 31;
    bool rows = b & 0x40;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 20; ++x) {
            int v = rows ? y : x;
            // Before the dividing line bits 2-3 apply, on it bits 4-5, after it bits 0-1. A
            // position past the map's edge leaves all cells before the line.
            int pal = v < at ? (b >> 2) & 3 : v == at ? (b >> 4) & 3 : b & 3;
            attributeMap[static_cast<size_t>(20 * y + x)] = static_cast<uint8_t>(pal);
        }
}

// Palettes are packed four to a byte from byte 6, highest pair first. By rows, a run from x 19, y
// 0 continues at x 0, y 1; otherwise it goes down and then to the next column. It ends at the
// map's last cell or the end of command, however large the count.
void GBSuperGameBoy::attributeCharacters() {
    int x = command[1], y = command[2];
    if (x > 19 || y > 17) return;
    int count = command[3] | command[4] << 8;
    bool byRows = command[5] == 0;
    for (int i = 0; i < count; ++i) {
        int at = 6 + i / 4;
        if (at >= 112) break;
        int shift = 6 - 2 * (i % 4);
        attributeMap[static_cast<size_t>(20 * y + x)] = static_cast<uint8_t>((command[static_cast<size_t>(at)] >> shift) & 3);
        if (byRows) {
            if (++x == 20) {
                x = 0;
                if (++y == 18) break;
            }
        } else if (++y == 18) {
            y = 0;
            if (++x == 20) break;
        }
    }
}

void GBSuperGameBoy::applyAttributeFile(int n) {
    // Callers pass up to 63, but there are 45 files of 90 bytes. A higher number leaves the map as
    // it was.
    if (n > 44) return;
    for (int i = 0; i < 360; ++i) {
        uint8_t b = attributeFiles[static_cast<size_t>(90 * n + i / 4)];
        attributeMap[static_cast<size_t>(i)] = static_cast<uint8_t>((b >> (6 - 2 * (i % 4))) & 3);
    }
}

// Rebuilds 4096 bytes from the picture, taking it as 256 tiles laid out 20 to a row. Tile 21 is
// read from pixel (8, 8) and gives bytes 336 to 351. The low two bits of a pixel are its shade;
// they go to the two bit planes, leftmost pixel in bit 7. The screen must be 160 pixels wide.
void GBSuperGameBoy::receiveTransfer(const uint32_t* screen) {
    std::vector<uint8_t> d(4096);
    for (int t = 0; t < 256; ++t) {
        int tx = t % 20, ty = t / 20;
        for (int r = 0; r < 8; ++r) {
            uint8_t lo = 0, hi = 0;
            for (int x = 0; x < 8; ++x) {
                uint32_t shade = screen[(8 * ty + r) * 160 + 8 * tx + x] & 3;
                lo |= static_cast<uint8_t>((shade & 1) << (7 - x));
                hi |= static_cast<uint8_t>((shade >> 1) << (7 - x));
            }
            d[static_cast<size_t>(16 * t + 2 * r)] = lo;
            d[static_cast<size_t>(16 * t + 2 * r + 1)] = hi;
        }
    }
    auto w = [&](size_t i) { return static_cast<uint16_t>(d[i] | d[i + 1] << 8); };
    switch (transfer) {
    case Transfer::lowTiles: std::copy(d.begin(), d.end(), pendingTiles.begin()); break;
    case Transfer::highTiles: std::copy(d.begin(), d.end(), pendingTiles.begin() + 4096); break;
    case Transfer::border:
        // The tile map fills the first 2048 bytes and the 64 colours follow. Both stay pending, as
        // do tiles, until the fade started here reaches its swap in render().
        for (size_t k = 0; k < 1024; ++k) pendingMap[k] = w(2 * k);
        for (size_t k = 0; k < 64; ++k) pendingPalettes[k] = w(2048 + 2 * k);
        borderAnimation = 105;
        break;
    case Transfer::palettes:
        // Takes effect when command 0x0A next picks from these; the palettes in use do not change.
        for (size_t k = 0; k < 2048; ++k) systemPalettes[k] = w(2 * k);
        break;
    case Transfer::attributes: std::copy(d.begin(), d.begin() + 4064, attributeFiles.begin()); break;
    }
}

void GBSuperGameBoy::frameEnded(const uint32_t* screen, bool incomplete) {
    ++frame;
    // Comes before the mask test, so a transfer still gets its data while the picture is held.
    if (transferCountdown >= 1 && --transferCountdown == 0) receiveTransfer(screen);
    if (mask != 1 && !incomplete)
        for (size_t i = 0; i < shades.size(); ++i) shades[i] = static_cast<uint8_t>(screen[i] & 3);
    render();
}

// Fills borderLayer for the whole picture but writes output just outside the 160x144 game window,
// which render() composes. In the window, colour 0 is stored as 0 to let the game through; outside
// it becomes the background, which does not fade.
void GBSuperGameBoy::drawBorder(int fade) {
    std::array<uint32_t, 64> border{};
    for (size_t i = 0; i < 64; ++i) border[i] = argb(borderPalettes[i], fade);
    uint32_t background = hasBorder ? argb(palettes[0]) : 0xFF000000;
    for (int ty = 0; ty < 28; ++ty) {
        for (int tx = 0; tx < 32; ++tx) {
            uint16_t entry = map[static_cast<size_t>(32 * ty + tx)];
            bool inside = !(ty < 5 || ty >= 23 || tx < 6 || tx >= 26);
            // The tile store holds 256 tiles, so entries with either of these number bits set are
            // drawn as blank.
            bool drawable = (entry & 0x300) == 0;
            const uint8_t* tile = &tiles[static_cast<size_t>((entry & 0xFF) * 32)];
            int pal = (entry >> 10) & 3;
            for (int r = 0; r < 8; ++r) {
                int row = (entry & 0x8000) ? 7 - r : r;
                size_t at = static_cast<size_t>((8 * ty + r) * width + 8 * tx);
                uint32_t* layer = &borderLayer[at];
                uint32_t* out = &output[at];
                for (int c = 0; c < 8; ++c) {
                    int colour = 0;
                    if (drawable) {
                        int bit = (entry & 0x4000) ? c : 7 - c;
                        // Four bit planes per tile: the first 16 bytes hold planes 0 and 1
                        // interleaved by row, the next 16 planes 2 and 3.
                        colour = ((tile[2 * row] >> bit) & 1) | ((tile[2 * row + 1] >> bit) & 1) << 1 |
                                 ((tile[16 + 2 * row] >> bit) & 1) << 2 | ((tile[17 + 2 * row] >> bit) & 1) << 3;
                    }
                    uint32_t v = colour ? border[static_cast<size_t>(16 * pal + colour)] : inside ? 0 : background;
                    layer[c] = v;
                    if (!inside) out[c] = v;
                }
            }
        }
    }
}

// Steps the border fade, redraws the border if something it depends on changed, then composes the
// game window. Each call advances the fade by one step, so it belongs to one call per frame.
void GBSuperGameBoy::render() {
    std::array<uint32_t, 16> game{};
    for (size_t i = 0; i < 16; ++i) game[i] = argb(palettes[i]);
    int f = 0;
    // From 105 the count runs 41 calls without fading. From 64 down to 33 the fade climbs from 1
    // to 32, then from 32 down to 1 it falls from 31 to 0.
    if (borderAnimation >= 65) {
        --borderAnimation;
    } else if (borderAnimation >= 1) {
        int64_t v = borderAnimation--;
        f = static_cast<int>(v > 32 ? 65 - v : v - 1);
    }
    // Reached in the call where the count was 33 and the fade is 32, fully black, so the exchange
    // of borders is not seen.
    if (borderAnimation == 32) {
        tiles = pendingTiles;
        map = pendingMap;
        borderPalettes = pendingPalettes;
        hasBorder = true;
        borderDirty = true;
    }
    if (f != lastFade || palettes[0] != lastBackground || hasBorder != lastHasBorder) borderDirty = true;
    if (borderDirty) {
        drawBorder(f);
        lastFade = f;
        lastBackground = palettes[0];
        lastHasBorder = hasBorder;
        borderDirty = false;
    }
    // The game, then whatever the border covers of it.
    for (int y = 0; y < 144; ++y) {
        size_t at = static_cast<size_t>((40 + y) * width + 48);
        uint32_t* out = &output[at];
        const uint32_t* layer = &borderLayer[at];
        const uint8_t* cells = &attributeMap[static_cast<size_t>(20 * (y / 8))];
        const uint8_t* shade = &shades[static_cast<size_t>(160 * y)];
        for (int x = 0; x < 160; ++x) {
            uint32_t c;
            if (mask == 2) c = 0xFF000000;
            else if (mask == 3) c = game[0];
            else c = game[static_cast<size_t>(4 * cells[x >> 3] + shade[x])];
            out[x] = layer[x] ? layer[x] : c;
        }
    }
}

// Order and types must match load() field by field. The output and border layer are left out
// because render() rebuilds them; otherKeys and frame are not stored either.
void GBSuperGameBoy::save(StateWriter& w) const {
    w.header("SuperGameBoy", 1);
    w.array(std::vector<uint8_t>(command.begin(), command.end()));
    w.integer(writeIndex);
    w.boolean(readyForWrite);
    w.boolean(readyForStop);
    w.u8(lastSelect);
    w.boolean(commandsDisabled);
    w.integer(playerCount);
    w.integer(currentPlayer);
    w.array(std::vector<uint16_t>(palettes.begin(), palettes.end()));
    w.array(systemPalettes);
    w.array(std::vector<uint8_t>(attributeMap.begin(), attributeMap.end()));
    w.array(attributeFiles);
    w.u8(mask);
    w.integer(transferCountdown);
    w.u8(static_cast<uint8_t>(transfer));
    w.array(pendingTiles);
    w.array(pendingMap);
    w.array(pendingPalettes);
    w.array(tiles);
    w.array(map);
    w.array(borderPalettes);
    w.integer(borderAnimation);
    w.boolean(hasBorder);
    w.array(shades);
}

// Reads everything into locals and checks it before touching a member, so a rejected state leaves
// the object as it was. The array sizes must match because later code indexes them without further
// tests.
bool GBSuperGameBoy::load(StateReader& r) {
    bool headerOK = r.header("SuperGameBoy", 1);
    auto cmd = r.array<uint8_t>();
    int64_t wi = r.integer();
    bool rw = r.boolean(), rs = r.boolean();
    uint8_t ls = r.u8();
    bool cd = r.boolean();
    int64_t pc = r.integer(), cp = r.integer();
    auto pals = r.array<uint16_t>();
    auto sys = r.array<uint16_t>();
    auto amap = r.array<uint8_t>();
    auto afiles = r.array<uint8_t>();
    uint8_t m = r.u8();
    int64_t tc = r.integer();
    uint8_t tr = r.u8();
    auto pt = r.array<uint8_t>();
    auto pm = r.array<uint16_t>();
    auto pp = r.array<uint16_t>();
    auto t = r.array<uint8_t>();
    auto mp = r.array<uint16_t>();
    auto bp = r.array<uint16_t>();
    int64_t ba = r.integer();
    bool hb = r.boolean();
    auto sh = r.array<uint8_t>();
    bool sound = headerOK && r.ok() && tr <= 4 && cmd.size() == 112 && pals.size() == 16 && pp.size() == 64 &&
                 bp.size() == 64 && sys.size() == systemPalettes.size() && amap.size() == 360 &&
                 afiles.size() == attributeFiles.size() && pt.size() == pendingTiles.size() &&
                 pm.size() == pendingMap.size() && t.size() == tiles.size() && mp.size() == map.size() &&
                 sh.size() == shades.size() && pc >= 1 && pc <= 4 && cp >= 0 && cp <= 3 && wi >= 0 && wi <= 896 &&
                 tc >= 0 && tc <= 3 && ba >= 0 && ba <= 105;
    if (sound)
        for (uint8_t v : amap) sound = sound && v < 4;
    if (sound)
        for (uint8_t v : sh) sound = sound && v < 4;
    if (!sound) {
        r.fail();
        return false;
    }
    std::copy(cmd.begin(), cmd.end(), command.begin());
    writeIndex = wi;
    readyForWrite = rw, readyForStop = rs;
    lastSelect = ls & 0x30;
    commandsDisabled = cd;
    playerCount = pc, currentPlayer = cp;
    std::copy(pals.begin(), pals.end(), palettes.begin());
    systemPalettes = std::move(sys);
    std::copy(amap.begin(), amap.end(), attributeMap.begin());
    attributeFiles = std::move(afiles);
    mask = m & 3;
    transferCountdown = tc;
    transfer = static_cast<Transfer>(tr);
    pendingTiles = std::move(pt);
    pendingMap = std::move(pm);
    pendingPalettes = std::move(pp);
    // The border is drawn again only when what it is drawn from changed (render() sees to
    // the fade, the background and whether there is one): a state loaded over the same
    // border, as most are, keeps the layer and the picture's edges drawn from it.
    if (t != tiles || mp != map || bp != borderPalettes) borderDirty = true;
    // The comparison above has to precede these moves, which replace the border it compares with.
    tiles = std::move(t);
    map = std::move(mp);
    borderPalettes = std::move(bp);
    borderAnimation = ba;
    hasBorder = hb;
    shades = std::move(sh);
    // Drawing again must not advance the fade.
    int64_t animation = borderAnimation;
    // At 0, render() skips both the countdown and the swap. A stored 33 would otherwise drop to 32
    // and copy the pending border in too early.
    borderAnimation = 0;
    render();
    borderAnimation = animation;
    return true;
}

}  // namespace vantile::gb
