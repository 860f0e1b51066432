#include "tracing/TraceVotes.h"

#include "WatermarkLayout.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticPointLocator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace emw
{
namespace
{

using Vec = std::array<double, 3>;

// The six ways of pairing a suspect triangle's corners with a layout triangle's: entry k is
// the layout corner that suspect corner k stands for. The first three keep the turning sense.
constexpr int kPairings[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};

struct Match
{
  size_t layoutTriangle = 0;
  vtkIdType suspectTriangle = 0;
  double cost = 0.0;
  int pairing = 0;
};

// Point ids of the suspect's triangles, and for each point the triangles that use it.
struct SuspectTriangles
{
  std::vector<std::array<vtkIdType, 3>> corners;
  std::vector<vtkIdType> offsets; // into uses, per point
  std::vector<vtkIdType> uses;
};

SuspectTriangles CollectTriangles(vtkPolyData* mesh)
{
  SuspectTriangles t;
  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    if (n == 3)
    {
      t.corners.push_back({pts[0], pts[1], pts[2]});
    }
  }
  const size_t points = static_cast<size_t>(mesh->GetNumberOfPoints());
  t.offsets.assign(points + 1, 0);
  for (const auto& c : t.corners)
  {
    for (vtkIdType id : c)
    {
      ++t.offsets[static_cast<size_t>(id) + 1];
    }
  }
  for (size_t i = 0; i < points; ++i)
  {
    t.offsets[i + 1] += t.offsets[i];
  }
  t.uses.resize(static_cast<size_t>(t.offsets[points]));
  std::vector<vtkIdType> next(t.offsets.begin(), t.offsets.end() - 1);
  for (size_t k = 0; k < t.corners.size(); ++k)
  {
    for (vtkIdType id : t.corners[k])
    {
      t.uses[static_cast<size_t>(next[static_cast<size_t>(id)]++)] = static_cast<vtkIdType>(k);
    }
  }
  return t;
}

int FirstCorner(const Match& m, const std::vector<std::array<vtkIdType, 3>>&, ReversedCornerMap map)
{
  const int* pairing = kPairings[m.pairing];
  if (m.pairing < 3)
  {
    return pairing[0];
  }
  switch (map)
  {
  case ReversedCornerMap::FirstKept:
    return pairing[0];
  case ReversedCornerMap::FirstSecondSwapped:
    return pairing[1];
  case ReversedCornerMap::FirstThirdSwapped:
    return pairing[2];
  }
  return pairing[0];
}

int Vote(const LayoutTriangle& t, int firstCorner)
{
  return firstCorner == t.nearCorner ? 0 : firstCorner == t.farCorner ? 1 : -1;
}

} // namespace

const char* ReversedCornerMapName(ReversedCornerMap map)
{
  switch (map)
  {
  case ReversedCornerMap::FirstKept:
    return "first-kept";
  case ReversedCornerMap::FirstSecondSwapped:
    return "first-second-swapped";
  case ReversedCornerMap::FirstThirdSwapped:
    return "first-third-swapped";
  }
  return "first-kept";
}

