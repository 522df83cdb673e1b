#!/usr/bin/env python3
"""Draws the app's small interface images, its desktop icon and its keep-alive sound into resources/.

The images are plain shapes on transparent ground, written as RGBA PNGs with zlib only,
so the script needs nothing beyond the standard library. Run it again after changing a
shape; the output is byte-for-byte reproducible.
"""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")


def png_bytes(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type: none
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)
ACCENT = (38, 132, 255, 255)
DARK = (30, 30, 34, 255)
GREY = (120, 120, 128, 255)


def inside_circle(x, y, cx, cy, r):
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r


def play_shape(size, colour):
    def pixel(x, y):
        # A right-pointing triangle inside the square.
        left, top, bottom = size * 0.25, size * 0.2, size * 0.8
        if x < left or y < top or y > bottom:
            return CLEAR
        half = (bottom - top) / 2
        reach = left + (half - abs(y - (top + half))) * 1.6
        return colour if x <= reach else CLEAR
    return pixel


def pause_shape(size, colour):
    def pixel(x, y):
        if size * 0.2 <= y <= size * 0.8 and (size * 0.25 <= x < size * 0.42 or size * 0.58 <= x < size * 0.75):
            return colour
        return CLEAR
    return pixel


def icon(size):
    def pixel(x, y):
        if not inside_circle(x, y, size / 2, size / 2, size / 2):
            return CLEAR
        # A downward arrow on the accent disc.
        cx = size / 2
        if abs(x + 0.5 - cx) < size * 0.08 and size * 0.22 < y < size * 0.6:
            return WHITE
        if size * 0.5 <= y < size * 0.75 and abs(x + 0.5 - cx) < (size * 0.75 - y) * 1.0:
            return WHITE
        return ACCENT
    return pixel


def solid(colour):
    return lambda x, y: colour


def rounded(size, colour, radius):
    def pixel(x, y):
        cx = min(max(x + 0.5, radius), size - radius)
        cy = min(max(y + 0.5, radius), size - radius)
        return colour if inside_circle(x, y, cx, cy, radius) else CLEAR
    return pixel


def ring(size, colour, width):
    def pixel(x, y):
        d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2)
        return colour if size / 2 - width <= d <= size / 2 else CLEAR
    return pixel


IMAGES = {
    "ico": (60, 60, icon(60)),
    "button_play": (32, 32, play_shape(32, WHITE)),
    "button_pause": (32, 32, pause_shape(32, WHITE)),
    "button_dlna_play": (48, 48, play_shape(48, DARK)),
    "button_dlna_pause": (48, 48, pause_shape(48, DARK)),
    "slider_track": (4, 4, solid(ACCENT)),
    "slider_background": (4, 4, solid(GREY)),
    "slider_point": (16, 16, lambda x, y: WHITE if inside_circle(x, y, 8, 8, 7.5) else CLEAR),
    "popup_background": (30, 30, rounded(30, WHITE, 10)),
    "button_parameter_background": (30, 30, rounded(30, ACCENT, 10)),
    "scan_circle": (40, 40, ring(40, ACCENT, 4)),
}


def wav_bytes(seconds=1.0, rate=8000):
    # A very soft 440 Hz hum: quiet enough to go unnoticed while it keeps the audio route alive.
    count = int(seconds * rate)
    samples = b"".join(struct.pack("<h", int(60 * math.sin(2 * math.pi * 440 * i / rate))) for i in range(count))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


# The desktop's icon of the app, beside its desktop entry.
DESKTOP_ICON = ("app.verezod.Verezod.png", 128)


def main():
    os.makedirs(os.path.join(ROOT, "images"), exist_ok=True)
    os.makedirs(os.path.join(ROOT, "audio"), exist_ok=True)
    os.makedirs(os.path.join(ROOT, "desktop"), exist_ok=True)
    for name, (w, h, pixel) in IMAGES.items():
        with open(os.path.join(ROOT, "images", name + ".png"), "wb") as out:
            out.write(png_bytes(w, h, pixel))
    icon_name, icon_size = DESKTOP_ICON
    with open(os.path.join(ROOT, "desktop", icon_name), "wb") as out:
        out.write(png_bytes(icon_size, icon_size, icon(icon_size)))
    with open(os.path.join(ROOT, "audio", "JM.wav"), "wb") as out:
        out.write(wav_bytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
