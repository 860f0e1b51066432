// Hand-made meshes for tests: points and polygons given as lists, read back the same way.
#ifndef EMWATERMARK_TESTS_SMALLMESHES_H
#define EMWATERMARK_TESTS_SMALLMESHES_H

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cmath>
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

// A disc fanned from its centre: point 0 at the origin, then `spokes` rim points on the unit
// circle in the z = 0 plane, counter-clockwise from (1, 0, 0), and the triangles
// (0, 1 + k, 1 + (k + 1) % spokes) in k order.
inline vtkSmartPointer<vtkPolyData> MakeWheel(int spokes)
{
  std::vector<Position> points = {{0, 0, 0}};
  std::vector<Cell> polys;
  for (int k = 0; k < spokes; ++k)
  {
    const double a = 2.0 * 3.14159265358979323846 * k / spokes;
    points.push_back({std::cos(a), std::sin(a), 0});
    polys.push_back({0, 1 + k, 1 + (k + 1) % spokes});
  }
  return MakeMesh(points, polys);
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
