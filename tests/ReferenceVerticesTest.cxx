// Reference vertices: valences, selection, the fan that raises a valence, the top-valence search.
#include "embedding/WatermarkSequence.h"
#include "entry/RunMessages.h"
#include "marks/Fan.h"
#include "marks/ReferenceVertexSelection.h"
#include "marks/TopValenceVertices.h"
#include "marks/Valences.h"
#include "platform/WorkerThreads.h"

#include "ModelGenerators.h"
#include "SmallMeshes.h"
#include "TestSupport.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using emw::VertexValence;
using emwtest::Cell;
using emwtest::CellsOf;
using emwtest::MakeMesh;
using emwtest::MakeWheel;
using emwtest::PointOf;
using emwtest::Position;
using emwtest::ReadFile;
using emwtest::ReadLog;
using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;

constexpr double kPi = 3.14159265358979323846;

// Keeps the order of the list, so comparing the result checks the ranking as well as which points
// are in it.
std::vector<std::pair<vtkIdType, int>> Pairs(const std::vector<VertexValence>& list)
{
  std::vector<std::pair<vtkIdType, int>> pairs;
  for (const VertexValence& v : list)
  {
    pairs.emplace_back(v.pointId, v.valence);
  }
  return pairs;
}

// Closed fans of the given valences around the given centres (points 0, 1, ... in that
// order), their rim points after them, on a small circle in the z = 0 plane.
struct Fan
{
  double x, y;
  int valence;
};
// The id of a centre equals its index in fans, which is what lets the tests name centres as 0, 1,
// 2. The points of extraTriangle come last and form one separate triangle: it can stretch the
// bounding box without changing the valence of a fan. It must hold at least three positions when
// it is not empty, since exactly one triangle is made from its first three.
vtkSmartPointer<vtkPolyData> FanMesh(const std::vector<Fan>& fans,
                                     const std::vector<Position>& extraTriangle = {})
{
  std::vector<Position> points;
  std::vector<Cell> polys;
  for (const Fan& f : fans)
  {
    // Centres go in before the rim points in a loop of their own; pushing each centre together
    // with its rim would break the match between id and index.
    points.push_back({f.x, f.y, 0.0});
  }
  for (size_t c = 0; c < fans.size(); ++c)
  {
    // The id of this fan's first rim point. With valences 7, 7 and 5 the three centres take ids 0
    // to 2 and the rims start at 3, 10 and 17.
    const auto first = static_cast<vtkIdType>(points.size());
    for (int k = 0; k < fans[c].valence; ++k)
    {
      const double a = 2.0 * kPi * k / fans[c].valence;
      points.push_back({fans[c].x + 0.3 * std::cos(a), fans[c].y + 0.3 * std::sin(a), 0.0});
    }
    for (int k = 0; k < fans[c].valence; ++k)
    {
      // The modulo closes the fan: with valence 6 the last triangle joins first + 5 back to first.
      // Each rim point therefore lies in two triangles, well below the valences of 5 and more that
      // the tests give to centres.
      polys.push_back({static_cast<vtkIdType>(c), first + k, first + (k + 1) % fans[c].valence});
    }
  }
  if (!extraTriangle.empty())
  {
    const auto first = static_cast<vtkIdType>(points.size());
    points.insert(points.end(), extraTriangle.begin(), extraTriangle.end());
    polys.push_back({first, first + 1, first + 2});
  }
  return MakeMesh(points, polys);
}

// Counts uses through VTK's own point-to-cell links, as an independent check on ComputeValences.
// The links are rebuilt on each call because they do not follow cells that were changed since the
// last build.
int LinkValence(vtkPolyData* mesh, vtkIdType point)
{
  mesh->BuildLinks();
  vtkNew<vtkIdList> cells;
  mesh->GetPointCells(point, cells);
  return static_cast<int>(cells->GetNumberOfIds());
}

