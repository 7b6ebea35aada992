#!/usr/bin/env python3
"""Lays out the Saturn demo: the show program on a disc of its own and the stand-in BIOS.

make-demo.py PROGRAMS GAMES FIRMWARE
  PROGRAMS  the folder of the assembled programs (show.bin, standin-bios.bin)
  GAMES     where vantile-demo-saturn.iso and its cue sheet go
  FIRMWARE  where the stand-in BIOS goes, padded to 512 KiB as a user's file would be

The disc is an ISO 9660 volume holding PROGRAM.BIN, with an IP.BIN in its system area
that asks the BIOS to read the program to 0x06004000 and start it there.
"""
import os
import shutil
import subprocess
import sys
import tempfile

BIOS_SIZE = 512 * 1024
LOAD_ADDRESS = 0x06004000


def ip_bin(program_size):
    ip = bytearray(b" " * 32768)

    def put(at, text, width):
        ip[at:at + width] = text.encode("ascii").ljust(width)[:width]

    def be32(at, value):
        ip[at:at + 4] = value.to_bytes(4, "big")

    put(0x00, "SEGA SEGASATURN ", 16)
    put(0x10, "SEGA TP T-000   ", 16)
    put(0x20, "T-00000G  V1.000", 16)
    put(0x30, "20261219CD-1/1  ", 16)
    put(0x40, "JUE", 10)
    put(0x50, "J", 16)
    put(0x60, "VANTILE DEMO", 112)
    ip[0xD0:0x100] = bytes(0x30)
    be32(0xE0, 0x1000)        # IP size
    be32(0xE8, 0x06002000)    # master stack
    be32(0xEC, 0x06001000)    # slave stack
    be32(0xF0, LOAD_ADDRESS)  # first-read address
    be32(0xF4, program_size)
    ip[0x100:] = bytes(len(ip) - 0x100)
    return bytes(ip)


def main():
    programs, games, firmware = sys.argv[1:4]
    with open(os.path.join(programs, "show.bin"), "rb") as f:
        show = f.read()
    with open(os.path.join(programs, "standin-bios.bin"), "rb") as f:
        bios = f.read()
    if len(bios) > BIOS_SIZE:
        sys.exit("the stand-in BIOS is larger than 512 KiB")

    os.makedirs(games, exist_ok=True)
    os.makedirs(firmware, exist_ok=True)
    with open(os.path.join(firmware, "saturn_bios.bin"), "wb") as f:
        f.write(bios + b"\xff" * (BIOS_SIZE - len(bios)))

    work = tempfile.mkdtemp(prefix="vantile-saturn-demo-")
    try:
        os.makedirs(os.path.join(work, "src"))
        with open(os.path.join(work, "src", "PROGRAM.BIN"), "wb") as f:
            f.write(show)
        with open(os.path.join(work, "ip.bin"), "wb") as f:
            f.write(ip_bin(len(show)))
        iso = os.path.join(games, "vantile-demo-saturn.iso")
        # Fixed dates, so the same program always makes the same image.
        made = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "VANTILE",
                               "--modification-date=2026121900000000", "--set_all_file_dates", "2026121900000000",
                               "-G", os.path.join(work, "ip.bin"), "-o", iso, os.path.join(work, "src")],
                              capture_output=True, text=True)
        if made.returncode != 0:
            sys.exit("xorriso could not make the Saturn demo disc:\n" + made.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(games, "vantile-demo-saturn.cue"), "w") as f:
        f.write('FILE "vantile-demo-saturn.iso" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n')


if __name__ == "__main__":
    main()
