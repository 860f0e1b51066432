#include "tracing/OriginalLayout.h"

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
          grouping[static_cast<size_t>(polygon)] = {static_cast<int>(m), static_cast<int>(g)};
        }
      }
    }
  }

  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  vtkIdType polygon = 0;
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
      d[k] = vtkMath::Distance2BetweenPoints(q, r.data());
    }
    const int nearest = static_cast<int>(std::min_element(d, d + 3) - d);
    const int farthest = static_cast<int>(std::max_element(d, d + 3) - d);
    const int middle = 3 - nearest - farthest;
    // With two corners equally far, which of them came first depended on the order the
    // triangle had before: such a triangle tells no bit.
    if (nearest == farthest || !(d[nearest] < d[middle]) || !(d[middle] < d[farthest]))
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
    t.nearCorner = nearest;
    t.farCorner = farthest;
    layout.triangles.push_back(t);
  }
  layout.medianEdge = MedianEdgeLength(mesh);
  return layout;
}

} // namespace emw
