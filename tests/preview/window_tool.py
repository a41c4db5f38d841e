#!/usr/bin/env python3
"""Looks at the preview window from outside: its screenshot (an X window dump, as
xwd writes it), and closing it as a window manager's close button does.

    python3 window_tool.py check SHOT.xwd GOLDEN.png SCALE
        The window shows the golden snapshot's picture through its palette,
        each pixel a SCALE x SCALE square, and the default tree's trunk in
        the branch colour where the views put it. Prints what differs; exits
        0 when nothing does.
    python3 window_tool.py png SHOT.xwd OUT.png
        Writes the screenshot as an indexed-colour PNG (for the README).
    python3 window_tool.py close WINDOW-ID
        Asks the window to close (WM_DELETE_WINDOW) on the display in DISPLAY.
"""
import ctypes
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'golden'))
import pngdiff  # noqa: E402

BRANCH_COLOUR = 104


def read_xwd(path):
    """Width, height and rows of (red, green, blue) of a 24- or 32-bit TrueColor dump."""
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    (header_size, version, _format, _depth, width, height, _xoffset, byte_order, _unit,
     _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask,
     blue_mask, _bits_per_rgb, _entries, ncolors) = fields[:20]
    if version != 7 or bits_per_pixel not in (24, 32):
        raise ValueError('%s: not a 24- or 32-bit window dump' % path)
    pos = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = 'little' if byte_order == 0 else 'big'

    def component(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return ((value & mask) >> shift) * 255 // (mask >> shift)

    rows = []
    for y in range(height):
        line = data[pos + y * bytes_per_line:pos + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            v = int.from_bytes(line[x * step:(x + 1) * step], order)
            row.append((component(v, red_mask), component(v, green_mask),
                        component(v, blue_mask)))
        rows.append(row)
    return width, height, rows


def check(shot, golden, scale):
    width, height, rows = read_xwd(shot)
    gw, gh, palette, pixels = pngdiff.read(golden)
    colour = [tuple(palette[3 * i:3 * i + 3]) for i in range(len(palette) // 3)]
    problems = []
    if (width, height) != (gw * scale, gh * scale):
        return ['window is %dx%d, expected %dx%d' % (width, height, gw * scale, gh * scale)]
    # The trunk of the default tree: front view column 80 and side view
    # column 240, rows 179 to 199; the top view's single pixel (80, 63).
    trunk = [(80, r) for r in range(179, 200)] + [(240, r) for r in range(179, 200)] + [(80, 63)]
    for c, r in trunk:
        for dy in range(scale):
            for dx in range(scale):
                got = rows[r * scale + dy][c * scale + dx]
                if got != colour[BRANCH_COLOUR]:
                    problems.append('trunk pixel (%d, %d) shows %r, not the branch colour %r'
                                    % (c, r, got, colour[BRANCH_COLOUR]))
                    break
    wrong = 0
    for y in range(height):
        for x in range(width):
            want = colour[pixels[(y // scale) * gw + x // scale]]
            if rows[y][x] != want:
                if wrong == 0:
                    problems.append('window pixel (%d, %d) shows %r, the picture has %r'
                                    % (x, y, rows[y][x], want))
                wrong += 1
    if wrong:
        problems.append('%d window pixels differ from the picture' % wrong)
    return problems


def write_png(shot, out):
    width, height, rows = read_xwd(shot)
    colours = sorted({p for row in rows for p in row})
    if len(colours) > 256:
        raise ValueError('more than 256 colours')
    index = {c: i for i, c in enumerate(colours)}
    raw = b''.join(b'\0' + bytes(index[p] for p in row) for row in rows)

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))

    with open(out, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 3, 0, 0, 0)))
        f.write(chunk(b'PLTE', b''.join(bytes(c) for c in colours)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong),
                ('message_type', ctypes.c_ulong), ('format', ctypes.c_int),
                ('data', ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [('client', ClientMessage), ('pad', ctypes.c_long * 24)]


def close(window):
    x11 = ctypes.CDLL('libX11.so.6')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise OSError('cannot open the display')
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b'WM_PROTOCOLS', 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
    event.client.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def main(argv):
    if len(argv) == 5 and argv[1] == 'check':
        problems = check(argv[2], argv[3], int(argv[4]))
        for p in problems[:10]:
            print(p)
        return 1 if problems else 0
    if len(argv) == 4 and argv[1] == 'png':
        write_png(argv[2], argv[3])
        return 0
    if len(argv) == 3 and argv[1] == 'close':
        close(int(argv[2], 0))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