TEST(ComputeValences, CountsEveryKindOfCellAsTheLinksDo)
{
  // Vertex, line, triangle, a polygon naming point 0 twice, and a strip.
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 0}, {3, 3, 0}},
                       {{0, 1, 2}, {0, 1, 0, 2, 3}}, {{0}, {5}}, {{0, 3, 4}});
  vtkNew<vtkCellArray> strips;
  // The strip covers two triangles but is one cell, so it adds 1 to each of its four points, also
  // to points 2 and 3, which both triangles share.
  const vtkIdType strip[4] = {1, 2, 3, 4};
  strips->InsertNextCell(4, strip);
  mesh->SetStrips(strips);
  const std::vector<int> valences = emw::ComputeValences(mesh);
  ASSERT_EQ(valences.size(), 6u);
  // Point 0 gets 1 each from the vertex cell, the line and the triangle, and 2 from the polygon
  // that names it twice, which makes 5. Point 5 has only its vertex cell.
  EXPECT_EQ(valences, (std::vector<int>{5, 3, 3, 3, 2, 1}));
  for (vtkIdType i = 0; i < 6; ++i)
  {
    EXPECT_EQ(valences[i], LinkValence(mesh, i)) << "point " << i;
  }
  EXPECT_TRUE(emw::ComputeValences(nullptr).empty());
}

// The cells that use a point as GetPointCells lists them with fresh links: ids and order.
std::vector<std::vector<vtkIdType>> LinkCells(vtkPolyData* mesh, vtkIdType point)
{
  mesh->BuildLinks();
  vtkNew<vtkIdList> cells;
  mesh->GetPointCells(point, cells);
  std::vector<std::vector<vtkIdType>> listed;
  for (vtkIdType i = 0; i < cells->GetNumberOfIds(); ++i)
  {
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    mesh->GetCellPoints(cells->GetId(i), count, ids);
    // The ids are copied at once because the pointer refers to storage of the mesh that the next
    // GetCellPoints call may reuse.
    listed.emplace_back(ids, ids + count);
  }
  return listed;
}

TEST(ComputeValences, AMeshOfManyCellsCountsAndListsAsTheLinksDoOnAnyThreads)
{
  // Enough cells for the counts and the search to run on several threads, in 32-bit and 64-bit
  // storage, with a polygon naming a point twice and cells of every kind among them.
  for (const bool wide : {false, true})
  {
    auto mesh = emwtest::MakeGrid(330, 330);
    // Names point 7 twice, so the polygon has to show up twice in the list for point 7 and count
    // twice in its valence.
    mesh->GetPolys()->InsertNextCell({7, 8, 7, 400});
    vtkNew<vtkCellArray> lines, verts;
    lines->InsertNextCell({7, 9});
    verts->InsertNextCell({400});
    mesh->SetLines(lines);
    mesh->SetVerts(verts);
    // Both widths are set explicitly, so the two passes do not depend on the width the grid was
    // built with.
    if (wide)
    {
      mesh->GetPolys()->ConvertTo64BitStorage();
    }
    else
    {
      mesh->GetPolys()->ConvertTo32BitStorage();
    }
    // Makes the test fail if the grid ever shrinks to 524288 connectivity ids or fewer, instead of
    // passing without the threaded path being exercised.
    ASSERT_GT(mesh->GetPolys()->GetNumberOfConnectivityIds(), 1 << 19);
    // Point 7 is asked for twice, so a repeated request must get its full list both times. Point
    // 400 is used by the added polygon and vertex cell, and the last entry checks the upper end of
    // the id range.
    const std::vector<vtkIdType> wanted = {7, 400, 55000, 7, mesh->GetNumberOfPoints() - 1};
    std::vector<int> byLinks(static_cast<size_t>(mesh->GetNumberOfPoints()));
    // One build serves the whole loop below; calling LinkValence there would rebuild the links for
    // every point of the grid.
    mesh->BuildLinks();
    vtkNew<vtkIdList> cells;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
    {
      mesh->GetPointCells(i, cells);
      byLinks[static_cast<size_t>(i)] = static_cast<int>(cells->GetNumberOfIds());
    }
    for (const unsigned threads : {1u, 7u})
    {
      SCOPED_TRACE(std::string(wide ? "64-bit" : "32-bit") + ", " + std::to_string(threads) +
                   " threads");
      const emw::ScopedWorkerThreads using_(threads);
      EXPECT_EQ(emw::ComputeValences(mesh), byLinks);
      const auto found = emw::CellsUsingPoints(mesh, wanted);
      ASSERT_EQ(found.size(), wanted.size());
      for (size_t w = 0; w < wanted.size(); ++w)
      {
        // Compares order as well as content, so results gathered by several threads must come out
        // in the order of the links. The single-point search on the next line must then agree with
        // the batch search.
        EXPECT_EQ(found[w], LinkCells(mesh, wanted[w])) << "point " << wanted[w];
        EXPECT_EQ(emw::CellsUsingPoint(mesh, wanted[w]), found[w]) << "point " << wanted[w];
      }
    }
  }
}

