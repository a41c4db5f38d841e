# Renders a mesh file from sylvaxis-mesh in Blender (Cycles, on the CPU), as
# the README's picture of the mesh was made:
#   blender -b --factory-startup -P scripts/blender_picture.py -- tree.glb docs/mesh.png
# The tree stands on a grey floor, lit by the sun and the sky, seen from the
# front and a little above; its edges are drawn over it, to show the mesh.
import math
import sys

import numpy
numpy.bool = bool  # Debian's Blender 3.4 glTF importer still uses it

import bpy  # noqa: E402
from mathutils import Vector  # noqa: E402

source, output = sys.argv[sys.argv.index('--') + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
if source.endswith('.obj'):
    bpy.ops.wm.obj_import(filepath=source)
else:
    bpy.ops.import_scene.gltf(filepath=source)
meshes = [o for o in bpy.data.objects if o.type == 'MESH']
corners = [o.matrix_world @ Vector(c) for o in meshes for c in o.bound_box]
low = Vector([min(c[i] for c in corners) for i in range(3)])
high = Vector([max(c[i] for c in corners) for i in range(3)])
centre = (low + high) / 2
size = max(high - low)

# The mesh's edges, as thin dark lines over its faces.
for o in meshes:
    o.modifiers.new('edges', 'WIREFRAME').use_replace = False
    o.modifiers['edges'].thickness = size * 0.0008
    edge = bpy.data.materials.new('edge')
    edge.diffuse_color = (0.02, 0.02, 0.02, 1)
    edge.use_nodes = True
    edge.node_tree.nodes['Principled BSDF'].inputs['Base Color'].default_value = (0.02, 0.02, 0.02, 1)
    o.data.materials.append(edge)
    o.modifiers['edges'].material_offset = len(o.data.materials) - 1

bpy.ops.mesh.primitive_plane_add(size=size * 8, location=(centre.x, centre.y, low.z))
scene = bpy.context.scene
camera = bpy.data.objects.new('camera', bpy.data.cameras.new('camera'))
scene.collection.objects.link(camera)
camera.location = centre + Vector((0.35 * size, -1.9 * size, 0.3 * size))
camera.rotation_euler = (centre - camera.location).to_track_quat('-Z', 'Y').to_euler()
camera.data.lens = 50
scene.camera = camera
sun = bpy.data.objects.new('sun', bpy.data.lights.new('sun', 'SUN'))
sun.data.energy = 4
sun.rotation_euler = (math.radians(40), math.radians(20), math.radians(-30))
scene.collection.objects.link(sun)
world = bpy.data.worlds.new('sky')
world.use_nodes = True
world.node_tree.nodes['Background'].inputs['Color'].default_value = (0.6, 0.7, 0.9, 1)
scene.world = world
# The Standard view shows the materials' colours as they are; Filmic, the
# default, would pale them.
scene.view_settings.view_transform = 'Standard'
scene.render.engine = 'CYCLES'
scene.cycles.device = 'CPU'
scene.cycles.samples = 64
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = 640, 480
scene.render.filepath = output
bpy.ops.render.render(write_still=True)
