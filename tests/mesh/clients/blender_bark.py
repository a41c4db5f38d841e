# Renders the bark of a mesh file in Blender (Cycles, on the CPU) for the
# colour check: the branches alone, lit by one sun on a black world, seen
# from the front, shown through the Standard view (Filmic would pale every
# colour), so that each pixel is the bark's colour times its shading.
#   blender -b --factory-startup --python-exit-code 1 -P blender_bark.py -- tree.glb bark.png
import math
import sys

import numpy
numpy.bool = bool  # Debian's Blender 3.4 glTF importer still uses it

import bpy  # noqa: E402
from mathutils import Vector  # noqa: E402

source, output = sys.argv[sys.argv.index('--') + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=source)
for o in list(bpy.data.objects):
    if o.type == 'MESH' and not o.name.endswith('Branches'):
        bpy.data.objects.remove(o, do_unlink=True)
meshes = [o for o in bpy.data.objects if o.type == 'MESH']
if not meshes:
    raise SystemExit('no branches in ' + source)
corners = [o.matrix_world @ Vector(c) for o in meshes for c in o.bound_box]
low = Vector([min(c[i] for c in corners) for i in range(3)])
high = Vector([max(c[i] for c in corners) for i in range(3)])
centre = (low + high) / 2
size = max(high - low)

scene = bpy.context.scene
camera = bpy.data.objects.new('camera', bpy.data.cameras.new('camera'))
scene.collection.objects.link(camera)
camera.location = centre + Vector((0.35 * size, -1.9 * size, 0.3 * size))
camera.rotation_euler = (centre - camera.location).to_track_quat('-Z', 'Y').to_euler()
camera.data.lens = 50
scene.camera = camera
sun = bpy.data.objects.new('sun', bpy.data.lights.new('sun', 'SUN'))
sun.data.energy = 3
sun.rotation_euler = (math.radians(50), math.radians(10), math.radians(-30))
scene.collection.objects.link(sun)
world = bpy.data.worlds.new('black')
world.use_nodes = True
world.node_tree.nodes['Background'].inputs['Color'].default_value = (0, 0, 0, 1)
scene.world = world
scene.view_settings.view_transform = 'Standard'
scene.render.engine = 'CYCLES'
scene.cycles.device = 'CPU'
scene.cycles.samples = 16
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = 320, 240
scene.render.image_settings.color_mode = 'RGB'
scene.render.dither_intensity = 0  # the black stays black
scene.render.filepath = output
bpy.ops.render.render(write_still=True)
