#include "extraction/MarkVotes.h"

#include "WatermarkLayout.h"
#include "embedding/TriangleGroups.h"

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace emw
{
namespace
{

// Two squared distances closer than this (relative) count as equal: the embedding may have
// ordered them either way, and the rounding of a stored or transformed model may swap them.
constexpr double kDistanceTieTolerance = 1e-5;

// The bit a triangle shows around the mark at r if its corner at `first` is the one the
// embedding put first: 0 when it is the nearest corner, 1 when it is the farthest. A corner
// between the two (which the embedding never leaves, but noise on the points can make) votes
// for the extreme it is nearer to, in squared distance; exactly halfway, or with all three
// corners equally far (no bit was readable), it gives no vote (-1).
int CornerVote(const double d[3], int first)
{
  const double nearest = std::min({d[0], d[1], d[2]});
  const double farthest = std::max({d[0], d[1], d[2]});
  if (!(farthest - nearest > kDistanceTieTolerance * farthest))
  {
    return -1;
  }
  const double fromNearest = d[first] - nearest, fromFarthest = farthest - d[first];
  return fromNearest < fromFarthest ? 0 : fromFarthest < fromNearest ? 1 : -1;
}

std::array<int, 3> CornerVotes(vtkPoints* points, const vtkIdType* corners, const double r[3])
{
  double d[3];
  for (int k = 0; k < 3; ++k)
  {
    double p[3];
    points->GetPoint(corners[k], p);
    d[k] = vtkMath::Distance2BetweenPoints(p, r);
  }
  return {CornerVote(d, 0), CornerVote(d, 1), CornerVote(d, 2)};
}

// Squared distance from a triangle's centroid to r, formed as the grouping forms it.
double CentroidDistance2(vtkPoints* points, const vtkIdType* corners, const double r[3])
{
  double c[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k)
  {
    double p[3];
    points->GetPoint(corners[k], p);
    c[0] += p[0];
    c[1] += p[1];
    c[2] += p[2];
  }
  const double dx = c[0] / 3.0 - r[0], dy = c[1] / 3.0 - r[1], dz = c[2] / 3.0 - r[2];
  return (dx * dx + dy * dy) + dz * dz;
}

bool SameVotes(const std::vector<std::vector<GroupVotes>>& a,
               const std::vector<std::vector<GroupVotes>>& b)
{
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::vector<GroupVotes>& x, const std::vector<GroupVotes>& y)
                    {
                      return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                                        [](const GroupVotes& u, const GroupVotes& v)
                                        { return u.zeros == v.zeros && u.ones == v.ones; });
                    });
}

} // namespace

std::vector<TriangleVote> ReadMarkVotes(vtkPolyData* mesh, vtkIdType mark)
{
  std::vector<TriangleVote> votes;
  // One group more than the codeword has: the triangles just past the last group.
  const TriangleGroups groups = GroupTrianglesByDistance(mesh, mark, kGroupSize, kGroupCount + 1);
  if (groups.size() != static_cast<size_t>(kGroupCount + 1))
  {
    return votes;
  }
  vtkPoints* points = mesh->GetPoints();
  vtkCellArray* polys = mesh->GetPolys();
  const vtkIdType polygonCount = polys->GetNumberOfCells();
  double r[3];
  mesh->GetPoint(mark, r);

  auto cornersOf = [&](vtkIdType polygon, const vtkIdType*& corners)
  {
    if (polygon < 0 || polygon >= polygonCount)
    {
      return false;
    }
    vtkIdType size = 0;
    polys->GetCellAtId(polygon, size, corners);
    return size >= 3;
  };
  std::vector<std::vector<double>> distances(groups.size());
  for (size_t g = 0; g < groups.size(); ++g)
  {
    for (vtkIdType polygon : groups[g])
    {
      const vtkIdType* corners = nullptr;
      distances[g].push_back(cornersOf(polygon, corners)
                                 ? CentroidDistance2(points, corners, r)
                                 : std::numeric_limits<double>::quiet_NaN());
    }
  }
  auto tied = [](double a, double b)
  { return std::fabs(a - b) <= kDistanceTieTolerance * std::max(std::fabs(a), std::fabs(b)); };

  votes.reserve(static_cast<size_t>(kGroupCount * kGroupSize));
  for (int g = 0; g < kGroupCount; ++g)
  {
    const std::vector<vtkIdType>& group = groups[static_cast<size_t>(g)];
    for (size_t j = 0; j < group.size(); ++j)
    {
      const vtkIdType* corners = nullptr;
      if (!cornersOf(group[j], corners))
      {
        continue;
      }
      const double d = distances[static_cast<size_t>(g)][j];
      const std::vector<double>& before =
          g > 0 ? distances[static_cast<size_t>(g - 1)] : distances[static_cast<size_t>(g)];
      const std::vector<double>& after = distances[static_cast<size_t>(g + 1)];
      const bool ambiguous = (g > 0 && !before.empty() && tied(d, before.back())) ||
                             (!after.empty() && tied(d, after.front()));
      votes.push_back({group[j], g,
                       ambiguous ? std::array<int, 3>{-1, -1, -1}
                                 : CornerVotes(points, corners, r)});
    }
  }
  return votes;
}

