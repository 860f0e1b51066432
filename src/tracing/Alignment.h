// Bringing a suspect copy onto the original: a similarity transform (rotation, uniform scale,
// translation) found from the points' positions alone, so that renumbering, reordering,
// cropping, decimation, smoothing and noise do not stand in its way.
#ifndef EMWATERMARK_ALIGNMENT_H
#define EMWATERMARK_ALIGNMENT_H

#include <array>
#include <cstddef>
#include <vector>

class vtkPoints;
class vtkPolyData;

namespace emw
{

// x in the suspect's frame lands at scale * rotation * x + translation in the original's.
struct SimilarityTransform
{
  double scale = 1.0;
  std::array<std::array<double, 3>, 3> rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::array<double, 3> translation{};

  std::array<double, 3> Apply(const double x[3]) const;
};

struct Alignment
{
  bool aligned = false; // false: either mesh has no points
  SimilarityTransform transform;
  double rmsResidual = 0.0; // of the inliers, in the original's units
  // Median distance from a suspect point to the nearest original point, in the original's units.
  double medianResidual = 0.0;
  double inlierShare = 0.0; // suspect points within inlierDistance of an original point
  double inlierDistance = 0.0;
  int iterations = 0;
};

// Median length of the edges of the mesh's polygons; 0 without polygons.
double MedianEdgeLength(vtkPolyData* mesh);

// Trimmed iterative closest points with scale, from the suspect's points to the original's,
// started from the principal axes of both point sets (every proper pairing of their axes,
// spun about an axis whose plane has no reliable axes), at scales from the spread and from the
// edge lengths, with the centroids matched or shifted as by a crop, and from the identity;
// the starts that look best after a few steps are followed, and those that end with the
// smallest residual (in the suspect's units) win. The original's points are matched through a
// k-d tree; edgeLength, the original's typical edge, sets what counts as an inlier.
// Returns the distinct fits that end about as well as the best one (a shape with a near
// symmetry has several), best first, at most maxCandidates; empty when either mesh has fewer
// than 3 points.
std::vector<Alignment> AlignmentCandidates(vtkPolyData* suspect, vtkPolyData* original,
                                           double edgeLength, size_t maxCandidates);

// `after` applied to what `before` gives.
SimilarityTransform Compose(const SimilarityTransform& after, const SimilarityTransform& before);

// The fit's figures (residuals, inliers within edgeLength) for a given transform.
Alignment MeasureAlignment(vtkPolyData* suspect, vtkPolyData* original,
                           const SimilarityTransform& transform, double edgeLength);

} // namespace emw

#endif
