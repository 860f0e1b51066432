#include "OutputNormals.h"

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
  const vtkIdType cellCount = mesh->GetNumberOfCells();

  // Each cell's unit normal once (a zero vector for cells that are not three-point or are
  // degenerate), then every point sums those of its cells in the order its links give them:
  // the same sums, in the same order, as computing each face normal at every corner.
  std::vector<double> unitNormals(static_cast<size_t>(cellCount) * 3, 0.0);
  std::vector<unsigned char> isTriangle(static_cast<size_t>(cellCount), 0);
  for (vtkIdType cellId = 0; cellId < cellCount; ++cellId)
  {
    vtkIdType npts = 0;
    const vtkIdType* ids = nullptr;
    mesh->GetCellPoints(cellId, npts, ids);
    if (npts != 3)
    {
      continue;
    }
    double p0[3], p1[3], p2[3];
    points->GetPoint(ids[0], p0);
    points->GetPoint(ids[1], p1);
    points->GetPoint(ids[2], p2);
    const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    double* n = &unitNormals[static_cast<size_t>(cellId) * 3];
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    vtkMath::Normalize(n);
    isTriangle[static_cast<size_t>(cellId)] = 1;
  }

  if (pointCount > 0)
  {
    normals->SetNumberOfTuples(pointCount);
    // The id-list form builds the point-to-cell links when the mesh has none yet.
    vtkNew<vtkIdList> firstCells;
    mesh->GetPointCells(0, firstCells);
  }
  for (int i = 0; i < pointCount; ++i)
  {
    double sum[3] = {0.0, 0.0, 0.0};
    vtkIdType ncells = 0;
    vtkIdType* cells = nullptr;
    mesh->GetPointCells(i, ncells, cells);
    for (vtkIdType k = 0; k < ncells; ++k)
    {
      const auto cellId = static_cast<size_t>(cells[k]);
      if (isTriangle[cellId])
      {
        const double* n = &unitNormals[cellId * 3];
        sum[0] += n[0];
        sum[1] += n[1];
        sum[2] += n[2];
      }
    }
    vtkMath::Normalize(sum);
    normals->SetTuple(i, sum);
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
  // they are computed first, with the point-to-cell links the watermark sequence built. The
  // links and the cell table then go: the filter builds its own, and would otherwise run on
  // top of ours, which makes its pass the run's peak of memory.
  const vtkSmartPointer<vtkFloatArray> averaged = AveragedFaceNormals(mesh);
  mesh->DeleteCells();
  TakeFilterPointNormals(mesh);
  mesh->GetPointData()->SetNormals(averaged);
  mesh->Modified();
}

} // namespace emw