TEST(BoundingBoxDiagonal, MeasuresTheBoxAndNamesWhatIsMissing)
{
  auto box = MakeMesh({{0, 0, 0}, {3, 4, 12}}, {});
  // The sides are 3, 4 and 12, and 9 + 16 + 144 = 169, the square of 13.
  EXPECT_DOUBLE_EQ(emw::BoundingBoxDiagonal(box), 13.0);
  EXPECT_EQ(emw::BoundingBoxProblem(box), emw::BoxProblem::None);

  // A new vtkPolyData has no point set at all, unlike the mesh below it, which is built from an
  // empty list of points. The two are reported as different problems.
  vtkNew<vtkPolyData> noPointSet;
  auto noPoints = MakeMesh({}, {});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // There is a point here, yet the expected problem is the same as for no points: a count of
  // points alone does not show that the box can be measured.
  auto notANumber = MakeMesh({{nan, nan, nan}}, {});
  struct Case
  {
    const char* name;
    vtkPolyData* mesh;
    emw::BoxProblem problem;
    const char* line; // what a run writes for it
  };
  const Case cases[] = {
      {"null mesh", nullptr, emw::BoxProblem::NoPointSet,
       "错误：输入数据无效（空指针或未初始化点集）\n"},
      {"no point set", noPointSet, emw::BoxProblem::NoPointSet,
       "错误：输入数据无效（空指针或未初始化点集）\n"},
      {"no points", noPoints, emw::BoxProblem::EmptyBox, "错误：无效包围盒（模型可能无点数据）\n"},
      {"no coordinate a number", notANumber, emw::BoxProblem::EmptyBox,
       "错误：无效包围盒（模型可能无点数据）\n"},
  };
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    // A real diagonal cannot be negative, so -1 is distinct from the 0 that a single point would
    // measure.
    EXPECT_EQ(emw::BoundingBoxDiagonal(c.mesh), -1.0) << c.name;
    EXPECT_EQ(emw::BoundingBoxProblem(c.mesh), c.problem) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name << ": measuring writes nothing";
    emw::WatermarkedMesh run;
    // Only the box problem is set; it alone must make the report write the expected line to
    // stderr. This splits the work: measuring returns the problem and the report puts it into
    // words.
    run.layout.box = c.problem;
    testing::internal::CaptureStderr();
    emw::RunSink sink;
    emw::WriteSequenceReport(sink, run);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
  }
}

