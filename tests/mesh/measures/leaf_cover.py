#!/usr/bin/env python3
"""How much of a tree's silhouette its leaves cover, front and side.

    /usr/bin/python3 leaf_cover.py SIZE TREE.obj

The OBJ file's triangles are filled, seen along -z (the front) and along x
(the side), into SIZE x SIZE pixels framed on the tree's bounds; a pixel
belongs to a triangle when its centre lies in it. A triangle of a material
whose .mtl gives a `map_d` image (the leaf cards) covers a pixel only where
that image's alpha, at the pixel centre's texture coordinates, is at least
one half: the cut-out a renderer makes with glTF's default alpha cutoff.
The cover is the share of the silhouette's pixels (bark or leaf) that leaf
pixels are; a leaf behind a branch counts, as a silhouette has no depth.
Prints `front F side S`.
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'render'))
from png_colours import pixels  # noqa: E402


def png_alpha(path):
    """The alpha of an 8-bit RGBA PNG, rows from the top, as floats 0..1."""
    with open(path, 'rb') as f:
        width, height = struct.unpack('>II', f.read(24)[16:24])
    alpha = np.fromiter((p[3] for p in pixels(path, alpha=True)), dtype=np.float64,
                        count=width * height)
    return alpha.reshape(height, width) / 255.0


def read_obj(path):
    """Positions, texture coordinates, and faces as (material, corners)."""
    points, uvs, faces = [], [], []
    material = None
    with open(path) as f:
        for line in f:
            if line.startswith('v '):
                points.append([float(x) for x in line.split()[1:4]])
            elif line.startswith('vt '):
                uvs.append([float(x) for x in line.split()[1:3]])
            elif line.startswith('usemtl '):
                material = line.split()[1]
            elif line.startswith('f '):
                corners = [w.split('/') for w in line.split()[1:4]]
                faces.append((material, [int(c[0]) - 1 for c in corners],
                              [int(c[1]) - 1 if len(c) > 1 and c[1] else -1 for c in corners]))
    return np.array(points), np.array(uvs) if uvs else np.zeros((0, 2)), faces


def cut_outs(obj):
    """The alpha image of each material with a map_d, from the .mtl."""
    images, name = {}, None
    mtl = obj[:-4] + '.mtl'
    with open(mtl) as f:
        for line in f:
            words = line.split()
            if words[:1] == ['newmtl']:
                name = words[1]
            elif words[:1] == ['map_d']:
                images[name] = png_alpha(os.path.join(os.path.dirname(mtl), words[1]))
    return images


def fill(points, uvs, faces, images, axes, size):
    a, b = axes
    lo = points[:, [a, b]].min(axis=0)
    hi = points[:, [a, b]].max(axis=0)
    extent = max(hi - lo) * 1.05 or 1.0
    origin = (lo + hi) / 2 - extent / 2
    xy = (points[:, [a, b]] - origin) * (size / extent)
    tree = np.zeros((size, size), dtype=bool)
    leaf = np.zeros((size, size), dtype=bool)
    for material, corners, uv_corners in faces:
        (x0, y0), (x1, y1), (x2, y2) = xy[corners]
        area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
        if area == 0:
            continue
        left, right = max(0, int(min(x0, x1, x2) - 0.5)), min(size - 1, int(max(x0, x1, x2) + 0.5))
        low, high = max(0, int(min(y0, y1, y2) - 0.5)), min(size - 1, int(max(y0, y1, y2) + 0.5))
        if left > right or low > high:
            continue
        x, y = np.meshgrid(np.arange(left, right + 1) + 0.5, np.arange(low, high + 1) + 0.5)
        w0 = ((x1 - x) * (y2 - y) - (x2 - x) * (y1 - y)) / area
        w1 = ((x2 - x) * (y0 - y) - (x0 - x) * (y2 - y)) / area
        w2 = 1 - w0 - w1
        inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
        image = images.get(material)
        if image is not None:
            t = uvs[uv_corners]
            u = w0 * t[0, 0] + w1 * t[1, 0] + w2 * t[2, 0]
            v = w0 * t[0, 1] + w1 * t[1, 1] + w2 * t[2, 1]
            h, w = image.shape
            # OBJ counts v from the image's bottom row.
            col = np.clip((u * w).astype(int), 0, w - 1)
            row = np.clip(((1 - v) * h).astype(int), 0, h - 1)
            inside &= image[row, col] >= 0.5
        if material in images or (image is None and 'Leaf' in (material or '')):
            leaf[low:high + 1, left:right + 1] |= inside
        tree[low:high + 1, left:right + 1] |= inside
    return tree, leaf


def main():
    size, path = int(sys.argv[1]), sys.argv[2]
    points, uvs, faces = read_obj(path)
    images = cut_outs(path)
    figures = []
    for view, axes in (('front', (0, 1)), ('side', (2, 1))):
        tree, leaf = fill(points, uvs, faces, images, axes, size)
        figures.append('%s %.4f' % (view, leaf.sum() / max(1, tree.sum())))
    print(' '.join(figures))


if __name__ == '__main__':
    main()
