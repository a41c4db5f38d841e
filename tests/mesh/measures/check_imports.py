#!/usr/bin/env python3
"""Checks Blender's imports (the JSON lines of blender_import.py, on stdin).

    python3 check_imports.py WORK BRANCH_TRIANGLES LEAF_TRIANGLES

Each file is WORK/TREE/tree.EXT beside the tree's scene and bounds.txt (from
scene_bounds.py). Prints one line a file; exits with 1 when any is wrong.
"""
import json
import os
import re
import sys


def main():
    work, branch_triangles, leaf_triangles = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    failed = False
    for line in sys.stdin:
        imported = json.loads(line)
        folder = os.path.dirname(imported['file'])
        label = os.path.relpath(imported['file'], work)
        scene = open(os.path.join(folder, 'treedefl.inc'), encoding='latin-1').read()
        branches = len(re.findall(r'^cone', scene, re.M))
        leaves = len(re.findall(r'^(?:sphere|object)', scene, re.M))
        named = re.search(r'^object\{(\S+)', scene, re.M)
        want = {}
        if branches:
            want['Tree1Branches'] = branches * branch_triangles
        if leaves:
            want[named.group(1) if named else 'Tree1Leaves'] = leaves * leaf_triangles
        meshes = {o['name']: o for o in imported['objects'] if o['type'] == 'MESH'}
        problems = []
        if set(meshes) != set(want):
            problems.append('mesh objects %s, expected %s' % (sorted(meshes), sorted(want)))
        for name, faces in want.items():
            o = meshes.get(name)
            if o is None:
                continue
            if o['faces'] != faces:
                problems.append('%s has %d faces, expected %d' % (name, o['faces'], faces))
            if o['uv_layers'] != 1:
                problems.append('%s has %d UV layers' % (name, o['uv_layers']))
        pov = [float(v) for v in open(os.path.join(folder, 'bounds.txt')).read().split()]
        # POV-Ray's <x, y, z> stands at Blender's (x, z, y).
        exact_low = [pov[0], pov[2], pov[1]]
        exact_high = [pov[3], pov[5], pov[4]]
        size = max(h - l for l, h in zip(exact_low, exact_high))
        # A tessellated round shape lies inside its own bounds, within the
        # sagitta of one of eight sides (under 8 % of a radius) of them.
        tolerance = 0.02 * size
        for axis, name in enumerate('xyz'):
            for got, exact, which in ((imported['low'][axis], exact_low[axis], 'low'),
                                      (imported['high'][axis], exact_high[axis], 'high')):
                if abs(got - exact) > tolerance:
                    problems.append('%s %s is %.5f, the tree\'s is %.5f' % (which, name, got, exact))
        if problems:
            failed = True
            print('FAIL [%s]: %s' % (label, '; '.join(problems)))
        else:
            print('%s: %s, bounds (%s) to (%s)' % (
                label, ', '.join('%s %d faces' % (n, meshes[n]['faces']) for n in sorted(want)),
                ', '.join('%.3f' % v for v in imported['low']),
                ', '.join('%.3f' % v for v in imported['high'])))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
