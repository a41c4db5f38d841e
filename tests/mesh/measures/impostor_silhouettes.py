#!/usr/bin/env python3
"""The impostor's silhouettes against level 0's, front and side.

    python3 impostor_silhouettes.py SIZE LOD0.obj LOD3.obj PICTURE.png

Level 0's triangles are filled as lod_silhouettes.py fills them (seen along
-z and along x, SIZE x SIZE pixels framed on level 0's bounds). The
impostor's silhouette in a view is its quad that faces that view (normal
along z for the front, along x for the side), as its picture's alpha cuts it
out at glTF's cutoff (1/2): a pixel belongs to it when its centre falls on
the quad at a texel of alpha 128 or more, the texel found from the corners'
texture coordinates (OBJ's v, from the image's bottom). The other quad is
seen edge on and adds nothing. Prints the intersection over union of each
view: "front F side S".
"""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, '..', '..', 'render'))
from lod_silhouettes import fill, frame_of, read_obj  # noqa: E402
from png_colours import pixels  # noqa: E402


def read_corners(path):
    """Each vertex's position, texture coordinates and normal, in file order."""
    points, uvs, normals = [], [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == 'v':
                points.append(tuple(float(x) for x in words[1:4]))
            elif words[0] == 'vt':
                uvs.append(tuple(float(x) for x in words[1:3]))
            elif words[0] == 'vn':
                normals.append(tuple(float(x) for x in words[1:4]))
    return list(zip(points, uvs, normals))


def quad_cover(corners, axes, facing, frame, size, alpha, width, height):
    """The pixels the quad facing along axis `facing` covers where its
    picture is opaque."""
    quad = [c for c in corners if abs(c[2][facing]) > 0.5]
    a, b = axes
    (lo_a, lo_b), scale = frame
    low_a = min(quad, key=lambda c: c[0][a])
    high_a = max(quad, key=lambda c: c[0][a])
    low_b = min(quad, key=lambda c: c[0][b])
    high_b = max(quad, key=lambda c: c[0][b])
    covered = set()
    for row in range(size):
        pb = lo_b + (row + 0.5) / scale
        if not low_b[0][b] <= pb <= high_b[0][b]:
            continue
        sb = (pb - low_b[0][b]) / (high_b[0][b] - low_b[0][b])
        v = low_b[1][1] + sb * (high_b[1][1] - low_b[1][1])
        y = min(height - 1, int((1 - v) * height))
        for col in range(size):
            pa = lo_a + (col + 0.5) / scale
            if not low_a[0][a] <= pa <= high_a[0][a]:
                continue
            sa = (pa - low_a[0][a]) / (high_a[0][a] - low_a[0][a])
            u = low_a[1][0] + sa * (high_a[1][0] - low_a[1][0])
            x = min(width - 1, int(u * width))
            if alpha[y * width + x] >= 128:
                covered.add(row * size + col)
    return covered


def main():
    size = int(sys.argv[1])
    points, faces = read_obj(sys.argv[2])
    corners = read_corners(sys.argv[3])
    picture = sys.argv[4]
    with open(picture, 'rb') as f:
        width, height = struct.unpack('>II', f.read(24)[16:24])
    alpha = [p[3] for p in pixels(picture, alpha=True)]
    figures = []
    for name, axes, facing in (('front', (0, 1), 2), ('side', (2, 1), 0)):
        frame = frame_of(points, axes, size)
        theirs = fill(points, faces, axes, frame, size)
        mine = quad_cover(corners, axes, facing, frame, size, alpha, width, height)
        either = len(mine | theirs)
        figures.append('%s %.4f' % (name, len(mine & theirs) / either if either else 1.0))
    print(' '.join(figures))


if __name__ == '__main__':
    main()
