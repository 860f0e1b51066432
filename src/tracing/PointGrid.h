// The points within a radius of a query point, through a uniform grid built once: the votes
// ask it thousands of times per alignment, where a VTK locator's per-query checks and virtual
// point access cost more than the search.
#ifndef EMWATERMARK_POINTGRID_H
#define EMWATERMARK_POINTGRID_H

#include <vtkType.h>

#include <array>
#include <vector>

namespace emw
{

struct PointGrid
{
  std::array<double, 3> origin{};
  double cellSize = 0.0;
  std::array<long long, 3> cells{}; // along each axis
  std::vector<vtkIdType> starts;    // into ids, per cell, and one past the last
  std::vector<vtkIdType> ids;       // point ids, grouped by cell, ascending in each
  std::vector<std::array<double, 3>> points;
};

// The grid over the points, in cells of about cellSize (larger when the points' box would
// need too many); without points or a positive cell size, a grid that finds nothing.
PointGrid BuildPointGrid(const std::vector<std::array<double, 3>>& points, double cellSize);

// The ids of the points within radius of x (distance <= radius), in no particular order;
// found is replaced.
void FindPointsWithinRadius(const PointGrid& grid, const double x[3], double radius,
                            std::vector<vtkIdType>& found);

} // namespace emw

#endif
