// Hand-made meshes for tests: points and polygons given as lists, read back the same way.
#ifndef EMWATERMARK_TESTS_SMALLMESHES_H
#define EMWATERMARK_TESTS_SMALLMESHES_H

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <vector>

namespace emwtest
{

using Position = std::array<double, 3>;
using Cell = std::vector<vtkIdType>;

// A mesh with double-precision points and the given polygons (and, optionally, vertex and
// line cells).
inline vtkSmartPointer<vtkPolyData> MakeMesh(const std::vector<Position>& points,
                                             const std::vector<Cell>& polys,
                                             const std::vector<Cell>& verts = {},
                                             const std::vector<Cell>& lines = {})
{
  vtkNew<vtkPoints> pts;
  pts->SetDataTypeToDouble();
  for (const Position& p : points)
  {
    pts->InsertNextPoint(p.data());
  }
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(pts);
  auto fill = [](const std::vector<Cell>& cells)
  {
    auto array = vtkSmartPointer<vtkCellArray>::New();
    for (const Cell& c : cells)
    {
      array->InsertNextCell(static_cast<vtkIdType>(c.size()), c.data());
    }
    return array;
  };
  mesh->SetPolys(fill(polys));
  if (!verts.empty())
  {
    mesh->SetVerts(fill(verts));
  }
  if (!lines.empty())
  {
    mesh->SetLines(fill(lines));
  }
  return mesh;
}

// The cells of one cell array, in order.
inline std::vector<Cell> CellsOf(vtkCellArray* cells)
{
  std::vector<Cell> result;
  vtkIdType npts = 0;
  const vtkIdType* ids = nullptr;
  for (cells->InitTraversal(); cells->GetNextCell(npts, ids);)
  {
    result.emplace_back(ids, ids + npts);
  }
  return result;
}

inline Position PointOf(vtkPolyData* mesh, vtkIdType id)
{
  Position p{};
  mesh->GetPoint(id, p.data());
  return p;
}

} // namespace emwtest

#endif
