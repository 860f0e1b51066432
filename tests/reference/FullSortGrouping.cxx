/*
 * Ranks polygons by the squared distance from the reference point to the mean of their first three
 * corners and deals the nearest out into groups in that order.
 */
#include "FullSortGrouping.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace emwref
{

emw::TriangleGroups GroupsBySortingEverything(vtkPolyData* mesh, vtkIdType reference)
{
  struct Entry
  {
    vtkIdType polygon;
    double d;
  };
  double r[3];
  mesh->GetPoint(reference, r);
  std::vector<Entry> entries;
  vtkIdType npts = 0;
  const vtkIdType* ids = nullptr;
  vtkCellArray* polys = mesh->GetPolys();
  vtkIdType polygon = 0;
  for (polys->InitTraversal(); polys->GetNextCell(npts, ids); ++polygon)
  {
    double c[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
    {
      double p[3];
      mesh->GetPoint(ids[k], p);
      c[0] += p[0];
      c[1] += p[1];
      c[2] += p[2];
    }
    const double dx = c[0] / 3.0 - r[0], dy = c[1] / 3.0 - r[1], dz = c[2] / 3.0 - r[2];
    entries.push_back({polygon, (dx * dx + dy * dy) + dz * dz});
  }
  // NaN needs its own branch: under a plain < it would be equivalent to every number, which breaks
  // the ordering the standard sorts require.
  auto nearer = [](const Entry& a, const Entry& b)
  { return std::isnan(b.d) ? !std::isnan(a.d) : a.d < b.d; };
  const size_t grouped = std::min<size_t>(entries.size(), 1140);
  if (grouped < entries.size())
  {
    // Neither this call nor std::sort is stable, so how equal distances fall depends on the input
    // order and on both calls.
    std::nth_element(entries.begin(), entries.begin() + grouped, entries.end(), nearer);
  }
  std::sort(entries.begin(), entries.begin() + grouped, nearer);
  emw::TriangleGroups groups(38);
  for (size_t i = 0; i < grouped; ++i)
  {
    // Rank 29 goes to group 0 and rank 30 to group 1; groups past the last entry stay empty.
    groups[i / 30].push_back(entries[i].polygon);
  }
  return groups;
}

} // namespace emwref
