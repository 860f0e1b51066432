// Embedding: triangles grouped by centroid distance, bits written by corner rotation.
#include "embedding/CornerOrder.h"
#include "embedding/TriangleGroups.h"
#include "embedding/WatermarkSequence.h"
#include "entry/RunMessages.h"

#include "FullSortGrouping.h"
#include "ModelGenerators.h"
#include "SmallMeshes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>

namespace
{

using emw::TriangleGroups;
using emwtest::Cell;
using emwtest::CellsOf;
using emwtest::MakeMesh;
using emwtest::Position;
using emwtest::ReadFile;
using emwtest::ReadLog;
using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;

// Point 0 is the reference at the origin; triangle k (stored at a shuffled place) has its
// centroid at distance k + 1 along x, so rank k is a known polygon.
struct RankedTriangles
{
  vtkSmartPointer<vtkPolyData> mesh;
  // Indexed by rank and holding the polygon id, the inverse of the shuffled rankAt below. Ranks
  // whose triangles sit at NaN have an entry too, but distance gives those no order among
  // themselves.
  std::vector<vtkIdType> polygonOfRank;
};
// The corners (x - 1, -1), (x + 1, -1) and (x, 2) average to (x, 0), so the centroid lies on the x
// axis at distance x from point 0. The last count * nanFraction ranks, rounded down, get NaN
// instead of a distance.
RankedTriangles MakeRankedTriangles(int count, double nanFraction = 0.0)
{
  // rankAt[polygon] is the rank stored at that place. The seed is fixed, and the tests look
  // polygons up through polygonOfRank, so they do not rely on one particular shuffle.
  std::vector<int> rankAt(static_cast<size_t>(count));
  std::iota(rankAt.begin(), rankAt.end(), 0);
  std::mt19937 gen(42);
  std::shuffle(rankAt.begin(), rankAt.end(), gen);
  std::vector<Position> points = {{0, 0, 0}};
  std::vector<Cell> polys;
  RankedTriangles result;
  result.polygonOfRank.resize(static_cast<size_t>(count));
  // With count 100 and nanFraction 0.2 this is 80: ranks 0 to 79 get x = 1 to 80, and ranks 80 to
  // 99 get NaN.
  const int finite = count - static_cast<int>(count * nanFraction);
  for (int polygon = 0; polygon < count; ++polygon)
  {
    const int rank = rankAt[static_cast<size_t>(polygon)];
    const double x = rank < finite ? rank + 1.0 : std::numeric_limits<double>::quiet_NaN();
    // Taken before the three corners are added, because points.size() moves on with each push.
    // Point 0 is already there, so polygon p owns points 3p + 1 to 3p + 3.
    const auto first = static_cast<vtkIdType>(points.size());
    points.push_back({x - 1, -1, 0});
    points.push_back({x + 1, -1, 0});
    points.push_back({x, 2, 0});
    polys.push_back({first, first + 1, first + 2});
    result.polygonOfRank[static_cast<size_t>(rank)] = polygon;
  }
  result.mesh = MakeMesh(points, polys);
  return result;
}

// The counts cover an exact fit (30 * 38 = 1140), too few, too many and none. With 1000 triangles,
// groups 0 to 32 are full, group 33 holds the last 10 and groups 34 to 37 are empty; the list
// still has 38 entries.
TEST(GroupTrianglesByDistance, CutsTheNearestIntoGroupsOfThirty)
{
  for (int count : {1140, 1000, 5000, 0})
  {
    const RankedTriangles ranked = MakeRankedTriangles(count);
    const TriangleGroups groups = emw::GroupTrianglesByDistance(ranked.mesh, 0, 30, 38);
    ASSERT_EQ(groups.size(), 38u) << count;
    size_t rank = 0;
    for (size_t i = 0; i < groups.size(); ++i)
    {
      // The subtraction is clamped at zero while still a signed int. Converted to size_t first, a
      // negative remainder would become huge and the minimum would wrongly expect 30.
      const size_t expectedSize = std::min<size_t>(30, std::max<int>(0, count - 30 * int(i)));
      ASSERT_EQ(groups[i].size(), expectedSize) << count << " polygons, group " << i;
      for (vtkIdType polygon : groups[i])
      {
        // rank is not reset between groups, so this checks the order inside a group and also that
        // the next group carries on where the last one stopped.
        EXPECT_EQ(polygon, ranked.polygonOfRank[rank++]) << count << " polygons, group " << i;
      }
    }
    EXPECT_EQ(rank, static_cast<size_t>(std::min(count, 1140))) << count;
  }
}

TEST(GroupTrianglesByDistance, NotANumberDistancesComeLast)
{
  // 20 of 100 triangles have a corner at NaN; the 80 others come first, nearest first.
  const RankedTriangles ranked = MakeRankedTriangles(100, 0.2);
  // Ten groups of ten take in all 100 triangles, so the NaN ones have to show up in the result
  // instead of falling off its end.
  const TriangleGroups groups = emw::GroupTrianglesByDistance(ranked.mesh, 0, 10, 10);
  ASSERT_EQ(groups.size(), 10u);
  std::vector<vtkIdType> order;
  for (const auto& g : groups)
  {
    order.insert(order.end(), g.begin(), g.end());
  }
  ASSERT_EQ(order.size(), 100u);
  EXPECT_TRUE(std::equal(order.begin(), order.begin() + 80, ranked.polygonOfRank.begin()));
  // The last 20 are compared as a set, both sides sorted by id, because the test demands no order
  // among triangles whose distance is NaN.
  std::vector<vtkIdType> last(order.begin() + 80, order.end());
  std::vector<vtkIdType> nanPolygons(ranked.polygonOfRank.begin() + 80, ranked.polygonOfRank.end());
  std::sort(last.begin(), last.end());
  std::sort(nanPolygons.begin(), nanPolygons.end());
  EXPECT_EQ(last, nanPolygons);
}

// A refusal is a list with no groups at all, unlike a valid request on a mesh without triangles,
// which gives the requested number of empty groups.
TEST(GroupTrianglesByDistance, RefusesBadRequests)
{
  const RankedTriangles ranked = MakeRankedTriangles(3); // 10 points
  struct Case
  {
    const char* name;
    // A plain pointer that owns nothing: ranked and empty keep the meshes alive while the cases
    // are used.
    vtkPolyData* mesh;
    vtkIdType reference;
    int size, count;
  };
  auto empty = MakeMesh({}, {});
  const Case cases[] = {
      {"one past the last point", ranked.mesh, 10, 30, 38},
      {"negative id", ranked.mesh, -3, 30, 38},
      {"mesh without points", empty, 0, 30, 38},
      {"null mesh", nullptr, 0, 30, 38},
      {"zero size", ranked.mesh, 0, 0, 38},
      {"negative count", ranked.mesh, 0, 30, -1},
  };
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(emw::GroupTrianglesByDistance(c.mesh, c.reference, c.size, c.count).empty())
        << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name << ": a stage writes nothing";
  }
}