TEST(SelectReferenceVertices, HighestValenceFirstAndFarApart)
{
  // The box [0, 12] x [0, 9] has a diagonal of 15 exactly, so the separation is 5 and (1, 1)
  // and (4, 5) are exactly that far apart.
  const std::vector<Position> box = {{0, 0, 0}, {12, 0, 0}, {12, 9, 0}};
  struct Case
  {
    const char* name;
    vtkSmartPointer<vtkPolyData> mesh;
    int count;
    std::vector<std::pair<vtkIdType, int>> expected;
  };
  // The rims have a radius of 0.3 and stay inside the box, so the separation remains 5. In the
  // first case centre 1 is exactly 5 from centre 0 and is dropped, and centre 2, about 12.2 away,
  // is taken despite its lower valence. In the cross-shaped mesh the diagonal is about 3.46 and a
  // third of it 1.15, while the other points are 1 from point 0, so one vertex comes back although
  // three were asked for. Points that no cell uses are not selected.
  const Case cases[] = {
      {"exactly a third of the diagonal apart is too near",
       FanMesh({{1, 1, 7}, {4, 5, 7}, {11, 8, 5}}, box),
       2,
       {{0, 7}, {2, 5}}},
      {"equal valences go by the smaller id",
       FanMesh({{11, 8, 6}, {1, 1, 6}}, box),
       2,
       {{0, 6}, {1, 6}}},
      {"a smaller id does not beat a larger valence",
       FanMesh({{11, 8, 5}, {1, 1, 6}}, box),
       1,
       {{1, 6}}},
      {"everything within a third of the first",
       MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {0, 5, 6}}),
       3,
       {{0, 5}}},
      {"no cell uses a point", MakeMesh({{0, 0, 0}, {1, 1, 1}}, {}), 3, {}},
      {"zero count", FanMesh({{1, 1, 6}}, box), 0, {}},
      {"negative count", FanMesh({{1, 1, 6}}, box), -1, {}},
      {"null mesh", nullptr, 3, {}},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(Pairs(emw::SelectReferenceVertices(c.mesh, c.count)), c.expected) << c.name;
  }

  // An empty mesh gives nothing and measures no box (which would print a message).
  testing::internal::CaptureStderr();
  EXPECT_TRUE(emw::SelectReferenceVertices(MakeMesh({}, {}), 3).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The report writes its logs to the current directory, so each test runs inside a scratch folder
// of its own and reads the log back from there.
class RaiseVertexValence : public ::testing::Test
{
protected:
  void SetUp() override { cwd_ = std::make_unique<ScopedWorkingDir>(dir_.Path()); }
  void TearDown() override { cwd_.reset(); }

  // Runs the raise, writes its report as a run does (the console, the current directory) and
  // returns what that printed.
  std::string Raise(vtkPolyData* mesh, const std::vector<VertexValence>& references, int target)
  {
    testing::internal::CaptureStdout();
    emw::WatermarkedMesh run;
    // The raise returns only the record of its fans, so the flag that goes with it is set here by
    // hand before the report is written.
    run.layout.fanned = true;
    run.layout.fans = emw::RaiseVertexValence(mesh, references, target);
    // This also ends the first capture, which must happen before the next one starts: gtest allows
    // one stdout capture at a time.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the raise itself writes nothing";
    testing::internal::CaptureStdout();
    emw::RunSink sink;
    emw::WriteSequenceReport(sink, run);
    return testing::internal::GetCapturedStdout();
  }
  std::string NormalLog() { return ReadLog(dir_ / "emNormal.txt"); }

  // Declared before cwd_, so it is destroyed after it: the folder outlives its use as the working
  // directory even if TearDown did not run.
  ScratchDir dir_;
  std::unique_ptr<ScopedWorkingDir> cwd_;
};

TEST_F(RaiseVertexValence, FanKeepsTheWindingWhereverTheVertexIsStored)
{
  // Vertex 0 is raised from 1 to 3: points 3 and 4 split the edge 1-2. Triangle 1 stays.
  const std::vector<Position> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  struct Case
  {
    const char* name;
    Cell stored;
    std::vector<Cell> fan;
  };
  // Going from 1 to 3 takes one triangle away and adds three, which needs two new points on the
  // opposite edge. That edge runs from point 1 to point 2 in all three cases, so point 4 is the
  // one nearer to point 1. Only the second case is wound the other way, and there the last two ids
  // of each fan triangle are swapped to keep its normal.
  const Case cases[] = {
      {"vertex first", {0, 1, 2}, {{0, 1, 4}, {0, 4, 5}, {0, 5, 2}}},
      {"vertex second", {1, 0, 2}, {{0, 4, 1}, {0, 5, 4}, {0, 2, 5}}},
      {"vertex third", {1, 2, 0}, {{0, 1, 4}, {0, 4, 5}, {0, 5, 2}}},
  };
  for (const Case& c : cases)
  {
    auto mesh = MakeMesh(points, {c.stored, {1, 3, 2}});
    // Point 3 is used, so the new points get ids 4 and 5.
    const std::string out = Raise(mesh, {{0, 1}}, 3);
    EXPECT_EQ(out, "顶点 0 （D: 1 --> 3 ) \n") << c.name;
    // The replaced triangle is removed and the fan is appended, so the triangle that stays moves
    // to the front.
    std::vector<Cell> expected = {{1, 3, 2}};
    expected.insert(expected.end(), c.fan.begin(), c.fan.end());
    EXPECT_EQ(CellsOf(mesh->GetPolys()), expected) << c.name;
    ASSERT_EQ(mesh->GetNumberOfPoints(), 6) << c.name;
    // The comparison is exact, with no tolerance, so the expected value has to be written in a
    // form that rounds as the interpolation does.
    EXPECT_EQ(PointOf(mesh, 4), (Position{1 - 1.0 / 3, 1.0 / 3, 0})) << c.name;
    EXPECT_EQ(PointOf(mesh, 5), (Position{1 - 2.0 / 3, 2.0 / 3, 0})) << c.name;
    EXPECT_EQ(NormalLog(), "") << c.name;
  }
}

TEST_F(RaiseVertexValence, ValenceSixToNineSplitsTheEdgeInQuarters)
{
  // A hexagonal fan around point 0; the first triangle (0, 1, 2) is replaced.
  auto mesh = MakeWheel(6);
  const std::vector<Cell> polys = CellsOf(mesh->GetPolys());
  const Position a = PointOf(mesh, 1), b = PointOf(mesh, 2);
  const std::string out = Raise(mesh, {{0, 6}}, 9);
  EXPECT_EQ(out, "顶点 0 （D: 6 --> 9 ) \n");
  // The wheel has a centre and six rim points, ids 0 to 6, so the three new points are 7, 8 and 9.
  ASSERT_EQ(mesh->GetNumberOfPoints(), 10);
  for (int k = 1; k <= 3; ++k)
  {
    const double t = k / 4.0;
    const Position expected = {a[0] * (1 - t) + b[0] * t, a[1] * (1 - t) + b[1] * t, 0};
    EXPECT_EQ(PointOf(mesh, 6 + k), expected) << "t = " << t;
  }
  // Skips the first triangle, which the fan replaces; the other five keep their order in front of
  // the fan.
  std::vector<Cell> expected(polys.begin() + 1, polys.end());
  expected.insert(expected.end(), {{0, 1, 7}, {0, 7, 8}, {0, 8, 9}, {0, 9, 2}});
  EXPECT_EQ(CellsOf(mesh->GetPolys()), expected);
  // Five old triangles and four new ones make 9. The ends of the split edge lose one triangle and
  // gain one, so they stay at 2, and a new point lies in two fan triangles.
  EXPECT_EQ(LinkValence(mesh, 0), 9);
  EXPECT_EQ(LinkValence(mesh, 1), 2);
  EXPECT_EQ(LinkValence(mesh, 2), 2);
  EXPECT_EQ(LinkValence(mesh, 8), 2);
}

TEST_F(RaiseVertexValence, CollinearTriangleLogsEveryZeroNormalAndSwapsNothing)
{
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{1, 0, 2}});
  Raise(mesh, {{0, 1}}, 3);
  // One line is for the normal of the replaced triangle and three are for the fan triangles. With
  // no normal to compare, the fan keeps the order it was built in, although the stored triangle
  // names point 0 second.
  EXPECT_EQ(NormalLog(), "normal error\nnewnormal error\nnewnormal error\nnewnormal error\n");
  EXPECT_EQ(CellsOf(mesh->GetPolys()), (std::vector<Cell>{{0, 1, 3}, {0, 3, 4}, {0, 4, 2}}));
}

