# Imports each mesh file given into an empty Blender scene and prints, per
# file, one JSON line: for each material, the image its Base Color comes
# from (its name, size, whether it is packed into the .blend, as an embedded
# glTF image is, and whether its pixels were read), whether its Alpha comes
# from the same image, its blend mode, alpha threshold and backface culling,
# and the alpha of the image's corner and centre pixels; and for each mesh
# object, the world position and texture coordinates of the corners of its
# first faces, to compare the formats' mapping by.
#   blender -b --factory-startup --python-exit-code 1 -P blender_textures.py -- FILE...
import json
import sys

# Debian's Blender 3.4 glTF importer still uses numpy.bool, which numpy 1.24
# removed; it fails on any file with normals without this.
import numpy
numpy.bool = bool

import bpy  # noqa: E402


def source_image(socket):
    """The image node a socket is fed by, through any nodes between."""
    seen = [link.from_node for link in socket.links]
    while seen:
        node = seen.pop()
        if node.type == 'TEX_IMAGE':
            return node.image
        for given in node.inputs:
            seen.extend(link.from_node for link in given.links)
    return None


def alpha_at(image, x, y):
    width, height = image.size
    pixels = numpy.empty(width * height * 4, dtype=numpy.float32)
    image.pixels.foreach_get(pixels)
    return float(pixels[(y * width + x) * 4 + 3])


def describe(material):
    nodes = material.node_tree.nodes if material.use_nodes else []
    shader = next((n for n in nodes if n.type == 'BSDF_PRINCIPLED'), None)
    found = {'name': material.name, 'blend': material.blend_method,
             'threshold': round(material.alpha_threshold, 3),
             'culling': material.use_backface_culling}
    if shader is None:
        return found
    image = source_image(shader.inputs['Base Color'])
    if image is not None:
        width, height = image.size
        found['image'] = {'name': image.name, 'size': [width, height],
                          'packed': image.packed_file is not None,
                          'read': bool(image.has_data)}
        if width and height:
            found['image']['corner_alpha'] = alpha_at(image, 0, 0)
            found['image']['centre_alpha'] = alpha_at(image, width // 4, height // 2)
    alpha = source_image(shader.inputs['Alpha'])
    found['alpha_image'] = alpha.name if alpha is not None else None
    return found


def import_file(path):
    for collection in (bpy.data.objects, bpy.data.meshes, bpy.data.materials, bpy.data.images):
        for item in list(collection):
            collection.remove(item)
    if path.endswith('.obj'):
        bpy.ops.wm.obj_import(filepath=path)
    else:
        bpy.ops.import_scene.gltf(filepath=path)
    corners = {}
    for obj in bpy.data.objects:
        if obj.type != 'MESH' or not obj.data.uv_layers:
            continue
        mesh, uv = obj.data, obj.data.uv_layers[0].data
        matrix = obj.matrix_world
        corners[obj.name] = [list(matrix @ mesh.vertices[mesh.loops[k].vertex_index].co) +
                             list(uv[k].uv)
                             for polygon in mesh.polygons[:200] for k in polygon.loop_indices]
    return {'file': path, 'materials': [describe(m) for m in bpy.data.materials],
            'corners': corners}


for path in sys.argv[sys.argv.index('--') + 1:]:
    print('TEXTURES ' + json.dumps(import_file(path)), flush=True)
