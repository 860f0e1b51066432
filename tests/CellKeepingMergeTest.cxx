// The cleaning that reading a watermark uses: points merged by position as cleaning merges
// them, except two points of one cell, which a tool moved onto each other (smoothing does that
// to a fan's end and its first point) and which the file still holds apart.
#include "cleaning/CellKeepingMerge.h"
#include "SmallMeshes.h"
#include "cleaning/MeshCleaning.h"
#include "io/FormatRoundTrip.h"
#include "io/ModelReading.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <string>
#include <vector>

namespace
{

using emwtest::Cell;
using emwtest::CellsOf;
using emwtest::MakeMesh;
using emwtest::PointOf;
using emwtest::Position;

// The corners of every polygon as positions, in order: what a reading of the marks sees.
std::vector<std::vector<Position>> PolygonCorners(vtkPolyData* mesh)
{
  std::vector<std::vector<Position>> corners;
  for (const Cell& cell : CellsOf(mesh->GetPolys()))
  {
    corners.emplace_back();
    for (vtkIdType id : cell)
    {
      corners.back().push_back(PointOf(mesh, id));
    }
  }
  return corners;
}

TEST(CellKeepingMerge, MergesCopiesOfAPointAndKeepsTwoPointsOfOneCellApart)
{
  // A square of two triangles; point 4 is a copy of point 2 (as a seam or an STL file has it),
  // point 5 a point moved onto point 3 while sharing a triangle with it.
  const std::vector<Position> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                        {0, 1, 0}, {1, 1, 0}, {0, 1, 0}};
  struct Case
  {
    const char* name;
    std::vector<Cell> polys;
    bool joins;                   // merging would make two corners of a cell one
    vtkIdType points;             // after the merge that keeps them apart
    std::vector<Cell> polysAfter; // the polygons it gives
    std::vector<Cell> cornersAs;  // input polygons with the corners those have
    size_t cleanedPolys;          // the polygons plain cleaning leaves
  };
  const Case cases[] = {
      {"a copy in another triangle merges",
       {{0, 1, 2}, {0, 4, 3}},
       false,
       4,
       {{0, 1, 2}, {0, 2, 3}},
       {{0, 1, 2}, {0, 4, 3}},
       2},
      {"a point of the same triangle stays apart",
       {{0, 1, 2}, {0, 2, 3}, {2, 5, 3}},
       true,
       5,
       {{0, 1, 2}, {0, 2, 3}, {2, 4, 3}},
       {{0, 1, 2}, {0, 2, 3}, {2, 5, 3}},
       2},
      {"both at once",
       {{0, 1, 4}, {0, 2, 3}, {2, 5, 3}},
       true,
       5,
       {{0, 1, 2}, {0, 2, 3}, {2, 4, 3}},
       {{0, 1, 2}, {0, 2, 3}, {2, 5, 3}},
       2},
      // A cell that names one point twice in the file shrinks as cleaning shrinks it.
      {"a quad naming a point twice",
       {{0, 1, 1, 2}, {0, 2, 3}, {2, 5, 3}},
       true,
       5,
       {{0, 1, 2}, {0, 2, 3}, {2, 4, 3}},
       {{0, 1, 2}, {0, 2, 3}, {2, 5, 3}},
       2},
  };
  for (const Case& c : cases)
  {
    const vtkSmartPointer<vtkPolyData> mesh = MakeMesh(points, c.polys);
    EXPECT_EQ(emw::MergingJoinsCellCorners(mesh), c.joins) << c.name;
    const vtkSmartPointer<vtkPolyData> merged =
        emw::CleanMesh(mesh, {emw::CleaningPath::KeepCellCorners});
    EXPECT_EQ(merged->GetNumberOfPoints(), c.points) << c.name;
    EXPECT_EQ(CellsOf(merged->GetPolys()), c.polysAfter) << c.name;
    EXPECT_EQ(PolygonCorners(merged), PolygonCorners(MakeMesh(points, c.cornersAs))) << c.name;

    // What a PLY or OBJ file is read as: plain cleaning unless a cell's corners would join;
    // an STL reader has merged the file's points already, so STL is always cleaned.
    const vtkSmartPointer<vtkPolyData> cleaned = emw::CleanMesh(mesh);
    EXPECT_EQ(cleaned->GetNumberOfPolys(), static_cast<vtkIdType>(c.cleanedPolys)) << c.name;
    const vtkSmartPointer<vtkPolyData> ply =
        emw::CleanMesh(mesh, {emw::RoundTripOf(emw::ModelFormat::Ply).cleaningToExtract});
    const vtkSmartPointer<vtkPolyData> stl =
        emw::CleanMesh(mesh, {emw::RoundTripOf(emw::ModelFormat::Stl).cleaningToExtract});
    EXPECT_EQ(PolygonCorners(ply), PolygonCorners(c.joins ? merged : cleaned)) << c.name;
    EXPECT_EQ(ply->GetNumberOfPoints(), c.joins ? c.points : cleaned->GetNumberOfPoints())
        << c.name;
    EXPECT_EQ(PolygonCorners(stl), PolygonCorners(cleaned)) << c.name;
  }
}

TEST(CellKeepingMerge, KeepsLinesAndVerticesAndTheirOwnRepeats)
{
  const std::vector<Position> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {5, 5, 5}};
  // Point 3 sits on point 2 in one triangle; a line names point 1 twice; point 4 is a vertex.
  const vtkSmartPointer<vtkPolyData> mesh =
      MakeMesh(points, {{0, 1, 2}, {1, 3, 2}}, {{4}}, {{0, 1}, {1, 1}});
  ASSERT_TRUE(emw::MergingJoinsCellCorners(mesh));
  const vtkSmartPointer<vtkPolyData> merged =
      emw::CleanMesh(mesh, {emw::CleaningPath::KeepCellCorners});
  EXPECT_EQ(merged->GetNumberOfPoints(), 5);
  EXPECT_EQ(CellsOf(merged->GetPolys()), (std::vector<Cell>{{1, 2, 3}, {2, 4, 3}}));
  // Vertices first, then lines: the order in which cleaning numbers points.
  EXPECT_EQ(CellsOf(merged->GetVerts()), (std::vector<Cell>{{0}, {2}}));
  EXPECT_EQ(CellsOf(merged->GetLines()), (std::vector<Cell>{{1, 2}}));
  EXPECT_EQ(PointOf(merged, 0), (Position{5, 5, 5}));
}

} // namespace
