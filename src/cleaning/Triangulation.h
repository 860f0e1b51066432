// Triangulating a mesh as vtkTriangleFilter does with its default settings. A mesh whose
// polygons are all triangles already (or empty) is passed through directly: the same points and
// point data, the triangles in order, the empty polygons dropped with their cell data.
#ifndef EMWATERMARK_TRIANGULATION_H
#define EMWATERMARK_TRIANGULATION_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace emw
{

enum class TriangulationPath
{
  Standard, // the filter's output: passed through directly where it can be, by the filter otherwise
  VtkFilter, // vtkTriangleFilter itself, always: the reference and the fallback
  FastOnly   // the direct pass alone: null for a mesh with other cells or larger polygons
};

// The mesh triangulated along the chosen path; never null but for FastOnly.
vtkSmartPointer<vtkPolyData> Triangulate(vtkPolyData* mesh,
                                         TriangulationPath path = TriangulationPath::Standard);

} // namespace emw

#endif