AssignedVotes AssignVotes(const std::vector<std::vector<TriangleVote>>& marksVotes,
                          int firstCorner)
{
  const int markCount = static_cast<int>(marksVotes.size());
  struct Entry
  {
    vtkIdType polygon;
    int mark;
    int group;
    int vote;
  };
  std::vector<Entry> entries;
  for (int m = 0; m < markCount; ++m)
  {
    for (const TriangleVote& v : marksVotes[static_cast<size_t>(m)])
    {
      entries.push_back({v.polygon, m, v.group, v.votes[static_cast<size_t>(firstCorner)]});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& x, const Entry& y)
            { return x.polygon != y.polygon ? x.polygon < y.polygon : x.mark < y.mark; });

  using Counts = std::vector<std::vector<GroupVotes>>;
  const Counts empty(static_cast<size_t>(markCount),
                     std::vector<GroupVotes>(static_cast<size_t>(kGroupCount)));
  auto add = [](Counts& counts, const Entry& e)
  {
    GroupVotes& g = counts[static_cast<size_t>(e.mark)][static_cast<size_t>(e.group)];
    g.zeros += e.vote == 0 ? 1 : 0;
    g.ones += e.vote == 1 ? 1 : 0;
  };
  auto clarityOf = [](const Counts& counts)
  {
    long score = 0;
    for (const auto& mark : counts)
    {
      for (const GroupVotes& g : mark)
      {
        score += std::abs(g.zeros - g.ones);
      }
    }
    return score;
  };
  Counts base = empty;
  std::vector<std::pair<size_t, size_t>> shared; // [begin, end) runs of one polygon
  for (size_t i = 0; i < entries.size();)
  {
    size_t end = i + 1;
    while (end < entries.size() && entries[end].polygon == entries[i].polygon)
    {
      ++end;
    }
    if (end - i == 1)
    {
      add(base, entries[i]);
    }
    else
    {
      shared.emplace_back(i, end);
    }
    i = end;
  }
  if (shared.empty())
  {
    const long clarity = clarityOf(base);
    return {std::move(base), clarity};
  }

  // The entry of a shared triangle that a given embedding order keeps: its latest mark's.
  auto owner = [&](const std::vector<int>& rank, const std::pair<size_t, size_t>& run)
  {
    size_t best = run.first;
    for (size_t i = run.first + 1; i < run.second; ++i)
    {
      if (rank[static_cast<size_t>(entries[i].mark)] >
          rank[static_cast<size_t>(entries[best].mark)])
      {
        best = i;
      }
    }
    return best;
  };
  std::vector<int> order(static_cast<size_t>(markCount));
  for (int m = 0; m < markCount; ++m)
  {
    order[static_cast<size_t>(m)] = m;
  }
  long bestScore = -1;
  std::vector<std::vector<int>> bestRanks;
  do
  {
    std::vector<int> rank(static_cast<size_t>(markCount));
    for (int position = 0; position < markCount; ++position)
    {
      rank[static_cast<size_t>(order[static_cast<size_t>(position)])] = position;
    }
    Counts counts = base;
    for (const auto& run : shared)
    {
      add(counts, entries[owner(rank, run)]);
    }
    const long score = clarityOf(counts);
    if (score > bestScore)
    {
      bestScore = score;
      bestRanks.clear();
    }
    if (score == bestScore)
    {
      bestRanks.push_back(rank);
    }
  } while (std::next_permutation(order.begin(), order.end()));

  Counts counts = base;
  for (const auto& run : shared)
  {
    const size_t chosen = owner(bestRanks.front(), run);
    bool agreed = true;
    for (size_t k = 1; k < bestRanks.size() && agreed; ++k)
    {
      agreed = owner(bestRanks[k], run) == chosen;
    }
    if (agreed)
    {
      add(counts, entries[chosen]);
    }
  }
  const long clarity = clarityOf(counts);
  return {std::move(counts), clarity};
}

int ClearestCornerMap(const std::array<AssignedVotes, 3>& underEachMap)
{
  int best = 0;
  bool tied = false;
  for (int k = 1; k < 3; ++k)
  {
    const AssignedVotes& votes = underEachMap[static_cast<size_t>(k)];
    const AssignedVotes& leader = underEachMap[static_cast<size_t>(best)];
    if (votes.clarity > leader.clarity)
    {
      best = k;
      tied = false;
    }
    else if (votes.clarity == leader.clarity && !SameVotes(votes.counts, leader.counts))
    {
      tied = true;
    }
  }
  return tied ? -1 : best;
}

} // namespace emw
