// An exact comparison of two meshes, for checking a fast path against the VTK class it stands
// for: points bit for bit with their type, every cell array's offsets and ids, and the point
// and cell data arrays with their order, names, types, components, attribute roles and bytes.
#ifndef EMWATERMARK_TESTS_MESHDIFFERENCE_H
#define EMWATERMARK_TESTS_MESHDIFFERENCE_H

#include <string>

class vtkPolyData;

namespace emwtest
{

// The first difference, in words; empty when the meshes are the same.
std::string DescribeMeshDifference(vtkPolyData* expected, vtkPolyData* actual);

} // namespace emwtest

#endif
