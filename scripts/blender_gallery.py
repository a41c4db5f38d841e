# Renders trees side by side in one Blender scene (Eevee), for the picture of
# docs/mesh.md that sets our presets beside another generator's trees:
#   blender -b --factory-startup -P scripts/blender_gallery.py -- OUT.png LABEL=FILE.glb...
# The trees stand in pairs, one above the other in a column (the first of a
# pair in the upper row), each row on a strip of grey-green ground, lit by
# one sun and a pale sky, seen from the front by an orthographic camera; each
# is labelled above its crown.
import math
import sys

import numpy
numpy.bool = bool  # Debian's Blender 3.4 glTF importer still uses it

import bpy  # noqa: E402
from mathutils import Vector  # noqa: E402

args = sys.argv[sys.argv.index('--') + 1:]
output, trees = args[0], [a.split('=', 1) for a in args[1:]]
bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene


def bounds(objects):
    corners = [o.matrix_world @ Vector(c) for o in objects if o.type == 'MESH' for c in o.bound_box]
    low = Vector([min(c[i] for c in corners) for i in range(3)])
    high = Vector([max(c[i] for c in corners) for i in range(3)])
    return low, high


def flat(name, colour):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    m.node_tree.nodes['Principled BSDF'].inputs['Base Color'].default_value = (*colour, 1)
    m.node_tree.nodes['Principled BSDF'].inputs['Roughness'].default_value = 1
    return m


imported = []
for label, path in trees:
    before = set(bpy.data.objects)
    bpy.ops.import_scene.gltf(filepath=path)
    objects = [o for o in bpy.data.objects if o not in before]
    imported.append((label, objects) + bounds(objects))
tallest = max(high.z - low.z for _, _, low, high in imported)
# Pairs in columns: the first of each pair in the upper row, the second below
# it; each row on a strip of ground of its own.
gap, row_height = 0.15 * tallest, 1.3 * tallest
columns = [imported[i:i + 2] for i in range(0, len(imported), 2)]
x = 0.0
for column in columns:
    width = max(high.x - low.x for _, _, low, high in column)
    for row, (label, objects, low, high) in enumerate(column):
        base = Vector((x + width / 2, 0, (1 - row) * row_height))
        shift = base - Vector(((low.x + high.x) / 2, (low.y + high.y) / 2, low.z))
        for o in objects:
            if o.parent is None:
                o.location += shift
        bpy.ops.object.text_add(location=base + Vector((0, 0, high.z - low.z + 0.05 * tallest)),
                                rotation=(math.radians(90), 0, 0))
        text = bpy.context.object
        text.data.body = label
        text.data.align_x = 'CENTER'
        text.data.size = 0.075 * tallest
        text.data.materials.append(flat('label', (0.05, 0.05, 0.05)))
    x += width + gap
total = x - gap
ground = flat('ground', (0.30, 0.33, 0.24))
for row in range(2):
    bpy.ops.mesh.primitive_plane_add(size=1, location=(total / 2, 0, row * row_height))
    plane = bpy.context.object
    plane.scale = (total + 2 * gap, 0.8 * tallest, 1)
    plane.data.materials.append(ground)

camera = bpy.data.objects.new('camera', bpy.data.cameras.new('camera'))
scene.collection.objects.link(camera)
camera.data.type = 'ORTHO'
camera.data.ortho_scale = total * 1.06
# A little from above, so that the ground and the shadows show.
tilt = math.radians(5)
frame_height = 2 * row_height
camera.rotation_euler = (math.pi / 2 - tilt, 0, 0)
middle = Vector((total / 2, 0, frame_height / 2 - 0.12 * tallest))
camera.location = middle + Vector((0, -math.cos(tilt), math.sin(tilt))) * tallest * 10
camera.data.clip_end = tallest * 40
scene.camera = camera
scene.render.resolution_x = 1400
scene.render.resolution_y = int(1400 * frame_height / (total * 1.06))

sun = bpy.data.objects.new('sun', bpy.data.lights.new('sun', 'SUN'))
sun.data.energy = 4
sun.data.angle = math.radians(3)
sun.rotation_euler = (math.radians(50), math.radians(-25), math.radians(-20))
scene.collection.objects.link(sun)
world = bpy.data.worlds.new('sky')
world.use_nodes = True
world.node_tree.nodes['Background'].inputs['Color'].default_value = (0.62, 0.72, 0.85, 1)
world.node_tree.nodes['Background'].inputs['Strength'].default_value = 0.9
scene.world = world

# The Standard view shows the materials' colours as they are.
scene.view_settings.view_transform = 'Standard'
scene.render.engine = 'BLENDER_EEVEE'
scene.eevee.taa_render_samples = 32
scene.eevee.use_gtao = True
scene.eevee.use_soft_shadows = True
scene.eevee.shadow_cascade_size = '4096'
sun.data.shadow_cascade_max_distance = tallest * 30
# Leaves cut out by their alpha cast their cut-out shadows.
for m in bpy.data.materials:
    if m.blend_method in ('CLIP', 'HASHED', 'BLEND'):
        m.blend_method = 'CLIP'
        m.shadow_method = 'CLIP'
scene.render.image_settings.file_format = 'PNG'
scene.render.image_settings.color_mode = 'RGB'
scene.render.image_settings.compression = 100
scene.render.filepath = output
bpy.ops.render.render(write_still=True)
print('rendered', output, scene.render.resolution_x, scene.render.resolution_y)
