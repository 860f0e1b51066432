#include "embedding/Embedding.h"

#include "mesh/CellAndPointArrays.h"

#include <vtkMath.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <type_traits>
#include <utility>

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

// Position (0, 1 or 2) of the corner whose squared distance is the target; of equal ones the
// last.
int CornerAtDistance(const double d[3], double target)
{
  if (std::abs(d[1] - target) > std::abs(d[0] - target))
  {
    return std::abs(d[2] - target) > std::abs(d[0] - target) ? 0 : 2;
  }
  return std::abs(d[2] - target) > std::abs(d[1] - target) ? 1 : 2;
}

void WriteCorners(std::ostream& log, const char* label, const vtkIdType c[3])
{
  log << label << c[0] << ", " << c[1] << "," << c[2] << std::endl;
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
    std::cerr << "Invalid reference point ID: " << referencePointId << " (Valid range: 0-"
              << points - 1 << ")\n";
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

void EmbedCodeword(vtkPolyData* mesh, const std::string& codeword, const TriangleGroups& groups,
                   vtkIdType referencePointId)
{
  if (mesh == nullptr || referencePointId < 0 || referencePointId >= mesh->GetNumberOfPoints())
  {
    return;
  }
  const size_t bitsUsed = std::min(codeword.size(), groups.size());

  // The bit of every grouped polygon, in polygon order; of repeats, the later list's bit.
  std::vector<std::pair<vtkIdType, char>> bits;
  for (size_t i = 0; i < bitsUsed; ++i)
  {
    for (vtkIdType polygon : groups[i])
    {
      bits.emplace_back(polygon, codeword[i]);
    }
  }
  std::stable_sort(bits.begin(), bits.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  double r[3];
  mesh->GetPoint(referencePointId, r);
  vtkPoints* points = mesh->GetPoints();
  vtkCellArray* polys = mesh->GetPolys();
  const vtkIdType polygonCount = polys->GetNumberOfCells();
  std::ofstream log("./empts.txt", std::ios::out | std::ios::trunc);

  // Rotating corners in place gives the array a rebuild would, and leaves the mesh's cell
  // and link tables valid: every cell keeps its size, place and points.
  VisitCellArrays(polys,
                  [&](auto* offsets, auto* connectivity, vtkIdType)
                  {
                    for (size_t k = 0; k < bits.size(); ++k)
                    {
                      const vtkIdType polygon = bits[k].first;
                      if (k + 1 < bits.size() && bits[k + 1].first == polygon)
                      {
                        continue; // a later list names it again
                      }
                      if (polygon < 0 || polygon >= polygonCount ||
                          offsets[polygon + 1] - offsets[polygon] != 3)
                      {
                        continue;
                      }
                      auto* corners = connectivity + offsets[polygon];
                      vtkIdType c[3] = {corners[0], corners[1], corners[2]};
                      WriteCorners(log, "旋转前: ", c);
                      double d[3];
                      for (int i = 0; i < 3; ++i)
                      {
                        double p[3];
                        points->GetPoint(c[i], p);
                        d[i] = vtkMath::Distance2BetweenPoints(p, r);
                      }
                      double target = d[0];
                      for (int i = 1; i < 3; ++i)
                      {
                        if (bits[k].second == '0' ? d[i] < target : d[i] > target)
                        {
                          target = d[i];
                        }
                      }
                      std::rotate(c, c + CornerAtDistance(d, target), c + 3);
                      WriteCorners(log, "旋转后: ", c);
                      for (int i = 0; i < 3; ++i)
                      {
                        corners[i] =
                            static_cast<std::remove_reference_t<decltype(corners[i])>>(c[i]);
                      }
                    }
                  });
  polys->GetConnectivityArray()->Modified();
  polys->Modified();
  mesh->Modified();

  std::cout << "水印嵌入完成，使用了 " << bitsUsed << " 个分组，总三角形数: " << polygonCount
            << std::endl;
}

} // namespace emw
