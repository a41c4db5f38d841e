// A scene to start from: it places a tree grown by Sylvaxis on a ground
// under a sky and frames it with the camera, whatever the tree's size.
//
//   sylvaxis                        writes treedefl.inc (the tree "Tree1")
//   povray +Iscene.pov +W640 +H480  renders it
//
// Copy this file next to the tree file, or give POV-Ray the folder of this
// file with +L. To render a tree declared under another name or in another
// file, declare TreeFile and TreeObject before this file is read, as
// `make render` does:
//   #declare TreeFile = "oak.inc";
//   #macro TreeObject() Oak #end
//   #include "scene.pov"

#version 3.7;
// The textures' colours, colors.inc's and the rgb values below, are display
// colours, as their names mean them (Brown is a reddish brown): a working
// gamma of 2.2 shows them as written, where 1.0 would take them for linear
// light and pale them (Brown to a salmon pink).
global_settings { assumed_gamma 2.2 }

// The tree's textures name colours from here (Brown, Green, Tan...).
#include "colors.inc"

// A leaf shape that a parameter file can name with leafobject=BroadLeaf.
// Like the built-in leaf it stands on the origin and reaches up to y = 2,
// so the leaf's own scale gives its size.
#declare BroadLeaf = union {
  sphere { <0, 1, 0>, 1 scale <1.8, 2.6, 0.3> }
  cylinder { <0, 0, 0>, <0, 0.6, 0>, 0.08 }
}

// The tree, from the file Sylvaxis wrote.
#ifndef (TreeFile)
  #declare TreeFile = "treedefl.inc";
  #macro TreeObject() Tree1 #end
#end
#include TreeFile
#declare Tree = object { TreeObject() }

// The tree's own bounds decide the camera: it looks at the middle of the
// tree from the front, a little raised, far enough back to see all of it.
#declare TreeLow = min_extent(Tree);
#declare TreeHigh = max_extent(Tree);
#declare TreeCentre = (TreeLow + TreeHigh) / 2;
#declare TreeSize = max(TreeHigh.y - TreeLow.y, max(TreeHigh.x - TreeLow.x, TreeHigh.z - TreeLow.z));
#declare Distance = 1.6 * TreeSize;

camera {
  location TreeCentre + <0.35 * TreeSize, 0.25 * TreeSize, -Distance>
  look_at TreeCentre
  angle 50
}

// Sunlight from the upper left, and a soft light from the camera's side so
// that the shadowed side of the crown is not black.
light_source { TreeCentre + <-3, 5, -4> * TreeSize color rgb <1, 0.97, 0.9> }
light_source { TreeCentre + <2, 1, -5> * TreeSize color rgb 0.35 shadowless }

sky_sphere {
  pigment {
    gradient y
    color_map { [0 color rgb <0.85, 0.9, 1>] [1 color rgb <0.35, 0.55, 0.9>] }
  }
}

// The ground at the foot of the trunk.
plane {
  y, TreeLow.y
  pigment { color rgb <0.45, 0.6, 0.3> }
  finish { diffuse 0.8 }
}

object { Tree }
