// About 500 lines: the vote of one triangle, the votes around a mark and the assignment of
// triangles shared by two marks belong together (the assignment scores the marks' votes).
#include "extraction/MarkVotes.h"

#include "WatermarkLayout.h"
#include "embedding/CornerRule.h"
#include "io/fast/WorkerThreads.h"
#include "mesh/CellAndPointArrays.h"

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <mutex>
#include <unordered_map>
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
std::vector<std::unordered_set<vtkIdType>>
InOtherMarksGroups(const std::vector<std::vector<std::vector<TriangleVote>>>& marksPlaces)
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

} // namespace

namespace
{

struct Triangle
{
  vtkIdType polygon;
  std::array<vtkIdType, 3> corners;
  std::array<double, 3> centroid;
};

double Distance2(const std::array<double, 3>& c, const double at[3])
{
  const double dx = c[0] - at[0], dy = c[1] - at[1], dz = c[2] - at[2];
  const double d = (dx * dx + dy * dy) + dz * dz;
  // A corner that is not a number puts its triangle after every other, as the grouping does.
  return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
}

// Calls visit(triangle) for every polygon of three or more corners among the polygons from
// begin to end (all of them by default), every stride-th of them, placed by its first three
// corners. wanted(sum), on the sum of the three corners, comes first, and only the triangles it
// takes are made and visited: the passes over every triangle keep a few thousand of a million.
template <typename Wanted, typename Visit>
void VisitTriangles(vtkPolyData* mesh, const PointPositions& points, Wanted&& wanted, Visit&& visit,
                    vtkIdType begin = 0, vtkIdType end = std::numeric_limits<vtkIdType>::max(),
                    vtkIdType stride = 1)
{
  VisitCellArrays(mesh->GetPolys(),
                  [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
                  {
                    for (vtkIdType c = begin; c < std::min(end, cellCount); c += stride)
                    {
                      if (offsets[c + 1] - offsets[c] < 3)
                      {
                        continue;
                      }
                      const auto* ids = connectivity + offsets[c];
                      std::array<double, 3> sum{0.0, 0.0, 0.0};
                      for (int k = 0; k < 3; ++k)
                      {
                        double p[3];
                        points.Get(ids[k], p);
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                      }
                      if (wanted(sum))
                      {
                        visit(Triangle{c,
                                       {ids[0], ids[1], ids[2]},
                                       {sum[0] / 3.0, sum[1] / 3.0, sum[2] / 3.0}});
                      }
                    }
                  });
}

constexpr auto kEveryTriangle = [](const std::array<double, 3>&) { return true; };

// Smoothing pulls a mark towards its fan, whose points bunch its neighbours on one side, by
// more than it moves the points around it; and where the mark stands decides the groups. So the
// mark is also tried where it may have stood: behind it, away from the mean of its fan's points.
// Returns that direction, zero without a fan.
std::array<double, 3> AwayFromFan(const PointPositions& points, const MarkReading& mark)
{
  std::array<double, 3> away{0.0, 0.0, 0.0};
  if (mark.fan.empty())
  {
    return away;
  }
  double fan[3] = {0.0, 0.0, 0.0};
  for (vtkIdType id : mark.fan)
  {
    double p[3];
    points.Get(id, p);
    vtkMath::Add(fan, p, fan);
  }
  double r[3];
  points.Get(mark.pointId, r);
  vtkMath::MultiplyScalar(fan, 1.0 / static_cast<double>(mark.fan.size()));
  vtkMath::Subtract(r, fan, away.data());
  return away;
}

// The places tried, in multiples of the distance from the fan's mean to the mark.
constexpr double kPlaces[] = {0.0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.5,
                              0.6, 0.8,  1.0, 1.25, 1.5, 1.75, 2.0, 2.5,  3.0};

// The places a mark is tried at: where it stands first, then behind it, then where its own
// neighbours put it.
std::vector<std::array<double, 3>> PlacesToTry(const PointPositions& points,
                                               const MarkReading& mark, const double r[3],
                                               const double away[3],
                                               const std::vector<Triangle>& near);

std::vector<std::vector<TriangleVote>>
VotesAtPlaces(const PointPositions& points, vtkIdType mark,
              const std::vector<std::array<double, 3>>& places, const std::vector<Triangle>& near);

} // namespace

std::vector<std::vector<std::vector<TriangleVote>>>
ReadMarksVotes(vtkPolyData* mesh, const std::vector<MarkReading>& marks)
{
  std::vector<std::vector<std::vector<TriangleVote>>> marksPlaces(marks.size());
  if (mesh == nullptr || mesh->GetPoints() == nullptr || mesh->GetPolys() == nullptr)
  {
    return marksPlaces;
  }
  const PointPositions points(mesh->GetPoints());
  const size_t count = marks.size();
  std::vector<std::array<double, 3>> at(count), away(count);
  std::vector<bool> valid(count, false);
  for (size_t m = 0; m < count; ++m)
  {
    const vtkIdType id = marks[m].pointId;
    valid[m] = id >= 0 && id < mesh->GetNumberOfPoints();
    if (valid[m])
    {
      points.Get(id, at[m].data());
      away[m] = AwayFromFan(points, marks[m]);
    }
  }
  // Only the triangles that can be among the grouped ones from any place tried: those within
  // the distance of the last grouped one from the mark, plus twice the farthest place. One pass
  // keeps each mark's nearest triangles, enough of them to hold those as a rule; a second pass
  // collects them for a mark where they were not.
  const size_t grouped = static_cast<size_t>((kGroupCount + 1) * kGroupSize);
  const size_t kept = 4 * grouped;
  struct Near
  {
    double d;
    Triangle t;
    // Equally far triangles in polygon order: the pass gives the same whatever its threads.
    bool operator<(const Near& o) const { return d != o.d ? d < o.d : t.polygon < o.t.polygon; }
  };
  // Every 64th triangle tells how far the nearest ones reach; the pass then collects those
  // within twice as many as are kept, on the worker threads, with the mark's own sample
  // distance as its bound. Where that is too few (a sample that missed the nearest), all.
  constexpr vtkIdType kStride = 64;
  const vtkIdType polygons = mesh->GetPolys()->GetNumberOfCells();
  std::vector<double> bound(count, std::numeric_limits<double>::infinity());
  {
    // The rank-th of the sampled distances is the same whatever order the threads join in.
    std::vector<std::vector<double>> sampled(count);
    std::mutex joining;
    const vtkIdType samples = (polygons + kStride - 1) / kStride;
    ParallelFor(samples, 1 << 10,
                [&](int64_t begin, int64_t end)
                {
                  std::vector<std::vector<double>> chunk(count);
                  VisitTriangles(
                      mesh, points, kEveryTriangle,
                      [&](const Triangle& t)
                      {
                        for (size_t m = 0; m < count; ++m)
                        {
                          chunk[m].push_back(Distance2(t.centroid, at[m].data()));
                        }
                      },
                      static_cast<vtkIdType>(begin) * kStride,
                      static_cast<vtkIdType>(end) * kStride, kStride);
                  const std::lock_guard<std::mutex> lock(joining);
                  for (size_t m = 0; m < count; ++m)
                  {
                    sampled[m].insert(sampled[m].end(), chunk[m].begin(), chunk[m].end());
                  }
                });
    const size_t rank = 2 * kept / static_cast<size_t>(kStride) + 16;
    for (size_t m = 0; m < count; ++m)
    {
      if (sampled[m].size() > rank)
      {
        std::nth_element(sampled[m].begin(), sampled[m].begin() + static_cast<std::ptrdiff_t>(rank),
                         sampled[m].end());
        bound[m] = sampled[m][rank];
      }
    }
  }
  std::vector<std::vector<Near>> nearest(count);
  auto collect = [&](const std::vector<double>& within)
  {
    std::vector<std::vector<Near>> all(count);
    std::mutex joining;
    ParallelFor(polygons, 1 << 16,
                [&](int64_t begin, int64_t end)
                {
                  std::vector<std::vector<Near>> chunk(count);
                  // Three times the centroid's distance, without the divisions; with a margin
                  // far above its rounding, so that only the exact test below decides.
                  const auto nearAMark = [&](const std::array<double, 3>& sum)
                  {
                    for (size_t m = 0; m < count; ++m)
                    {
                      const double* a = at[m].data();
                      const double dx = sum[0] - 3.0 * a[0], dy = sum[1] - 3.0 * a[1],
                                   dz = sum[2] - 3.0 * a[2];
                      const double scale = sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2] +
                                           9.0 * (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
                      if (!std::isfinite(within[m]) ||
                          dx * dx + dy * dy + dz * dz <=
                              9.0 * within[m] * (1.0 + 1e-9) + 1e-9 * scale)
                      {
                        return true;
                      }
                    }
                    return false;
                  };
                  VisitTriangles(
                      mesh, points, nearAMark,
                      [&](const Triangle& t)
                      {
                        for (size_t m = 0; m < count; ++m)
                        {
                          const double d = Distance2(t.centroid, at[m].data());
                          if (d <= within[m])
                          {
                            chunk[m].push_back({d, t});
                          }
                        }
                      },
                      static_cast<vtkIdType>(begin), static_cast<vtkIdType>(end));
                  const std::lock_guard<std::mutex> lock(joining);
                  for (size_t m = 0; m < count; ++m)
                  {
                    all[m].insert(all[m].end(), chunk[m].begin(), chunk[m].end());
                  }
                });
    return all;
  };
  nearest = collect(bound);
  bool tooFew = false;
  for (size_t m = 0; m < count; ++m)
  {
    tooFew = tooFew || (nearest[m].size() < kept && std::isfinite(bound[m]));
  }
  if (tooFew)
  {
    nearest = collect(std::vector<double>(count, std::numeric_limits<double>::infinity()));
  }
  std::vector<std::vector<Triangle>> near(count);
  std::vector<std::vector<std::array<double, 3>>> places(count);
  std::vector<double> limit2(count, std::numeric_limits<double>::infinity());
  // Each mark's nearest put in order and its places found, the marks side by side.
  std::vector<char> againFor(count, 0);
  const auto orderNearest = [&](size_t m)
  {
    std::vector<Near>& heap = nearest[m];
    if (heap.size() > kept)
    {
      std::nth_element(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(kept), heap.end());
      heap.resize(kept);
    }
    std::sort(heap.begin(), heap.end());
    if (!valid[m])
    {
      limit2[m] = -1.0;
      return;
    }
    // The triangles around the mark are among its nearest.
    std::vector<Triangle> around;
    around.reserve(heap.size());
    for (const Near& n : heap)
    {
      around.push_back(n.t);
    }
    places[m] = PlacesToTry(points, marks[m], at[m].data(), away[m].data(), around);
    double reach = 0.0;
    for (const std::array<double, 3>& place : places[m])
    {
      reach = std::max(reach, std::sqrt(Distance2(place, at[m].data())));
    }
    if (heap.size() > grouped && std::isfinite(heap[grouped - 1].d))
    {
      const double limit = std::sqrt(heap[grouped - 1].d) + 2.0 * reach;
      limit2[m] = limit * limit;
    }
    if (heap.size() == kept && !(heap.back().d > limit2[m]))
    {
      againFor[m] = 1; // triangles past the kept ones may be within reach
      return;
    }
    for (const Near& n : heap)
    {
      if (n.d <= limit2[m])
      {
        near[m].push_back(n.t);
      }
    }
    limit2[m] = -1.0; // collected
  };
  ParallelParts(static_cast<int>(count),
                [&](int part) { orderNearest(static_cast<size_t>(part)); });
  const bool again = std::find(againFor.begin(), againFor.end(), 1) != againFor.end();
  if (again)
  {
    VisitTriangles(mesh, points, kEveryTriangle,
                   [&](const Triangle& t)
                   {
                     for (size_t m = 0; m < count; ++m)
                     {
                       if (limit2[m] >= 0.0 && Distance2(t.centroid, at[m].data()) <= limit2[m])
                       {
                         near[m].push_back(t);
                       }
                     }
                   });
  }
  // Where every vote of a mark's own place agrees with its group (triangles in other marks'
  // groups aside, as the choice counts them), it stands where it was made: an untouched copy.
  // No other place can then win the choice, and none is read.
  for (size_t m = 0; m < count; ++m)
  {
    if (valid[m])
    {
      marksPlaces[m] = VotesAtPlaces(points, marks[m].pointId, {places[m].front()}, near[m]);
    }
  }
  const std::vector<std::unordered_set<vtkIdType>> others = InOtherMarksGroups(marksPlaces);
  for (size_t m = 0; m < count; ++m)
  {
    if (valid[m] && places[m].size() > 1 && Dissent(marksPlaces[m].front(), others[m]) > 0.0)
    {
      marksPlaces[m] = VotesAtPlaces(points, marks[m].pointId, places[m], near[m]);
    }
  }
  return marksPlaces;
}

namespace
{

std::vector<std::array<double, 3>> PlacesToTry(const PointPositions& points,
                                               const MarkReading& mark, const double r[3],
                                               const double away[3],
                                               const std::vector<Triangle>& near)
{
  std::vector<std::array<double, 3>> places;
  for (double place : kPlaces)
  {
    places.push_back({r[0] + place * away[0], r[1] + place * away[1], r[2] + place * away[2]});
  }
  if (mark.fan.empty())
  {
    return places;
  }
  // A smoothing that moves every point fully to its neighbours' mean pulls a mark with a long
  // fan nearly onto it, too close for the line behind it to say where it stood. Its neighbours
  // outside the fan (its ring before the fan was made) stay where smoothing leaves the surface
  // around, and their mean is near where a mark of an even ring stands. Points used by two
  // triangles only are the fan's, also those its recognition trimmed off.
  std::unordered_map<vtkIdType, int> uses;
  std::unordered_set<vtkIdType> ring;
  for (const Triangle& t : near)
  {
    for (vtkIdType id : t.corners)
    {
      ++uses[id];
    }
    if (std::find(t.corners.begin(), t.corners.end(), mark.pointId) != t.corners.end())
    {
      ring.insert(t.corners.begin(), t.corners.end());
    }
  }
  ring.erase(mark.pointId);
  for (vtkIdType id : mark.fan)
  {
    ring.erase(id);
  }
  for (auto it = ring.begin(); it != ring.end();)
  {
    it = uses[*it] <= 2 ? ring.erase(it) : std::next(it);
  }
  if (ring.size() < 3)
  {
    return places;
  }
  double mean[3] = {0.0, 0.0, 0.0};
  for (vtkIdType id : ring)
  {
    double p[3];
    points.Get(id, p);
    vtkMath::Add(mean, p, mean);
  }
  vtkMath::MultiplyScalar(mean, 1.0 / static_cast<double>(ring.size()));
  // The ring's mean lies inside a curved surface; the places between it and the mark too.
  for (double share : {1.0, 0.75, 0.5})
  {
    places.push_back({r[0] + share * (mean[0] - r[0]), r[1] + share * (mean[1] - r[1]),
                      r[2] + share * (mean[2] - r[2])});
  }
  // After several full steps the ring has followed the mark a little: places around its mean
  // too, across the fan's edge and along it, up to 0.3 of the ring's mean distance from it.
  double along[3], across[3], from[3], to[3];
  points.Get(mark.fan.front(), from);
  points.Get(mark.fan.back(), to);
  vtkMath::Subtract(to, from, along);
  vtkMath::Subtract(mean, r, across);
  double spread = 0.0;
  for (vtkIdType id : ring)
  {
    double p[3];
    points.Get(id, p);
    spread += std::sqrt(vtkMath::Distance2BetweenPoints(p, mean));
  }
  spread /= static_cast<double>(ring.size());
  double normal[3];
  vtkMath::Cross(along, across, normal);
  vtkMath::Cross(normal, along, across);
  if (vtkMath::Normalize(along) > 0.0 && vtkMath::Normalize(across) > 0.0)
  {
    const double step = 0.1 * spread;
    for (int i = -3; i <= 3; ++i)
    {
      for (int j = -3; j <= 3; ++j)
      {
        if (i != 0 || j != 0)
        {
          const double di = step * i, dj = step * j;
          places.push_back({mean[0] + di * across[0] + dj * along[0],
                            mean[1] + di * across[1] + dj * along[1],
                            mean[2] + di * across[2] + dj * along[2]});
        }
      }
    }
  }
  return places;
}

std::vector<std::vector<TriangleVote>>
VotesAtPlaces(const PointPositions& points, vtkIdType mark,
              const std::vector<std::array<double, 3>>& placesToTry,
              const std::vector<Triangle>& near)
{
  std::vector<std::vector<TriangleVote>> places;
  const size_t grouped = static_cast<size_t>((kGroupCount + 1) * kGroupSize);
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
    auto aroundMark = [&](const Triangle& t)
    { return moved && std::find(t.corners.begin(), t.corners.end(), mark) != t.corners.end(); };
    std::vector<std::pair<double, const Triangle*>> sorted;
    sorted.reserve(near.size());
    for (const Triangle& t : near)
    {
      if (aroundMark(t))
      {
        const std::array<double, 3> centroid{t.centroid[0] + shift[0], t.centroid[1] + shift[1],
                                             t.centroid[2] + shift[2]};
        sorted.emplace_back(Distance2(centroid, at), &t);
      }
      else
      {
        sorted.emplace_back(Distance2(t.centroid, at), &t);
      }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first < b.first
                                          : a.second->polygon < b.second->polygon;
              });
    // One group more than the codeword has: the triangles just past the last group.
    const size_t ranked = std::min(sorted.size(), grouped);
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
      const Triangle& t = *sorted[i].second;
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

std::vector<std::vector<TriangleVote>>
ChooseMarkPlaces(const std::vector<std::vector<std::vector<TriangleVote>>>& marksPlaces)
{
  std::vector<std::vector<TriangleVote>> chosen;
  const std::vector<std::unordered_set<vtkIdType>> others = InOtherMarksGroups(marksPlaces);
  for (size_t m = 0; m < marksPlaces.size(); ++m)
  {
    const std::vector<std::vector<TriangleVote>>& places = marksPlaces[m];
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

AssignedVotes AssignVotes(const std::vector<std::vector<TriangleVote>>& marksVotes, int firstCorner)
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
