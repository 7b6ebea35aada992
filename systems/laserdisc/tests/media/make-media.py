#!/usr/bin/env python3
# Makes the test discs once; the files are checked in, so builds need neither ffmpeg
# nor oggenc. Each picture shows ten patches, left to right the bits of its number
# (most significant first): a set bit is a light orange patch, a clear one dark blue,
# on mid grey. The soundtrack is a tone whose pitch steps every 15 disc frames.
import math, struct, subprocess, sys, wave

def pictures(w, h, count):
    out = bytearray()
    cw, ch = w // 2, h // 2
    for n in range(count):
        y = bytearray([128]) * (w * h)
        u = bytearray([128]) * (cw * ch)
        v = bytearray([128]) * (cw * ch)
        cell = w // 10
        for bit in range(10):
            on = (n >> (9 - bit)) & 1
            Y, U, V = (210, 90, 200) if on else (40, 160, 110)
            x0, x1 = bit * cell + 8, (bit + 1) * cell - 8
            for row in range(192, 288):
                y[row * w + x0: row * w + x1] = bytes([Y]) * (x1 - x0)
            for row in range(96, 144):
                u[row * cw + x0 // 2: row * cw + x1 // 2] = bytes([U]) * (x1 // 2 - x0 // 2)
                v[row * cw + x0 // 2: row * cw + x1 // 2] = bytes([V]) * (x1 // 2 - x0 // 2)
        out += y + u + v
    return bytes(out)

def encode(name, w, h, rate, count, gop, closed):
    args = ["ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
            "-s", f"{w}x{h}", "-r", rate, "-i", "-", "-c:v", "mpeg2video", "-g", str(gop), "-bf", "2",
            "-q:v", "4", "-sc_threshold", "1000000000"]
    if closed:
        args += ["-flags", "+cgop"]
    args += ["-f", "mpeg2video", name]
    subprocess.run(args, input=pictures(w, h, count), check=True)

def tone(name, seconds, channels):
    rate = 44100
    frames = bytearray()
    phase = 0.0
    for i in range(int(seconds * rate)):
        disc = int(i / rate * 30000 / 1001)
        f = 300 + 100 * ((disc // 15) % 8)
        phase += 2 * math.pi * f / rate
        s = int(12000 * math.sin(phase))
        frames += struct.pack("<h", s) * channels
    with wave.open(name + ".wav", "wb") as wf:
        wf.setnchannels(channels); wf.setsampwidth(2); wf.setframerate(rate)
        wf.writeframes(bytes(frames))
    subprocess.run(["oggenc", "-Q", "-q", "0", "-o", name, name + ".wav"], check=True)
    subprocess.run(["rm", name + ".wav"], check=True)

encode("lair.m2v", 720, 480, "30000/1001", 150, 15, False)
encode("ace.m2v", 640, 480, "24000/1001", 60, 12, True)
tone("lair.ogg", 6, 2)
tone("mono.ogg", 1, 1)
