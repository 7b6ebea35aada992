#!/usr/bin/env python3
"""Draws the project's own Game & Watch art as PNG files: the built-in pad, hand and
font glyphs (../builtin/art) and the demo's device, segments and beeps (../demo).
Run by hand when the art changes; the PNGs are kept in the tree."""
import math, os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))

def png(path, w, h, pixels):
    """pixels: list of rows of (r, g, b, a)."""
    raw = b''.join(b'\x00' + bytes(c for p in row for c in p) for row in pixels)
    def chunk(kind, data):
        c = kind + data
        return struct.pack('>I', len(data)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)

def canvas(w, h, colour=(0, 0, 0, 0)):
    return [[colour] * w for _ in range(h)]

def rect(c, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(c), y1)):
        for x in range(max(0, x0), min(len(c[0]), x1)):
            c[y][x] = colour

def disc(c, cx, cy, r, colour):
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            if 0 <= y < len(c) and 0 <= x < len(c[0]) and (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                c[y][x] = colour

def roundrect(c, x0, y0, x1, y1, r, colour):
    rect(c, x0 + r, y0, x1 - r, y1, colour)
    rect(c, x0, y0 + r, x1, y1 - r, colour)
    for cx, cy in ((x0 + r, y0 + r), (x1 - r - 1, y0 + r), (x0 + r, y1 - r - 1), (x1 - r - 1, y1 - r - 1)):
        disc(c, cx, cy, r, colour)

def save(c, path):
    png(path, len(c[0]), len(c), c)

# A 5 x 7 font, rows top first, bit 4 the leftmost column.
FONT = {
    0x20: '00 00 00 00 00 00 00', 0x21: '04 04 04 04 04 00 04', 0x22: '0A 0A 00 00 00 00 00',
    0x23: '0A 1F 0A 0A 1F 0A 00', 0x24: '04 0F 14 0E 05 1E 04', 0x25: '18 19 02 04 08 13 03',
    0x26: '08 14 14 08 15 12 0D', 0x27: '04 04 00 00 00 00 00', 0x28: '02 04 08 08 08 04 02',
    0x29: '08 04 02 02 02 04 08', 0x2A: '00 04 15 0E 15 04 00', 0x2B: '00 04 04 1F 04 04 00',
    0x2C: '00 00 00 00 04 04 08', 0x2D: '00 00 00 1F 00 00 00', 0x2E: '00 00 00 00 00 00 04',
    0x2F: '01 01 02 04 08 10 10', 0x30: '0E 11 13 15 19 11 0E', 0x31: '04 0C 04 04 04 04 0E',
    0x32: '0E 11 01 02 04 08 1F', 0x33: '1F 02 04 02 01 11 0E', 0x34: '02 06 0A 12 1F 02 02',
    0x35: '1F 10 1E 01 01 11 0E', 0x36: '06 08 10 1E 11 11 0E', 0x37: '1F 01 02 04 08 08 08',
    0x38: '0E 11 11 0E 11 11 0E', 0x39: '0E 11 11 0F 01 02 0C', 0x3A: '00 04 00 00 00 04 00',
    0x3B: '00 04 00 00 04 04 08', 0x3C: '02 04 08 10 08 04 02', 0x3D: '00 00 1F 00 1F 00 00',
    0x3E: '08 04 02 01 02 04 08', 0x3F: '0E 11 01 02 04 00 04', 0x40: '0E 11 17 15 17 10 0E',
    0x41: '0E 11 11 1F 11 11 11', 0x42: '1E 11 11 1E 11 11 1E', 0x43: '0E 11 10 10 10 11 0E',
    0x44: '1E 11 11 11 11 11 1E', 0x45: '1F 10 10 1E 10 10 1F', 0x46: '1F 10 10 1E 10 10 10',
    0x47: '0E 11 10 17 11 11 0F', 0x48: '11 11 11 1F 11 11 11', 0x49: '0E 04 04 04 04 04 0E',
    0x4A: '07 02 02 02 02 12 0C', 0x4B: '11 12 14 18 14 12 11', 0x4C: '10 10 10 10 10 10 1F',
    0x4D: '11 1B 15 15 11 11 11', 0x4E: '11 11 19 15 13 11 11', 0x4F: '0E 11 11 11 11 11 0E',
    0x50: '1E 11 11 1E 10 10 10', 0x51: '0E 11 11 11 15 12 0D', 0x52: '1E 11 11 1E 14 12 11',
    0x53: '0F 10 10 0E 01 01 1E', 0x54: '1F 04 04 04 04 04 04', 0x55: '11 11 11 11 11 11 0E',
    0x56: '11 11 11 11 11 0A 04', 0x57: '11 11 11 15 15 15 0A', 0x58: '11 11 0A 04 0A 11 11',
    0x59: '11 11 11 0A 04 04 04', 0x5A: '1F 01 02 04 08 10 1F', 0x5B: '0E 08 08 08 08 08 0E',
    0x5C: '10 10 08 04 02 01 01', 0x5D: '0E 02 02 02 02 02 0E', 0x5E: '04 0A 11 00 00 00 00',
    0x5F: '00 00 00 00 00 00 1F', 0x60: '08 04 00 00 00 00 00', 0x7B: '02 04 04 08 04 04 02',
    0x7C: '04 04 04 04 04 04 04', 0x7D: '08 04 04 02 04 04 08', 0x7E: '00 00 08 15 02 00 00',
}

WHITE, BLACK = (255, 255, 255, 255), (0, 0, 0, 255)

def glyphs(out):
    for code, rows in FONT.items():
        bits = [int(r, 16) for r in rows.split()]
        c = canvas(12, 16)
        ink = set()
        for y, row in enumerate(bits):
            for x in range(5):
                if row & (0x10 >> x):
                    for dy in range(2):
                        for dx in range(2):
                            ink.add((1 + 2 * x + dx, 1 + 2 * y + dy))
        for (x, y) in ink:  # a dark outline keeps the text readable on any picture
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    if 0 <= x + dx < 12 and 0 <= y + dy < 16:
                        c[y + dy][x + dx] = BLACK
        for (x, y) in ink:
            c[y][x] = WHITE
        save(c, os.path.join(out, 'glyph_%x.png' % code))

def pad(out):
    c = canvas(414, 181)
    body, dark, light = (70, 72, 84, 255), (30, 30, 36, 255), (200, 200, 210, 255)
    roundrect(c, 20, 0, 120, 30, 10, (90, 90, 100, 255))     # shoulder buttons
    roundrect(c, 294, 0, 394, 30, 10, (90, 90, 100, 255))
    roundrect(c, 0, 14, 414, 181, 60, body)
    rect(c, 66, 60, 94, 130, dark)                            # cross
    rect(c, 45, 81, 115, 109, dark)
    for (x, y, col) in ((368, 96, (200, 40, 40, 255)), (334, 132, (230, 190, 40, 255)),
                        (328, 59, (40, 80, 200, 255)), (294, 92, (40, 160, 70, 255))):
        disc(c, x, y, 16, col)
    roundrect(c, 160, 140, 196, 152, 6, dark)                 # select and start
    roundrect(c, 220, 140, 256, 152, 6, dark)
    rect(c, 150, 40, 264, 44, light)
    save(c, os.path.join(out, 'snes.png'))

def hand(out):
    c = canvas(24, 32)
    skin = (250, 220, 180, 255)
    shape = canvas(24, 32)
    rect(shape, 8, 1, 14, 18, skin)          # the pointing finger
    disc(shape, 11, 3, 3, skin)
    roundrect(shape, 4, 14, 22, 31, 5, skin)  # the fist
    for y in range(32):
        for x in range(24):
            if shape[y][x][3]:
                for dy in (-1, 0, 1):
                    for dx in (-1, 0, 1):
                        if 0 <= x + dx < 24 and 0 <= y + dy < 32:
                            c[y + dy][x + dx] = BLACK
    for y in range(32):
        for x in range(24):
            if shape[y][x][3]:
                c[y][x] = skin
    for x in (10, 14, 18):
        rect(c, x, 18, x + 1, 24, BLACK)
    save(c, os.path.join(out, 'hand.png'))

# ---- the demo: a one-screen catching game

LCD = (186, 196, 160, 255)
INK = (24, 28, 24, 255)

def demo(out):
    c = canvas(480, 320, (150, 20, 30, 255))
    roundrect(c, 4, 4, 476, 316, 24, (170, 170, 176, 255))     # the case
    roundrect(c, 100, 24, 380, 256, 10, (40, 40, 44, 255))     # the screen's frame
    rect(c, 116, 36, 364, 244, LCD)
    rect(c, 116, 222, 364, 224, (150, 160, 128, 255))          # the floor line
    for cx in (60, 420):                                       # left and right buttons
        disc(c, cx, 236, 34, (60, 20, 24, 255))
        disc(c, cx, 236, 28, (210, 40, 40, 255))
    for i, dx in enumerate((-1, 1)):                          # arrows on them
        cx = 60 if dx < 0 else 420
        for k in range(12):
            rect(c, cx - dx * 8 + dx * k - 1 if dx > 0 else cx + 8 - k, 236 - (12 - k) // 2, cx - dx * 8 + dx * k + 1 if dx > 0 else cx + 10 - k, 236 + (12 - k) // 2 + 1, (250, 250, 250, 255))
    roundrect(c, 404, 40, 452, 64, 8, (60, 60, 66, 255))       # Game A
    roundrect(c, 408, 44, 448, 60, 6, (230, 230, 230, 255))
    save(c, os.path.join(out, 'background.png'))

    ball = canvas(20, 20)
    disc(ball, 9.5, 9.5, 9, INK)
    disc(ball, 6.5, 6.5, 2, (90, 96, 80, 255))
    save(ball, os.path.join(out, 'ball.png'))

    catcher = canvas(48, 22)
    rect(catcher, 0, 0, 4, 22, INK)
    rect(catcher, 44, 0, 48, 22, INK)
    rect(catcher, 0, 16, 48, 22, INK)
    rect(catcher, 10, 8, 38, 12, (24, 28, 24, 128))            # a half-lit slat
    save(catcher, os.path.join(out, 'catcher.png'))

    miss = canvas(14, 14)
    for k in range(14):
        rect(miss, k, k, k + 2, k + 1, INK)
        rect(miss, 12 - k, k, 14 - k, k + 1, INK)
    save(miss, os.path.join(out, 'miss.png'))

    # Seven-segment digits, 16 x 28.
    segs = {'a': (3, 0, 13, 3), 'b': (13, 2, 16, 13), 'c': (13, 15, 16, 26), 'd': (3, 25, 13, 28),
            'e': (0, 15, 3, 26), 'f': (0, 2, 3, 13), 'g': (3, 12, 13, 16)}
    lit = ['abcdef', 'bc', 'abged', 'abgcd', 'fgbc', 'afgcd', 'afgedc', 'abc', 'abcdefg', 'abcdfg']
    for n, on in enumerate(lit):
        d = canvas(16, 28)
        for s in on:
            rect(d, *segs[s], INK)
        save(d, os.path.join(out, 'digit_%d.png' % n))

def beep(path, hz, seconds, amplitude=9000):
    n = int(44100 * seconds)
    period = 44100 / hz
    with open(path, 'wb') as f:
        for i in range(n):
            v = amplitude if (i % period) < period / 2 else -amplitude
            f.write(struct.pack('>h', int(v)))

if __name__ == '__main__':
    builtin = os.path.join(HERE, '..', 'builtin', 'art')
    demodir = os.path.join(HERE, '..', 'demo')
    os.makedirs(builtin, exist_ok=True)
    glyphs(builtin)
    pad(builtin)
    hand(builtin)
    demo(demodir)
    beep(os.path.join(demodir, 'catch.raw'), 1000, 0.08)
    beep(os.path.join(demodir, 'miss.raw'), 441, 0.2)
