#include "normals/OutputNormals.h"

#include "mesh/CellAndPointArrays.h"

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
  std::vector<double> sums(static_cast<size_t>(pointCount) * 3, 0.0);
  const PointPositions read(points);
  for (vtkCellArray* cells :
       {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()})
  {
    VisitCellArrays(cells,
                    [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
                    {
                      for (vtkIdType cell = 0; cell < cellCount; ++cell)
                      {
                        const vtkIdType begin = offsets[cell];
                        if (offsets[cell + 1] - begin != 3)
                        {
                          continue;
                        }
                        const vtkIdType ids[3] = {connectivity[begin], connectivity[begin + 1],
                                                  connectivity[begin + 2]};
                        if (ids[0] < 0 || ids[0] >= pointCount || ids[1] < 0 ||
                            ids[1] >= pointCount || ids[2] < 0 || ids[2] >= pointCount)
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
                        for (vtkIdType id : ids)
                        {
                          double* sum = &sums[static_cast<size_t>(id) * 3];
                          sum[0] += n[0];
                          sum[1] += n[1];
                          sum[2] += n[2];
                        }
                      }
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

void RecomputePointNormals(vtkPolyData* mesh)
{
  if (mesh == nullptr)
  {
    return;
  }
  // Our normals read only points and cells, which the filter's pass leaves as they are, so
  // they are computed first, straight from the cells. The mesh's links and cell table then
  // go: the filter builds its own, and would otherwise run on top of ours, which makes its
  // pass the run's peak of memory.
  const vtkSmartPointer<vtkFloatArray> averaged = AveragedFaceNormals(mesh);
  mesh->DeleteCells();
  TakeFilterPointNormals(mesh);
  mesh->GetPointData()->SetNormals(averaged);
  mesh->Modified();
}

} // namespace emw
