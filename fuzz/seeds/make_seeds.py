#!/usr/bin/env python3
"""Writes the small synthetic seed files of the reader harnesses (run from
this folder). Real sample files are added to the corpus at run time by
fuzz/run.sh and are never kept in the tree.

The seeds of fuzz_colour, fuzz_aux and fuzz_config (files named by their
SHA-1) are not written here: they are a corpus grown by 15-minute fuzzing
runs and reduced with -merge=1 -use_counters=0, so that the short CI runs
start from inputs that already reach every branch found so far."""
import os
import struct
import zlib


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def png(width, height, depth, colour_type, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tiff(width, height, samples):
    pixels = struct.pack("<%dH" % len(samples), *samples)
    entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 16), (259, 3, 1, 1),
               (262, 3, 1, 1), (273, 4, 1, 0), (277, 3, 1, 1), (278, 3, 1, height),
               (279, 4, 1, len(pixels))]
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = 8 + ifd_size
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = data_offset
        if kind == 3:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    return out + struct.pack("<I", 0) + pixels


gray16 = [struct.pack(">4H", *(1000 * (r + 1) + c for c in range(4))) for r in range(3)]
write("fuzz_png/gray16_4x3.png", png(4, 3, 16, 0, gray16))
write("fuzz_png/gray8_3x2.png", png(3, 2, 8, 0, [b"\x00\x80\xff", b"\x10\x20\x30"]))
write("fuzz_png/rgb8_2x2.png", png(2, 2, 8, 2, [b"\xff\0\0\0\xff\0", b"\0\0\xff\xff\xff\xff"]))
write("fuzz_png/truncated.png", png(4, 3, 16, 0, gray16)[:40])

write("fuzz_tiff/gray16_4x2.tif", tiff(4, 2, [17917 + i * 300 for i in range(8)]))
write("fuzz_tiff/truncated.tif", tiff(4, 2, list(range(8)))[:60])

write("fuzz_pgm/gray16_4x3.pgm", b"P5\n# comment\n4 3\n65535\n" + b"".join(gray16))
write("fuzz_pgm/gray8_2x2.pgm", b"P5 2 2 255\n\x00\x40\x80\xff")
write("fuzz_pgm/short.pgm", b"P5\n4 3\n65535\n\x01\x02")

write("fuzz_raw/4x2_two_frames.raw", struct.pack("<HH", 4, 2) + struct.pack("<16H", *range(16)))
write("fuzz_raw/3x1_partial.raw", struct.pack("<HH", 3, 1) + b"\x01\x02\x03")

# Starts of the camera formats; the real files seed the deeper paths.
write("fuzz_jpeg/app1_flir_start.jpg", b"\xff\xd8\xff\xe1\x00\x20FLIR\x00\x01\x00\x01" + b"FFF\0" + b"\0" * 14 + b"\xff\xd9")
write("fuzz_jpeg/no_app1.jpg", b"\xff\xd8\xff\xdb\x00\x04\x00\x00\xff\xd9")
write("fuzz_seq/fff_header_only.seq", b"FFF\0" + b"\0" * 60)
