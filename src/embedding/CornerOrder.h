// Writing codeword bits into the corner order of the triangles grouped around a reference
// vertex.
#ifndef EMWATERMARK_CORNERORDER_H
#define EMWATERMARK_CORNERORDER_H

#include "embedding/TriangleGroups.h"

#include <vtkType.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

class vtkPolyData;

namespace emw
{

// Rotates the corners of every triangle in list i so that the corner nearest the reference
// point comes first when codeword character i is "0", the farthest otherwise. Orientation and
// polygon order are kept; polygons that are not triangles are left as they are. The polygon
// array is edited in place. Writes nothing: the report says what was done.
struct CornerRotation
{
  std::array<vtkIdType, 3> before{}, after{}; // the triangle's corners
};
struct CornerReport
{
  bool embedded = false;      // false: a null mesh or a reference id outside the point set
  size_t groupsUsed = 0;      // the lists that received a codeword character
  vtkIdType polygonCount = 0; // the mesh's polygons
  std::vector<CornerRotation> rotations; // every triangle handled, in polygon order
};
CornerReport EmbedCodeword(vtkPolyData* mesh, const std::string& codeword,
                           const TriangleGroups& groups, vtkIdType referencePointId);

} // namespace emw

#endif
