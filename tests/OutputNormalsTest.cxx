#include "normals/OutputNormals.h"

#include "ModelGenerators.h"

#include <vtkCell.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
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

// Our normals are, bit for bit, the floats that a walk over each point's cells in link order
// (GetPointCells, GetCell) gives, with every kind of three-point cell taking part.
TEST(RecomputePointNormals, MatchesAWalkOverEachPointsCells)
{
  auto scan = emwtest::MakeTerrainScan(40, 30);
  auto torus = emwtest::MakeBumpyTorus(30, 20);
  // Three-point cells of other kinds before the polygons, and a strip after them, shift the
  // cell ids and take part in the sums; a polygon names a point twice.
  auto mixed = emwtest::MakeTerrainScan(20, 20, 3);
  vtkNew<vtkCellArray> verts, lines, strips;
  const vtkIdType v[1] = {5}, line[3] = {0, 21, 2}, strip[3] = {40, 61, 42}, twice[3] = {7, 28, 7};
  verts->InsertNextCell(1, v);
  lines->InsertNextCell(3, line);
  // Polylines over the corners of every third triangle, rotated.
  vtkIdType npts = 0;
  const vtkIdType* ids = nullptr;
  vtkIdType polygon = 0;
  vtkCellArray* polys = mixed->GetPolys();
  for (polys->InitTraversal(); polys->GetNextCell(npts, ids); ++polygon)
  {
    if (polygon % 3 == 0)
    {
      const vtkIdType rotated[3] = {ids[1], ids[2], ids[0]};
      lines->InsertNextCell(3, rotated);
    }
  }
  strips->InsertNextCell(3, strip);
  mixed->SetVerts(verts);
  mixed->SetLines(lines);
  mixed->SetStrips(strips);
  mixed->GetPolys()->InsertNextCell(3, twice);
  for (vtkPolyData* mesh : {scan.Get(), torus.Get(), mixed.Get()})
  {
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(mesh);
    emw::RecomputePointNormals(mesh);
    vtkDataArray* normals = mesh->GetPointData()->GetNormals();
    ASSERT_EQ(normals->GetNumberOfTuples(), copy->GetNumberOfPoints());
    vtkNew<vtkIdList> cells;
    int exact = 0;
    for (vtkIdType i = 0; i < copy->GetNumberOfPoints(); ++i)
    {
      double sum[3] = {0, 0, 0};
      copy->GetPointCells(i, cells);
      for (vtkIdType k = 0; k < cells->GetNumberOfIds(); ++k)
      {
        vtkCell* cell = copy->GetCell(cells->GetId(k));
        if (cell->GetNumberOfPoints() != 3)
        {
          continue;
        }
        double p0[3], p1[3], p2[3];
        copy->GetPoint(cell->GetPointId(0), p0);
        copy->GetPoint(cell->GetPointId(1), p1);
        copy->GetPoint(cell->GetPointId(2), p2);
        const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        vtkMath::Normalize(n);
        sum[0] += n[0];
        sum[1] += n[1];
        sum[2] += n[2];
      }
      vtkMath::Normalize(sum);
      double got[3];
      normals->GetTuple(i, got);
      exact += got[0] == static_cast<float>(sum[0]) && got[1] == static_cast<float>(sum[1]) &&
               got[2] == static_cast<float>(sum[2]);
    }
    EXPECT_EQ(exact, copy->GetNumberOfPoints());
  }
}

} // namespace
