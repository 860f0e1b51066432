/*
 * Sorts points into the cells of a box-shaped grid with a counting sort, then answers radius
 * queries by scanning the cells that the ball's bounding box touches. The build sets origin, cell
 * size and cell counts before it numbers any point, because the numbering reads all three. Queries
 * depend on that same numbering, x running fastest, to read neighbouring x cells as one slice of
 * ids. They only read the grid and write to the caller's vector.
 */
#include "tracing/PointGrid.h"

#include <algorithm>
#include <cmath>

namespace emw
{
namespace
{

// Cells per point at most: a flat or thin cloud in a large box gets coarser cells instead.
constexpr double kMaxCellsPerPoint = 8.0;

// Folds the cell coordinates from z down to x, giving x + cells[0] * (y + cells[1] * z). With
// cells {4, 3, 2}, a point in cell (1, 2, 1) goes 1, then 1 * 3 + 2 = 5, then 5 * 4 + 1 = 21.
long long CellIndex(const PointGrid& grid, const std::array<double, 3>& p)
{
  long long index = 0;
  for (int i = 2; i >= 0; --i)
  {
    const long long c = std::clamp(
        static_cast<long long>(std::floor(
            (p[static_cast<size_t>(i)] - grid.origin[static_cast<size_t>(i)]) / grid.cellSize)),
        0LL, grid.cells[static_cast<size_t>(i)] - 1);
    index = index * grid.cells[static_cast<size_t>(i)] + c;
  }
  return index;
}

} // namespace

PointGrid BuildPointGrid(const std::vector<std::array<double, 3>>& points, double cellSize)
{
  PointGrid grid;
  // The negated comparison also turns away a cell size that is not a number. The grid returned has
  // no ids, which is what the query checks first.
  if (points.empty() || !(cellSize > 0.0) || !std::isfinite(cellSize))
  {
    return grid;
  }
  std::array<double, 3> low = points.front(), high = points.front();
  for (const auto& p : points)
  {
    for (size_t i = 0; i < 3; ++i)
    {
      low[i] = std::min(low[i], p[i]);
      high[i] = std::max(high[i], p[i]);
    }
  }
  // For 10 points the limit is 144. A flat 20 by 20 box at cell size 1 needs 21 * 21 = 441 cells,
  // at 1.5 it needs 196, and at 2.25 it fits with 81.
  const double limit = kMaxCellsPerPoint * static_cast<double>(points.size()) + 64.0;
  auto count = [&](double h)
  {
    // Counted in double, so a tiny cell size in a large box gives a big number to compare rather
    // than an integer overflow.
    double total = 1.0;
    for (size_t i = 0; i < 3; ++i)
    {
      total *= std::floor((high[i] - low[i]) / h) + 1.0;
    }
    return total;
  };
  while (count(cellSize) > limit)
  {
    cellSize *= 1.5;
  }
  grid.origin = low;
  grid.cellSize = cellSize;
  for (size_t i = 0; i < 3; ++i)
  {
    grid.cells[i] = static_cast<long long>(std::floor((high[i] - low[i]) / cellSize)) + 1;
  }
  grid.points = points;
  const size_t total = static_cast<size_t>(grid.cells[0] * grid.cells[1] * grid.cells[2]);
  std::vector<long long> cellOf(points.size());
  // Each cell's count goes one slot up, so the running sum below turns counts into start
  // positions: counts 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
  grid.starts.assign(total + 1, 0);
  for (size_t k = 0; k < points.size(); ++k)
  {
    cellOf[k] = CellIndex(grid, points[k]);
    ++grid.starts[static_cast<size_t>(cellOf[k]) + 1];
  }
  for (size_t c = 0; c < total; ++c)
  {
    grid.starts[c + 1] += grid.starts[c];
  }
  grid.ids.resize(points.size());
  // A write position per cell, copied so that starts stays intact. Filling in order of k is what
  // keeps the ids ascending within a cell.
  std::vector<vtkIdType> next(grid.starts.begin(), grid.starts.end() - 1);
  for (size_t k = 0; k < points.size(); ++k)
  {
    grid.ids[static_cast<size_t>(next[static_cast<size_t>(cellOf[k])]++)] =
        static_cast<vtkIdType>(k);
  }
  return grid;
}

void FindPointsWithinRadius(const PointGrid& grid, const double x[3], double radius,
                            std::vector<vtkIdType>& found)
{
  found.clear();
  if (grid.ids.empty() || !(radius >= 0.0))
  {
    return;
  }
  long long from[3], to[3];
  for (size_t i = 0; i < 3; ++i)
  {
    const double lo = std::floor((x[i] - radius - grid.origin[i]) / grid.cellSize);
    const double hi = std::floor((x[i] + radius - grid.origin[i]) / grid.cellSize);
    // Compared while still double: a value far outside the grid, or not a number, must not reach
    // the integer casts below.
    if (!(hi >= 0.0) || !(lo <= static_cast<double>(grid.cells[i] - 1)))
    {
      return; // the ball misses the grid (or x is not a number)
    }
    from[i] = static_cast<long long>(std::max(lo, 0.0));
    to[i] = static_cast<long long>(std::min(hi, static_cast<double>(grid.cells[i] - 1)));
  }
  const double radius2 = radius * radius;
  for (long long cz = from[2]; cz <= to[2]; ++cz)
  {
    for (long long cy = from[1]; cy <= to[1]; ++cy)
    {
      // Cells from[0] to to[0] of a row are numbered consecutively, so their ids form one unbroken
      // slice and need no loop over x.
      const long long row = (cz * grid.cells[1] + cy) * grid.cells[0];
      const vtkIdType begin = grid.starts[static_cast<size_t>(row + from[0])];
      const vtkIdType end = grid.starts[static_cast<size_t>(row + to[0]) + 1];
      for (vtkIdType k = begin; k < end; ++k)
      {
        const vtkIdType id = grid.ids[static_cast<size_t>(k)];
        const auto& p = grid.points[static_cast<size_t>(id)];
        const double dx = p[0] - x[0], dy = p[1] - x[1], dz = p[2] - x[2];
        if (dx * dx + dy * dy + dz * dz <= radius2)
        {
          found.push_back(id);
        }
      }
    }
  }
}

} // namespace emw
