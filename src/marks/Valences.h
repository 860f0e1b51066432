// Vertex valences: how many cells use each point.
#ifndef EMWATERMARK_VALENCES_H
#define EMWATERMARK_VALENCES_H

#include <vtkType.h>

#include <vector>

class vtkPolyData;

namespace emw
{

struct VertexValence
{
  vtkIdType pointId;
  int valence;
};

// Valence of every point: the number of cells of any kind that use it, counted exactly as
// vtkPolyData::GetPointCells reports it with fresh links (a cell listing a point twice counts
// twice). Empty for a null mesh.
std::vector<int> ComputeValences(vtkPolyData* mesh);

} // namespace emw

#endif
