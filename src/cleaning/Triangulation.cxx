/*
 * Turns a mesh into triangles, copying them straight across when no polygon needs cutting and
 * running VTK's filter otherwise. The direct pass checks the polygon sizes before it writes, then
 * builds new cell arrays and a list of the input cells it kept, which later picks the matching
 * rows of cell data. It answers null when it declines, and on the Standard path Triangulate takes
 * that as the signal to run the filter.
 */
#include "cleaning/Triangulation.h"

#include "mesh/CellAndPointArrays.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkTriangleFilter.h>
#include <vtkTypeInt64Array.h>

namespace emw
{
namespace
{

vtkSmartPointer<vtkPolyData> PassTrianglesFast(vtkPolyData* mesh)
{
  // vtkPolyData numbers vertices and lines ahead of polygons. With neither present, a polygon's
  // index is also its row in the cell data, which the ids in kept rely on.
  if (mesh == nullptr || mesh->GetNumberOfVerts() > 0 || mesh->GetNumberOfLines() > 0 ||
      mesh->GetNumberOfStrips() > 0 || mesh->GetNumberOfPolys() < 1)
  {
    return nullptr;
  }
  vtkNew<vtkTypeInt64Array> offsets, connectivity;
  std::vector<vtkIdType> kept;
  bool covered = true;
  VisitCellArrays(mesh->GetPolys(),
                  [&](const auto* in, const auto* ids, vtkIdType cells)
                  {
                    vtkIdType triangles = 0;
                    for (vtkIdType c = 0; c < cells && covered; ++c)
                    {
                      const auto size = in[c + 1] - in[c];
                      covered = size == 3 || size == 0;
                      triangles += size == 3 ? 1 : 0;
                    }
                    if (!covered)
                    {
                      return;
                    }
                    offsets->SetNumberOfValues(triangles + 1);
                    connectivity->SetNumberOfValues(3 * triangles);
                    vtkTypeInt64* o = offsets->GetPointer(0);
                    vtkTypeInt64* to = connectivity->GetPointer(0);
                    kept.reserve(static_cast<size_t>(triangles));
                    vtkIdType t = 0;
                    // Sizes 3, 0, 3 give offsets 0, 3, 6 and kept 0, 2: t counts output triangles
                    // while c runs over input cells.
                    for (vtkIdType c = 0; c < cells; ++c)
                    {
                      if (in[c + 1] - in[c] == 3)
                      {
                        o[t] = 3 * t;
                        to[3 * t] = ids[in[c]];
                        to[3 * t + 1] = ids[in[c] + 1];
                        to[3 * t + 2] = ids[in[c] + 2];
                        kept.push_back(c);
                        ++t;
                      }
                    }
                    o[t] = 3 * t;
                  });
  if (!covered)
  {
    return nullptr;
  }
  auto output = vtkSmartPointer<vtkPolyData>::New();
  vtkCellData* inCD = mesh->GetCellData();
  vtkCellData* outCD = output->GetCellData();
  outCD->CopyAllocate(inCD, mesh->GetNumberOfCells());
  if (inCD->GetNumberOfArrays() > 0 && !kept.empty())
  {
    vtkNew<vtkIdList> from, to;
    const vtkIdType n = static_cast<vtkIdType>(kept.size());
    from->SetNumberOfIds(n);
    to->SetNumberOfIds(n);
    for (vtkIdType i = 0; i < n; ++i)
    {
      from->SetId(i, kept[static_cast<size_t>(i)]);
      to->SetId(i, i);
    }
    outCD->CopyData(inCD, from, to);
  }
  vtkNew<vtkCellArray> polys;
  polys->SetData(offsets, connectivity);
  output->SetPolys(polys);
  // Points and point data are shared with the input, not copied, so a later in-place edit of one
  // mesh's coordinates shows in the other.
  output->SetPoints(mesh->GetPoints());
  output->GetPointData()->PassData(mesh->GetPointData());
  output->Squeeze();
  return output;
}

vtkSmartPointer<vtkPolyData> TriangulateWithVtk(vtkPolyData* mesh)
{
  vtkNew<vtkTriangleFilter> triangles;
  triangles->SetInputData(mesh);
  triangles->Update();
  // The returned smart pointer takes its reference before the filter goes out of scope, which
  // keeps the output alive.
  return triangles->GetOutput();
}

} // namespace

vtkSmartPointer<vtkPolyData> Triangulate(vtkPolyData* mesh, TriangulationPath path)
{
  switch (path)
  {
  case TriangulationPath::FastOnly:
    return PassTrianglesFast(mesh);
  case TriangulationPath::VtkFilter:
    return TriangulateWithVtk(mesh);
  case TriangulationPath::Standard:
    break;
  }
  if (vtkSmartPointer<vtkPolyData> triangles = PassTrianglesFast(mesh))
  {
    return triangles;
  }
  return TriangulateWithVtk(mesh);
}

} // namespace emw
