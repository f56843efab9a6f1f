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


# ---------------------------------------------------------------- camera records

def fff(width, height, pixels, calibration=True, little_header=False, image=None):
    """One FFF record: header, directory, raw-data entry (plain little-endian
    samples, or the given PNG or TIFF image) and, when asked, a camera-info
    entry with the sample camera's Planck constants."""
    h = "<" if little_header else ">"
    entries = 2 if calibration else 1
    dir_off = 64
    raw_off = dir_off + 32 * entries
    if image is None:
        image = struct.pack("<%dH" % len(pixels), *pixels)
    raw = struct.pack("<HHH", 2, width, height) + b"\0" * 26 + image
    ci_off = raw_off + len(raw)
    ci = bytearray(0x400)
    if calibration:
        struct.pack_into("<H", ci, 0, 2)
        for off, v in ((0x20, 0.95), (0x24, 1.0), (0x28, 293.15), (0x2C, 293.15), (0x30, 293.15), (0x34, 1.0),
                       (0x3C, 0.5), (0x58, 21106.77), (0x5C, 1501.0), (0x60, 1.0), (0x70, 0.006569),
                       (0x74, 0.012620), (0x78, -0.002276), (0x7C, -0.006670), (0x80, 1.9), (0x30C, 0.012545258)):
            struct.pack_into("<f", ci, off, v)
        struct.pack_into("<i", ci, 0x308, -7340)
    out = bytearray(64)
    out[0:4] = b"FFF\0"
    struct.pack_into(h + "III", out, 20, 100, dir_off, entries)
    d = bytearray(32 * entries)
    struct.pack_into(h + "H", d, 0, 1)
    struct.pack_into(h + "II", d, 12, raw_off, len(raw))
    if calibration:
        struct.pack_into(h + "H", d, 32, 0x20)
        struct.pack_into(h + "II", d, 32 + 12, ci_off, len(ci))
    return bytes(out) + bytes(d) + raw + (bytes(ci) if calibration else b"")


def jpeg_of(record, chunk=600):
    parts = [record[i:i + chunk] for i in range(0, len(record), chunk)]
    out = b"\xff\xd8"
    for n, p in enumerate(parts):
        body = b"FLIR\0\x01" + bytes([n, len(parts) - 1]) + p
        out += b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
    return out + b"\xff\xd9"


def ramp(w, h, base):
    return [base + x * 7 + y * 3 for y in range(h) for x in range(w)]


# End-to-end harness: 24 bytes of settings, then a small file of each kind.
settings = [bytes(24), bytes([1, 2, 1, 0, 9, 1, 1, 2, 3, 1, 30, 1, 1, 0, 1, 1, 20, 1, 1, 0, 0, 0, 0, 0])]
frame = ramp(40, 34, 17000)
records = fff(40, 34, frame) + fff(40, 34, ramp(40, 34, 18000), little_header=True) + fff(40, 34, ramp(40, 34, 16000))
raw16 = struct.pack("<%dH" % (2 * 40 * 34), *(frame + ramp(40, 34, 900)))
files = {
    "record.jpg": jpeg_of(fff(40, 34, frame)),
    "three.seq": records,
    "cut.seq": records[:-300],
    "frame.tif": tiff(40, 34, frame),
    "frame.png": png(40, 34, 16, 0, [struct.pack(">40H", *frame[y * 40:(y + 1) * 40]) for y in range(34)]),
    "frame.pgm": b"P5\n40 34\n65535\n" + struct.pack(">%dH" % len(frame), *frame),
}
for name, body in files.items():
    for k, s in enumerate(settings):
        write("fuzz_render/%s-%d" % (name, k), s + body)
# Raw needs the first settings byte's raw choice (3) and a size.
write("fuzz_render/frame.raw", bytes([3, 39, 33]) + bytes(21) + raw16)

# The sequence reader past four records: seven records, then one cut short.
write("fuzz_seq/seven.seq", b"".join(fff(8, 6, ramp(8, 6, 1000 + 100 * i), calibration=(i == 0)) for i in range(7)))
write("fuzz_seq/seven_cut.seq", b"".join(fff(8, 6, ramp(8, 6, 1000 + 100 * i), calibration=False) for i in range(8))[:-40])

# Records holding compressed images, as cameras store them: a 16-bit PNG
# (samples in little-endian order, as cameras write them) and a TIFF; a
# sequence of each, one with a damaged record between good ones (the reader
# goes on at the next record), and the PNG alone for the PNG harness.
def png16_le(w, h, pixels):
    return png(w, h, 16, 0, [struct.pack("<%dH" % w, *pixels[y * w:(y + 1) * w]) for y in range(h)])


small = [ramp(8, 6, 1000 + 100 * i) for i in range(3)]
png_records = [fff(8, 6, p, calibration=(i == 0), image=png16_le(8, 6, p)) for i, p in enumerate(small)]
tiff_records = [fff(8, 6, p, calibration=(i == 0), image=tiff(8, 6, p)) for i, p in enumerate(small)]
write("fuzz_seq/png_records.seq", b"".join(png_records))
write("fuzz_seq/tiff_records.seq", b"".join(tiff_records))
write("fuzz_seq/damaged_between.seq", png_records[0] + png_records[1][:90] + b"\x5a" * 17 + tiff_records[2])
write("fuzz_png/camera_le16_8x6.png", png16_le(8, 6, small[0]))
write("fuzz_jpeg/png_record.jpg", jpeg_of(png_records[0], chunk=200))