TEST_F(RaiseVertexValence, OnlyATriangleOrLargePolygonIsReplaced)
{
  // Point 0 is used by a vertex cell, a line, a quad and then a triangle: only the triangle
  // makes way for the fan, and the valence counts all four.
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                       {{0, 1, 2, 3}, {0, 4, 5}}, {{0}}, {{0, 3}});
  EXPECT_EQ(Raise(mesh, {{0, 4}}, 6), "顶点 0 （D: 4 --> 6 ) \n");
  EXPECT_EQ(CellsOf(mesh->GetVerts()), (std::vector<Cell>{{0}}));
  EXPECT_EQ(CellsOf(mesh->GetLines()), (std::vector<Cell>{{0, 3}}));
  EXPECT_EQ(CellsOf(mesh->GetPolys()),
            (std::vector<Cell>{{0, 1, 2, 3}, {0, 4, 6}, {0, 6, 7}, {0, 7, 5}}));
  // The vertex cell, the line and the quad still count 3, and the three fan triangles bring the
  // total to 6.
  EXPECT_EQ(LinkValence(mesh, 0), 6);

  // Used only by a quad and a line: nothing to replace.
  auto quadOnly =
      MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}, {}, {{0, 2}});
  // The message here starts with "No"; a vertex without any cells gives "NO" instead, as the next
  // test shows. Tests that compare output must keep the two apart.
  EXPECT_EQ(Raise(quadOnly, {{0, 2}}, 4), "No Triangles!\n");
  EXPECT_EQ(quadOnly->GetNumberOfPoints(), 4);
}

