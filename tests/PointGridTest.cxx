// The trace's point grid and tree against VTK's locator, and a read under an alignment against a
// read of the suspect moved by it.
#include "tracing/PointGrid.h"
#include "tracing/OriginalLayout.h"
#include "tracing/PointTree.h"
#include "tracing/TraceVotes.h"

#include "ModelGenerators.h"

#include <gtest/gtest.h>

#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkStaticPointLocator.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{

using Vec = std::array<double, 3>;

struct CloudCase
{
  std::string name;
  std::vector<Vec> points;
  double cellSize;
};

std::vector<CloudCase> Clouds()
{
  std::mt19937 gen(42);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  CloudCase box{"box", {}, 0.2}, sheet{"sheet", {}, 0.01}, line{"line", {}, 0.5},
      repeated{"repeated", {}, 0.3};
  for (int k = 0; k < 2000; ++k)
  {
    box.points.push_back({u(gen), u(gen), u(gen)});
    sheet.points.push_back({10.0 * u(gen), 10.0 * u(gen), 0.0}); // cells coarsened
    line.points.push_back({0.0, 0.0, 3.0 * u(gen)});
  }
  for (int k = 0; k < 50; ++k)
  {
    repeated.points.push_back({0.5, 0.5, 0.5}); // many points in one spot
    repeated.points.push_back({u(gen), u(gen), u(gen)});
  }
  return {box, sheet, line, repeated};
}

// VTK's locator over the points: the reference both searches are checked against. It holds
// the data set it was built on.
vtkSmartPointer<vtkStaticPointLocator> LocatorOver(const std::vector<Vec>& cloud)
{
  vtkNew<vtkPoints> points;
  for (const Vec& p : cloud)
  {
    points->InsertNextPoint(p.data());
  }
  vtkNew<vtkPolyData> data;
  data->SetPoints(points);
  auto locator = vtkSmartPointer<vtkStaticPointLocator>::New();
  locator->SetDataSet(data);
  locator->BuildLocator();
  return locator;
}

TEST(PointGrid, FindsWhatVtksLocatorFinds)
{
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-12.0, 12.0);
  for (const CloudCase& cloud : Clouds())
  {
    SCOPED_TRACE(cloud.name);
    const emw::PointGrid grid = emw::BuildPointGrid(cloud.points, cloud.cellSize);
    const vtkSmartPointer<vtkStaticPointLocator> locator = LocatorOver(cloud.points);
    vtkNew<vtkIdList> expected;
    std::vector<vtkIdType> found;
    size_t total = 0;
    for (int q = 0; q < 300; ++q)
    {
      // Queries inside the cloud and far outside it, at radii from none to all of it.
      const double scale = q % 3 == 0 ? 1.0 : 0.1;
      const Vec x =
          q % 50 == 0 ? Vec{0.5, 0.5, 0.5} : Vec{scale * u(gen), scale * u(gen), scale * u(gen)};
      for (double radius : {0.0, 0.05, 0.3, 1.0, 40.0})
      {
        locator->FindPointsWithinRadius(radius, x.data(), expected);
        emw::FindPointsWithinRadius(grid, x.data(), radius, found);
        std::vector<vtkIdType> want(expected->begin(), expected->end());
        std::sort(want.begin(), want.end());
        std::sort(found.begin(), found.end());
        ASSERT_EQ(found, want) << "query " << q << " radius " << radius;
        total += found.size();
      }
    }
    EXPECT_GT(total, cloud.points.size()); // the queries did find points
  }
}

TEST(PointTree, FindsTheClosestPointAsVtksLocatorDoes)
{
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const CloudCase& cloud : Clouds())
  {
    SCOPED_TRACE(cloud.name);
    const emw::PointTree tree = emw::BuildPointTree(cloud.points);
    const vtkSmartPointer<vtkStaticPointLocator> locator = LocatorOver(cloud.points);
    for (int q = 0; q < 2000; ++q)
    {
      // Inside the cloud, just outside it and far away.
      const double scale = q % 4 == 0 ? 1.0 : q % 4 == 1 ? 3.0 : q % 4 == 2 ? 0.5 : 100.0;
      const Vec x{scale * u(gen), scale * u(gen), scale * u(gen)};
      const vtkIdType want = locator->FindClosestPoint(x.data());
      const vtkIdType found = emw::FindClosestPoint(tree, x.data());
      ASSERT_GE(found, 0);
      auto d2 = [&](vtkIdType id)
      {
        const Vec& p = cloud.points[static_cast<size_t>(id)];
        return (p[0] - x[0]) * (p[0] - x[0]) + (p[1] - x[1]) * (p[1] - x[1]) +
               (p[2] - x[2]) * (p[2] - x[2]);
      };
      ASSERT_EQ(d2(found), d2(want)) << "query " << q; // the same point, or one as near
      // Bounded just above, at and below that distance: the same point, or none.
      const double near2 = d2(found);
      EXPECT_EQ(emw::FindClosestPointWithin(tree, x.data(), near2 * 1.000001 + 1e-300), found)
          << "query " << q;
      EXPECT_EQ(emw::FindClosestPointWithin(tree, x.data(), near2), -1) << "query " << q;
      EXPECT_EQ(emw::FindClosestPointWithin(tree, x.data(), 0.5 * near2), -1) << "query " << q;
    }
  }
  EXPECT_EQ(emw::FindClosestPoint(emw::BuildPointTree({}), Vec{}.data()), -1);
}

