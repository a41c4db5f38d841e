#!/usr/bin/env python3
"""The exact bounds of the shapes a scene file declares, as POV-Ray places them.

    python3 scene_bounds.py SCENE

Cones: the two end discs. Leaves: the record's sphere scaled, then scaled by
s, rotated about x, then y, then z (degrees), then moved; its extent along
each axis is the length of that row of the linear map. Prints the low and
the high corner, six numbers, in POV-Ray's axes.
"""
import math
import re
import sys

NUMBER = r'\s*(-?[0-9.]+E[-+][0-9]+|-?[0-9.]+)\s*'
VECTOR = r'<' + NUMBER + ',' + NUMBER + ',' + NUMBER + '>'
CONE = re.compile(r'cone \{\s*' + VECTOR + ',' + NUMBER + VECTOR + ',' + NUMBER + r'\}')
LEAF = re.compile(r'(?:sphere \{\s*' + VECTOR + ',' + NUMBER + 'scale' + r'\s*' + VECTOR +
                  r'|object\{.*)\s*scale' + NUMBER + 'rotate' + r'\s*' + VECTOR +
                  r'translate\s*' + VECTOR + r'\s*\}')


def rotation(a, b, c):
    a, b, c = (math.radians(v) for v in (a, b, c))
    rx = [[1, 0, 0], [0, math.cos(a), -math.sin(a)], [0, math.sin(a), math.cos(a)]]
    ry = [[math.cos(b), 0, math.sin(b)], [0, 1, 0], [-math.sin(b), 0, math.cos(b)]]
    rz = [[math.cos(c), -math.sin(c), 0], [math.sin(c), math.cos(c), 0], [0, 0, 1]]

    def mul(p, q):
        return [[sum(p[i][k] * q[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    return mul(rz, mul(ry, rx))


def main():
    low, high = [math.inf] * 3, [-math.inf] * 3

    def add(centre, extent):
        for i in range(3):
            low[i] = min(low[i], centre[i] - extent[i])
            high[i] = max(high[i], centre[i] + extent[i])

    for line in open(sys.argv[1], encoding='latin-1'):
        m = CONE.match(line)
        if m:
            v = [float(x) for x in m.groups()]
            base, r0, cap, r1 = v[0:3], abs(v[3]), v[4:7], abs(v[7])
            axis = [c - b for b, c in zip(base, cap)]
            length = math.sqrt(sum(a * a for a in axis)) or 1.0
            n = [a / length for a in axis]
            for point, r in ((base, r0), (cap, r1)):
                add(point, [r * math.sqrt(max(0.0, 1 - n[i] * n[i])) for i in range(3)])
            continue
        m = LEAF.match(line)
        if m:
            g = m.groups()
            if g[0] is None:
                centre, radius, shape = [0, 1, 0], 1.0, [1, 2, 0.5]
            else:
                centre, radius, shape = [float(x) for x in g[0:3]], float(g[3]), [float(x) for x in g[4:7]]
            s = float(g[7])
            rot = rotation(*(float(x) for x in g[8:11]))
            move = [float(x) for x in g[11:14]]
            linear = [[rot[i][j] * s * shape[j] * radius for j in range(3)] for i in range(3)]
            local = [shape[j] * centre[j] * s for j in range(3)]
            middle = [sum(rot[i][j] * local[j] for j in range(3)) + move[i] for i in range(3)]
            add(middle, [math.sqrt(sum(x * x for x in row)) for row in linear])
    print(' '.join('%.9g' % v for v in low + high))


if __name__ == '__main__':
    main()
