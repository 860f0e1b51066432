#include "tracing/PointTree.h"

#include <algorithm>
#include <limits>

namespace emw
{
namespace
{

// Ranges this short are scanned.
constexpr size_t kLeafSize = 16;

void Split(PointTree& tree, size_t from, size_t to)
{
  if (to - from <= kLeafSize)
  {
    return;
  }
  double low[3], high[3];
  for (int i = 0; i < 3; ++i)
  {
    low[i] = std::numeric_limits<double>::infinity();
    high[i] = -std::numeric_limits<double>::infinity();
  }
  for (size_t k = from; k < to; ++k)
  {
    const auto& p = tree.points[static_cast<size_t>(tree.order[k])];
    for (size_t i = 0; i < 3; ++i)
    {
      low[i] = std::min(low[i], p[i]);
      high[i] = std::max(high[i], p[i]);
    }
  }
  size_t axis = 0;
  for (size_t i = 1; i < 3; ++i)
  {
    if (high[i] - low[i] > high[axis] - low[axis])
    {
      axis = i;
    }
  }
  const size_t middle = from + (to - from) / 2;
  std::nth_element(tree.order.begin() + static_cast<std::ptrdiff_t>(from),
                   tree.order.begin() + static_cast<std::ptrdiff_t>(middle),
                   tree.order.begin() + static_cast<std::ptrdiff_t>(to),
                   [&](vtkIdType a, vtkIdType b) {
                     return tree.points[static_cast<size_t>(a)][axis] <
                            tree.points[static_cast<size_t>(b)][axis];
                   });
  tree.splitAxis[middle] = static_cast<unsigned char>(axis);
  Split(tree, from, middle);
  Split(tree, middle + 1, to);
}

struct Search
{
  const PointTree& tree;
  const double* x;
  double best2 = std::numeric_limits<double>::infinity();
  vtkIdType best = -1;

  void Consider(size_t k)
  {
    const vtkIdType id = tree.order[k];
    const auto& p = tree.sorted[k];
    const double dx = p[0] - x[0], dy = p[1] - x[1], dz = p[2] - x[2];
    const double d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < best2 || (d2 == best2 && id < best))
    {
      best2 = d2;
      best = id;
    }
  }

  // offsets: per axis, how far x lies outside the range's slab along it (0 inside), as the
  // splits above have bounded it; near2, the sum of their squares, bounds the distance to every
  // point of the range from below.
  void Visit(size_t from, size_t to, std::array<double, 3>& offsets, double near2)
  {
    if (to - from <= kLeafSize)
    {
      for (size_t k = from; k < to; ++k)
      {
        Consider(k);
      }
      return;
    }
    const size_t middle = from + (to - from) / 2;
    const size_t axis = tree.splitAxis[middle];
    Consider(middle);
    const double gap = x[axis] - tree.sorted[middle][axis];
    // The side x lies on first; the other only when it can hold a nearer point.
    const bool left = gap < 0.0;
    if (left)
    {
      Visit(from, middle, offsets, near2);
    }
    else
    {
      Visit(middle + 1, to, offsets, near2);
    }
    const double saved = offsets[axis];
    const double farNear2 = near2 - saved * saved + gap * gap;
    if (farNear2 <= best2)
    {
      offsets[axis] = gap;
      if (left)
      {
        Visit(middle + 1, to, offsets, farNear2);
      }
      else
      {
        Visit(from, middle, offsets, farNear2);
      }
      offsets[axis] = saved;
    }
  }
};

} // namespace

PointTree BuildPointTree(std::vector<std::array<double, 3>> points)
{
  PointTree tree;
  tree.points = std::move(points);
  tree.order.resize(tree.points.size());
  for (size_t k = 0; k < tree.order.size(); ++k)
  {
    tree.order[k] = static_cast<vtkIdType>(k);
  }
  tree.splitAxis.assign(tree.points.size(), 0);
  Split(tree, 0, tree.order.size());
  tree.sorted.resize(tree.order.size());
  for (size_t k = 0; k < tree.order.size(); ++k)
  {
    tree.sorted[k] = tree.points[static_cast<size_t>(tree.order[k])];
  }
  return tree;
}

vtkIdType FindClosestPoint(const PointTree& tree, const double x[3])
{
  return FindClosestPointWithin(tree, x, std::numeric_limits<double>::infinity());
}

vtkIdType FindClosestPointWithin(const PointTree& tree, const double x[3], double within2)
{
  if (tree.points.empty())
  {
    return -1;
  }
  // Ties go to the lowest id whatever the bound, so that a point found is the one the
  // unbounded search finds.
  Search search{tree, x, within2};
  std::array<double, 3> offsets{};
  search.Visit(0, tree.order.size(), offsets, 0.0);
  return search.best;
}

} // namespace emw
