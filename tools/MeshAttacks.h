// The attacks of the robustness table, on meshes in memory: what a copy of a watermarked
// model may go through before it turns up. Each returns a new mesh of points and triangles
// only (point and cell data do not follow) and leaves its input unchanged.
#ifndef EMWATERMARK_TOOLS_MESHATTACKS_H
#define EMWATERMARK_TOOLS_MESHATTACKS_H

#include <vtkSmartPointer.h>

#include <vector>

class vtkPolyData;

namespace emwtools
{

// Rotation by 40 degrees about a skew axis, uniform scaling by 3.7 and a shift of several
// bounding-box diagonals.
vtkSmartPointer<vtkPolyData> TransformBySimilarity(vtkPolyData* mesh);

// Points renumbered by a seeded random permutation; triangles follow, corner order kept.
vtkSmartPointer<vtkPolyData> RenumberPoints(vtkPolyData* mesh, unsigned seed);

// Triangles in a seeded random order, each with its corner order kept.
vtkSmartPointer<vtkPolyData> ShuffleTriangles(vtkPolyData* mesh, unsigned seed);

// Every coordinate rounded to one of 2^bits levels spanning the bounding box on its axis.
vtkSmartPointer<vtkPolyData> QuantizeCoordinates(vtkPolyData* mesh, int bits);

// Every coordinate moved by a seeded uniform offset of at most percent % of the bounding-box
// diagonal.
vtkSmartPointer<vtkPolyData> AddUniformNoise(vtkPolyData* mesh, double percent, unsigned seed);

// Every triangle's orientation inverted by swapping two of its corners, as editors do it:
// MeshLab's inversion writes (a, b, c) as (b, a, c), others write (c, b, a) or (a, c, b).
enum class FaceInversion
{
  SwapFirstTwo, // (b, a, c)
  SwapOuter,    // (c, b, a)
  SwapLastTwo   // (a, c, b)
};
vtkSmartPointer<vtkPolyData> InvertFaces(vtkPolyData* mesh, FaceInversion inversion);

// `steps` steps of Laplacian smoothing with uniform weights: every point moves by lambda of the
// way to the mean of its edge neighbours (all points, boundary ones too, at once per step).
vtkSmartPointer<vtkPolyData> SmoothUniformLaplacian(vtkPolyData* mesh, int steps,
                                                    double lambda = 0.5);

// `steps` steps of Laplacian smoothing as MeshLab's "Laplacian Smooth" does it (uniform weights,
// 1D boundary smoothing): each point moves to the mean of itself and, once per triangle, the
// other two corners of every triangle around it; a point on a boundary edge (used by one
// triangle, as a fan's edges at its T-junction are) to the mean of itself twice and its
// neighbours along the boundary, so the boundary is smoothed by itself.
vtkSmartPointer<vtkPolyData> SmoothLikeMeshLab(vtkPolyData* mesh, int steps);

// Points closer than fraction of the bounding-box diagonal merged into one, and the triangles
// that lose a corner to it dropped, as an editor's "merge by distance" does.
vtkSmartPointer<vtkPolyData> MergeByDistance(vtkPolyData* mesh, double fraction);

// The third of the triangles whose centroids lie nearest one mark (the top-valence vertex
// first in position order) cut away, and the points left unused dropped. Null when the mesh
// has no vertex to cut around.
vtkSmartPointer<vtkPolyData> CropNearestMark(vtkPolyData* mesh);

// Every triangle's corners rotated so that its smallest point index comes first (orientation
// and positions kept): what a leaker who read where the mark is does to erase it.
vtkSmartPointer<vtkPolyData> CanonicalCornerOrder(vtkPolyData* mesh);

// Every triangle's corners rotated by a seeded random 0, 1 or 2 places.
vtkSmartPointer<vtkPolyData> RandomCornerRotation(vtkPolyData* mesh, unsigned seed);

// The marks' fans undone: every point used by exactly two triangles that share one other
// corner (the fan's hub) is dropped, and the hub's triangles through such points are merged
// back into the one triangle they split, orientation kept.
vtkSmartPointer<vtkPolyData> StripFans(vtkPolyData* mesh);

// One level of midpoint subdivision: every triangle split into four.
vtkSmartPointer<vtkPolyData> SubdivideMidpoints(vtkPolyData* mesh);

// Taubin-like smoothing without shrinking (vtkWindowedSincPolyDataFilter, 20 iterations).
vtkSmartPointer<vtkPolyData> SmoothTaubin(vtkPolyData* mesh);

// How colluding recipients combine their copies of one model (same points, same triangles,
// corner orders differing): points averaged; each point from one copy at random; slabs along
// the longest axis (halves for two) or the regions around the marks, each from one copy; each
// triangle's corner order as most copies have it (ties: the first copy's). The triangles come
// from the copy that supplies them; positions averaged for the majority. Null when the copies
// do not share their points and triangles.
enum class Collusion
{
  Average,
  RandomPoints,
  Slabs,
  MarkRegions,
  MajorityCorners
};
vtkSmartPointer<vtkPolyData> Collude(const std::vector<vtkPolyData*>& copies, Collusion how,
                                     unsigned seed);

// How the triangles of a reappear in b, matching points by position: with the same corner
// order, rotated, reversed, or not at all.
struct CornerOrderComparison
{
  long same = 0;
  long rotated = 0;
  long reversed = 0;
  long missing = 0;
};
CornerOrderComparison CompareCornerOrder(vtkPolyData* a, vtkPolyData* b);

} // namespace emwtools

#endif
