// Writing codeword bits into the corner order of the triangles grouped around a reference
// vertex.
#ifndef EMWATERMARK_CORNERORDER_H
#define EMWATERMARK_CORNERORDER_H

#include "embedding/TriangleGroups.h"

#include <vtkType.h>

#include <string>

class vtkPolyData;

namespace emw
{

// Rotates the corners of every triangle in list i so that the corner nearest the reference
// point comes first when codeword character i is "0", the farthest otherwise. Orientation and
// polygon order are kept; polygons that are not triangles are left as they are. Each rotated
// triangle is logged before and after to "./empts.txt"; a summary goes to the console output
// stream. The polygon array is edited in place.
void EmbedCodeword(vtkPolyData* mesh, const std::string& codeword, const TriangleGroups& groups,
                   vtkIdType referencePointId);

} // namespace emw

#endif
