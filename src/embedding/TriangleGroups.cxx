#include "embedding/TriangleGroups.h"

#include "mesh/CellAndPointArrays.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>

namespace emw
{
namespace
{

struct DistanceEntry
{
  vtkIdType polygon;
  double squaredDistance;
};

// Ascending distance; a distance that is not a number (from a non-finite coordinate) sorts
// after every other, so that the order stays a strict weak order.
bool Nearer(const DistanceEntry& a, const DistanceEntry& b)
{
  if (std::isnan(b.squaredDistance))
  {
    return !std::isnan(a.squaredDistance);
  }
  return a.squaredDistance < b.squaredDistance;
}

// Calls visit(polygon index, squared centroid distance) for every polygon of three or more
// corners, in polygon order.
template <typename Visit>
void VisitPolygonDistances(vtkPolyData* mesh, const double r[3], Visit&& visit)
{
  const PointPositions read(mesh->GetPoints());
  VisitCellArrays(mesh->GetPolys(),
                  [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
                  {
                    for (vtkIdType cell = 0; cell < cellCount; ++cell)
                    {
                      const vtkIdType begin = offsets[cell];
                      if (offsets[cell + 1] - begin < 3)
                      {
                        continue; // no centroid without three corners
                      }
                      double c[3] = {0.0, 0.0, 0.0};
                      for (vtkIdType k = 0; k < 3; ++k)
                      {
                        double p[3];
                        read.Get(connectivity[begin + k], p);
                        c[0] += p[0];
                        c[1] += p[1];
                        c[2] += p[2];
                      }
                      c[0] /= 3.0;
                      c[1] /= 3.0;
                      c[2] /= 3.0;
                      const double dx = c[0] - r[0], dy = c[1] - r[1], dz = c[2] - r[2];
                      visit(cell, (dx * dx + dy * dy) + dz * dz);
                    }
                  });
}

std::vector<DistanceEntry> PolygonDistances(vtkPolyData* mesh, const double r[3])
{
  std::vector<DistanceEntry> entries;
  entries.reserve(static_cast<size_t>(mesh->GetNumberOfCells()));
  VisitPolygonDistances(mesh, r, [&](vtkIdType cell, double d) { entries.push_back({cell, d}); });
  return entries;
}

bool Farther(const DistanceEntry& a, const DistanceEntry& b)
{
  return a.squaredDistance < b.squaredDistance; // max-heap order: the farthest on top
}

// The `wanted` nearest polygons in ascending distance, found in one pass that keeps only them,
// when that answer does not depend on how equal distances are ordered: more polygons than
// wanted, no distance that is not a number, all the wanted ones at different distances and
// every other polygon farther than they. Then every way of sorting all the entries gives this
// same front. Otherwise returns false, and the caller sorts all the entries.
bool NearestWithoutTies(vtkPolyData* mesh, const double r[3], size_t wanted,
                        std::vector<DistanceEntry>& nearest)
{
  nearest.clear();
  if (wanted == 0 || wanted >= static_cast<size_t>(mesh->GetPolys()->GetNumberOfCells()))
  {
    return false; // every polygon is grouped: the full sort orders them all
  }
  nearest.reserve(wanted);
  size_t count = 0;
  bool notANumber = false, tied = false;
  double tieAt = 0.0; // the farthest kept distance at the latest tie with a polygon left out
  VisitPolygonDistances(mesh, r,
                        [&](vtkIdType cell, double d)
                        {
                          ++count;
                          if (std::isnan(d))
                          {
                            notANumber = true;
                            return;
                          }
                          if (nearest.size() < wanted)
                          {
                            nearest.push_back({cell, d});
                            std::push_heap(nearest.begin(), nearest.end(), Farther);
                            return;
                          }
                          const double farthest = nearest.front().squaredDistance;
                          if (d > farthest)
                          {
                            return;
                          }
                          if (d < farthest)
                          {
                            std::pop_heap(nearest.begin(), nearest.end(), Farther);
                            nearest.back() = {cell, d};
                            std::push_heap(nearest.begin(), nearest.end(), Farther);
                            if (nearest.front().squaredDistance != farthest)
                            {
                              return;
                            }
                          }
                          // One polygon at the farthest kept distance stays out.
                          tied = true;
                          tieAt = farthest;
                        });
  // The farthest kept distance only ever shrinks, so a tie at the final one is the latest.
  if (notANumber || count <= wanted || (tied && tieAt == nearest.front().squaredDistance))
  {
    return false;
  }
  std::sort(nearest.begin(), nearest.end(), Nearer);
  for (size_t i = 1; i < nearest.size(); ++i)
  {
    if (!(nearest[i - 1].squaredDistance < nearest[i].squaredDistance))
    {
      return false;
    }
  }
  return true;
}

} // namespace

TriangleGroups GroupTrianglesByDistance(vtkPolyData* mesh, vtkIdType referencePointId,
                                        int groupSize, int groupCount)
{
  if (mesh == nullptr || groupCount <= 0 || groupSize <= 0)
  {
    return {};
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  if (referencePointId < 0 || referencePointId >= points)
  {
    return {};
  }
  double r[3];
  mesh->GetPoint(referencePointId, r);
  const size_t wanted = static_cast<size_t>(groupCount) * static_cast<size_t>(groupSize);
  std::vector<DistanceEntry> entries;
  size_t grouped = wanted;
  if (!NearestWithoutTies(mesh, r, wanted, entries))
  {
    entries = PolygonDistances(mesh, r);
    // Only the grouped front of the order is needed, so only that part is sorted.
    const size_t n = entries.size();
    grouped = std::min(n, wanted);
    if (grouped < n)
    {
      std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(grouped),
                       entries.end(), Nearer);
    }
    std::sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(grouped), Nearer);
  }

  TriangleGroups groups(static_cast<size_t>(groupCount));
  size_t start = 0;
  for (size_t i = 0; i < groups.size() && start < grouped; ++i)
  {
    const size_t end = std::min(start + static_cast<size_t>(groupSize), grouped);
    groups[i].reserve(end - start);
    for (size_t k = start; k < end; ++k)
    {
      groups[i].push_back(entries[k].polygon);
    }
    start = end;
  }
  return groups;
}

} // namespace emw