// Runs the embedding and its report inside a scratch directory, so that the log written to the
// current directory is the one LogLines reads back through dir_. cwd_ is released in TearDown,
// before dir_ is destroyed.
class EmbedCodeword : public ::testing::Test
{
protected:
  void SetUp() override { cwd_ = std::make_unique<ScopedWorkingDir>(dir_.Path()); }
  void TearDown() override { cwd_.reset(); }

  // Embeds, then writes the report as a run does (the console, the current directory), and
  // returns what that printed.
  std::string Embed(vtkPolyData* mesh, const std::string& codeword, const TriangleGroups& groups,
                    vtkIdType reference)
  {
    testing::internal::CaptureStdout();
    emw::WatermarkedMesh run;
    // The emw:: is needed: inside this fixture the bare name EmbedCodeword means the fixture class
    // itself.
    run.corners.push_back(emw::EmbedCodeword(mesh, codeword, groups, reference));
    const std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet, "") << "the embedding itself writes nothing";
    // A second capture, started after the first has ended, so the returned text holds the report's
    // output and nothing from the embedding.
    testing::internal::CaptureStdout();
    emw::RunSink sink;
    emw::WriteSequenceReport(sink, run);
    return testing::internal::GetCapturedStdout();
  }
  // Reads the file afresh on each call, so it shows the state after the latest Embed. A newline at
  // the end of the file adds no empty last line.
  std::vector<std::string> LogLines()
  {
    std::vector<std::string> lines;
    std::istringstream in(ReadLog(dir_ / "empts.txt"));
    for (std::string line; std::getline(in, line);)
    {
      lines.push_back(line);
    }
    return lines;
  }

  ScratchDir dir_;
  std::unique_ptr<ScopedWorkingDir> cwd_;
};

