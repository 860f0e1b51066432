// Cleaning a mesh: its points merged by exact coordinates, the one way every stage asks for it.
// The choice names the path; vtkCleanPolyData stays the reference that the fast pass and the
// corner-keeping merge are measured against.
#ifndef EMWATERMARK_MESHCLEANING_H
#define EMWATERMARK_MESHCLEANING_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace emw
{

enum class CleaningPath
{
  // vtkCleanPolyData's output with its default settings: made directly where the fast pass
  // covers the mesh, by the filter otherwise.
  Standard,
  // vtkCleanPolyData itself, always: the reference and the fallback.
  VtkFilter,
  // The fast pass alone: null for a mesh it leaves to the filter (one with vertex, line or strip
  // cells, no polygons, points other than float or double, an infinite coordinate or a box
  // whose diagonal overflows, or global point ids). For the comparisons with the filter.
  FastOnly,
  // Merged as cleaning merges, except that two points of one cell stay apart: every cell keeps
  // its corners, in order. Only points and cells are copied.
  KeepCellCorners,
  // KeepCellCorners where merging would join two points of one cell (a tool moved one onto the
  // other), Standard otherwise.
  KeepCellCornersWhereJoined
};

struct CleaningChoice
{
  CleaningPath path = CleaningPath::Standard;
  // The cells' point ids stored in 32 bits where they fit (CompactCellStorage), once the mesh
  // given is released.
  bool compactCells = false;
};

// The mesh cleaned along the chosen path; never null but for FastOnly. The mesh given is
// released (if the caller moved it in) before the cells are compacted, so that their copies
// never meet the mesh before cleaning.
vtkSmartPointer<vtkPolyData> CleanMesh(vtkSmartPointer<vtkPolyData> mesh,
                                       const CleaningChoice& choice = CleaningChoice());

} // namespace emw

#endif
