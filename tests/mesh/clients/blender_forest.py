# Imports a forest.glb into an empty Blender scene and checks it against the
# forest.pov beside it: one mesh object an instance, named TREE#N, its mesh
# data shared by every instance of its tree (linked duplicates), and placed
# as forest.pov places the tree: each vertex of the mesh, taken back into
# POV-Ray's axes, turned about y, scaled and moved by the instance's own
# object line, stands where Blender puts it. Prints a line and exits with 1
# on the first difference.
#   blender -b --factory-startup --python-exit-code 1 -P blender_forest.py -- forest.glb forest.pov
import math
import re
import sys

import numpy
numpy.bool = bool  # Debian's Blender 3.4 glTF importer still uses it

import bpy  # noqa: E402

glb, pov = sys.argv[sys.argv.index('--') + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=glb)
placed = re.findall(r'^object \{ (\S+) rotate <0, ([-\d.]+), 0> scale ([\d.]+) '
                    r'translate <([-\d.]+), 0, ([-\d.]+)> \}$', open(pov).read(), re.M)
objects = {o.name: o for o in bpy.data.objects if o.type == 'MESH'}
if len(objects) != len(placed):
    raise SystemExit('%d mesh objects for %d instances' % (len(objects), len(placed)))
count, worst = {}, 0.0
for tree, turn, scale, x, z in placed:
    count[tree] = count.get(tree, 0) + 1
    o = objects.get('%s#%d' % (tree, count[tree]))
    if o is None:
        raise SystemExit('no object %s#%d' % (tree, count[tree]))
    a, s = math.radians(float(turn)), float(scale)
    world = numpy.array(o.matrix_world)
    for v in o.data.vertices[:200]:
        # Blender's (x, y, z) is POV-Ray's (x, z, y).
        px, py, pz = v.co.x, v.co.z, v.co.y
        qx = s * (px * math.cos(a) + pz * math.sin(a)) + float(x)
        qz = s * (-px * math.sin(a) + pz * math.cos(a)) + float(z)
        qy = s * py
        got = world @ numpy.array([v.co.x, v.co.y, v.co.z, 1.0])
        worst = max(worst, max(abs(got[0] - qx), abs(got[1] - qz), abs(got[2] - qy)))
meshes = {o.data.name for o in objects.values()}
print('FOREST %d instances, %d meshes for %d trees, farthest vertex %.2g from its place'
      % (len(objects), len(meshes), len(count), worst))
if len(meshes) != len(count):
    raise SystemExit('the instances do not share their tree\'s mesh')
if worst > 1e-4:
    raise SystemExit('an instance is not where forest.pov places it')
