/*
 * Builds one RunLayout in two stages: the first raises and re-finds the marked vertices, the
 * second adds triangle groups around each. A nonzero code from either stage ends the work, and the
 * layout built so far is kept.
 */
#include "embedding/RunLayout.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "marks/TopValenceVertices.h"

#include <vtkPolyData.h>

namespace emw
{

RunLayout LayOutMarks(vtkPolyData* mesh)
{
  RunLayout layout;
  if (mesh != nullptr && mesh->GetNumberOfPoints() > 0)
  {
    layout.box = BoundingBoxProblem(mesh); // the selection measures the box
  }
  layout.references = SelectReferenceVertices(mesh, kReferenceCount);
  if (layout.references.empty())
  {
    layout.code = EMWATERMARK_NO_REFERENCE;
    return layout;
  }
  // Above the largest valence: only the raised vertices reach it.
  layout.fans = RaiseVertexValence(mesh, layout.references,
                                   layout.references.front().valence + kValenceMargin);
  layout.fanned = true;

  // Needs the raised valences, so it follows the fans; the id order means marked[i] need not be
  // references[i].
  layout.marked = FindTopValenceVertices(mesh, kReferenceCount);
  return layout;
}

// Appends to layout.groups, so the layout must arrive without groups for groups[m] to match
// marked[m].
void FormGroups(vtkPolyData* mesh, RunLayout& layout, const GroupsFormed& formed)
{
  if (layout.code != 0)
  {
    return;
  }
  for (size_t m = 0; m < layout.marked.size(); ++m)
  {
    TriangleGroups groups =
        GroupTrianglesByDistance(mesh, layout.marked[m].pointId, kGroupSize, kGroupCount);
    // Too few polygons only leave some lists empty, which passes here; having no lists at all
    // fails.
    if (groups.empty())
    {
      layout.code = EMWATERMARK_NO_GROUPS;
      return;
    }
    // Stored before the callback because the move empties the local; the reference formed receives
    // may dangle after the next push_back.
    layout.groups.push_back(std::move(groups));
    if (formed)
    {
      formed(layout.marked[m], layout.groups.back());
    }
  }
}

RunLayout ComputeRunLayout(vtkPolyData* mesh, const GroupsFormed& formed)
{
  RunLayout layout = LayOutMarks(mesh);
  FormGroups(mesh, layout, formed);
  return layout;
}

} // namespace emw
