#!/usr/bin/env python3
# Writes the layer I test streams: frames built straight from chosen sub-band samples
# (no analysis filter), so the allocations, scale factors and the joint-stereo bound are
# known exactly. Run once; the decoded oracle output beside them came from mpg123.
import math
import sys


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def bytes(self, size):
        assert len(self.bits) <= size * 8, (len(self.bits), size)
        b = self.bits + [0] * (size * 8 - len(self.bits))
        return bytes(int(''.join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))


def frame(rate_index, bitrate_index, size, mode, mode_ext, alloc, scale, sample):
    """alloc[ch][sb], scale[ch][sb]; sample(step, ch, sb) gives the code."""
    b = Bits()
    b.put(0xFFF, 12); b.put(1, 1); b.put(3, 2); b.put(1, 1)
    b.put(bitrate_index, 4); b.put(rate_index, 2); b.put(0, 2)
    b.put(mode, 2); b.put(mode_ext, 2); b.put(0, 4)
    nch = 1 if mode == 3 else 2
    bound = 4 * (mode_ext + 1) if mode == 1 else 32
    for sb in range(32):
        for ch in range(nch if sb < bound else 1):
            b.put(alloc[ch][sb], 4)
    for sb in range(32):
        for ch in range(nch):
            if alloc[ch][sb]:
                b.put(scale[ch][sb], 6)
    for step in range(12):
        for sb in range(32):
            for ch in range(nch if sb < bound else 1):
                if alloc[ch][sb]:
                    b.put(sample(step, ch, sb), alloc[ch][sb] + 1)
    return b.bytes(size)


def stream(frames, nch, rate_index, bitrate_index, size, mode, mode_ext, bands):
    out = b''
    for f in range(frames):
        alloc = [[0] * 32 for _ in range(2)]
        scale = [[0] * 32 for _ in range(2)]
        for sb, a, sc0, sc1 in bands:
            for ch in range(2):
                alloc[ch][sb] = a
            scale[0][sb], scale[1][sb] = sc0, sc1

        def sample(step, ch, sb, f=f):
            a = alloc[ch][sb]
            top = (1 << (a + 1)) - 2
            phase = (f * 12 + step) * (0.3 + 0.05 * sb) + ch
            return max(0, min(top, round(top / 2 + top / 2 * 0.9 * math.sin(phase))))

        out += frame(rate_index, bitrate_index, size, mode, mode_ext, alloc, scale, sample)
    return out


# Joint stereo at 48 kHz, 192 kbit/s (192-byte frames), bound 8: bands 1 and 5 coded per
# channel, band 12 shared with its own scale factor for each channel.
open('layer1-joint48.mp1', 'wb').write(
    stream(6, 2, 1, 6, 192, 1, 1, [(1, 7, 4, 9), (5, 4, 10, 6), (12, 5, 8, 14)]))
# Single channel at 32 kHz, 128 kbit/s (192-byte frames), a 15-bit band among others.
open('layer1-mono32.mp1', 'wb').write(
    stream(6, 1, 2, 4, 192, 3, 0, [(0, 14, 12, 0), (3, 2, 6, 0), (20, 9, 20, 0)]))
