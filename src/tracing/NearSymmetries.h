// The original's own near-symmetries, the rotations and shifts that map it onto itself about
// as well as a suspect fits it, and the variants of a fit they give: a shape that fits itself
// turned fits a suspect copy every such way, and only the copy's corner orders tell which.
#ifndef EMWATERMARK_NEARSYMMETRIES_H
#define EMWATERMARK_NEARSYMMETRIES_H

#include "tracing/Alignment.h"

#include <vector>

class vtkPolyData;

namespace emw
{

// A rotation of the original about its centre that maps it onto itself to within `residual`
// (the median distance from a moved point to the nearest original point, in the original's
// units): a symmetry of the shape, or of its tessellation, exact or near.
struct NearSymmetry
{
  SimilarityTransform motion; // scale 1
  double residual = 0.0;
};

// The original's rotations onto itself, other than the identity, within maxResidual: half
// turns about its principal axes and, about an axis whose plane has no reliable axes, turns by
// any angle and half turns about any axis in that plane. Sorted by residual.
std::vector<NearSymmetry> NearSymmetries(vtkPolyData* original, double edgeLength,
                                         double maxResidual);

// Each fit followed by every symmetry within the fit's median residual (or within
// floorResidual, if larger), leaving out a variant that puts the suspect's points where a known
// transform or an earlier variant does (within sameShare of an edge).
std::vector<SimilarityTransform> SymmetricVariants(vtkPolyData* suspect,
                                                   const std::vector<Alignment>& fits,
                                                   const std::vector<NearSymmetry>& symmetries,
                                                   double edgeLength, double floorResidual,
                                                   const std::vector<SimilarityTransform>& known,
                                                   double sameShare = 0.5);

} // namespace emw

#endif