TEST_F(RaiseVertexValence, StopsAtAVertexWithoutCellsAndSkipsOneAtTheTarget)
{
  // Triangles around 0 and 4 (far apart); point 3 is used by nothing.
  const std::vector<Position> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9},
                                        {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  auto mesh = MakeMesh(points, {{0, 1, 2}, {4, 5, 6}});
  const std::string out = Raise(mesh, {{0, 1}, {3, 0}, {4, 1}}, 3);
  // The report for vertex 0 is already on the line when point 3 ends the run, so the message
  // follows it and vertex 4 is not mentioned.
  EXPECT_EQ(out, "顶点 0 （D: 1 --> 3 ) NO Triangles!\n");
  // Seven points and the two new ones of the first fan. The polygons go from 2 to 4: one replaced,
  // three added.
  EXPECT_EQ(mesh->GetNumberOfPoints(), 9); // the first fan stays, the third is not made
  EXPECT_EQ(CellsOf(mesh->GetPolys()).size(), 4u);

  // A vertex already at the target is left as it is and the next one is raised.
  auto again = MakeMesh(points, {{0, 1, 2}, {4, 5, 6}});
  // A vertex at the target still gets its entry in the report, with the same number on both sides
  // of the arrow.
  EXPECT_EQ(Raise(again, {{0, 1}, {4, 1}}, 1), "顶点 0 （D: 1 --> 1 ) 顶点 4 （D: 1 --> 1 ) \n");
  EXPECT_EQ(CellsOf(again->GetPolys()), (std::vector<Cell>{{0, 1, 2}, {4, 5, 6}}));
  // Goes on with the same mesh, which the call above must have left unchanged. Each vertex rises
  // by one, so each gets a single new point, 7 for the first and 8 for the second.
  EXPECT_EQ(Raise(again, {{0, 1}, {4, 1}}, 2), "顶点 0 （D: 1 --> 2 ) 顶点 4 （D: 1 --> 2 ) \n");
  EXPECT_EQ(CellsOf(again->GetPolys()),
            (std::vector<Cell>{{0, 1, 7}, {0, 7, 2}, {4, 5, 8}, {4, 8, 6}}));
}

