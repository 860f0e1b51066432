// Checks on a mesh as a reader produced it, before any filter trusts its cells.
#ifndef EMWATERMARK_CELLCHECK_H
#define EMWATERMARK_CELLCHECK_H

#include <optional>
#include <string>

class vtkPolyData;

namespace emw
{

// What is wrong with the mesh's cells, or nothing when every cell array is well formed and
// every point id names a point of the mesh. One pass over the cell arrays: filters follow
// point ids without bounds checks, so a bad one would read or write out of bounds.
std::optional<std::string> FindBadCell(vtkPolyData* mesh);

} // namespace emw

#endif
