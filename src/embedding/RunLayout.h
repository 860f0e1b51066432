// The layout of a run: the reference vertices, their fans, the marked vertices found again by
// valence and the triangle groups around each. The embedding writes its bits into it; the
// trace reads where any ID's bits sit from it.
#ifndef EMWATERMARK_RUNLAYOUT_H
#define EMWATERMARK_RUNLAYOUT_H

#include "embedding/TriangleGroups.h"
#include "marks/Fan.h"
#include "marks/ReferenceVertexSelection.h"
#include "marks/Valences.h"

#include <functional>
#include <vector>

class vtkPolyData;

namespace emw
{

struct RunLayout
{
  int code = 0;                      // 0, -4 (no reference vertex) or -5 (no groups around a mark)
  BoxProblem box = BoxProblem::None; // met while choosing the references
  std::vector<VertexValence> references;
  bool fanned = false; // the fans were made (not for -4); fans says how
  FanReport fans;
  std::vector<VertexValence> marked; // found again by valence, in ascending id order
  // The groups of each marked vertex, in that order; for -5 those before the failing one.
  std::vector<TriangleGroups> groups;
};

// Called with each marked vertex and its groups, before the next one's groups are formed.
using GroupsFormed = std::function<void(const VertexValence& marked, const TriangleGroups& groups)>;

// Marks the cleaned mesh in place (the fans) and lays the groups out around the marked
// vertices. The embedding rotates corners in formed, so that each mark's groups are formed on
// the corner orders the marks before it left, as they always have been (a triangle's centroid
// is summed in its corner order); without formed, every mark's groups are those of the mesh
// as the fans left it. Writes nothing.
RunLayout ComputeRunLayout(vtkPolyData* mesh, const GroupsFormed& formed = GroupsFormed());

// ComputeRunLayout in two steps: the marks (the box, the references, their fans raised in the
// mesh, the vertices found again by valence), which no ID changes, then the groups, formed on
// a mesh whose points and cells are the marked mesh's (a deep copy of it, for one copy of a
// batch). FormGroups does nothing to a layout that stopped (-4).
RunLayout LayOutMarks(vtkPolyData* mesh);
void FormGroups(vtkPolyData* mesh, RunLayout& layout, const GroupsFormed& formed);

} // namespace emw

#endif
