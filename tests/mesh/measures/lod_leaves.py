# How far each leaf's stalk lies from the bark of its level: prints, for
# each OBJ file of a level given, the largest distance from a leaf's stalk
# (the first vertex of its piece) to the nearest branch triangle.
#   /usr/bin/python3 lod_leaves.py LEAF_VERTICES FILE.obj [LEAF_VERTICES FILE.obj]...
# LEAF_VERTICES is the vertices of one leaf's piece in that file.
import sys

import numpy as np


def read(path):
    vertices, parts, part = [], {'branches': [], 'leaves': []}, None
    for line in open(path):
        if line.startswith('v '):
            vertices.append([float(x) for x in line.split()[1:4]])
        elif line.startswith('o '):
            part = 'leaves' if line.split()[1].endswith('Leaves') or 'Leaf' in line else 'branches'
        elif line.startswith('f '):
            parts[part].append([int(c.split('/')[0]) - 1 for c in line.split()[1:4]])
    return np.array(vertices), {k: np.array(v, dtype=int) for k, v in parts.items()}


def distances(points, a, b, c):
    """The distance from each point to the nearest of the triangles abc."""
    ab, ac = b - a, c - a
    n = np.cross(ab, ac)
    nn = np.einsum('ij,ij->i', n, n)
    keep = nn > 0
    a, b, c, ab, ac, n, nn = a[keep], b[keep], c[keep], ab[keep], ac[keep], n[keep], nn[keep]
    out = []
    for p in points:
        ap = p - a
        # Inside the prism over the face: the distance to its plane.
        t = np.einsum('ij,ij->i', ap, n) / nn
        q = p - n * t[:, None]
        inside = np.ones(len(a), bool)
        for u, v in ((a, b), (b, c), (c, a)):
            inside &= np.einsum('ij,ij->i', np.cross(v - u, q - u), n) >= 0
        best = np.where(inside, np.abs(t) * np.sqrt(nn), np.inf)
        # Else the nearest edge.
        for u, v in ((a, b), (b, c), (c, a)):
            e = v - u
            s = np.clip(np.einsum('ij,ij->i', p - u, e) / np.einsum('ij,ij->i', e, e), 0, 1)
            best = np.minimum(best, np.linalg.norm(p - (u + e * s[:, None]), axis=1))
        out.append(best.min())
    return np.array(out)


args = sys.argv[1:]
for per, path in zip(args[0::2], args[1::2]):
    vertices, parts = read(path)
    tris = vertices[parts['branches']]
    first = np.unique(parts['leaves'].min(axis=1)) if len(parts['leaves']) else []
    stalks = vertices[[k for k in first if (k - first[0]) % int(per) == 0]]
    d = distances(stalks, tris[:, 0], tris[:, 1], tris[:, 2])
    print(f'{path} {len(stalks)} leaves, farthest {d.max():.6f}')
