// What the alignment and the search for the original's symmetries share: closest-point fits of
// point sets through a k-d tree of points, and the point sets' moments.
#ifndef EMWATERMARK_POINTFITTING_H
#define EMWATERMARK_POINTFITTING_H

#include "tracing/Alignment.h"
#include "tracing/PointTree.h"

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

class vtkPolyData;

namespace emw
{
namespace fitting
{

using Vec = std::array<double, 3>;
using Mat = std::array<std::array<double, 3>, 3>;

// A shape whose two principal spreads are this close has no reliable axes in their plane:
// starts are spun about the third axis.
constexpr double kCloseSpreads = 2.0;

struct Moments
{
  Vec centroid{};
  Mat axes{};          // columns: principal axes, largest spread first
  Vec spreads{};       // along them
  double spread = 0.0; // mean squared distance from the centroid
};

Moments ComputeMoments(const std::vector<Vec>& points);

Vec Transform(const SimilarityTransform& t, const Vec& x);

double Determinant(const Mat& a);

// The similarity that best maps xs onto ys in the least-squares sense (Umeyama).
SimilarityTransform FitSimilarity(const std::vector<Vec>& xs, const std::vector<Vec>& ys);

struct IcpResult
{
  SimilarityTransform transform;
  double medianResidual = std::numeric_limits<double>::infinity();
  int iterations = 0;
};

struct OriginalPoints
{
  vtkPolyData* mesh;
  const PointTree* tree; // of all the mesh's points
  double edgeLength;
};

// A tree of all the mesh's points, used or not (as a VTK locator would hold them).
PointTree TreeOfPoints(vtkPolyData* mesh);

// Trimmed closest-point steps from start (pairs farther than 2.5 times the median distance left
// out, never those within a tenth of an edge), the scale kept within [minScale, maxScale].
IcpResult RunIcp(const std::vector<Vec>& sample, const OriginalPoints& original,
                 SimilarityTransform start, double minScale, double maxScale, int iterations);

// count points drawn at random (seeded), or all of them when there are no more.
std::vector<Vec> SamplePoints(const std::vector<Vec>& points, size_t count, unsigned seed);

std::vector<Vec> UsedPoints(vtkPolyData* mesh);

// Rotation by angle about the unit vector u.
Mat SpinAbout(const Vec& u, double angle);

// The area-weighted centre of the surface: unlike the points' centroid, it stays on a
// symmetric shape's axis where a region is tessellated more finely (the marks' fans); fallback
// without area.
Vec SurfaceCentre(vtkPolyData* mesh, const Vec& fallback);

} // namespace fitting
} // namespace emw

#endif