TEST_F(EmbedCodeword, RotatesTheChosenCornerToTheFront)
{
  // Corners at squared distances 1, 4 and 9 from the reference (point 0 at the origin), each
  // distance available on several axes so that ties can be built.
  std::vector<Position> points = {{0, 0, 0}};
  // Adds a new point and returns its id. The axis follows from the number of points so far, so
  // three calls in a row land on three different axes and equal distances still give distinct
  // points. The distances used have whole roots (1, 2, 3), which keeps the ties exact.
  auto at = [&](double d2)
  {
    const double r = std::sqrt(d2);
    const Position axes[] = {{r, 0, 0}, {0, r, 0}, {0, 0, r}, {-r, 0, 0}, {0, -r, 0}, {0, 0, -r}};
    points.push_back(axes[points.size() % 6]);
    return static_cast<vtkIdType>(points.size() - 1);
  };
  struct Case
  {
    const char* name;
    std::array<double, 3> d; // squared distances of the stored corners; 0 is the reference
    char bit;
    // The index of the stored corner that must come first: 1 turns corners (a, b, c) into (b, c,
    // a).
    int j; // expected rotation
  };
  // Among equally near or equally far corners the last stored one wins: (1, 1, 9) with bit 0 gives
  // 1, (9, 1, 9) with bit 1 gives 2, and three equal corners give 2 for either bit.
  const Case cases[] = {
      {"nearest of (4, 1, 9)", {4, 1, 9}, '0', 1},
      {"farthest of (4, 1, 9)", {4, 1, 9}, '1', 2},
      {"nearest already first", {1, 4, 9}, '0', 0},
      {"tie (1, 1, 9)", {1, 1, 9}, '0', 1},
      {"tie (1, 9, 1)", {1, 9, 1}, '0', 2},
      {"tie (9, 1, 1)", {9, 1, 1}, '0', 2},
      {"tie (9, 9, 1)", {9, 9, 1}, '1', 1},
      {"tie (9, 1, 9)", {9, 1, 9}, '1', 2},
      {"all equal, bit 0", {4, 4, 4}, '0', 2},
      {"all equal, bit 1", {4, 4, 4}, '1', 2},
      {"another character acts as 1", {4, 1, 9}, 'x', 2},
      {"the reference itself comes first", {4, 0, 9}, '0', 1},
  };
  std::vector<Cell> polys;
  for (const Case& c : cases)
  {
    Cell t;
    for (double d2 : c.d)
    {
      // Distance 0 uses point 0 itself, so the reference is a corner of the triangle, not a second
      // point in the same place.
      t.push_back(d2 == 0 ? 0 : at(d2));
    }
    polys.push_back(t);
  }
  // Not grouped; grouped twice (the later list wins); a quad, left as it is.
  polys.push_back({at(4), at(1), at(9)});
  polys.push_back({at(4), at(1), at(9)});
  polys.push_back({at(1), at(4), at(9), at(4)});
  auto mesh = MakeMesh(points, polys);

  const size_t n = std::size(cases);
  std::string codeword;
  TriangleGroups groups;
  // One group per case, holding that case's triangle alone, so codeword character k acts on
  // polygon k.
  for (size_t k = 0; k < n; ++k)
  {
    codeword += cases[k].bit;
    groups.push_back({static_cast<vtkIdType>(k)});
  }
  // Polygon n + 1 is in a group with bit 0 and again in one with bit 1. Its corners are (4, 1, 9),
  // so bit 0 would rotate it by 1 and bit 1 by 2, which shows which group had the last word.
  codeword += "01";
  groups.push_back({static_cast<vtkIdType>(n + 1), static_cast<vtkIdType>(n + 2)});
  groups.push_back({static_cast<vtkIdType>(n + 1)});

  EXPECT_EQ(Embed(mesh, codeword, groups, 0), "水印嵌入完成，使用了 " + std::to_string(n + 2) +
                                                  " 个分组，总三角形数: " + std::to_string(n + 3) +
                                                  "\n");
  const std::vector<Cell> after = CellsOf(mesh->GetPolys());
  ASSERT_EQ(after.size(), polys.size());
  const std::vector<std::string> log = LogLines();
  // Two lines for each of the n cases and two for the triangle grouped twice, which is logged
  // once. The ungrouped triangle and the quad add none, though the printed total of n + 3 counts
  // both.
  ASSERT_EQ(log.size(), 2 * (n + 1));
  auto line = [](const char* label, const Cell& c)
  {
    return std::string(label) + std::to_string(c[0]) + ", " + std::to_string(c[1]) + "," +
           std::to_string(c[2]);
  };
  for (size_t k = 0; k < n; ++k)
  {
    Cell expected = polys[k];
    // A rotation keeps the cyclic order of the corners, so the triangle's winding does not change;
    // a swap of two corners would flip it.
    std::rotate(expected.begin(), expected.begin() + cases[k].j, expected.end());
    EXPECT_EQ(after[k], expected) << cases[k].name;
    EXPECT_EQ(log[2 * k], line("旋转前: ", polys[k])) << cases[k].name;
    EXPECT_EQ(log[2 * k + 1], line("旋转后: ", expected)) << cases[k].name;
  }
  EXPECT_EQ(after[n], polys[n]) << "not grouped";
  Cell farthest = polys[n + 1];
  std::rotate(farthest.begin(), farthest.begin() + 2, farthest.end());
  EXPECT_EQ(after[n + 1], farthest) << "grouped twice";
  EXPECT_EQ(after[n + 2], polys[n + 2]) << "quad";
}

