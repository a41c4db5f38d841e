# Imports each mesh file given into an empty Blender scene and prints, per
# file, one JSON line: its mesh objects with their vertex, face and UV layer
# counts, and the world bounds of all of them together.
#   blender -b --factory-startup --python-exit-code 1 -P blender_import.py -- FILE...
import json
import sys

# Debian's Blender 3.4 glTF importer still uses numpy.bool, which numpy 1.24
# removed; it fails on any file with normals without this.
import numpy
numpy.bool = bool

import bpy  # noqa: E402


def import_file(path):
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj, do_unlink=True)
    for mesh in list(bpy.data.meshes):
        bpy.data.meshes.remove(mesh)
    if path.endswith('.obj'):
        bpy.ops.wm.obj_import(filepath=path)
    else:
        bpy.ops.import_scene.gltf(filepath=path)
    objects, low, high = [], [float('inf')] * 3, [float('-inf')] * 3
    for obj in bpy.data.objects:
        if obj.type != 'MESH':
            objects.append({'name': obj.name, 'type': obj.type})
            continue
        mesh = obj.data
        count = len(mesh.vertices)
        co = numpy.empty(count * 3)
        mesh.vertices.foreach_get('co', co)
        co = co.reshape(count, 3)
        matrix = numpy.array(obj.matrix_world)
        world = co @ matrix[:3, :3].T + matrix[:3, 3]
        if count:
            low = [min(a, b) for a, b in zip(low, world.min(axis=0))]
            high = [max(a, b) for a, b in zip(high, world.max(axis=0))]
        objects.append({'name': obj.name, 'type': 'MESH', 'vertices': count,
                        'faces': len(mesh.polygons), 'uv_layers': len(mesh.uv_layers),
                        'materials': [m.name for m in mesh.materials if m]})
    return {'file': path, 'objects': objects, 'low': low, 'high': high}


for path in sys.argv[sys.argv.index('--') + 1:]:
    print('MESH ' + json.dumps(import_file(path)), flush=True)
