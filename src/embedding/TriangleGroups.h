// Grouping a mesh's triangles by their distance from a reference vertex.
#ifndef EMWATERMARK_TRIANGLEGROUPS_H
#define EMWATERMARK_TRIANGLEGROUPS_H

#include <vtkType.h>

#include <vector>

class vtkPolyData;

namespace emw
{

// Lists of polygon indices (positions in the mesh's polygon array, counted from 0).
using TriangleGroups = std::vector<std::vector<vtkIdType>>;

// The groupCount * groupSize polygons whose centroids (of their first three corners) lie
// nearest the reference point, nearest first, cut into groupCount lists of up to groupSize;
// lists past the last polygon stay empty. Polygons whose squared distance is not a number
// come last. Empty (no lists at all) for a null mesh, a non-positive size or count, or a
// reference id outside the point set.
TriangleGroups GroupTrianglesByDistance(vtkPolyData* mesh, vtkIdType referencePointId,
                                        int groupSize, int groupCount);

} // namespace emw

#endif
