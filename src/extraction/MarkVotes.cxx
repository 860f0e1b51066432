#include "extraction/MarkVotes.h"

#include "WatermarkLayout.h"
#include "embedding/CornerRule.h"
#include "extraction/MarkSurroundings.h"
#include "mesh/CellAndPointArrays.h"
#include "platform/WorkerThreads.h"

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>
#include <utility>

namespace emw
{
namespace
{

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

// The share of votes against their group's majority, under the map that reads best; triangles
// in skipped do not count. A place that only adds voters does not win over one where every vote
// agrees.
double Dissent(const std::vector<TriangleVote>& votes, const std::unordered_set<vtkIdType>& skipped)
{
  std::array<std::vector<GroupVotes>, 3> counts;
  counts.fill(std::vector<GroupVotes>(static_cast<size_t>(kGroupCount)));
  for (const TriangleVote& v : votes)
  {
    if (skipped.count(v.polygon) != 0)
    {
      continue;
    }
    for (size_t k = 0; k < 3; ++k)
    {
      counts[k][static_cast<size_t>(v.group)].zeros += v.votes[k] == 0 ? 1 : 0;
      counts[k][static_cast<size_t>(v.group)].ones += v.votes[k] == 1 ? 1 : 0;
    }
  }
  double dissent = 1.0;
  for (const auto& map : counts)
  {
    long against = 0, cast = 0;
    for (const GroupVotes& g : map)
    {
      against += std::min(g.zeros, g.ones);
      cast += g.zeros + g.ones;
    }
    if (cast > 0)
    {
      dissent = std::min(dissent, static_cast<double>(against) / static_cast<double>(cast));
    }
  }
  return dissent;
}

// Per mark, the triangles in the other marks' groups at their own places: they may show
// another mark's rotation, so they do not count for where a mark stood.
std::vector<std::unordered_set<vtkIdType>> InOtherMarksGroups(const MarksPlaceVotes& marksPlaces)
{
  std::vector<std::unordered_set<vtkIdType>> others(marksPlaces.size());
  for (size_t m = 0; m < marksPlaces.size(); ++m)
  {
    for (size_t o = 0; o < marksPlaces.size(); ++o)
    {
      if (o != m && !marksPlaces[o].empty())
      {
        for (const TriangleVote& v : marksPlaces[o].front())
        {
          others[m].insert(v.polygon);
        }
      }
    }
  }
  return others;
}

// The votes of the triangles grouped around the mark with it at each place in turn, the first
// place first; after the first place only while that one gives votes.
std::vector<PlaceVotes> VotesAtPlaces(const PointPositions& points, vtkIdType mark,
                                      const std::vector<std::array<double, 3>>& placesToTry,
                                      const std::vector<MarkTriangle>& near)
{
  std::vector<PlaceVotes> places;
  auto tied = [](double a, double b)
  { return std::fabs(a - b) <= kDistanceTieTolerance * std::max(std::fabs(a), std::fabs(b)); };
  double r[3];
  points.Get(mark, r);
  for (const std::array<double, 3>& place : placesToTry)
  {
    const double* at = place.data();
    // Trying the mark at a place is reading as if the mark's point stood there: the triangles
    // around it have that corner there, at no distance from the mark.
    const bool moved = at[0] != r[0] || at[1] != r[1] || at[2] != r[2];
    const double shift[3] = {(at[0] - r[0]) / 3.0, (at[1] - r[1]) / 3.0, (at[2] - r[2]) / 3.0};
    auto aroundMark = [&](const MarkTriangle& t)
    { return moved && std::find(t.corners.begin(), t.corners.end(), mark) != t.corners.end(); };
    std::vector<std::pair<double, const MarkTriangle*>> sorted;
    sorted.reserve(near.size());
    for (const MarkTriangle& t : near)
    {
      if (aroundMark(t))
      {
        const std::array<double, 3> centroid{t.centroid[0] + shift[0], t.centroid[1] + shift[1],
                                             t.centroid[2] + shift[2]};
        sorted.emplace_back(CentroidDistance2(centroid, at), &t);
      }
      else
      {
        sorted.emplace_back(CentroidDistance2(t.centroid, at), &t);
      }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first < b.first
                                          : a.second->polygon < b.second->polygon;
              });
    // One group more than the codeword has: the triangles just past the last group.
    const size_t ranked = std::min(sorted.size(), kRankedTriangles);
    std::vector<TriangleVote> candidate;
    candidate.reserve(ranked);
    long voting = 0;
    for (size_t i = 0; i < ranked && i < static_cast<size_t>(kGroupCount * kGroupSize); ++i)
    {
      const size_t group = i / static_cast<size_t>(kGroupSize);
      const double d = sorted[i].first;
      // A triangle as far as one in a neighbouring group: the embedding may have put it there.
      const size_t first = group * static_cast<size_t>(kGroupSize);
      const size_t next = first + static_cast<size_t>(kGroupSize);
      const bool ambiguous = (group > 0 && tied(d, sorted[first - 1].first)) ||
                             (next < ranked && tied(d, sorted[next].first));
      const MarkTriangle& t = *sorted[i].second;
      std::array<int, 3> v{-1, -1, -1};
      if (!ambiguous)
      {
        double d3[3];
        for (size_t k = 0; k < 3; ++k)
        {
          double p[3];
          points.Get(t.corners[k], p);
          d3[k] = moved && t.corners[k] == mark ? 0.0 : vtkMath::Distance2BetweenPoints(p, at);
        }
        v = {CornerVote(d3, 0), CornerVote(d3, 1), CornerVote(d3, 2)};
      }
      voting += v[0] >= 0 || v[1] >= 0 || v[2] >= 0 ? 1 : 0;
      candidate.push_back({t.polygon, static_cast<int>(group), v});
    }
    places.push_back(std::move(candidate));
    // A mark whose own place gives few votes (its groups are rings of equal distance, as around
    // a cap's centre) carries no bit there; elsewhere it would read the rings' own corner order.
    if (2 * voting < static_cast<long>(places.front().size()))
    {
      break;
    }
  }
  return places;
}

} // namespace

