// Replacing one polygon of a mesh by triangles appended after the other polygons, in the
// polygon array and in the cell-data arrays that follow it.
#ifndef EMWATERMARK_POLYGONREPLACEMENT_H
#define EMWATERMARK_POLYGONREPLACEMENT_H

#include <vtkType.h>

#include <array>
#include <vector>

class vtkAbstractArray;
class vtkCellArray;

namespace emw
{

// Removes one polygon from the array, moving those after it one place forward, and appends
// the triangles: the array the mesh would get from copying every other polygon into a new
// one and adding the triangles, without the copy.
void ReplacePolygonWithTriangles(vtkCellArray* polys, vtkIdType polygon,
                                 const std::vector<std::array<vtkIdType, 3>>& triangles);

// Moves one cell's tuple out of the array and gives each new triangle a copy of it, where the
// triangles now sit (fanCount of them from fanStart): after the other polygons, before any
// strips. The cells in between move one place forward, the strips fanCount - 1 places back.
void ReplaceCellTuple(vtkAbstractArray* array, vtkIdType cellId, vtkIdType fanStart,
                      vtkIdType fanCount);

} // namespace emw

#endif
