#include "normals/OutputNormals.h"

#include "mesh/CellAndPointArrays.h"
#include "platform/OrderedChunks.h"

#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkSmartPointer.h>

#include <vector>

namespace emw
{

void TakeFilterPointNormals(vtkPolyData* mesh)
{
  vtkNew<vtkPolyDataNormals> filter;
  filter->SetInputData(mesh);
  filter->SetConsistency(1);
  filter->SetSplitting(0);
  filter->ComputePointNormalsOn();
  filter->ComputeCellNormalsOff();
  filter->Update();
  vtkPolyData* output = filter->GetOutput();
  mesh->GetPointData()->SetNormals(output->GetPointData()->GetNormals());
  mesh->GetCellData()->SetNormals(output->GetCellData()->GetNormals());
  // With cell normals off the filter computes none, but it passes the input's own cell
  // normals through, so those would come straight back: the mesh leaves with none.
  mesh->GetCellData()->SetNormals(nullptr);
  mesh->Modified();
}

vtkSmartPointer<vtkFloatArray> AveragedFaceNormals(vtkPolyData* mesh)
{
  vtkNew<vtkFloatArray> normals;
  normals->SetNumberOfComponents(3);
  normals->SetName("Normals");

  vtkPoints* points = mesh->GetPoints();
  const int pointCount = points ? static_cast<int>(points->GetNumberOfPoints()) : 0;
  if (pointCount <= 0)
  {
    return normals;
  }

  // Every three-point cell adds its unit normal to the sums of its corners, visiting the cells
  // in cell-id order (vertices, lines, polygons, strips). A point's links list its cells in
  // that same order, a cell that names the point twice twice over, so each sum receives the
  // same terms in the same order as summing over the point's links - without building them.
  // The unit normals of a chunk of cells are computed in parallel; the chunks are added up
  // one after the other in cell order, so the sums do not depend on the thread count.
  std::vector<double> sums(static_cast<size_t>(pointCount) * 3, 0.0);
  const PointPositions read(points);
  struct Chunk
  {
    std::vector<vtkIdType> corners; // three point ids per usable cell
    std::vector<double> normals;    // its unit normal
  };
  for (vtkCellArray* cells :
       {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()})
  {
    VisitCellArrays(
        cells,
        [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
        {
          auto produce = [&](std::size_t begin, std::size_t end, Chunk& chunk)
          {
            chunk.corners.clear();
            chunk.normals.clear();
            for (std::size_t cell = begin; cell < end; ++cell)
            {
              const vtkIdType first = offsets[cell];
              if (offsets[cell + 1] - first != 3)
              {
                continue;
              }
              const vtkIdType ids[3] = {connectivity[first], connectivity[first + 1],
                                        connectivity[first + 2]};
              if (ids[0] < 0 || ids[0] >= pointCount || ids[1] < 0 || ids[1] >= pointCount ||
                  ids[2] < 0 || ids[2] >= pointCount)
              {
                continue; // names no point of the mesh
              }
              double p0[3], p1[3], p2[3];
              read.Get(ids[0], p0);
              read.Get(ids[1], p1);
              read.Get(ids[2], p2);
              const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
              const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
              double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
              vtkMath::Normalize(n);
              chunk.corners.insert(chunk.corners.end(), ids, ids + 3);
              chunk.normals.insert(chunk.normals.end(), n, n + 3);
            }
          };
          auto add = [&](const Chunk& chunk)
          {
            for (size_t t = 0; t < chunk.corners.size(); ++t)
            {
              double* sum = &sums[static_cast<size_t>(chunk.corners[t]) * 3];
              const double* n = &chunk.normals[(t / 3) * 3];
              sum[0] += n[0];
              sum[1] += n[1];
              sum[2] += n[2];
            }
            return true;
          };
          ProcessChunksInOrder<Chunk>(static_cast<std::size_t>(cellCount), 1 << 13, produce, add);
        });
  }

  normals->SetNumberOfTuples(pointCount);
  float* out = normals->GetPointer(0);
  for (size_t i = 0; i < static_cast<size_t>(pointCount); ++i)
  {
    double* sum = &sums[i * 3];
    vtkMath::Normalize(sum);
    out[i * 3] = static_cast<float>(sum[0]);
    out[i * 3 + 1] = static_cast<float>(sum[1]);
    out[i * 3 + 2] = static_cast<float>(sum[2]);
  }
  return normals;
}

namespace
{

// What the filter's pass leaves on the mesh's arrays, without running it: the point normals
// moved to where its array would stand (their values are replaced next), no cell normals.
void TakeFilterPassArrays(vtkPolyData* mesh)
{
  vtkPointData* pointData = mesh->GetPointData();
  if (mesh->GetNumberOfPoints() < 1)
  {
    pointData->SetNormals(nullptr); // the filter's output is empty
  }
  else if (mesh->GetNumberOfPolys() > 0 || mesh->GetNumberOfStrips() > 0)
  {
    // The filter's "Normals" take the place of the old ones, or of an array of that name,
    // exactly where its own array would.
    vtkNew<vtkFloatArray> placeholder;
    placeholder->SetNumberOfComponents(3);
    placeholder->SetName("Normals");
    pointData->SetNormals(placeholder);
  }
  // Otherwise the filter passes the mesh's own point normals through: nothing changes.
  mesh->GetCellData()->SetNormals(nullptr);
  mesh->Modified();
}

} // namespace

void RecomputePointNormals(vtkPolyData* mesh)
{
  if (mesh == nullptr)
  {
    return;
  }
  // The filter's point normals are replaced at once by ours, and its pass writes no message
  // and changes nothing else: only the bookkeeping of its arrays is left to do, which
  // decides where the normals stand among the point arrays. RecomputePointNormalsWithFilter,
  // which runs it, is the reference the tests compare this with. The cell table and links go,
  // as they did before the filter's pass.
  const vtkSmartPointer<vtkFloatArray> averaged = AveragedFaceNormals(mesh);
  mesh->DeleteCells();
  TakeFilterPassArrays(mesh);
  mesh->GetPointData()->SetNormals(averaged);
  mesh->Modified();
}

void RecomputePointNormalsWithFilter(vtkPolyData* mesh)
{
  if (mesh == nullptr)
  {
    return;
  }
  // Our normals read only points and cells, which the filter's pass leaves as they are, so
  // they are computed first, straight from the cells. The mesh's links and cell table then
  // go: the filter builds its own, and would otherwise run on top of ours.
  const vtkSmartPointer<vtkFloatArray> averaged = AveragedFaceNormals(mesh);
  mesh->DeleteCells();
  TakeFilterPointNormals(mesh);
  mesh->GetPointData()->SetNormals(averaged);
  mesh->Modified();
}

} // namespace emw