TEST_F(EmbedCodeword, OnlyTheCodewordsLengthInGroupsIsUsed)
{
  auto grid = emwtest::MakeGrid(40, 40);
  const TriangleGroups groups = emw::GroupTrianglesByDistance(grid, 820, 30, 38);
  const std::vector<Cell> before = CellsOf(grid->GetPolys());
  EXPECT_EQ(Embed(grid, "1", groups, 820), "水印嵌入完成，使用了 1 个分组，总三角形数: 3042\n");
  // One group of 30 triangles at two lines each.
  EXPECT_EQ(LogLines().size(), 60u);
  const std::vector<Cell> after = CellsOf(grid->GetPolys());
  size_t changed = 0;
  for (size_t k = 0; k < before.size(); ++k)
  {
    changed += before[k] != after[k];
  }
  // Some triangles of the group may already have their farthest corner first, so the test asks for
  // a change somewhere, not for 30 changes.
  EXPECT_GT(changed, 0u);
  for (size_t i = 1; i < groups.size(); ++i)
  {
    for (vtkIdType polygon : groups[i])
    {
      EXPECT_EQ(after[polygon], before[polygon]) << "group " << i;
    }
  }

  EXPECT_EQ(Embed(grid, "", groups, 820), "水印嵌入完成，使用了 0 个分组，总三角形数: 3042\n");
  // The earlier call left 60 lines here, so an empty log also shows that a run replaces the file
  // and does not append to it.
  EXPECT_EQ(ReadLog(dir_ / "empts.txt"), "");
  EXPECT_EQ(CellsOf(grid->GetPolys()), after);
}

TEST_F(EmbedCodeword, FullGroupsLogTwoLinesPerTriangle)
{
  auto grid = emwtest::MakeTerrainScan(60, 60);
  const TriangleGroups groups = emw::GroupTrianglesByDistance(grid, 1830, 30, 38);
  const std::vector<Cell> before = CellsOf(grid->GetPolys());
  Embed(grid, std::string(19, '0') + std::string(19, '1'), groups, 1830);
  const std::vector<std::string> log = LogLines();
  // 38 groups of 30 triangles, two lines each. The assertion also guards the indexing of log
  // below.
  ASSERT_EQ(log.size(), 2280u);
  // In polygon order, each line pair a rotation of the stored triangle.
  std::vector<vtkIdType> grouped;
  for (const auto& g : groups)
  {
    grouped.insert(grouped.end(), g.begin(), g.end());
  }
  std::sort(grouped.begin(), grouped.end());
  const std::vector<Cell> after = CellsOf(grid->GetPolys());
  for (size_t k = 0; k < grouped.size(); ++k)
  {
    const Cell& b = before[grouped[k]];
    const Cell& a = after[grouped[k]];
    EXPECT_EQ(log[2 * k], "旋转前: " + std::to_string(b[0]) + ", " + std::to_string(b[1]) + "," +
                              std::to_string(b[2]));
    EXPECT_EQ(log[2 * k + 1], "旋转后: " + std::to_string(a[0]) + ", " + std::to_string(a[1]) +
                                  "," + std::to_string(a[2]));
    Cell rotated = b;
    bool isRotation = false;
    for (int j = 0; j < 3; ++j)
    {
      // Compared before rotating, so the three passes try shifts of 0, 1 and 2, and a triangle
      // left as it was also counts. Which corner should lead is checked in
      // RotatesTheChosenCornerToTheFront.
      isRotation = isRotation || rotated == a;
      std::rotate(rotated.begin(), rotated.begin() + 1, rotated.end());
    }
    EXPECT_TRUE(isRotation) << "polygon " << grouped[k];
  }
}

