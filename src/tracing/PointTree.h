// The point nearest a query point, through a k-d tree built once: the fits ask it for every
// sample point of every step, often far from a hollow shape's surface, where a grid of cells
// would search a whole ball of empty cells.
#ifndef EMWATERMARK_POINTTREE_H
#define EMWATERMARK_POINTTREE_H

#include <vtkType.h>

#include <array>
#include <vector>

namespace emw
{

struct PointTree
{
  std::vector<std::array<double, 3>> points;
  // Point ids: every range's middle entry splits the range along splitAxis[middle].
  std::vector<vtkIdType> order;
  std::vector<unsigned char> splitAxis;
  std::vector<std::array<double, 3>> sorted; // the points in that order
  // The ranges that are split, in the order they were split (a range, then its lower half's
  // ranges, then its upper half's): the box of their points, and the node of each half (-1 for
  // a range short enough to be scanned).
  struct Node
  {
    std::array<double, 3> low, high;
    int lower, upper;
  };
  std::vector<Node> nodes;
};

PointTree BuildPointTree(std::vector<std::array<double, 3>> points);

// The id of the point nearest x (of those equally near, the lowest); -1 for an empty tree. A
// hint, a point that may be near (the answer to a query close by), only makes the search
// quicker: the answer is the same whatever the hint.
vtkIdType FindClosestPoint(const PointTree& tree, const double x[3], vtkIdType hint = -1);
// The same point when its squared distance from x is below within2, else -1: a query far from
// every point ends as soon as the bound rules the rest out.
vtkIdType FindClosestPointWithin(const PointTree& tree, const double x[3], double within2,
                                 vtkIdType hint = -1);

} // namespace emw

#endif
