#include "OutputNormals.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{

using Triangle = std::array<vtkIdType, 3>;

vtkSmartPointer<vtkPolyData> MakeMesh(const std::vector<std::array<double, 3>>& points,
                                      const std::vector<Triangle>& triangles)
{
  vtkNew<vtkPoints> pts;
  pts->SetDataTypeToDouble();
  for (const auto& p : points)
  {
    pts->InsertNextPoint(p.data());
  }
  vtkNew<vtkCellArray> polys;
  for (const auto& t : triangles)
  {
    polys->InsertNextCell(3, t.data());
  }
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(pts);
  mesh->SetPolys(polys);
  return mesh;
}

std::array<double, 3> NormalOf(vtkPolyData* mesh, vtkIdType point)
{
  std::array<double, 3> n{};
  mesh->GetPointData()->GetNormals()->GetTuple(point, n.data());
  return n;
}

std::vector<Triangle> Corners(vtkPolyData* mesh)
{
  std::vector<Triangle> corners;
  vtkIdType npts = 0;
  const vtkIdType* ids = nullptr;
  vtkCellArray* polys = mesh->GetPolys();
  for (polys->InitTraversal(); polys->GetNextCell(npts, ids);)
  {
    corners.push_back({ids[0], ids[1], ids[2]});
  }
  return corners;
}

TEST(RecomputePointNormals, PointsWithoutUsableTrianglesGetZero)
{
  // Point 3 is isolated; points 4, 5, 6 form a zero-area triangle of their own.
  auto mesh =
      MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
               {{0, 1, 2}, {4, 5, 6}});
  emw::RecomputePointNormals(mesh);
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  ASSERT_NE(normals, nullptr);
  EXPECT_STREQ(normals->GetName(), "Normals");
  EXPECT_EQ(normals->GetNumberOfComponents(), 3);
  EXPECT_EQ(normals->GetNumberOfTuples(), mesh->GetNumberOfPoints());
  EXPECT_NE(vtkFloatArray::SafeDownCast(normals), nullptr);
  for (vtkIdType p : {3, 4, 5, 6})
  {
    const auto n = NormalOf(mesh, p);
    EXPECT_EQ(n[0], 0.0) << "point " << p;
    EXPECT_EQ(n[1], 0.0) << "point " << p;
    EXPECT_EQ(n[2], 0.0) << "point " << p;
  }
  EXPECT_FLOAT_EQ(NormalOf(mesh, 0)[2], 1.0);
}

TEST(RecomputePointNormals, UnweightedMeanOfUnitFaceNormals)
{
  // At point 0: a large triangle in the z = 0 plane (normal +z) and a tiny one in the x = 0
  // plane (normal +x). An area-weighted mean would point almost exactly along +z.
  auto mesh = MakeMesh({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0.001, 0}, {0, 0, 0.001}},
                       {{0, 1, 2}, {0, 3, 4}});
  emw::RecomputePointNormals(mesh);
  const auto n = NormalOf(mesh, 0);
  const double h = 1.0 / std::sqrt(2.0);
  EXPECT_NEAR(n[0], h, 1e-6);
  EXPECT_NEAR(n[1], 0.0, 1e-6);
  EXPECT_NEAR(n[2], h, 1e-6);
}

TEST(RecomputePointNormals, OppositeOrientationsCancel)
{
  // Both triangles lie in z = 0; the second is wound the other way round (normal -z).
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, {{0, 1, 2}, {0, 3, 2}});
  emw::RecomputePointNormals(mesh);
  const auto n = NormalOf(mesh, 0);
  EXPECT_EQ(n[0], 0.0);
  EXPECT_EQ(n[1], 0.0);
  EXPECT_EQ(n[2], 0.0);
}

TEST(RecomputePointNormals, LeavesGeometryAndCornerOrderAndDropsCellNormals)
{
  // A tetrahedron with one face deliberately wound inconsistently: the normals filter would
  // reorder it in its own output, which must not reach the mesh.
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                       {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}, {2, 0, 3}});
  vtkNew<vtkFloatArray> cellNormals;
  cellNormals->SetNumberOfComponents(3);
  cellNormals->SetName("Normals");
  for (int i = 0; i < 5; ++i)
  {
    cellNormals->InsertNextTuple3(0, 0, 1);
  }
  mesh->GetCellData()->SetNormals(cellNormals);
  const auto before = Corners(mesh);
  std::vector<std::array<double, 3>> positions;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
  {
    std::array<double, 3> p{};
    mesh->GetPoint(i, p.data());
    positions.push_back(p);
  }

  emw::RecomputePointNormals(mesh);

  EXPECT_EQ(Corners(mesh), before);
  EXPECT_EQ(mesh->GetCellData()->GetNormals(), nullptr);
  ASSERT_EQ(mesh->GetNumberOfPoints(), 4);
  for (vtkIdType i = 0; i < 4; ++i)
  {
    std::array<double, 3> p{};
    mesh->GetPoint(i, p.data());
    EXPECT_EQ(p, positions[static_cast<size_t>(i)]);
  }
}

TEST(RecomputePointNormals, CountsOnlyThreePointCells)
{
  // Point 0 also carries a vertex cell and a line cell; only the triangle counts.
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  vtkNew<vtkCellArray> verts;
  const vtkIdType v[1] = {0};
  verts->InsertNextCell(1, v);
  vtkNew<vtkCellArray> lines;
  const vtkIdType l[2] = {0, 1};
  lines->InsertNextCell(2, l);
  mesh->SetVerts(verts);
  mesh->SetLines(lines);
  emw::RecomputePointNormals(mesh);
  const auto n = NormalOf(mesh, 0);
  EXPECT_EQ(n[0], 0.0);
  EXPECT_EQ(n[1], 0.0);
  EXPECT_FLOAT_EQ(n[2], 1.0);
}

} // namespace