// Shuffled triangles at distinct distances, except that `tiedRanks` ranks (counted back from
// rank 1140) share the distance of rank 1139: a tie across the edge of the grouped part.
vtkSmartPointer<vtkPolyData> MakeShuffledTriangles(int count, int tiedRanks, unsigned seed)
{
  std::vector<int> rankAt(static_cast<size_t>(count));
  std::iota(rankAt.begin(), rankAt.end(), 0);
  std::mt19937 gen(seed);
  std::shuffle(rankAt.begin(), rankAt.end(), gen);
  std::vector<Position> points = {{0, 0, 0}};
  std::vector<Cell> polys;
  for (int rank : rankAt)
  {
    // With tiedRanks 2, ranks 1139, 1140 and 1141 all get x = 1140, but the 1140 grouped places
    // have room for just one of them. With tiedRanks 0 the range is empty and all distances
    // differ.
    const double x = (rank >= 1140 && rank < 1140 + tiedRanks ? 1139 : rank) + 1.0;
    const auto first = static_cast<vtkIdType>(points.size());
    points.push_back({x - 1, -1, 0});
    points.push_back({x + 1, -1, 0});
    points.push_back({x, 2, 0});
    polys.push_back({first, first + 1, first + 2});
  }
  return MakeMesh(points, polys);
}

// Compares whole groups, members and order alike, with a reference that sorts all triangles. Where
// distances tie, distance alone does not settle the answer, so the two must break ties the same
// way.
TEST(GroupTrianglesByDistance, EqualDistancesKeepTheOrderOfSortingEverything)
{
  struct Case
  {
    std::string name;
    vtkSmartPointer<vtkPolyData> mesh;
    vtkIdType reference;
  };
  std::vector<Case> cases = {
      {"terrain scan, no ties", emwtest::MakeTerrainScan(60, 60), 1830},
      {"flat grid, ties everywhere", emwtest::MakeGrid(60, 60), 1830},
      {"torus, symmetric ties", emwtest::MakeBumpyTorus(90, 60), 0},
      {"grid corner, ties", emwtest::MakeGrid(70, 50), 0},
      {"no more triangles than grouped", emwtest::MakeGrid(20, 20), 210},
  };
  for (unsigned seed = 1; seed <= 12; ++seed)
  {
    // 1 + seed % 3 runs through 2, 3, 1, so two to four triangles share the distance at the edge,
    // each seed with its own shuffle.
    cases.push_back({"tie across the edge, seed " + std::to_string(seed),
                     MakeShuffledTriangles(3000, 1 + seed % 3, seed), 0});
  }
  cases.push_back({"distinct, shuffled", MakeShuffledTriangles(3000, 0, 99), 0});
  for (const Case& c : cases)
  {
    EXPECT_EQ(emw::GroupTrianglesByDistance(c.mesh, c.reference, 30, 38),
              emwref::GroupsBySortingEverything(c.mesh, c.reference))
        << c.name;
  }

  // Distances that are not numbers come last; the finite nearest are grouped as ranked.
  const RankedTriangles ranked = MakeRankedTriangles(5000, 0.5);
  const TriangleGroups groups = emw::GroupTrianglesByDistance(ranked.mesh, 0, 30, 38);
  EXPECT_EQ(groups, emwref::GroupsBySortingEverything(ranked.mesh, 0));
  ASSERT_EQ(groups.size(), 38u);
  // Both ends are also checked against the known ranks, independently of the reference. Of 5000
  // triangles 2500 are finite, more than the 1140 grouped, so no NaN triangle belongs in a group.
  EXPECT_EQ(groups[0].front(), ranked.polygonOfRank[0]);
  EXPECT_EQ(groups[37].back(), ranked.polygonOfRank[1139]);
}

} // namespace
