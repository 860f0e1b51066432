/*
 * Crosses the edges from p0 to p1 and p2 and normalises the result, so swapping two corners flips
 * the normal.
 */
#include "mesh/TriangleNormal.h"

#include <vtkMath.h>

namespace emw
{

std::array<double, 3> TriangleNormal(const double p0[3], const double p1[3], const double p2[3])
{
  double e1[3], e2[3];
  std::array<double, 3> n;
  vtkMath::Subtract(p1, p0, e1);
  vtkMath::Subtract(p2, p0, e2);
  vtkMath::Cross(e1, e2, n.data());
  vtkMath::Normalize(n.data());
  return n;
}

} // namespace emw
