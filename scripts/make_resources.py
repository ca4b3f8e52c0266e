#!/usr/bin/env python3
"""Makes the pictures and the sound that ship with the program, from nothing but code.

Needs: python3, qrencode and ffmpeg (for the JPEG). Run from anywhere; writes into resources/.
The outputs are committed, so a build never runs this.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources")
# Placeholder addresses: a deployment replaces these pictures with its own.
HOST_CHECK_IN_URL = "https://example.com/qel-music-bingo/host-check-in"
PLAYER_URL = "https://example.com/qel-music-bingo/play"


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def logo(path, size=240):
    # A pink disc with a navy music note, on a transparent background (so card headers show through).
    # Drawn on a 240-unit design grid and scaled to `size`, so the icons are the same picture.
    c = 120.0
    k = 240.0 / size
    def px(x, y):
        dx, dy = (x + 0.5) * k - c, (y + 0.5) * k - c
        r = math.hypot(dx, dy)
        alpha = max(0.0, min(1.0, (c - 4 - r) / k))  # soft edge, one output pixel wide
        if alpha <= 0:
            return (0, 0, 0, 0)
        # note head (ellipse) and stem
        head = ((dx + 18) / 30) ** 2 + ((dy - 42) / 22) ** 2 <= 1
        stem = 8 <= dx <= 18 and -60 <= dy <= 40
        flag = 8 <= dx <= 48 and -60 <= dy <= -44 + (dx - 8) * 0.3
        ring = c - 22 <= r <= c - 14
        if head or stem or flag:
            col = (15, 23, 42)
        elif ring:
            col = (255, 255, 255)
        else:
            col = (236, 72, 153)
        return (*col, int(255 * alpha))
    write_png(path, size, size, px)


def qr(path, text):
    subprocess.run(["qrencode", "-o", path, "-s", "10", "-m", "2", "-l", "M", text], check=True)


def background(path):
    # A deep navy to purple gradient with soft stage lights, 1920 x 1080.
    w, h = 1920, 1080
    lights = [(0.2, 0.15, (147, 51, 234)), (0.8, 0.2, (236, 72, 153)), (0.5, 0.9, (0, 180, 255))]
    def px(x, y):
        fx, fy = x / w, y / h
        r, g, b = 15 + 20 * fy, 23 + 5 * fy, 42 + 40 * fy
        for lx, ly, (cr, cg, cb) in lights:
            d = math.hypot(fx - lx, (fy - ly) * h / w)
            k = math.exp(-(d / 0.18) ** 2) * 0.55
            r, g, b = r + cr * k, g + cg * k, b + cb * k
        return (min(255, int(r)), min(255, int(g)), min(255, int(b)), 255)
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "bg.png")
        write_png(png, w, h, px)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", png, "-q:v", "3", path], check=True)


def chime(path):
    # Three rising bell tones, 1.2 s, 44.1 kHz stereo.
    rate = 44100
    notes = [(0.0, 880.0), (0.15, 1108.73), (0.30, 1318.51)]
    n = int(rate * 1.2)
    frames = bytearray()
    for i in range(n):
        t = i / rate
        v = 0.0
        for start, f in notes:
            if t >= start:
                tt = t - start
                v += 0.28 * math.exp(-3.5 * tt) * (math.sin(2 * math.pi * f * tt) + 0.3 * math.sin(4 * math.pi * f * tt))
        s = int(max(-1.0, min(1.0, v)) * 30000)
        frames += struct.pack("<hh", s, s)
    with wave.open(path, "wb") as wf:
        wf.setnchannels(2)
        wf.setsampwidth(2)
        wf.setframerate(rate)
        wf.writeframes(bytes(frames))


def icons(folder):
    """The application icon, from the logo: PNGs for Linux, an .ico for Windows, an .icns for macOS."""
    os.makedirs(folder, exist_ok=True)
    pngs = {}
    for size in (16, 32, 48, 64, 128, 256, 512):
        path = os.path.join(folder, "qel-music-bingo-%d.png" % size)
        logo(path, size)
        with open(path, "rb") as f:
            pngs[size] = f.read()
    # ICO with PNG-compressed entries (Windows Vista and later).
    sizes = [16, 32, 48, 256]
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    entries, blobs = b"", b""
    for sz in sizes:
        data = pngs[sz]
        entries += struct.pack("<BBBBHHII", sz % 256, sz % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    with open(os.path.join(folder, "qel-music-bingo.ico"), "wb") as f:
        f.write(header + entries + blobs)
    # ICNS with PNG entries: ic07 128, ic08 256, ic09 512.
    body = b""
    for kind, sz in ((b"ic07", 128), (b"ic08", 256), (b"ic09", 512)):
        body += kind + struct.pack(">I", 8 + len(pngs[sz])) + pngs[sz]
    with open(os.path.join(folder, "qel-music-bingo.icns"), "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)


def main():
    os.makedirs(OUT, exist_ok=True)
    logo(os.path.join(OUT, "logo.png"))
    qr(os.path.join(OUT, "qrcode.png"), PLAYER_URL)
    qr(os.path.join(OUT, "Host_check_in.png"), HOST_CHECK_IN_URL)
    background(os.path.join(OUT, "tv_background.jpg"))
    chime(os.path.join(OUT, "win.wav"))
    icons(os.path.join(HERE, "..", "packaging", "icons"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