TEST_F(RaiseVertexValence, NothingToDoLeavesTheLogAlone)
{
  // Existing text in the log shows whether the file is touched: a run that emptied it or appended
  // to it would change "earlier".
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "emNormal.txt", "earlier"));
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  EXPECT_EQ(Raise(nullptr, {{0, 1}}, 3), "NO Data!\n");
  EXPECT_EQ(Raise(mesh, {}, 3), "NO Data!\n");
  EXPECT_EQ(NormalLog(), "earlier");
  EXPECT_EQ(mesh->GetNumberOfPoints(), 3);
}

TEST_F(RaiseVertexValence, PointDataFollowsTheNewPoints)
{
  // Colours and a float field go from point 1 to point 2 in quarters; an array that does not
  // hold one tuple per point is left as it is, never read past its end.
  auto mesh = MakeWheel(6);
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  vtkNew<vtkFloatArray> field;
  field->SetName("field");
  vtkNew<vtkFloatArray> shortArray;
  shortArray->SetName("short");
  for (int i = 0; i < 7; ++i)
  {
    // Only point 2 differs, and 200 and 40 divide by 4 without remainder, so the quarters are
    // whole numbers and rounding in the byte array cannot affect the result. The third component
    // is the same everywhere and must stay 7.
    colours->InsertNextTuple3(i == 2 ? 200 : 0, i == 2 ? 40 : 0, 7);
    field->InsertNextValue(i == 2 ? 1.0f : 0.0f);
    if (i < 3)
    {
      shortArray->InsertNextValue(1.0f);
    }
  }
  mesh->GetPointData()->SetScalars(colours);
  mesh->GetPointData()->AddArray(field);
  mesh->GetPointData()->AddArray(shortArray);

  Raise(mesh, {{0, 6}}, 9);
  ASSERT_EQ(mesh->GetNumberOfPoints(), 10);
  // These sizes are asserted, not just expected, because the loop below reads tuples 7 to 9
  // directly.
  ASSERT_EQ(colours->GetNumberOfTuples(), 10);
  ASSERT_EQ(field->GetNumberOfTuples(), 10);
  EXPECT_EQ(shortArray->GetNumberOfTuples(), 3);
  for (int k = 1; k <= 3; ++k)
  {
    double c[3];
    colours->GetTuple(6 + k, c);
    // The new point k lies k quarters of the way from point 1 to point 2: for k = 3 the colour is
    // 150, 30, 7 and the field 0.75.
    EXPECT_EQ(c[0], 50.0 * k) << k;
    EXPECT_EQ(c[1], 10.0 * k) << k;
    EXPECT_EQ(c[2], 7.0) << k;
    EXPECT_FLOAT_EQ(field->GetValue(6 + k), 0.25f * k) << k;
  }
}

