// The motions the geometric layer is read under, found from the geometry alone: a fit slid
// along the original's principal axes to where the suspect covers the original best, and,
// about an axis the original turns onto itself (a cylinder's, a torus's), turned all the way
// round in steps a bump bridges, since there no geometry tells the turns apart.
#ifndef EMWATERMARK_LAYERALIGNMENT_H
#define EMWATERMARK_LAYERALIGNMENT_H

#include "tracing/Alignment.h"

#include <vector>

class vtkPolyData;

namespace emw
{

struct LayerMotions
{
  std::vector<SimilarityTransform> slid; // each fit given, slid (or as it was), in order
  // The first fit slid and then turned about the free axis (the turn 0 excluded); empty when
  // no axis or more than one turns the original onto itself.
  std::vector<SimilarityTransform> turned;
};

// fits: suspect -> original. edgeLength: the original's median edge; bumpRadius: the
// pattern's. No ID and no pattern is looked at.
LayerMotions LayerReadingMotions(vtkPolyData* suspect, vtkPolyData* original,
                                 const std::vector<SimilarityTransform>& fits, double edgeLength,
                                 double bumpRadius);

} // namespace emw

#endif
