#!/usr/bin/env python3
"""Writes the hand-made seeds of the picture decode fuzzer: small files that each
reach a different part of the decoders, so fuzzing starts from their structure.

    tools/make_fuzz_seeds.py [output folder]   (default tests/fuzz/picture_decode_corpus)

JPEG: baseline at 4:2:0, 4:2:2, 4:4:0 and 4:4:4, grey, optimised tables, restart
markers, progressive (with and without restarts), a comment segment; 12-bit and
arithmetic-coded files, which the loader refuses. GIF: disposal modes with
transparency, local palettes, interlace. PNG: 16-bit, palette with transparency,
Adam7 interlace, low bit depths, every row filter.

PNG and GIF are written here (zlib and an LZW coder of our own); JPEG comes from
cjpeg, jpegtran and wrjpgcom (Debian: libjpeg-turbo-progs). The output is the same
on every run, so regenerating changes no committed file.
"""

import os
import shutil
import struct
import subprocess
import sys
import zlib

SIDE = 16


def pixel(x, y):
    """A colourful test picture: gradients with a hard edge, so that every
    component and frequency has something to code."""
    r = (x * 255) // (SIDE - 1)
    g = (y * 255) // (SIDE - 1)
    b = 255 if (x // 4 + y // 4) % 2 else 32
    return r, g, b


# ---------------------------------------------------------------- JPEG


def ppm(width, height, grey=False):
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x % SIDE, y % SIDE)
            rows += bytes([(r * 3 + g * 6 + b) // 10]) if grey else bytes([r, g, b])
    return b"%s\n%d %d\n255\n" % (b"P5" if grey else b"P6", width, height) + bytes(rows)


def run(args, data):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


def twelve_bit(jpeg):
    """A baseline file relabelled as 12-bit extended sequential (SOF1, precision 12):
    the structure of a real one, which the 8-bit decoder must refuse."""
    at = jpeg.index(b"\xff\xc0")
    return jpeg[:at] + b"\xff\xc1" + jpeg[at + 2 : at + 4] + b"\x0c" + jpeg[at + 5 :]


def jpegs():
    if not shutil.which("cjpeg"):
        sys.exit("make_fuzz_seeds: cjpeg not found (tools/setup.sh installs libjpeg-turbo-progs)")
    colour = ppm(SIDE, SIDE)
    wide = ppm(2 * SIDE, SIDE)  # two MCUs per row even at 4:2:0
    grey = ppm(SIDE, SIDE, grey=True)
    cjpeg = ["cjpeg", "-quality", "85"]
    out = {
        "seed-jpeg-420.jpg": run(cjpeg + ["-sample", "2x2"], wide),
        "seed-jpeg-422.jpg": run(cjpeg + ["-sample", "2x1"], wide),
        "seed-jpeg-440.jpg": run(cjpeg + ["-sample", "1x2"], colour),
        "seed-jpeg-444.jpg": run(cjpeg + ["-sample", "1x1"], colour),
        "seed-jpeg-grey.jpg": run(cjpeg + ["-grayscale"], grey),
        "seed-jpeg-optimised.jpg": run(cjpeg + ["-optimize", "-sample", "1x1"], colour),
        "seed-jpeg-restart.jpg": run(cjpeg + ["-restart", "1B", "-sample", "2x2"], wide),
        "seed-jpeg-progressive.jpg": run(cjpeg + ["-progressive", "-sample", "2x2"], wide),
        "seed-jpeg-progressive-444-restart.jpg": run(
            cjpeg + ["-progressive", "-restart", "2B", "-sample", "1x1"], colour
        ),
        "seed-jpeg-arithmetic.jpg": run(cjpeg + ["-arithmetic"], colour),
    }
    out["seed-jpeg-12bit.jpg"] = twelve_bit(out["seed-jpeg-444.jpg"])
    out["seed-jpeg-comment.jpg"] = run(["wrjpgcom", "-comment", "fuzz seed"], out["seed-jpeg-422.jpg"])
    out["seed-jpeg-progressive-grey.jpg"] = run(["jpegtran", "-progressive"], out["seed-jpeg-grey.jpg"])
    return out


# ---------------------------------------------------------------- PNG


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(rows, bpp):
    """Each row with the next of the five filter types in turn."""
    out = bytearray()
    prior = bytes(len(rows[0])) if rows else b""
    for i, row in enumerate(rows):
        kind = i % 5
        line = bytearray()
        for j, v in enumerate(row):
            a = row[j - bpp] if j >= bpp else 0
            b = prior[j]
            c = prior[j - bpp] if j >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            line.append((v - pred) & 255)
        out += bytes([kind]) + line
        prior = row
    return bytes(out)


def pack_row(samples, depth):
    """Samples (ints) of one row at a bit depth of 1, 2, 4, 8 or 16."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(width, height, colour_type, depth, sample, extra=b"", interlace=False):
    """sample(x, y) -> tuple of channel values at `depth`."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    bpp = max(1, channels * depth // 8)

    def image(xs, ys):
        return [pack_row([v for x in xs for v in sample(x, y)], depth) for y in ys]

    if interlace:
        data = b""
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, width, dx), range(y0, height, dy)
            if len(xs) and len(ys):
                data += filtered(image(xs, ys), bpp)
    else:
        data = filtered(image(range(width), range(height)), bpp)
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlace else 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + extra
        + chunk(b"IDAT", zlib.compress(data, 9))
        + chunk(b"IEND", b"")
    )


