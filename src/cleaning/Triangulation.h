// vtkTriangleFilter with its default settings, done directly on a mesh whose polygons are all
// triangles already (or empty): the same points and point data, the triangles in order, the
// empty polygons dropped with their cell data.
#ifndef EMWATERMARK_TRIANGULATION_H
#define EMWATERMARK_TRIANGULATION_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace emw
{

// The filter's output, or null for a mesh with other cells or larger polygons.
vtkSmartPointer<vtkPolyData> PassTrianglesFast(vtkPolyData* mesh);

} // namespace emw

#endif