TraceVotes ReadTraceVotes(const OriginalLayout& layout, vtkPolyData* suspect,
                          const SimilarityTransform& suspectToOriginal, size_t stride)
{
  TraceVotes result;
  result.votes.assign(layout.triangles.size(), -1);
  result.groups.assign(kGroupCount, GroupTally{});
  if (suspect == nullptr || suspect->GetNumberOfPoints() == 0 || layout.triangles.empty())
  {
    return result;
  }

  // The suspect's points in the original's frame.
  vtkNew<vtkPoints> moved;
  moved->SetDataTypeToDouble();
  moved->SetNumberOfPoints(suspect->GetNumberOfPoints());
  for (vtkIdType i = 0; i < suspect->GetNumberOfPoints(); ++i)
  {
    double p[3];
    suspect->GetPoint(i, p);
    moved->SetPoint(i, suspectToOriginal.Apply(p).data());
  }
  vtkNew<vtkPolyData> cloud;
  cloud->SetPoints(moved);
  vtkNew<vtkStaticPointLocator> locator;
  locator->SetDataSet(cloud);
  locator->BuildLocator();
  const SuspectTriangles triangles = CollectTriangles(suspect);

  std::vector<Match> matches;
  vtkNew<vtkIdList> near;
  for (size_t k = 0; k < layout.triangles.size(); k += std::max<size_t>(stride, 1))
  {
    const LayoutTriangle& t = layout.triangles[k];
    Vec c[3];
    for (int i = 0; i < 3; ++i)
    {
      layout.mesh->GetPoint(t.corners[i], c[i].data());
    }
    const double tolerance =
        (std::sqrt(vtkMath::Distance2BetweenPoints(c[0].data(), c[1].data())) +
         std::sqrt(vtkMath::Distance2BetweenPoints(c[1].data(), c[2].data())) +
         std::sqrt(vtkMath::Distance2BetweenPoints(c[2].data(), c[0].data()))) /
        3.0;
    const double tolerance2 = tolerance * tolerance;
    Match best;
    best.cost = std::numeric_limits<double>::infinity();
    locator->FindPointsWithinRadius(tolerance, c[0].data(), near);
    for (vtkIdType n = 0; n < near->GetNumberOfIds(); ++n)
    {
      const vtkIdType point = near->GetId(n);
      for (vtkIdType u = triangles.offsets[static_cast<size_t>(point)];
           u < triangles.offsets[static_cast<size_t>(point) + 1]; ++u)
      {
        const vtkIdType candidate = triangles.uses[static_cast<size_t>(u)];
        const auto& s = triangles.corners[static_cast<size_t>(candidate)];
        Vec q[3];
        for (int i = 0; i < 3; ++i)
        {
          moved->GetPoint(s[i], q[i].data());
        }
        for (int pairing = 0; pairing < 6; ++pairing)
        {
          double cost = 0.0;
          bool within = true;
          for (int i = 0; i < 3 && within; ++i)
          {
            const double d2 =
                vtkMath::Distance2BetweenPoints(q[i].data(), c[kPairings[pairing][i]].data());
            within = d2 <= tolerance2;
            cost += d2;
          }
          if (within && cost < best.cost)
          {
            best = {k, candidate, cost, pairing};
          }
        }
      }
    }
    if (std::isfinite(best.cost))
    {
      matches.push_back(best);
    }
  }

  // Each suspect triangle answers for the layout triangle it fits best.
  std::sort(matches.begin(), matches.end(),
            [](const Match& a, const Match& b) { return a.cost < b.cost; });
  std::vector<char> taken(triangles.corners.size(), 0);
  std::vector<Match> kept;
  for (const Match& m : matches)
  {
    if (!taken[static_cast<size_t>(m.suspectTriangle)])
    {
      taken[static_cast<size_t>(m.suspectTriangle)] = 1;
      kept.push_back(m);
    }
  }
  result.matchedTriangles = static_cast<int>(kept.size());
  for (const Match& m : kept)
  {
    result.reversedTriangles += m.pairing >= 3;
  }

  // The map for reversed triangles is the one under which the groups are clearest; it never
  // looks at any ID.
  const ReversedCornerMap maps[3] = {ReversedCornerMap::FirstKept,
                                     ReversedCornerMap::FirstSecondSwapped,
                                     ReversedCornerMap::FirstThirdSwapped};
  int bestClarity = -1;
  for (ReversedCornerMap map : maps)
  {
    std::vector<GroupTally> tally(kGroupCount);
    for (const Match& m : kept)
    {
      const LayoutTriangle& t = layout.triangles[m.layoutTriangle];
      const int vote = Vote(t, FirstCorner(m, triangles.corners, map));
      if (vote == 0)
      {
        ++tally[static_cast<size_t>(t.group)].zeros;
      }
      else if (vote == 1)
      {
        ++tally[static_cast<size_t>(t.group)].ones;
      }
    }
    int clarity = 0;
    for (const GroupTally& g : tally)
    {
      clarity += std::abs(g.ones - g.zeros);
    }
    if (clarity > bestClarity)
    {
      bestClarity = clarity;
      result.reversedMap = map;
      result.groups = tally;
      result.clarity = clarity;
    }
    if (result.reversedTriangles == 0)
    {
      break; // every map reads the same
    }
  }
  result.cornerMapsTried = result.reversedTriangles > 0 ? 3 : 1;
  for (const Match& m : kept)
  {
    const LayoutTriangle& t = layout.triangles[m.layoutTriangle];
    result.votes[m.layoutTriangle] = Vote(t, FirstCorner(m, triangles.corners, result.reversedMap));
  }
  return result;
}

} // namespace emw
