/*
 * Runs the mark layout on a copy of the model, then walks the copy's polygons once and keeps the
 * grouped triangles whose corner distances can tell a bit. A table with one entry per polygon
 * joins the two steps: the groups fill it by polygon id and the walk reads it by position, so both
 * must count alike.
 */
#include "tracing/OriginalLayout.h"

#include "embedding/CornerRule.h"
#include "embedding/RunLayout.h"
#include "tracing/Alignment.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkMath.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>

namespace emw
{
namespace
{

struct Grouping
{
  int mark = -1;
  int group = 0;
};

} // namespace

OriginalLayout ComputeOriginalLayout(vtkPolyData* cleanModel)
{
  OriginalLayout layout;
  layout.mesh = vtkSmartPointer<vtkPolyData>::New();
  if (cleanModel == nullptr)
  {
    // The mesh is allocated before this check, so a null model gives an empty mesh, not a null
    // pointer.
    return layout;
  }
  layout.mesh->DeepCopy(cleanModel);
  vtkPolyData* mesh = layout.mesh;

  // Every mark's groups as the fans left the mesh, before any corner order is written.
  const RunLayout run = ComputeRunLayout(mesh);
  if (run.code != 0)
  {
    return layout;
  }
  // A triangle in the groups of two marks carries the bit of the one embedded later.
  const vtkIdType polygonCount = mesh->GetPolys()->GetNumberOfCells();
  // Sized from the count read after the fans are in, so their triangles have entries too.
  std::vector<Grouping> grouping(static_cast<size_t>(polygonCount));
  for (size_t m = 0; m < run.marked.size(); ++m)
  {
    double p[3];
    mesh->GetPoint(run.marked[m].pointId, p);
    layout.marks.push_back({p[0], p[1], p[2]});
    const TriangleGroups& groups = run.groups[m];
    for (size_t g = 0; g < groups.size(); ++g)
    {
      for (vtkIdType polygon : groups[g])
      {
        if (polygon >= 0 && polygon < polygonCount)
        {
          // Marks come in embedding order and later ones overwrite: a polygon in groups of marks 2
          // and 5 ends with 5.
          grouping[static_cast<size_t>(polygon)] = {static_cast<int>(m), static_cast<int>(g)};
        }
      }
    }
  }

  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  vtkIdType polygon = 0;
  // The index advances in the loop header so that skipped polygons still count.
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell(), ++polygon)
  {
    const Grouping& owner = grouping[static_cast<size_t>(polygon)];
    if (owner.mark < 0)
    {
      continue;
    }
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    if (n != 3)
    {
      continue; // embedding leaves other polygons as they are
    }
    ++layout.groupedTriangles;
    const std::array<double, 3>& r = layout.marks[static_cast<size_t>(owner.mark)];
    double d[3];
    for (int k = 0; k < 3; ++k)
    {
      double q[3];
      mesh->GetPoint(pts[k], q);
      // Squared distances rank the corners just as plain ones would.
      d[k] = vtkMath::Distance2BetweenPoints(q, r.data());
    }
    if (!TellsBit(d))
    {
      continue;
    }
    LayoutTriangle t;
    t.corners = {pts[0], pts[1], pts[2]};
    for (int k = 0; k < 3; ++k)
    {
      mesh->GetPoint(pts[k], t.positions[static_cast<size_t>(k)].data());
    }
    t.mark = owner.mark;
    t.group = owner.group;
    // Squared distances of 4, 1 and 9 give near corner 1 and far corner 2.
    t.nearCorner = FirstCorner(d, '0');
    t.farCorner = FirstCorner(d, '1');
    layout.triangles.push_back(t);
  }
  layout.medianEdge = MedianEdgeLength(mesh);
  return layout;
}

} // namespace emw
