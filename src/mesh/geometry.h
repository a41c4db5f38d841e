// The mesh of each record, where POV-Ray puts the record's shape.
//
// Every leaf record gives the same number of vertices and the same
// triangles between them (a piece), whatever its numbers, and every branch
// record one of four pieces, by the end discs it keeps; so a whole mesh's
// counts and indices follow from its record count and its branches' discs
// alone, and a writer never needs to hold more than one piece.
//
//   branch   a frustum of `sides` sides from the base point and radius to the
//            cap point and radius, closed at both ends like POV-Ray's cone:
//            smooth side normals; u runs around (on the mean radius's
//            circle) and v along, both in the output's units of length
//            (after the scale) and both negative, so that a bark texture has
//            the same size on a twig as on the trunk and stands upright; v
//            goes on from the parent's where a branch carries its parent on.
//            An end disc that lies inside another branch's mesh is never
//            seen and is left out (BuriedDiscs), unless the mesh is to be
//            closed piece by piece (--closed, for printing).
//   leaf     the record's sphere (the built-in leaf: centre <0, 1, 0>, radius 1,
//            scaled <1, 2, 0.5>), scaled, rotated about x, then y, then z (in
//            degrees, as POV-Ray rotates), then moved; as an ellipsoid of
//            `leafSides` sides and half as many bands, or as a flat card across
//            its widest section (the leaf's x-y plane); a card's v runs from
//            the tip (0) to the stalk (1), so that an image stands upright on
//            it, its top row at the tip, as glTF reads images.
//
// Coordinates are POV-Ray's (left-handed, y up) until the last step, which
// maps them onto the output's axes and multiplies them by the scale:
//
//   kPovRay   <x, y, z>       the POV-Ray include
//   kYUp      (x, y, -z)      glTF and OBJ: right-handed, y up
//   kZUp      (x, z, y)       OBJ for tools that stand models on z
//
// Both mapped systems are mirror images of POV-Ray's, which keeps the tree
// itself unmirrored; the triangles' winding is turned with them, so every
// face stays counter-clockwise seen from outside.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/scene_reader.h"