TEST(PointGrid, AnEmptyGridFindsNothing)
{
  const double x[3] = {0.0, 0.0, 0.0};
  std::vector<vtkIdType> found = {1, 2};
  emw::FindPointsWithinRadius(emw::BuildPointGrid({}, 1.0), x, 5.0, found);
  EXPECT_TRUE(found.empty());
  emw::FindPointsWithinRadius(emw::BuildPointGrid({{0.0, 0.0, 0.0}}, 0.0), x, 5.0, found);
  EXPECT_TRUE(found.empty());
}

// The votes under an alignment are those of the suspect moved by it and read unmoved: the
// layout's corners are brought into the suspect's frame exactly enough.
TEST(TraceVotesUnderAnAlignment, MatchTheMovedSuspectsVotes)
{
  const auto original = emwtest::MakeCylinderPart(48, 30);
  const emw::OriginalLayout layout = emw::ComputeOriginalLayout(original);
  ASSERT_FALSE(layout.triangles.empty());
  const double turn = 0.7;
  emw::SimilarityTransform moveBack; // from the moved copy back onto the original
  moveBack.scale = 2.5;
  moveBack.rotation = {{{std::cos(turn), -std::sin(turn), 0.0},
                        {std::sin(turn), std::cos(turn), 0.0},
                        {0.0, 0.0, 1.0}}};
  moveBack.translation = {3.0, -1.0, 0.5};
  struct Case
  {
    std::string name;
    emw::SimilarityTransform transform;
  };
  emw::SimilarityTransform offByHalfAnEdge = moveBack;
  offByHalfAnEdge.translation[2] += 0.5 * layout.medianEdge;
  for (const Case& c : {Case{"exact", moveBack}, Case{"half an edge off", offByHalfAnEdge}})
  {
    SCOPED_TRACE(c.name);
    // The copy's points are put where the transform's inverse takes the original's, and then
    // moved by the transform again: the read of the copy under the transform sees the very
    // points the read of the moved copy does.
    vtkNew<vtkPolyData> copy;
    copy->DeepCopy(layout.mesh);
    vtkNew<vtkPolyData> moved;
    moved->DeepCopy(layout.mesh);
    vtkNew<vtkPoints> copyPoints, movedPoints;
    copyPoints->SetDataTypeToDouble();
    movedPoints->SetDataTypeToDouble();
    for (vtkIdType i = 0; i < layout.mesh->GetNumberOfPoints(); ++i)
    {
      double p[3], d[3];
      layout.mesh->GetPoint(i, p);
      const auto& r = moveBack.rotation;
      for (int k = 0; k < 3; ++k)
      {
        d[k] = p[k] - moveBack.translation[k];
      }
      double x[3];
      for (int k = 0; k < 3; ++k)
      {
        x[k] = (r[0][k] * d[0] + r[1][k] * d[1] + r[2][k] * d[2]) / moveBack.scale;
      }
      copyPoints->InsertNextPoint(x);
      movedPoints->InsertNextPoint(c.transform.Apply(x).data());
    }
    copy->SetPoints(copyPoints);
    moved->SetPoints(movedPoints);
    const emw::TraceVotes read = emw::ReadTraceVotes(layout, copy, c.transform);
    const emw::TraceVotes reference =
        emw::ReadTraceVotes(layout, moved, emw::SimilarityTransform{});
    EXPECT_EQ(read.votes, reference.votes);
    EXPECT_EQ(read.matchedTriangles, reference.matchedTriangles);
    EXPECT_GT(read.matchedTriangles, static_cast<int>(layout.triangles.size()) / 2);
  }
}

} // namespace
