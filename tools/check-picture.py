#!/usr/bin/env python3
"""Checks a screenshot the program wrote: that it is a picture at all, not one colour (a
black, white or grey window is what a stalled or broken game screen leaves), and, where
asked, that colours of the game's own picture are in it.

Usage: check-picture.py FILE [--colours N] [--has RRGGBB[~T] ...]
  --colours N      at least N distinct colours (default 4), and no one colour over 98 %
                   of the picture
  --has RRGGBB~T   at least 20 pixels within T (default 24) of that colour on each channel
Exit 0 when every check holds; 1 with one line saying what is wrong otherwise.
Also: check-picture.py --write-blank FILE W H  writes a black picture (for the self-test).
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4, 0: 1, 4: 2}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"unsupported PNG (depth {depth}, colour type {colour}, interlace {interlace})")
    raw = zlib.decompress(idat)
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError("picture data of the wrong length")
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    pixels = []
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            pixels.append((px[0], px[0], px[0]) if channels < 3 else (px[0], px[1], px[2]))
    return width, height, pixels


def write_blank(path, width, height):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + b"\x00" * (3 * width) for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) == 5 and argv[1] == "--write-blank":
        write_blank(argv[2], int(argv[3]), int(argv[4]))
        return 0
    if len(argv) < 2:
        print(__doc__.strip())
        return 2
    path, colours, wanted = argv[1], 4, []
    args = argv[2:]
    while args:
        if args[0] == "--colours" and len(args) > 1:
            colours = int(args[1])
        elif args[0] == "--has" and len(args) > 1:
            value, _, tolerance = args[1].partition("~")
            rgb = tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))
            wanted.append((args[1], rgb, int(tolerance or 24)))
        else:
            print(f"check-picture: unknown option {args[0]}")
            return 2
        args = args[2:]
    try:
        width, height, pixels = read_png(path)
    except (OSError, ValueError, zlib.error) as e:
        print(f"check-picture: {path}: {e}")
        return 1
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    top, n = max(counts.items(), key=lambda kv: kv[1])
    if len(counts) < colours:
        print(f"check-picture: {path} has {len(counts)} colours, fewer than {colours}: no game picture in it")
        return 1
    if n > 0.98 * len(pixels):
        print(f"check-picture: {path} is {100 * n / len(pixels):.1f} % one colour "
              f"(#{top[0]:02X}{top[1]:02X}{top[2]:02X}): no game picture in it")
        return 1
    for name, rgb, tol in wanted:
        near = sum(c for p, c in counts.items() if all(abs(p[i] - rgb[i]) <= tol for i in range(3)))
        if near < 20:
            print(f"check-picture: {path} has no {name} (the game's own colour): {near} pixels near it")
            return 1
    print(f"check-picture: {path}: {width}x{height}, {len(counts)} colours")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
