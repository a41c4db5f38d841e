// The tree's silhouette, flat and unlit, from the front or the side through
// an orthographic camera framed on the cone scene's bounds, so that the cone
// scene and its mesh are seen from exactly the same place. Declare before
// reading this file:
//   #declare FramingFile = "treedefl.inc";  the cone scene: the camera's frame
//   #declare TreeFile = "tree.inc";         the tree drawn (the same, or its mesh)
//   #macro TreeObject() Tree1 #end
//   #declare Side = 0;                       1 looks from +x instead of from -z
#version 3.7;
global_settings { assumed_gamma 1.0 }
// Every pigment at its full value, with no light: only coverage counts.
#default { finish { ambient 1 diffuse 0 } }
#include "colors.inc"
// The named leaf of examples/scene.pov.
#declare BroadLeaf = union {
  sphere { <0, 1, 0>, 1 scale <1.8, 2.6, 0.3> }
  cylinder { <0, 0, 0>, <0, 0.6, 0>, 0.08 }
}

#include FramingFile
#declare FrameLow = min_extent(TreeObject());
#declare FrameHigh = max_extent(TreeObject());
#include TreeFile

#declare Centre = (FrameLow + FrameHigh) / 2;
#declare Size = 1.1 * max(FrameHigh.y - FrameLow.y, max(FrameHigh.x - FrameLow.x, FrameHigh.z - FrameLow.z));
camera {
  orthographic
  location Centre + (Side ? <2 * Size, 0, 0> : <0, 0, -2 * Size>)
  right x * Size * image_width / image_height
  up y * Size
  look_at Centre
}
background { color rgb 0 }
object { TreeObject() }
