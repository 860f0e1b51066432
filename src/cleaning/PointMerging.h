// Exact merging of points with equal coordinates, as VTK's merge-points locator does with no
// tolerance: coordinates compare with ==, so -0.0 and 0.0 are one point and a point with a
// NaN coordinate equals none, not even itself.
#ifndef EMWATERMARK_POINTMERGING_H
#define EMWATERMARK_POINTMERGING_H

#include <cstdint>
#include <vector>

namespace emw
{

// For each of the count points of xyz (x, y, z of point i at 3i): the smallest index of a
// point equal to it, its own index when none comes before. Runs on the worker threads; the
// result does not depend on their number. count must be below 2^32 - 1.
std::vector<uint32_t> FindFirstEqualPoints(const float* xyz, int64_t count);
std::vector<uint32_t> FindFirstEqualPoints(const double* xyz, int64_t count);

} // namespace emw

#endif
