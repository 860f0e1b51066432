#include "tracing/OriginalLayout.h"

#include "WatermarkLayout.h"
#include "embedding/CornerRule.h"
#include "embedding/TriangleGroups.h"
#include "marks/Fan.h"
#include "marks/ReferenceVertexSelection.h"
#include "marks/TopValenceVertices.h"
#include "tracing/Alignment.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkMath.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <streambuf>

namespace emw
{
namespace
{

// Swallows what the marking stages write: a trace leaves the user's console and logs alone.
class NullBuffer : public std::streambuf
{
protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
};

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

  const std::vector<VertexValence> references = SelectReferenceVertices(mesh, kReferenceCount);
  if (references.empty())
  {
    return layout;
  }
  NullBuffer nothing;
  std::ostream quiet(&nothing);
  RaiseVertexValenceWithLogs(mesh, references, references.front().valence + kValenceMargin, quiet,
                             quiet);

  const std::vector<VertexValence> marked = FindTopValenceVertices(mesh, kReferenceCount);
  // A triangle in the groups of two marks carries the bit of the one embedded later.
  const vtkIdType polygonCount = mesh->GetPolys()->GetNumberOfCells();
  std::vector<Grouping> grouping(static_cast<size_t>(polygonCount));
  for (size_t m = 0; m < marked.size(); ++m)
  {
    const TriangleGroups groups =
        GroupTrianglesByDistance(mesh, marked[m].pointId, kGroupSize, kGroupCount);
    if (groups.empty())
    {
      layout.marks.clear();
      return layout;
    }
    double p[3];
    mesh->GetPoint(marked[m].pointId, p);
    layout.marks.push_back({p[0], p[1], p[2]});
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
    t.nearCorner = FirstCorner(d, '0');
    t.farCorner = FirstCorner(d, '1');
    layout.triangles.push_back(t);
  }
  layout.medianEdge = MedianEdgeLength(mesh);
  return layout;
}

} // namespace emw
