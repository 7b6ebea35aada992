#!/usr/bin/env python3
"""Draws the project's own overlay sheet for the Vectrex demo: ../share/Overlays/vantile-demo.png.
The sheet is stretched over the whole picture (846 x 1080), so it is drawn at a third of
that size. Opaque parts hide the beam and show the artwork, the two tinted translucent
bands colour the beam (red at the top, green at the bottom), the middle is clear.
Run by hand when the art changes; the PNG is kept in the tree."""
import os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 282, 360

def png(path, w, h, pixels):
    """pixels: list of rows of (r, g, b, a), straight alpha."""
    raw = b''.join(b'\x00' + bytes(c for p in row for c in p) for row in pixels)
    def chunk(kind, data):
        c = kind + data
        return struct.pack('>I', len(data)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)

def rect(c, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(c), y1)):
        for x in range(max(0, x0), min(len(c[0]), x1)):
            c[y][x] = colour

# A 5 x 7 font of the letters the sheet needs, one string of five bits per row.
FONT = {
    'V': ['10001', '10001', '10001', '10001', '10001', '01010', '00100'],
    'A': ['01110', '10001', '10001', '11111', '10001', '10001', '10001'],
    'N': ['10001', '11001', '10101', '10011', '10001', '10001', '10001'],
    'T': ['11111', '00100', '00100', '00100', '00100', '00100', '00100'],
    'I': ['01110', '00100', '00100', '00100', '00100', '00100', '01110'],
    'L': ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
    'E': ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
    'D': ['11110', '10001', '10001', '10001', '10001', '10001', '11110'],
    'M': ['10001', '11011', '10101', '10101', '10001', '10001', '10001'],
    'O': ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
    ' ': ['00000'] * 7,
}

def text(c, x, y, words, scale, colour):
    for ch in words:
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == '1':
                    rect(c, x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, colour)
        x += 6 * scale

def main():
    clear = (0, 0, 0, 0)
    frame = (24, 34, 90, 255)
    trim = (200, 170, 60, 255)
    c = [[clear] * W for _ in range(H)]
    # Translucent tinted bands: the beam shows red above and green below.
    rect(c, 0, 0, W, 125, (235, 40, 50, 120))
    rect(c, 0, 250, W, H, (40, 210, 90, 120))
    # The opaque frame with a gold trim and the title along the bottom.
    rect(c, 0, 0, W, 10, frame)
    rect(c, 0, 0, 10, H, frame)
    rect(c, W - 10, 0, W, H, frame)
    rect(c, 0, H - 26, W, H, frame)
    for x0, y0, x1, y1 in ((10, 10, W - 10, 12), (10, H - 28, W - 10, H - 26), (10, 10, 12, H - 26), (W - 12, 10, W - 10, H - 26)):
        rect(c, x0, y0, x1, y1, trim)
    title = 'VANTILE DEMO'
    text(c, (W - (6 * len(title) - 1) * 2) // 2, H - 21, title, 2, trim)
    png(os.path.join(HERE, '..', 'share', 'Overlays', 'vantile-demo.png'), W, H, c)

if __name__ == '__main__':
    main()
