// The unit normal of a triangle given by its corner positions.
#ifndef EMWATERMARK_TRIANGLENORMAL_H
#define EMWATERMARK_TRIANGLENORMAL_H

#include <array>

namespace emw
{

// Unit normal of the triangle p0 -> p1 -> p2; the zero vector for a degenerate one.
std::array<double, 3> TriangleNormal(const double p0[3], const double p1[3], const double p2[3]);

} // namespace emw

#endif