def pngs():
    def rgb16(x, y):
        return tuple(v * 257 for v in pixel(x, y))

    def rgba16(x, y):
        return rgb16(x, y) + ((x * 4369) % 65536,)

    def grey(depth):
        return lambda x, y: ((x + y) % (1 << depth),)

    palette = b"".join(bytes(pixel(i, 15 - i)) for i in range(16))
    alpha = bytes([0, 64, 128, 192, 255, 255, 32, 0])  # shorter than the palette, as allowed
    index = lambda x, y: ((x + 3 * y) % 16,)
    plte = chunk(b"PLTE", palette) + chunk(b"tRNS", alpha)
    return {
        "seed-png-rgb16.png": png(SIDE, SIDE, 2, 16, rgb16),
        "seed-png-rgba16-interlaced.png": png(SIDE, SIDE, 6, 16, rgba16, interlace=True),
        "seed-png-grey16-trns.png": png(SIDE, SIDE, 0, 16, lambda x, y: (x * 4000,), chunk(b"tRNS", b"\x00\x00")),
        "seed-png-palette-trns.png": png(SIDE, SIDE, 3, 4, index, plte),
        "seed-png-palette-interlaced.png": png(13, 11, 3, 8, index, plte, interlace=True),
        "seed-png-rgb-interlaced.png": png(13, 11, 2, 8, pixel, interlace=True),
        "seed-png-rgb-trns.png": png(SIDE, SIDE, 2, 8, pixel, chunk(b"tRNS", b"\x00\xff\x00\x00\x00\x20")),
        "seed-png-grey1.png": png(SIDE + 3, 5, 0, 1, grey(1)),
        "seed-png-grey2-interlaced.png": png(9, 9, 0, 2, grey(2), interlace=True),
        "seed-png-grey-alpha.png": png(SIDE, 7, 4, 8, lambda x, y: (x * 16, y * 32)),
    }


# ---------------------------------------------------------------- GIF


