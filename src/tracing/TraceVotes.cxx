#include "tracing/TraceVotes.h"

#include "WatermarkLayout.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkMath.h>
#include <vtkPolyData.h>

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
// Per suspect corner, the pairings that put it on the layout's first corner, in the order above.
constexpr int kPairingsFrom[3][2] = {{0, 3}, {2, 5}, {1, 4}};

struct Match
{
  size_t layoutTriangle = 0;
  vtkIdType suspectTriangle = 0;
  double cost = 0.0;
  int pairing = 0;
};

int FirstCorner(const Match& m, ReversedCornerMap map)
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

SuspectIndex IndexSuspect(vtkPolyData* suspect)
{
  SuspectIndex index;
  if (suspect == nullptr)
  {
    return index;
  }
  const vtkIdType count = suspect->GetNumberOfPoints();
  std::vector<Vec> points(static_cast<size_t>(count));
  for (vtkIdType i = 0; i < count; ++i)
  {
    suspect->GetPoint(i, points[static_cast<size_t>(i)].data());
  }
  if (suspect->GetPolys() != nullptr)
  {
    auto it = vtk::TakeSmartPointer(suspect->GetPolys()->NewIterator());
    for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
    {
      vtkIdType n;
      const vtkIdType* pts;
      it->GetCurrentCell(n, pts);
      if (n == 3)
      {
        index.triangles.push_back({pts[0], pts[1], pts[2]});
      }
    }
  }
  index.offsets.assign(points.size() + 1, 0);
  for (const auto& c : index.triangles)
  {
    for (vtkIdType id : c)
    {
      ++index.offsets[static_cast<size_t>(id) + 1];
    }
  }
  for (size_t i = 0; i < points.size(); ++i)
  {
    index.offsets[i + 1] += index.offsets[i];
  }
  index.uses.resize(static_cast<size_t>(index.offsets.back()));
  std::vector<vtkIdType> next(index.offsets.begin(), index.offsets.end() - 1);
  for (size_t k = 0; k < index.triangles.size(); ++k)
  {
    for (vtkIdType id : index.triangles[k])
    {
      index.uses[static_cast<size_t>(next[static_cast<size_t>(id)]++)] = static_cast<vtkIdType>(k);
    }
  }
  // Cells of about an edge: a query reaches about an edge of the original, and a suspect's
  // edges are no shorter than that unless it was refined.
  double edge = MedianEdgeLength(suspect);
  if (!(edge > 0.0))
  {
    edge = 1.0; // no triangles: nothing to find through them anyway
  }
  index.grid = BuildPointGrid(points, edge);
  return index;
}

TraceVotes ReadTraceVotes(const OriginalLayout& layout, vtkPolyData* suspect,
                          const SimilarityTransform& suspectToOriginal, size_t stride)
{
  return ReadTraceVotes(layout, IndexSuspect(suspect), suspectToOriginal, stride);
}

size_t ReadScratchBytes(const SuspectIndex& suspect)
{
  return suspect.grid.points.size() * (sizeof(Vec) + sizeof(unsigned));
}

