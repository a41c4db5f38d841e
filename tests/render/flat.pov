// The tree alone on black, lit only by ambient light of full strength, so
// every pixel it covers shows its pigment colour unshaded.
#version 3.7;
global_settings { assumed_gamma 1.0 ambient_light 10 }
#include "colors.inc"
#declare BroadLeaf = sphere { <0, 1, 0>, 1 scale <1.8, 2.6, 0.3> }
#include TreeFile
#declare Tree = object { TreeObject() }
#declare TreeLow = min_extent(Tree);
#declare TreeHigh = max_extent(Tree);
#declare TreeCentre = (TreeLow + TreeHigh) / 2;
#declare TreeSize = max(TreeHigh.y - TreeLow.y, max(TreeHigh.x - TreeLow.x, TreeHigh.z - TreeLow.z));
camera { location TreeCentre - <0, 0, 1.6 * TreeSize> look_at TreeCentre angle 50 }
background { color rgb 0 }
object { Tree }