MarksPlaceVotes ReadMarksVotes(vtkPolyData* mesh, const std::vector<MarkReading>& marks)
{
  MarksPlaceVotes marksPlaces(marks.size());
  if (mesh == nullptr || mesh->GetPoints() == nullptr || mesh->GetPolys() == nullptr)
  {
    return marksPlaces;
  }
  const PointPositions points(mesh->GetPoints());
  const std::vector<MarkSurroundings> around = SurroundMarks(mesh, points, marks);
  // Where every vote of a mark's own place agrees with its group (triangles in other marks'
  // groups aside, as the choice counts them), it stands where it was made: an untouched copy.
  // No other place can then win the choice, and none is read.
  for (size_t m = 0; m < marks.size(); ++m)
  {
    if (around[m].valid)
    {
      marksPlaces[m] =
          VotesAtPlaces(points, marks[m].pointId, {around[m].places.front()}, around[m].near);
    }
  }
  const std::vector<std::unordered_set<vtkIdType>> others = InOtherMarksGroups(marksPlaces);
  for (size_t m = 0; m < marks.size(); ++m)
  {
    if (around[m].valid && around[m].places.size() > 1 &&
        Dissent(marksPlaces[m].front(), others[m]) > 0.0)
    {
      marksPlaces[m] = VotesAtPlaces(points, marks[m].pointId, around[m].places, around[m].near);
    }
  }
  return marksPlaces;
}

std::vector<PlaceVotes> ChooseMarkPlaces(const MarksPlaceVotes& marksPlaces)
{
  std::vector<PlaceVotes> chosen;
  const std::vector<std::unordered_set<vtkIdType>> others = InOtherMarksGroups(marksPlaces);
  for (size_t m = 0; m < marksPlaces.size(); ++m)
  {
    const std::vector<PlaceVotes>& places = marksPlaces[m];
    chosen.emplace_back(places.empty() ? std::vector<TriangleVote>() : places.front());
    double leastDissent = 2.0;
    for (const std::vector<TriangleVote>& votes : places)
    {
      const double dissent = Dissent(votes, others[m]);
      if (dissent < leastDissent)
      {
        leastDissent = dissent;
        chosen.back() = votes;
      }
    }
  }
  return chosen;
}

AssignedVotes AssignVotes(const std::vector<PlaceVotes>& marksVotes, int firstCorner)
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
