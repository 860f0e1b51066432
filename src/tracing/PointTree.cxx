#include "tracing/PointTree.h"

#include <algorithm>
#include <limits>

namespace emw
{
namespace
{

// Ranges this short are scanned.
constexpr size_t kLeafSize = 16;

// Splits [from, to) and returns its node, -1 for a range short enough to be scanned.
int Split(PointTree& tree, size_t from, size_t to)
{
  if (to - from <= kLeafSize)
  {
    return -1;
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
  const int node = static_cast<int>(tree.nodes.size());
  tree.nodes.push_back({{low[0], low[1], low[2]}, {high[0], high[1], high[2]}, -1, -1});
  const int lower = Split(tree, from, middle);
  const int upper = Split(tree, middle + 1, to);
  tree.nodes[static_cast<size_t>(node)].lower = lower;
  tree.nodes[static_cast<size_t>(node)].upper = upper;
  return node;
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

  // node: the range's, -1 for a range that is scanned. A range is passed over only when its
  // box is farther than the best so far, which keeps the ties it may hold; the box also counts
  // how far x lies off the axes no split has cut along (above a flat shape, say).
  void Visit(size_t from, size_t to, int node)
  {
    if (node < 0)
    {
      for (size_t k = from; k < to; ++k)
      {
        Consider(k);
      }
      return;
    }
    const PointTree::Node& box = tree.nodes[static_cast<size_t>(node)];
    double near2 = 0.0;
    for (int i = 0; i < 3; ++i)
    {
      const double off = x[i] < box.low[i]    ? box.low[i] - x[i]
                         : x[i] > box.high[i] ? x[i] - box.high[i]
                                              : 0.0;
      near2 += off * off;
    }
    if (near2 > best2)
    {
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
      Visit(from, middle, box.lower);
    }
    else
    {
      Visit(middle + 1, to, box.upper);
    }
    if (gap * gap <= best2)
    {
      if (left)
      {
        Visit(middle + 1, to, box.upper);
      }
      else
      {
        Visit(from, middle, box.lower);
      }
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
  tree.nodes.reserve(2 * tree.points.size() / kLeafSize + 1);
  Split(tree, 0, tree.order.size());
  tree.sorted.resize(tree.order.size());
  for (size_t k = 0; k < tree.order.size(); ++k)
  {
    tree.sorted[k] = tree.points[static_cast<size_t>(tree.order[k])];
  }
  return tree;
}

vtkIdType FindClosestPoint(const PointTree& tree, const double x[3], vtkIdType hint)
{
  return FindClosestPointWithin(tree, x, std::numeric_limits<double>::infinity(), hint);
}

vtkIdType FindClosestPointWithin(const PointTree& tree, const double x[3], double within2,
                                 vtkIdType hint)
{
  if (tree.points.empty())
  {
    return -1;
  }
  // Ties go to the lowest id whatever the bound or the hint, and a range is passed over only
  // when all of it is farther than the best so far: the point found is the one the unbounded
  // search finds.
  Search search{tree, x, within2};
  if (hint >= 0 && static_cast<size_t>(hint) < tree.points.size())
  {
    const auto& p = tree.points[static_cast<size_t>(hint)];
    const double dx = p[0] - x[0], dy = p[1] - x[1], dz = p[2] - x[2];
    const double d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < within2)
    {
      search.best2 = d2;
      search.best = hint;
    }
  }
  search.Visit(0, tree.order.size(), tree.nodes.empty() ? -1 : 0);
  return search.best;
}

} // namespace emw