TraceVotes ReadTraceVotes(const OriginalLayout& layout, const SuspectIndex& suspect,
                          const SimilarityTransform& suspectToOriginal, size_t stride)
{
  TraceVotes result;
  result.votes.assign(layout.triangles.size(), -1);
  result.groups.assign(kGroupCount, GroupTally{});
  if (suspect.grid.points.empty() || layout.triangles.empty() || !(suspectToOriginal.scale > 0.0))
  {
    return result;
  }

  // The suspect's points in the original's frame, moved when first needed: a read looks at the
  // few around the marks. The scratch is kept between reads (stamped per read).
  thread_local std::vector<Vec> moved;
  thread_local std::vector<unsigned> movedIn;
  thread_local unsigned readNumber = 0;
  if (movedIn.size() < suspect.grid.points.size() || ++readNumber == 0)
  {
    moved.assign(std::max(moved.size(), suspect.grid.points.size()), Vec{});
    movedIn.assign(moved.size(), 0);
    readNumber = 1;
  }
  const auto& r = suspectToOriginal.rotation;
  const double sc = suspectToOriginal.scale;
  const auto& tr = suspectToOriginal.translation;
  auto at = [&](vtkIdType id) -> const Vec&
  {
    const size_t i = static_cast<size_t>(id);
    if (movedIn[i] != readNumber)
    {
      // SimilarityTransform::Apply, to the last bit.
      const Vec& x = suspect.grid.points[i];
      for (int k = 0; k < 3; ++k)
      {
        moved[i][k] = sc * (r[k][0] * x[0] + r[k][1] * x[1] + r[k][2] * x[2]) + tr[k];
      }
      movedIn[i] = readNumber;
    }
    return moved[i];
  };

  // A layout point in the suspect's frame: the inverse of the alignment. The grid finds the
  // suspect points near it there (with a margin for rounding); which of them lie within the
  // tolerance is decided in the original's frame, with the suspect's points moved.
  const double inverseScale = 1.0 / suspectToOriginal.scale;
  auto intoSuspect = [&](const Vec& x)
  {
    double d[3];
    vtkMath::Subtract(x.data(), suspectToOriginal.translation.data(), d);
    Vec y;
    for (int i = 0; i < 3; ++i)
    {
      y[i] = inverseScale * (r[0][i] * d[0] + r[1][i] * d[1] + r[2][i] * d[2]);
    }
    return y;
  };
  constexpr double kRadiusMargin = 1.0 + 1e-6;
  std::vector<Match> matches;
  std::vector<vtkIdType> near;
  for (size_t k = 0; k < layout.triangles.size(); k += std::max<size_t>(stride, 1))
  {
    const LayoutTriangle& t = layout.triangles[k];
    const auto& c = t.positions;
    const double tolerance =
        (std::sqrt(vtkMath::Distance2BetweenPoints(c[0].data(), c[1].data())) +
         std::sqrt(vtkMath::Distance2BetweenPoints(c[1].data(), c[2].data())) +
         std::sqrt(vtkMath::Distance2BetweenPoints(c[2].data(), c[0].data()))) /
        3.0;
    const double tolerance2 = tolerance * tolerance;
    Match best;
    best.cost = std::numeric_limits<double>::infinity();
    FindPointsWithinRadius(suspect.grid, intoSuspect(c[0]).data(),
                           tolerance * inverseScale * kRadiusMargin, near);
    // A pairing counts only with the suspect corner on the layout's first corner near it: each
    // is tried from that corner.
    for (const vtkIdType point : near)
    {
      const double first2 = vtkMath::Distance2BetweenPoints(at(point).data(), c[0].data());
      if (first2 > tolerance2)
      {
        continue; // only within the margin
      }
      for (vtkIdType u = suspect.offsets[static_cast<size_t>(point)];
           u < suspect.offsets[static_cast<size_t>(point) + 1]; ++u)
      {
        const vtkIdType candidate = suspect.uses[static_cast<size_t>(u)];
        const auto& s = suspect.triangles[static_cast<size_t>(candidate)];
        for (int j = 0; j < 3; ++j)
        {
          if (s[j] != point)
          {
            continue;
          }
          // d2[i][l]: suspect corner i to layout corner l, for the two pairings that put corner
          // j on the layout's first corner.
          double d2[3][3];
          const int a = (j + 1) % 3, b = (j + 2) % 3;
          d2[j][0] = first2;
          for (int i : {a, b})
          {
            const Vec& q = at(s[i]);
            d2[i][1] = vtkMath::Distance2BetweenPoints(q.data(), c[1].data());
            d2[i][2] = vtkMath::Distance2BetweenPoints(q.data(), c[2].data());
          }
          for (int pairing : kPairingsFrom[j])
          {
            const int* to = kPairings[pairing];
            const double e0 = d2[0][to[0]], e1 = d2[1][to[1]], e2 = d2[2][to[2]];
            if (e0 <= tolerance2 && e1 <= tolerance2 && e2 <= tolerance2)
            {
              const double cost = e0 + e1 + e2;
              if (cost < best.cost)
              {
                best = {k, candidate, cost, pairing};
              }
            }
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
  std::vector<char> taken(suspect.triangles.size(), 0);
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
      const int vote = Vote(t, FirstCorner(m, map));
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
    result.votes[m.layoutTriangle] = Vote(t, FirstCorner(m, result.reversedMap));
  }
  return result;
}

} // namespace emw
