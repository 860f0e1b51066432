// The grouping of triangles by centroid distance as a sort of every entry would give it: the
// order that equal distances must keep, whatever shortcut the fast grouping takes when there
// are none.
#ifndef EMWATERMARK_TESTS_FULLSORTGROUPING_H
#define EMWATERMARK_TESTS_FULLSORTGROUPING_H

#include "embedding/TriangleGroups.h"

#include <vtkType.h>

class vtkPolyData;

namespace emwref
{

// The nearest 1140 polygons to the reference point, chosen by std::nth_element over all
// entries in polygon order and then sorted (distances that are not numbers last), in 38 groups
// of 30.
emw::TriangleGroups GroupsBySortingEverything(vtkPolyData* mesh, vtkIdType reference);

} // namespace emwref

#endif