namespace sylvaxis::mesh {

// kCross (the lower levels of detail): two crossed cards, one across the
// leaf's width and one across its depth, so that a leaf seen edge on still
// shows; each a hexagon, (0, -1), (1, -1/2), (1, 1/2), (0, 1), (-1, 1/2),
// (-1, -1/2) of the section, which covers nearly what the ellipse does
// (a rectangle around it covers 4/pi as much).
enum class LeafShape { kEllipsoid, kCard, kCross };
enum class Axes { kPovRay, kYUp, kZUp };

// Which way each leaf of a record faces, about its stalk point:
//   kScene   as the record turns it (the first leaf of a twig exactly so, the
//            others turned about the vertical around the stalk);
//   kRandom  a direction drawn from the record's own numbers;
//   kUp      its face up, its tip out to the side the record points to.
enum class LeafOrient { kScene, kRandom, kUp };

struct MeshOptions {
  int sides = 8;  // of a branch tube, kFewestSides to kMostSides
  LeafShape leaf = LeafShape::kEllipsoid;
  int leafSides = 8;  // around a leaf ellipsoid, kFewestSides to kMostSides
  double scale = 1;
  Axes axes = Axes::kPovRay;
  // The branches' shape beyond the plain cone.
  int rings = 2;           // along each branch, 2 to kMostRings
  int minSides = 0;        // with sides by radius (MinSides), the fewest; 0: every branch `sides`
  bool taper = false;      // twig ends close in a short cone (kTaper)
  bool softForks = false;  // a branch that carries its parent on starts with its normals
  // The foliage: each leaf's size about its stalk point, the leaves made of
  // each leaf record (spread around its stalk, each with a jitter drawn from
  // the record's own numbers, so the same scene always gives the same mesh),
  // and their facing. With several, a card carries a spray (Clustered).
  double leafScale = 1;
  int leavesPerTwig = 1;
  LeafOrient leafOrient = LeafOrient::kScene;
};
inline constexpr int kMostLeavesPerTwig = 32;

// With several leaves to a twig, a card carries a drawn spray of leaves
// (texture/png_images.h, ClusterPixels), each about as long as the scene's
// leaf: a square card, twice the leaf's length on a side, its stalk at the
// middle of its lower edge. In the leaf's unit section (the sphere's x-y,
// the leaf from y = -1 at the stalk to 1 at its tip, x across from -1 to 1,
// which the leaf's shape makes half as wide) it spans x from -4 to 4 and y
// from -1 to 3.
inline constexpr double kClusterHalfWidth = 4;
inline constexpr double kClusterLength = 4;
inline bool Clustered(const MeshOptions& o) {
  return o.leaf == LeafShape::kCard && o.leavesPerTwig > 1;
}
inline constexpr int kFewestSides = 3;
inline constexpr int kMostSides = 64;
inline constexpr int kMostRings = 16;

struct Vertex {
  float position[3];
  float normal[3];  // unit length
  float uv[2];
};

struct Triangle {
  uint32_t v[3];
};

// The vertices and triangles (indices into the piece's own vertices) of
// every record of a kind.
struct Piece {
  uint32_t vertices = 0;
  std::vector<Triangle> triangles;
  // Where each vertex stands along its record, 0 to 1: at a branch's base
  // end or its cap end; from a leaf's stalk to its tip.
  std::vector<float> along;
};

// The end discs a branch's piece has: the side's rings (two, or --rings),
// then the base disc's vertices when it has it, then the cap disc's, or in
// its place the taper's (--taper: a ring of its own normals at the cap and
// a tip beyond it, one vertex for each of its triangles), which closes a
// twig's end.
enum Discs : uint8_t {
  kNoDiscs = 0,
  kBaseDisc = 1,
  kCapDisc = 2,
  kBothDiscs = 3,
  kTaper = 4,
  kAllPieces = 8  // the pieces a tessellation makes, by the bits above
};

// How far a twig's taper reaches beyond its cap, in cap radii.
inline constexpr double kTaperLength = 2;
// How far a leaning branch sags between its ends with --rings, as a share
// of its length at the middle, times the sine of its angle from upright.
inline constexpr double kSag = 0.04;

// What every record's mesh is made from; made once per conversion.
struct Tessellation {
  MeshOptions options;
  std::vector<double> ringCos, ringSin;  // sides + 1 angles around a branch
  std::vector<double> faceCos, faceSin;  // the middle of each side face
  std::vector<double> leafPoint;         // the leaf's unit-sphere points, x y z each
  std::vector<float> leafUv;             // their texture coordinates, u v each
  Piece branches[kAllPieces];            // by the Discs they have
  Piece leaf;                            // a leaf record's: leavesPerTwig leaves
  uint32_t oneLeaf = 0;                  // the vertices of one of them
  uint32_t room = 0;                     // the vertices of the largest piece
};

// A branch's parent where it carries the parent on (--soft-forks): the
// parent's axis and its side's slope, (r0 - r1) / length, from which the
// branch's first ring takes the parent's normals.
struct Fork {
  float axis[3];
  float slope;
};

Tessellation MakeTessellation(const MeshOptions& options);

// Fills out[0 .. piece.vertices) with the record's vertices, in the output's
// axes; a branch's bark v starts at barkV (BuriedDiscs::barkV). Throws
// SceneError (at the record's line) when a vertex would lie beyond the range
// of single precision.
void BranchVertices(const ConeRecord& cone, const Tessellation& t, Discs discs, float barkV,
                    Vertex* out, const Fork* fork = nullptr);

// The sides of a branch of base radius `radius` when its sides follow the
// radius (--min-sides): --sides for the thickest, never fewer than `fewest`.
int SidesByRadius(double radius, double thickest, int sides, int fewest);
void LeafVertices(const LeafRecord& leaf, const Tessellation& t, Vertex* out);

// Finds the end discs that lie inside another branch, from the branch
// records in the scene's order, where each branch follows its parent's
// subtree depth first: a child's base disc inside its parent, a parent's cap
// disc inside a child (the branch it carries on). Only the branches from the
// root to the latest are held, and one byte a record. A disc counts as
// buried only when every vertex of its polygon lies inside the other
// branch's own polygonal tube, by a margin beyond single precision's
// rounding, so the tree's outer surface is kept whole.
//
// The same parent gives each branch's bark v at its base: a branch that
// carries its parent on (its base radius is the parent's cap radius) starts
// at the parent's v where its base stands on the parent's axis, so that the
// bark runs on across the joint; any other branch starts at 0.
struct BuriedDiscs {
  struct Open {
    ConeRecord cone;
    size_t record;
    double barkV;  // at its base
  };
  std::vector<Open> path;     // from the root to the latest branch
  std::vector<uint8_t> kept;  // the Discs of each branch record so far
  std::vector<float> barkV;   // the bark v at each branch record's base
  // With --taper, whether each branch record carries another; with
  // --soft-forks, each one's parent where it carries it on (else axis 0);
  // with levels, each one's parent record (kNoParent for none).
  std::vector<uint8_t> carries;
  std::vector<Fork> forks;
  std::vector<uint32_t> parents;
  bool keepParents = false;
};
inline constexpr uint32_t kNoParent = UINT32_MAX;
void AddBranch(BuriedDiscs& b, const ConeRecord& cone, const Tessellation& t);
// Once every branch is in: a twig's cap disc becomes a taper (--taper).
void FinishBranches(BuriedDiscs& b, const Tessellation& t);

// Whether point (POV-Ray's axes) lies inside the branch's own polygonal
// tube by the margin BuriedDiscs takes; when it does, *along is its
// distance from the branch's base along the axis.
bool InsideBranch(const ConeRecord& cone, const double point[3], const Tessellation& t,
                  double* along);

// The point of the branch's polygonal tube (straight, of t's sides) nearest
// to point, both in POV-Ray's axes: on the polygon of the tube's section
// across the axis where point stands, at that section's nearest edge.
void NearestOnTube(const ConeRecord& cone, const Tessellation& t, const double point[3],
                   double out[3]);

// The leaf's stalk point in POV-Ray's axes: where its sphere's lowest point
// (before the rotation) goes, the record's translate for the built-in leaf.
void LeafStalk(const LeafRecord& leaf, double out[3]);

}  // namespace sylvaxis::mesh
