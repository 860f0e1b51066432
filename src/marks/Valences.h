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

// The point ids of every cell that uses point, in the order and with the repeats in which
// vtkPolyData::GetPointCells lists the cells (vertices, lines, polygons, strips; a cell that
// lists the point twice comes twice), read from the cell arrays without building links.
std::vector<std::vector<vtkIdType>> CellsUsingPoint(vtkPolyData* mesh, vtkIdType point);
// The same for each of points, in one pass over the cells.
std::vector<std::vector<std::vector<vtkIdType>>>
CellsUsingPoints(vtkPolyData* mesh, const std::vector<vtkIdType>& points);

} // namespace emw

#endif
