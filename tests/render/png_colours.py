#!/usr/bin/env python3
"""Counts the pixels of an 8-bit RGB or RGBA PNG near each of the given pigments.

    python3 png_colours.py IMAGE.png COLORS.INC "TEXTURE LINE" ["TEXTURE LINE" ...]

A texture line reads "pigment { color NAME }", NAME declared in COLORS.INC
(POV-Ray's "color red R green G blue B" and "rgb <R, G, B>" forms), or
"pigment { color rgb <R, G, B> }".
Each pigment (linear light, 0 to 1) is encoded as sRGB, as POV-Ray writes a
PNG, and a pixel counts when every component lies within 4 of it. Prints, per
texture line, the pigment and the count.
"""
import re
import struct
import sys
import zlib


def pixels(path, alpha=False):
    """The image's pixels, row by row from the top: (r, g, b), or with alpha
    (r, g, b, a), where an RGB image's alpha is 255."""
    data = open(path, 'rb').read()
    pos, idat = 8, b''
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
    if depth != 8 or colour not in (2, 6):
        raise SystemExit('%s: not an 8-bit RGB PNG' % path)
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    prev = bytearray(stride)
    for r in range(height):
        kind = raw[r * (stride + 1)]
        row = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = prev[i]
            corner = prev[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(up - corner), abs(left - corner), abs(left + up - 2 * corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        for i in range(0, stride, channels):
            if alpha:
                yield row[i], row[i + 1], row[i + 2], row[i + 3] if channels == 4 else 255
            else:
                yield row[i], row[i + 1], row[i + 2]
        prev = row


def srgb(c):
    c = min(max(c, 0.0), 1.0)
    v = 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return round(v * 255)


def pigment(colours, line):
    given = re.search(r'color\s+rgb\s*<([^>]*)>', line)
    if given:
        return tuple(float(x) for x in given.group(1).split(','))[:3]
    name = re.search(r'color\s+(\w+)', line)
    if not name:
        raise SystemExit('no colour name in the texture line %r' % line)
    found = re.search(r'#declare\s+%s\s*=\s*((?:color|rgb)[^;]*);' % name.group(1), colours)
    if not found:
        raise SystemExit('%s is not declared in colors.inc' % name.group(1))
    body = found.group(1)
    vector = re.search(r'rgb\s*<([^>]*)>', body)
    if vector:
        return tuple(float(x) for x in vector.group(1).split(','))[:3]
    value = {}
    for channel, number in re.findall(r'(red|green|blue)\s+([0-9.]+)', body):
        value[channel] = float(number)
    return tuple(value.get(c, 0.0) for c in ('red', 'green', 'blue'))


def main():
    colours = open(sys.argv[2]).read()
    pigments = [pigment(colours, line) for line in sys.argv[3:]]
    wanted = [tuple(srgb(c) for c in p) for p in pigments]
    counts = [0] * len(wanted)
    for p in pixels(sys.argv[1]):
        for i, w in enumerate(wanted):
            if all(abs(a - b) <= 4 for a, b in zip(p, w)):
                counts[i] += 1
    for p, c in zip(pigments, counts):
        print('%s %d' % (','.join('%g' % x for x in p), c))


if __name__ == '__main__':
    main()
