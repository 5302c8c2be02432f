#!/usr/bin/env python3
"""Writes the seed corpora of the tile fuzz targets (run from anywhere; rewrites both folders).

Real-shaped but small (16 x 16) tiles: an SST palette tile with tRNS, a chlorophyll palette
tile, a 16-bit value tile in RGBA, a currents tile of half floats, an RGB elevation tile, a
16-bit grey tile, an interlaced tile, a 1-bit tile, and non-PNG bodies (JPEG head, HTML).
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, plte=None, trns=None, interlace=0):
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    if plte:
        out += chunk(b"PLTE", bytes(c for rgb in plte for c in rgb))
    if trns:
        out += chunk(b"tRNS", bytes(trns))
    raw = b"".join(b"\x00" + row for row in rows)
    return out + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


SST = [(43, 0, 26), (45, 156, 233), (107, 2, 0), (40, 123, 203), (208, 239, 0), (255, 255, 255)]
CHL = [(147, 0, 108), (0, 255, 0), (105, 0, 0), (144, 0, 111), (255, 131, 0)]
N = 16


def palette_tile(palette):
    rows = [bytes((x + y) % len(palette) for x in range(N)) for y in range(N)]
    return png(N, N, 8, 3, rows, plte=palette, trns=[255] * (len(palette) - 1) + [0])


def value_tile():
    rows = []
    for y in range(N):
        row = b""
        for x in range(N):
            u = (x * 4096 + y * 256) & 0xFFFF
            row += bytes((u >> 8, u & 255, 0, 0 if (x == 0 and y == 0) else 255))
        rows.append(row)
    return png(N, N, 8, 6, rows)


def currents_tile():
    halves = [0x0000, 0x3C00, 0x4000, 0xBC00, 0x7C00, 0x0001, 0x3555]
    rows = []
    for y in range(N):
        row = b""
        for x in range(N):
            u, v = halves[x % len(halves)], halves[y % len(halves)]
            row += struct.pack(">HH", u, v)
        rows.append(row)
    return png(N, N, 8, 6, rows)


def terrain_tile():
    rows = []
    for y in range(N):
        row = b""
        for x in range(N):
            v = 99990 + x + y
            row += bytes((v >> 16, (v >> 8) & 255, v & 255))
        rows.append(row)
    return png(N, N, 8, 2, rows)


def grey16_tile():
    rows = [b"".join(struct.pack(">H", (x * 4000 + y * 17) & 0xFFFF) for x in range(N)) for y in range(N)]
    return png(N, N, 16, 0, rows)


def interlaced_tile():
    # Adam7 writes rows per pass; a 1 x 1 image has a single pass, so its rows stay simple.
    return png(1, 1, 8, 6, [bytes((43, 0, 26, 255))], interlace=1)


def one_bit_tile():
    rows = [bytes((0b10101010, 0b01000000)) for _ in range(3)]
    return png(10, 3, 1, 3, rows, plte=[(43, 0, 26), (107, 2, 0)])


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    tiles = {
        "sst_palette": palette_tile(SST),
        "chl_palette": palette_tile(CHL),
        "value_rgba": value_tile(),
        "currents": currents_tile(),
        "terrain_rgb": terrain_tile(),
        "grey16": grey16_tile(),
        "interlaced": interlaced_tile(),
        "one_bit": one_bit_tile(),
    }
    junk = {"jpeg_head": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00", "html": b"<html><body>502 Bad Gateway</body></html>"}

    png_dir = os.path.join(HERE, "corpus", "png_codec")
    for name, data in {**tiles, **junk}.items():
        write(png_dir, name, b"\x00" + data)
    write(png_dir, "truncated", b"\x00" + tiles["value_rgba"][:70])

    conv_dir = os.path.join(HERE, "corpus", "tile_converter")
    masks = {
        0: (0.0, 0.0), 1: (0.0, 0.0), 2: (50.0, 70.0), 3: (0.01, 1.0), 4: (0.0, 1.0), 5: (0.0, 2.0),
        6: (-0.3, 0.3), 7: (5.0, 500.0), 8: (28.0, 42.0), 9: (150.0, 400.0), 10: (50.0, 70.0), 11: (0.01, 5.0),
        12: (0.0, 0.0),
    }
    sources = {0: "sst_palette", 1: "chl_palette", 2: "sst_palette", 3: "chl_palette", 5: "currents", 12: "terrain_rgb"}
    for converter, (lo, hi) in masks.items():
        head = bytes((converter,)) + struct.pack("<dd", lo, hi)
        source = tiles[sources.get(converter, "value_rgba")]
        write(conv_dir, "c%02d_png" % converter, head + bytes((0, 15)) + source)
        pixels = bytes((x * 37 + converter) & 255 for x in range(16 * 8 * 4))
        write(conv_dir, "c%02d_rgba" % converter, head + bytes((1, 15)) + pixels)
    indexed = bytes((len(SST) - 1,)) + bytes(c for rgb in SST for c in (*rgb, 255)) + bytes(range(64))
    write(conv_dir, "c02_indexed", bytes((2,)) + struct.pack("<dd", 50.0, 70.0) + bytes((3, 7)) + indexed)
    write(conv_dir, "c06_nan_mask", bytes((6,)) + struct.pack("<dd", float("nan"), float("inf")) + bytes((1, 3)) + bytes(48))


if __name__ == "__main__":
    main()
