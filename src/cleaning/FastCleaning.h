// vtkCleanPolyData with its default settings, done directly on a mesh of polygons: points
// merged by exact coordinates in the order the polygons first use them, unused points dropped,
// and each polygon whose corners merged made a smaller polygon, a line or a vertex.
#ifndef EMWATERMARK_FASTCLEANING_H
#define EMWATERMARK_FASTCLEANING_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace emw
{

// The mesh vtkCleanPolyData gives, or null for a mesh this pass leaves to it: one with
// vertex, line or strip cells, no polygons, points other than float or double, an infinite
// coordinate or a bounding box whose diagonal overflows (NaN left out: the filter's tolerance
// then is no longer zero), or global point ids
// (the filter merges by those instead). compactCells stores the cells' ids in 32 bits, as
// CompactCellStorage would afterwards. Reached through CleanMesh (MeshCleaning.h).
vtkSmartPointer<vtkPolyData> CleanPolygonsFast(vtkPolyData* mesh, bool compactCells);

} // namespace emw

#endif
