#include "extraction/MarkSurroundings.h"

#include "mesh/CellAndPointArrays.h"
#include "platform/WorkerThreads.h"

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace emw
{

double CentroidDistance2(const std::array<double, 3>& c, const double at[3])
{
  const double dx = c[0] - at[0], dy = c[1] - at[1], dz = c[2] - at[2];
  const double d = (dx * dx + dy * dy) + dz * dz;
  return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
}

namespace
{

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
                        visit(MarkTriangle{c,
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

// The places a mark is tried at: where it stands first, then behind it (away from its fan),
// then where its own neighbours put it. near holds the triangles around the mark.
std::vector<std::array<double, 3>> PlacesToTry(const PointPositions& points,
                                               const MarkReading& mark, const double r[3],
                                               const double away[3],
                                               const std::vector<MarkTriangle>& near)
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
  for (const MarkTriangle& t : near)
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

// A triangle kept for a mark, with its centroid's squared distance.
struct Near
{
  double d;
  MarkTriangle t;
  // Equally far triangles in polygon order: the pass gives the same whatever its threads.
  bool operator<(const Near& o) const { return d != o.d ? d < o.d : t.polygon < o.t.polygon; }
};

// Each mark's nearest triangles kept in the first pass, enough of them to hold those within
// reach of every place tried as a rule.
constexpr size_t kKept = 4 * kRankedTriangles;
// Every kStride-th triangle tells how far the nearest ones reach.
constexpr vtkIdType kStride = 64;

// Per mark, a distance within which about twice kKept triangles lie, from every kStride-th
// triangle: the rank-th of the sampled distances, the same whatever order the threads join in.
// Infinite where the sample is too small.
std::vector<double> SampledBounds(vtkPolyData* mesh, const PointPositions& points,
                                  const std::vector<std::array<double, 3>>& at)
{
  const size_t count = at.size();
  const vtkIdType polygons = mesh->GetPolys()->GetNumberOfCells();
  std::vector<double> bound(count, std::numeric_limits<double>::infinity());
  std::vector<std::vector<double>> sampled(count);
  std::mutex joining;
  const vtkIdType samples = (polygons + kStride - 1) / kStride;
  ParallelFor(samples, 1 << 10,
              [&](int64_t begin, int64_t end)
              {
                std::vector<std::vector<double>> chunk(count);
                VisitTriangles(
                    mesh, points, kEveryTriangle,
                    [&](const MarkTriangle& t)
                    {
                      for (size_t m = 0; m < count; ++m)
                      {
                        chunk[m].push_back(CentroidDistance2(t.centroid, at[m].data()));
                      }
                    },
                    static_cast<vtkIdType>(begin) * kStride, static_cast<vtkIdType>(end) * kStride,
                    kStride);
                const std::lock_guard<std::mutex> lock(joining);
                for (size_t m = 0; m < count; ++m)
                {
                  sampled[m].insert(sampled[m].end(), chunk[m].begin(), chunk[m].end());
                }
              });
  const size_t rank = 2 * kKept / static_cast<size_t>(kStride) + 16;
  for (size_t m = 0; m < count; ++m)
  {
    if (sampled[m].size() > rank)
    {
      std::nth_element(sampled[m].begin(), sampled[m].begin() + static_cast<std::ptrdiff_t>(rank),
                       sampled[m].end());
      bound[m] = sampled[m][rank];
    }
  }
  return bound;
}

// Whether a triangle whose corners sum to sum may lie within any mark's bound: three times the
// centroid's distance, without the divisions, with a margin far above its rounding, so that
// only the exact test after it decides.
bool NearAMark(const std::array<double, 3>& sum, const std::vector<std::array<double, 3>>& at,
               const std::vector<double>& within)
{
  for (size_t m = 0; m < at.size(); ++m)
  {
    const double* a = at[m].data();
    const double dx = sum[0] - 3.0 * a[0], dy = sum[1] - 3.0 * a[1], dz = sum[2] - 3.0 * a[2];
    const double scale = sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2] +
                         9.0 * (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!std::isfinite(within[m]) ||
        dx * dx + dy * dy + dz * dz <= 9.0 * within[m] * (1.0 + 1e-9) + 1e-9 * scale)
    {
      return true;
    }
  }
  return false;
}

// Per mark, the triangles whose centroids lie within its bound, on the worker threads, in the
// order the threads join in.
std::vector<std::vector<Near>> CollectNearest(vtkPolyData* mesh, const PointPositions& points,
                                              const std::vector<std::array<double, 3>>& at,
                                              const std::vector<double>& within)
{
  const size_t count = at.size();
  std::vector<std::vector<Near>> all(count);
  std::mutex joining;
  ParallelFor(mesh->GetPolys()->GetNumberOfCells(), 1 << 16,
              [&](int64_t begin, int64_t end)
              {
                std::vector<std::vector<Near>> chunk(count);
                VisitTriangles(
                    mesh, points,
                    [&](const std::array<double, 3>& sum) { return NearAMark(sum, at, within); },
                    [&](const MarkTriangle& t)
                    {
                      for (size_t m = 0; m < count; ++m)
                      {
                        const double d = CentroidDistance2(t.centroid, at[m].data());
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
}

// Puts a mark's nearest triangles in order (the kKept nearest), finds its places among them, and
// keeps in s those within reach of the places: the distance of the last ranked triangle from
// the mark plus twice the farthest place. Returns true, with limit2 the squared reach, when
// triangles past the kept ones may be within it and must be collected from every triangle.
bool SettleMark(std::vector<Near>& heap, const PointPositions& points, const MarkReading& mark,
                const double at[3], const double away[3], MarkSurroundings& s, double& limit2)
{
  if (heap.size() > kKept)
  {
    std::nth_element(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(kKept), heap.end());
    heap.resize(kKept);
  }
  std::sort(heap.begin(), heap.end());
  if (!s.valid)
  {
    limit2 = -1.0;
    return false;
  }
  // The triangles around the mark are among its nearest.
  std::vector<MarkTriangle> around;
  around.reserve(heap.size());
  for (const Near& n : heap)
  {
    around.push_back(n.t);
  }
  s.places = PlacesToTry(points, mark, at, away, around);
  double reach = 0.0;
  for (const std::array<double, 3>& place : s.places)
  {
    reach = std::max(reach, std::sqrt(CentroidDistance2(place, at)));
  }
  if (heap.size() > kRankedTriangles && std::isfinite(heap[kRankedTriangles - 1].d))
  {
    const double limit = std::sqrt(heap[kRankedTriangles - 1].d) + 2.0 * reach;
    limit2 = limit * limit;
  }
  if (heap.size() == kKept && !(heap.back().d > limit2))
  {
    return true; // triangles past the kept ones may be within reach
  }
  for (const Near& n : heap)
  {
    if (n.d <= limit2)
    {
      s.near.push_back(n.t);
    }
  }
  limit2 = -1.0; // collected
  return false;
}

} // namespace

std::vector<MarkSurroundings> SurroundMarks(vtkPolyData* mesh, const PointPositions& points,
                                            const std::vector<MarkReading>& marks)
{
  const size_t count = marks.size();
  std::vector<MarkSurroundings> surroundings(count);
  std::vector<std::array<double, 3>> at(count), away(count);
  for (size_t m = 0; m < count; ++m)
  {
    const vtkIdType id = marks[m].pointId;
    surroundings[m].valid = id >= 0 && id < mesh->GetNumberOfPoints();
    if (surroundings[m].valid)
    {
      points.Get(id, at[m].data());
      away[m] = AwayFromFan(points, marks[m]);
    }
  }
  // Only the triangles that can be among the ranked ones from any place tried. One pass keeps
  // each mark's nearest triangles, those within the bound a sample of them gives; where that is
  // too few (a sample that missed the nearest), all.
  const std::vector<double> bound = SampledBounds(mesh, points, at);
  std::vector<std::vector<Near>> nearest = CollectNearest(mesh, points, at, bound);
  bool tooFew = false;
  for (size_t m = 0; m < count; ++m)
  {
    tooFew = tooFew || (nearest[m].size() < kKept && std::isfinite(bound[m]));
  }
  if (tooFew)
  {
    nearest = CollectNearest(mesh, points, at,
                             std::vector<double>(count, std::numeric_limits<double>::infinity()));
  }
  // Each mark's nearest put in order and its places found, the marks side by side; a second
  // pass collects the triangles within reach for a mark where the kept ones may not hold them.
  std::vector<double> limit2(count, std::numeric_limits<double>::infinity());
  std::vector<char> againFor(count, 0);
  ParallelParts(static_cast<int>(count),
                [&](int part)
                {
                  const size_t m = static_cast<size_t>(part);
                  againFor[m] = SettleMark(nearest[m], points, marks[m], at[m].data(),
                                           away[m].data(), surroundings[m], limit2[m])
                                    ? 1
                                    : 0;
                });
  if (std::find(againFor.begin(), againFor.end(), 1) != againFor.end())
  {
    VisitTriangles(mesh, points, kEveryTriangle,
                   [&](const MarkTriangle& t)
                   {
                     for (size_t m = 0; m < count; ++m)
                     {
                       if (limit2[m] >= 0.0 &&
                           CentroidDistance2(t.centroid, at[m].data()) <= limit2[m])
                       {
                         surroundings[m].near.push_back(t);
                       }
                     }
                   });
  }
  return surroundings;
}

} // namespace emw
