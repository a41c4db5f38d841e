#!/usr/bin/env python3
"""Triangle counts and silhouettes of the levels of detail of a tree.

    python3 lod_silhouettes.py SIZE LOD0.obj LOD1.obj ...

Each OBJ file's triangles are filled, seen along -z (the front) and along x
(the side), into SIZE x SIZE pixels framed on the first file's bounds; a pixel
belongs to the silhouette when its centre lies in a triangle. Prints one line
a file: its triangle count, its share of the first file's, and the
intersection over union of its front and side silhouettes with the first's.
"""
import sys


def read_obj(path):
    points, faces = [], []
    with open(path) as f:
        for line in f:
            if line.startswith('v '):
                points.append(tuple(float(x) for x in line.split()[1:4]))
            elif line.startswith('f '):
                faces.append(tuple(int(w.split('/')[0]) - 1 for w in line.split()[1:4]))
    return points, faces


def fill(points, faces, axes, frame, size):
    """The set of pixels (row * size + column) the triangles cover."""
    (lo_a, lo_b), scale = frame
    a, b = axes
    covered = set()
    for face in faces:
        p = [((points[i][a] - lo_a) * scale, (points[i][b] - lo_b) * scale) for i in face]
        (x0, y0), (x1, y1), (x2, y2) = p
        area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
        if area == 0:
            continue
        left = max(0, int(min(x0, x1, x2) - 0.5))
        right = min(size - 1, int(max(x0, x1, x2) + 0.5))
        low = max(0, int(min(y0, y1, y2) - 0.5))
        high = min(size - 1, int(max(y0, y1, y2) + 0.5))
        for row in range(low, high + 1):
            y = row + 0.5
            for col in range(left, right + 1):
                x = col + 0.5
                w0 = (x1 - x) * (y2 - y) - (x2 - x) * (y1 - y)
                w1 = (x2 - x) * (y0 - y) - (x0 - x) * (y2 - y)
                w2 = (x0 - x) * (y1 - y) - (x1 - x) * (y0 - y)
                if (w0 >= 0 and w1 >= 0 and w2 >= 0) or (w0 <= 0 and w1 <= 0 and w2 <= 0):
                    covered.add(row * size + col)
    return covered


def frame_of(points, axes, size):
    a, b = axes
    lo = [min(p[a] for p in points), min(p[b] for p in points)]
    hi = [max(p[a] for p in points), max(p[b] for p in points)]
    extent = max(hi[0] - lo[0], hi[1] - lo[1]) * 1.05 or 1.0
    centre = [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2]
    return ((centre[0] - extent / 2, centre[1] - extent / 2), size / extent)


def main():
    size = int(sys.argv[1])
    views = {'front': (0, 1), 'side': (2, 1)}
    first = None
    for path in sys.argv[2:]:
        points, faces = read_obj(path)
        if first is None:
            frames = {v: frame_of(points, axes, size) for v, axes in views.items()}
            first = (len(faces), {v: fill(points, faces, axes, frames[v], size)
                                  for v, axes in views.items()})
        figures = []
        for v, axes in views.items():
            mine = fill(points, faces, axes, frames[v], size)
            theirs = first[1][v]
            either = len(mine | theirs)
            figures.append('%s %.4f' % (v, len(mine & theirs) / either if either else 1.0))
        print('%s triangles %d share %.4f %s' % (path, len(faces), len(faces) / first[0],
                                                  ' '.join(figures)))


if __name__ == '__main__':
    main()
