#!/usr/bin/env python3
"""Writes the three achievement sounds (short chimes of our own) as 16-bit mono WAV files."""
import math
import struct
import sys
import wave

RATE = 22050
TUNES = {
    "achievement": [(880.0, 0.09), (1318.5, 0.22)],
    "rare": [(987.8, 0.08), (1318.5, 0.08), (1975.5, 0.28)],
    "mastery": [(523.3, 0.10), (659.3, 0.10), (784.0, 0.10), (1046.5, 0.40)],
}


def render(notes):
    samples = []
    for freq, seconds in notes:
        count = int(RATE * seconds)
        for i in range(count):
            t = i / RATE
            envelope = min(1.0, i / 200.0) * math.exp(-4.0 * t / seconds)
            value = math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t)
            samples.append(int(9000 * envelope * value))
    return samples


def main(folder):
    for name, notes in TUNES.items():
        with wave.open("%s/%s.wav" % (folder, name), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(b"".join(struct.pack("<h", s) for s in render(notes)))


if __name__ == "__main__":
    main(sys.argv[1])