TEST_F(RaiseVertexValence, CellDataFollowsTheCells)
{
  // Cells: a vertex cell, triangles 10 (replaced), 11 and 12, then a strip. Cell values
  // are the cell's number; each fan triangle takes the replaced triangle's.
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}},
                       {{0, 1, 2}, {1, 3, 2}, {3, 4, 5}}, {{5}});
  vtkNew<vtkCellArray> strips;
  const vtkIdType strip[4] = {1, 3, 4, 5};
  strips->InsertNextCell(4, strip);
  mesh->SetStrips(strips);
  vtkNew<vtkFloatArray> values;
  values->SetName("values");
  vtkNew<vtkFloatArray> shortValues;
  shortValues->SetName("short");
  // VTK numbers cells by kind: vertex cells, lines, polygons, then strips. So 9 belongs to the
  // vertex cell, 10 to 12 to the triangles and 13 to the strip.
  for (float v : {9.f, 10.f, 11.f, 12.f, 13.f})
  {
    values->InsertNextValue(v);
  }
  shortValues->InsertNextValue(1.f);
  mesh->GetCellData()->AddArray(values);
  mesh->GetCellData()->AddArray(shortValues);

  Raise(mesh, {{0, 1}}, 4); // three new points, four fan triangles
  ASSERT_EQ(mesh->GetNumberOfCells(), 8);
  ASSERT_EQ(values->GetNumberOfTuples(), 8);
  // The fan's four values come after the remaining triangles but before the strip, because the
  // strip is numbered after all polygons. Values merely appended to the array would put 13 in the
  // wrong place.
  const std::vector<float> expected = {9, 11, 12, 10, 10, 10, 10, 13};
  for (vtkIdType i = 0; i < 8; ++i)
  {
    EXPECT_EQ(values->GetValue(i), expected[static_cast<size_t>(i)]) << "cell " << i;
  }
  // An array that does not hold one value per cell is left at its own length, as with the point
  // data.
  EXPECT_EQ(shortValues->GetNumberOfTuples(), 1);
}

TEST(FindTopValenceVertices, TheVerticesAtTheLargestValence)
{
  struct Case
  {
    const char* name;
    vtkSmartPointer<vtkPolyData> mesh;
    int count;
    std::vector<std::pair<vtkIdType, int>> expected;
  };
  // Only vertices at the very largest valence are returned, so the first case gives one although
  // three are asked for. Ties come in ascending id and are cut off at the count. Unlike the
  // selection of reference vertices, a mesh without cells does give results: all its points share
  // the largest valence, 0.
  const Case cases[] = {
      {"one on top", FanMesh({{0, 0, 5}, {5, 5, 6}, {9, 9, 5}}), 3, {{1, 6}}},
      {"more share it than asked for",
       FanMesh({{0, 0, 6}, {5, 5, 5}, {9, 9, 6}, {2, 9, 6}}),
       2,
       {{0, 6}, {2, 6}}},
      {"all that share it",
       FanMesh({{0, 0, 6}, {5, 5, 5}, {9, 9, 6}, {2, 9, 6}}),
       3,
       {{0, 6}, {2, 6}, {3, 6}}},
      {"no cells",
       MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {}),
       3,
       {{0, 0}, {1, 0}, {2, 0}}},
      {"empty mesh", MakeMesh({}, {}), 3, {}},
      {"zero count", FanMesh({{0, 0, 5}}), 0, {}},
      {"null mesh", nullptr, 3, {}},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(Pairs(emw::FindTopValenceVertices(c.mesh, c.count)), c.expected) << c.name;
  }
}

TEST_F(RaiseVertexValence, RaisedVerticesAreTheOnlyOnesFoundOnTop)
{
  auto mesh = FanMesh({{0, 0, 6}, {5, 5, 7}, {9, 0, 7}, {0, 9, 6}});
  // The separation is about 4.5 here and the centres are farther apart than that, so valence and
  // id decide: centres 1 and 2 with valence 7, then centre 0 with 6. Centre 3 is left out.
  const std::vector<VertexValence> references = emw::SelectReferenceVertices(mesh, 3);
  ASSERT_EQ(references.size(), 3u);
  // The first reference has the largest valence, 7, so the target is 9 and lies above every vertex
  // in the mesh. Centre 0 rises by 3 and the other two by 2, while centre 3 stays at 6.
  Raise(mesh, references, references.front().valence + 2);
  std::vector<std::pair<vtkIdType, int>> expected;
  for (const VertexValence& r : references)
  {
    expected.emplace_back(r.pointId, 9);
  }
  // The references are ordered by valence, here 1, 2, 0, whereas the search returns equal valences
  // by id.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Pairs(emw::FindTopValenceVertices(mesh, 3)), expected);
}

} // namespace