def lzw(indices, min_size):
    """GIF's variable-length LZW, one clear code at the start."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    size, next_code, emitted = min_size + 1, end + 1, 0
    table = {bytes([i]): i for i in range(clear)}
    out, acc, bits = bytearray(), 0, 0

    def put(code):
        nonlocal acc, bits
        acc |= code << bits
        bits += size
        while bits >= 8:
            out.append(acc & 255)
            acc >>= 8
            bits -= 8

    def emitted_one():
        # The decoder widens its codes once its table (one entry behind ours)
        # reaches the next power of two.
        nonlocal size, emitted
        emitted += 1
        if end + emitted == (1 << size) and size < 12:
            size += 1

    put(clear)
    word = b""
    for i in indices:
        longer = word + bytes([i])
        if longer in table:
            word = longer
            continue
        put(table[word])
        assert next_code < 4096, "picture too large for one table"
        table[longer] = next_code
        next_code += 1
        emitted_one()
        word = bytes([i])
    if word:
        put(table[word])
        emitted_one()
    put(end)
    if bits:
        out.append(acc & 255)
    blocks = b"".join(bytes([len(out[i : i + 255])]) + out[i : i + 255] for i in range(0, len(out), 255))
    return bytes([min_size]) + blocks + b"\x00"


def gif_palette(colours):
    size = 2
    while size < len(colours):
        size *= 2
    table = b"".join(bytes(c) for c in colours) + bytes(3 * (size - len(colours)))
    return table, size.bit_length() - 2  # the size field: 2^(n+1) entries


def interlaced_order(height):
    return [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, height, step)]


def gif_frame(x, y, w, h, index, disposal=0, transparent=None, delay=5, palette=None, interlace=False):
    control = b"\x21\xf9\x04" + bytes([(disposal << 2) | (1 if transparent is not None else 0)])
    control += struct.pack("<H", delay) + bytes([transparent or 0]) + b"\x00"
    flags, local = 0, b""
    if palette is not None:
        local, bits = gif_palette(palette)
        flags |= 0x80 | bits
    if interlace:
        flags |= 0x40
    rows = interlaced_order(h) if interlace else range(h)
    indices = [index(cx, cy) for cy in rows for cx in range(w)]
    descriptor = b"\x2c" + struct.pack("<HHHH", x, y, w, h) + bytes([flags])
    return control + descriptor + local + lzw(indices, 4 if palette is None or len(palette) > 4 else 2)


def gif(width, height, frames, palette=None, background=0, loop=True):
    flags, table = 0, b""
    if palette is not None:
        table, bits = gif_palette(palette)
        flags = 0x80 | 0x70 | bits
    out = b"GIF89a" + struct.pack("<HH", width, height) + bytes([flags, background, 0]) + table
    if loop:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    return out + b"".join(frames) + b"\x3b"


def gifs():
    colours = [pixel(i, i) for i in range(16)]
    checker = lambda x, y: (x // 2 + y // 2) % 16
    disposal = gif(
        SIDE,
        SIDE,
        [
            gif_frame(0, 0, SIDE, SIDE, checker, disposal=1),
            gif_frame(2, 2, 8, 8, lambda x, y: 3 if (x + y) % 3 else 0, disposal=2, transparent=0),
            gif_frame(4, 4, 8, 8, lambda x, y: 5, disposal=3, transparent=1, delay=0),
            gif_frame(6, 0, 10, 6, lambda x, y: (x + 2 * y) % 16, disposal=0, delay=12),
            gif_frame(0, 8, 16, 8, lambda x, y: 9 if x < y else 0, disposal=2, transparent=9),
        ],
        colours,
        background=7,
    )
    local = gif(
        SIDE,
        SIDE,
        [
            gif_frame(0, 0, SIDE, SIDE, checker, palette=colours),
            gif_frame(4, 4, 8, 8, lambda x, y: (x ^ y) & 3, palette=[(255, 0, 0), (0, 255, 0), (0, 0, 255), (9, 9, 9)]),
            gif_frame(0, 0, 8, 4, lambda x, y: 1, palette=[(1, 2, 3), (250, 250, 0)], transparent=0, disposal=2),
        ],
        None,
    )
    interlaced = gif(13, 11, [gif_frame(0, 0, 13, 11, lambda x, y: (x + y) % 16, interlace=True)], colours, loop=False)
    return {
        "seed-gif-disposal-modes.gif": disposal,
        "seed-gif-local-palettes.gif": local,
        "seed-gif-interlaced.gif": interlaced,
    }


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "picture_decode_corpus"
    )
    files = {**jpegs(), **pngs(), **gifs()}
    for name, data in sorted(files.items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(f"{len(data):6d}  {name}")


if __name__ == "__main__":
    main()
